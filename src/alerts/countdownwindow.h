// CountdownWindow: what the shutdown countdown asks of the warning window that shows it.
#pragma once

#include <QString>

// The countdown drives the window's looks and texts; the window itself knows
// how to show, hide and come back.
class CountdownWindow
{
public:
    virtual ~CountdownWindow() = default;
    // Whether hiding the window (OK or auto-hide) arms the re-show.
    virtual void SetReshowAlert(bool on) = 0;
    // Hide and re-show timers off, window hidden (the stop of a cancel).
    virtual void StopTimersAndHide() = 0;
    // The countdown look, set only while the window is in its plain look; the
    // window is not shown by this.
    virtual void SetCountdownLookIfPlain() = 0;
    virtual void SetCountdownText(const QString &text) = 0;
    // Shows text in the plain look (the window part of raising an alert).
    virtual void ShowAlertWindow(const QString &text, int warnSeconds, bool repeat, bool autoHide) = 0;
    // Hidden at the end of the countdown, closed when the system shuts down.
    virtual void HideWindow() = 0;
    virtual void CloseWindow() = 0;
};
