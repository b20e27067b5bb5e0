// HidReportWriter: output reports written by a thread of their own, waited for up to a deadline.
#pragma once

#include <chrono>
#include <memory>

// A write to a hidraw node blocks until the device takes the report (up to
// the USB timeout of several seconds for one that stopped answering), and
// O_NONBLOCK does not change that. The writer does the write on its own
// thread, so the caller waits only as long as it chooses.
class HidReportWriter
{
public:
    static constexpr const char *kThreadName = "hid-writer";

    // Takes the descriptor (open for writing) and closes it when done.
    explicit HidReportWriter(int fd);
    // Does not wait for a write under way: the thread finishes it, closes the
    // descriptor and ends by itself.
    ~HidReportWriter();
    HidReportWriter(const HidReportWriter &) = delete;
    HidReportWriter &operator=(const HidReportWriter &) = delete;

    // Hands the report to the thread and waits at most `deadline` for it.
    // True when the device took the whole report in time. False when it did
    // not, when the deadline passed (the write still goes on), or at once
    // while an earlier write is still under way: a device that stopped
    // answering is given no queue.
    bool Write(const void *buffer, int count, std::chrono::milliseconds deadline);

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};
