// What sysfs says about a hidraw node without opening it: its product name and whether it is a standard UPS.
#pragma once

#include <QString>

struct udev_device;

// The product string of the USB device behind a hidraw node (trailing newlines
// cut); empty when it has none or is not on USB. The link matches shidDevName
// against exactly this text, so the settings dialog lists it too.
QString HidrawProductName(udev_device *hidraw);

// Whether the report descriptor the kernel gives everybody in sysfs makes the
// device behind a hidraw node a standard UPS (as the link decides it for an
// opened node); false when there is no descriptor to read.
bool HidrawIsStandardUps(udev_device *hidraw);
