// The kernel's change counters of a tty's modem lines, and a periodic wake-up of the thread that waits on them.
#include "devices/linux/linecounters.h"

#include <cerrno>
#include <csignal>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

bool LineCounters::Read(int (&counts)[4]) const
{
    if (!supported_) return false;
    serial_icounter_struct icount = {};
    for (;;) {
        if (::ioctl(fd_, TIOCGICOUNT, &icount) == 0) break;
        if (errno == EINTR) continue;
        // ENOTTY, EINVAL: a driver without counters; anything else (the
        // device gone) is left to the line read, which reports it
        if (errno == ENOTTY || errno == EINVAL) supported_ = false;
        return false;
    }
    counts[0] = icount.cts;
    counts[1] = icount.dsr;
    counts[2] = icount.dcd;
    counts[3] = icount.rng;
    return true;
}

bool LineCounters::Take()
{
    return Read(taken_);
}

bool LineCounters::MovedSinceTake() const
{
    int now[4];
    if (!Read(now)) return false;
    for (int i = 0; i < 4; ++i)
        if (now[i] != taken_[i]) return true;
    return false;
}

ThreadAlarm::ThreadAlarm(int signal, std::chrono::seconds period)
{
    sigevent event = {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = signal;
    event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return;
    itimerspec spec = {};
    spec.it_value.tv_sec = period.count();
    spec.it_interval.tv_sec = period.count();
    armed_ = ::timer_settime(timer_, 0, &spec, nullptr) == 0;
    if (!armed_) ::timer_delete(timer_);
}

ThreadAlarm::~ThreadAlarm()
{
    if (armed_) ::timer_delete(timer_);
}
