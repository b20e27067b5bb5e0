// Standard USB UPSes end to end: four real descriptors on emulated hidraw nodes, read by the real controller,
// link selection and status model, with input reports and by polling alone.
#include "../devices/emulated_standard_ups.h"
#include "../devices/hid_test_helpers.h"
#include "chain_fixture.h"
#include "devices/hidpowerdevice.h"
#include "lang/messages.h"
#include "monitor/powerstatus.h"
#include "monitor/standardupslink.h"
#include "support/hid_fixtures.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

constexpr const char *kProduct = "Back-UPS ES 700";

class StandardUpsChain : public UsbChainTest, public ::testing::WithParamInterface<std::string>
{
protected:
    StandardUpsChain() : UsbChainTest(true) {}

    void SetUp() override
    {
        UsbChainTest::SetUp();
        settings.Set(Setting::shidDevName, kProduct);
        ups = std::make_unique<EmulatedStandardUps>(testbed, kProduct, hid_fixtures::loadDescriptor(GetParam()));
        // the APC unit reports Discharging on mains as well: read as on mains
        ups->SetDischargingOnMains(GetParam() == "apc-back-ups-bk650m2-ch");
    }
    void TearDown() override
    {
        UsbChainTest::TearDown();
        ups.reset();
    }

    // Waits (bounded) until the states are the ones expected.
    bool Reaches(States expected, int boundMs = 5000)
    {
        return PumpUntil([&] { return Now() == expected; }, boundMs);
    }

    std::unique_ptr<EmulatedStandardUps> ups;
};

const States kOnMains{1, 1, 1};
const States kOnBattery{0, 1, 1};
const States kBatteryLow{0, 0, 1};
const States kLost{2, 2, 0};

} // namespace

TEST_P(StandardUpsChain, OutageLowBatteryAndRecoveryWithInputReports)
{
    ups->Plug();
    SelectAndHold(*ups);
    ASSERT_NE(links->Usb().StandardUps(), nullptr) << "read as a standard UPS";
    ASSERT_TRUE(Reaches(kOnMains));
    EXPECT_EQ(view.lines.value(DisplayLine::Ups), PowerStatus::DetailsText(status.CurrentUpsDetails()).prepend("> "));

    ASSERT_TRUE(ups->SetMains(false));
    ASSERT_TRUE(Reaches(kOnBattery, 1000)) << "an input report is seen at once, not at the next poll";
    ASSERT_TRUE(ups->SetCharge(35, 600));
    ASSERT_TRUE(ups->SetLow(true));
    ASSERT_TRUE(Reaches(kBatteryLow, 1000));
    EXPECT_EQ(status.CurrentUpsDetails().Charge, 35);
    ASSERT_TRUE(ups->SetMains(true));
    ASSERT_TRUE(Reaches(kOnMains, 1000));
    // low while recharging: no alarm, shown on line 6
    ASSERT_TRUE(PumpUntil([&] { return status.CurrentUpsDetails().LowOnMains; }));
    EXPECT_TRUE(view.lines.value(DisplayLine::Ups).contains(Msg().msgUpsLowCharging));
    EXPECT_TRUE(view.trayDetails.contains(Msg().msgUpsLowCharging));

    // the class has no keep-alive: nothing was written to the node
    PumpFor(1200);
    EXPECT_TRUE(ups->OutputReports().empty());
    // control requests stay 20 ms apart
    const auto reads = ups->FeatureReadTimes();
    ASSERT_GE(reads.size(), 2u);
    for (std::size_t i = 1; i < reads.size(); ++i)
        EXPECT_GE(reads[i] - reads[i - 1], std::chrono::milliseconds(19)) << i;
}

TEST_P(StandardUpsChain, PollingAloneFollowsTheUpsAndShortAnswersAreRead)
{
    ups->SetPollOnly(true);
    ups->Plug();
    SelectAndHold(*ups);
    ASSERT_TRUE(Reaches(kOnMains));
    ups->SetMains(false);
    ASSERT_TRUE(Reaches(kOnBattery, 3000)) << "within one 2 s poll";
    ups->SetLow(true);
    ASSERT_TRUE(Reaches(kBatteryLow, 3000));
    ups->SetMains(true);
    ups->SetLow(false);
    ASSERT_TRUE(Reaches(kOnMains, 3000));
    // answers cut to the id and one byte: the flags in the first byte still count
    ups->SetAnswerLength(2);
    ups->SetMains(false);
    // (every one of these units has ACPresent within the first byte of a report)
    ASSERT_TRUE(Reaches(kOnBattery, 3000));
    PumpFor(4500);
    EXPECT_EQ(Now(), kOnBattery) << "a short answer is no failed poll";
}

TEST_P(StandardUpsChain, FailedPollsLoseTheLinkAndItComesBackByItself)
{
    ups->SetPollOnly(true);
    ups->Plug();
    SelectAndHold(*ups);
    ASSERT_TRUE(Reaches(kOnMains));
    const int errors[] = {EPIPE, EIO};
    for (int error : errors) {
        SCOPED_TRACE(error);
        ups->SetAnswerError(error);
        // three rounds 2 s apart
        ASSERT_TRUE(Reaches(kLost, 8000));
        EXPECT_EQ(status.CurrentUpsDetails(), UpsDetails{});
        ups->SetAnswerError(0);
        ASSERT_TRUE(Reaches(kOnMains, 3000));
    }
    // answers with another report's id or of no bytes are failures too
    ups->SetAnswerWrongId(true);
    ASSERT_TRUE(Reaches(kLost, 8000));
    ups->SetAnswerWrongId(false);
    ups->SetAnswerLength(0);
    PumpFor(4500);
    EXPECT_EQ(Now(), kLost) << "empty answers never bring it back";
    ups->SetAnswerLength(std::nullopt);
    ASSERT_TRUE(Reaches(kOnMains, 3000));
}

TEST_P(StandardUpsChain, UnplugAndReplug)
{
    // an empty name takes the first standard UPS: nothing to type
    settings.Set(Setting::shidDevName, "");
    EmulatedHidDevice keyboard(testbed, "USB Keyboard", hid_descriptors::Keyboard());
    keyboard.Plug();
    ups->Plug();
    SelectAndHold(*ups);
    ASSERT_TRUE(Reaches(kOnMains));
    ups->Unplug();
    ASSERT_TRUE(Reaches({2, 2, 0}, 4000)) << "the 2 s loss timer";
    ups->Plug();
    ASSERT_TRUE(PumpUntil([&] { return links->Usb().UpsHidDevice() != nullptr; }));
    ASSERT_TRUE(Reaches(kOnMains));
    ups->SetMains(false);
    ASSERT_TRUE(Reaches(kOnBattery, 3000));
}

// With no product name set, a standard UPS the user may not open is known by
// the descriptor sysfs gives to everybody, and said once with what to do.
TEST_P(StandardUpsChain, AStandardUpsThatMayNotBeOpenedIsSaidWithoutAName)
{
    settings.Set(Setting::shidDevName, "");
    ups->Plug();
    ups->MakeNodeInaccessible();
    hid_test::FileModesEnforced enforced;
    ASSERT_TRUE(enforced.ok());
    NewLinks();
    links->SelectLink();
    ASSERT_TRUE(PumpUntil([&] { return !alerts.alerts.isEmpty(); }));
    EXPECT_EQ(alerts.alerts.size(), 1);
    EXPECT_TRUE(alerts.alerts.value(0).contains(QString::fromStdString(ups->Node())))
        << alerts.alerts.join('|').toStdString();
    EXPECT_EQ(view.lines.value(DisplayLine::Ups), "> " + Msg().msgUpsNoAccessLine);
    EXPECT_EQ(Now(), (States{2, 2, 2}));
}

INSTANTIATE_TEST_SUITE_P(RealDescriptors, StandardUpsChain, ::testing::ValuesIn(hid_fixtures::realUpsNames()),
                         [](const auto &info) {
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });
