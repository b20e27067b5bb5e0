// The server's thread: accepting, reading request lines, writing replies, dropping clients past the limits.
#include "nutserver/nutserverloop.h"

#include "nut/nutwords.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Serves both as the epoll_wait timeout and as the sweep interval, so idle and line deadlines are
// checked about once a second even when no socket has activity.
constexpr int kSweepMs = 1000;
constexpr int kSendBuffer = 16 * 1024; // the kernel's share of a client that does not read
// Bytes read from one connection per wake-up, so a flooding client cannot
// keep the others waiting.
constexpr int kReadChunk = 4096;

QByteArray peerText(const sockaddr_storage &addr)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&addr);
        inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    } else if (addr.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&addr);
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
    return QByteArray(text);
}

// Stores the descriptor itself in data.fd, which run() uses to tell the eventfd, the listeners and
// the clients apart. The result of epoll_ctl is not checked.
void watch(int epoll, int fd, uint32_t events, bool add)
{
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    epoll_ctl(epoll, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
}

} // namespace

NutServerLoop::NutServerLoop(std::vector<int> listeners, const NutServerConfig &config, const NutServerLimits &limits,
                             NutServer::LoginRefusedFn loginRefused)
    : listeners_(std::move(listeners)), limits_(limits), loginRefused_(std::move(loginRefused)),
      sharedConfig_(config), config_(config)
{
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    reserveFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    watch(epoll_, wake_, EPOLLIN, true);
    for (const int l : listeners_)
        watch(epoll_, l, EPOLLIN, true);
    // The thread starts last because run() uses epoll_, wake_ and the listener registrations from
    // its first call.
    thread_ = std::thread([this] { run(); });
}

NutServerLoop::~NutServerLoop()
{
    // stop_ is set before the eventfd is written, so the woken thread sees it when its loop
    // condition is next checked.
    stop_ = true;
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // the eventfd cannot be full; the thread also looks at stop_ each second
    }
    // The join comes before any close, because the thread uses open_, epoll_ and the descriptors
    // until run() returns.
    thread_.join();
    for (auto &[fd, c] : open_)
        close(fd);
    for (const int l : listeners_)
        close(l);
    close(wake_);
    close(epoll_);
    if (reserveFd_ >= 0) close(reserveFd_);
}

void NutServerLoop::SetConfig(const NutServerConfig &config)
{
    const std::lock_guard guard(lock_);
    sharedConfig_ = config;
    // This does not write wake_, so the thread takes the change after its next epoll_wait returns,
    // at most kSweepMs later.
    ++sharedVersion_;
}

void NutServerLoop::SetData(const NutUpsData &data)
{
    const std::lock_guard guard(lock_);
    sharedData_ = data;
    ++sharedVersion_;
}

// SetConfig and SetData bump one counter, so a single copy takes both. For example, version 2
// after both calls and seenVersion_ 0 means one locked copy of config and data. While the counter
// is unchanged, no lock is taken.
void NutServerLoop::takeShared()
{
    if (sharedVersion_ == seenVersion_) return;
    const std::lock_guard guard(lock_);
    config_ = sharedConfig_;
    data_ = sharedData_;
    seenVersion_ = sharedVersion_;
}

QList<QByteArray> NutServerLoop::LoggedInPeers() const
{
    QList<QByteArray> peers;
    for (const auto &[fd, c] : open_)
        if (c.session.LoggedIn()) peers += c.session.Peer();
    return peers;
}

void NutServerLoop::LoginRefused(const QByteArray &peer, const QByteArray &user)
{
    // The user name is cut to plain text of at most 64 before it reaches the optional callback.
    if (loginRefused_) loginRefused_(QString::fromLatin1(peer), QString::fromLatin1(plainNutValue(QString::fromLatin1(user), 64)));
}

void NutServerLoop::run()
{
    epoll_event events[64];
    Time lastSweep = std::chrono::steady_clock::now();
    while (!stop_) {
        const int n = epoll_wait(epoll_, events, 64, kSweepMs);
        // EINTR is tolerated; any other epoll error ends the thread while stop_ is still false.
        if (n < 0 && errno != EINTR) break;
        takeShared();
        for (int i = 0; i < n && !stop_; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_) {
                uint64_t count;
                // Reading resets the eventfd counter; otherwise the level-triggered readiness
                // would fire again on every wait.
                if (read(wake_, &count, sizeof count) < 0) {
                    // nothing to take: another wake-up read it
                }
                continue;
            }
            bool listener = false;
            for (const int l : listeners_)
                listener = listener || l == fd;
            if (listener) {
                accept(fd);
                continue;
            }
            const auto it = open_.find(fd);
            if (it == open_.end()) continue; // dropped earlier in this round
            Connection &c = it->second;
            // Output is handled before input, and a failed flush drops the connection before it is
            // read.
            if (events[i].events & EPOLLOUT) {
                if (!flush(fd, c)) {
                    drop(fd);
                    continue;
                }
            }
            // A hangup or error also goes to readFrom, whose recv then returns 0 or an error and
            // drops the connection.
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) readFrom(fd, c);
        }
        const Time now = std::chrono::steady_clock::now();
        // Checked after every wake-up, not only on timeouts, so steady traffic cannot postpone the
        // sweep.
        if (now - lastSweep >= std::chrono::milliseconds(kSweepMs)) {
            sweep(now);
            lastSweep = now;
        }
    }
}

void NutServerLoop::accept(int listener)
{
    // Loops until accept fails, taking every queued client in one wake-up.
    for (;;) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        const int fd = accept4(listener, reinterpret_cast<sockaddr *>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if ((errno == EMFILE || errno == ENFILE) && reserveFd_ >= 0) {
                // out of descriptors: take the waiting client off the queue
                // with the spare one, or it would wake this loop forever
                close(reserveFd_);
                const int refused = ::accept(listener, nullptr, nullptr);
                if (refused >= 0) close(refused);
                // If this open fails, reserveFd_ stays -1 and later descriptor exhaustion simply
                // returns.
                reserveFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
                continue;
            }
            return; // EAGAIN: no more waiting, or a client gone before its turn
        }
        const QByteArray peer = peerText(addr);
        const QHostAddress address(QString::fromLatin1(peer));
        // an allow list changed while this loop ran counts from the next client on
        takeShared();
        // A refused client is closed with no reply. The count is taken before the new entry, so at
        // most maxConnections stay open.
        if (int(open_.size()) >= limits_.maxConnections || !NutPeerAllowed(config_.allow, address)) {
            close(fd);
            continue;
        }
        // A small kernel buffer makes a client that does not read back up into c.out, where
        // maxPendingOutput catches it.
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        Connection &c = open_.try_emplace(fd, peer).first->second;
        // The idle clock starts at connection time, so a client that never sends is still swept.
        c.lastRequest = std::chrono::steady_clock::now();
        watch(epoll_, fd, EPOLLIN | EPOLLRDHUP, true);
        connections_ = int(open_.size());
    }
}

void NutServerLoop::readFrom(int fd, Connection &c)
{
    char buffer[kReadChunk];
    // There is one recv per event. Data beyond kReadChunk keeps the socket readable and is read on
    // the next round.
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        drop(fd);
        return;
    }
    if (n < 0) return;
    c.in.append(buffer, n);
    // Replies are sent at once, in the same wake-up as the request.
    if (!answerLines(c) || !flush(fd, c)) drop(fd);
}

bool NutServerLoop::answerLines(Connection &c)
{
    const Time now = std::chrono::steady_clock::now();
    qsizetype start = 0;
    // After LOGOUT sets closing, any later lines in the buffer are not answered.
    while (!c.closing) {
        qsizetype end = c.in.indexOf('\n', start);
        NutWords words;
        // A line that ends inside quotes or after a backslash goes on through
        // its LF into the next one, as with upsd.
        while (end >= 0) {
            // The limit is checked at every LF tried, so continued lines cannot together grow past
            // maxLine.
            if (end - start > limits_.maxLine) return false;
            words = splitNutWords(QByteArrayView(c.in.constData() + start, end - start));
            if (words.complete) break;
            end = c.in.indexOf('\n', end + 1);
        }
        if (end < 0) break;
        const bool wasIn = c.session.LoggedIn();
        if (!c.session.Answer(words.words, *this, c.out)) c.closing = true;
        // logins_ follows only changes of state, so a repeated LOGIN that is refused leaves it
        // alone.
        if (c.session.LoggedIn() != wasIn) logins_ += c.session.LoggedIn() ? 1 : -1;
        c.lastRequest = now;
        start = end + 1;
    }
    // Returning true lets flush send the goodbye; flush then reports false once c.out is empty,
    // and the caller drops the connection.
    if (c.closing) {
        c.in.clear();
        return true;
    }
    const bool consumed = start > 0;
    if (consumed) c.in.remove(0, start);
    if (c.in.size() > limits_.maxLine) return false;
    // The timer restarts when a whole line was taken and a new partial line remains; otherwise it
    // keeps its first time. For example, "GE" at t0 and then "T" at t1 leave lineStarted at t0, so
    // one byte a second still hits lineDeadline.
    if (c.in.isEmpty())
        c.lineStarted = Time{};
    else if (consumed || c.lineStarted == Time{})
        c.lineStarted = now;
    return true;
}

bool NutServerLoop::flush(int fd, Connection &c)
{
    qsizetype sent = 0;
    while (sent < c.out.size()) {
        const ssize_t n = send(fd, c.out.constData() + sent, size_t(c.out.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            return false;
        }
        sent += n;
    }
    if (sent > 0) c.out.remove(0, sent);
    // Output still above the limit after sending marks a client that does not read.
    if (c.out.size() > limits_.maxPendingOutput) return false;
    if (c.out.isEmpty() && c.closing) return false;
    const bool pending = !c.out.isEmpty();
    // EPOLLOUT is watched only while output waits, since a level-triggered writable socket would
    // otherwise wake the loop constantly. epoll is updated only when this changes.
    if (pending != c.watchingOutput) {
        watch(epoll_, fd, EPOLLIN | EPOLLRDHUP | (pending ? uint32_t(EPOLLOUT) : 0u), false);
        c.watchingOutput = pending;
    }
    return true;
}

void NutServerLoop::drop(int fd)
{
    const auto it = open_.find(fd);
    // Calling drop again for a descriptor already gone does nothing.
    if (it == open_.end()) return;
    // a LOGOUT counts only once the connection is gone, as with upsd
    if (it->second.session.LoggedIn()) --logins_;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    open_.erase(it);
    connections_ = int(open_.size());
}

void NutServerLoop::sweep(Time now)
{
    // The descriptors are collected first because drop erases from open_, which would invalidate
    // the loop's iterator.
    std::vector<int> late;
    for (const auto &[fd, c] : open_) {
        const bool idle = now - c.lastRequest > limits_.idle;
        // This applies only while a partial line is buffered, that is, while lineStarted is not
        // the zero time.
        const bool dripping = c.lineStarted != Time{} && now - c.lineStarted > limits_.lineDeadline;
        if (idle || dripping) late.push_back(fd);
    }
    for (const int fd : late)
        drop(fd);
}
