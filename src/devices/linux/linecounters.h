// The kernel's change counters of a tty's modem lines, and a periodic wake-up of the thread that waits on them.
#pragma once

#include <chrono>
#include <ctime>

// TIOCMIWAIT compares against the counters as they are when the wait
// starts, so a change between our read of the lines and the wait would be
// slept through. Counters taken before the read and compared before the wait
// close that gap: when they moved, the lines are read again instead.
class LineCounters
{
public:
    explicit LineCounters(int fd) : fd_(fd) {}
    // Takes the counters as they are now; false when the driver keeps none.
    bool Take();
    // Whether CTS, DSR, DCD or RI changed since the last Take. False when
    // the driver keeps no counters.
    bool MovedSinceTake() const;
    bool Supported() const { return supported_; }

private:
    bool Read(int (&counts)[4]) const;

    int fd_;
    mutable bool supported_ = true;
    int taken_[4] = {};
};

// Sends `signal` to the thread that created it every `period`, until
// destroyed: a backstop that ends a wait of a driver that never wakes.
class ThreadAlarm
{
public:
    ThreadAlarm(int signal, std::chrono::seconds period);
    ~ThreadAlarm();
    ThreadAlarm(const ThreadAlarm &) = delete;
    ThreadAlarm &operator=(const ThreadAlarm &) = delete;

private:
    timer_t timer_{};
    bool armed_ = false;
};
