// The USB link end to end: the real hidraw controller on emulated devices, link selection and the status
// model.
#include "../devices/hid_test_helpers.h"
#include "chain_fixture.h"
#include "lang/messages.h"
#include "monitor/upspoweroff.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

class UsbChain : public UsbChainTest
{
protected:
    UsbChain() : UsbChainTest(true) {}

    int LinkLostShown() const { return int(log.entries.count(QStringLiteral("Image(Link,20)"))); }
};

} // namespace

TEST_F(UsbChain, TheUpsIsFoundByItsExactNameAmongOtherDevices)
{
    EmulatedHidDevice keyboard(testbed, "USB Keyboard", hid_descriptors::Keyboard());
    EmulatedHidUps lowerCase(testbed, hid_descriptors::UpsWithoutIds(9, 9), false, "ups usb mon v1.4");
    EmulatedHidUps ups(testbed);
    keyboard.Plug();
    lowerCase.Plug();
    ups.Plug();
    SelectAndHold(ups);
    auto *controller = dynamic_cast<THidDeviceController *>(links->Usb().HidController());
    ASSERT_NE(controller, nullptr);
    int claimed = 0;
    for (HidDevice *d : controller->DeviceList())
        claimed += d->IsClaimed();
    EXPECT_EQ(controller->DeviceList().size(), 3u);
    EXPECT_EQ(claimed, 1);
    EXPECT_EQ(Now(), std::make_tuple(2, 2, 2)) << "arrival alone changes no state";
}

TEST_F(UsbChain, StatusCodesReachTheStatesAndTheKeepAliveIsTwoBytes)
{
    EmulatedHidUps ups(testbed);
    ups.Plug();
    SelectAndHold(ups);
    struct Row
    {
        uint8_t code;
        std::tuple<int, int, int> states;
    };
    const Row rows[] = {{1, {0, 1, 1}}, {2, {0, 0, 1}}, {3, {1, 1, 1}}, {0, {2, 2, 1}}, {4, {2, 2, 1}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.code));
        ASSERT_TRUE(ups.SendStatus(row.code));
        EXPECT_TRUE(PumpUntil([&] { return Now() == row.states; }));
    }
    ASSERT_TRUE(ups.WaitForOutputReports(2));
    for (const HidBytes &report : ups.OutputReports())
        EXPECT_EQ(report, (HidBytes{0x00, 0x02}))
            << "keep-alive only, two bytes although the output report is 9";
}

TEST_F(UsbChain, AReplugWithinTwoSecondsIsNoLossButAnAbsenceOfMoreIsReportedOnce)
{
    EmulatedHidUps ups(testbed);
    ups.Plug();
    SelectAndHold(ups);
    ASSERT_TRUE(ups.SendStatus(3));
    ASSERT_TRUE(PumpUntil([&] { return Now() == std::make_tuple(1, 1, 1); }));
    log.entries.clear();

    QElapsedTimer sinceUnplug;
    ups.Unplug();
    sinceUnplug.start();
    ASSERT_TRUE(PumpUntil([&] { return links->Usb().UpsHidDevice() == nullptr; }));
    PumpFor(300);
    ups.Plug();
    ASSERT_TRUE(PumpUntil([&] { return links->Usb().UpsHidDevice() != nullptr; }));
    ASSERT_LT(sinceUnplug.elapsed(), 1900) << "the replug took too long for this check";
    PumpFor(int(2500 - sinceUnplug.elapsed()));
    EXPECT_EQ(LinkLostShown(), 0);
    EXPECT_EQ(Now(), std::make_tuple(1, 1, 1));
    ASSERT_TRUE(ups.SendStatus(2));
    EXPECT_TRUE(PumpUntil([&] { return Now() == std::make_tuple(0, 0, 1); }))
        << "the states follow the replugged UPS";

    ups.Unplug();
    ASSERT_TRUE(PumpUntil([&] { return LinkLostShown() == 1; }, 4000));
    PumpFor(600);
    EXPECT_EQ(LinkLostShown(), 1);
    EXPECT_EQ(Now(), std::make_tuple(2, 2, 0));
}

TEST_F(UsbChain, PowerOffReportFillsTheDevicesOutputReport)
{
    struct Row
    {
        int outputLength;
        HidBytes expected;
    };
    HidBytes longer(16, 0x00);
    longer[1] = 0x01;
    const Row rows[] = {
        {2, {0x00, 0x01}},
        {9, {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0}},
        {16, longer},
    };
    settings.Set(Setting::bShutUPS, true);
    QTemporaryDir dir;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.outputLength);
        EmulatedHidUps ups(testbed, hid_descriptors::UpsWithoutIds(9, row.outputLength));
        ups.Plug();
        SelectAndHold(ups);
        events.lines.clear();
        UpsPowerOff(*links, events, settings, dir.path() + "/").PowerOffUps(PowerOffScope::All);
        EXPECT_EQ(events.lines, QStringList{QString::fromUtf8("UPS强制关闭")}) << "the write was taken";
        ASSERT_TRUE(PumpUntil([&] {
            for (const HidBytes &r : ups.OutputReports())
                if (r.size() > 1 && r[1] == 0x01) return true;
            return false;
        }));
        for (const HidBytes &r : ups.OutputReports()) {
            if (r.size() > 1 && r[1] == 0x01) {
                EXPECT_EQ(r, row.expected);
            }
        }
        links.reset();
        ups.Unplug();
    }
}

// A UPS whose controller stops taking output reports: the keep-alive every
// 500 ms must not freeze the window (without a bound each write would wait
// for the device for ever here, and for the USB timeout on a real one). The
// window's thread keeps running its timers and the status reports still reach
// the states; no write queue grows; the UPS that answers again is fed again,
// and one unplugged with a write outstanding is released.
TEST_F(UsbChain, AUpsThatStopsTakingReportsNeverFreezesTheWindow)
{
    EmulatedHidUps ups(testbed);
    ups.Plug();
    SelectAndHold(ups);
    ASSERT_TRUE(ups.WaitForOutputReports(1));

    ups.SetWritesUnanswered(true);
    const size_t written = ups.OutputReports().size();
    // the longest time the window's thread was away from its event loop
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    sinceTick.start();
    ticker.start();
    PumpFor(1300); // two or three keep-alives
    ASSERT_TRUE(ups.SendStatus(1));
    EXPECT_TRUE(PumpUntil([&] { return Now() == std::make_tuple(0, 1, 1); }))
        << "status reports are read while the writes hang";
    PumpFor(700);
    ticker.stop();
    EXPECT_GE(ups.OutputReports().size(), written + 1) << "the keep-alive went on being attempted";
    EXPECT_EQ(ups.OutputReports().size(), written + 1) << "one write outstanding, no queue behind it";
    // a write waits at most 100 ms; the rest is the load of the machine
    EXPECT_LT(longestGap, 400) << "the window's thread was held up";

    // the device answers again: the outstanding write ends, the keep-alive goes on
    ups.SetWritesUnanswered(false);
    ASSERT_TRUE(ups.WaitForOutputReports(written + 3));

    // unplugged with a write outstanding: the removal releases the device
    ups.SetWritesUnanswered(true);
    ASSERT_TRUE(ups.WaitForOutputReports(ups.OutputReports().size() + 1));
    ups.Unplug();
    EXPECT_TRUE(PumpUntil([&] { return links->Usb().UpsHidDevice() == nullptr; }));
    EXPECT_TRUE(PumpUntil([&] { return Now() == std::make_tuple(2, 2, 0); })) << "the loss after 2 s";
}

// A UPS plugged in whose node the user may not open (no udev rule): said once,
// in the warning window with what to do and on display line 6, never taken
// for a lost link; other devices nobody may open are no business of ours.
// Once the node opens (the rule installed, the UPS plugged again) it is read.
TEST_F(UsbChain, AUpsThatMayNotBeOpenedIsSaidOnceWithWhatToDo)
{
    EmulatedHidDevice keyboard(testbed, "USB Keyboard", hid_descriptors::Keyboard());
    EmulatedHidUps ups(testbed);
    keyboard.Plug();
    keyboard.MakeNodeInaccessible();
    ups.Plug();
    ups.MakeNodeInaccessible();
    {
        hid_test::FileModesEnforced enforced;
        ASSERT_TRUE(enforced.ok());
        NewLinks();
        links->SelectLink();
        ASSERT_TRUE(PumpUntil([&] { return !alerts.alerts.isEmpty(); }));
        const QString which = QStringLiteral("%1 (%2)").arg(EmulatedHidUps::kProduct, ups.Node().c_str());
        EXPECT_EQ(alerts.alerts,
                  QStringList{QStringLiteral("ShowAlert(%1,-1,false,-1)").arg(FormatPattern(Msg().msgUpsNoAccess, {which}))});
        EXPECT_EQ(view.lines.value(DisplayLine::Ups), "> " + Msg().msgUpsNoAccessLine);
        EXPECT_EQ(Now(), std::make_tuple(2, 2, 2)) << "not a lost link: the UPS is there";

        // later scans say it no more
        EmulatedHidDevice other(testbed, "USB Mouse", hid_descriptors::Keyboard());
        other.Plug();
        PumpFor(200);
        EXPECT_EQ(alerts.alerts.size(), 1);
    }

    ups.Unplug();
    ups.Plug(); // accessible again: a new node without the restriction
    ASSERT_TRUE(PumpUntil([&] { return links->Usb().UpsHidDevice() != nullptr; }));
    EXPECT_EQ(view.lines.value(DisplayLine::Ups), QString()) << "the note goes once the UPS is read";
    ASSERT_TRUE(ups.SendStatus(3));
    EXPECT_TRUE(PumpUntil([&] { return Now() == std::make_tuple(1, 1, 1); }));
}
