// Link selection with a further kind of link added: it is asked first, its own settings rebuild it, and the
// others are closed and opened around it in order.
#include "monitor/linkselector.h"

#include "fakes/fake_alerts.h"
#include "fakes/fake_hid.h"
#include "fakes/fake_power_states.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fake_settings_row.h"
#include "fakes/fake_status_view.h"

#include <gtest/gtest.h>

namespace {

constexpr Setting kHost = Setting::sSenderServer;

// A link for port names "net:<ups>" that also depends on a host setting (the
// mail server's column stands in for it).
class RecordingLink : public UpsLink
{
public:
    explicit RecordingLink(CallLog &log) : log_(log) {}
    bool Serves(const QString &port) const override { return port.startsWith(QLatin1String("net:")); }
    QList<Setting> SelectionSettings() const override { return {kHost}; }
    void Open(const QString &port, const QString &hidName) override
    {
        log_.Add(QStringLiteral("NetOpen(%1,%2)").arg(port, hidName));
    }
    void Close() override { log_.Add(QStringLiteral("NetClose")); }

private:
    CallLog &log_;
};

class AddedLink : public ::testing::Test
{
protected:
    AddedLink()
    {
        settings.Set(Setting::sCOM, "");
        settings.Set(Setting::shidDevName, "UPS");
        settings.Set(kHost, "10.0.0.1");
        links.AddLink(std::make_unique<RecordingLink>(log));
    }

    // Selects with sCOM = com and returns what that did.
    QStringList Select(const char *com)
    {
        log.entries.clear();
        settings.Set(Setting::sCOM, com);
        links.SelectLink();
        return log.entries;
    }

    static QStringList Forced(const char *port)
    {
        return {"Link(2,true)", "Mains(2,true)", "Battery(2,true)",
                QStringLiteral("Line3=> 监控端口:") + QString::fromUtf8(port)};
    }

    // The serial port's opening with DTR low and RTS high.
    static QStringList Opened(const char *port)
    {
        return {QStringLiteral("Open(%1)").arg(QString::fromUtf8(port)), "DTR(off)", "RTS(on)"};
    }

    CallLog log;
    FakePowerStates states{&log};
    FakeStatusView view{&log};
    FakeAlerts alerts{&log};
    FakeSettingsRow settings;
    FakeSerialPort port{&log};
    LinkSelector links{states, view, alerts, settings, port, [this] {
                           log.Add(QStringLiteral("Controller created"));
                           return std::unique_ptr<HidDeviceController>(
                               std::make_unique<FakeHidController>(&log));
                       }};
};

TEST_F(AddedLink, ServesItsNamesBetweenTheOtherLinksInTheSameOrderOfSteps)
{
    EXPECT_EQ(Select("COM3"), Forced("COM3") + Opened("COM3"));
    EXPECT_EQ(Select("net:ups"),
              QStringList{"Close"} + Forced("net:ups") + QStringList{"NetOpen(net:ups,UPS)"});
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(links.SelectedPort(), QStringLiteral("net:ups"));
    EXPECT_EQ(Select("USB"), QStringList{"NetClose"} + Forced("USB") + QStringList{"Controller created"});
    EXPECT_EQ(Select("net:other"), QStringList{"Controller destroyed"} + Forced("net:other") +
                                       QStringList{"NetOpen(net:other,UPS)"});
    EXPECT_EQ(Select("COM4"), QStringList{"NetClose"} + Forced("COM4") + Opened("COM4"));
}

TEST_F(AddedLink, ItsOwnSettingRebuildsItOnlyWhileItIsSelected)
{
    Select("net:ups");
    EXPECT_TRUE(Select("net:ups").isEmpty()) << "nothing changed";

    settings.Set(kHost, "10.0.0.2");
    EXPECT_EQ(Select("net:ups"),
              QStringList{"NetClose"} + Forced("net:ups") + QStringList{"NetOpen(net:ups,UPS)"});

    Select("COM3");
    settings.Set(kHost, "10.0.0.3");
    EXPECT_TRUE(Select("COM3").isEmpty()) << "the serial link does not depend on it";
}

} // namespace
