// Alerts that record ShowAlert and CancelShutdownCountdown calls into a call log.
#pragma once

#include "alerts/alerts.h"
#include "call_log.h"

#include <QStringList>

// Entries: "ShowAlert(<text>,<mailEvent>,<true|false>,<seconds>)", "Cancel".
// A ShowAlert with a countdown arms it; Cancel stops it.
class FakeAlerts : public Alerts
{
public:
    explicit FakeAlerts(CallLog *log = nullptr) : log_(log) {}

    void ShowAlert(const QString &text, std::optional<MailEvent> mailEvent, bool repeat, int countdownSeconds) override
    {
        // For example, ShowAlert("x", no mail event, true, 60) records "ShowAlert(x,-1,true,60)",
        // since a missing mail event prints as -1.
        const QString entry = QStringLiteral("ShowAlert(%1,%2,%3,%4)")
                                  .arg(text)
                                  .arg(mailEvent ? static_cast<int>(*mailEvent) : -1)
                                  .arg(repeat ? QStringLiteral("true") : QStringLiteral("false"))
                                  .arg(countdownSeconds);
        // alerts collects the entries even when no call log is given.
        alerts << entry;
        add(entry);
        // Only -1 means no countdown, so 0 still arms one.
        if (countdownSeconds != -1) ArmShutdownCountdown(countdownSeconds);
    }
    // Arming is not logged, so a direct call leaves no entry in the call log.
    void ArmShutdownCountdown(int seconds) override
    {
        running = true;
        armedSeconds = seconds;
    }
    void CancelShutdownCountdown() override
    {
        running = false;
        ++cancels;
        add(QStringLiteral("Cancel"));
    }
    // Routed through CancelShutdownCountdown, so it is logged as "Cancel" and counted in cancels.
    void CancelClose() override { CancelShutdownCountdown(); }
    bool CountdownRunning() const override { return running; }
    bool BatteryCountdown() const override { return false; }
    void SetShutdownTime(const QDateTime &) override {}

    QStringList alerts;
    bool running = false;
    int armedSeconds = -1;
    int cancels = 0;

private:
    void add(const QString &entry)
    {
        if (log_) log_->Add(entry);
    }
    CallLog *log_;
};
