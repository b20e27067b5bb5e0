// The protocol server: a thread of its own waiting on its sockets with epoll, serving the sessions.
#pragma once

#include "nutserver/nutlimits.h"
#include "nutserver/nutserverconfig.h"
#include "nutserver/nutupsdata.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// Started, stopped and fed from one thread (the window's); the counts may be
// read from any. The server never blocks its caller for longer than a copy
// under a lock, and the caller never holds it up: it waits on its own sockets
// in its own thread.
class NutServer
{
public:
    // Told on the server's thread, with the peer's address and the user it gave.
    using LoginRefusedFn = std::function<void(const QString &peer, const QString &user)>;

    explicit NutServer(LoginRefusedFn loginRefused = {});
    ~NutServer();
    NutServer(const NutServer &) = delete;
    NutServer &operator=(const NutServer &) = delete;

    // Binds every listen endpoint and starts serving. A running server is
    // stopped first. On failure nothing is left listening and the reason is
    // returned (the endpoint and the system's words).
    std::optional<QString> Start(const NutServerConfig &config, const NutServerLimits &limits = {});
    // Closes every connection and the listening sockets; waits for the thread.
    void Stop();
    bool Running() const;

    // New credentials, UPS name and allow list, for the requests that follow;
    // the listen endpoints need a Start.
    void SetConfig(const NutServerConfig &config);
    void SetData(const NutUpsData &data);
    // Latched for the life of this object, across restarts: every status then
    // starts with "FSD".
    void SetForcedShutdown();

    // Sessions logged in now, and open connections.
    int LoginCount() const;
    int ConnectionCount() const;
    // The endpoints as bound (a port 0 replaced by the port the system chose).
    QList<NutEndpoint> BoundEndpoints() const;

private:
    struct Loop;
    std::unique_ptr<Loop> loop_;
    LoginRefusedFn loginRefused_;
};
