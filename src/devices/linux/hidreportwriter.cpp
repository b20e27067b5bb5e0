// The HID report writer's thread: one write at a time, the result handed back under a deadline.
#include "devices/linux/hidreportwriter.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

struct HidReportWriter::Shared
{
    explicit Shared(int descriptor) : fd(descriptor) {}

    const int fd;
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<uint8_t> report;
    bool pending = false; // a report waits for the thread
    bool busy = false;    // the thread is writing one
    bool stop = false;
    unsigned long last = 0;     // the number of the last report handed over
    unsigned long finished = 0; // the number of the last report written (or failed)
    bool taken = false;         // whether the device took that one whole
};

HidReportWriter::HidReportWriter(int fd) : m_shared(std::make_shared<Shared>(fd))
{
    std::thread thread(&HidReportWriter::run, m_shared);
    // named, so its wake-ups are told apart from the window's in /proc
    pthread_setname_np(thread.native_handle(), kThreadName);
    thread.detach();
}

HidReportWriter::~HidReportWriter()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
    }
    m_shared->cv.notify_all();
}

bool HidReportWriter::Write(const void *buffer, int count, std::chrono::milliseconds deadline)
{
    if (buffer == nullptr || count <= 0) return false;
    std::unique_lock lock(m_shared->mutex);
    if (m_shared->pending || m_shared->busy) return false;
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    m_shared->report.assign(bytes, bytes + count);
    m_shared->pending = true;
    const unsigned long number = ++m_shared->last;
    m_shared->cv.notify_all();
    if (!m_shared->cv.wait_for(lock, deadline, [&] { return m_shared->finished == number; })) return false;
    return m_shared->taken;
}

void HidReportWriter::run(std::shared_ptr<Shared> shared)
{
    std::unique_lock lock(shared->mutex);
    for (;;) {
        shared->cv.wait(lock, [&] { return shared->stop || shared->pending; });
        if (shared->stop) break; // a report nobody waits for any more is dropped
        const std::vector<uint8_t> report = std::move(shared->report);
        const unsigned long number = shared->last;
        shared->pending = false;
        shared->busy = true;
        lock.unlock();
        ssize_t n;
        do {
            n = ::write(shared->fd, report.data(), report.size());
        } while (n < 0 && errno == EINTR);
        lock.lock();
        shared->busy = false;
        shared->finished = number;
        shared->taken = n == ssize_t(report.size());
        shared->cv.notify_all();
    }
    lock.unlock();
    ::close(shared->fd);
}
