// The protocol server within the program: started from the settings, fed the states, failures and refused
// logins logged, and the forced shutdown that waits for the secondaries.
#include "app/nutserverhost.h"
#include "fakes/fake_event_log.h"
#include "fakes/fake_power_states.h"
#include "fakes/fake_settings_row.h"
#include "lang/messages.h"
#include "support/nut_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

// Fixture for the host tests; the host is declared after settings, log and warnings, so the
// objects it is built on already exist when it is constructed and are destroyed after it.
class NutServerHostTest : public ::testing::Test
{
protected:
    // Every server setting is filled before any test calls ApplySettings; port 0 in the listen
    // address lets the system pick a free port, which Port() reads back after the start.
    NutServerHostTest()
    {
        settings.Set(Setting::bNutServer, true);
        settings.Set(Setting::sNutListen, QStringLiteral("127.0.0.1:0"));
        settings.Set(Setting::sNutUpsName, QStringLiteral("ups"));
        settings.Set(Setting::sNutUser, QStringLiteral("monuser"));
        settings.Set(Setting::sNutPassword, QStringLiteral("pw"));
        settings.Set(Setting::sNutAllow, QString());
        settings.Set(Setting::sCOM, QStringLiteral("/dev/ttyS0"));
        settings.Set(Setting::shidDevName, QString());
    }

    // value(0) gives a default endpoint when nothing is bound, so a server that failed to start
    // yields no out-of-range access here.
    quint16 Port() const { return host.Server().BoundEndpoints().value(0).port; }

    // The seconds of a forced-shutdown line for `secondaries`; -1 when the line is another.
    static double WaitedSeconds(const QString &line, int secondaries)
    {
        // The message is formatted with a \x01 marker where the seconds go and split on it,
        // leaving the text before and after the number.
        const QStringList around = FormatPattern(Msg().msgNutFsd, {QString::number(secondaries), QStringLiteral("\x01")})
                                       .split(QChar(1));
        // A pattern without exactly one marker, or a line not framed by both pieces, is not a
        // forced-shutdown line for this count of secondaries.
        if (around.size() != 2 || !line.startsWith(around[0]) || !line.endsWith(around[1])) return -1;
        bool ok = false;
        // The number is what lies between prefix and suffix: with a prefix of 10 characters, a
        // suffix of 4 and a line of 17, the 3 characters from index 10 are read.
        const double s = line.mid(around[0].size(), line.size() - around[0].size() - around[1].size()).toDouble(&ok);
        return ok ? s : -1;
    }

    // Keeps the event loop turning for about `ms` milliseconds so the server sockets and timers
    // can act between requests; each pass handles events for at most 20 ms.
    void Pump(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    FakeSettingsRow settings;
    FakeEventLog log;
    QStringList warnings;
    // Warnings are collected through the lambda; the 1500 ms is the longest the forced shutdown
    // waits for secondaries, which the shutdown test's 1400 ms and 1.5 s checks are built around.
    NutServerHost host{settings, log, [this](const QString &text) { warnings << text; },
                       std::chrono::milliseconds(1500)};
};

} // namespace

TEST_F(NutServerHostTest, FollowsTheSettingAndTheStates)
{
    host.ApplySettings();
    ASSERT_TRUE(host.Server().Running());
    NutTestClient client(Port());
    // No StatesChanged has come yet, so the host reports stale data instead of a guessed status.
    EXPECT_EQ(client.Ask("GET VAR ups ups.status"), "ERR DATA-STALE\n") << "states unknown at the start";

    FakePowerStates states;
    states.link = UpsState::Normal;
    states.mains = UpsState::Off;
    states.battery = UpsState::Normal;
    // Link up, mains off and battery normal give OB DISCHRG; the battery going off adds LB on the
    // next call.
    host.StatesChanged(states);
    EXPECT_EQ(client.Ask("GET VAR ups ups.status"), "VAR ups ups.status \"OB DISCHRG\"\n");
    EXPECT_EQ(client.Ask("GET VAR ups driver.name"), "VAR ups driver.name \"kestrava-serial\"\n");
    states.battery = UpsState::Off;
    host.StatesChanged(states);
    EXPECT_EQ(client.Ask("GET VAR ups ups.status"), "VAR ups ups.status \"OB DISCHRG LB\"\n");
    EXPECT_EQ(client.Ask("GET VAR ups battery.charge"), "ERR VAR-NOT-SUPPORTED\n") << "not read: not invented";
    // what a standard UPS reports goes out as it is read
    states.details.Charge = 18;
    states.details.Runtime = 240;
    host.StatesChanged(states);
    EXPECT_EQ(client.Ask("GET VAR ups battery.charge"), "VAR ups battery.charge \"18\"\n");
    EXPECT_EQ(client.Ask("GET VAR ups battery.runtime"), "VAR ups battery.runtime \"240\"\n");
    states.link = UpsState::Off; // a lost link leaves the last states on the window
    host.StatesChanged(states);
    // Only the link changed, yet the status is stale again; the mains and battery values no longer
    // count once the link is lost.
    EXPECT_EQ(client.Ask("GET VAR ups ups.status"), "ERR DATA-STALE\n");

    // a new password applies to the connected server without dropping anyone
    settings.Set(Setting::sNutPassword, QStringLiteral("new"));
    // The same client connection is used before and after, so the new password must reach the
    // running server rather than a restarted one.
    host.ApplySettings();
    EXPECT_EQ(client.Ask("USERNAME monuser"), "OK\n");
    EXPECT_EQ(client.Ask("PASSWORD new"), "OK\n");
    EXPECT_EQ(client.Ask("LOGIN ups"), "OK\n");

    // Turning the server off stops it and closes the open connection within two seconds.
    settings.Set(Setting::bNutServer, false);
    host.ApplySettings();
    EXPECT_FALSE(host.Server().Running());
    EXPECT_TRUE(client.ClosedWithin(2000));
    // No log line at all across starting, feeding states, changing the password and stopping.
    EXPECT_TRUE(log.lines.isEmpty());
}

TEST_F(NutServerHostTest, ABadSettingOrABusyPortIsOneLineAndAWarning)
{
    // Each row holds a setting, a value the host refuses, and how the setting and value are named
    // in the failure line.
    const struct
    {
        Setting column;
        QString value;
        QString named;
    } rows[] = {
        {Setting::sNutListen, QStringLiteral("nas:3493"), QStringLiteral("sNutListen: nas:3493")},
        {Setting::sNutAllow, QStringLiteral("10.0.0.0/99"), QStringLiteral("sNutAllow: 10.0.0.0/99")},
        {Setting::sNutUpsName, QStringLiteral("my ups"), QStringLiteral("sNutUpsName: my ups")},
    };
    for (const auto &r : rows) {
        // The settings are copied and restored each round, so only one setting is bad at a time.
        FakeSettingsRow saved = settings;
        settings.Set(r.column, r.value);
        log.lines.clear();
        warnings.clear();
        host.ApplySettings();
        // A second apply of the same bad settings must add neither a log line nor a warning.
        host.ApplySettings(); // the same settings again: nothing new to say
        EXPECT_FALSE(host.Server().Running()) << SettingName(r.column);
        // The log line and the warning carry the same text: the listen-failure message filled with
        // the named setting.
        const QString line = FormatPattern(Msg().msgNutListenFail, {r.named});
        EXPECT_EQ(log.lines, QStringList{line}) << SettingName(r.column);
        EXPECT_EQ(warnings, QStringList{line}) << SettingName(r.column);
        settings = saved;
    }

    // a port another program holds
    NutServer other;
    NutServerConfig config;
    config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    ASSERT_FALSE(other.Start(config));
    const quint16 busy = other.BoundEndpoints()[0].port;
    settings.Set(Setting::sNutListen, QStringLiteral("127.0.0.1:%1").arg(busy));
    log.lines.clear();
    host.ApplySettings();
    // A busy port is reported as one line naming the address and saying it is in use.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines[0].contains(QStringLiteral("127.0.0.1:%1").arg(busy))) << log.lines[0].toStdString();
    EXPECT_TRUE(log.lines[0].contains(QStringLiteral("in use"))) << log.lines[0].toStdString();

    // freed again: the next OK starts it
    other.Stop();
    // The settings are unchanged, yet applying them again retries the start and now succeeds.
    host.ApplySettings();
    EXPECT_TRUE(host.Server().Running());
}

TEST_F(NutServerHostTest, RefusedLoginsAreLoggedOnceAMinute)
{
    host.ApplySettings();
    // Three refused logins for the same user from the same address, each on its own connection.
    for (int i = 0; i < 3; ++i) {
        NutTestClient guess(Port());
        EXPECT_EQ(guess.Ask("USERNAME monuser"), "OK\n");
        EXPECT_EQ(guess.Ask("PASSWORD guess"), "OK\n");
        EXPECT_EQ(guess.Ask("LOGIN ups"), "ERR ACCESS-DENIED\n");
        // Gives the host time to handle each refusal before the next client connects.
        Pump(100);
    }
    // Three refusals within the minute leave one line naming the user and the client address.
    EXPECT_EQ(log.lines, QStringList{FormatPattern(Msg().msgNutServerLoginFail,
                                                   {QStringLiteral("monuser"), QStringLiteral("127.0.0.1")})});
}

TEST_F(NutServerHostTest, TheForcedShutdownWaitsForTheSecondariesToLeave)
{
    host.ApplySettings();
    FakePowerStates states;
    states.link = UpsState::Normal;
    states.mains = UpsState::Off;
    states.battery = UpsState::Off;
    // Link up with mains and battery off, so before the shutdown the status reads OB DISCHRG LB.
    host.StatesChanged(states);

    // a secondary that leaves once it reads FSD, as upsmon does
    auto secondary = std::make_unique<NutTestClient>(Port());
    EXPECT_EQ(secondary->Ask("USERNAME monuser"), "OK\n");
    EXPECT_EQ(secondary->Ask("PASSWORD pw"), "OK\n");
    EXPECT_EQ(secondary->Ask("LOGIN ups"), "OK\n");
    QByteArray seen;
    QTimer poll;
    poll.setInterval(100);
    // The timer can only fire while ShutDownSecondaries turns the event loop as it waits; each
    // tick asks for the status once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!secondary) return;
        seen = secondary->Ask("GET VAR ups ups.status");
        // Destroying the client closes its connection, which is the leaving the host waits for.
        if (seen.contains("FSD")) secondary.reset();
    });
    poll.start();
    QElapsedTimer t;
    t.start();
    host.ShutDownSecondaries();
    // 1400 ms, below the 1500 ms bound, tells an early return from a wait that ran out.
    EXPECT_LT(t.elapsed(), 1400) << "returns once the secondary left, before the bound";
    EXPECT_EQ(seen, "VAR ups ups.status \"FSD OB DISCHRG LB\"\n");
    ASSERT_EQ(log.lines.size(), 1);
    // The single line gives the count of secondaries and the seconds waited, read back through
    // WaitedSeconds.
    const double first = WaitedSeconds(log.lines[0], 1);
    EXPECT_GE(first, 0.0) << log.lines[0].toStdString();
    EXPECT_LT(first, 1.4) << log.lines[0].toStdString();

    // one that stays is waited for up to the bound only
    poll.stop();
    NutTestClient stays(Port());
    EXPECT_EQ(stays.Ask("USERNAME monuser"), "OK\n");
    EXPECT_EQ(stays.Ask("PASSWORD pw"), "OK\n");
    EXPECT_EQ(stays.Ask("LOGIN ups"), "OK\n");
    log.lines.clear();
    t.restart();
    host.ShutDownSecondaries();
    // The call lasts at least the bound, and the reported wait is no less than 1.5 seconds.
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_LT(t.elapsed(), 3000);
    ASSERT_EQ(log.lines.size(), 1);
    const double second = WaitedSeconds(log.lines[0], 1);
    EXPECT_GE(second, 1.5) << log.lines[0].toStdString();
    EXPECT_LT(second, 3.0) << log.lines[0].toStdString();
}

TEST_F(NutServerHostTest, NoServerNoForcedShutdownLine)
{
    settings.Set(Setting::bNutServer, false);
    host.ApplySettings();
    // With the server off there is no one to tell, so no forced-shutdown line is written.
    host.ShutDownSecondaries();
    EXPECT_TRUE(log.lines.isEmpty());
}
