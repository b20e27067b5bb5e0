// Which links the UPS power-off command at the end of a forced shutdown goes to.
#pragma once

#include <QString>

// All: the USB device and the serial cable (DTR raised); Usb or Com: that
// link alone, without DTR.
enum class PowerOffScope { All, Usb, Com };

// "ALL", "USB" or "COM", as the recorded calls and traces name them.
inline QString PowerOffScopeName(PowerOffScope scope)
{
    switch (scope) {
    case PowerOffScope::Usb:
        return QStringLiteral("USB");
    case PowerOffScope::Com:
        return QStringLiteral("COM");
    case PowerOffScope::All:
        break;
    }
    return QStringLiteral("ALL");
}
