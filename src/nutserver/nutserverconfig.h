// What the protocol server is told to do: where it listens, its UPS name, its one user, who may connect.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

struct NutEndpoint
{
    QHostAddress address;
    quint16 port = 0; // 0: any free port (tests)

    bool operator==(const NutEndpoint &) const = default;
};

// One address or range clients may connect from.
using NutSubnet = QPair<QHostAddress, int>;

struct NutServerConfig
{
    QList<NutEndpoint> listen;
    QByteArray upsName = "ups";
    QByteArray user = "monuser";
    // Empty: every LOGIN is refused.
    QByteArray password;
    // Empty: anyone who reaches a listen address.
    QList<NutSubnet> allow;
};

// "address:port" items separated by commas, IPv6 as "[addr]:port"; spaces
// around items are ignored. Nothing for an empty list, a missing or bad port,
// a host name (only literal addresses are bound) or a repeated endpoint;
// *error then names the item.
std::optional<QList<NutEndpoint>> ParseNutListen(const QString &text, QString *error = nullptr);

// Addresses and CIDR ranges separated by commas ("192.168.1.20, 10.0.0.0/8,
// fd00::/8"); empty text is an empty list. Nothing for an item that is
// neither; *error then names it.
std::optional<QList<NutSubnet>> ParseNutAllow(const QString &text, QString *error = nullptr);

// Whether a peer may connect: any peer when the list is empty. An IPv4 peer
// seen through an IPv6 socket (::ffff:a.b.c.d) is matched as IPv4.
bool NutPeerAllowed(const QList<NutSubnet> &allow, const QHostAddress &peer);

// Whether any endpoint can be reached from beyond this machine.
bool NutListensBeyondLoopback(const QList<NutEndpoint> &listen);

// The passwords NAS units send unasked ("secret" for Synology, "123456" for
// QNAP): anyone on the network knows them.
bool IsWellKnownNutPassword(const QString &password);
