// LinkSelector: chooses the link that the settings name, and builds it afresh when they change.
#pragma once

#include "monitor/seriallink.h"
#include "monitor/usblink.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class Alerts;
class PowerStates;
class SerialPort;
class SettingsRow;
class StatusView;

// One link at a time, picked by the setting sCOM: the keyword "USB" is the
// USB link (the HID device whose product string is shidDevName), a link added
// with AddLink serves the names it claims, and any other name is a serial
// port. A change of the selection closes the old link, forces the three
// states to Unknown, writes the port line and opens the new one. Everything
// runs on the user-interface thread.
class LinkSelector : public QObject
{
    Q_OBJECT

public:
    using ControllerFactory = UsbLink::ControllerFactory;

    // port is the main window's serial port (it owns it); makeController
    // creates the HID controller each time the USB link is selected.
    LinkSelector(PowerStates &states, StatusView &view, Alerts &alerts, const SettingsRow &settings,
                 SerialPort &port, ControllerFactory makeController, QObject *parent = nullptr);
    ~LinkSelector() override;

    // Adds a further kind of link; it is asked before the USB and serial
    // links whether it serves a port setting. Takes effect at the next change
    // of the selection.
    void AddLink(std::unique_ptr<UpsLink> link);

    // Rebuilds the link when sCOM, shidDevName or a setting the selected link
    // names differ from the last selection. A link that fails to open is not
    // tried again until the selection changes. An error while closing the old
    // link (the serial port) reaches the caller with nothing changed.
    void SelectLink();

    const QString &SelectedPort() const { return m_selectedPort; }
    const QString &SelectedHidName() const { return m_selectedHidName; }

    // The link of the last selection (the serial link before any).
    UpsLink &Selected() const { return *m_current; }

    SerialLink &Serial() { return m_serial; }
    UsbLink &Usb() { return m_usb; }
    const SerialLink &Serial() const { return m_serial; }
    const UsbLink &Usb() const { return m_usb; }

private:
    UpsLink &linkFor(const QString &port);
    QStringList selectionFor(UpsLink &link) const;

    PowerStates &m_states;
    StatusView &m_view;
    const SettingsRow &m_settings;

    SerialLink m_serial;
    UsbLink m_usb;
    std::vector<std::unique_ptr<UpsLink>> m_added;

    QString m_selectedPort;
    QString m_selectedHidName;
    // nothing selected yet counts as the serial link with both settings empty,
    // as the fields are at start: no change then selects nothing
    UpsLink *m_current = &m_serial;
    QStringList m_selection{QString(), QString()}; // the values that chose m_current
};
