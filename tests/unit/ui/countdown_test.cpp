// Tests of the shutdown countdown: its text, arming, the external program and the shutdown at its end.
#include "tips_fixture.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Passed as ShowAlert's mail event, so the alert carries none.
constexpr std::optional<MailEvent> kNoMail = std::nullopt;
// As ShowAlert's delay, -1 shows the alert without arming a countdown.
constexpr int kNoCountdown = -1;
// TickAfter and CountdownText take milliseconds.
constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
// One day is 86,400,000 ms.
constexpr qint64 kDay = 24 * kHour;

} // namespace

// Hours, minutes and seconds are each padded to two places with spaces. Once a day is left, the
// text becomes the day count, the day name and the time with no seconds. For example, 1 day 2 h 3
// min 4 s gives "1 天  2: 3".
TEST(CountdownTextTest, FormatsHoursMinutesSecondsAndCutsDaysToTenBytes)
{
    struct Case
    {
        qint64 ms;
        const char *dayName;
        const char *text;
        const char *why;
    };
    const Case cases[] = {
        {5 * kMinute + 9 * kSecond, "天", " 0: 5: 9", "space padding, not zeros"},
        {23 * kHour + 59 * kMinute + 59 * kSecond, "天", "23:59:59", "the longest text without days"},
        {1999, "天", " 0: 0: 1", "milliseconds are dropped, not rounded"},
        {0, "天", " 0: 0: 0", "the end moment"},
        {-1500, "天", " 0: 0: 0", "a tick after the end shows zero"},
        {kDay + 59 * kMinute + 59 * kSecond, "天", "1 天  0:59", "13 bytes lose the seconds"},
        {kDay + 2 * kHour + 3 * kMinute + 4 * kSecond, "天", "1 天  2: 3", "last colon, space, 4 dropped"},
        {kDay, "天", "1 天  0: 0", "exactly one day is a day, not zero"},
        {10 * kDay, "天", "10 天  0: 0", "cut once only, even when still over 10 bytes"},
        {kDay + kHour, "Day", "1 Day  1: 0", "a translated day name counts its own bytes"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CountdownText(c.ms, QString::fromUtf8(c.dayName)), QString::fromUtf8(c.text));
    }
}

// A second arming moves the end only when it comes sooner. The battery flag follows the delay of
// the latest arming, even when the end stays where it was.
TEST_F(AlertsTest, ArmingCanOnlyBringTheEndForward)
{
    struct Case
    {
        int first;
        qint64 gapMs;
        int second;
        qint64 endMs; // from the first arming
        bool battery;
    };
    // iBatTimer is 30: mains 10 min then battery, and battery then mains.
    for (const Case c : {Case{600, 2 * kMinute, 30, 2 * kMinute + 30 * kSecond, true},
                         Case{30, 5 * kSecond, 600, 30 * kSecond, false}}) {
        SCOPED_TRACE(c.first);
        // Make runs once per case, so the second case does not start from the first case's
        // countdown.
        Make();
        const QDateTime start = clock.Now();
        alerts->ArmShutdownCountdown(c.first);
        TickAfter(c.gapMs);
        alerts->ArmShutdownCountdown(c.second);
        EXPECT_EQ(Countdown().ShutdownTime(), start.addMSecs(c.endMs));
        EXPECT_EQ(alerts->BatteryCountdown(), c.battery);
    }
}

// A 60 s delay (1 * 60) equals iBatTimer's 60, and that alone makes it a battery countdown.
TEST_F(AlertsTest, AMainsDelayEqualToTheBatteryDelayCountsAsBattery)
{
    settings.Set(Setting::iACTimer, 1);
    settings.Set(Setting::iBatTimer, 60);
    Make();
    alerts->ShowAlert(QStringLiteral("市电断电"), MailEvent::MainsFailed, true, 1 * 60);
    EXPECT_TRUE(alerts->BatteryCountdown());
}

TEST_F(AlertsTest, WithShutdownOffArmingDoesNothing)
{
    settings.Set(Setting::bShutWinOS, false);
    Make();
    alerts->ArmShutdownCountdown(30);
    // The tips window exists, but no countdown runs and nothing is shown again.
    ASSERT_NE(alerts->Tips(), nullptr);
    EXPECT_FALSE(alerts->CountdownRunning());
    EXPECT_FALSE(Tips().ReshowAlert());
    EXPECT_FALSE(Tips().isVisible());
}

TEST_F(AlertsTest, TicksCountFromTheEndMomentAndShowDaysWithoutSeconds)
{
    Make();
    // 1500 * 60 = 90,000 s, which is 25 h. After one second, 24:59:59 remains: a day plus 0:59,
    // shown without seconds.
    alerts->ShowAlert(QStringLiteral("市电断电"), kNoMail, true, 1500 * 60);
    TickAfter(kSecond);
    EXPECT_EQ(host.clockText, "1 天  0:59");
    EXPECT_EQ(Tips().LED->text(), "关机倒计时\t1 天  0:59");

    // A tick held back (by a long mail exchange) catches up instead of
    // lengthening the countdown.
    TickAfter(kHour + 1 * kSecond - kSecond);
    EXPECT_EQ(host.clockText, "23:59:59");
    // 23:59:58 more leaves one second. The next tick reaches the end.
    TickAfter(23 * kHour + 59 * kMinute + 58 * kSecond);
    EXPECT_EQ(host.clockText, " 0: 0: 1");
    EXPECT_TRUE(alerts->CountdownRunning());
    TickAfter(kSecond);
    EXPECT_FALSE(alerts->CountdownRunning());
}

TEST_F(AlertsTest, SettingTheEndRetimesARunningCountdown)
{
    Make();
    alerts->SetShutdownTime(clock.Now()); // before creation: nothing to move
    alerts->ArmShutdownCountdown(600);
    // The countdown was armed for 600 s, but the end now moves to 30 s ahead, so one tick later 29
    // s remain.
    alerts->SetShutdownTime(clock.Now().addSecs(30));
    TickAfter(kSecond);
    EXPECT_EQ(host.clockText, " 0: 0:29");
}

class ExternalProgramTest : public AlertsTest
{
protected:
    // SetUp creates an empty file whose name has a space in it, and sets it as the program to run
    // 5 minutes before the end.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath(QStringLiteral("save all.sh"));
        QFile f(program);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        settings.Set(Setting::bExecuteApp, true);
        settings.Set(Setting::sExecuteApp, program);
        settings.Set(Setting::iAppTimer, 5);
    }
    // Counts every path handed to the shell across the whole test.
    int Opens() const { return int(shell.Paths().size()); }

    QTemporaryDir dir;
    QString program;
};

TEST_F(ExternalProgramTest, OpensOnceAtTheProgramPointAndAgainAfterANewAlert)
{
    Make();
    alerts->ShowAlert(QStringLiteral("市电断电"), kNoMail, true, 600);
    // The countdown was 600 s, so after 4:59 it is one second short of the 5-minute program point.
    TickAfter(5 * kMinute - kSecond); // 5:01 left
    EXPECT_EQ(Opens(), 0);
    TickAfter(kSecond); // 5:00 left
    EXPECT_EQ(shell.Paths(), QStringList{program});
    TickAfter(kSecond);
    EXPECT_EQ(Opens(), 1);

    // A new alert resets the program, so the next tick opens it once more and later ticks do not.
    alerts->ShowAlert(QStringLiteral("电池电压恢复"), kNoMail, false, kNoCountdown);
    TickAfter(kSecond);
    EXPECT_EQ(Opens(), 2);
    TickAfter(kSecond);
    EXPECT_EQ(Opens(), 2);
}

TEST_F(ExternalProgramTest, AProgramThatCannotBeStartedIsAnEventLineAndOneAttempt)
{
    shell.result = false;
    shell.failure = QStringLiteral("Permission denied");
    Make();
    // 60 s is already under the 5-minute point, so the first tick tries the program. The failure
    // counts as the attempt, and the next tick does not retry.
    alerts->ShowAlert(QStringLiteral("市电断电"), kNoMail, true, 60);
    TickAfter(kSecond);
    TickAfter(kSecond);
    EXPECT_EQ(Opens(), 1);
    EXPECT_EQ(log.lines, QStringList{"无法启动程序" + program + ": Permission denied"});
    EXPECT_TRUE(alerts->CountdownRunning()) << "the countdown goes on";
}

TEST_F(ExternalProgramTest, WithWarningsOffANewAlertDoesNotOpenItAgain)
{
    // With warnings off, the second alert does not reset the program, and Opens stays at 1.
    settings.Set(Setting::bWarning, false);
    Make();
    alerts->ShowAlert(QStringLiteral("市电断电"), kNoMail, true, 600);
    TickAfter(5 * kMinute);
    alerts->ShowAlert(QStringLiteral("电池电压低"), kNoMail, true, 120);
    TickAfter(kSecond);
    EXPECT_EQ(Opens(), 1);
}

TEST_F(ExternalProgramTest, AMissingOrDisabledProgramCountsAsHandled)
{
    // Two cases: a missing file with running switched on, and a present file with running off.
    // Both mark the program as handled at the first tick.
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "missing file" : "switched off");
        settings.Set(Setting::sExecuteApp, missing ? program + QStringLiteral(".gone") : program);
        settings.Set(Setting::bExecuteApp, missing); // a missing file is tried, a present one is off
        Make();
        alerts->ArmShutdownCountdown(60);
        TickAfter(kSecond);
        EXPECT_TRUE(Countdown().ExternalAppStarted());
        // The settings are switched back to a runnable program, which shows that a program already
        // handled is not tried again for the same alert.
        settings.Set(Setting::sExecuteApp, program);
        settings.Set(Setting::bExecuteApp, true);
        TickAfter(kSecond);
        EXPECT_EQ(Opens(), 0) << "no second attempt for this alert";
    }
}

TEST_F(ExternalProgramTest, ZeroSecondsOpensTheProgramThenShutsDownAtTheFirstTick)
{
    Make();
    // With a delay of zero the countdown still runs after ShowAlert. The first tick both opens the
    // program and shuts down.
    alerts->ShowAlert(QStringLiteral("电池电压低"), kNoMail, true, 0);
    EXPECT_TRUE(alerts->CountdownRunning());
    TickAfter(kSecond);
    EXPECT_FALSE(alerts->CountdownRunning());
    const int opened = calls.IndexOf(QStringLiteral("Open ") + program);
    ASSERT_GE(opened, 0);
    // The program must open before the first shutdown step.
    EXPECT_LT(opened, calls.IndexOf(QStringLiteral("PowerOffUps(ALL)")));
    EXPECT_EQ(power.Calls(), 1);
}

TEST_F(ExternalProgramTest, ShutdownSwitchedOffMidCountHoldsOrEndsWithoutShutdown)
{
    // Not yet handled: every tick from the program point on stops before the
    // end check, so the countdown outlives its end moment.
    Make();
    // 600 s is armed, and shutdown is turned off after the first tick. 11 more minutes pass, 61 s
    // beyond the end moment; the clock shows zero and the program has not opened.
    alerts->ArmShutdownCountdown(600);
    TickAfter(kSecond);
    settings.Set(Setting::bShutWinOS, false);
    TickAfter(10 * kMinute);
    TickAfter(kMinute);
    EXPECT_TRUE(alerts->CountdownRunning());
    EXPECT_EQ(host.clockText, " 0: 0: 0");
    EXPECT_EQ(Opens(), 0);
    // Switching shutdown back on lets the next tick open the program and power off once.
    settings.Set(Setting::bShutWinOS, true);
    TickAfter(kSecond);
    EXPECT_FALSE(alerts->CountdownRunning());
    EXPECT_EQ(Opens(), 1);
    EXPECT_EQ(power.Calls(), 1);

    // Already handled: the end comes, both windows hide, nothing shuts down.
    calls.entries.clear();
    Make();
    alerts->ShowAlert(QStringLiteral("市电断电"), kNoMail, true, 600);
    // Exactly 5:00 is left, the program point, so the program is opened before shutdown is
    // switched off.
    TickAfter(5 * kMinute);
    ASSERT_TRUE(Countdown().ExternalAppStarted());
    settings.Set(Setting::bShutWinOS, false);
    calls.entries.clear();
    TickAfter(5 * kMinute);
    EXPECT_FALSE(alerts->CountdownRunning());
    EXPECT_FALSE(Tips().isVisible());
    // Only these two calls happen at the end: no program run, UPS step or power-off.
    EXPECT_EQ(calls.entries, (QStringList{"SetClockText( 0: 0: 0)", "HideMainWindow"}));
}

// A desktop that runs the event loop while it opens the program, so the
// countdown's own tick or a cancel can come in the middle of the tick.
class ReenteringShellOpen final : public ShellOpen
{
public:
    // Counts the call and runs the hook before returning, so anything the hook does happens inside
    // the tick's call to Open.
    bool Open(const QString &, QString *) override
    {
        ++opens;
        if (whileOpening) whileOpening();
        return true;
    }
    int opens = 0;
    std::function<void()> whileOpening;
};

// The desktop lives in the fixture: the fixture keeps a pointer to it.
struct ReenteringOpenTest : ExternalProgramTest
{
    // The destructor body runs before the desktop member is destroyed, so resetting the alerts
    // object here keeps its pointer from outliving the desktop.
    ~ReenteringOpenTest() override { alerts.reset(); }
    ReenteringShellOpen desktop;
};

TEST_F(ReenteringOpenTest, ATickOrCancelInsideTheOpenIsNotUndoneByTheOuterTick)
{
    // The override must be set before Make builds the alerts object.
    shellOverride = &desktop;
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel while opening" : "nested tick while opening");
        // Power-offs add up across both passes, so each pass checks only its own difference.
        const int powerOffsBefore = power.Calls();
        Make();
        desktop.whileOpening = [&] {
            if (cancel)
                alerts->CancelShutdownCountdown();
            else
                Countdown().OnCloseTimer();
        };
        alerts->ArmShutdownCountdown(0);
        TickAfter(kSecond);
        // A nested tick gives one open and one power-off. A cancel while opening gives two opens
        // and no power-off. Either way the countdown must end stopped.
        EXPECT_EQ(desktop.opens, cancel ? 2 : 1);
        EXPECT_EQ(power.Calls() - powerOffsBefore, cancel ? 0 : 1);
        EXPECT_FALSE(alerts->CountdownRunning());
    }
}
