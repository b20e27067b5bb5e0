// The hidraw nodes listed with libudev: node, product name, USB ids, and whether each is a standard UPS.
#include "devices/hiddevicelist.h"

#include "devices/linux/hidrawsysfs.h"

#include <QStringList>

#include <algorithm>
#include <libudev.h>

namespace {

// HID_ID of the hid parent: "BUS:VENDOR:PRODUCT" in hex (0003:0000051D:00000002).
void readIds(udev_device *hidraw, HidDeviceEntry &entry)
{
    // Without a hid parent, or without HID_ID on it, the entry keeps its default ids.
    udev_device *hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    const char *id = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
    if (!id) return;
    const QStringList parts = QString::fromLatin1(id).split(QLatin1Char(':'));
    // Anything other than exactly bus, vendor and product leaves the ids unset.
    if (parts.size() != 3) return;
    bool vendorOk = false;
    bool productOk = false;
    // The bus field is skipped; vendor and product are read as hex, so "0000051D" gives 0x51D. A
    // value above 0xFFFF is refused, so the 16-bit casts below never cut bits off.
    const uint vendor = parts[1].toUInt(&vendorOk, 16);
    const uint product = parts[2].toUInt(&productOk, 16);
    if (!vendorOk || !productOk || vendor > 0xFFFF || product > 0xFFFF) return;
    entry.VendorId = static_cast<uint16_t>(vendor);
    entry.ProductId = static_cast<uint16_t>(product);
}

} // namespace

std::vector<HidDeviceEntry> ListHidDevices()
{
    std::vector<HidDeviceEntry> found;
    udev *u = udev_new();
    // Without a udev context the list is empty.
    if (!u) return found;
    udev_enumerate *enumerate = udev_enumerate_new(u);
    // If the match or the scan fails, nothing is listed, but the enumeration is still released
    // below.
    if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "hidraw") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry *item;
        udev_list_entry_foreach(item, udev_enumerate_get_list_entry(enumerate))
        {
            udev_device *dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(item));
            if (!dev) continue;
            HidDeviceEntry entry;
            if (const char *node = udev_device_get_devnode(dev)) entry.Node = QString::fromLocal8Bit(node);
            entry.Product = HidrawProductName(dev);
            readIds(dev, entry);
            entry.StandardUps = HidrawIsStandardUps(dev);
            udev_device_unref(dev);
            // A hidraw device without a device node is left out, since there is nothing to open.
            if (!entry.Node.isEmpty()) found.push_back(entry);
        }
    }
    if (enumerate) udev_enumerate_unref(enumerate);
    udev_unref(u);
    // Standard UPS devices come first, then entries by product name, and entries with the same
    // name are ordered by node.
    std::sort(found.begin(), found.end(), [](const HidDeviceEntry &a, const HidDeviceEntry &b) {
        if (a.StandardUps != b.StandardUps) return a.StandardUps;
        if (a.Product != b.Product) return a.Product < b.Product;
        return a.Node < b.Node;
    });
    return found;
}
