// TLS on the SMTP client's connected socket (OpenSSL): the server's certificate verified against the
// system's store and the host name before anything else is sent.
#pragma once

#include <QString>

#include <functional>

struct ssl_ctx_st;
struct ssl_st;

class SmtpTls
{
public:
    // Waits until the socket is ready for the given poll events; false when the
    // deadline passed. Throws SmtpError when the exchange is cancelled.
    using Wait = std::function<bool(short events)>;

    // fd: a connected, non-blocking socket that stays owned by the caller.
    explicit SmtpTls(int fd);
    ~SmtpTls();
    SmtpTls(const SmtpTls &) = delete;
    SmtpTls &operator=(const SmtpTls &) = delete;

    // Runs the handshake as the client of host (its name is sent for SNI and
    // checked against the certificate; an address is checked as an address).
    // The trusted authorities are the system's (SSL_CERT_FILE and SSL_CERT_DIR
    // override them). Throws SmtpError: "certificate not trusted: ...",
    // "TLS handshake failed: ...", or a time-out.
    void handshake(const QString &host, const Wait &wait);

    // Up to size decrypted bytes (at least one). Throws SmtpError on a closed
    // connection, an error or a time-out.
    qsizetype read(char *buffer, qsizetype size, const Wait &wait);
    // All of the bytes, or SmtpError.
    void write(const char *data, qsizetype size, const Wait &wait);
    // Tells the server the session ends, without waiting for anything.
    void closeNotify();

private:
    // Runs op until it succeeds; waits on WANT_READ/WANT_WRITE; returns its
    // result, or the SSL error code when it fails for good.
    int drive(const std::function<int()> &op, const Wait &wait, const char *timeoutText, int *failure);

    int fd_;
    ssl_ctx_st *ctx_ = nullptr;
    ssl_st *ssl_ = nullptr;
};
