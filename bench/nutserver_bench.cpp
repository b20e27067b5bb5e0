// Kestrava's protocol server beside Debian's upsd (serving dummy-ups), in one run: 200 clients polling
// ups.status every 100 ms for 30 s (replies per second, latency median and p99, server CPU), then 1,000
// idle connections (server memory).
#include "bench_stats.h"
#include "nutserver/nutserver.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

using namespace bench;

namespace {

// 200 clients polling every 100 ms ask for 2000 replies per second over the 30 s window.
constexpr int kPollers = 200;
constexpr auto kPollGap = std::chrono::milliseconds(100);
constexpr auto kPollTime = std::chrono::seconds(30);
constexpr int kIdlers = 1000;
const QByteArray kRequest = "GET VAR ups ups.status\n";

quint16 freePort()
{
    // sin_port is left zero by a{}, so bind takes a port the kernel chooses. The socket is closed
    // again before returning, so the port is only known to have been free at that moment.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

int connectTo(quint16 port)
{
    // Returns -1 on a failed connect, otherwise the connected descriptor; descriptors are
    // close-on-exec.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// CPU seconds (user + system) a process has used.
double cpuSeconds(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return NAN;
    const QByteArray stat = f.readAll();
    // The command name may contain spaces or ')', so parsing starts two bytes after the last ')'.
    // fields[0] is then the state (field 3), and field k sits at index k-3, giving utime and stime
    // at 11 and 12. The tick counts are divided by the clock rate to get seconds.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double rssMb(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return NAN;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return NAN;
}

// Kestrava's server in a process of its own, as upsd is; its connection cap
// raised past the program's 64 for this load.
pid_t startKestrava(quint16 port)
{
    // The parent gets the child's pid back at once. The child serves fixed data (not stale, link
    // "serial") on loopback with a cap of 2000 connections, then blocks in pause() until main
    // sends SIGTERM.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    NutServer server;
    NutServerConfig config;
    config.listen = {{QHostAddress(QHostAddress::LocalHost), port}};
    NutUpsData data;
    data.stale = false;
    data.link = QStringLiteral("serial");
    server.SetData(data);
    NutServerLimits limits;
    limits.maxConnections = 2 * kIdlers;
    if (server.Start(config, limits)) _exit(1);
    for (;;)
        pause();
}

// Config and state live in dir; the pids stay -1 until the processes are forked.
struct Upsd
{
    QTemporaryDir dir;
    pid_t driver = -1;
    pid_t upsd = -1;
};

pid_t runAsNobody(const QString &folder, const QStringList &argv)
{
    // The child points the config, state and pid paths at the folder, then execs setpriv to run as
    // nobody/nogroup with no extra groups. timeout 300 bounds each server's run to 300 s. raw
    // points into args, which lives until execvp. A failed exec exits with 127.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const QByteArray conf = folder.toLocal8Bit();
    setenv("NUT_CONFPATH", conf.constData(), 1);
    const QByteArray state = (folder + QStringLiteral("/state")).toLocal8Bit();
    setenv("NUT_STATEPATH", state.constData(), 1);
    setenv("NUT_ALTPIDPATH", state.constData(), 1);
    std::vector<QByteArray> args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "timeout", "300"};
    for (const QString &a : argv)
        args.push_back(a.toLocal8Bit());
    std::vector<char *> raw;
    for (QByteArray &a : args)
        raw.push_back(a.data());
    raw.push_back(nullptr);
    execvp("setpriv", raw.data());
    _exit(127);
}

bool startUpsd(Upsd &u, quint16 port)
{
    const QString d = u.dir.path();
    // Opens the folder and its state subfolder to other users, because the servers run as nobody.
    QFile::setPermissions(d, QFile::Permissions(0x7777));
    QDir(d).mkpath(QStringLiteral("state"));
    QFile::setPermissions(d + QStringLiteral("/state"), QFile::Permissions(0x7777));
    auto write = [&](const char *name, const QByteArray &text) {
        QFile f(d + QLatin1Char('/') + QLatin1String(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    };
    // dummy-ups reads ups.dev once and reports status OL. MAXCONN 4000 leaves room above the 1000
    // idle clients, and the users file is empty.
    write("ups.conf", "[ups]\n  driver = dummy-ups\n  port = ups.dev\n  mode = dummy-once\n  desc = \"bench\"\n");
    write("ups.dev", "ups.status: OL\nups.mfr: Generic\nups.model: Contact-closure UPS\n");
    write("upsd.conf", "STATEPATH \"" + d.toLocal8Bit() + "/state\"\nLISTEN 127.0.0.1 " + QByteArray::number(port) +
                           "\nMAXCONN " + QByteArray::number(4 * kIdlers) + "\n");
    write("upsd.users", "");
    u.driver = runAsNobody(d, {QStringLiteral("/lib/nut/dummy-ups"), QStringLiteral("-a"), QStringLiteral("ups"),
                               QStringLiteral("-F"), QStringLiteral("-u"), QStringLiteral("nobody")});
    // upsd is started one second after the driver, giving the driver that long to come up.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    u.upsd = runAsNobody(d, {QStringLiteral("/lib/nut/upsd"), QStringLiteral("-F"), QStringLiteral("-u"),
                             QStringLiteral("nobody")});
    return true;
}

// The pid of setpriv's exec chain: setpriv execs timeout, which forks the server.
pid_t serverChild(pid_t timeoutPid)
{
    // Takes the first pid listed among timeout's children, e.g. "1234 5678" gives 1234. An
    // unreadable or empty list falls back to the timeout pid itself, whose CPU and memory would
    // then be measured instead.
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(timeoutPid));
    if (!f.open(QIODevice::ReadOnly)) return timeoutPid;
    const QByteArray text = f.readAll().trimmed();
    return text.isEmpty() ? timeoutPid : pid_t(text.split(' ').value(0).toInt());
}

bool waitServing(quint16 port)
{
    // Up to 100 tries 100 ms apart, each on a fresh connection with a 2 s receive timeout. A
    // server counts as serving once a reply starts with the 18 characters "VAR ups ups.status".
    for (int i = 0; i < 100; ++i) {
        const int fd = connectTo(port);
        if (fd >= 0) {
            char buf[256];
            send(fd, kRequest.constData(), size_t(kRequest.size()), 0);
            timeval tv{2, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            close(fd);
            if (n > 0 && std::strncmp(buf, "VAR ups ups.status", 18) == 0) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A single-threaded epoll loop drives every client. Each client has its next send time, the time
// of its outstanding request, a waiting flag and a buffer for partial replies.
void pollLoad(const char *who, quint16 port, pid_t server)
{
    struct Client
    {
        Steady::time_point next;
        Steady::time_point sent;
        bool waiting = false;
        QByteArray in;
    };
    const int ep = epoll_create1(0);
    std::map<int, Client> clients;
    const Steady::time_point start = Steady::now();
    for (int i = 0; i < kPollers; ++i) {
        const int fd = connectTo(port);
        if (fd < 0) continue;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        // Staggers the first sends, e.g. client 100 starts at 100 ms × 100 / 200 = 50 ms, so
        // requests do not arrive in bursts.
        clients[fd].next = start + kPollGap * i / kPollers; // spread over the gap
    }
    std::vector<double> latency;
    long replies = 0, skipped = 0;
    const double cpu0 = cpuSeconds(server);
    const Steady::time_point end = start + kPollTime;
    while (Steady::now() < end) {
        Steady::time_point due = end;
        const Steady::time_point now = Steady::now();
        for (auto &[fd, c] : clients) {
            if (c.next <= now) {
                // While a reply is still out, the client skips this poll instead of sending, so at
                // most one request per client is in flight and each latency covers a single
                // request.
                if (c.waiting) {
                    ++skipped;
                } else {
                    send(fd, kRequest.constData(), size_t(kRequest.size()), MSG_NOSIGNAL);
                    c.sent = Steady::now();
                    c.waiting = true;
                }
                // next always advances by one gap whether or not a request was sent, so the
                // schedule does not drift with slow replies.
                c.next += kPollGap;
            }
            // due ends as the earliest next send, so epoll_wait sleeps no longer than that.
            due = std::min(due, c.next);
        }
        epoll_event events[256];
        // The wait is truncated to whole milliseconds and clamped at zero when a send is already
        // due.
        const int wait = int(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(due - Steady::now()).count()));
        const int n = epoll_wait(ep, events, 256, wait);
        for (int i = 0; i < n; ++i) {
            Client &c = clients[events[i].data.fd];
            char buf[4096];
            const ssize_t got = recv(events[i].data.fd, buf, sizeof buf, MSG_DONTWAIT);
            // Closed or failed connections are skipped but stay in the map, and their polls become
            // skips.
            if (got <= 0) continue;
            c.in.append(buf, got);
            // Each newline ends one reply. Only the first reply after a send is timed; further
            // lines are discarded.
            while (c.in.contains('\n')) {
                c.in.remove(0, c.in.indexOf('\n') + 1);
                if (c.waiting) {
                    latency.push_back(Ms(Steady::now() - c.sent));
                    c.waiting = false;
                    ++replies;
                }
            }
        }
    }
    // The server's CPU time over the window as a share of one core, e.g. 0.6 s over 30 s is 2%.
    const double cpu = cpuSeconds(server) - cpu0;
    const double seconds = std::chrono::duration<double>(kPollTime).count();
    const std::string name = std::string(who) + ": ";
    Figure(name + "clients polling", double(clients.size()), "");
    Figure(name + "replies per second", double(replies) / seconds, "/s", "(200 clients x 10/s asked)");
    Figure(name + "polls skipped (reply still out)", double(skipped), "");
    Spread(name + "reply latency", latency);
    Figure(name + "server CPU", 100.0 * cpu / seconds, "% of one core");
    for (auto &[fd, c] : clients)
        close(fd);
    close(ep);
}

// Opens up to 1000 connections and leaves them idle for 2 s. It then asks once on each, waiting up
// to 2 s per reply, so served counts connections the server really holds.
void idleLoad(const char *who, quint16 port, pid_t server)
{
    const double before = rssMb(server);
    std::vector<int> fds;
    for (int i = 0; i < kIdlers; ++i) {
        const int fd = connectTo(port);
        if (fd >= 0) fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // every connection answered, so each is accepted and held by the server
    int served = 0;
    for (const int fd : fds) {
        send(fd, kRequest.constData(), size_t(kRequest.size()), MSG_NOSIGNAL);
        timeval tv{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        if (recv(fd, buf, sizeof buf, 0) > 0) ++served;
    }
    // Sampled after the requests, so memory any replies allocated is included.
    const double after = rssMb(server);
    const std::string name = std::string(who) + ": ";
    Figure(name + "idle connections served", double(served), "");
    Figure(name + "server memory before", before, "MB RSS");
    Figure(name + "server memory with them", after, "MB RSS");
    // E.g. 10 MB growth over 1000 served connections is 10240 / 1000 = 10.24 KB. max(served, 1)
    // prevents division by zero when none answered.
    Figure(name + "memory per connection", 1024.0 * (after - before) / std::max(served, 1), "KB");
    for (const int fd : fds)
        close(fd);
}

} // namespace

int main()
{
    // 1,000 idle clients of each server, and the servers' own descriptors
    rlimit files{8192, 8192};
    setrlimit(RLIMIT_NOFILE, &files);
    // Ignoring SIGPIPE makes a send on a closed connection return an error instead of ending the
    // bench, including waitServing's send, which lacks MSG_NOSIGNAL.
    signal(SIGPIPE, SIG_IGN);

    const quint16 ourPort = freePort();
    const pid_t ours = startKestrava(ourPort);
    Upsd upsd;
    const quint16 upsdPort = freePort();
    startUpsd(upsd, upsdPort);
    if (!waitServing(ourPort) || !waitServing(upsdPort)) {
        std::printf("bench: a server did not come up\n");
        return 1;
    }
    // upsd.upsd is setpriv's pid, which became timeout; the server itself is its child.
    const pid_t upsdPid = serverChild(upsd.upsd);
    std::printf("bench: Kestrava's server pid %d on port %u; upsd pid %d on port %u\n", ours, ourPort, upsdPid, upsdPort);
    pollLoad("kestrava", ourPort, ours);
    pollLoad("upsd", upsdPort, upsdPid);
    idleLoad("kestrava", ourPort, ours);
    idleLoad("upsd", upsdPort, upsdPid);

    // Every started process is sent SIGTERM, then reaped.
    for (const pid_t pid : {ours, upsd.upsd, upsd.driver})
        kill(pid, SIGTERM);
    for (const pid_t pid : {ours, upsd.upsd, upsd.driver})
        waitpid(pid, nullptr, 0);
    return 0;
}
