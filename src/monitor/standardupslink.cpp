// Standard UPS link: input reports and feature polls decoded into the mains, battery and link states.
#include "monitor/standardupslink.h"

#include "devices/hiddevice.h"
#include "monitor/powerstates.h"

#include <algorithm>

namespace {

// One timer write: the report read first so the rest of it keeps its values
// (a failed read leaves zeros there), the field set, the whole report written.
bool writeTimer(HidFeatureChannel &channel, const HidFeaturePoller::Spacer &space, const HidField &field,
                std::size_t bytes, int64_t value)
{
    if (!space(0)) return false;
    const HidFeaturePoller::Answer current = HidFeaturePoller::Ask(channel, field.ReportId, bytes);
    std::vector<uint8_t> report(bytes + 1, 0);
    report[0] = field.ReportId;
    if (current.Ok)
        std::copy_n(current.Data.begin(), std::min(bytes, current.Data.size()), report.begin() + 1);
    if (!writeHidField(field, report.data() + 1, bytes, value)) return false;
    if (!space(0)) return false;
    return channel.SetFeature(report.data(), report.size());
}

} // namespace

StandardUpsLink::StandardUpsLink(PowerStates &states, HidDevice &device,
                                 std::shared_ptr<const HidDescriptor> descriptor,
                                 std::chrono::milliseconds pollPeriod)
    : m_states(states), m_power(std::move(descriptor))
{
    std::vector<HidFeaturePoller::Report> reports;
    for (uint8_t id : m_power.PolledFeatureReports())
        reports.push_back({id, m_power.FeatureReportBytes(id)});
    if (std::unique_ptr<HidFeatureChannel> channel = device.OpenFeatureChannel()) {
        m_poller = std::make_unique<HidFeaturePoller>(
            std::move(channel), std::move(reports),
            [this](const std::vector<HidFeaturePoller::Answer> &answers) { PollRound(answers); }, pollPeriod);
    }
}

StandardUpsLink::~StandardUpsLink() = default;

std::shared_future<bool> StandardUpsLink::PowerOff(int offDelaySeconds, std::function<void(bool)> done)
{
    auto told = std::make_shared<std::promise<bool>>();
    const HidField *shutdown = m_power.ShutdownTimer();
    if (!m_poller || !shutdown) {
        told->set_value(false);
        if (done) done(false);
        return told->get_future().share();
    }
    std::shared_future<bool> result = told->get_future().share();
    const int offDelay =
        offDelaySeconds <= 0 ? kDefaultOffDelay : std::clamp(offDelaySeconds, kMinOffDelay, kMaxOffDelay);
    const HidField *startup = m_power.StartupTimer();
    // copies: the job runs on the worker, which may outlive this object
    const std::optional<HidField> startField = startup ? std::optional<HidField>(*startup) : std::nullopt;
    const std::size_t startBytes = startup ? m_power.FeatureReportBytes(startup->ReportId) : 0;
    const HidField shutField = *shutdown;
    const std::size_t shutBytes = m_power.FeatureReportBytes(shutdown->ReportId);
    m_poller->Run(
        [=](HidFeatureChannel &channel, const HidFeaturePoller::Spacer &space) {
            const bool ok = [&] {
                if (startField) {
                    if (!writeTimer(channel, space, *startField, startBytes, offDelay + kStartupMargin))
                        return false;
                    if (!space(kWriteGapMs)) return false;
                }
                if (!writeTimer(channel, space, shutField, shutBytes, offDelay)) return false;
                // read back: the unit has taken it (some repeat a power-off that
                // was never read on their next enumeration otherwise)
                if (!space(0)) return false;
                const HidFeaturePoller::Answer back =
                    HidFeaturePoller::Ask(channel, shutField.ReportId, shutBytes);
                return back.Ok && readHidField(shutField, back.Data.data(), back.Data.size()).has_value();
            }();
            told->set_value(ok);
            return ok;
        },
        std::move(done));
    return result;
}

void StandardUpsLink::InputReport(uint8_t reportId, const uint8_t *data, int size)
{
    if (data == nullptr || size < 0) size = 0;
    m_power.Decode(HidReportType::Input, reportId, data, static_cast<std::size_t>(size));
    // the device is talking: whatever the polls say, it is there
    m_failedRounds = 0;
    m_lost = false;
    ReportReading();
}

void StandardUpsLink::PollRound(const std::vector<HidFeaturePoller::Answer> &answers)
{
    bool any = false;
    for (const HidFeaturePoller::Answer &a : answers) {
        if (!a.Ok) continue;
        any = true;
        m_power.Decode(HidReportType::Feature, a.ReportId, a.Data.data(), a.Data.size());
    }
    if (any) {
        m_failedRounds = 0;
        m_lost = false;
        ReportReading();
        return;
    }
    // a device with nothing to poll has no rounds that can fail
    if (answers.empty() || m_lost || ++m_failedRounds < kFailedRoundsForLoss) return;
    m_lost = true;
    m_power.Forget();
    m_states.SetUpsDetails({});
    // the same calls as a removal's loss report
    m_states.SetLinkState(UpsState::Off, false);
    m_states.SetMainsState(UpsState::Unknown, false);
    m_states.SetBatteryState(UpsState::Unknown, false);
}

void StandardUpsLink::ReportReading()
{
    const HidUpsReading r = m_power.Reading();
    // ACPresent decides where the device has it (with Discharging also set,
    // several APC units are on mains); otherwise Discharging means battery
    std::optional<bool> onMains;
    if (r.ACPresent)
        onMains = *r.ACPresent;
    else if (r.Discharging)
        onMains = !*r.Discharging;

    UpsDetails details;
    details.Charge = r.Charge;
    details.Runtime = r.Runtime;
    // a battery recharging after an outage is low on mains: shown, no alarm
    details.LowOnMains = onMains.value_or(false) && r.Low;
    m_states.SetUpsDetails(details);

    if (!onMains) {
        m_states.SetBatteryState(UpsState::Unknown, false);
        m_states.SetMainsState(UpsState::Unknown, false);
    } else if (*onMains) {
        m_states.SetBatteryState(UpsState::Normal, false);
        m_states.SetMainsState(UpsState::Normal, false);
    } else if (r.Low) {
        m_states.SetMainsState(UpsState::Off, false);
        m_states.SetBatteryState(UpsState::Off, false);
    } else {
        m_states.SetBatteryState(UpsState::Normal, false);
        m_states.SetMainsState(UpsState::Off, false);
    }
    m_states.SetLinkState(UpsState::Normal, false);
}
