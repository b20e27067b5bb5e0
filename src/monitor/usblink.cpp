// The USB link: the UPS's HID device matched by name, its status codes, keep-alive, removal and loss.
#include "monitor/usblink.h"

#include "alerts/alerts.h"
#include "devices/hiddevice.h"
#include "devices/hidpowerdevice.h"
#include "lang/messages.h"
#include "monitor/powerstates.h"
#include "monitor/standardupslink.h"
#include "monitor/upsstatusrows.h"
#include "platform/timer_enable.h"

namespace {

// The keep-alive output report: always two bytes, whatever the device's
// output report length.
constexpr uint8_t kKeepAlive[2] = {0x00, 0x02};

// The device's descriptor when it makes it a standard UPS, else null.
std::shared_ptr<const HidDescriptor> standardUpsDescriptor(HidDevice *device)
{
    std::shared_ptr<const HidDescriptor> d = device->Descriptor();
    return d && HidPowerDevice::IsStandardUps(*d) ? d : nullptr;
}

} // namespace

const QString UsbLink::kUsb = QStringLiteral("USB");

UsbLink::UsbLink(PowerStates &states, Alerts &alerts, ControllerFactory makeController, QObject *parent)
    : QObject(parent), m_states(states), m_alerts(alerts), m_makeController(std::move(makeController))
{
    tmLose.setInterval(2000);
    tmFeed.setInterval(500);
    connect(&tmLose, &QTimer::timeout, this, &UsbLink::tmLoseTimer);
    connect(&tmFeed, &QTimer::timeout, this, &UsbLink::tmFeedTimer);
}

UsbLink::~UsbLink()
{
    m_standardUps.reset();
    // the program releases nothing at its end: the controller marks a held
    // device unplugged and hands it to us, so it goes with this object
    if (m_hidController) {
        m_hidController->OnArrival = nullptr;
        m_hidController->OnRemoval = nullptr;
        m_hidController->OnNoAccess = nullptr;
    }
}

bool UsbLink::Serves(const QString &port) const
{
    return port == kUsb;
}

void UsbLink::Open(const QString &, const QString &hidName)
{
    m_selected = true;
    m_selectedHidName = hidName;
    m_hidController = m_makeController();
    if (!m_hidController) return;
    // a device the controller still holds when it goes is handed to its parent
    m_hidController->setParent(this);
    // the controller announces the devices already plugged in only after we
    // have returned to the event loop, so both handlers are in place first
    m_hidController->OnArrival = [this](HidDevice *device) { HidArrival(device); };
    m_hidController->OnRemoval = [this](HidDevice *device) { HidRemoval(device); };
    m_hidController->OnNoAccess = [this](const HidNoAccess &device) { HidNoPermission(device); };
}

void UsbLink::Close()
{
    m_selected = false;
    m_standardUps.reset();
    if (m_upsHidDevice && m_hidController) m_hidController->ReleaseDevice(m_upsHidDevice);
    m_upsHidDevice = nullptr;
    m_hidController.reset();
}

void UsbLink::tmLoseTimer()
{
    tmLose.stop();
    // a device came back within the two seconds
    if (m_upsHidDevice) return;
    if (m_states.CurrentUpsDetails() != UpsDetails{}) m_states.SetUpsDetails({});
    m_states.SetLinkState(UpsState::Off, false);
    m_states.SetMainsState(UpsState::Unknown, false);
    m_states.SetBatteryState(UpsState::Unknown, false);
}

bool UsbLink::matchesSelectedName(HidDevice *device) const
{
    // exact and case-sensitive; an empty name matches an unreadable product
    return device->ProductText() == m_selectedHidName;
}

void UsbLink::HidArrival(HidDevice *device)
{
    if (!device) return;
    std::shared_ptr<const HidDescriptor> standard = standardUpsDescriptor(device);
    // with no name set, the first standard UPS is the one: nothing to type
    const bool takeAnyUps = m_selectedHidName.isEmpty() && standard && !m_upsHidDevice;
    if (!takeAnyUps && !matchesSelectedName(device)) return;
    if (!device->ClaimDevice()) return;
    m_upsHidDevice = device;
    // a UPS refused earlier is readable now (the rule installed, plugged again)
    if (m_states.CurrentUpsDetails().NoAccess) m_states.SetUpsDetails({});
    m_standardUps.reset();
    if (device->OpenedForReadWrite() && standard) {
        tmLose.stop();
        m_standardUps = std::make_unique<StandardUpsLink>(m_states, *device, std::move(standard));
        device->SetDataHandler([this](HidDevice *dev, uint8_t id, const uint8_t *data, int size) {
            if (m_standardUps && dev == m_upsHidDevice) m_standardUps->InputReport(id, data, size);
        });
        // the class has no keep-alive
        tmFeed.stop();
    } else if (device->OpenedForReadWrite()) {
        tmLose.stop();
        device->SetDataHandler([this](HidDevice *dev, uint8_t id, const uint8_t *data, int size) {
            HidStatusReport(dev, id, data, size);
        });
        EnableTimer(tmFeed);
    } else {
        // claimed but never read: the states stay as they are
        device->SetDataHandler(nullptr);
    }
}

void UsbLink::HidRemoval(HidDevice *device)
{
    if (!device || (device != m_upsHidDevice && !matchesSelectedName(device))) return;
    m_standardUps.reset();
    HidDevice *released = device;
    if (m_hidController) m_hidController->ReleaseDevice(released);
    m_upsHidDevice = nullptr;
    EnableTimer(tmLose);
    tmFeed.stop();
}

void UsbLink::HidNoPermission(const HidNoAccess &device)
{
    if (!m_selected || m_upsHidDevice) return;
    const bool named = !m_selectedHidName.isEmpty() && device.ProductText == m_selectedHidName;
    if (!named && !(m_selectedHidName.isEmpty() && device.StandardUps)) return;
    UpsDetails details = m_states.CurrentUpsDetails();
    details.NoAccess = true;
    m_states.SetUpsDetails(details);
    const QString which = device.ProductText.isEmpty()
                              ? device.DevNode
                              : QStringLiteral("%1 (%2)").arg(device.ProductText, device.DevNode);
    m_alerts.ShowAlert(FormatPattern(Msg().msgUpsNoAccess, {which}), std::nullopt, false, -1);
}

void UsbLink::HidStatusReport(HidDevice *, uint8_t, const uint8_t *Data, int Size)
{
    // the first data byte; an empty report has no code at all
    ApplyUpsStatusCode(m_states, Size > 0 && Data ? int(Data[0]) : int(kUpsStatusUnknown));
    m_states.SetLinkState(UpsState::Normal, false);
}

void UsbLink::tmFeedTimer()
{
    if (!m_selected || !m_upsHidDevice || m_standardUps) return;
    m_upsHidDevice->WriteReport(kKeepAlive, 2);
}
