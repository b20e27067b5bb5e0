// The three UPS states and the setters through which the links report them.
#pragma once

#include <cstdint>
#include <optional>

// MainsState: 0 Failed, 1 Normal, 2 Unknown; BatteryState: 0 Low, 1 Normal,
// 2 Unknown; LinkState: 0 Lost, 1 Connected, 2 Unknown.
namespace UpsState {
constexpr uint8_t Off = 0; // Failed / Low / Lost
constexpr uint8_t Normal = 1;
constexpr uint8_t Unknown = 2;
} // namespace UpsState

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
    virtual void SetMainsState(uint8_t state, bool force) = 0;
    virtual void SetBatteryState(uint8_t state, bool force) = 0;
    virtual void SetLinkState(uint8_t state, bool force) = 0;
    virtual uint8_t MainsState() const = 0;
    virtual uint8_t BatteryState() const = 0;
    virtual uint8_t LinkState() const = 0;
    // Shown on display line 6 and in the tray tip; cleared ({}) when the link
    // goes or is selected anew.
    virtual void SetUpsDetails(const UpsDetails &details) = 0;
    virtual UpsDetails CurrentUpsDetails() const = 0;
};
