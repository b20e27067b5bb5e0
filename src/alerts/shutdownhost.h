// What the end of the shutdown countdown reaches outside the warning window.
#pragma once

#include "alerts/poweroffscope.h"

#include <QString>

class ShutdownHost
{
public:
    virtual ~ShutdownHost() = default;
    // The main window's clock label, which the countdown owns while it runs.
    virtual void SetClockText(const QString &text) = 0;
    virtual void HideMainWindow() = 0;
    // Stops the main window's one-second clock and removes the tray icon.
    virtual void StopClockAndRemoveTray() = 0;
    // Tells the UPS to switch itself off through the links of scope.
    virtual void PowerOffUps(PowerOffScope scope) = 0;
    // Tells the user in a message box that the computer could not be
    // switched off (`text` says so).
    virtual void ReportPowerOffFailure(const QString &text) = 0;
};
