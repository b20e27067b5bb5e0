// Standard UPS: the fields of the state, charge, runtime and timer usages, and decoding reports into values.
#include "devices/hidpowerdevice.h"

#include <algorithm>

namespace {

bool inCollection(const HidDescriptor &d, const HidField &f, HidUsage collection)
{
    const std::vector<HidUsage> path = d.CollectionPath(f);
    return std::find(path.begin(), path.end(), collection) != path.end();
}

// The feature field of a timer: the standard usage under PowerSummary, then
// Output, then an outlet, then anywhere; APC's own usage last.
const HidField *findTimer(const HidDescriptor &d, HidUsage standard, HidUsage vendor)
{
    const HidUsage places[] = {HidPowerUsage::PowerSummary, HidPowerUsage::Output, HidPowerUsage::Outlet, 0};
    for (HidUsage place : places)
        for (const HidField &f : d.Fields)
            if (f.Type == HidReportType::Feature && f.Usage == standard && f.Variable &&
                (place == 0 || inCollection(d, f, place)))
                return &f;
    for (const HidField &f : d.Fields)
        if (f.Type == HidReportType::Feature && f.Usage == vendor && f.Variable) return &f;
    return nullptr;
}

} // namespace

bool HidPowerDevice::IsStandardUps(const HidDescriptor &descriptor)
{
    bool powerCollection = false;
    for (const HidCollection &c : descriptor.Collections)
        if (c.Parent < 0 && c.Kind == 1 && (c.Usage == HidPowerUsage::Ups || c.Usage == HidPowerUsage::PowerSupply))
            powerCollection = true;
    if (!powerCollection) return false;
    // Vendor-protocol devices declare the same collection around reports
    // without any power usage; only a device that reports a state can be
    // read the standard way.
    using namespace HidPowerUsage;
    for (const HidField &f : descriptor.Fields)
        for (HidUsage u : {ACPresent, ACPresentOnPowerPage, Discharging, BelowRemainingCapacityLimit,
                           RemainingTimeLimitExpired, ShutdownImminent})
            if (f.Usage == u && f.Type != HidReportType::Output) return true;
    return false;
}

HidPowerDevice::HidPowerDevice(std::shared_ptr<const HidDescriptor> descriptor)
    : m_descriptor(std::move(descriptor))
{
    using namespace HidPowerUsage;
    const std::pair<HidUsage, Slot> usages[] = {
        {ACPresent, kACPresent},
        {ACPresentOnPowerPage, kACPresent},
        {Discharging, kDischarging},
        {BelowRemainingCapacityLimit, kBelowLimit},
        {RemainingTimeLimitExpired, kTimeExpired},
        {ShutdownImminent, kImminent},
        {RemainingCapacity, kCharge},
        {RunTimeToEmpty, kRuntime},
    };
    for (const HidField &f : m_descriptor->Fields) {
        if (f.Type == HidReportType::Output || !f.Variable) continue;
        for (const auto &[usage, slot] : usages) {
            if (f.Usage != usage) continue;
            m_tracked.emplace_back(&f, slot);
            if (f.Type == HidReportType::Feature) m_polled.push_back(f.ReportId);
        }
    }
    std::sort(m_polled.begin(), m_polled.end());
    m_polled.erase(std::unique(m_polled.begin(), m_polled.end()), m_polled.end());
    m_shutdown = findTimer(*m_descriptor, DelayBeforeShutdown, ApcDelayBeforeShutdown);
    m_startup = findTimer(*m_descriptor, DelayBeforeStartup, ApcDelayBeforeStartup);
}

std::size_t HidPowerDevice::FeatureReportBytes(uint8_t id) const
{
    return m_descriptor->ReportBytes(HidReportType::Feature, id);
}

bool HidPowerDevice::Decode(HidReportType type, uint8_t id, const uint8_t *data, std::size_t size)
{
    // one report is read as one whole: each slot takes the first field of
    // this report that carries it, so a usage listed twice cannot disagree
    bool seen[kSlots] = {};
    bool any = false;
    for (const auto &[field, slot] : m_tracked) {
        if (field->Type != type || field->ReportId != id || seen[slot]) continue;
        const std::optional<int64_t> value = readHidField(*field, data, size);
        if (!value) continue;
        seen[slot] = true;
        m_values[slot] = value;
        any = true;
    }
    return any;
}

HidUpsReading HidPowerDevice::Reading() const
{
    HidUpsReading r;
    if (m_values[kACPresent]) r.ACPresent = *m_values[kACPresent] != 0;
    if (m_values[kDischarging]) r.Discharging = *m_values[kDischarging] != 0;
    for (Slot s : {kBelowLimit, kTimeExpired, kImminent})
        if (m_values[s] && *m_values[s] != 0) r.Low = true;
    if (m_values[kCharge]) r.Charge = static_cast<int>(std::clamp<int64_t>(*m_values[kCharge], 0, 100));
    // 65535 and negative values are how units say they do not know
    if (m_values[kRuntime] && *m_values[kRuntime] >= 0 && *m_values[kRuntime] != 65535)
        r.Runtime = static_cast<int>(std::min<int64_t>(*m_values[kRuntime], 0x7FFFFFFF));
    return r;
}

void HidPowerDevice::Forget()
{
    for (std::optional<int64_t> &v : m_values)
        v.reset();
}
