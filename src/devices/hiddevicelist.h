// The HID devices attached now, for the settings dialog's product-name list and the access check.
#pragma once

#include <QString>

#include <vector>

struct HidDeviceInfo
{
    QString Product;  // the USB product string; empty when it has none
    QString VendorId; // four lower-case hex digits, empty when not on USB
    QString Node;     // /dev/hidrawN
    // The node could be opened for reading and writing.
    bool Accessible = false;
    // Its descriptor says it is a standard UPS (known only when accessible).
    bool StandardUps = false;
};

// The USB vendor ids of the UPS makers the package's udev rule names.
bool IsKnownUpsVendor(const QString &vendorId);

// Every hidraw node, standard UPSes first, then by product name.
std::vector<HidDeviceInfo> ListHidDevices();
