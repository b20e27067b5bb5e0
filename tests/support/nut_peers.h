// Debian's NUT programs as test peers: upsc and PyNUT runs, and upsmon as an unprivileged secondary with
// recording shutdown, notify and wall commands in a private folder.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// What a peer program printed and how it ended.
struct PeerRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end (killed after limitMs) with the C locale.
PeerRun RunPeer(const QString &program, const QStringList &args, int limitMs = 20000);

// PyNUT (python3-nut) against 127.0.0.1:port: prints "UPS <name>" per UPS
// and "<var>=<value>" per variable of the first one.
PeerRun RunPyNut(quint16 port);

// Debian's upsmon as a secondary of ups@127.0.0.1:port, run as nobody with
// polls every second, HOSTSYNC 3 s and FINALDELAY 0. Its SHUTDOWNCMD,
// NOTIFYCMD and wall only append lines to files in its folder.
class UpsmonSecondary
{
public:
    UpsmonSecondary(quint16 port, const QString &user, const QString &password);
    // Ends upsmon (by its process id) and removes the folder.
    ~UpsmonSecondary();

    bool Started() const { return started_; }
    // "ONBATT ups@127.0.0.1:port ..." lines, one per notification, in order.
    QStringList Notifications() const;
    // Lines the recording SHUTDOWNCMD wrote (one per run).
    QStringList Shutdowns() const;
    // Everything upsmon printed so far (its -D debug output).
    QString Log();
    bool Running() const { return process_.state() != QProcess::NotRunning; }

private:
    QStringList lines(const QString &name) const;

    QTemporaryDir dir_;
    QProcess process_;
    QString log_;
    bool started_ = false;
};
