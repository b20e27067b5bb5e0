// POSIX socket calls behind SmtpSocket: bounded resolve, each address tried in turn, poll, TLS on demand.
#include "alerts/linux/smtpsocket.h"

#include "alerts/linux/smtpcancel.h"
#include "alerts/linux/smtptls.h"
#include "alerts/smtperror.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = SmtpSocket::Clock;

// What a name lookup hands back. Shared with the lookup thread, so a lookup
// that outlives its bound is abandoned, not waited for: the thread frees it.
struct Lookup
{
    // The waiter and the lookup thread share the mutex, which guards finished, rc and result; the
    // waiter never reads them without it.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    addrinfo *result = nullptr;

    // The list is freed by whichever side drops the last reference: the waiter once it has copied
    // the endpoints, or the detached thread when the waiter has already given up on it.
    ~Lookup()
    {
        if (result) freeaddrinfo(result);
    }
};

SmtpError cancelledError()
{
    return SmtpError(QStringLiteral("cancelled"));
}

} // namespace

std::vector<SmtpEndpoint> SmtpSocket::resolve(const QString &host, quint16 port, Clock::time_point deadline,
                                              const SmtpCancel *cancel)
{
    // Shared, not on the stack: a lookup that outlives its deadline still writes into it after
    // this function has thrown.
    auto lookup = std::make_shared<Lookup>();
    // Name and service are captured by value, so the thread never reads the caller's strings after
    // they are gone.
    const std::string name = host.toStdString();
    const std::string service = std::to_string(port);
    std::thread worker;
    try {
        // Creating the thread can throw std::system_error when the system refuses a new thread;
        // that is reported as a resolve failure.
        worker = std::thread([lookup, name, service] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo *res = nullptr;
            const int rc = getaddrinfo(name.c_str(), service.c_str(), &hints, &res);
            std::lock_guard lock(lookup->mutex);
            lookup->rc = rc;
            // A failed lookup keeps no list, so the destructor frees only what getaddrinfo handed
            // back on success.
            lookup->result = rc == 0 ? res : nullptr;
            lookup->finished = true;
            lookup->done.notify_all();
        });
    } catch (const std::system_error &e) {
        throw SmtpError(QStringLiteral("cannot resolve %1: %2").arg(host, QString::fromLocal8Bit(e.what())));
    }
    // Detached, never joined: getaddrinfo has no timeout of its own, and joining would tie the
    // caller to it.
    worker.detach();

    std::unique_lock lock(lookup->mutex);
    // The lookup cannot be woken by the cancel descriptor: look at it often.
    for (;;) {
        // The wait runs in slices of at most 50 ms that never pass the deadline. With the deadline
        // 120 ms away, the slices are 50, 50 and 20 ms.
        const auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(50));
        // With a predicate, wait_until returns true whenever finished is set, even if the slice
        // has just run out.
        if (lookup->done.wait_until(lock, slice, [&] { return lookup->finished; })) break;
        // Cancel is only seen between slices, so it takes effect within about 50 ms.
        if (cancel && cancel->cancelled()) throw cancelledError();
        // Throwing here releases the lock through unique_lock; the thread finishes later on its
        // own.
        if (Clock::now() >= deadline) throw SmtpError(QStringLiteral("timed out resolving %1").arg(host));
    }
    if (lookup->rc != 0)
        throw SmtpError(QStringLiteral("cannot resolve %1: %2")
                            .arg(host, QString::fromLocal8Bit(gai_strerror(lookup->rc))));
    std::vector<SmtpEndpoint> out;
    for (const addrinfo *ai = lookup->result; ai; ai = ai->ai_next) {
        // Each address is copied into a sockaddr_storage, which is large enough for any family, so
        // nothing points into the list that the Lookup frees.
        SmtpEndpoint e{
            ai->ai_family, ai->ai_socktype, ai->ai_protocol, {}, static_cast<socklen_t>(ai->ai_addrlen)};
        std::memcpy(&e.addr, ai->ai_addr, ai->ai_addrlen);
        out.push_back(e);
    }
    return out;
}

namespace {

// Rounded up: poll() counts whole milliseconds, and a wait rounded down would
// give up just before its bound.
int remainingMs(Clock::time_point deadline)
{
    // With 0.3 ms left this gives 1, not 0. The cap of 2^30 keeps the value within poll()'s int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already past gives 0, so poll() only checks readiness and returns at once.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

SmtpSocket::SmtpSocket() = default;

SmtpSocket::~SmtpSocket()
{
    close();
}

bool SmtpSocket::waitFor(short events, Clock::time_point deadline) const
{
    // Without a cancel, only the socket is polled (nfds 1), and the -1 entry is never looked at.
    const int cancelFd = cancel_ ? cancel_->fd() : -1;
    for (;;) {
        // The flag is checked before every poll, so a cancel that fired before the wait ends it
        // without polling.
        if (cancel_ && cancel_->cancelled()) throw cancelledError();
        pollfd p[2] = {{fd_, events, 0}, {cancelFd, POLLIN, 0}};
        // After EINTR the loop asks poll() again with time left to the absolute deadline, so
        // interrupts do not lengthen the wait.
        const int r = ::poll(p, cancelFd >= 0 ? 2 : 1, remainingMs(deadline));
        if (r > 0) {
            // A readable cancel descriptor only counts when the flag is set too; otherwise the
            // socket itself was ready.
            if (p[1].revents != 0 && cancel_ && cancel_->cancelled()) throw cancelledError();
            return true;
        }
        // Zero ready descriptors: the deadline passed.
        if (r == 0) return false;
        // Any other poll() error returns true, so the recv, send or getsockopt that follows runs
        // and reports the real error.
        if (errno != EINTR) return true; // the following call reports the error
    }
}

void SmtpSocket::connect(const QString &host, quint16 port, std::chrono::milliseconds bound,
                         Clock::time_point deadline)
{
    // A second connect on the same object drops the old connection, its TLS session and its
    // buffered bytes first.
    close();
    // Resolving gets the per-address bound too, capped by the overall deadline.
    const auto endpoints = resolve(host, port, std::min(deadline, Clock::now() + bound), cancel_.get());
    connectAny(endpoints, QStringLiteral("%1 port %2").arg(host).arg(port), bound, deadline);
}

void SmtpSocket::connectAny(const std::vector<SmtpEndpoint> &endpoints, const QString &what,
                            std::chrono::milliseconds bound, Clock::time_point deadline)
{
    close();
    // Recomputed for each address. With a 10 s bound and 25 s to the deadline, three silent
    // addresses get 10, 10 and 5 s.
    const auto within = [&] { return std::min(deadline, Clock::now() + bound); };
    // An empty list, or a deadline already past before the first try, is reported as a refusal.
    int lastError = ECONNREFUSED;
    for (const SmtpEndpoint &e : endpoints) {
        if (Clock::now() >= deadline) break;
        const int fd = ::socket(e.family, e.type | SOCK_NONBLOCK | SOCK_CLOEXEC, e.protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // Stored before the wait so that close(), both in the catch and after a failure, closes
        // this descriptor.
        fd_ = fd;
        int err = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&e.addr), e.len) != 0) {
            err = errno;
            // A non-blocking connect normally reports EINPROGRESS. The result comes later: the
            // socket turns writable and SO_ERROR holds the outcome.
            if (err == EINPROGRESS || err == EINTR) {
                try {
                    if (!waitFor(POLLOUT, within())) err = ETIMEDOUT;
                } catch (...) {
                    // A cancel thrown from the wait must not leave a half-open socket behind.
                    close();
                    throw;
                }
                if (err != ETIMEDOUT) {
                    socklen_t len = sizeof err;
                    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
                }
            }
        }
        // Success leaves fd_ open, and the remaining addresses are not tried.
        if (err == 0) return;
        close();
        lastError = err;
    }
    // The message depends only on the last address tried: an earlier timeout followed by a refusal
    // reads as a refusal.
    if (lastError == ETIMEDOUT) throw SmtpError(QStringLiteral("connection timed out (%1)").arg(what));
    throw SmtpError(QStringLiteral("cannot connect to %1: %2").arg(what, errnoText(lastError)));
}

void SmtpSocket::startTls(const QString &host, Clock::time_point deadline)
{
    if (fd_ < 0) throw SmtpError(QStringLiteral("not connected"));
    // Anything the server sent after its go-ahead and before the handshake
    // would otherwise pass for a protected reply (a classic injection).
    buffer_.clear();
    // tls_ is only set after a successful handshake. If it throws, the session is freed,
    // isEncrypted stays false and the plain socket stays open.
    auto tls = std::make_unique<SmtpTls>(fd_);
    // One deadline bounds the whole handshake, however many reads and writes it needs.
    tls->handshake(host, [this, deadline](short events) { return waitFor(events, deadline); });
    tls_ = std::move(tls);
}

void SmtpSocket::receive(Clock::time_point deadline)
{
    char chunk[4096];
    if (tls_) {
        // SmtpTls::read returns a positive count or throws, so the append below never sees zero or
        // a negative count.
        const qsizetype n = tls_->read(chunk, sizeof chunk,
                                       [this, deadline](short events) { return waitFor(events, deadline); });
        buffer_.append(chunk, n);
        return;
    }
    for (;;) {
        // After a readiness report, a recv that gets EAGAIN loops back to wait again.
        if (!waitFor(POLLIN, deadline))
            throw SmtpError(QStringLiteral("timed out waiting for the server's reply"));
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        // recv returning 0 means the server closed its side in order.
        if (n == 0) throw SmtpError(QStringLiteral("connection closed by the server"));
        if (n > 0) {
            buffer_.append(chunk, static_cast<qsizetype>(n));
            return;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            throw SmtpError(QStringLiteral("socket error: %1").arg(errnoText(errno)));
    }
}

QByteArray SmtpSocket::readLine(int maxLength, Clock::time_point deadline)
{
    if (fd_ < 0) throw SmtpError(QStringLiteral("not connected"));
    for (;;) {
        // Bytes stay buffered until a whole line is there; each receive adds one chunk of up to
        // 4096 bytes.
        if (std::optional<QByteArray> line = buffer_.takeLine(maxLength)) return *std::move(line);
        receive(deadline);
    }
}

void SmtpSocket::write(const QByteArray &bytes, Clock::time_point deadline)
{
    if (fd_ < 0) throw SmtpError(QStringLiteral("not connected"));
    if (tls_) {
        tls_->write(bytes.constData(), bytes.size(),
                    [this, deadline](short events) { return waitFor(events, deadline); });
        return;
    }
    // Sends as much as the socket takes, and waits for writability only when it reports EAGAIN.
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += n;
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw SmtpError(QStringLiteral("socket error: %1").arg(errnoText(errno)));
        if (!waitFor(POLLOUT, deadline)) throw SmtpError(QStringLiteral("timed out sending to the server"));
    }
}

void SmtpSocket::writeNoWait(const QByteArray &bytes)
{
    if (fd_ < 0) return;
    if (tls_) {
        // One attempt: a server that does not take it at once gets no more.
        try {
            // The wait callback always answers false, so a TLS write that cannot go out at once
            // throws a timeout, which is ignored here.
            tls_->write(bytes.constData(), bytes.size(), [](short) { return false; });
        } catch (const SmtpError &) {
        }
        // The session is ended after the parting bytes whether or not they went out.
        tls_->closeNotify();
        return;
    }
    (void)::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void SmtpSocket::close()
{
    // The TLS session is dropped before the descriptor its BIO writes to is closed.
    tls_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Leftover bytes from one connection are never read as replies on the next.
    buffer_.clear();
}

QString SmtpSocket::localHostName()
{
    char name[256] = {};
    // One byte is held back and the buffer starts zeroed, so a truncated name still ends in a
    // terminator. A failure or an empty name gives "localhost".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return QStringLiteral("localhost");
    return QString::fromLocal8Bit(name);
}
