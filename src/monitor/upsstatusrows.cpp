// The state calls of each UPS status code, as a table.
#include "monitor/upsstatusrows.h"

#include "monitor/powerstates.h"
#include "monitor/statecall.h"

namespace {

// Each row is a status code and the two state calls it makes, applied in the order listed.
struct StatusRow
{
    int code;
    StateCall calls[2];
};
constexpr StatusRow kStatusRows[] = {
    {kUpsOnBattery,
     {{&PowerStates::SetBatteryState, UpsState::Normal}, {&PowerStates::SetMainsState, UpsState::Off}}},
    {kUpsOnBatteryLow,
     {{&PowerStates::SetMainsState, UpsState::Off}, {&PowerStates::SetBatteryState, UpsState::Off}}},
    {kUpsOnMains,
     {{&PowerStates::SetBatteryState, UpsState::Normal}, {&PowerStates::SetMainsState, UpsState::Normal}}},
};
constexpr StatusRow kUnknownStatus = {
    kUpsStatusUnknown,
    {{&PowerStates::SetBatteryState, UpsState::Unknown}, {&PowerStates::SetMainsState, UpsState::Unknown}}};

} // namespace

void ApplyUpsStatusCode(PowerStates &states, int code)
{
    // Starts at the Unknown row, so any code missing from the table (0, say, or 4) sets mains and
    // battery Unknown; the last matching row wins.
    const StatusRow *row = &kUnknownStatus;
    for (const StatusRow &candidate : kStatusRows)
        if (candidate.code == code) row = &candidate;
    Apply(states, row->calls);
}
