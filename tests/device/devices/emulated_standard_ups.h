// An emulated standard USB UPS (HID Power Device class) from a real descriptor: input reports, feature reports
// answered to GET_REPORT, SET_REPORT writes recorded.
#pragma once

#include "devices/hiddescriptorparser.h"
#include "emulated_hid_ups.h"

#include <chrono>
#include <map>
#include <optional>

class EmulatedStandardUps : public EmulatedHidDevice
{
public:
    using Clock = std::chrono::steady_clock;
    struct FeatureWrite
    {
        Clock::time_point at;
        HidBytes report; // id first
    };

    // descriptor: the bytes of a real UPS's descriptor. Starts on mains,
    // battery full (100 %, 3600 s), sending input reports.
    EmulatedStandardUps(HidTestbed &testbed, std::string product, HidBytes descriptor);
    ~EmulatedStandardUps() override;

    // Each setter changes every Input and Feature field of its usages and,
    // unless the device is poll-only, sends the input reports that carry
    // them. False when a report could not be sent.
    bool SetMains(bool on);
    bool SetLow(bool low);
    bool SetCharge(int percent, int runtimeSeconds);
    // Mains on reports Discharging = 1 as well (some APC units do).
    void SetDischargingOnMains(bool quirk) { m_dischargingOnMains = quirk; }
    // No input reports at all: the state is seen by polling alone.
    void SetPollOnly(bool pollOnly) { m_pollOnly = pollOnly; }

    // GET_REPORT answers: cut to `bytes` (id included), or failing with errno
    // (EPIPE, EIO), or an answer with another report id; 0 / nothing to undo.
    void SetAnswerLength(std::optional<int> bytes);
    void SetAnswerError(int error);
    void SetAnswerWrongId(bool wrong);

    // Sets one usage in the feature reports alone (a UPS whose timers read back).
    void SetFeatureUsage(HidUsage usage, int64_t value);
    std::optional<int64_t> FeatureUsage(HidUsage usage);

    int FeatureReads() const;
    std::vector<Clock::time_point> FeatureReadTimes() const;
    std::vector<FeatureWrite> FeatureWrites() const;

    const HidDescriptor &Descriptor() const { return m_parsed; }

protected:
    bool HandleOtherIoctl(UMockdevIoctlClient *client, gulong request) override;

private:
    // Sets the usage in every field of the given types; the input reports
    // that changed, by id.
    std::vector<uint8_t> SetUsage(HidUsage usage, int64_t value, bool inputsToo);
    bool SendInputs(const std::vector<uint8_t> &ids);
    HidBytes &Report(HidReportType type, uint8_t id);

    HidDescriptor m_parsed;
    mutable std::mutex m_stateMutex;
    std::map<std::pair<int, int>, HidBytes> m_reports; // (type, id) -> bytes after the id
    bool m_dischargingOnMains = false;
    bool m_pollOnly = false;
    std::optional<int> m_answerLength;
    int m_answerError = 0;
    bool m_wrongId = false;
    std::vector<Clock::time_point> m_reads;
    std::vector<FeatureWrite> m_writes;
};
