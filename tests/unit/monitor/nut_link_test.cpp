// The NUT link: status words to the USB rows' calls, losses and returns logged once, the dead-UPS rule,
// login refusals, the port line and the details beside the states, LOGOUT and leaving.
#include "monitor/nutlink.h"

#include "fakes/fake_event_log.h"
#include "fakes/fake_power_states.h"
#include "fakes/fake_settings_row.h"
#include "fakes/fake_status_view.h"
#include "lang/messages.h"
#include "support/scripted_nut_server.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace {

// One case for NutLink::StatusCode: a status text a server might send, the code expected back, and
// the reason SCOPED_TRACE prints on a failure. By the rows' own notes, 3 is on mains, 1 on
// battery, 2 low on battery or a forced shutdown, and -1 neither OL nor OB.
struct StatusRow
{
    const char *status;
    int code;
    const char *why;
};

// The rows test how the words are read: case is ignored, order is free, only whole words match
// (OLD and OBX are neither OL nor OB), FSD outweighs OL, and LB counts only together with OB.
const StatusRow kStatusRows[] = {
    {"OL", 3, "on mains"},
    {"OL CHRG", 3, "informational words are ignored"},
    {"ol", 3, "words without regard to case, as upsmon reads them"},
    {"OB DISCHRG", 1, "on battery"},
    {"OB LB", 2, "on battery and low"},
    {"LB OB", 2, "any order"},
    {"OL LB", 3, "low while on mains is a recharge, not an alarm (upsmon's rule)"},
    {"FSD OL", 2, "the server is shutting down: whatever OL says"},
    {"FSD OB LB", 2, "upsd puts FSD first"},
    {"WAIT", -1, "neither OL nor OB: the driver has not spoken yet"},
    {"", -1, "an empty status"},
    {"OLD OBX", -1, "only whole words count"},
    {"RB OB BYPASS", 1, "replace-battery and bypass words are informational"},
};

} // namespace

TEST(NutStatusWords, EachStatusTakesTheMatchingUsbRow)
{
    for (const StatusRow &row : kStatusRows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(NutLink::StatusCode(QString::fromLatin1(row.status)), row.code) << row.status;
    }
}

namespace {

class NutLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings.Set(Setting::sNutRemote, QStringLiteral("ups@127.0.0.1:%1").arg(server.port()));
        link.tmPoll.setInterval(100);
        link.tmDead.setInterval(600);
    }
    // Opens with the NUT port name and no HID name, then waits until a good reply has set the link
    // state to Normal.
    void Open()
    {
        link.Open(NutLink::kNut, QString());
        ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Normal; }));
    }
    // Waits until the server has been polled `n` more times.
    void Polls(int n)
    {
        // Counts the requests the server has received, not polls, and waits up to five seconds for
        // n more; the 50 ms settle lets the link handle the last reply before the fakes are read.
        const qsizetype target = server.requests().size() + n;
        ASSERT_TRUE(WaitFor([&] { return server.requests().size() >= target; }, 5000));
        Settle(50);
    }

    ScriptedNutServer server{{}};
    CallLog calls;
    FakePowerStates states{&calls};
    FakeStatusView view;
    FakeEventLog events;
    FakeSettingsRow settings;
    NutLink link{states, view, events, settings};
};

QStringList Calls(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromLatin1(item);
    return out;
}

// The state calls alone, in their order (the details the link passes on
// beside them are checked on their own).
QStringList StateCalls(const CallLog &log)
{
    QStringList out;
    for (const QString &entry : log.entries)
        if (!entry.startsWith(QLatin1String("Details("))) out << entry;
    return out;
}

} // namespace

TEST_F(NutLinkTest, StatusChangesMakeTheUsbRowsCallsThenTheLinkConnected)
{
    Open();
    EXPECT_EQ(view.lines[DisplayLine::Port], QStringLiteral("> ") + Msg().msgVCT5 + settings.GetText(Setting::sNutRemote));
    // The server's default status gives battery normal, then mains normal, then the link
    // connected.
    EXPECT_EQ(StateCalls(calls), Calls({"Battery(1,false)", "Mains(1,false)", "Link(1,false)"}));

    const struct
    {
        const char *status;
        QStringList calls;
    } steps[] = {
        {"OB DISCHRG", Calls({"Battery(1,false)", "Mains(0,false)", "Link(1,false)"})},
        {"OB LB", Calls({"Mains(0,false)", "Battery(0,false)", "Link(1,false)"})},
        {"OL CHRG", Calls({"Battery(1,false)", "Mains(1,false)", "Link(1,false)"})},
        {"FSD OL", Calls({"Mains(0,false)", "Battery(0,false)", "Link(1,false)"})},
        {"WAIT", Calls({"Battery(2,false)", "Mains(2,false)", "Link(1,false)"})},
    };
    // The first poll after setStatus may have begun before the change, so the calls are cleared
    // only after it and read from the next, whole poll. Each poll repeats all three calls even
    // when nothing changed: with the battery low (OB LB, FSD) mains comes before battery,
    // otherwise battery comes first, and the link always comes last.
    for (const auto &step : steps) {
        SCOPED_TRACE(step.status);
        server.setStatus(step.status);
        Polls(1);
        calls.entries.clear();
        Polls(1);
        EXPECT_EQ(StateCalls(calls), step.calls);
    }
    EXPECT_TRUE(events.lines.isEmpty()) << "state changes are logged by the status model, not here";
}

// Server errors and a server gone: the USB loss calls, one log line for the
// loss and one for the return, however many polls fail meanwhile.
TEST_F(NutLinkTest, ALossAndAReturnAreLoggedOnceEach)
{
    // Set by the test to make the server answer only the status request with a server error; other
    // requests get an empty reply, as in the other scripts.
    bool stale = false;
    ScriptedNutServer::Script script;
    script.reply = [&stale](const QByteArray &request) {
        return stale && request.startsWith("GET VAR ups ups.status") ? QByteArray("ERR DATA-STALE\n") : QByteArray();
    };
    ScriptedNutServer staleServer(script);
    settings.Set(Setting::sNutRemote, QStringLiteral("ups@127.0.0.1:%1").arg(staleServer.port()));
    Open();
    calls.entries.clear();
    stale = true;
    // A server error on the status counts as a loss: the link goes off first, then mains and
    // battery become unknown.
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Off; }));
    EXPECT_EQ(StateCalls(calls), Calls({"Link(0,false)", "Mains(2,false)", "Battery(2,false)"}));
    const qsizetype before = staleServer.requests().size();
    // Five more failing requests on the same connection still add no second loss line.
    ASSERT_TRUE(WaitFor([&] { return staleServer.requests().size() >= before + 5; }));
    const QString remote = settings.GetText(Setting::sNutRemote);
    EXPECT_EQ(events.lines, QStringList{FormatPattern(Msg().msgNutLinkLost, {remote, QStringLiteral("DATA-STALE")})});
    EXPECT_EQ(staleServer.connections(), 1) << "a server error keeps the connection";

    stale = false;
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Normal; }));
    staleServer.stop();
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Off; }));
    // Several reconnects fail while the server is down, and none of them may add a line.
    Settle(500);
    ASSERT_TRUE(staleServer.restart());
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Normal; }));
    Settle(300);
    ASSERT_EQ(events.lines.size(), 4) << events.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(events.lines[1], FormatPattern(Msg().msgNutLinkBack, {remote}));
    // A stopped server sends no error word, so the line only has to start with the loss message
    // given an empty word.
    EXPECT_TRUE(events.lines[2].startsWith(FormatPattern(Msg().msgNutLinkLost, {remote, QString()})));
    EXPECT_EQ(events.lines[3], events.lines[1]);
}

// upsmon's dead-UPS rule: unreachable for the dead time after the last
// report said on battery, the battery counts as low and stays so while the
// server stays away; a last report on mains never does this.
TEST_F(NutLinkTest, AServerLostOnBatteryCountsAsLowBatteryAfterTheDeadTime)
{
    // The last report before the loss is on battery, which is what the dead-UPS rule needs.
    server.setStatus("OB DISCHRG");
    Open();
    server.stop();
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Off; }));
    // Right at the loss the battery is only unknown; it turns low once the 600 ms dead time has
    // passed.
    EXPECT_EQ(states.battery, UpsState::Unknown);
    calls.entries.clear();
    ASSERT_TRUE(WaitFor([&] { return states.battery == UpsState::Off; }, 3000));
    // Marks the low call so that any later battery call can be found; 500 ms is about five failed
    // polls at 100 ms.
    const qsizetype low = calls.entries.lastIndexOf(QStringLiteral("Battery(0,false)"));
    Settle(500);
    EXPECT_EQ(calls.entries.mid(low + 1).filter(QStringLiteral("Battery")), QStringList())
        << "later failed polls leave the low battery standing";

    ASSERT_TRUE(server.restart());
    calls.entries.clear();
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Normal; }));
    // On return the live report replaces the assumed low battery: battery normal, mains off, link
    // connected.
    EXPECT_EQ(StateCalls(calls), Calls({"Battery(1,false)", "Mains(0,false)", "Link(1,false)"}));
}

TEST_F(NutLinkTest, AServerLostOnMainsIsNeverCalledLowOnBattery)
{
    Open();
    server.stop();
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Off; }));
    // 1.5 s is well past the 600 ms dead time, yet a last report on mains leaves the battery
    // unknown.
    Settle(1500);
    EXPECT_EQ(states.battery, UpsState::Unknown);
}

TEST_F(NutLinkTest, ARefusedLoginIsLoggedOnceAndTheStatusStillFollowed)
{
    ScriptedNutServer::Script script;
    script.reply = [](const QByteArray &request) {
        return request.startsWith("LOGIN") ? QByteArray("ERR ACCESS-DENIED\n") : QByteArray();
    };
    ScriptedNutServer refusing(script);
    settings.Set(Setting::sNutRemote, QStringLiteral("ups@127.0.0.1:%1").arg(refusing.port()));
    settings.Set(Setting::sNutRemoteUser, QStringLiteral("monuser"));
    settings.Set(Setting::sNutRemotePassword, QStringLiteral("wrong"));
    Open();
    // a reconnection tries the login again and is refused again
    refusing.stop();
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Off; }));
    ASSERT_TRUE(refusing.restart());
    // Reaching Normal shows that a refused login does not stop the status polling.
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Normal; }));
    const QString remote = settings.GetText(Setting::sNutRemote);
    // The login is refused on both connections, yet only one line is logged.
    EXPECT_EQ(events.lines.filter(QStringLiteral("ACCESS-DENIED")),
              QStringList{FormatPattern(Msg().msgNutLoginFail, {remote, QStringLiteral("ACCESS-DENIED")})});
    EXPECT_EQ(refusing.requests().count("LOGIN ups"), 2);
}

// Charge and runtime go where the standard USB UPS's go (display line 6, the
// tray tip), before the state calls; a loss forgets them.
TEST_F(NutLinkTest, ChargeRuntimeAndARechargeArePassedOnAndForgottenOnLoss)
{
    ScriptedNutServer::Script script;
    script.reply = [](const QByteArray &request) {
        // Only the runtime is scripted; the charge of 87 expected below comes from the server's
        // own answer.
        return request == "GET VAR ups battery.runtime" ? QByteArray("VAR ups battery.runtime \"1830\"\n")
                                                        : QByteArray();
    };
    ScriptedNutServer detailed(script);
    // LB with OL and CHRG is a recharge: LowOnMains is set while the battery state stays Normal.
    detailed.setStatus("OL LB CHRG");
    settings.Set(Setting::sNutRemote, QStringLiteral("ups@127.0.0.1:%1").arg(detailed.port()));
    Open();
    UpsDetails expected;
    expected.Charge = 87;
    expected.Runtime = 1830;
    expected.LowOnMains = true;
    EXPECT_EQ(states.details, expected);
    // The details come before the state calls, written as charge, runtime and LowOnMains as 0 or
    // 1.
    EXPECT_EQ(calls.entries.value(0), QStringLiteral("Details(87,1830,1)"));
    EXPECT_EQ(states.battery, UpsState::Normal) << "low while on mains is no alarm";

    // an unchanged reading is not passed on again; the recharge ending is
    calls.entries.clear();
    detailed.setStatus("OL");
    const qsizetype before = detailed.requests().size();
    // Three requests cover at least one full poll with OL; in it only the changed reading, with
    // LowOnMains now 0, is passed on.
    ASSERT_TRUE(WaitFor([&] { return detailed.requests().size() >= before + 3; }));
    Settle(50);
    EXPECT_EQ(calls.entries.filter(QStringLiteral("Details(")), QStringList{QStringLiteral("Details(87,1830,0)")});

    detailed.stop();
    ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Off; }));
    EXPECT_EQ(states.details, UpsDetails{});
}

TEST(NutDetails, NumbersTheServerWordsOtherwiseAreNotShown)
{
    // served values the link must not show as a charge or runtime
    const struct
    {
        const char *charge;
        const char *runtime;
        std::optional<int> shownCharge;
        std::optional<int> shownRuntime;
    } rows[] = {
        {"87.6", "600.4", 88, 600},
        {"101", "-5", std::nullopt, std::nullopt},
        {"n/a", "1e9", std::nullopt, std::nullopt},
        {"nan", "", std::nullopt, std::nullopt},
    };
    // Each row gets its own server and link, closed at the end, so no reading carries over. 87.6
    // rounds to 88 and 600.4 to 600, while a charge above 100, a negative runtime, 1e9, text, nan
    // and an empty value all leave the optional empty.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.charge);
        ScriptedNutServer::Script script;
        script.reply = [&row](const QByteArray &request) {
            if (request == "GET VAR ups battery.charge")
                return QByteArray("VAR ups battery.charge \"") + row.charge + "\"\n";
            if (request == "GET VAR ups battery.runtime")
                return QByteArray("VAR ups battery.runtime \"") + row.runtime + "\"\n";
            return QByteArray();
        };
        ScriptedNutServer server(script);
        FakePowerStates states;
        FakeStatusView view;
        FakeEventLog events;
        FakeSettingsRow settings;
        settings.Set(Setting::sNutRemote, QStringLiteral("ups@127.0.0.1:%1").arg(server.port()));
        NutLink link{states, view, events, settings};
        link.Open(NutLink::kNut, QString());
        ASSERT_TRUE(WaitFor([&] { return states.link == UpsState::Normal; }));
        EXPECT_EQ(states.details.Charge, row.shownCharge);
        EXPECT_EQ(states.details.Runtime, row.shownRuntime);
        link.Close();
    }
}

TEST_F(NutLinkTest, CloseSaysLogoutAndLeaveOnlyDropsTheConnection)
{
    Open();
    // Leaving sends no LOGOUT, and polling goes on over a second connection.
    link.LeaveBeforePowerOff();
    Settle(50);
    EXPECT_FALSE(server.requests().contains("LOGOUT"));
    ASSERT_TRUE(WaitFor([&] { return server.connections() == 2; })) << "polling goes on on a new connection";
    link.Close();
    // Close does send LOGOUT; at the 100 ms poll the 400 ms wait would show about four polls if
    // polling went on.
    ASSERT_TRUE(WaitFor([&] { return server.requests().contains("LOGOUT"); }));
    const qsizetype after = server.requests().size();
    Settle(400);
    EXPECT_EQ(server.requests().size(), after) << "no polls after Close";
}

TEST_F(NutLinkTest, AnAddressThatIsNotOneIsAnImmediateLossLoggedOnce)
{
    // A remote with a space and no port: the link is off as soon as Open returns, without waiting
    // for a poll, and later polls add no second line.
    settings.Set(Setting::sNutRemote, QStringLiteral("my ups@nas"));
    link.Open(NutLink::kNut, QString());
    EXPECT_EQ(states.link, UpsState::Off);
    Settle(400);
    EXPECT_EQ(events.lines.size(), 1);
    EXPECT_EQ(view.lines[DisplayLine::Port], QStringLiteral("> ") + Msg().msgVCT5 + QStringLiteral("my ups@nas"));
}

// The program ends normally by destroying its links: an open one says LOGOUT.
TEST_F(NutLinkTest, TheLinkOfAProgramThatEndsSaysLogout)
{
    {
        // A second link that keeps the default intervals; leaving the block destroys it, and that
        // alone must send LOGOUT.
        NutLink ending{states, view, events, settings};
        ending.Open(NutLink::kNut, QString());
        ASSERT_TRUE(WaitFor([&] { return server.requests().contains("GET VAR ups ups.status"); }));
    }
    ASSERT_TRUE(WaitFor([&] { return server.requests().contains("LOGOUT"); }));
}
