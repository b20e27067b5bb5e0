// The UPS power-off command: the INI flag on every call, the USB report by length, the serial DTR line.
#include "poweroff_fixture.h"

#include <QFile>

#include <cerrno>

TEST_F(PowerOff, UsbReportFollowsTheOutputReportLength)
{
    struct Row
    {
        const char *why;
        int outputLength;
        bool writeSucceeds;
        QStringList expected;
    };
    const QString zeros62 = QStringLiteral(" 00").repeated(62);
    const Row rows[] = {
        {"two bytes", 2, true, Entries({"LogEvent(UPS强制关闭)", "Write(UPS USB MON V1.4,00 01)"})},
        {"nine bytes", 9, true,
         Entries({"LogEvent(UPS强制关闭)", "Write(UPS USB MON V1.4,00 01 00 00 00 00 00 00 00)"})},
        {"longer than nine: padded to the full length", 64, true,
         QStringList{QString::fromUtf8("LogEvent(UPS强制关闭)"),
                     "Write(UPS USB MON V1.4,00 01" + zeros62 + ")"}},
        {"write refused", 9, false,
         Entries({"LogEvent(UPS强制关闭)", "Write(UPS USB MON V1.4,00 01 00 00 00 00 00 00 00)",
                  "LogEvent(写数据到USB设备错误)"})},
        {"no room for the command: nothing sent, reported", 1, true,
         Entries({"LogEvent(UPS强制关闭)", "LogEvent(写数据到USB设备错误)"})},
        {"no output report at all", 0, true,
         Entries({"LogEvent(UPS强制关闭)", "LogEvent(写数据到USB设备错误)"})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        FakeHidDevice *ups = HoldUps(row.outputLength);
        ups->writeSucceeds = row.writeSucceeds;
        Command().PowerOffUps(PowerOffScope::All);
        EXPECT_EQ(log.entries, row.expected);
        EXPECT_EQ(IniFlag(), "0");
        // back to no link for the next row
        settings.Set(Setting::sCOM, "");
        links.SelectLink();
    }
}

TEST_F(PowerOff, ScopesPickTheLinks)
{
    struct Row
    {
        const char *why;
        bool usb; // else the serial link
        PowerOffScope scope;
        bool windowsNT;
        QStringList expected;
    };
    const Row rows[] = {
        {"USB, ALL", true, PowerOffScope::All, false, Entries({"LogEvent(UPS强制关闭)", "Write(UPS USB MON V1.4,00 01)"})},
        {"USB, USB", true, PowerOffScope::Usb, false, Entries({"LogEvent(UPS强制关闭)", "Write(UPS USB MON V1.4,00 01)"})},
        {"USB, COM", true, PowerOffScope::Com, false, {}},
        {"serial, ALL raises DTR", false, PowerOffScope::All, false, Entries({"LogEvent(UPS强制关闭)", "DTR(on)"})},
        {"serial, USB", false, PowerOffScope::Usb, false, {}},
        {"serial, COM logs only", false, PowerOffScope::Com, false, Entries({"LogEvent(UPS强制关闭)"})},
        {"serial, NT family logs only", false, PowerOffScope::All, true, Entries({"LogEvent(UPS强制关闭)"})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        if (row.usb)
            HoldUps(2);
        else
            OpenSerial();
        Command(row.windowsNT).PowerOffUps(row.scope);
        EXPECT_EQ(log.entries, row.expected);
        EXPECT_EQ(port.dtr, !row.usb && row.expected.contains("DTR(on)"));
        EXPECT_EQ(IniFlag(), "0");
        settings.Set(Setting::sCOM, "");
        links.SelectLink();
    }
}

TEST_F(PowerOff, WithoutTheSettingOrWithoutALinkOnlyTheFlagIsWritten)
{
    // the USB link selected but no device held
    settings.Set(Setting::sCOM, "USB");
    links.SelectLink();
    log.entries.clear();
    Command().PowerOffUps(PowerOffScope::All);
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(IniFlag(), "0");

    // the setting off: flag written (also over another value), nothing sent
    IniFile(dir.path() + "/Kestrava.INI").writeString("settings", "ShutDownUPS", "1");
    settings.Set(Setting::bShutUPS, false);
    HoldUps(9);
    Command().PowerOffUps(PowerOffScope::All);
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(IniFlag(), "0");
    OpenSerial();
    Command().PowerOffUps(PowerOffScope::All);
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_FALSE(port.dtr);

    // the other entries of the program INI file stay
    QFile ini(dir.path() + "/Kestrava.INI");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write("[SETTINGS]\r\nLANG=English\r\n");
    ini.close();
    Command().PowerOffUps(PowerOffScope::Usb);
    EXPECT_EQ(IniFile(dir.path() + "/Kestrava.INI").readString("SETTINGS", "LANG", ""), "English");
    EXPECT_EQ(IniFlag(), "0");
}

// The flag is worth less than the command: losing the computer's data to
// keep a flag file would be the wrong trade.
TEST_F(PowerOff, AnUnwritableIniFileIsLoggedAndTheUpsIsStillTold)
{
    // a folder that cannot exist, since a file of that name is in the way
    // (a read-only folder would not stop a test run as root)
    QFile blocker(dir.path() + "/notafolder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = dir.path() + "/notafolder/";
    const QString iniLine =
        "LogEvent(关机步骤Kestrava.INI失败: Unable to write to " + folder + "Kestrava.INI)";

    OpenSerial();
    UpsPowerOff serial(links, events, settings, folder, [] { return false; });
    EXPECT_NO_THROW(serial.PowerOffUps(PowerOffScope::All));
    EXPECT_EQ(log.entries, QStringList({iniLine, "LogEvent(UPS强制关闭)", "DTR(on)"}));
    EXPECT_TRUE(port.dtr);

    HoldUps(2);
    UpsPowerOff usb(links, events, settings, folder, [] { return false; });
    EXPECT_NO_THROW(usb.PowerOffUps(PowerOffScope::Usb));
    EXPECT_EQ(log.entries, QStringList({iniLine, "LogEvent(UPS强制关闭)", "Write(UPS USB MON V1.4,00 01)"}));
}

TEST_F(PowerOff, AFailureToRaiseDtrReachesTheCallerAfterTheLogLine)
{
    OpenSerial();
    port.dtrError = EIO;
    EXPECT_THROW(Command().PowerOffUps(PowerOffScope::All), EComPort);
    EXPECT_EQ(log.entries, Entries({"LogEvent(UPS强制关闭)", "DTR(on)"}));
    port.dtrError = 0;
}
