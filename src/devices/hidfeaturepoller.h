// The worker that asks a HID device for its feature reports every few seconds, away from the window's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class HidFeatureChannel;

// One thread per device. It asks the listed feature reports (GET_REPORT) at
// once and then every period, with at least `gap` between two control
// requests (some UPS controllers lock up when asked faster), and hands each
// round's answers to the thread that created it. Jobs (the power-off writes)
// run on the same thread between rounds, so they keep the same spacing.
// Created and destroyed on the user-interface thread; destroying it never
// waits for a request that hangs in the device.
class HidFeaturePoller
{
public:
    static constexpr const char *kThreadName = "hid-poller";

    struct Report
    {
        uint8_t ReportId;
        // Bytes to ask for, the id byte not counted.
        std::size_t Bytes;
    };
    struct Answer
    {
        uint8_t ReportId;
        // False: the request failed, or the answer was empty or carried
        // another report's id.
        bool Ok;
        // The bytes after the id, as many as the device sent.
        std::vector<uint8_t> Data;
    };
    using RoundHandler = std::function<void(const std::vector<Answer> &answers)>;

    // Waits until at least ms have passed since the last control request ended
    // (never less than the poller's gap); false when the poller is stopping.
    using Spacer = std::function<bool(int ms)>;
    // Runs on the worker with the channel; its result goes to done.
    using Job = std::function<bool(HidFeatureChannel &channel, const Spacer &space)>;

    HidFeaturePoller(std::unique_ptr<HidFeatureChannel> channel, std::vector<Report> reports,
                     RoundHandler onRound, std::chrono::milliseconds period = std::chrono::seconds(2),
                     std::chrono::milliseconds gap = std::chrono::milliseconds(20));
    ~HidFeaturePoller();
    HidFeaturePoller(const HidFeaturePoller &) = delete;
    HidFeaturePoller &operator=(const HidFeaturePoller &) = delete;

    // Queues a job; done runs on the creating thread with its result (not at
    // all when the poller is destroyed first).
    void Run(Job job, std::function<void(bool ok)> done);

    // Asks one GET_REPORT through the channel: the answer of a report id
    // (its bytes after the id), nothing on failure.
    static Answer Ask(HidFeatureChannel &channel, uint8_t reportId, std::size_t bytes);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
