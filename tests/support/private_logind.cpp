// A private bus daemon with a stand-in logind on it, and the system-bus variable pointed at it.
#include "support/private_logind.h"

#include <QFile>

PrivateBus::PrivateBus()
{
    // The daemon prints its address on stdout once it listens, so the first line read is the
    // address; if either wait fails, address_ stays empty and PrivateLogind will not start.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--address=unix:path=") + dir_.filePath("bus"),
                   QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
        address_ = QString::fromLocal8Bit(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    // The wait reaps the daemon before dir_, which holds the bus socket, is removed with the
    // members.
    daemon_.kill();
    daemon_.waitForFinished(5000);
}

PrivateLogind::PrivateLogind(const PrivateBus &bus, const QString &policy)
{
    // Without a bus, no process is started and ready_ stays false.
    if (bus.Address().isEmpty()) return;
    logind_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    logind_.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(KESTRAVA_SOURCE_DIR "/tests/support/fake_logind.py"),
                   QStringLiteral("--address"), bus.Address(), QStringLiteral("--policy"), policy,
                   QStringLiteral("--calls"), dir_.filePath("calls"), QStringLiteral("--lifetime"),
                   QStringLiteral("120")});
    // Ready only when the script's first stdout line is exactly "READY"; its stderr goes to the
    // test's own stderr and is not read here.
    ready_ = logind_.waitForStarted(5000) && logind_.waitForReadyRead(10000) &&
             logind_.readLine().trimmed() == "READY";
}

PrivateLogind::~PrivateLogind()
{
    logind_.closeWriteChannel(); // it ends when its stdin closes
    // A script that ignores the closed stdin is killed after three seconds.
    if (!logind_.waitForFinished(3000)) {
        logind_.kill();
        logind_.waitForFinished(3000);
    }
}

QStringList PrivateLogind::Calls() const
{
    QFile file(dir_.filePath("calls"));
    // No file yet means no calls were received, which gives an empty list.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// had_ tells an unset variable from one set to an empty value, so the destructor restores exactly
// what was there.
SystemBusOverride::SystemBusOverride(const QString &address)
    : had_(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS")), old_(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"))
{
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toLocal8Bit());
}

SystemBusOverride::~SystemBusOverride()
{
    if (had_)
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", old_);
    else
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
