// Link selection and the serial link: teardown orders, port opening, the CTS/DCD table, the settling window.
#include "monitor/linkselector.h"

#include "fakes/call_log.h"
#include "fakes/fake_alerts.h"
#include "fakes/fake_hid.h"
#include "fakes/fake_power_states.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fake_settings_row.h"
#include "fakes/fake_status_view.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// Every fake writes to the one CallLog, so the order of calls across the states, the view, the
// alerts and the port can be compared as a single list of strings.
class SerialLink : public ::testing::Test
{
protected:
    SerialLink()
    {
        // Both settings start empty, so a first SelectLink sees no change and does nothing, which
        // the first test relies on.
        settings.Set(Setting::sCOM, "");
        settings.Set(Setting::shidDevName, "");
    }

    // Selects a link and forgets what that did.
    void Select(const char *com, const char *hidName = "UPS")
    {
        settings.Set(Setting::sCOM, com);
        settings.Set(Setting::shidDevName, hidName);
        // The log is cleared after selecting, so each test checks only what follows the selection.
        links.SelectLink();
        log.entries.clear();
    }

    // Lets the settling window run out on its own.
    bool PumpUntilSettled(int boundMs = 2000)
    {
        // The bound keeps a window that never ends from hanging the test: the loop returns false
        // and the caller's ASSERT fails instead.
        QDeadlineTimer deadline(boundMs);
        while (links.Serial().tmDelay.isActive()) {
            if (deadline.hasExpired()) return false;
            // The timer's timeout is only handled here, inside processEvents, so the window cannot
            // end while the test is not pumping.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Each evaluation starts with a read of the modem lines, so counting the logged "ModemLines"
    // entries counts evaluations.
    int Evaluations() const { return int(log.entries.count(QStringLiteral("ModemLines"))); }

    CallLog log;
    FakePowerStates states{&log};
    FakeStatusView view{&log};
    FakeAlerts alerts{&log};
    FakeSettingsRow settings;
    FakeSerialPort port{&log};
    // Non-owning: the selector keeps the unique_ptr the factory returns, and this pointer is set
    // only when that factory runs.
    FakeHidController *controller = nullptr;
    // Members are built in declaration order, so every fake handed to the selector already exists
    // when it is made and outlives it.
    LinkSelector links{states, view, alerts, settings, port, [this] {
                           log.Add(QStringLiteral("Controller created"));
                           auto made = std::make_unique<FakeHidController>(&log);
                           controller = made.get();
                           return std::unique_ptr<HidDeviceController>(std::move(made));
                       }};
};

TEST_F(SerialLink, NoChangeOfEitherSettingDoesNothing)
{
    // at start both are empty, as the fields are
    links.SelectLink();
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(controller, nullptr);

    // a port that failed to open is not retried by an unchanged selection
    port.openError = ENOENT;
    // Select clears the log after the failed open, so the later empty log shows that the unchanged
    // selection did nothing at all.
    Select("COM3");
    EXPECT_EQ(port.opens, 1);
    links.SelectLink();
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_EQ(port.opens, 1);
}

TEST_F(SerialLink, SelectingAPortForcesUnknownWritesThePortLineAndOpensWithDtrLowRtsHigh)
{
    settings.Set(Setting::sCOM, "COM3");
    links.SelectLink();
    // The order is the rule: the three states are forced to Unknown (2, forced) before the status
    // line is written and the port is opened.
    EXPECT_EQ(log.entries, Entries({"Link(2,true)", "Mains(2,true)", "Battery(2,true)",
                                    "Line3=> 监控端口:COM3", "Open(COM3)", "DTR(off)", "RTS(on)"}));
    EXPECT_EQ(links.SelectedPort(), QStringLiteral("COM3"));
    EXPECT_EQ(links.SelectedHidName(), QStringLiteral(""));
    EXPECT_EQ(port.outputs, Entries({"DTR on", "RTS on", "DTR off", "RTS on"}))
        << "DTR is high only between applying the settings and the link's first command";
    EXPECT_EQ(controller, nullptr);
    // the open announced the lines: one evaluation is pending without any change
    EXPECT_TRUE(links.Serial().tmDelay.isActive());
}

TEST_F(SerialLink, OpenFailuresShowTheAlertWithoutMailOrCountdown)
{
    struct Row
    {
        const char *why;
        const char *com;
        int openError, dtrError, rtsError;
        // True for rows where the open succeeded and only a line command failed: the alert still
        // shows, but the port stays connected.
        bool staysOpen;
    };
    const Row rows[] = {
        {"absent port", "COM9", ENOENT, 0, 0, false},
        {"busy port", "COM9", EBUSY, 0, 0, false},
        {"the keyword in lower case is a port name", "usb", ENOENT, 0, 0, false},
        {"DTR cannot be dropped", "COM9", 0, EIO, 0, true},
        {"RTS cannot be raised", "COM9", 0, 0, EIO, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // These locals shadow the fixture's members, so each row gets a fresh log, fakes and
        // selector; only the settings row is shared.
        CallLog log;
        FakePowerStates states{&log};
        FakeStatusView view{&log};
        FakeAlerts alerts{&log};
        FakeSerialPort port{&log};
        int controllers = 0;
        // The factory must never run here: any COM name, even a lower-case "usb", selects the
        // serial link.
        LinkSelector links{states, view, alerts, settings, port, [&] {
                               ++controllers;
                               return std::make_unique<FakeHidController>();
                           }};
        port.openError = row.openError;
        port.dtrError = row.dtrError;
        port.rtsError = row.rtsError;
        settings.Set(Setting::sCOM, row.com);
        links.SelectLink();
        EXPECT_EQ(
            alerts.alerts,
            QStringList{
                QStringLiteral("ShowAlert(打开串口%1失败,-1,false,-1)").arg(QString::fromUtf8(row.com))});
        EXPECT_EQ(port.Connected(), row.staysOpen);
        EXPECT_EQ(controllers, 0);
        EXPECT_EQ(states.link, UpsState::Unknown);
        if (row.staysOpen) {
            // line changes are evaluated as usual
            port.lines = ModemLine::CTS | ModemLine::RLSD;
            // The evaluation raises RTS after it sets the states, so the injected RTS error is
            // cleared first to let the evaluation finish.
            port.rtsError = 0;
            links.Serial().CommSignalActChg();
            EXPECT_EQ(states.link, UpsState::Normal);
        }
    }
}

TEST_F(SerialLink, CtsAndDcdGiveTheStatesInTheirOrderAndRtsIsRaisedAfterEach)
{
    struct Row
    {
        ModemLineSet lines;
        QStringList calls;
    };
    // From the state checks, 1 is Normal, 0 is Off and 2 is Unknown. For example, CTS alone gives
    // a Normal link with mains and battery Off, and each combination has its own call order.
    const Row rows[] = {
        {ModemLine::CTS | ModemLine::RLSD, Entries({"Mains(1,false)", "Battery(1,false)", "Link(1,false)"})},
        {ModemLine::CTS, Entries({"Link(1,false)", "Mains(0,false)", "Battery(0,false)"})},
        {ModemLine::RLSD, Entries({"Link(1,false)", "Battery(1,false)", "Mains(0,false)"})},
        {{}, Entries({"Mains(2,false)", "Battery(2,false)", "Link(0,false)"})},
        // DSR and the ring indicator mean nothing
        {ModemLine::DSR | ModemLine::Ring, Entries({"Mains(2,false)", "Battery(2,false)", "Link(0,false)"})},
    };
    Select("COM3");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.lines.toInt());
        port.SetLines(row.lines);
        // A direct call evaluates at once and stops any window that SetLines opened, as the check
        // after it shows.
        links.Serial().CommSignalActChg();
        EXPECT_FALSE(links.Serial().tmDelay.isActive());
        // The lines are always read first, the states follow, and RTS is raised last.
        EXPECT_EQ(log.entries, QStringList{"ModemLines"} + row.calls + QStringList{"RTS(on)"});
        log.entries.clear();
    }
}

TEST_F(SerialLink, AnErrorReadingTheLinesChangesNothingAndLeavesRtsAlone)
{
    Select("COM3");
    port.modemError = EIO;
    // A direct call lets EComPort through: nothing after the read is logged, and RTS is not
    // raised.
    EXPECT_THROW(links.Serial().CommSignalActChg(), EComPort);
    EXPECT_EQ(log.entries, Entries({"ModemLines"}));

    // from the timer's own tick the error is reported, not thrown at the loop
    log.entries.clear();
    port.SetLines(ModemLine::CTS);
    ASSERT_TRUE(links.Serial().tmDelay.isActive());
    // When the same error happens in the timer's tick it is swallowed. Only the read is logged,
    // and the window still closes.
    ASSERT_TRUE(PumpUntilSettled());
    EXPECT_EQ(log.entries, Entries({"ModemLines"}));

    // the next line change evaluates afresh
    port.modemError = 0;
    log.entries.clear();
    port.SetLines(ModemLine::CTS | ModemLine::RLSD);
    ASSERT_TRUE(PumpUntilSettled());
    // Once the error is cleared, a new window ends in a full evaluation that finishes by raising
    // RTS.
    EXPECT_EQ(log.entries.last(), QStringLiteral("RTS(on)"));
}

TEST_F(SerialLink, ADeviceThatGoesAwayIsALostLinkAsBothLinesOff)
{
    Select("COM3");
    port.SetLines(ModemLine::CTS | ModemLine::RLSD); // opens a settling window
    log.entries.clear();
    // Losing the device cancels the pending window and sets the same states as the row with no
    // lines set.
    Q_EMIT port.OnDeviceLost();
    EXPECT_FALSE(links.Serial().tmDelay.isActive()) << "no evaluation of a gone device";
    EXPECT_EQ(log.entries, Entries({"Mains(2,false)", "Battery(2,false)", "Link(0,false)"}));

    // on the USB link the serial port's notices mean nothing
    Select("USB");
    Q_EMIT port.OnDeviceLost();
    EXPECT_TRUE(log.entries.isEmpty());
}

// The port watches its device while the serial link is selected; a device that
// comes back is opened as at selection (DTR low first, RTS high), and its
// states come from the open's own evaluation.
TEST_F(SerialLink, ADeviceThatComesBackIsOpenedAgainWhileSelected)
{
    port.openError = ENOENT; // absent at start
    Select("COM3");
    EXPECT_TRUE(port.watching);
    EXPECT_FALSE(port.Connected());
    port.openError = 0;
    port.lines = ModemLine::RLSD;
    log.entries.clear();
    // The reopen repeats the selection's steps, DTR low and then RTS high. Its window is pumped
    // below, and RLSD alone gives mains Off and a Normal link.
    Q_EMIT port.OnDeviceArrived();
    EXPECT_EQ(log.entries, Entries({"Open(COM3)", "DTR(off)", "RTS(on)"}));
    ASSERT_TRUE(PumpUntilSettled());
    EXPECT_EQ(states.mains, UpsState::Off);
    EXPECT_EQ(states.link, UpsState::Normal);

    // an arrival while open changes nothing
    log.entries.clear();
    // The port is already connected, so the arrival causes no second open.
    Q_EMIT port.OnDeviceArrived();
    EXPECT_TRUE(log.entries.isEmpty());

    // another link selected: no watching, and a late arrival opens nothing
    Select("USB");
    EXPECT_FALSE(port.watching);
    log.entries.clear();
    Q_EMIT port.OnDeviceArrived();
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_FALSE(port.Connected());
}

TEST_F(SerialLink, SettlingWindowOpensOnTheFirstReportAndIsNeitherExtendedNorRestarted)
{
    Select("COM3");
    ASSERT_TRUE(PumpUntilSettled()); // the open's own evaluation
    // The window is 300 ms long. The assertions below compare its remaining time with that length.
    EXPECT_EQ(links.Serial().tmDelay.interval(), 300);
    log.entries.clear();

    // No events are handled while the test sleeps, so the window cannot end
    // early; only its remaining time tells whether a report restarted it.
    port.SetLines(ModemLine::RLSD); // t = 0
    ASSERT_TRUE(links.Serial().tmDelay.isActive());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    port.SetLines(ModemLine::CTS | ModemLine::RLSD); // t = 200: inside the window
    // A restarted window would have about 300 ms left, but the window opened at t = 0 has less
    // than 100 ms.
    EXPECT_LT(links.Serial().tmDelay.remainingTime(), 200) << "a later report must not restart the window";
    // At t = 350 the 300 ms window has run out, but its timeout only runs in the pump below, so
    // exactly one evaluation happens.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(PumpUntilSettled());
    EXPECT_EQ(Evaluations(), 1) << "two changes in one window give one evaluation";
    // The evaluation reads CTS|RLSD as they stand at the end of the window, not the RLSD alone
    // that opened it.
    EXPECT_EQ(states.mains, UpsState::Normal) << "the lines as they are at the end of the window";

    // a change after the window opens a new one
    port.SetLines(ModemLine::CTS); // t >= 350
    // More than 150 ms left shows that this is a fresh window and not the old one.
    EXPECT_GT(links.Serial().tmDelay.remainingTime(), 150);
    ASSERT_TRUE(PumpUntilSettled());
    EXPECT_EQ(Evaluations(), 2);
    EXPECT_EQ(states.mains, UpsState::Off);
}

TEST_F(SerialLink, GlitchInsideTheWindowGivesOneEvaluationOfTheUnchangedLines)
{
    port.lines = ModemLine::CTS | ModemLine::RLSD;
    Select("COM3");
    links.Serial().CommSignalActChg();
    log.entries.clear();

    port.SetLines(ModemLine::RLSD);
    // The lines drop and come back inside one window. The single evaluation reads the restored
    // lines and still logs all three states.
    port.SetLines(ModemLine::CTS | ModemLine::RLSD);
    ASSERT_TRUE(PumpUntilSettled());
    EXPECT_EQ(log.entries,
              Entries({"ModemLines", "Mains(1,false)", "Battery(1,false)", "Link(1,false)", "RTS(on)"}));
}

TEST_F(SerialLink, ChangingTheHidNameAloneReopensTheSerialPort)
{
    Select("COM3", "UPS");
    // A change to the HID name alone counts as a new selection: the port is closed and reopened
    // with the forced resets.
    settings.Set(Setting::shidDevName, "Other UPS");
    links.SelectLink();
    EXPECT_EQ(log.entries, Entries({"Close", "Link(2,true)", "Mains(2,true)", "Battery(2,true)",
                                    "Line3=> 监控端口:COM3", "Open(COM3)", "DTR(off)", "RTS(on)"}));
}

TEST_F(SerialLink, SwitchingToUsbClosesThePortAndAPendingEvaluationDoesNothing)
{
    port.lines = ModemLine::CTS | ModemLine::RLSD;
    Select("COM3");
    links.Serial().CommSignalActChg();
    log.entries.clear();

    settings.Set(Setting::sCOM, "USB");
    links.SelectLink();
    // The old port is closed before anything is forced, and the USB controller is created last.
    EXPECT_EQ(log.entries, Entries({"Close", "Link(2,true)", "Mains(2,true)", "Battery(2,true)",
                                    "Line3=> 监控端口:USB", "Controller created"}));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(links.Usb().HidController(), controller);
    // Closing the port reported its lines as off, which opened a window that is still pending
    // after the switch.
    ASSERT_TRUE(links.Serial().tmDelay.isActive()) << "the close reported the lines off";
    log.entries.clear();
    links.Serial().CommSignalActChg();
    // An evaluation that arrives after the switch away from serial logs nothing.
    EXPECT_TRUE(log.entries.isEmpty());
}

TEST_F(SerialLink, SwitchingFromUsbWhileTheLossTimerRunsReportsLostOnceThenFollowsTheLines)
{
    Select("USB", "UPS");
    FakeHidDevice *ups = controller->Plug("UPS");
    // The unplug starts the loss timer. The switch below destroys the controller but leaves that
    // timer running.
    controller->Unplug(ups);
    ASSERT_TRUE(links.Usb().tmLose.isActive());
    log.entries.clear();

    port.lines = ModemLine::CTS | ModemLine::RLSD;
    settings.Set(Setting::sCOM, "COM3");
    links.SelectLink();
    EXPECT_EQ(log.entries,
              Entries({"Controller destroyed", "Link(2,true)", "Mains(2,true)", "Battery(2,true)",
                       "Line3=> 监控端口:COM3", "Open(COM3)", "DTR(off)", "RTS(on)"}));
    EXPECT_EQ(links.Usb().HidController(), nullptr);
    EXPECT_TRUE(links.Usb().tmLose.isActive()) << "link selection leaves the loss timer alone";

    log.entries.clear();
    links.Usb().tmLoseTimer();
    // When the loss timer fires after the switch, it reports the link lost once and stops itself.
    // The serial evaluation after it then sets the states from the lines.
    EXPECT_EQ(log.entries, Entries({"Link(0,false)", "Mains(2,false)", "Battery(2,false)"}));
    EXPECT_FALSE(links.Usb().tmLose.isActive());
    links.Serial().CommSignalActChg();
    EXPECT_EQ(states.link, UpsState::Normal);
    EXPECT_EQ(states.mains, UpsState::Normal);
}

TEST_F(SerialLink, AFailedCloseOfTheOldPortEndsSelectionBeforeAnythingIsForced)
{
    Select("COM3");
    port.closeError = EIO;
    settings.Set(Setting::sCOM, "COM4");
    // The failed close throws before any state is forced, so the log holds only "Close" and the
    // old port stays selected.
    EXPECT_THROW(links.SelectLink(), EComPort);
    EXPECT_EQ(log.entries, Entries({"Close"}));
    EXPECT_EQ(links.SelectedPort(), QStringLiteral("COM3"));
    // The error is cleared so that no later close in this test fails.
    port.closeError = 0;
}

} // namespace
