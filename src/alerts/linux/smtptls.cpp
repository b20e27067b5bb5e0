// OpenSSL behind SmtpTls: a socket BIO that never raises SIGPIPE, verified handshake, reads and writes.
#include "alerts/linux/smtptls.h"

#include "alerts/smtperror.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>

namespace {

int fdOf(BIO *bio)
{
    // The descriptor is stored as a pointer-sized integer in the BIO's data slot by handshake().
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool retryable(int err)
{
    // These errno values mean "try later". The BIO retry flag then makes SSL_get_error answer
    // WANT_READ or WANT_WRITE, and drive() polls.
    return err == EAGAIN || err == EWOULDBLOCK || err == EINTR;
}

// OpenSSL's own socket BIO writes with write(2): a server that has gone away
// would raise SIGPIPE and end the whole program. This one sends with
// MSG_NOSIGNAL.
int bioWrite(BIO *bio, const char *data, int size)
{
    // Cleared on each call, so a retry flag from an earlier call never marks a later result.
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::send(fdOf(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && retryable(errno)) BIO_set_retry_write(bio);
    return static_cast<int>(n);
}

int bioRead(BIO *bio, char *data, int size)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(fdOf(bio), data, static_cast<size_t>(size), 0);
    // A recv result of 0 is passed on as end of stream.
    if (n < 0 && retryable(errno)) BIO_set_retry_read(bio);
    return static_cast<int>(n);
}

long bioCtrl(BIO *, int cmd, long, void *)
{
    // Data goes straight to the socket and nothing is buffered, so a flush always succeeds; every
    // other control request answers 0.
    return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

int bioCreate(BIO *bio)
{
    // OpenSSL does not read from or write to a BIO until it is marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD *socketMethod()
{
    // Built once on first use, in a static initialiser that is safe across threads, and shared by
    // every session. A null method makes handshake() fail.
    static BIO_METHOD *method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "smtp socket");
        if (m) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_ctrl(m, bioCtrl);
            BIO_meth_set_create(m, bioCreate);
        }
        return m;
    }();
    return method;
}

QString opensslError()
{
    // Only the earliest queued error is reported. Clearing the rest keeps them out of a later
    // message.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return QStringLiteral("no further detail");
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return QString::fromLatin1(text);
}

bool isAddress(const QByteArray &host)
{
    // 16 bytes holds an IPv6 address, the larger of the two forms.
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, host.constData(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.constData(), buffer) == 1;
}

} // namespace

SmtpTls::SmtpTls(int fd) : fd_(fd) {}

SmtpTls::~SmtpTls()
{
    if (ssl_) SSL_free(ssl_); // frees the BIO too
    if (ctx_) SSL_CTX_free(ctx_);
}

int SmtpTls::drive(const std::function<int()> &op, const Wait &wait, const char *timeoutText, int *failure)
{
    // Repeats op while OpenSSL asks for readability or writability, waiting through wait. Any
    // other outcome goes back to the caller, with the SSL error in failure. A false from wait
    // throws timeoutText; a cancel thrown inside wait passes through.
    for (;;) {
        // A stale entry in the queue would make SSL_get_error misreport the outcome of this op.
        ERR_clear_error();
        const int r = op();
        if (r > 0) return r;
        const int err = SSL_get_error(ssl_, r);
        short events = 0;
        if (err == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (err == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        if (events == 0) {
            *failure = err;
            return r;
        }
        if (!wait(events)) throw SmtpError(QString::fromLatin1(timeoutText));
    }
}

void SmtpTls::handshake(const QString &host, const Wait &wait)
{
    ERR_clear_error();
    // Held in the member, so the destructor frees the context even when a later step throws.
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) throw SmtpError(QStringLiteral("TLS unavailable: %1").arg(opensslError()));
    // TLS versions below 1.2 are refused.
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // The system's store; OpenSSL reads SSL_CERT_FILE and SSL_CERT_DIR here.
    if (SSL_CTX_set_default_verify_paths(ctx_) != 1)
        throw SmtpError(QStringLiteral("cannot load the system's certificates: %1").arg(opensslError()));
    // No callback: OpenSSL's own chain check decides, and a failing chain ends the handshake.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);

    ssl_ = SSL_new(ctx_);
    BIO *bio = socketMethod() ? BIO_new(socketMethod()) : nullptr;
    if (!ssl_ || !bio) {
        // The BIO is not yet owned by ssl_ and is freed here; a non-null ssl_ is left for the
        // destructor.
        if (bio) BIO_free(bio);
        throw SmtpError(QStringLiteral("TLS unavailable: %1").arg(opensslError()));
    }
    BIO_set_data(bio, reinterpret_cast<void *>(static_cast<std::intptr_t>(fd_)));
    // The same BIO reads and writes; from here on ssl_ owns it.
    SSL_set_bio(ssl_, bio, bio);

    const QByteArray name = host.toUtf8();
    bool named = false;
    if (isAddress(name)) {
        // An address literal must match an IP entry in the certificate, and no server name is
        // sent.
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.constData()) == 1;
    } else {
        // A wildcard must stand for a whole label, never for part of one.
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // SSL_set1_host sets the name the certificate is checked against; the server name
        // extension lets the server pick its certificate.
        named = SSL_set1_host(ssl_, name.constData()) == 1 &&
                SSL_set_tlsext_host_name(ssl_, const_cast<char *>(name.constData())) == 1;
    }
    // Without a name to check, any trusted certificate would pass.
    if (!named) throw SmtpError(QStringLiteral("TLS: cannot check the certificate for %1").arg(host));

    int failure = SSL_ERROR_NONE;
    const int r =
        drive([this] { return SSL_connect(ssl_); }, wait, "timed out in the TLS handshake", &failure);
    // The verify result is read before the handshake outcome, so a rejected chain is reported as
    // untrusted rather than as a generic handshake error.
    const long verdict = SSL_get_verify_result(ssl_);
    if (r != 1) {
        if (verdict != X509_V_OK)
            throw SmtpError(QStringLiteral("certificate not trusted: %1")
                                .arg(QString::fromLatin1(X509_verify_cert_error_string(verdict))));
        // SYSCALL or ZERO_RETURN with a good chain means the peer dropped the connection during
        // the handshake.
        if (failure == SSL_ERROR_SYSCALL || failure == SSL_ERROR_ZERO_RETURN) {
            const QString detail = opensslError();
            throw SmtpError(
                QStringLiteral("TLS handshake failed: the server closed the connection (%1)").arg(detail));
        }
        throw SmtpError(QStringLiteral("TLS handshake failed: %1").arg(opensslError()));
    }
    // SSL_VERIFY_PEER already refused a bad chain; this keeps a session
    // without a checked certificate from ever counting as verified.
    X509 *peer = SSL_get1_peer_certificate(ssl_);
    // SSL_get1_peer_certificate adds a reference, which is released on the next line.
    const bool verified = peer && verdict == X509_V_OK;
    if (peer) X509_free(peer);
    if (!verified)
        throw SmtpError(QStringLiteral("certificate not trusted: %1")
                            .arg(peer ? QString::fromLatin1(X509_verify_cert_error_string(verdict))
                                      : QStringLiteral("the server sent none")));
}

qsizetype SmtpTls::read(char *buffer, qsizetype size, const Wait &wait)
{
    int failure = SSL_ERROR_NONE;
    const int n = drive([&] { return SSL_read(ssl_, buffer, static_cast<int>(size)); }, wait,
                        "timed out waiting for the server's reply", &failure);
    if (n > 0) return n;
    // ZERO_RETURN is an orderly TLS close. SYSCALL with an empty error queue is a plain EOF
    // without one; both read as a server close.
    if (failure == SSL_ERROR_ZERO_RETURN || (failure == SSL_ERROR_SYSCALL && ERR_peek_error() == 0))
        throw SmtpError(QStringLiteral("connection closed by the server"));
    throw SmtpError(QStringLiteral("TLS error: %1").arg(opensslError()));
}

void SmtpTls::write(const char *data, qsizetype size, const Wait &wait)
{
    qsizetype sent = 0;
    // A retry inside drive() repeats SSL_write with the same pointer and length, since sent only
    // moves after a success; OpenSSL requires that for a retried write.
    while (sent < size) {
        int failure = SSL_ERROR_NONE;
        const int n = drive([&] { return SSL_write(ssl_, data + sent, static_cast<int>(size - sent)); }, wait,
                            "timed out sending to the server", &failure);
        if (n <= 0) throw SmtpError(QStringLiteral("TLS error: %1").arg(opensslError()));
        sent += n;
    }
}

void SmtpTls::closeNotify()
{
    // Sends the close alert once and does not wait for the server's. The error queue is cleared on
    // both sides, so no failure from it shows up in a later opensslError().
    if (!ssl_) return;
    ERR_clear_error();
    (void)SSL_shutdown(ssl_);
    ERR_clear_error();
}
