// The shipped program's power-off: systemd-logind, escalated to `systemctl poweroff -i`.
#include "app/system_power_entry.h"

#include "platform/linux/logind_power.h"

std::unique_ptr<SystemPower> MakeSystemPower()
{
    return std::make_unique<LogindPower>(&RunCommand);
}
