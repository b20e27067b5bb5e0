// UpsPowerOff: tells the UPS to switch itself off over whichever link is up.
#pragma once

#include "alerts/poweroffscope.h"

#include <QByteArray>
#include <QString>

#include <functional>

class EventLog;
class LinkSelector;
class SettingsRow;

// Called at the end of a forced shutdown with the scope All (both links), Usb
// or Com.
class UpsPowerOff
{
public:
    // programFolder ends in '/'; the flag goes to its "Kestrava.INI".
    // isWindowsNT tells the family of the operating system (false here).
    UpsPowerOff(const LinkSelector &links, EventLog &log, const SettingsRow &settings, QString programFolder,
                std::function<bool()> isWindowsNT = {});

    // Writes [settings] ShutDownUPS=0 into the program INI file on every call;
    // when that fails it logs why and goes on (the flag is worth less than
    // the UPS command). Then,
    // with bShutUPS on: the power-off report to the held USB device (logged;
    // a failed write logs msgUSBWriteErr too) and, with the serial port open,
    // a log line and DTR raised for All. An error driving DTR reaches the
    // caller. A standard UPS gets its timers written instead of the report
    // (StandardUpsLink::PowerOff, with iUpsOffDelay), and the call waits up
    // to 3 s for them; a failure there is logged as msgUSBWriteErr (later,
    // when it comes after the wait). Last, for All, the
    // selected link leaves its server (the NUT link closes its connection).
    void PowerOffUps(PowerOffScope scope);

    // The power-off report for a device whose output reports are length
    // bytes long (report id included): 00 01 and zeros up to that length.
    // Empty when the report has no room for the command.
    static QByteArray PowerOffReport(int length);

private:
    void CommandUps(PowerOffScope scope);

    const LinkSelector &m_links;
    EventLog &m_log;
    const SettingsRow &m_settings;
    QString m_iniPath;
    std::function<bool()> m_isWindowsNT;
};
