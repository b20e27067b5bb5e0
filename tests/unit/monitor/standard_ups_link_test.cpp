// A standard UPS's reports to states: the call orders, ACPresent over Discharging, low flags, polls that fail.
#include "monitor/standardupslink.h"

#include "devices/hidpowerdevice.h"
#include "fakes/fake_hid.h"
#include "fakes/fake_power_states.h"
#include "support/hid_fixtures.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;
using hid_fixtures::bytesOf;

std::shared_ptr<const HidDescriptor> load(const std::string &stem)
{
    const Bytes bytes = hid_fixtures::loadDescriptor(stem);
    return std::make_shared<const HidDescriptor>(parseHidDescriptor(bytes.data(), bytes.size()));
}

std::shared_ptr<const HidDescriptor> parse(const Bytes &bytes)
{
    return std::make_shared<const HidDescriptor>(parseHidDescriptor(bytes.data(), bytes.size()));
}

// The link over a device without a feature channel: the test hands it input
// reports and poll rounds itself.
class StandardLink : public ::testing::Test
{
protected:
    void Use(std::shared_ptr<const HidDescriptor> d)
    {
        ASSERT_TRUE(HidPowerDevice::IsStandardUps(*d));
        link = std::make_unique<StandardUpsLink>(states, device, std::move(d));
        EXPECT_EQ(link->Poller(), nullptr);
    }
    // An input report as "id b1 b2 ..." in hex; the calls it made.
    QStringList Input(const char *hex)
    {
        log.entries.clear();
        const Bytes r = bytesOf(hex);
        link->InputReport(r[0], r.data() + 1, int(r.size()) - 1);
        return log.entries;
    }
    QStringList Round(std::vector<HidFeaturePoller::Answer> answers)
    {
        log.entries.clear();
        link->PollRound(answers);
        return log.entries;
    }

    CallLog log;
    FakePowerStates states{&log};
    FakeHidDevice device{&log, QStringLiteral("Back-UPS"), 0, true, nullptr};
    std::unique_ptr<StandardUpsLink> link;
};

HidFeaturePoller::Answer ok(const char *hex)
{
    const Bytes r = bytesOf(hex);
    return {r[0], true, Bytes(r.begin() + 1, r.end())};
}
HidFeaturePoller::Answer failed(uint8_t id)
{
    return {id, false, {}};
}

} // namespace

TEST_F(StandardLink, ApcPresentStatusGoesThroughOutageLowBatteryAndRecovery)
{
    Use(load("apc-back-ups-bk650m2-ch"));
    // report 0x16: bit 0 Charging, 1 Discharging, 2 ACPresent, 3 BatteryPresent,
    // 4 ShutdownImminent, 5 RemainingTimeLimitExpired
    struct Row
    {
        const char *why;
        const char *report;
        QStringList calls;
    };
    const Row rows[] = {
        {"on mains, Discharging set as this unit does (16 0e 00)", "16 0e 00",
         Entries({"Details(-,-,0)", "Battery(1,false)", "Mains(1,false)", "Link(1,false)"})},
        {"mains fails", "16 0a 00",
         Entries({"Details(-,-,0)", "Battery(1,false)", "Mains(0,false)", "Link(1,false)"})},
        {"battery low: ShutdownImminent on battery", "16 1a 00",
         Entries({"Details(-,-,0)", "Mains(0,false)", "Battery(0,false)", "Link(1,false)"})},
        {"RemainingTimeLimitExpired alone is low too", "16 2a 00",
         Entries({"Details(-,-,0)", "Mains(0,false)", "Battery(0,false)", "Link(1,false)"})},
        {"mains back while the flag stays: no alarm, shown as a detail", "16 3d 00",
         Entries({"Details(-,-,1)", "Battery(1,false)", "Mains(1,false)", "Link(1,false)"})},
        {"charged", "16 0d 00", Entries({"Details(-,-,0)", "Battery(1,false)", "Mains(1,false)", "Link(1,false)"})},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(Input(row.report), row.calls);
    }
    // charge and runtime from their own reports; 65535 is "unknown"
    EXPECT_EQ(Input("0c 5a").first(), QStringLiteral("Details(90,-,0)"));
    EXPECT_EQ(Round({ok("0f 22 0e")}).first(), QStringLiteral("Details(90,3618,0)"));
    EXPECT_EQ(Round({ok("0f ff ff")}).first(), QStringLiteral("Details(90,-,0)"));
    // a charge above 100 (as some firmware reports) is 100
    EXPECT_EQ(Input("0c c8").first(), QStringLiteral("Details(100,-,0)"));
}

TEST_F(StandardLink, TheNewestReportCarryingAUsageWins)
{
    Use(load("apc-back-ups-bk650m2-ch"));
    Input("16 0a 00"); // on battery by the status report
    // ACPresent also sits in report 0x13: its newer value decides
    EXPECT_EQ(Input("13 01"),
              Entries({"Details(-,-,0)", "Battery(1,false)", "Mains(1,false)", "Link(1,false)"}));
    // and a feature answer of 0x16 after it decides again
    EXPECT_EQ(Round({ok("16 0a 00")}),
              Entries({"Details(-,-,0)", "Battery(1,false)", "Mains(0,false)", "Link(1,false)"}));
    // a short answer leaves what did not arrive as it was: the low flag of
    // report 0x14 carries nothing in an empty answer
    EXPECT_EQ(Round({ok("14")}),
              Entries({"Details(-,-,0)", "Battery(1,false)", "Mains(0,false)", "Link(1,false)"}));
    EXPECT_EQ(Round({ok("14 01")}),
              Entries({"Details(-,-,0)", "Mains(0,false)", "Battery(0,false)", "Link(1,false)"}));
}

TEST_F(StandardLink, WithoutACPresentDischargingDecidesAndWithNeitherTheStatesAreUnknown)
{
    // Input report 1: Discharging (bit 0), BelowRemainingCapacityLimit (bit 1)
    const Bytes onlyDischarging = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x85, 0x75, 0x01,
                                   0x95, 0x02, 0x15, 0x00, 0x25, 0x01, 0x09, 0x45, 0x09, 0x42, 0x81, 0x02,
                                   0x95, 0x06, 0x81, 0x03, 0xC0};
    Use(parse(onlyDischarging));
    EXPECT_EQ(Input("01 00"), Entries({"Details(-,-,0)", "Battery(1,false)", "Mains(1,false)", "Link(1,false)"}));
    EXPECT_EQ(Input("01 01"), Entries({"Details(-,-,0)", "Battery(1,false)", "Mains(0,false)", "Link(1,false)"}));
    EXPECT_EQ(Input("01 03"), Entries({"Details(-,-,0)", "Mains(0,false)", "Battery(0,false)", "Link(1,false)"}));

    // a UPS whose reports carry the charge and a low flag: nothing says where the power comes from
    const Bytes onlyCharge = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x02, 0x05, 0x85, 0x75,
                              0x08, 0x95, 0x02, 0x26, 0xFF, 0x00, 0x09, 0x66, 0x09, 0x42, 0x81,
                              0x02, 0xC0};
    Use(parse(onlyCharge));
    EXPECT_EQ(Input("02 50 00"), Entries({"Details(80,-,0)", "Battery(2,false)", "Mains(2,false)", "Link(1,false)"}));
    // an empty report decodes nothing and still says the link is there
    EXPECT_EQ(Input("02"), Entries({"Details(80,-,0)", "Battery(2,false)", "Mains(2,false)", "Link(1,false)"}));
}

TEST_F(StandardLink, ThreeFailedPollRoundsLoseTheLinkUntilTheDeviceAnswersAgain)
{
    Use(load("cyberpower-ec850lcd"));
    // CyberPower status report 0x0b: bit 0 ACPresent, bit 1 Charging, bit 2 Discharging
    EXPECT_EQ(Round({ok("0b 03"), failed(0x08)}).last(), QStringLiteral("Link(1,false)"));
    EXPECT_TRUE(Round({failed(0x0b), failed(0x08)}).isEmpty());
    EXPECT_TRUE(Round({failed(0x0b), failed(0x08)}).isEmpty());
    EXPECT_EQ(Round({failed(0x0b), failed(0x08)}),
              Entries({"Details(-,-,0)", "Link(0,false)", "Mains(2,false)", "Battery(2,false)"}));
    EXPECT_TRUE(link->Lost());
    // reported once
    EXPECT_TRUE(Round({failed(0x0b), failed(0x08)}).isEmpty());
    // back by itself: the values read before the loss are gone, so a round
    // that answers only the status report decides alone
    EXPECT_EQ(Round({ok("0b 04"), failed(0x08)}),
              Entries({"Details(-,-,0)", "Battery(1,false)", "Mains(0,false)", "Link(1,false)"}));
    EXPECT_FALSE(link->Lost());

    // an input report between failed rounds starts the count again
    Round({failed(0x0b)});
    Round({failed(0x0b)});
    Input("0b 03");
    EXPECT_TRUE(Round({failed(0x0b)}).isEmpty());
    EXPECT_TRUE(Round({failed(0x0b)}).isEmpty());
    EXPECT_FALSE(link->Lost());
}

TEST(HidPowerDevice, StandardOnlyWithAPowerCollectionAndAStateUsage)
{
    struct Row
    {
        std::string stem;
        std::vector<uint8_t> polled;
        int shutdownId, startupId; // 0: none
    };
    const Row rows[] = {
        {"apc-back-ups-bk650m2-ch", {0x0C, 0x0F, 0x13, 0x14, 0x16, 0x22, 0x23, 0x7A}, 0x15, 0},
        // this old unit has no timer of the standard or of APC's own usages
        {"apc-back-ups-cs-500", {0x06, 0x0C, 0x13, 0x14}, 0, 0},
        {"cyberpower-ec850lcd", {0x08, 0x0B}, 0x15, 0x16},
        {"eaton-santak-tg-box-850", {0x01, 0x06}, 0x09, 0x0A},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stem);
        const auto d = load(row.stem);
        EXPECT_TRUE(HidPowerDevice::IsStandardUps(*d));
        const HidPowerDevice power(d);
        EXPECT_EQ(power.PolledFeatureReports(), row.polled);
        EXPECT_EQ(power.ShutdownTimer() ? power.ShutdownTimer()->ReportId : 0, row.shutdownId);
        EXPECT_EQ(power.StartupTimer() ? power.StartupTimer()->ReportId : 0, row.startupId);
    }
    // the vendor protocol's devices declare a UPS collection with no state usage
    const Bytes vendor = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
                          0x09, 0x01, 0x95, 0x08, 0x81, 0x02, 0x09, 0x01, 0x95, 0x08, 0x91, 0x02, 0xC0};
    EXPECT_FALSE(HidPowerDevice::IsStandardUps(*parse(vendor)));
    const Bytes keyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,
                            0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0};
    EXPECT_FALSE(HidPowerDevice::IsStandardUps(*parse(keyboard)));
    // a Power Supply collection counts as well
    const Bytes supply = {0x05, 0x84, 0x09, 0x05, 0xA1, 0x01, 0x05, 0x85, 0x75, 0x01, 0x95, 0x01, 0x25,
                          0x01, 0x09, 0xD0, 0x81, 0x02, 0x95, 0x07, 0x81, 0x03, 0xC0};
    EXPECT_TRUE(HidPowerDevice::IsStandardUps(*parse(supply)));
}
