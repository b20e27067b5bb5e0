// The three UPS states as plain values, each setter call recorded into a call log.
#pragma once

#include "call_log.h"
#include "monitor/powerstates.h"

// Entries: "Mains(1,false)", "Battery(2,true)", "Link(0,false)". Every call is
// recorded, also repeats that the real model would ignore.
class FakePowerStates : public PowerStates
{
public:
    explicit FakePowerStates(CallLog *log = nullptr) : log_(log) {}

    void SetMainsState(UpsState state, bool force) override { set("Mains", mains, state, force); }
    void SetBatteryState(UpsState state, bool force) override { set("Battery", battery, state, force); }
    void SetLinkState(UpsState state, bool force) override { set("Link", link, state, force); }
    UpsState MainsState() const override { return mains; }
    UpsState BatteryState() const override { return battery; }
    UpsState LinkState() const override { return link; }
    // Logged as "Details(<charge>,<runtime>,<low on mains 0|1>)", "-" for absent.
    void SetUpsDetails(const UpsDetails &d) override
    {
        details = d;
        const auto text = [](const std::optional<int> &v) {
            return v ? QString::number(*v) : QStringLiteral("-");
        };
        if (log_)
            log_->Add(QStringLiteral("Details(%1,%2,%3)").arg(text(d.Charge), text(d.Runtime)).arg(int(d.LowOnMains)));
    }
    UpsDetails CurrentUpsDetails() const override { return details; }

    UpsState mains = UpsState::Unknown;
    UpsState battery = UpsState::Unknown;
    UpsState link = UpsState::Unknown;
    UpsDetails details;

private:
    void set(const char *name, UpsState &stored, UpsState state, bool force)
    {
        stored = state;
        if (log_)
            log_->Add(QStringLiteral("%1(%2,%3)")
                          .arg(QLatin1String(name))
                          .arg(static_cast<int>(state))
                          .arg(force ? QStringLiteral("true") : QStringLiteral("false")));
    }
    CallLog *log_;
};
