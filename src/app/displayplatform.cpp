// Which of Qt's display platforms the program asks for: X11 wherever an X server is at hand.
#include "app/displayplatform.h"

#include <QtGlobal>

QByteArray ChooseDisplayPlatform(const QByteArray &userPlatform, const QByteArray &display)
{
    if (!userPlatform.isEmpty() || display.isEmpty()) return {};
    // Qt tries the platforms in this order.
    return QByteArrayLiteral("xcb;wayland");
}

void PreferX11WhereReachable()
{
    const QByteArray platform = ChooseDisplayPlatform(qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"));
    if (!platform.isEmpty()) qputenv("QT_QPA_PLATFORM", platform);
}
