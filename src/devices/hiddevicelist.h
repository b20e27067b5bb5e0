// The HID devices attached now, for the settings dialog's product-name list.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

struct HidDeviceEntry
{
    QString Node;    // /dev/hidrawN
    QString Product; // the USB product string the link matches; empty when it has none
    uint16_t VendorId = 0;
    uint16_t ProductId = 0;
    // The report descriptor declares a HID Power Device (a UPS or a power
    // supply that reports its state): the link reads it the standard way.
    bool StandardUps = false;

    bool operator==(const HidDeviceEntry &) const = default;
};

// Every hidraw node, standard UPSes first, each group by product name then
// node. Read from sysfs alone: a node the user may not open is listed too, and
// nothing is sent to any device. Empty when udev cannot be asked.
std::vector<HidDeviceEntry> ListHidDevices();
