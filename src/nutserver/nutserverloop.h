// The server's thread: accepting, reading request lines, writing replies, dropping clients past the limits.
#pragma once

#include "nutserver/nutserver.h"
#include "nutserver/nutsession.h"

#include <QByteArray>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

class NutServerLoop final : public NutSessionHost
{
public:
    // Takes the listening sockets (bound, listening, non-blocking).
    NutServerLoop(std::vector<int> listeners, const NutServerConfig &config, const NutServerLimits &limits,
                  NutServer::LoginRefusedFn loginRefused);
    // Stops the thread and closes every socket.
    ~NutServerLoop() override;

    void SetConfig(const NutServerConfig &config);
    void SetData(const NutUpsData &data);
    void SetForcedShutdown() { fsd_ = true; }
    int ConnectionCount() const { return connections_; }

    // NutSessionHost, on the server's thread (LoginCount also on any other)
    int LoginCount() const override { return logins_; }
    const NutServerConfig &Config() const override { return config_; }
    const NutUpsData &Data() const override { return data_; }
    bool ForcedShutdown() const override { return fsd_; }
    QList<QByteArray> LoggedInPeers() const override;
    void LoginRefused(const QByteArray &peer, const QByteArray &user) override;

private:
    using Time = std::chrono::steady_clock::time_point;
    struct Connection
    {
        explicit Connection(QByteArray peer) : session(std::move(peer)) {}
        NutSession session;
        QByteArray in;
        QByteArray out;
        Time lastRequest;
        Time lineStarted; // when the first byte of an unfinished line came
        bool closing = false;
        bool watchingOutput = false;
    };

    void run();
    void takeShared();
    void accept(int listener);
    void readFrom(int fd, Connection &c);
    // Answers every whole line in the input; false when the connection is to close.
    bool answerLines(Connection &c);
    // Writes what it can; false when the connection is to close.
    bool flush(int fd, Connection &c);
    void drop(int fd);
    void sweep(Time now);

    std::vector<int> listeners_;
    int epoll_ = -1;
    int wake_ = -1; // eventfd: stop, or new shared state
    const NutServerLimits limits_;
    NutServer::LoginRefusedFn loginRefused_;
    std::map<int, Connection> open_;
    int reserveFd_ = -1; // given up to accept and close a client when descriptors run out

    // Written by the callers under the lock, copied by the thread when newer.
    std::mutex lock_;
    NutServerConfig sharedConfig_;
    NutUpsData sharedData_;
    std::atomic<unsigned> sharedVersion_{0};
    unsigned seenVersion_ = 0;

    // the thread's own copies
    NutServerConfig config_;
    NutUpsData data_;

    std::atomic<bool> fsd_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> logins_{0};
    std::atomic<int> connections_{0};
    std::thread thread_;
};
