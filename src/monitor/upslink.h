// UpsLink: what link selection asks of every kind of link (serial cable, USB HID, ...).
#pragma once

#include "store/settingscolumns.h"

#include <QList>
#include <QString>

// A link turns what one kind of connection reports into the three states.
// Link selection keeps every link for the program's lifetime and has exactly
// one of them open at a time: it closes the link of the old selection, forces
// the states to Unknown, then opens the link that serves the new one. A link
// keeps its timers across a close (a loss report that is due still comes).
class UpsLink
{
public:
    virtual ~UpsLink() = default;

    // True when this link serves the port setting sCOM (a port name or a
    // keyword such as "USB").
    virtual bool Serves(const QString &port) const = 0;
    // Further settings columns whose change rebuilds this link while it is
    // selected (sCOM and shidDevName always do).
    virtual QList<Setting> SelectionSettings() const { return {}; }
    // Starts following the UPS named by the selection. Failures are shown to
    // the user here, not raised.
    virtual void Open(const QString &port, const QString &hidName) = 0;
    // Stops following it. An error that must stop the new selection (the old
    // serial port failed to close) reaches the caller before anything else
    // has changed.
    virtual void Close() = 0;
    // Right before the system is asked to power off at the end of a forced
    // shutdown. A link to a UPS that another machine serves says goodbye here,
    // so that machine sees this PC leave; the others have nothing to do.
    virtual void LeaveBeforePowerOff() {}
};
