// Tests of the end of the countdown: the shutdown steps in order, failing steps that stop nothing, a refused
// power-off, cancel.
#include "tips_fixture.h"

#include "lang/inifile.h"
#include "lang/messages.h"
#include "platform/linux/spawn_process_runner.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <stdexcept>

namespace {

constexpr std::optional<MailEvent> kNoMail = std::nullopt;
constexpr int kNoCountdown = -1;
constexpr qint64 kSecond = 1000;

} // namespace

// The alert arms 30 s. After 29 s one second remains, and the last one-second tick reaches the end
// moment. The call log is cleared in between, so it holds only what that final tick did.
TEST_F(AlertsTest, TheEndRunsEveryShutdownStepInOrder)
{
    settings.Set(Setting::bAutoSave, true);
    Make();
    alerts->ShowAlert(QStringLiteral("电池电压低"), kNoMail, true, 30);
    TickAfter(29 * kSecond);
    bool windowsHiddenDuringAutoSave = false;
    // The runner calls this hook while the auto-save program runs. That is the only point where
    // the test can see whether the tips window was already hidden and HideMainWindow already
    // logged before SHUTSAVE.EXE started.
    runner.whileRunning = [&](const FakeProcessRunner::Call &) {
        windowsHiddenDuringAutoSave = !Tips().isVisible() && calls.IndexOf("HideMainWindow") >= 0;
    };
    calls.entries.clear();
    TickAfter(kSecond);

    // HideMainWindow appears twice: once before the auto-save and again after the clock and tray
    // are gone. The UPS is told twice as well, ALL before the power-off and USB after it.
    EXPECT_EQ(calls.entries, (QStringList{
                                 "SetClockText( 0: 0: 0)",
                                 "HideMainWindow",
                                 "RunAndWait /opt/kestrava/SHUTSAVE.EXE",
                                 "PowerOffUps(ALL)",
                                 "LogEvent(系统强制关闭)",
                                 "PowerOff",
                                 "PowerOffUps(USB)",
                                 "StopClockAndRemoveTray",
                                 "HideMainWindow",
                             }));
    // The auto-save is the only program the runner starts at the end, and it runs hidden with
    // kAutoSaveWait as its limit.
    ASSERT_EQ(runner.Runs().size(), 1);
    EXPECT_EQ(runner.Runs()[0].showState, show_state::kHide);
    EXPECT_EQ(runner.Runs()[0].timeout, kAutoSaveWait);
    EXPECT_TRUE(windowsHiddenDuringAutoSave);
    EXPECT_FALSE(alerts->CountdownRunning());
    EXPECT_FALSE(Tips().isVisible());
}

// This test uses the real process runner with a 300 ms limit. The give-up line states that limit
// in minutes: 300 / 60000 = 0.005.
TEST_F(AlertsTest, AnAutoSaveThatNeverEndsIsGivenUpAndTheShutdownGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The trailing slash matters: programFolder + "SHUTSAVE.EXE" must give the script's own path.
    programFolder = dir.path() + QLatin1Char('/');
    const QString started = programFolder + QStringLiteral("started");
    QFile script(programFolder + QStringLiteral("SHUTSAVE.EXE"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script leaves a marker file, then exec makes sleep take over the shell's process. The
    // process that was started is therefore the one that outlasts the limit.
    script.write(QStringLiteral("#!/bin/sh\necho > '%1'\nexec sleep 60\n").arg(started).toUtf8());
    script.close();
    // Without the owner's execute bit the runner could not start the script at all, and the
    // give-up path would never be reached.
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    settings.Set(Setting::bAutoSave, true);
    SpawnProcessRunner realRunner;
    Make(&realRunner, std::chrono::milliseconds(300));

    // A delay of zero ends the countdown at the first tick.
    alerts->ArmShutdownCountdown(0);
    TickAfter(kSecond);

    EXPECT_TRUE(QFile::exists(started)) << "the auto-save program ran";
    EXPECT_EQ(log.lines, (QStringList{"程序" + programFolder + "SHUTSAVE.EXE未在0.005分钟内结束, 已被终止",
                                      Msg().msgSysShutDown}))
        << "giving up says so, then the shutdown goes on";
    EXPECT_EQ(power.Calls(), 1);
    EXPECT_GE(calls.IndexOf("PowerOffUps(USB)"), 0);
}

// Each case breaks exactly one shutdown step through the runner or the host, then names the event
// lines that the end must log.
struct FailingStep
{
    const char *name;
    const char *why;
    std::function<void(FakeProcessRunner &, FakeShutdownHost &)> breakIt;
    QStringList lines; // the event lines of the end, in order
};

class FailingStepTest : public AlertsTest, public ::testing::WithParamInterface<FailingStep>
{
};

// Names the case in test listings.
void PrintTo(const FailingStep &c, std::ostream *os)
{
    *os << c.name;
}

// One failing step is one event line that says what and why; every later
// step still runs, the computer is still powered off.
TEST_P(FailingStepTest, IsLoggedAndTheNextStepsRun)
{
    const FailingStep &c = GetParam();
    settings.Set(Setting::bAutoSave, true);
    // The step is broken before Make, so the alerts object built from this fixture meets the
    // failing runner or host.
    c.breakIt(runner, host);
    Make();
    alerts->ArmShutdownCountdown(0);
    calls.entries.clear();
    // An error from any step must not escape the tick; otherwise the later steps and the power-off
    // would be lost.
    EXPECT_NO_THROW(TickAfter(kSecond));

    EXPECT_EQ(log.lines, c.lines) << c.why;
    EXPECT_EQ(power.Calls(), 1) << c.why;
    for (const char *step : {"RunAndWait /opt/kestrava/SHUTSAVE.EXE", "PowerOffUps(ALL)", "LogEvent(系统强制关闭)",
                             "PowerOff", "PowerOffUps(USB)", "StopClockAndRemoveTray"})
        EXPECT_GE(calls.IndexOf(step), 0) << step << " did not run: " << c.why;
    // Even with a step failing, the serial-UPS step still comes before the power-off.
    EXPECT_LT(calls.IndexOf("PowerOffUps(ALL)"), calls.IndexOf("PowerOff")) << "the order stays";
    EXPECT_FALSE(Tips().isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingStepTest,
    ::testing::Values(
        FailingStep{"AutoSaveMissing", "SHUTSAVE.EXE cannot be started",
                    [](FakeProcessRunner &r, FakeShutdownHost &) {
                        // The expected line ends with ENOENT's system message, "No such file or
                        // directory", after the program path.
                        r.result = {RunResult::End::NotStarted, 0, ENOENT};
                    },
                    {"无法启动程序/opt/kestrava/SHUTSAVE.EXE: No such file or directory", "系统强制关闭"}},
        FailingStep{"UpsDtrFails", "raising DTR fails (the serial UPS is not told)",
                    [](FakeProcessRunner &, FakeShutdownHost &h) {
                        // Only the ALL scope throws, so the later USB call succeeds and just one
                        // failure line is logged.
                        h.onPowerOffUps = [](PowerOffScope scope) {
                            if (scope == PowerOffScope::All) throw std::runtime_error("Escape failed (win error code: 5)");
                        };
                    },
                    {"关机步骤UPS失败: Escape failed (win error code: 5)", "系统强制关闭"}},
        FailingStep{"UpsIniFails", "an error out of the UPS step that it did not catch itself",
                    [](FakeProcessRunner &, FakeShutdownHost &h) {
                        // Every scope throws here, so the failure is logged twice. The second line
                        // comes after the shutdown event line, because the USB step runs after the
                        // power-off.
                        h.onPowerOffUps = [](PowerOffScope) {
                            throw IniWriteError(QStringLiteral("/ro/Kestrava.INI"));
                        };
                    },
                    {"关机步骤UPS失败: Unable to write to /ro/Kestrava.INI", "系统强制关闭",
                     "关机步骤UPS失败: Unable to write to /ro/Kestrava.INI"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AlertsTest, ARefusalEscalatedToSuccessIsLoggedAndTheShutdownCompletes)
{
    // The power-off reports success while listing one refused attempt. The refusal must be logged,
    // but the shutdown must still finish.
    power.outcome = {true, {{QStringLiteral("logind PowerOff"), QStringLiteral("Operation inhibited")}}};
    Make();
    alerts->ArmShutdownCountdown(0);
    calls.entries.clear();
    TickAfter(kSecond);
    // The refusal line follows the shutdown event line: the attempt that was refused is logged
    // only after the end began.
    EXPECT_EQ(log.lines, (QStringList{"系统强制关闭", "关机请求被拒绝(logind PowerOff): Operation inhibited"}));
    EXPECT_GE(calls.IndexOf("PowerOffUps(USB)"), 0);
    EXPECT_GE(calls.IndexOf("StopClockAndRemoveTray"), 0);
    // An index of -1 means the failure report was never made.
    EXPECT_EQ(calls.IndexOf("ReportPowerOffFailure(" + Msg().msgPowerOffFailed + ")"), -1);
    EXPECT_FALSE(Tips().isVisible());
}

// Nothing may claim the machine is going down when it is not: the user
// must learn it while there is still battery to save their work.
TEST_F(AlertsTest, WhenEverythingRefusesTheWindowStaysUpAndABoxSaysSo)
{
    // Both attempts are refused and the outcome is a failure. Each refusal gets its own line,
    // followed by msgPowerOffFailed.
    power.outcome = {false,
                     {{QStringLiteral("logind PowerOff"), QStringLiteral("Interactive authentication required.")},
                      {QStringLiteral("systemctl poweroff -i"), QStringLiteral("Access denied")}}};
    Make();
    // A delay of zero lets the first tick reach the end.
    alerts->ShowAlert(QStringLiteral("电池电压低"), kNoMail, true, 0);
    calls.entries.clear();
    TickAfter(kSecond);

    EXPECT_EQ(log.lines, (QStringList{"系统强制关闭",
                                      "关机请求被拒绝(logind PowerOff): Interactive authentication required.",
                                      "关机请求被拒绝(systemctl poweroff -i): Access denied",
                                      Msg().msgPowerOffFailed}));
    EXPECT_TRUE(Tips().isVisible());
    EXPECT_EQ(Tips().mShow->text(), Msg().msgPowerOffFailedShort);
    EXPECT_TRUE(Tips().btCancel->isHidden()) << "the plain look: no countdown runs any more";
    EXPECT_GE(calls.IndexOf("ReportPowerOffFailure(" + Msg().msgPowerOffFailed + ")"), 0);
    EXPECT_EQ(calls.IndexOf("PowerOffUps(USB)"), -1) << "the UPS is not told twice to cut a running computer";
    EXPECT_EQ(calls.IndexOf("StopClockAndRemoveTray"), -1) << "the tray and the clock stay";
    EXPECT_FALSE(alerts->CountdownRunning());
}

TEST_F(AlertsTest, AStoreThatFailsAtTheEndStopsNoStep)
{
    // Every write to the event store fails with this reason. The test checks that no step after it
    // is skipped and nothing escapes the tick.
    log.failWith = "database is locked";
    Make();
    alerts->ArmShutdownCountdown(0);
    calls.entries.clear();
    EXPECT_NO_THROW(TickAfter(kSecond));
    EXPECT_EQ(power.Calls(), 1);
    EXPECT_GE(calls.IndexOf("PowerOffUps(USB)"), 0);
    EXPECT_GE(calls.IndexOf("StopClockAndRemoveTray"), 0);
}

TEST_F(AlertsTest, ACancelledCountdownCanBeArmedAgain)
{
    Make();
    alerts->CancelClose();
    // CancelClose before any alert leaves the tips window uncreated, so Tips() stays null.
    EXPECT_EQ(alerts->Tips(), nullptr) << "the settings dialog's cancel creates nothing";

    alerts->ShowAlert(QStringLiteral("市电断电"), kNoMail, true, 60);
    TickAfter(kSecond);
    alerts->CancelShutdownCountdown();
    EXPECT_FALSE(alerts->CountdownRunning());
    EXPECT_FALSE(Tips().isVisible());

    // Off, so a longer delay than the cancelled one starts afresh.
    alerts->ArmShutdownCountdown(120);
    EXPECT_TRUE(alerts->CountdownRunning());
    // The new end is exactly 120 s from now; nothing of the cancelled 60 s countdown is kept.
    EXPECT_EQ(Countdown().ShutdownTime(), clock.Now().addSecs(120));
    // The full 120 s brings the end, and the machine is powered off once.
    TickAfter(120 * kSecond);
    EXPECT_EQ(power.Calls(), 1);
}

TEST_F(AlertsTest, CancelWithoutACountdownStillHidesAndStopsThePendingReturn)
{
    Make();
    // kNoCountdown shows the alert without arming any countdown.
    alerts->ShowAlert(QStringLiteral("市电恢复"), kNoMail, true, kNoCountdown);
    Tips().btCloseClick();
    // Closing the window must first start tmShow. Otherwise the later check that cancel stops it
    // would prove nothing.
    ASSERT_TRUE(Tips().tmShow.isActive());
    alerts->CancelShutdownCountdown();
    EXPECT_FALSE(Tips().isVisible());
    EXPECT_FALSE(Tips().tmShow.isActive());
}

namespace {

// Records when the secondaries were told, among the other steps.
struct RecordingSecondaries : SecondaryShutdown
{
    // The recorder writes into the fixture's call log, so the same list shows its call among the
    // shutdown steps.
    explicit RecordingSecondaries(CallLog &calls) : calls(calls) {}
    void ShutDownSecondaries() override { calls.Add(QStringLiteral("ShutDownSecondaries")); }
    CallLog &calls;
};

} // namespace

TEST_F(AlertsTest, TheSecondariesAreToldFirstAndOnlyWhenTheShutdownIsOn)
{
    RecordingSecondaries recorder(calls);
    // The recorder must be in place before Make builds the alerts object.
    secondaries = &recorder;
    settings.Set(Setting::bAutoSave, true);
    Make();
    alerts->ArmShutdownCountdown(1);
    calls.entries.clear();
    TickAfter(kSecond);
    const qsizetype told = calls.IndexOf("ShutDownSecondaries");
    ASSERT_GE(told, 0);
    for (const char *later : {"RunAndWait /opt/kestrava/SHUTSAVE.EXE", "PowerOffUps(ALL)", "PowerOff"})
        EXPECT_GT(calls.IndexOf(later), told) << later;
    // Secondaries are told exactly once for one shutdown.
    EXPECT_EQ(calls.entries.count(QStringLiteral("ShutDownSecondaries")), 1);

    // switched off meanwhile: the countdown ends without a shutdown, and
    // nobody else is told to shut down either
    settings.Set(Setting::bShutWinOS, true);
    // Shutdown is on while arming, so the countdown starts. It is off again before the tick, so
    // the end finds it switched off.
    alerts->ArmShutdownCountdown(1);
    settings.Set(Setting::bShutWinOS, false);
    calls.entries.clear();
    TickAfter(kSecond);
    // With shutdown off at the end, neither the secondaries nor the power-off are reached.
    EXPECT_EQ(calls.IndexOf("ShutDownSecondaries"), -1);
    EXPECT_EQ(calls.IndexOf("PowerOff"), -1);
}
