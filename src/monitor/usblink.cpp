// The USB link: the UPS's HID device matched by name, its status codes, keep-alive, removal and loss.
#include "monitor/usblink.h"

#include "devices/hiddevice.h"
#include "monitor/powerstates.h"
#include "monitor/statecall.h"
#include "platform/timer_enable.h"

namespace {

// The status codes in the first data byte of the UPS's input report.
constexpr int kStatusOnBattery = 1;   // mains failed, battery still fine
constexpr int kStatusBatteryLow = 2;  // mains failed, battery low
constexpr int kStatusOnMains = 3;     // mains and battery both fine
constexpr int kStatusUnreadable = -1; // an empty report: no code at all

// What each code means for the states, in the order that matters to the
// countdown; the link is reported Connected after each row. Any other code
// is treated as unreadable.
struct StatusRow
{
    int code;
    StateCall calls[2];
};
constexpr StatusRow kStatusRows[] = {
    {kStatusOnBattery,
     {{&PowerStates::SetBatteryState, UpsState::Normal}, {&PowerStates::SetMainsState, UpsState::Off}}},
    {kStatusBatteryLow,
     {{&PowerStates::SetMainsState, UpsState::Off}, {&PowerStates::SetBatteryState, UpsState::Off}}},
    {kStatusOnMains,
     {{&PowerStates::SetBatteryState, UpsState::Normal}, {&PowerStates::SetMainsState, UpsState::Normal}}},
};
constexpr StatusRow kUnknownStatus = {
    kStatusUnreadable,
    {{&PowerStates::SetBatteryState, UpsState::Unknown}, {&PowerStates::SetMainsState, UpsState::Unknown}}};

// The keep-alive output report: always two bytes, whatever the device's
// output report length.
constexpr uint8_t kKeepAlive[2] = {0x00, 0x02};

} // namespace

const QString UsbLink::kUsb = QStringLiteral("USB");

UsbLink::UsbLink(PowerStates &states, ControllerFactory makeController, QObject *parent)
    : QObject(parent), m_states(states), m_makeController(std::move(makeController))
{
    tmLose.setInterval(2000);
    tmFeed.setInterval(500);
    connect(&tmLose, &QTimer::timeout, this, &UsbLink::tmLoseTimer);
    connect(&tmFeed, &QTimer::timeout, this, &UsbLink::tmFeedTimer);
}

UsbLink::~UsbLink()
{
    // the program releases nothing at its end: the controller marks a held
    // device unplugged and hands it to us, so it goes with this object
    if (m_hidController) {
        m_hidController->OnArrival = nullptr;
        m_hidController->OnRemoval = nullptr;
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
}

void UsbLink::Close()
{
    m_selected = false;
    if (m_upsHidDevice && m_hidController) m_hidController->ReleaseDevice(m_upsHidDevice);
    m_upsHidDevice = nullptr;
    m_hidController.reset();
}

void UsbLink::tmLoseTimer()
{
    tmLose.stop();
    // a device came back within the two seconds
    if (m_upsHidDevice) return;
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
    if (!device || !matchesSelectedName(device)) return;
    if (!device->ClaimDevice()) return;
    m_upsHidDevice = device;
    if (device->OpenedForReadWrite()) {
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
    if (!device || !matchesSelectedName(device)) return;
    HidDevice *released = device;
    if (m_hidController) m_hidController->ReleaseDevice(released);
    m_upsHidDevice = nullptr;
    EnableTimer(tmLose);
    tmFeed.stop();
}

void UsbLink::HidStatusReport(HidDevice *, uint8_t, const uint8_t *Data, int Size)
{
    const int code = Size > 0 && Data ? Data[0] : kStatusUnreadable;
    const StatusRow *row = &kUnknownStatus;
    for (const StatusRow &candidate : kStatusRows)
        if (candidate.code == code) row = &candidate;
    Apply(m_states, row->calls);
    m_states.SetLinkState(UpsState::Normal, false);
}

void UsbLink::tmFeedTimer()
{
    if (!m_selected || !m_upsHidDevice) return;
    m_upsHidDevice->WriteReport(kKeepAlive, 2);
}
