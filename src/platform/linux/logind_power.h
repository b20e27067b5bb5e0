// Power-off through systemd-logind on the system bus, escalated to the means that ignore other sessions and inhibitors.
#pragma once

#include "platform/system_power.h"

#include <QString>
#include <QStringList>
#include <functional>

// How a command ended: ok, or why not (its message, or how it failed).
struct CommandResult
{
    bool ok = false;
    QString error;
};

// Runs `program` with `arguments` to its end, bounded in time.
using CommandRunner = std::function<CommandResult(const QString &program, const QStringList &arguments)>;

// The real runner: waits up to 30 s; the error is the command's own
// message on stderr (or its exit status when it printed none).
CommandResult RunCommand(const QString &program, const QStringList &arguments);

// logind's PowerOffWithFlags flag that skips the inhibitor check (systemd
// 256 and later; older ones refuse the unknown flag, which is one more
// refusal logged).
inline constexpr quint64 kSkipInhibitors = quint64(1) << 4;

class LogindPower final : public SystemPower
{
public:
    // `command` runs `systemctl poweroff -i` as the last means; only the
    // program's entry point passes RunCommand.
    explicit LogindPower(CommandRunner command);

    // In order, until one is accepted, on the bus named by
    // DBUS_SYSTEM_BUS_ADDRESS (else the standard system bus socket):
    // org.freedesktop.login1.Manager.PowerOff(false) (never a password
    // prompt), PowerOffWithFlags(kSkipInhibitors), then
    // `systemctl poweroff -i`. With the package's polkit rule logind lets
    // the desk user power off while other users are logged in or hold
    // inhibitors, so the first call normally suffices.
    PowerOffOutcome RequestPowerOff() override;

private:
    CommandRunner command_;
};
