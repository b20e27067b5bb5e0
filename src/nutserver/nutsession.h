// One client's conversation with the protocol server: its login and the reply to each request.
#pragma once

#include "nutserver/nutserverconfig.h"
#include "nutserver/nutupsdata.h"

#include <QByteArray>
#include <QList>

// What a session reads from the server that holds it; all of it on the
// server's thread.
class NutSessionHost
{
public:
    virtual ~NutSessionHost() = default;
    virtual const NutServerConfig &Config() const = 0;
    virtual const NutUpsData &Data() const = 0;
    virtual bool ForcedShutdown() const = 0;
    virtual int LoginCount() const = 0;
    // The peers of the sessions logged in, one entry each.
    virtual QList<QByteArray> LoggedInPeers() const = 0;
    // A LOGIN was refused (wrong user or password, or no password set).
    virtual void LoginRefused(const QByteArray &peer, const QByteArray &user) = 0;
};

class NutSession
{
public:
    explicit NutSession(QByteArray peer) : peer_(std::move(peer)) {}

    // Appends the reply lines (each ending in LF) to `out`. Returns false
    // when the connection is to close once the reply is sent (LOGOUT).
    bool Answer(const QList<QByteArray> &words, NutSessionHost &host, QByteArray &out);

    bool LoggedIn() const { return loggedIn_; }
    const QByteArray &Peer() const { return peer_; }

private:
    QByteArray get(const QList<QByteArray> &words, NutSessionHost &host);
    QByteArray list(const QList<QByteArray> &words, NutSessionHost &host);
    QByteArray login(const QList<QByteArray> &words, NutSessionHost &host);

    QByteArray peer_;
    QByteArray user_;
    QByteArray password_;
    bool userSet_ = false;
    bool passwordSet_ = false;
    bool loggedIn_ = false;
};
