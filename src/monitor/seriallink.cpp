// The serial link: the CTS/DCD table, the settling window, RTS, and a device that goes away.
#include "monitor/seriallink.h"

#include "alerts/alerts.h"
#include "devices/serialport.h"
#include "lang/messages.h"
#include "monitor/powerstates.h"
#include "monitor/statecall.h"
#include "platform/timer_enable.h"

#include <QtGlobal>

#include <exception>

namespace {

// How the contact-closure cable encodes the UPS state on CTS and DCD, with the
// calls in the order that matters to the countdown: a battery recovery (which
// cancels it) is reported before a mains failure (which arms it).
struct LineRow
{
    bool cts; // CTS raised
    bool dcd; // DCD raised
    StateCall calls[3];
};
constexpr LineRow kLineRows[] = {
    // mains and battery both fine
    {true,
     true,
     {{&PowerStates::SetMainsState, UpsState::Normal},
      {&PowerStates::SetBatteryState, UpsState::Normal},
      {&PowerStates::SetLinkState, UpsState::Normal}}},
    // mains failed, battery low
    {true,
     false,
     {{&PowerStates::SetLinkState, UpsState::Normal},
      {&PowerStates::SetMainsState, UpsState::Off},
      {&PowerStates::SetBatteryState, UpsState::Off}}},
    // mains failed, battery still fine
    {false,
     true,
     {{&PowerStates::SetLinkState, UpsState::Normal},
      {&PowerStates::SetBatteryState, UpsState::Normal},
      {&PowerStates::SetMainsState, UpsState::Off}}},
    // cable pulled or UPS off
    {false,
     false,
     {{&PowerStates::SetMainsState, UpsState::Unknown},
      {&PowerStates::SetBatteryState, UpsState::Unknown},
      {&PowerStates::SetLinkState, UpsState::Off}}},
};

} // namespace

SerialLink::SerialLink(PowerStates &states, Alerts &alerts, SerialPort &port, QObject *parent)
    : QObject(parent), m_states(states), m_alerts(alerts), m_port(port)
{
    tmDelay.setInterval(300);
    // A coarse timer may fire 5 % (15 ms) off either way: the settling window
    // is part of how fast a power event is seen, so it is kept to the ms.
    tmDelay.setTimerType(Qt::PreciseTimer);
    connect(&tmDelay, &QTimer::timeout, this, &SerialLink::delayTick);
    connect(&m_port, &SerialPort::OnCTSChange, this, [this](bool) { CommSignalChange(); });
    connect(&m_port, &SerialPort::OnRLSDChange, this, [this](bool) { CommSignalChange(); });
    connect(&m_port, &SerialPort::OnDeviceLost, this, &SerialLink::CommDeviceLost);
    connect(&m_port, &SerialPort::OnDeviceArrived, this, &SerialLink::CommDeviceArrived);
}

bool SerialLink::Serves(const QString &) const
{
    return true;
}

void SerialLink::Open(const QString &port, const QString &)
{
    m_selected = true;
    m_port.WatchForDevice(true);
    openPort(port);
}

void SerialLink::openPort(const QString &port)
{
    try {
        m_port.SetPort(port);
        m_port.OpenPort();
        m_port.DriveDtr(false);
        m_port.DriveRts(true);
    } catch (const std::exception &) {
        m_alerts.ShowAlert(FormatPattern(Msg().msgOpenCOMFail, {port}), std::nullopt, false, -1);
    }
}

void SerialLink::Close()
{
    m_port.WatchForDevice(false);
    // the close reports CTS and DCD off, which opens a settling window
    if (m_port.Connected()) m_port.SetConnected(false);
    m_selected = false;
}

void SerialLink::CommSignalChange()
{
    // later reports inside the window neither extend nor restart it
    EnableTimer(tmDelay);
}

void SerialLink::delayTick()
{
    try {
        CommSignalActChg();
    } catch (const std::exception &e) {
        // no state changes and RTS is not raised again; the next line change
        // evaluates afresh
        qWarning("Kestrava: reading the serial port's modem lines failed: %s", e.what());
    }
}

void SerialLink::CommSignalActChg()
{
    tmDelay.stop();
    if (!m_port.Connected() || !m_selected) return;
    const ModemLineSet lines = m_port.ModemLines();
    const bool cts = lines.testFlag(ModemLine::CTS);
    const bool dcd = lines.testFlag(ModemLine::RLSD);
    for (const LineRow &row : kLineRows) {
        if (row.cts != cts || row.dcd != dcd) continue;
        Apply(m_states, row.calls);
        break;
    }
    m_port.DriveRts(true);
}

void SerialLink::CommDeviceLost()
{
    if (!m_selected) return;
    tmDelay.stop(); // an evaluation could only fail on the gone device
    // the same calls, in the same order, as both lines off
    m_states.SetMainsState(UpsState::Unknown, false);
    m_states.SetBatteryState(UpsState::Unknown, false);
    m_states.SetLinkState(UpsState::Off, false);
}

void SerialLink::CommDeviceArrived()
{
    if (!m_selected || m_port.Connected()) return;
    openPort(m_port.Port());
}
