// A standard USB UPS (HID Power Device class): which fields hold its state, and their newest values.
#pragma once

#include "devices/hiddescriptorparser.h"

#include <memory>
#include <optional>
#include <vector>

// The usages a standard UPS reports its state with.
namespace HidPowerUsage {
constexpr HidUsage Ups = hidUsage(0x84, 0x04);
constexpr HidUsage PowerSupply = hidUsage(0x84, 0x05);
constexpr HidUsage PowerSummary = hidUsage(0x84, 0x24);
constexpr HidUsage Output = hidUsage(0x84, 0x1C);
constexpr HidUsage Outlet = hidUsage(0x84, 0x20);
constexpr HidUsage ACPresent = hidUsage(0x85, 0xD0);
// Tripp Lite puts ACPresent on the Power Device page.
constexpr HidUsage ACPresentOnPowerPage = hidUsage(0x84, 0xD0);
constexpr HidUsage Discharging = hidUsage(0x85, 0x45);
constexpr HidUsage BelowRemainingCapacityLimit = hidUsage(0x85, 0x42);
constexpr HidUsage RemainingTimeLimitExpired = hidUsage(0x85, 0x43);
constexpr HidUsage ShutdownImminent = hidUsage(0x84, 0x69);
constexpr HidUsage RemainingCapacity = hidUsage(0x85, 0x66);
constexpr HidUsage RunTimeToEmpty = hidUsage(0x85, 0x68);
constexpr HidUsage DelayBeforeStartup = hidUsage(0x84, 0x56);
constexpr HidUsage DelayBeforeShutdown = hidUsage(0x84, 0x57);
// APC's own timers, where its units keep them instead of the standard ones.
constexpr HidUsage ApcDelayBeforeShutdown = hidUsage(0xFF86, 0x7D);
constexpr HidUsage ApcDelayBeforeStartup = hidUsage(0xFF86, 0x7E);
} // namespace HidPowerUsage

// What the newest reports say; a value no report has carried yet is absent.
struct HidUpsReading
{
    std::optional<bool> ACPresent;
    std::optional<bool> Discharging;
    // Any of BelowRemainingCapacityLimit, RemainingTimeLimitExpired and
    // ShutdownImminent is set.
    bool Low = false;
    // Percent, 0 to 100.
    std::optional<int> Charge;
    // Seconds; absent when the UPS says it does not know (65535, negative).
    std::optional<int> Runtime;

    bool operator==(const HidUpsReading &) const = default;
};

class HidPowerDevice
{
public:
    // A top-level application collection UPS (0x84:0x04) or Power Supply
    // (0x84:0x05) with a field of a state usage (ACPresent, Discharging, a
    // low flag): the device speaks the standard class.
    static bool IsStandardUps(const HidDescriptor &descriptor);

    explicit HidPowerDevice(std::shared_ptr<const HidDescriptor> descriptor);

    // The feature reports that hold a state, charge or runtime usage, in
    // ascending id order: what a poll asks for.
    const std::vector<uint8_t> &PolledFeatureReports() const { return m_polled; }
    // Bytes of a feature report without its id, as the descriptor declares it.
    std::size_t FeatureReportBytes(uint8_t id) const;

    // Reads the usages a report carries (data: the bytes after its id, as many
    // as arrived). The newest report that carries a usage wins; a usage whose
    // bits did not arrive keeps its earlier value. True when it carried any.
    bool Decode(HidReportType type, uint8_t id, const uint8_t *data, std::size_t size);
    HidUpsReading Reading() const;
    // Forgets every value read so far (the device went away).
    void Forget();

    // The feature fields a power-off writes, found in a fixed order of
    // preference (under PowerSummary, Output, an outlet, anywhere, APC's own);
    // null when the device has none.
    const HidField *ShutdownTimer() const { return m_shutdown; }
    const HidField *StartupTimer() const { return m_startup; }

    const HidDescriptor &Descriptor() const { return *m_descriptor; }

private:
    enum Slot { kACPresent, kDischarging, kBelowLimit, kTimeExpired, kImminent, kCharge, kRuntime, kSlots };

    std::shared_ptr<const HidDescriptor> m_descriptor;
    std::vector<std::pair<const HidField *, Slot>> m_tracked;
    std::vector<uint8_t> m_polled;
    std::optional<int64_t> m_values[kSlots];
    const HidField *m_shutdown = nullptr;
    const HidField *m_startup = nullptr;
};
