// StandardUpsLink: the USB link's reading of a standard UPS (HID Power Device class) into states.
#pragma once

#include "devices/hidfeaturepoller.h"
#include "devices/hidpowerdevice.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>

class HidDevice;
class PowerStates;

// Reads the UPS's input reports (handed over by the USB link) and polls the
// feature reports that hold its state on a worker, and reports what they say
// with the same calls, in the same orders, as the vendor protocol's status
// codes, then the link Connected. Three poll rounds in a row without any
// usable answer (and no input report meanwhile) report the link Lost with
// mains and battery Unknown; the next usable answer brings it back.
// Everything here runs on the user-interface thread.
class StandardUpsLink
{
public:
    static constexpr int kFailedRoundsForLoss = 3;

    // The poller starts at once when the device gives a feature channel;
    // without one the link works from input reports alone.
    StandardUpsLink(PowerStates &states, HidDevice &device, std::shared_ptr<const HidDescriptor> descriptor,
                    std::chrono::milliseconds pollPeriod = std::chrono::seconds(2));
    ~StandardUpsLink();

    // The least and most seconds iUpsOffDelay may ask for, and the margin the
    // startup timer gets beyond it (it must run out after the shutdown one,
    // also on units that round timers down to whole minutes).
    static constexpr int kDefaultOffDelay = 60;
    static constexpr int kMinOffDelay = 20;
    static constexpr int kMaxOffDelay = 600;
    static constexpr int kStartupMargin = 60;
    // Spacing of the two timer writes, as some units need it.
    static constexpr int kWriteGapMs = 125;

    // Switches the UPS off: DelayBeforeStartup first (so the UPS switches the
    // load back on when mains returns), then DelayBeforeShutdown =
    // offDelaySeconds (kept within 20 to 600; 0 or less: unset, 60), each a read-modify-write of
    // its whole feature report, then the shutdown timer read back. Runs on
    // the poll worker; done(ok) comes on this thread, at once (false) when
    // the device has no shutdown timer or no feature channel.
    // The returned future is set on the poll worker as soon as the writes
    // end (true when the unit took them), so the caller may wait for it
    // without the event loop; it is ready with false at once when there is
    // nothing to write.
    std::shared_future<bool> PowerOff(int offDelaySeconds, std::function<void(bool ok)> done);

    void InputReport(uint8_t reportId, const uint8_t *data, int size);
    void PollRound(const std::vector<HidFeaturePoller::Answer> &answers);

    HidPowerDevice &Power() { return m_power; }
    // Null when the device gave no feature channel.
    HidFeaturePoller *Poller() const { return m_poller.get(); }
    bool Lost() const { return m_lost; }

private:
    // The calls for what the newest values say, then the link Connected.
    void ReportReading();

    PowerStates &m_states;
    HidPowerDevice m_power;
    std::unique_ptr<HidFeaturePoller> m_poller;
    int m_failedRounds = 0;
    bool m_lost = false;
};
