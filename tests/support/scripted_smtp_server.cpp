// The scripted SMTP peer: a listening socket on 127.0.0.1 served by one thread.
#include "scripted_smtp_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
// However the test goes, the server thread ends by itself after this. Long
// enough for a build under the sanitizers, on a loaded machine, to make and
// send a mail of several MB (it took 15 s and more there); a test ends its
// server sooner by destroying it.
constexpr auto kLifetime = std::chrono::seconds(60);
// After stop_ is set, serve keeps reading a connection until it has been quiet this long, so bytes
// the client is still sending, such as its QUIT, land in the session before sessions() returns.
constexpr auto kDrain = std::chrono::seconds(1);

// Replies used when the script has no list for a key. Besides verbs, "AUTH-USER" and "AUTH-PASS"
// answer the two lines that follow an AUTH reply starting with 334, and "." answers the end of the
// data.
const std::map<std::string, std::vector<std::string>> kDefaults = {
    {"EHLO", {"250-scripted\r\n250 HELP\r\n"}},
    {"HELO", {"250 scripted\r\n"}},
    {"RSET", {"250 OK\r\n"}},
    {"AUTH", {"334 VXNlcm5hbWU6\r\n"}},
    {"AUTH-USER", {"334 UGFzc3dvcmQ6\r\n"}},
    {"AUTH-PASS", {"235 authenticated\r\n"}},
    {"MAIL", {"250 sender OK\r\n"}},
    {"RCPT", {"250 recipient OK\r\n"}},
    {"DATA", {"354 go ahead\r\n"}},
    {".", {"250 queued\r\n"}},
    {"QUIT", {"221 bye\r\n"}},
};

// Uppercases the line up to its first space or colon: "mail FROM:<a@b>" gives "MAIL". An empty
// line gives an empty verb, which has no default and so gets the 500 reply.
std::string verbOf(const std::string &line)
{
    std::string verb;
    for (char c : line) {
        if (c == ' ' || c == ':') break;
        verb += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return verb;
}

} // namespace

// Binding port 0 on loopback lets the kernel pick a free port, which getsockname reads back. port_
// is set only when bind, listen and getsockname all succeed. The thread starts either way, and run
// serves nothing while port_ is 0.
ScriptedSmtpServer::ScriptedSmtpServer(Script script) : script_(std::move(script))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::listen(listenFd_, 4) == 0 &&
        ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
    thread_ = std::thread(&ScriptedSmtpServer::run, this);
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
}

// Stops the server and joins the thread before copying, so the result holds every finished
// connection and none is still being written.
std::vector<ScriptedSmtpServer::Session> ScriptedSmtpServer::sessions()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    return sessions_;
}

// Binds an ephemeral loopback port without listening and closes it, giving a port with nothing
// listening on it at that moment, so a connect there is refused. Returns 0 when bind or
// getsockname fails.
quint16 ScriptedSmtpServer::closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// The script's list for a key replaces the default. The nth use of a key returns entry n, and the
// last entry repeats. With RCPT = {"250 OK", "550 no such user"}, the first RCPT gets 250 and the
// second and later ones get 550. uses_ is not reset between connections, so a later session
// continues the count. A key with no list, or an empty list, gets "500 unknown command".
std::string ScriptedSmtpServer::replyFor(const std::string &verb)
{
    auto it = script_.replies.find(verb);
    const std::vector<std::string> *list = nullptr;
    if (it != script_.replies.end())
        list = &it->second;
    else if (auto d = kDefaults.find(verb); d != kDefaults.end())
        list = &d->second;
    if (!list || list->empty()) return "500 unknown command\r\n";
    const int n = uses_[verb]++;
    return (*list)[std::min<size_t>(static_cast<size_t>(n), list->size() - 1)];
}

// Returns false when stopped, past end, or when a send fails or sends nothing; it returns true
// once every byte is out. A nonzero drip sends one byte at a time, with that pause after each.
bool ScriptedSmtpServer::sendAll(int fd, const std::string &bytes, Clock::time_point end)
{
    const size_t step = script_.drip.count() > 0 ? 1 : bytes.size();
    for (size_t sent = 0; sent < bytes.size();) {
        if (stop_ || Clock::now() > end) return false;
        const ssize_t n =
            ::send(fd, bytes.data() + sent, std::min(step, bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        // MSG_DONTWAIT keeps send from blocking, so the loop head's stop and deadline checks run
        // again after each 50 ms poll. MSG_NOSIGNAL turns a closed peer into an error instead of
        // SIGPIPE.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            // A client that does not read must not hold the thread past its end.
            pollfd p{fd, POLLOUT, 0};
            (void)::poll(&p, 1, 50);
            continue;
        }
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
        for (auto pause = script_.drip; pause.count() > 0 && !stop_ && Clock::now() < end;) {
            const auto slice = std::min(pause, std::chrono::milliseconds(50));
            std::this_thread::sleep_for(slice);
            pause -= slice;
        }
    }
    return true;
}

// Serves up to script_.connections clients one after another, each to completion, on this one
// thread. A session is stored under mutex_ only after its socket is closed.
void ScriptedSmtpServer::run()
{
    const auto end = Clock::now() + kLifetime;
    for (int served = 0; served < script_.connections && port_ != 0;) {
        if (stop_ || Clock::now() > end) return;
        pollfd p{listenFd_, POLLIN, 0};
        // A 50 ms poll instead of a blocking accept lets the stop and lifetime checks run. A
        // failed accept is retried without being counted.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        Session session;
        serve(fd, session);
        ::close(fd);
        {
            std::lock_guard lock(mutex_);
            sessions_.push_back(std::move(session));
        }
        ++served;
    }
}

// Runs one connection as a line state machine. In Commands, lines lose their CR/LF and go to
// session.commands. In Data, lines are kept whole, with no dot unstuffing, until a line of exactly
// ".\r\n". An AUTH reply starting with 334 leads to AuthUser, whose line gets the AUTH-USER reply
// and leads to AuthPass only if that reply also starts with 334.
void ScriptedSmtpServer::serve(int fd, Session &session)
{
    const auto end = Clock::now() + kLifetime;
    if (!script_.silent) sendAll(fd, script_.greeting, end);
    enum { Commands, AuthUser, AuthPass, Data } state = Commands;
    std::string pending;
    size_t dataStart = 0; // where the data begins in session.raw
    // Counted in bytes up to `upTo` in session.raw, not lines: a long data line is cut through too.
    const auto resetDue = [&](size_t upTo) {
        return state == Data && script_.resetAfterDataBytes >= 0 &&
               upTo - dataStart >= static_cast<size_t>(script_.resetAfterDataBytes);
    };
    const auto reset = [fd] {
        // The caller's close then sends RST instead of FIN.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    };
    auto lastInput = Clock::now();
    for (;;) {
        // The session ends at its lifetime deadline, or once stop_ is set and no input has come
        // for kDrain. A recv of zero or an error also ends it.
        if (Clock::now() > end || (stop_ && Clock::now() - lastInput > kDrain)) return;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        lastInput = Clock::now();
        session.raw.append(buf, static_cast<size_t>(n));
        // A silent script sends neither greeting nor replies but still records every byte in raw.
        if (script_.silent) continue;
        pending.append(buf, static_cast<size_t>(n));
        // pending keeps the bytes after the last line feed, so a partial line waits for the next
        // recv.
        for (size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, lf + 1);
            pending.erase(0, lf + 1);
            if (resetDue(session.raw.size() - pending.size())) return reset();
            if (state == Data) {
                if (line == ".\r\n") {
                    state = Commands;
                    sendAll(fd, replyFor("."), end);
                } else {
                    session.data += line;
                }
                continue;
            }
            // Strips trailing CR and LF. A line of just "\r\n" becomes empty, because
            // find_last_not_of returns npos and npos + 1 wraps to 0.
            line.erase(line.find_last_not_of("\r\n") + 1);
            session.commands.push_back(line);
            std::string reply;
            if (state == AuthUser) {
                reply = replyFor("AUTH-USER");
                state = reply.rfind("334", 0) == 0 ? AuthPass : Commands;
            } else if (state == AuthPass) {
                reply = replyFor("AUTH-PASS");
                state = Commands;
            } else {
                const std::string verb = verbOf(line);
                reply = replyFor(verb);
                if (verb == "AUTH" && reply.rfind("334", 0) == 0)
                    state = AuthUser;
                else if (verb == "DATA" && reply.rfind("354", 0) == 0) {
                    state = Data;
                    // dataStart is the offset in session.raw just past the DATA line, so data
                    // bytes already waiting in pending count toward the reset.
                    dataStart = session.raw.size() - pending.size();
                }
            }
            sendAll(fd, reply, end);
        }
        // Checked again against all received bytes, so a data line that has not yet ended can
        // still trigger the reset. With a limit of 0, this fires right after the 354 reply.
        if (resetDue(session.raw.size())) return reset();
    }
}
