// Which of Qt's display platforms the program asks for: X11 wherever an X server is at hand.
#pragma once

#include <QByteArray>

// The value for QT_QPA_PLATFORM given the environment's QT_QPA_PLATFORM and
// DISPLAY, or an empty one to leave Qt's own choice. A Wayland client can
// neither keep a window on top nor place it, and the warning window must do
// both: with DISPLAY set (an X server, or XWayland in a Wayland session) the
// program takes xcb, falling back to Wayland when that server cannot be
// reached. A platform the user set is never overridden.
QByteArray ChooseDisplayPlatform(const QByteArray &userPlatform, const QByteArray &display);

// Applies ChooseDisplayPlatform to this process's environment; before the
// application object is made.
void PreferX11WhereReachable();
