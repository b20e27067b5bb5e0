// The USB link: the UPS found by its exact name, status codes to states, keep-alive, removal and loss.
#include "monitor/linkselector.h"
#include "monitor/powerstatus.h"

#include "fakes/call_log.h"
#include "fakes/fake_alerts.h"
#include "fakes/fake_event_log.h"
#include "fakes/fake_hid.h"
#include "fakes/fake_power_states.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fake_settings_row.h"
#include "fakes/fake_status_view.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The product name every test selects through shidDevName and gives to the fake devices it plugs
// in; the log entries for Claim, Release, Handler and Write use it as the device label.
const char *const kName = "UPS USB MON V1.4";

// Builds a raw input report from small integers, one byte each through char(b), so 255 becomes the
// byte 0xFF; the first byte stands for the report id and the second carries the status code the
// link decodes.
QByteArray Report(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

// The USB link with recording fakes that share one call log.
class UsbLink : public ::testing::Test
{
protected:
    // Points the link at USB with the given device name and reselects it, then clears the log, so
    // a test sees only the calls it causes itself and not whatever SelectLink records while
    // switching.
    void SelectUsb(const char *name = kName)
    {
        settings.Set(Setting::sCOM, "USB");
        settings.Set(Setting::shidDevName, name);
        links.SelectLink();
        log.entries.clear();
    }

    // One log shared by every recording fake, so the order of calls across view, alerts, port,
    // states and controller can be checked as a single sequence.
    CallLog log;
    FakeStatusView view{&log};
    FakeAlerts alerts{&log};
    FakeSettingsRow settings;
    FakeSerialPort port{&log};
    FakePowerStates states{&log};
    // Set by the factory lambda each time the selector builds a controller; the selector owns that
    // object, so this pointer is only good until the next SelectLink replaces the controller, when
    // the lambda overwrites it.
    FakeHidController *controller = nullptr;
    // Declared after every fake it takes by reference, because members are built in declaration
    // order; the factory gives ownership of each new FakeHidController to the selector and keeps a
    // raw pointer to it.
    LinkSelector links{states, view, alerts, settings, port, [this] {
                           auto made = std::make_unique<FakeHidController>(&log);
                           controller = made.get();
                           return std::unique_ptr<HidDeviceController>(std::move(made));
                       }};
};

// The same with the real status model, where a test needs its effects.
class UsbLinkModel : public ::testing::Test
{
protected:
    CallLog log;
    FakeStatusView view{&log};
    FakeAlerts alerts{&log};
    FakeEventLog events{&log};
    FakeSettingsRow settings;
    // This port is built without the log, so serial-port calls never show up among the entries.
    FakeSerialPort port;
    // The real PowerStatus replaces FakePowerStates, so a state change produces its hint, image,
    // alert, event-log and tray calls instead of one bare Mains/Battery/Link line.
    PowerStatus status{view, alerts, events, settings};
    FakeHidController *controller = nullptr;
    LinkSelector links{status, view, alerts, settings, port, [this] {
                           auto made = std::make_unique<FakeHidController>(&log);
                           controller = made.get();
                           return std::unique_ptr<HidDeviceController>(std::move(made));
                       }};
};

// The selected name and the product name must be equal as whole, case-sensitive strings; a claim
// both records the device as held and starts the keep-alive timer, and a device that is not
// claimed leaves both untouched.
TEST_F(UsbLink, OnlyADeviceWithExactlyTheSelectedNameIsClaimed)
{
    struct Row
    {
        const char *why;
        const char *selected;
        const char *product;
        bool claimed;
    };
    const Row rows[] = {
        {"same name", kName, kName, true},
        {"letter case differs", kName, "ups usb mon v1.4", false},
        {"longer name", kName, "UPS USB MON V1.4 ", false},
        {"another device", kName, "USB Keyboard", false},
        {"empty name matches an unreadable product", "", "", true},
        {"empty name does not match a named device", "", kName, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        // Each row builds its own log, states, port, controller and selector, so a device claimed
        // in one row leaves no held device or running timer behind for the next; view, alerts and
        // settings come from the fixture.
        CallLog rowLog;
        FakePowerStates rowStates(&rowLog);
        FakeSerialPort rowPort;
        FakeHidController *rowController = nullptr;
        LinkSelector rowLinks{rowStates, view, alerts, settings, rowPort, [&] {
                                  auto made = std::make_unique<FakeHidController>(&rowLog);
                                  rowController = made.get();
                                  return std::unique_ptr<HidDeviceController>(std::move(made));
                              }};
        settings.Set(Setting::sCOM, "USB");
        settings.Set(Setting::shidDevName, row.selected);
        rowLinks.SelectLink();
        ASSERT_NE(rowController, nullptr);
        rowLog.entries.clear();
        // Plug simulates the device arriving; its claimed flag and the link's UpsHidDevice show
        // whether the link took it.
        FakeHidDevice *device = rowController->Plug(QString::fromUtf8(row.product));
        EXPECT_EQ(device->claimed, row.claimed);
        EXPECT_EQ(rowLinks.Usb().UpsHidDevice(), row.claimed ? device : nullptr);
        EXPECT_EQ(rowLinks.Usb().tmFeed.isActive(), row.claimed);
        // arrival alone changes no state
        EXPECT_TRUE(
            rowLog.entries.filter(QRegularExpression(QStringLiteral("^(Mains|Battery|Link)\\("))).isEmpty());
    }
}

// Only the byte after the report id decides the calls, and any bytes after it are ignored; codes 1
// and 3 report Battery before Mains, code 2 reports Mains first, any other code or a missing byte
// gives Unknown (2) for both, and every report ends with the link marked connected.
TEST_F(UsbLink, StatusCodesGiveTheirCallsInOrderAndThenConnected)
{
    struct Row
    {
        const char *why;
        QByteArray report; // report id first
        QStringList calls;
    };
    const Row rows[] = {
        {"1: on battery, battery normal", Report({0, 1, 0, 0}),
         Entries({"Battery(1,false)", "Mains(0,false)"})},
        {"2: on battery, battery low", Report({0, 2}), Entries({"Mains(0,false)", "Battery(0,false)"})},
        {"3: on mains", Report({0, 3, 9, 9, 9}), Entries({"Battery(1,false)", "Mains(1,false)"})},
        {"0: unknown", Report({0, 0}), Entries({"Battery(2,false)", "Mains(2,false)"})},
        {"4: unknown", Report({0, 4}), Entries({"Battery(2,false)", "Mains(2,false)"})},
        {"255: unknown", Report({0, 255}), Entries({"Battery(2,false)", "Mains(2,false)"})},
        {"no data byte: unknown", Report({0}), Entries({"Battery(2,false)", "Mains(2,false)"})},
        {"the report id is not examined", Report({7, 3}), Entries({"Battery(1,false)", "Mains(1,false)"})},
    };
    // One device takes every row in turn; because the fake states record each call, a repeated
    // state such as the three unknown codes logs its calls again each time.
    SelectUsb();
    FakeHidDevice *ups = controller->Plug(QString::fromUtf8(kName));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        log.entries.clear();
        ASSERT_TRUE(ups->Send(row.report));
        EXPECT_EQ(log.entries, row.calls + QStringList{QStringLiteral("Link(1,false)")});
    }
}

TEST_F(UsbLinkModel, BatteryRecoveryComesBeforeTheUnchangedMainsAndMainsRecoveryAfterTheBattery)
{
    settings.Set(Setting::sCOM, "USB");
    settings.Set(Setting::shidDevName, kName);
    links.SelectLink();
    FakeHidDevice *ups = controller->Plug(QString::fromUtf8(kName));

    // Code 2, on battery with the battery low, is the first report: it marks the link Normal and
    // arms the alert with 30 seconds.
    ASSERT_TRUE(ups->Send(Report({0, 2})));
    EXPECT_EQ(status.LinkState(), UpsState::Normal) << "connected at the first report";
    EXPECT_EQ(alerts.armedSeconds, 30);

    // 1 after 2: the battery recovery cancels, the mains stays failed silently
    log.entries.clear();
    // Code 1 after 2 changes only the battery, so the recovery calls are all battery ones and the
    // alert stops running; the mains stays failed and adds nothing.
    ASSERT_TRUE(ups->Send(Report({0, 1})));
    EXPECT_EQ(log.entries, Entries({"Line5=> 电池电压恢复", "Hint(Battery,电池电压恢复)", "Image(Battery,13)",
                                    "Cancel", "ShowAlert(电池电压恢复,4,false,-1)", "Tray"}));
    EXPECT_FALSE(alerts.running);

    // 3 after a failure: battery unchanged first, then the mains recovery
    log.entries.clear();
    // Code 3 after 1 leaves the battery unchanged and restores the mains, so only the mains
    // recovery appears, and it is the one that also writes an event-log line.
    ASSERT_TRUE(ups->Send(Report({0, 3})));
    EXPECT_EQ(log.entries, Entries({"Line5=> 市电恢复", "Hint(Mains,市电恢复)", "Image(Mains,17)", "Cancel",
                                    "ShowAlert(市电恢复,2,false,-1)", "LogEvent(市电恢复)", "Tray"}));

    // a steady state changes nothing after its first report
    log.entries.clear();
    // PowerStatus reacts only to changes, so a second identical report, with the link already
    // connected, records nothing.
    ASSERT_TRUE(ups->Send(Report({0, 3})));
    EXPECT_TRUE(log.entries.isEmpty());
}

// The first plug and unplug exist to start the loss timer, so the test can show that a query-only
// arrival does not stop it.
TEST_F(UsbLink, QueryOnlyDeviceIsClaimedButNeverReadNorFed)
{
    SelectUsb();
    FakeHidDevice *first = controller->Plug(QString::fromUtf8(kName));
    controller->Unplug(first);
    ASSERT_TRUE(links.Usb().tmLose.isActive());
    log.entries.clear();

    // Plugged with readWrite false: the link claims it and holds it, but registers no read handler
    // ("none") and does not start the keep-alive.
    FakeHidDevice *readOnly = controller->Plug(QString::fromUtf8(kName), 9, /*readWrite=*/false);
    EXPECT_EQ(log.entries, Entries({"Claim(UPS USB MON V1.4)", "Handler(UPS USB MON V1.4,none)"}));
    EXPECT_EQ(links.Usb().UpsHidDevice(), readOnly);
    EXPECT_FALSE(links.Usb().tmFeed.isActive());
    EXPECT_TRUE(links.Usb().tmLose.isActive()) << "the loss timer keeps running";
    EXPECT_FALSE(readOnly->Send(Report({0, 3})));
    // its timer tick finds a device held and reports nothing
    log.entries.clear();
    // When the loss timer fires while a device is held, it reports no loss.
    links.Usb().tmLoseTimer();
    EXPECT_TRUE(log.entries.isEmpty());
}

// The keep-alive writes only the two bytes 00 02 even to a device with a 64-byte output report,
// unlike the power-off command, which is padded to the full length.
TEST_F(UsbLink, KeepAliveIsTwoBytesEveryHalfSecondWhateverTheOutputLength)
{
    SelectUsb();
    EXPECT_EQ(links.Usb().tmFeed.interval(), 500);
    // With no device held, a tick writes nothing.
    links.Usb().tmFeedTimer();
    EXPECT_TRUE(log.entries.isEmpty()) << "no device held";

    FakeHidDevice *ups = controller->Plug(QString::fromUtf8(kName), 64);
    log.entries.clear();
    links.Usb().tmFeedTimer();
    links.Usb().tmFeedTimer();
    EXPECT_EQ(log.entries, Entries({"Write(UPS USB MON V1.4,00 02)", "Write(UPS USB MON V1.4,00 02)"}));

    // a failed keep-alive is neither logged nor retried
    ups->writeSucceeds = false;
    log.entries.clear();
    links.Usb().tmFeedTimer();
    EXPECT_EQ(log.entries, Entries({"Write(UPS USB MON V1.4,00 02)"}));
}

// Unplugging the held UPS releases it, clears the held device, stops the keep-alive and starts the
// 2000 ms loss timer; a return before it fires stops the timer, and a tick without a return
// reports Lost and then Unknown for both mains and battery, once, and stops the timer.
TEST_F(UsbLink, RemovalReleasesAndALossIsReportedOnlyWithoutAReturnWithinTwoSeconds)
{
    SelectUsb();
    EXPECT_EQ(links.Usb().tmLose.interval(), 2000);
    FakeHidDevice *ups = controller->Plug(QString::fromUtf8(kName));
    ASSERT_TRUE(ups->Send(Report({0, 3})));

    // another device going away is none of the link's business
    FakeHidDevice *keyboard = controller->Plug(QStringLiteral("USB Keyboard"));
    log.entries.clear();
    controller->Unplug(keyboard);
    EXPECT_TRUE(log.entries.isEmpty());

    controller->Unplug(ups);
    EXPECT_EQ(log.entries, Entries({"Release(UPS USB MON V1.4)"}));
    EXPECT_EQ(links.Usb().UpsHidDevice(), nullptr);
    EXPECT_TRUE(links.Usb().tmLose.isActive());
    EXPECT_FALSE(links.Usb().tmFeed.isActive());

    // back within the two seconds: the loss timer is stopped
    FakeHidDevice *again = controller->Plug(QString::fromUtf8(kName));
    EXPECT_EQ(links.Usb().UpsHidDevice(), again);
    EXPECT_FALSE(links.Usb().tmLose.isActive());
    EXPECT_TRUE(links.Usb().tmFeed.isActive());

    // gone for longer: Lost, Unknown, Unknown, once
    controller->Unplug(again);
    log.entries.clear();
    links.Usb().tmLoseTimer();
    EXPECT_EQ(log.entries, Entries({"Link(0,false)", "Mains(2,false)", "Battery(2,false)"}));
    EXPECT_FALSE(links.Usb().tmLose.isActive());
}

// A second device with the same name replaces the first as the held device, but both stay
// readable; the keep-alive writes only to the held one, and unplugging either device clears the
// held pointer, even though the second is still plugged in.
TEST_F(UsbLink, TwoDevicesOfTheSameNameAreBothReadAndTheLastOneIsFed)
{
    SelectUsb();
    FakeHidDevice *first = controller->Plug(QString::fromUtf8(kName));
    FakeHidDevice *second = controller->Plug(QString::fromUtf8(kName));
    EXPECT_EQ(links.Usb().UpsHidDevice(), second);
    EXPECT_TRUE(first->Send(Report({0, 1})));
    EXPECT_TRUE(second->Send(Report({0, 3})));
    links.Usb().tmFeedTimer();
    EXPECT_TRUE(first->writes.isEmpty());
    EXPECT_EQ(second->writes.size(), 1);

    controller->Unplug(first);
    EXPECT_EQ(links.Usb().UpsHidDevice(), nullptr) << "removing either one clears the held device";
}

// Changing the name and reselecting releases the held device, destroys the old controller, then
// forces Link, Mains and Battery to Unknown with the flag true and writes the port line; the
// factory builds a new controller, and the fixture pointer now refers to it.
TEST_F(UsbLink, SwitchingAwayReleasesTheDeviceThenDestroysTheControllerThenForcesUnknown)
{
    SelectUsb();
    controller->Plug(QString::fromUtf8(kName));
    log.entries.clear();

    settings.Set(Setting::shidDevName, "Other UPS");
    links.SelectLink();
    EXPECT_EQ(log.entries, Entries({"Release(UPS USB MON V1.4)", "Controller destroyed", "Link(2,true)",
                                    "Mains(2,true)", "Battery(2,true)", "Line3=> 监控端口:USB"}));
    EXPECT_EQ(links.Usb().UpsHidDevice(), nullptr);
    ASSERT_NE(links.Usb().HidController(), nullptr) << "a new controller for the new name";
    EXPECT_EQ(links.Usb().HidController(), controller);
    EXPECT_FALSE(port.Connected());

    // the keep-alive timer may go on ticking without effect
    links.Usb().tmFeedTimer();
    EXPECT_EQ(log.entries.filter(QStringLiteral("Write")).size(), 0);
}

} // namespace
