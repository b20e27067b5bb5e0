// TCP connection for the SMTP client on POSIX sockets, optionally under TLS: every wait is bounded.
#pragma once

#include "alerts/smtpreply.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

#include <sys/socket.h>
#include <vector>

class SmtpCancel;
class SmtpTls;

// One address a host name resolved to.
struct SmtpEndpoint
{
    int family, type, protocol;
    sockaddr_storage addr;
    socklen_t len;
};

class SmtpSocket
{
public:
    using Clock = std::chrono::steady_clock;

    SmtpSocket();
    ~SmtpSocket();
    SmtpSocket(const SmtpSocket &) = delete;
    SmtpSocket &operator=(const SmtpSocket &) = delete;

    // Every wait from now on also ends (with SmtpError "cancelled") when
    // cancel fires; null: only the deadlines end them.
    void setCancel(std::shared_ptr<SmtpCancel> cancel) { cancel_ = std::move(cancel); }

    // Resolves host within bound, then tries each address it resolves to in
    // turn, each within bound, all before deadline: an address that does not
    // answer (an IPv6 route that drops packets) does not keep the next one
    // from being tried. Throws SmtpError.
    void connect(const QString &host, quint16 port, std::chrono::milliseconds bound,
                 Clock::time_point deadline);
    // The second half of connect: the addresses in turn. what names them in
    // the error ("host port N").
    void connectAny(const std::vector<SmtpEndpoint> &endpoints, const QString &what,
                    std::chrono::milliseconds bound, Clock::time_point deadline);
    // The first half: the addresses of host (numeric hosts too), within the
    // deadline; throws SmtpError.
    static std::vector<SmtpEndpoint> resolve(const QString &host, quint16 port, Clock::time_point deadline,
                                             const SmtpCancel *cancel = nullptr);

    // Turns the open connection into a TLS session verified for host, or
    // throws SmtpError; the deadline bounds the handshake. Bytes received
    // before the handshake are dropped, not read as if they were protected.
    void startTls(const QString &host, Clock::time_point deadline);
    bool isEncrypted() const { return tls_ != nullptr; }

    // One line up to LF, without the LF and a CR before it. Throws SmtpError on
    // a line longer than maxLength, a closed connection, a socket error or when
    // the deadline passes.
    QByteArray readLine(int maxLength, Clock::time_point deadline);

    // All of bytes, or SmtpError.
    void write(const QByteArray &bytes, Clock::time_point deadline);

    // What the socket takes at once; errors are ignored (a parting QUIT).
    void writeNoWait(const QByteArray &bytes);

    void close();
    bool isOpen() const { return fd_ >= 0; }

    // The local host name as the system reports it, for the greeting.
    static QString localHostName();

private:
    // Waits for events on the socket until the deadline; false when it passes.
    bool waitFor(short events, Clock::time_point deadline) const;
    // Some received bytes into the line buffer, or SmtpError.
    void receive(Clock::time_point deadline);

    int fd_ = -1;
    SmtpLineSplitter buffer_;
    std::unique_ptr<SmtpTls> tls_;
    std::shared_ptr<SmtpCancel> cancel_;
};
