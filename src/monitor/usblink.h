// UsbLink: the UPS's own HID device (status reports, keep-alive, loss and feed timers).
#pragma once

#include "monitor/upslink.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class Alerts;
class HidDevice;
class HidDeviceController;
class PowerStates;
struct HidNoAccess;
class StandardUpsLink;

// For the keyword "USB" in place of a port name: the HID device whose product
// string is exactly the setting shidDevName; an empty name also takes the
// first standard UPS found. A device whose descriptor makes it a standard UPS
// (HID Power Device class) is read by StandardUpsLink, with no keep-alive.
// Any other speaks the vendor protocol: the first byte of each input report
// is a status code; a two-byte output report every 500 ms keeps the UPS
// reporting. A removal not followed by a return within 2 s is a lost link.
// A UPS that is plugged in but may not be opened is said once, in the warning
// window (with what to do) and on display line 6.
class UsbLink : public QObject, public UpsLink
{
    Q_OBJECT

public:
    using ControllerFactory = std::function<std::unique_ptr<HidDeviceController>()>;

    // The keyword of the USB link in place of a port name (exact case).
    static const QString kUsb;

    // makeController creates the HID controller each time the link opens.
    UsbLink(PowerStates &states, Alerts &alerts, ControllerFactory makeController, QObject *parent = nullptr);
    ~UsbLink() override;

    bool Serves(const QString &port) const override;
    // Creates the controller; the devices it announces are matched to hidName.
    void Open(const QString &port, const QString &hidName) override;
    // Releases the device and destroys the controller. The loss and feed
    // timers run on: a loss that is due is still reported once.
    void Close() override;

    void HidArrival(HidDevice *device);
    void HidRemoval(HidDevice *device);
    // A node the controller may not open: said when it is the UPS this link
    // would take.
    void HidNoPermission(const HidNoAccess &device);
    void HidStatusReport(HidDevice *HidDev, uint8_t ReportID, const uint8_t *Data, int Size);
    // The loss report, two seconds after a removal.
    void tmLoseTimer();
    void tmFeedTimer();

    HidDeviceController *HidController() const { return m_hidController.get(); }
    HidDevice *UpsHidDevice() const { return m_upsHidDevice; }
    // The reading of the held device when it is a standard UPS, else null.
    StandardUpsLink *StandardUps() const { return m_standardUps.get(); }

    QTimer tmLose; // 2000 ms, USB link loss
    QTimer tmFeed; // 500 ms, USB keep-alive

private:
    bool matchesSelectedName(HidDevice *device) const;

    PowerStates &m_states;
    Alerts &m_alerts;
    ControllerFactory m_makeController;

    bool m_selected = false;
    QString m_selectedHidName;
    std::unique_ptr<HidDeviceController> m_hidController;
    HidDevice *m_upsHidDevice = nullptr;
    std::unique_ptr<StandardUpsLink> m_standardUps;
};
