// Product name and standard-UPS test of a hidraw node from sysfs, shared by the controller and the device list.
#include "devices/linux/hidrawsysfs.h"

#include "devices/hiddescriptorparser.h"
#include "devices/hidpowerdevice.h"

#include <QFile>

#include <libudev.h>
#include <linux/hid.h>

QString HidrawProductName(udev_device *hidraw)
{
    QString text;
    if (!hidraw) return text;
    // the parent belongs to hidraw and goes with it
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    if (!usb) return text;
    if (const char *product = udev_device_get_sysattr_value(usb, "product")) {
        text = QString::fromUtf8(product);
        while (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
    }
    return text;
}

bool HidrawIsStandardUps(udev_device *hidraw)
{
    if (!hidraw) return false;
    udev_device *hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    const char *hidPath = hid ? udev_device_get_syspath(hid) : nullptr;
    if (!hidPath) return false;
    QFile file(QString::fromLocal8Bit(hidPath) + QStringLiteral("/report_descriptor"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    // the kernel's own bound for a report descriptor
    const QByteArray bytes = file.read(HID_MAX_DESCRIPTOR_SIZE);
    const HidDescriptor descriptor =
        parseHidDescriptor(reinterpret_cast<const uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    return HidPowerDevice::IsStandardUps(descriptor);
}
