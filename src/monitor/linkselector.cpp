// Link selection: which link serves the settings, and the order of tearing one down and building the next.
#include "monitor/linkselector.h"

#include "lang/messages.h"
#include "monitor/powerstates.h"
#include "monitor/statusview.h"
#include "store/settingsrow.h"

// The serial and USB links are built here with the shared states and alerts; only the view and the
// settings are kept for switching.
LinkSelector::LinkSelector(PowerStates &states, StatusView &view, Alerts &alerts, const SettingsRow &settings,
                           SerialPort &port, ControllerFactory makeController, QObject *parent)
    : QObject(parent), m_states(states), m_view(view), m_settings(settings), m_serial(states, alerts, port),
      m_usb(states, alerts, std::move(makeController))
{
}

LinkSelector::~LinkSelector() = default;

void LinkSelector::AddLink(std::unique_ptr<UpsLink> link)
{
    m_added.push_back(std::move(link));
}

// Added links are asked first, in the order they were added, then the USB link. Any other name
// falls to the serial link, so every port setting gets a link.
UpsLink &LinkSelector::linkFor(const QString &port)
{
    for (const auto &link : m_added)
        if (link->Serves(port)) return *link;
    if (m_usb.Serves(port)) return m_usb;
    return m_serial;
}

QStringList LinkSelector::selectionFor(UpsLink &link) const
{
    // Positions 0 and 1 are always the port and the HID name, which SelectLink reads back. The
    // link's own settings follow, so a change in any of them counts as a new selection.
    QStringList values{m_settings.GetText(Setting::sCOM), m_settings.GetText(Setting::shidDevName)};
    for (const Setting column : link.SelectionSettings())
        values << m_settings.GetText(column);
    return values;
}

void LinkSelector::SelectLink()
{
    UpsLink &next = linkFor(m_settings.GetText(Setting::sCOM));
    const QStringList selection = selectionFor(next);
    // Equal values mean no change. This is also why a link that failed to open is not tried again
    // until a setting changes.
    if (selection == m_selection) return;

    // a failure here leaves the old selection in place
    m_current->Close();
    m_current = &next;

    // The states are reset before the new link opens, so nothing reported by the old link is shown
    // for the new one.
    m_states.SetLinkState(UpsState::Unknown, true);
    m_states.SetMainsState(UpsState::Unknown, true);
    m_states.SetBatteryState(UpsState::Unknown, true);
    if (m_states.CurrentUpsDetails() != UpsDetails{}) m_states.SetUpsDetails({});

    // The selection is recorded before Open, so a failed open still counts as the current
    // selection.
    m_selection = selection;
    m_selectedPort = selection.at(0);
    m_selectedHidName = selection.at(1);
    m_view.SetDisplayLine(DisplayLine::Port, QStringLiteral("> ") + Msg().msgVCT5 + m_selectedPort);
    next.Open(m_selectedPort, m_selectedHidName);
}
