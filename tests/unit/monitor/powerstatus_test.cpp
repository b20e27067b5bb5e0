// The power status model: every transition's effects in order, repeats, forcing, display cuts, timers.
#include "monitor/powerstatus.h"

#include "fakes/call_log.h"
#include "fakes/fake_alerts.h"
#include "fakes/fake_event_log.h"
#include "fakes/fake_settings_row.h"
#include "fakes/fake_status_view.h"
#include "lang/gb2312.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Setter = void (PowerStatus::*)(UpsState, bool);

// The model with recording fakes that share one call log.
struct Model
{
    // Declared in this order so that log exists before the fakes record into it, and status is
    // built last from the fakes it uses.
    CallLog log;
    FakeStatusView view{&log};
    FakeAlerts alerts{&log};
    FakeEventLog events{&log};
    FakeSettingsRow settings;
    PowerStatus status{view, alerts, events, settings};

    // Puts one state where a test wants it, then forgets what that did.
    void Prepare(Setter setter, UpsState state)
    {
        (status.*setter)(state, true);
        // Clearing after a forced set keeps the preparation's effects out of what the test
        // compares.
        log.entries.clear();
    }
};

} // namespace

// Each row starts a fresh model and may force a previous state. It then makes one unforced change
// and checks every effect in order, the matching timer, the recovery timer and the stored state.
TEST(PowerStatus, EachTransitionHasItsEffectsInOrder)
{
    struct Row
    {
        const char *why;
        Setter setter;
        int previous; // -1: the start value, set without effects
        uint8_t state;
        QStringList expected;
        bool blinking;     // the state's own blink or animation timer runs afterwards
        bool recoveryLine; // tmbok runs afterwards
    };
    const Setter mains = &PowerStatus::SetMainsState;
    const Setter battery = &PowerStatus::SetBatteryState;
    const Setter link = &PowerStatus::SetLinkState;
    // Order matters in these rows. A mains failure alerts before it logs, while a low battery logs
    // first. A battery recovery logs nothing, and a failure sets no image because its blink timer
    // shows it instead. Tray always comes last.
    const Row rows[] = {
        {"mains unknown empties the event line", mains, 1, 2,
         Entries({"Line5=", "Hint(Mains,市电输入)", "Image(Mains,16)", "Cancel", "Tray"}), false, false},
        {"mains unknown after a failure stops the blink", mains, 0, 2,
         Entries({"Line5=", "Hint(Mains,市电输入)", "Image(Mains,16)", "Cancel", "Tray"}), false, false},
        {"first mains report is silent", mains, -1, 1,
         Entries({"Line5=> 市电正常", "Hint(Mains,市电正常)", "Image(Mains,17)", "Cancel", "Tray"}), false,
         false},
        {"mains recovery alerts, then logs", mains, 0, 1,
         Entries({"Line5=> 市电恢复", "Hint(Mains,市电恢复)", "Image(Mains,17)", "Cancel",
                  "ShowAlert(市电恢复,2,false,-1)", "LogEvent(市电恢复)", "Tray"}),
         false, true},
        {"mains failure from unknown arms the countdown in seconds", mains, -1, 0,
         Entries({"Line5=> 市电断电", "Hint(Mains,市电断电)", "ShowAlert(市电断电,1,true,600)",
                  "LogEvent(市电断电)", "Tray"}),
         true, false},
        {"mains failure from normal", mains, 1, 0,
         Entries({"Line5=> 市电断电", "Hint(Mains,市电断电)", "ShowAlert(市电断电,1,true,600)",
                  "LogEvent(市电断电)", "Tray"}),
         true, false},
        {"battery unknown leaves the display", battery, 0, 2,
         Entries({"Hint(Battery,电池电压)", "Image(Battery,12)", "Cancel", "Tray"}), false, false},
        {"first battery report leaves the display", battery, -1, 1,
         Entries({"Hint(Battery,电池电压恢复)", "Image(Battery,13)", "Cancel", "Tray"}), false, false},
        {"battery recovery alerts without a log line", battery, 0, 1,
         Entries({"Line5=> 电池电压恢复", "Hint(Battery,电池电压恢复)", "Image(Battery,13)", "Cancel",
                  "ShowAlert(电池电压恢复,4,false,-1)", "Tray"}),
         false, false},
        {"battery low logs, then alerts", battery, 1, 0,
         Entries({"Line5=> 电池电压低", "Hint(Battery,电池电压低)", "LogEvent(电池电压低)",
                  "ShowAlert(电池电压低,3,true,30)", "Tray"}),
         true, false},
        {"link connected animates", link, -1, 1,
         Entries({"Line4=> 连接\tUPS\t正常", "Hint(Link,连接\tUPS\t正常)", "Image(Link,24)", "Tray"}), true,
         false},
        {"link lost", link, 1, 0,
         Entries({"Line4=> UPS\t连接断开", "Hint(Link,UPS\t连接断开)", "Image(Link,20)", "Tray"}), false,
         false},
        {"link unknown", link, 1, 2,
         Entries({"Line4=> UPS\t连接断开", "Hint(Link,UPS\t连接断开)", "Image(Link,20)", "Tray"}), false,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Model m;
        // iACTimer 10 appears as 600 in the mains failure's ShowAlert, so it is counted in
        // minutes; iBatTimer 30 appears as 30 in the low battery's.
        m.settings.Set(Setting::iACTimer, 10);
        m.settings.Set(Setting::iBatTimer, 30);
        // A previous value of -1 skips preparation, so the change starts from the model's own
        // start value.
        if (row.previous >= 0) m.Prepare(row.setter, UpsState(row.previous));
        (m.status.*row.setter)(UpsState(row.state), false);
        EXPECT_EQ(m.log.entries, row.expected);
        // Mains blinks with tmAC, the battery with tmBat, and the link animates with tmCon.
        const QTimer &blink = row.setter == mains     ? m.status.tmAC
                              : row.setter == battery ? m.status.tmBat
                                                      : m.status.tmCon;
        EXPECT_EQ(blink.isActive(), row.blinking);
        EXPECT_EQ(m.status.tmbok.isActive(), row.recoveryLine);
        const UpsState stored = row.setter == mains     ? m.status.MainsState()
                               : row.setter == battery ? m.status.BatteryState()
                                                       : m.status.LinkState();
        EXPECT_EQ(stored, UpsState(row.state));
    }
}

// Covers all nine pairs of setter and state, each on a fresh model.
TEST(PowerStatus, RepeatWithoutForceDoesNothingAndForceRepeatsEverything)
{
    for (Setter setter :
         {&PowerStatus::SetMainsState, &PowerStatus::SetBatteryState, &PowerStatus::SetLinkState}) {
        for (UpsState state : {UpsState::Off, UpsState::Normal, UpsState::Unknown}) {
            SCOPED_TRACE(testing::Message() << "state " << int(state));
            Model m;
            m.Prepare(setter, state);
            (m.status.*setter)(state, false);
            EXPECT_TRUE(m.log.entries.isEmpty()) << m.log.entries.join(" | ").toStdString();
            (m.status.*setter)(state, true);
            // value() on an empty log returns an empty string, so a forced call that did nothing
            // fails the check instead of reading past the list.
            EXPECT_EQ(m.log.entries.value(m.log.entries.size() - 1), QStringLiteral("Tray"));
        }
    }
}

TEST(PowerStatus, ForcedUnknownAtLinkSelectionClearsEverythingEvenWhenAlreadyUnknown)
{
    Model m;
    // Forced unknowns after SetStartStates still produce their full effects, link then mains then
    // battery.
    m.status.SetStartStates();
    m.status.SetLinkState(UpsState::Unknown, true);
    m.status.SetMainsState(UpsState::Unknown, true);
    m.status.SetBatteryState(UpsState::Unknown, true);
    EXPECT_EQ(m.log.entries,
              Entries({"Line4=> UPS\t连接断开", "Hint(Link,UPS\t连接断开)", "Image(Link,20)", "Tray",
                       "Line5=", "Hint(Mains,市电输入)", "Image(Mains,16)", "Cancel", "Tray",
                       "Hint(Battery,电池电压)", "Image(Battery,12)", "Cancel", "Tray"}));

    // and a running countdown is cancelled by it
    Model failed;
    // An unforced failure starts the alert's countdown and the mains blink; the forced unknown
    // must stop both.
    failed.status.SetMainsState(UpsState::Off, false);
    ASSERT_TRUE(failed.alerts.running);
    failed.status.SetMainsState(UpsState::Unknown, true);
    EXPECT_FALSE(failed.alerts.running);
    EXPECT_FALSE(failed.status.tmAC.isActive());
}

TEST(PowerStatus, StateLinesCutAtTwentyNineBytesWithoutSplittingACharacter)
{
    struct Row
    {
        const char *why;
        QString text;
        QString shown; // after "> "
    };
    // Twenty double-byte GB2312 characters, 40 bytes in all.
    const QString twenty = QString::fromUtf8("一二三四五六七八九十一二三四五六七八九十");
    // Text is cut at 29 bytes, plus two for "> ", so at most 31. "A" and fourteen characters make
    // 1 + 28 = 29 bytes and end on a boundary. Twenty characters alone would reach byte 29 in the
    // middle of the fifteenth, so that character is dropped and 28 bytes remain.
    const Row rows[] = {
        {"short text whole", QStringLiteral("off"), QStringLiteral("off")},
        {"29 single bytes exactly", QString(40, QLatin1Char('x')), QString(29, QLatin1Char('x'))},
        {"byte 29 ends a character", QStringLiteral("A") + twenty, QStringLiteral("A") + twenty.left(14)},
        {"byte 29 is the first half of a character: dropped", twenty, twenty.left(14)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Model m;
        // sACOff is the text shown for a mains failure.
        m.settings.Set(Setting::sACOff, row.text);
        m.status.SetMainsState(UpsState::Off, false);
        EXPECT_EQ(m.view.lines.value(DisplayLine::Event), QStringLiteral("> ") + row.shown);
        EXPECT_LE(gb::byteLength(m.view.lines.value(DisplayLine::Event)), 31);
        // shown whole everywhere else
        EXPECT_EQ(m.view.hints.value(StateImage::Mains), row.text);
        EXPECT_EQ(m.events.lines, QStringList{row.text});
        EXPECT_TRUE(m.alerts.alerts.value(0).startsWith(QStringLiteral("ShowAlert(") + row.text + ","));
    }
}

TEST(PowerStatus, RecoveryLineIsReplacedTenSecondsLaterUnlessTheMainsFailedAgain)
{
    Model m;
    m.status.SetMainsState(UpsState::Off, false);
    m.status.SetMainsState(UpsState::Normal, false);
    ASSERT_TRUE(m.status.tmbok.isActive());
    EXPECT_EQ(m.status.tmbok.interval(), 10000);
    // a battery event meanwhile writes the line, and the tick overwrites it
    m.status.SetBatteryState(UpsState::Off, false);
    // The low battery has written its own event line; the tick below puts the mains normal line
    // back over it.
    EXPECT_EQ(m.view.lines.value(DisplayLine::Event), QString::fromUtf8("> 电池电压低"));
    m.status.tmbokTimer();
    EXPECT_EQ(m.view.lines.value(DisplayLine::Event), QString::fromUtf8("> 市电正常"));
    EXPECT_FALSE(m.status.tmbok.isActive()) << "one tick per start";

    // the mains fails again before the tick: the failure's line stays
    m.status.SetMainsState(UpsState::Off, false);
    // This recovery starts tmbok, and the next line fails the mains again before it ticks, so the
    // tick changes nothing and the failure's line stays.
    m.status.SetMainsState(UpsState::Normal, false);
    m.status.SetMainsState(UpsState::Off, false);
    m.log.entries.clear();
    m.status.tmbokTimer();
    EXPECT_TRUE(m.log.entries.isEmpty());
    EXPECT_EQ(m.view.lines.value(DisplayLine::Event), QString::fromUtf8("> 市电断电"));
}

TEST(PowerStatus, CountdownIsCancelledByEitherRecoveryAndNotArmedForTheStateStillBad)
{
    Model m;
    // The low battery arms the countdown with 30 seconds while the mains is already failed.
    m.status.SetMainsState(UpsState::Off, false);
    m.status.SetBatteryState(UpsState::Off, false);
    ASSERT_EQ(m.alerts.armedSeconds, 30);
    m.log.entries.clear();
    // Either recovery cancels the countdown whatever the other state is, and no new alert is
    // raised for the state that is still bad.
    m.status.SetBatteryState(UpsState::Normal, false);
    EXPECT_FALSE(m.alerts.running) << "battery recovery cancels while the mains is still failed";
    EXPECT_EQ(m.log.entries.filter(QStringLiteral("ShowAlert")),
              Entries({"ShowAlert(电池电压恢复,4,false,-1)"}));

    Model n;
    n.status.SetBatteryState(UpsState::Off, false);
    n.status.SetMainsState(UpsState::Off, false);
    n.status.SetMainsState(UpsState::Normal, false);
    EXPECT_FALSE(n.alerts.running) << "mains recovery cancels while the battery is still low";
    EXPECT_EQ(n.status.BatteryState(), UpsState::Off);
}

TEST(PowerStatus, BlinkAndAnimationPhasesGoOnAfterARestart)
{
    struct Row
    {
        const char *why;
        Setter setter;
        void (PowerStatus::*tick)();
        StateImage image;
        int firstFrame;
        int frames;
        UpsState animatedState;
        UpsState stillState;
    };
    // firstFrame and frames give each cycle: mains 18 and 19, battery 14 and 15, the link 24 to
    // 31.
    const Row rows[] = {
        {"mains", &PowerStatus::SetMainsState, &PowerStatus::tmACTimer, StateImage::Mains, 18, 2, UpsState::Off,
         UpsState::Normal},
        {"battery", &PowerStatus::SetBatteryState, &PowerStatus::tmBatTimer, StateImage::Battery, 14, 2,
         UpsState::Off, UpsState::Normal},
        {"link", &PowerStatus::SetLinkState, &PowerStatus::tmConTimer, StateImage::Link, 24, 8, UpsState::Normal,
         UpsState::Off},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        Model m;
        (m.status.*row.setter)(row.animatedState, false);
        QList<int> shown;
        // Three ticks, then a stop and a restart, then a fourth tick. Frame i is expected to be
        // firstFrame + i % frames, so mains shows 19, 18, 19, 18: the fourth frame follows the
        // third rather than starting over.
        for (int i = 0; i < 3; ++i) {
            (m.status.*row.tick)();
            shown << m.view.images.value(row.image);
        }
        // stop, start again: the next frame follows the last one shown
        (m.status.*row.setter)(row.stillState, false);
        (m.status.*row.setter)(row.animatedState, false);
        (m.status.*row.tick)();
        shown << m.view.images.value(row.image);
        QList<int> expected;
        for (int i = 1; i <= 4; ++i)
            expected << row.firstFrame + i % row.frames;
        EXPECT_EQ(shown, expected);
    }
}

TEST(PowerStatus, TimersHaveTheirPeriodsAndEnablingARunningOneDoesNotRestartIt)
{
    Model m;
    EXPECT_EQ(m.status.tmAC.interval(), 500);
    EXPECT_EQ(m.status.tmBat.interval(), 500);
    EXPECT_EQ(m.status.tmCon.interval(), 250);
    // None of the four timers runs before a state is set.
    EXPECT_FALSE(m.status.tmAC.isActive() || m.status.tmBat.isActive() || m.status.tmCon.isActive() ||
                 m.status.tmbok.isActive());

    // a forced Connected while connected keeps the animation's rhythm
    // (no events are processed while sleeping, so the timer cannot tick)
    m.status.SetLinkState(UpsState::Normal, false);
    // After 150 ms of the 250 ms period about 100 ms remain. A restart would put it back near 250,
    // so a value under 200 shows it was not restarted, with room for a coarse timer's error.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    m.status.SetLinkState(UpsState::Normal, true);
    ASSERT_TRUE(m.status.tmCon.isActive());
    EXPECT_LT(m.status.tmCon.remainingTime(), 200) << "restarted (coarse timers may be off by 5%)";
}
