// A private bus daemon with a stand-in logind on it, and the system-bus variable pointed at it.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A dbus-daemon of the test's own, never the machine's: ended by its PID at the end.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    // Empty when the daemon did not start.
    QString Address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
};

// tests/support/fake_logind.py serving org.freedesktop.login1 on `bus`
// with one of its policies ("accept", "inhibited", "refuse-all").
class PrivateLogind
{
public:
    PrivateLogind(const PrivateBus &bus, const QString &policy);
    ~PrivateLogind();
    PrivateLogind(const PrivateLogind &) = delete;
    PrivateLogind &operator=(const PrivateLogind &) = delete;
    bool Ready() const { return ready_; }
    // The calls it received, in order: "PowerOff false", "PowerOffWithFlags 16".
    QStringList Calls() const;

private:
    QTemporaryDir dir_;
    QProcess logind_;
    bool ready_ = false;
};

// Points DBUS_SYSTEM_BUS_ADDRESS at `address` for the object's lifetime.
class SystemBusOverride
{
public:
    explicit SystemBusOverride(const QString &address);
    ~SystemBusOverride();
    SystemBusOverride(const SystemBusOverride &) = delete;
    SystemBusOverride &operator=(const SystemBusOverride &) = delete;

private:
    bool had_;
    QByteArray old_;
};
