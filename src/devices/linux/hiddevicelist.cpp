// The hidraw nodes listed with libudev: product, vendor, whether they open, whether they are a standard UPS.
#include "devices/hiddevicelist.h"

#include "devices/hiddescriptorparser.h"
#include "devices/hidpowerdevice.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

bool readsAsStandardUps(int fd)
{
    int size = 0;
    if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) return false;
    auto desc = std::make_unique<hidraw_report_descriptor>();
    desc->size = static_cast<uint32_t>(size);
    if (::ioctl(fd, HIDIOCGRDESC, desc.get()) < 0) return false;
    const uint32_t got = std::min<uint32_t>(desc->size, static_cast<uint32_t>(size));
    return HidPowerDevice::IsStandardUps(parseHidDescriptor(desc->value, got));
}

QString usbAttribute(udev_device *dev, const char *name)
{
    udev_device *usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
    const char *value = usb ? udev_device_get_sysattr_value(usb, name) : nullptr;
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

} // namespace

bool IsKnownUpsVendor(const QString &vendorId)
{
    // APC, CyberPower, Eaton/MGE, Tripp Lite, Powercom, Liebert, and the
    // vendor-protocol units
    static const char *const kVendors[] = {"051d", "0764", "0463", "09ae", "0d9f", "10af", "0665"};
    return std::any_of(std::begin(kVendors), std::end(kVendors),
                       [&](const char *v) { return vendorId.compare(QLatin1String(v), Qt::CaseInsensitive) == 0; });
}

std::vector<HidDeviceInfo> ListHidDevices()
{
    std::vector<HidDeviceInfo> found;
    udev *u = udev_new();
    if (!u) return found;
    udev_enumerate *enumerate = udev_enumerate_new(u);
    if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "hidraw") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry *entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            udev_device *dev = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
            if (!dev) continue;
            HidDeviceInfo info;
            const char *node = udev_device_get_devnode(dev);
            info.Node = node ? QString::fromLocal8Bit(node) : QString();
            info.Product = usbAttribute(dev, "product");
            info.VendorId = usbAttribute(dev, "idVendor");
            udev_device_unref(dev);
            if (info.Node.isEmpty()) continue;
            int fd;
            do {
                fd = ::open(info.Node.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
            } while (fd < 0 && errno == EINTR);
            info.Accessible = fd >= 0;
            if (fd >= 0) {
                info.StandardUps = readsAsStandardUps(fd);
                ::close(fd);
            }
            found.push_back(info);
        }
    }
    if (enumerate) udev_enumerate_unref(enumerate);
    udev_unref(u);
    std::stable_sort(found.begin(), found.end(), [](const HidDeviceInfo &a, const HidDeviceInfo &b) {
        if (a.StandardUps != b.StandardUps) return a.StandardUps;
        return a.Product.localeAwareCompare(b.Product) < 0;
    });
    return found;
}
