// The protocol server's public face: binding the listen endpoints and handing state to its thread.
#include "nutserver/nutserver.h"

#include "nutserver/nutserverloop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// The server thread and its endpoints exist only while running; data and fsd outlive Stop so that
// the next Start replays them.
struct NutServer::Loop
{
    std::unique_ptr<NutServerLoop> thread;
    QList<NutEndpoint> bound;
    // what SetData and SetForcedShutdown said while stopped, for the next Start
    NutUpsData data;
    bool fsd = false;
};

namespace {

QString endpointText(const NutEndpoint &e)
{
    // An IPv6 address is bracketed so that the port's colon stays separate, as in "[::1]:3493".
    const QString host = e.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + e.address.toString() + QLatin1Char(']')
                             : e.address.toString();
    return host + QLatin1Char(':') + QString::number(e.port);
}

// A listening socket on the endpoint, or -1 with the reason in *error.
int listenOn(NutEndpoint &e, QString *error)
{
    // sockaddr_storage is large enough for either family; len is then set to the size of the
    // family actually filled in.
    sockaddr_storage addr{};
    socklen_t len = 0;
    const bool v6 = e.address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&addr);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(e.port);
        const Q_IPV6ADDR a = e.address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, a.c, 16);
        len = sizeof *in6;
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&addr);
        in->sin_family = AF_INET;
        in->sin_port = htons(e.port);
        // toIPv4Address gives host byte order, so the address is converted like the port.
        in->sin_addr.s_addr = htonl(e.address.toIPv4Address());
        len = sizeof *in;
    }
    const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (fd >= 0) {
        // SO_REUSEADDR lets a restart bind a port whose old connections are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // "[::]" and "0.0.0.0" may both be listed
        if (v6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    // Evaluation short-circuits, so errno belongs to whichever of socket, bind or listen failed
    // first; the descriptor is closed so that nothing is left open.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), len) < 0 || listen(fd, 128) < 0) {
        *error = endpointText(e) + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        if (fd >= 0) close(fd);
        return -1;
    }
    // For port 0 the system's choice is read back so that BoundEndpoints reports the real port.
    if (e.port == 0) {
        len = sizeof addr;
        getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
        e.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                          : reinterpret_cast<sockaddr_in *>(&addr)->sin_port);
    }
    return fd;
}

} // namespace

NutServer::NutServer(LoginRefusedFn loginRefused)
    : loop_(std::make_unique<Loop>()), loginRefused_(std::move(loginRefused))
{
}

NutServer::~NutServer()
{
    // Stopping first ends the server thread before loop_ is destroyed.
    Stop();
}

std::optional<QString> NutServer::Start(const NutServerConfig &config, const NutServerLimits &limits)
{
    // The old listeners are released before the same endpoints are bound again.
    Stop();
    if (config.listen.isEmpty()) return QStringLiteral("no listen address");
    std::vector<int> listeners;
    // A copy is used so that chosen ports can be filled in while config stays untouched.
    QList<NutEndpoint> bound = config.listen;
    for (NutEndpoint &e : bound) {
        QString error;
        const int fd = listenOn(e, &error);
        if (fd < 0) {
            // On the first failure every earlier listener is closed: all endpoints bind, or none
            // stay open.
            for (const int l : listeners)
                close(l);
            return error;
        }
        listeners.push_back(fd);
    }
    loop_->bound = bound;
    // From here the loop owns the listening descriptors.
    loop_->thread = std::make_unique<NutServerLoop>(std::move(listeners), config, limits, loginRefused_);
    // Data and a latched FSD set while stopped reach the new thread before it serves anyone.
    loop_->thread->SetData(loop_->data);
    if (loop_->fsd) loop_->thread->SetForcedShutdown();
    return std::nullopt;
}

void NutServer::Stop()
{
    // Destroying the loop object ends serving; clearing bound leaves BoundEndpoints empty while
    // stopped.
    loop_->thread.reset();
    loop_->bound.clear();
}

bool NutServer::Running() const
{
    return loop_->thread != nullptr;
}

void NutServer::SetConfig(const NutServerConfig &config)
{
    // The config is not stored, so a change made while stopped is lost; Start takes its own.
    if (loop_->thread) loop_->thread->SetConfig(config);
}

void NutServer::SetData(const NutUpsData &data)
{
    // The data is stored even while running, so a restart begins with the latest values.
    loop_->data = data;
    if (loop_->thread) loop_->thread->SetData(data);
}

void NutServer::SetForcedShutdown()
{
    loop_->fsd = true;
    if (loop_->thread) loop_->thread->SetForcedShutdown();
}

int NutServer::LoginCount() const
{
    // Both counts read 0 while stopped.
    return loop_->thread ? loop_->thread->LoginCount() : 0;
}

int NutServer::ConnectionCount() const
{
    return loop_->thread ? loop_->thread->ConnectionCount() : 0;
}

QList<NutEndpoint> NutServer::BoundEndpoints() const
{
    return loop_->bound;
}
