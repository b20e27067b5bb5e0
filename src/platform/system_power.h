// The operating system's power-off request, behind an interface so no test can reach the real one.
#pragma once

#include <QList>
#include <QString>

// One means of powering off that was tried and refused, with the reason the
// system gave (logind's error text, systemctl's message).
struct PowerOffRefusal
{
    QString means;
    QString reason;
};

struct PowerOffOutcome
{
    // The system took the request: it is on its way down.
    bool accepted = false;
    // Every refusal before the means that was accepted, or all of them.
    QList<PowerOffRefusal> refusals;
};

class SystemPower
{
public:
    virtual ~SystemPower() = default;
    // Asks the system to power off, escalating through the means it has
    // until one is accepted, and says what happened. Each attempt is bounded
    // in time; the call does not wait for the machine to go down.
    virtual PowerOffOutcome RequestPowerOff() = 0;
};
