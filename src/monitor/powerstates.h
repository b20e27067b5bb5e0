// The three UPS states and the setters through which the links report them.
#pragma once

#include <cstdint>
#include <optional>

// The value of each of the three states. Mains: Off is failed; battery: Off
// is low; link: Off is lost and Normal connected. The numbers are those the
// status images add to their first tag.
enum class UpsState : uint8_t {
    Off = 0,
    Normal = 1,
    Unknown = 2,
};

// What a standard UPS tells beside the three states; a value it has not
// given (or that it says it does not know) is absent.
struct UpsDetails
{
    std::optional<int> Charge;  // percent, 0 to 100
    std::optional<int> Runtime; // seconds left on battery
    // A low-battery flag while on mains: the battery recharges after an
    // outage. Shown, never an alarm.
    bool LowOnMains = false;
    // The UPS is plugged in but its node may not be opened (no permission):
    // shown until the UPS is read or the link goes or is selected anew.
    bool NoAccess = false;

    bool operator==(const UpsDetails &) const = default;
};

class PowerStates
{
public:
    virtual ~PowerStates() = default;
    virtual void SetMainsState(UpsState state, bool force) = 0;
    virtual void SetBatteryState(UpsState state, bool force) = 0;
    virtual void SetLinkState(UpsState state, bool force) = 0;
    virtual UpsState MainsState() const = 0;
    virtual UpsState BatteryState() const = 0;
    virtual UpsState LinkState() const = 0;
    // Shown on display line 6 and in the tray tip; cleared ({}) when the link
    // goes or is selected anew.
    virtual void SetUpsDetails(const UpsDetails &details) = 0;
    virtual UpsDetails CurrentUpsDetails() const = 0;
};
