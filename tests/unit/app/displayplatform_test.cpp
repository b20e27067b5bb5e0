// Which display platform the program asks Qt for, from the user's choice and DISPLAY.
#include "app/displayplatform.h"

#include <gtest/gtest.h>

TEST(DisplayPlatform, X11WhereAnXServerIsNamedAndTheUsersChoiceAlwaysStands)
{
    struct Case
    {
        const char *why;
        QByteArray userPlatform;
        QByteArray display;
        QByteArray chosen; // empty: Qt's own choice
    };
    const Case cases[] = {
        {"a Wayland session with XWayland: xcb, Wayland if X cannot be reached", "", ":0", "xcb;wayland"},
        {"a plain X session", "", ":1", "xcb;wayland"},
        {"Wayland without XWayland: Qt's choice", "", "", ""},
        {"the user asked for Wayland", "wayland", ":0", ""},
        {"the user asked for offscreen (tests)", "offscreen", ":0", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ChooseDisplayPlatform(c.userPlatform, c.display), c.chosen);
    }
}
