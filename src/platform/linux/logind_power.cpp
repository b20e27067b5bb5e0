// Power-off through systemd-logind on the system bus, escalated to the means that ignore other sessions and inhibitors.
#include "platform/linux/logind_power.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QProcess>
#include <QtGlobal>

#include <atomic>

namespace {

// Same default as libdbus uses when the variable is unset.
constexpr char kDefaultSystemBus[] = "unix:path=/var/run/dbus/system_bus_socket";
// logind answers at once; a bus that does not answer within this counts as
// a refusal so the next means still gets its turn.
constexpr int kCallTimeoutMs = 10000;
// systemctl returns once the power-off job is queued.
constexpr int kCommandTimeoutMs = 30000;

QString SystemBusAddress()
{
    const QByteArray env = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return env.isEmpty() ? QString::fromLatin1(kDefaultSystemBus) : QString::fromLocal8Bit(env);
}

QString Reason(const QDBusError &error)
{
    return error.message().isEmpty() ? error.name() : error.message();
}

// A connection of our own, opened by address, reads the variable at the
// moment of the request: the shared systemBus() would fix it at first use.
class OwnBus
{
public:
    OwnBus()
        : name_(QStringLiteral("kestrava-power-%1").arg(serial_.fetch_add(1))),
          bus_(QDBusConnection::connectToBus(SystemBusAddress(), name_))
    {
    }
    ~OwnBus() { QDBusConnection::disconnectFromBus(name_); }
    OwnBus(const OwnBus &) = delete;
    OwnBus &operator=(const OwnBus &) = delete;

    bool Connected() const { return bus_.isConnected(); }
    QString Error() const { return Reason(bus_.lastError()); }
    // Calls a method of logind's manager and waits for the answer; empty
    // when it was accepted, else logind's reason.
    QString Call(const QString &method, const QVariant &argument)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), method);
        call << argument;
        // Block, not BlockWithGui: no window event may run in the middle of
        // the shutdown steps.
        const QDBusMessage reply = bus_.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return {};
        return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    }

private:
    static inline std::atomic<int> serial_{0};
    QString name_;
    QDBusConnection bus_;
};

} // namespace

CommandResult RunCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(kCommandTimeoutMs)) return {false, process.errorString()};
    if (!process.waitForFinished(kCommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {false, QStringLiteral("no answer within %1 s").arg(kCommandTimeoutMs / 1000)};
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return {true, {}};
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).simplified();
    if (!said.isEmpty()) return {false, said};
    if (process.exitStatus() != QProcess::NormalExit) return {false, QStringLiteral("crashed")};
    return {false, QStringLiteral("exit status %1").arg(process.exitCode())};
}

LogindPower::LogindPower(CommandRunner command) : command_(std::move(command)) {}

PowerOffOutcome LogindPower::RequestPowerOff()
{
    PowerOffOutcome outcome;
    const auto refused = [&outcome](const QString &means, const QString &reason) {
        outcome.refusals.append({means, reason});
    };

    {
        OwnBus bus;
        if (!bus.Connected()) {
            refused(QStringLiteral("logind"), bus.Error());
        } else {
            const QString plain = bus.Call(QStringLiteral("PowerOff"), QVariant(false));
            if (plain.isEmpty()) {
                outcome.accepted = true;
                return outcome;
            }
            refused(QStringLiteral("logind PowerOff"), plain);
            const QString skipping =
                bus.Call(QStringLiteral("PowerOffWithFlags"), QVariant::fromValue<quint64>(kSkipInhibitors));
            if (skipping.isEmpty()) {
                outcome.accepted = true;
                return outcome;
            }
            refused(QStringLiteral("logind PowerOffWithFlags"), skipping);
        }
    }

    const QStringList arguments{QStringLiteral("poweroff"), QStringLiteral("-i")};
    const CommandResult last =
        command_ ? command_(QStringLiteral("systemctl"), arguments) : CommandResult{false, QStringLiteral("not available")};
    if (last.ok) {
        outcome.accepted = true;
        return outcome;
    }
    refused(QStringLiteral("systemctl poweroff -i"), last.error);
    return outcome;
}
