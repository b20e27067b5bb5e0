// hidraw enumeration, hot-plug monitor and the rescan that announces arrivals and removals.
#include "devices/linux/hidrawcontroller.h"

#include "devices/linux/hidrawdevice.h"
#include "devices/linux/hidrawsysfs.h"
#include "devices/linux/udevmonitor.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <libudev.h>

THidDeviceController::THidDeviceController(QObject *owner) : HidDeviceController(owner)
{
    m_udev = udev_new();
    if (!m_udev) return; // no device is ever listed
    m_monitor = new UdevMonitor(
        m_udev, "hidraw", [this](const std::vector<UdevEvent> &events) { HotPlug(events); }, this);
    QTimer::singleShot(0, this, &THidDeviceController::DeviceChange);
}

THidDeviceController::~THidDeviceController()
{
    OnArrival = nullptr;
    OnRemoval = nullptr;
    delete m_monitor;
    m_monitor = nullptr;
    const std::vector<THidDevice *> devices = m_devices;
    m_devices.clear();
    for (THidDevice *device : devices) {
        device->m_controller = nullptr;
        if (device->m_claimed) {
            device->MarkUnplugged();
            // no read thread outlives the controller: its handler would run
            // against an owner that may be going away
            device->StopReading();
            device->setParent(parent());
        } else {
            delete device;
        }
    }
    if (m_udev) udev_unref(m_udev);
}

void THidDeviceController::ReleaseDevice(HidDevice *&device)
{
    auto *dev = qobject_cast<THidDevice *>(device);
    device = nullptr;
    // A release already under way for this device finishes the job itself.
    if (!dev || dev->m_releasing) return;
    dev->m_releasing = true;
    QPointer<THidDevice> alive(dev);
    dev->StopReading();
    // Stopping hands over the reader's last report; whatever its handler
    // did, a device deleted meanwhile is not touched again.
    if (!alive) return;
    dev->m_releasing = false;
    dev->CloseDeviceHandle();
    if (dev->m_present)
        dev->m_claimed = false;
    else
        delete dev;
}

std::vector<HidDevice *> THidDeviceController::DeviceList() const
{
    return {m_devices.begin(), m_devices.end()};
}

void THidDeviceController::Forget(THidDevice *device)
{
    m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
}

void THidDeviceController::HotPlug(const std::vector<UdevEvent> &events)
{
    for (const UdevEvent &event : events) {
        if (event.action == "remove") {
            m_removed.insert(event.syspath);
            for (THidDevice *device : m_devices)
                if (device->m_syspath == event.syspath) device->m_removeSeen = true;
        } else if (event.action == "add") {
            m_removed.remove(event.syspath);
        }
    }
    DeviceChange();
}

void THidDeviceController::DeviceChange()
{
    if (m_inChange) {
        m_changePending = true;
        return;
    }
    // a handler may destroy the controller (a new link chosen from inside it):
    // nothing of it is touched after that
    QPointer<THidDeviceController> alive(this);
    m_inChange = true;
    try {
        do {
            m_changePending = false;
            Rescan();
        } while (alive && m_changePending);
    } catch (...) {
        if (alive) m_inChange = false;
        throw;
    }
    if (alive) m_inChange = false;
}

void THidDeviceController::Rescan()
{
    std::vector<Inaccessible> noAccess;
    std::vector<std::unique_ptr<THidDevice>> fresh = ScanHidInterfaces(noAccess);
    QPointer<THidDeviceController> self(this);
    // after a handler destroyed the controller, the scan's leftovers go
    // without touching it
    auto controllerGone = [&] {
        if (self) return false;
        for (auto &candidate : fresh)
            if (candidate) candidate->m_controller = nullptr;
        return true;
    };
    auto foundAgain = [&fresh](const QString &devInst) {
        return std::any_of(fresh.begin(), fresh.end(),
                           [&](const auto &d) { return d->m_syspath == devInst; });
    };

    // Removals, last to first. A handler may release or destroy devices, so
    // each entry is looked up again before it is touched.
    std::vector<QPointer<THidDevice>> listed(m_devices.begin(), m_devices.end());
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        THidDevice *device = *it;
        if (!device || std::find(m_devices.begin(), m_devices.end(), device) == m_devices.end()) continue;
        if (device->m_present && !device->m_removeSeen && foundAgain(device->m_syspath)) continue;
        device->MarkUnplugged();
        device->m_inNotification = true;
        // a copy: the handler may reassign the member while it runs
        if (const HidPlugHandler onRemoval = OnRemoval) onRemoval(device);
        if (controllerGone()) return;
        if (!*it) continue; // released and destroyed by the handler
        device->m_inNotification = false;
        device->CloseDeviceHandle();
        // a device being released is deleted by that release
        if (!device->m_claimed && !device->m_releasing) delete device;
    }

    // Duplicates of devices still listed as present are dropped; the rest arrive.
    for (auto &candidate : fresh) {
        const bool duplicate = std::any_of(m_devices.begin(), m_devices.end(), [&](THidDevice *d) {
            return d->m_present && d->m_syspath == candidate->m_syspath;
        });
        if (duplicate) {
            candidate->m_controller = nullptr;
            candidate.reset();
            continue;
        }
        THidDevice *device = candidate.release();
        m_devices.push_back(device);
        QPointer<THidDevice> alive(device);
        device->m_inNotification = true;
        if (const HidPlugHandler onArrival = OnArrival) onArrival(device);
        if (controllerGone()) return;
        if (!alive) continue;
        device->m_inNotification = false;
        // a handle opened for the announcement is kept only by a claimed device
        if (!device->m_claimed) device->CloseDeviceHandle();
    }
    AnnounceNoAccess(noAccess);
}

void THidDeviceController::AnnounceNoAccess(const std::vector<Inaccessible> &noAccess)
{
    QSet<QString> now;
    for (const Inaccessible &node : noAccess)
        now.insert(node.syspath);
    // a node opened since, or gone, is said again when it is refused again
    m_noAccessSaid.intersect(now);
    QPointer<THidDeviceController> self(this);
    for (const Inaccessible &node : noAccess) {
        if (m_noAccessSaid.contains(node.syspath)) continue;
        m_noAccessSaid.insert(node.syspath);
        const HidNoAccess device{node.devnode, ProductOf(node.syspath), StandardUpsBySysfs(node.syspath)};
        if (const HidNoAccessHandler onNoAccess = OnNoAccess) onNoAccess(device);
        if (!self) return; // the handler destroyed the controller
    }
}

QString THidDeviceController::ProductOf(const QString &syspath) const
{
    if (!m_udev) return QString();
    udev_device *dev = udev_device_new_from_syspath(m_udev, syspath.toLocal8Bit().constData());
    const QString text = HidrawProductName(dev);
    if (dev) udev_device_unref(dev);
    return text;
}

bool THidDeviceController::StandardUpsBySysfs(const QString &syspath) const
{
    if (!m_udev) return false;
    udev_device *dev = udev_device_new_from_syspath(m_udev, syspath.toLocal8Bit().constData());
    const bool standard = HidrawIsStandardUps(dev);
    if (dev) udev_device_unref(dev);
    return standard;
}

std::vector<std::unique_ptr<THidDevice>>
THidDeviceController::ScanHidInterfaces(std::vector<Inaccessible> &noAccess)
{
    std::vector<std::unique_ptr<THidDevice>> found;
    if (!m_udev) return found;
    udev_enumerate *enumerate = udev_enumerate_new(m_udev);
    if (!enumerate) return found;
    QSet<QString> seen;
    if (udev_enumerate_add_match_subsystem(enumerate, "hidraw") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry *entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
        {
            const char *path = udev_list_entry_get_name(entry);
            const QString syspath = QString::fromLocal8Bit(path);
            seen.insert(syspath);
            if (m_removed.contains(syspath)) continue;
            udev_device *dev = udev_device_new_from_syspath(m_udev, path);
            if (!dev) continue;
            const char *node = udev_device_get_devnode(dev);
            const QString devnode = node ? QString::fromLocal8Bit(node) : QString();
            udev_device_unref(dev);
            if (devnode.isEmpty()) continue;
            int openError = 0;
            if (auto device = THidDevice::Create(this, syspath, devnode, &openError))
                found.push_back(std::move(device));
            else if (openError == EACCES || openError == EPERM)
                noAccess.push_back({syspath, devnode});
        }
    }
    udev_enumerate_unref(enumerate);
    // a removed node that sysfs no longer shows needs no remembering
    m_removed.intersect(seen);
    return found;
}
