// The feature poll thread: rounds of GET_REPORT spaced apart, jobs between them, answers handed over by queued calls.
#include "devices/hidfeaturepoller.h"

#include "devices/hiddevice.h"

#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>

using Clock = std::chrono::steady_clock;

struct HidFeaturePoller::Shared
{
    // Counts the gap from the moment a request returns: a controller that is
    // slow to answer gets its full rest before the next one, and the requests
    // are never closer than the gap, wherever along a request the device
    // itself takes it.
    class EndTimedChannel : public HidFeatureChannel
    {
    public:
        explicit EndTimedChannel(Shared &shared) : m_shared(shared) {}
        int GetFeature(uint8_t *buffer, std::size_t capacity) override
        {
            const int n = m_shared.channel->GetFeature(buffer, capacity);
            m_shared.requestEnded();
            return n;
        }
        bool SetFeature(const uint8_t *report, std::size_t size) override
        {
            const bool ok = m_shared.channel->SetFeature(report, size);
            m_shared.requestEnded();
            return ok;
        }

    private:
        Shared &m_shared;
    };

    std::unique_ptr<HidFeatureChannel> channel;
    EndTimedChannel timed{*this};
    std::vector<Report> reports;
    RoundHandler onRound;
    std::chrono::milliseconds period;
    std::chrono::milliseconds gap;

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool finished = false;
    // The target of the hand-overs; cleared (under the mutex) before it is
    // destroyed, so nothing is posted to it afterwards.
    QObject *relay = nullptr;
    std::deque<std::pair<Job, std::function<void(bool)>>> jobs;
    Clock::time_point lastRequest{};

    void run();
    bool space(std::chrono::milliseconds at_least);
    void requestEnded();
    void post(std::function<void()> call);
};

HidFeaturePoller::Answer HidFeaturePoller::Ask(HidFeatureChannel &channel, uint8_t reportId, std::size_t bytes)
{
    Answer answer{reportId, false, {}};
    // a device may answer longer than it declares: room for that too
    std::vector<uint8_t> buffer(bytes + 1 + 64, 0);
    buffer[0] = reportId;
    const int n = channel.GetFeature(buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) > buffer.size()) return answer;
    // the kernel puts the id the device sent first; another id is not ours
    if (buffer[0] != reportId) return answer;
    answer.Ok = true;
    answer.Data.assign(buffer.begin() + 1, buffer.begin() + n);
    return answer;
}

HidFeaturePoller::HidFeaturePoller(std::unique_ptr<HidFeatureChannel> channel, std::vector<Report> reports,
                                   RoundHandler onRound, std::chrono::milliseconds period,
                                   std::chrono::milliseconds gap)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->channel = std::move(channel);
    m_shared->reports = std::move(reports);
    m_shared->onRound = std::move(onRound);
    m_shared->period = period;
    m_shared->gap = gap;
    m_shared->relay = new QObject;
    std::thread worker([shared = m_shared] { shared->run(); });
    pthread_setname_np(worker.native_handle(), kThreadName);
    worker.detach();
}

HidFeaturePoller::~HidFeaturePoller()
{
    QObject *relay;
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        relay = m_shared->relay;
        m_shared->relay = nullptr;
        m_shared->stop = true;
        m_shared->wake.notify_all();
        // a thread between requests ends at once; one in a request that
        // hangs is left to end on its own (it holds what it uses)
        m_shared->wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_shared->finished; });
    }
    delete relay; // queued hand-overs not yet run go with it
}

void HidFeaturePoller::Run(Job job, std::function<void(bool)> done)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->jobs.emplace_back(std::move(job), std::move(done));
    m_shared->wake.notify_all();
}

void HidFeaturePoller::Shared::post(std::function<void()> call)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (relay) QMetaObject::invokeMethod(relay, std::move(call), Qt::QueuedConnection);
}

bool HidFeaturePoller::Shared::space(std::chrono::milliseconds at_least)
{
    std::unique_lock<std::mutex> lock(mutex);
    const Clock::time_point due = lastRequest + std::max(at_least, gap);
    wake.wait_until(lock, due, [this] { return stop; });
    return !stop;
}

void HidFeaturePoller::Shared::requestEnded()
{
    std::lock_guard<std::mutex> lock(mutex);
    lastRequest = Clock::now();
}

void HidFeaturePoller::Shared::run()
{
    Clock::time_point nextRound = Clock::now();
    for (;;) {
        std::pair<Job, std::function<void(bool)>> job;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_until(lock, nextRound, [this] { return stop || !jobs.empty(); });
            if (stop) break;
            if (!jobs.empty()) {
                job = std::move(jobs.front());
                jobs.pop_front();
            }
        }
        if (job.first) {
            const Spacer spacer = [this](int ms) { return space(std::chrono::milliseconds(ms)); };
            const bool ok = job.first(timed, spacer);
            if (job.second) post([done = job.second, ok] { done(ok); });
            continue;
        }
        if (Clock::now() < nextRound) continue;
        std::vector<Answer> answers;
        bool stopped = false;
        for (const Report &r : reports) {
            if (!space(gap)) {
                stopped = true;
                break;
            }
            answers.push_back(Ask(timed, r.ReportId, r.Bytes));
        }
        if (stopped) break;
        post([handler = onRound, answers = std::move(answers)] { handler(answers); });
        // rounds keep their rhythm; one that ran long starts the next at once
        nextRound += period;
        if (nextRound < Clock::now()) nextRound = Clock::now();
    }
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    wake.notify_all();
}
