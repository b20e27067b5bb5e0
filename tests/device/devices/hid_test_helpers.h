// Helpers shared by the hidraw tests: event pumping, counts of threads and descriptors, recorded
// announcements.
#pragma once

#include "devices/hiddevice.h"
#include "devices/linux/hidreadthread.h"
#include "emulated_hid_ups.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <functional>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hid_test {

// Clears CAP_DAC_OVERRIDE on the calling thread, so a root test process is
// held to file modes as a user's would be. The scan opens nodes on this thread.
class FileModesEnforced
{
public:
    FileModesEnforced()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_ok = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok) return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_ok = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FileModesEnforced()
    {
        if (m_ok) syscall(SYS_capset, &m_header, m_saved);
    }
    FileModesEnforced(const FileModesEnforced &) = delete;
    FileModesEnforced &operator=(const FileModesEnforced &) = delete;
    bool ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};

inline bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline void pumpFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

inline int countEntries(const char *dir)
{
    return static_cast<int>(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}
inline int threadCount()
{
    return countEntries("/proc/self/task");
}
// Threads that read a hidraw node. The emulation starts and ends threads of
// its own at any time, so whether a reader runs is counted by name.
inline int readerThreadCount()
{
    int n = 0;
    for (const QString &tid :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == THidDeviceReadThread::kThreadName)
            ++n;
    }
    return n;
}
// Descriptors of the process, leaving out the pty masters the testbed opens
// for every emulated node and keeps after the node is removed: the code under
// test only ever opens the nodes themselves (the pty's other side).
inline int fdCount()
{
    int n = 0;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd"))
                                   .entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System))
        if (fd.symLinkTarget() != QLatin1String("/dev/ptmx")) ++n;
    return n;
}

struct Report
{
    uint8_t id;
    HidBytes data;
    bool onUiThread;
};

// What the controller announced, in order, with the product text read in the handler.
struct Announcements
{
    std::vector<HidDevice *> arrived;
    std::vector<QString> arrivedProducts;
    std::vector<HidDevice *> removed;
    std::vector<bool> removedWhilePlugged;

    void Attach(HidDeviceController &c)
    {
        c.OnArrival = [this](HidDevice *d) {
            arrived.push_back(d);
            arrivedProducts.push_back(d->ProductText());
        };
        c.OnRemoval = [this](HidDevice *d) {
            removed.push_back(d);
            removedWhilePlugged.push_back(d->IsPluggedIn());
        };
    }
};

inline HidDataHandler recordInto(std::vector<Report> &reports)
{
    return [&reports](HidDevice *, uint8_t id, const uint8_t *data, int size) {
        reports.push_back({id, HidBytes(data, data + size), QThread::currentThread() == qApp->thread()});
    };
}

inline HidDevice *findByProduct(const Announcements &a, const QString &product)
{
    for (std::size_t i = 0; i < a.arrived.size(); ++i)
        if (a.arrivedProducts[i] == product) return a.arrived[i];
    return nullptr;
}

} // namespace hid_test
