// The HID controller on Linux: hidraw devices listed with libudev and followed through udev events.
#pragma once

#include "devices/hiddevice.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

class THidDevice;
class UdevMonitor;
struct UdevEvent;
struct udev;

class THidDeviceController final : public HidDeviceController
{
    Q_OBJECT
public:
    // The first scan is posted, so the devices already plugged in are announced
    // only after the creator has returned to the event loop and set its handlers.
    explicit THidDeviceController(QObject *owner = nullptr);
    // Destroys the devices nobody holds; a claimed device is marked unplugged,
    // its reading is stopped, and it is left to its holder (handed to the
    // owner, so it is freed with it when the holder does not delete it).
    ~THidDeviceController() override;

    void ReleaseDevice(HidDevice *&device) override;

    // The full rescan: removals of devices gone, then arrivals of new ones.
    // A rescan asked for while one runs (from inside a handler) runs right
    // after it instead of being lost.
    void DeviceChange();

    // The devices listed, present or (claimed and) unplugged, in list order.
    std::vector<HidDevice *> DeviceList() const;

    udev *Udev() const { return m_udev; }
    // The product string of the USB device behind a hidraw node; empty when
    // it cannot be read.
    QString ProductOf(const QString &syspath) const;

private:
    friend class THidDevice;

    void HotPlug(const std::vector<UdevEvent> &events);
    void Rescan();
    struct Inaccessible
    {
        QString syspath;
        QString devnode;
    };
    // The nodes that open, as devices; those that exist but may not be opened
    // go to noAccess.
    std::vector<std::unique_ptr<THidDevice>> ScanHidInterfaces(std::vector<Inaccessible> &noAccess);
    // Says OnNoAccess once for each node of the scan not said before.
    void AnnounceNoAccess(const std::vector<Inaccessible> &noAccess);
    // Whether the report descriptor (which sysfs gives to everybody) makes
    // the device behind a hidraw node a standard UPS.
    bool StandardUpsBySysfs(const QString &syspath) const;
    // Called by a device's destructor: takes it off the list.
    void Forget(THidDevice *device);

    udev *m_udev = nullptr;
    UdevMonitor *m_monitor = nullptr;
    std::vector<THidDevice *> m_devices;
    // Nodes named by a remove uevent and not added back since: left out of
    // scans even while sysfs still shows them.
    QSet<QString> m_removed;
    // Nodes said by OnNoAccess, until a scan no longer finds them so.
    QSet<QString> m_noAccessSaid;
    bool m_inChange = false;
    bool m_changePending = false;
};
