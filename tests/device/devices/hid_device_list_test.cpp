// The settings dialog's HID device list against emulated devices: names, ids, standard UPSes first, bad descriptors.
#include "devices/hiddevicelist.h"
#include "devices/linux/hidrawcontroller.h"
#include "emulated_hid_ups.h"
#include "hid_test_helpers.h"
#include "support/hid_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace hid_test;

namespace {

class HidDeviceList : public ::testing::Test
{
protected:
    HidTestbed testbed;
};

std::vector<QString> productsOf(const std::vector<HidDeviceEntry> &list)
{
    std::vector<QString> products;
    for (const HidDeviceEntry &e : list)
        products.push_back(e.Product);
    return products;
}

} // namespace

// A standard UPS the user may not open, the vendor-protocol UPS and a keyboard:
// the standard UPS comes first and is the only one marked, read from sysfs
// alone; the names are the ones the link matches.
TEST_F(HidDeviceList, StandardUpsFirstAndMarkedEvenWithoutAccessOthersAfterIt)
{
    for (const std::string &stem : hid_fixtures::realUpsNames()) {
        SCOPED_TRACE(stem);
        EmulatedHidDevice keyboard(testbed, "A Keyboard", hid_descriptors::Keyboard());
        EmulatedHidUps vendor(testbed);
        EmulatedHidDevice ups(testbed, "Back-UPS BK650M2-CH FW:294803G", hid_fixtures::loadDescriptor(stem));
        keyboard.Plug();
        vendor.Plug();
        ups.Plug();
        ups.MakeNodeInaccessible();

        FileModesEnforced enforced;
        ASSERT_TRUE(enforced.ok());
        const std::vector<HidDeviceEntry> list = ListHidDevices();
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].Product, QStringLiteral("Back-UPS BK650M2-CH FW:294803G"));
        EXPECT_EQ(list[0].Node, QString::fromStdString(ups.Node()));
        EXPECT_TRUE(list[0].StandardUps);
        // the emulated devices carry the vendor-protocol unit's USB ids
        EXPECT_EQ(list[0].VendorId, 0x0665);
        EXPECT_EQ(list[0].ProductId, 0x5161);
        EXPECT_EQ(productsOf({list.begin() + 1, list.end()}),
                  (std::vector<QString>{QStringLiteral("A Keyboard"), QString::fromLatin1(EmulatedHidUps::kProduct)}));
        EXPECT_FALSE(list[1].StandardUps);
        EXPECT_FALSE(list[2].StandardUps) << "the vendor protocol declares a UPS collection but no state";

        // what is listed is what the link matches its name against
        THidDeviceController controller;
        for (const HidDeviceEntry &e : list) {
            const auto *dev = e.Node == QString::fromStdString(ups.Node()) ? &ups
                              : e.Node == QString::fromStdString(vendor.Node())
                                  ? static_cast<EmulatedHidDevice *>(&vendor)
                                  : &keyboard;
            EXPECT_EQ(controller.ProductOf(QString::fromStdString(dev->Syspath())), e.Product);
        }
    }
}

// Descriptors the parser cannot make a UPS of, and devices without a product
// or a descriptor at all: listed, unmarked, no crash.
TEST_F(HidDeviceList, BrokenOrMissingDescriptorsAreListedUnmarked)
{
    struct Row
    {
        const char *why;
        HidBytes descriptor;
    };
    const HidBytes real = hid_fixtures::loadDescriptor("apc-back-ups-cs-500");
    ASSERT_GT(real.size(), 40u);
    const Row rows[] = {
        {"no descriptor in sysfs", {}},
        {"a UPS collection cut before any field", {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x85}},
        {"a long item running past the end", {0xFE, 0xFF, 0x01, 0x02}},
        {"collections opened and never closed",
         HidBytes(2000, 0xA1)}, // every other byte a collection of kind 0xA1
        {"a real UPS's first 40 bytes", HidBytes(real.begin(), real.begin() + 40)},
        {"noise", {0x13, 0x37, 0xFF, 0x00, 0x8C, 0x42, 0xC0, 0xC0, 0xB5}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.why);
        EmulatedHidDevice device(testbed, "Odd Device", row.descriptor);
        device.Plug();
        const std::vector<HidDeviceEntry> list = ListHidDevices();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].Product, QStringLiteral("Odd Device"));
        EXPECT_FALSE(list[0].StandardUps);
        device.Unplug();
    }

    EmulatedHidDevice nameless(testbed, "", hid_fixtures::loadDescriptor("cyberpower-ec850lcd"));
    nameless.Plug();
    const std::vector<HidDeviceEntry> list = ListHidDevices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Product, QString());
    EXPECT_TRUE(list[0].StandardUps) << "found by its descriptor, even without a name";
}
