// A private X screen (Xvfb) and the xdotool calls that find and answer a message box on it.
#pragma once

#include <QProcess>
#include <QString>

class VirtualScreen
{
public:
    ~VirtualScreen();
    // Starts Xvfb on the first free display from :120; false when none starts.
    bool Start();
    // Uses a display another server provides (an XWayland of a compositor).
    void Attach(const QString &display) { display_ = display; }
    QString Display() const { return display_; }

    // The visible top-level windows whose title is exactly `title`, waiting
    // up to `timeoutMs` for the first one.
    QStringList WaitForWindows(const QString &title, int timeoutMs);
    // Focuses the window and presses Return, as a user answering a box.
    bool PressReturn(const QString &window);

    // One xdotool call on this screen; its output.
    QString Run(const QStringList &args, int timeoutMs, bool *ok = nullptr);
    // The window's title as the X server holds it: WM_NAME or _NET_WM_NAME
    // (as UTF-8), empty when it has none.
    QString Title(const QString &window, const char *property);
    // Gives the window the input focus, as a click on it would.
    bool Focus(const QString &window);
    // Keys (xdotool key names, e.g. "ctrl+Tab") to the focused window.
    bool Keys(const QStringList &keys);
    // Clicks `button` at (x, y) inside the window.
    bool Click(const QString &window, int x, int y, int button = 1);
    // Whether the window is mapped (viewable).
    bool IsViewable(const QString &window);

private:

    QProcess server_;
    QString display_;
};

// True when Xvfb and xdotool are on this machine.
bool VirtualScreenAvailable();
