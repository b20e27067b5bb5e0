// SerialLink: the contact-closure cable on a serial port (CTS/DCD table, settling window, RTS, device lost).
#pragma once

#include "monitor/upslink.h"

#include <QObject>
#include <QTimer>

class Alerts;
class PowerStates;
class SerialPort;

// CTS and DCD encode the UPS state; DTR is held low (raising it powers the UPS
// off) and RTS high. A line change opens a 300 ms settling window; at its end
// the lines are read as they are then. Any port name that no other link
// claims is a serial port, so this link is the selection's fallback.
class SerialLink : public QObject, public UpsLink
{
    Q_OBJECT

public:
    // port is the main window's serial port (it owns it).
    SerialLink(PowerStates &states, Alerts &alerts, SerialPort &port, QObject *parent = nullptr);

    bool Serves(const QString &port) const override;
    // Opens the port with DTR low and RTS high; a port that fails to open
    // shows msgOpenCOMFail. While selected, the port follows its device: a
    // port absent now, or unplugged later, is opened again as soon as a
    // device of its name appears.
    void Open(const QString &port, const QString &hidName) override;
    // Closes the port if it is open; the close reports CTS and DCD off, which
    // opens a settling window whose evaluation then finds the port closed.
    void Close() override;

    // The line-change handler opens the settling window; the evaluation at
    // its end reads the lines as they are then. An error reading the lines
    // reaches the caller (the timer's tick reports it as a warning; RTS is
    // then not raised again).
    void CommSignalChange();
    void CommSignalActChg();
    // The port's device went away while open: reported as a pulled cable
    // (mains and battery Unknown, link Lost), since no line change can come
    // any more to correct the last states.
    void CommDeviceLost();
    // A device of the port's name appeared while the port was closed: opened
    // as at selection, and the open's own evaluation gives the states.
    void CommDeviceArrived();

    SerialPort &Port() const { return m_port; }

    QTimer tmDelay; // 300 ms, serial line settling

private:
    void delayTick();
    // The open with DTR low and RTS high; msgOpenCOMFail when it fails.
    void openPort(const QString &port);

    PowerStates &m_states;
    Alerts &m_alerts;
    SerialPort &m_port;
    bool m_selected = true; // nothing selected yet counts as the serial link
};
