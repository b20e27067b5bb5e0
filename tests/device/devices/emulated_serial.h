// An emulated serial UPS port: a umockdev tty whose modem lines a test drives and whose DTR/RTS it records.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/ioctl.h>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

// Adds a tty (e.g. "ttyUSB0", backed by a pty) to a testbed and answers its
// modem-line ioctls: TIOCMGET gives the lines set here, TIOCMBIS/TIOCMBIC move
// DTR/RTS and are recorded, TIOCMIWAIT waits until a watched line changes.
// Everything else goes to the pty (termios reaches it directly anyway).
//
// umockdev cannot interrupt a pending TIOCMIWAIT with a signal, so the port
// ends pending waits itself with EINTR every 100 ms (and at once through
// endWaits()), as a real port does when its waiter is signalled. An idle
// measurement picks a longer period, so the wake-ups it counts are few and
// known to be the emulation's.
class EmulatedSerial
{
public:
    EmulatedSerial(UMockdevTestbed *testbed, const std::string &name,
                   std::chrono::milliseconds waitPeriod = std::chrono::milliseconds(100));
    ~EmulatedSerial();
    EmulatedSerial(const EmulatedSerial &) = delete;
    EmulatedSerial &operator=(const EmulatedSerial &) = delete;

    std::string path() const { return "/dev/" + m_name; }
    std::string sysfsPath() const { return m_sysfsPath; }

    // Inputs from the UPS (TIOCM_CTS, TIOCM_CD, TIOCM_DSR, TIOCM_RNG bits);
    // a change of a watched line completes a pending TIOCMIWAIT.
    void setCts(bool on) { setInput(TIOCM_CTS, on); }
    void setDcd(bool on) { setInput(TIOCM_CD, on); }
    void setDsr(bool on) { setInput(TIOCM_DSR, on); }
    void setInputs(int bits); // all four inputs at once, one change
    int lines() const;        // inputs and outputs as TIOCMGET gives them
    bool dtr() const;
    bool rts() const;
    // Every DTR/RTS command the port received, in order: "DTR on", "RTS off", ...
    std::vector<std::string> outputHistory() const;

    // The device goes away: every later ioctl fails with EIO, pending waits too.
    void unplug();
    // The adapter is pulled out as the kernel and udev show it: unplugged,
    // the remove uevent, then its node and sysfs entries are gone.
    void remove();
    // The adapter is plugged back under the same name (the add uevent); its
    // lines are as they were set meanwhile.
    void addBack();
    // Ends pending waits with EINTR now.
    void endWaits();
    // A driver without TIOCMIWAIT (answers ENOTTY), which forces line polling.
    void setWaitSupported(bool supported);
    // TCFLSH (the purge at close) fails with this errno; 0 lets it through.
    void setFlushError(int error);
    // TIOCGICOUNT gives the interrupt counters (one count per change of a
    // line, as a kernel driver keeps them); off: it answers ENOTTY.
    void setCountersSupported(bool supported);
    // The next TIOCMGET is answered with the lines as they are, and right
    // after it `bit` goes to `on` without waking any wait: a change that
    // falls between a read of the lines and the next TIOCMIWAIT.
    void changeAfterNextRead(int bit, bool on);

    int ioctlCalls() const;   // every ioctl so far, answered or failed
    int lineReads() const;    // TIOCMGET calls so far
    int waitsStarted() const; // TIOCMIWAIT calls so far
    int waitsPending() const;

    // For the ioctl handler (runs in the testbed's worker thread).
    bool handleIoctl(UMockdevIoctlClient *client);

private:
    void addDevice(bool withNode);
    void setInput(int bit, bool on);
    void endWaitsWith(int error, int changedMask);
    // Sets the inputs (lock held) and counts each change; the changed bits.
    int applyInputsLocked(int next);

    UMockdevTestbed *m_testbed;
    UMockdevIoctlBase *m_handler = nullptr;
    std::string m_name;
    std::string m_sysfsPath;
    std::string m_parentPath; // the adapter's USB interface, below /sys
    std::string m_ptyPath;    // the pty behind the node, kept while the adapter is out

    mutable std::mutex m_mutex;
    int m_lines = 0;
    std::vector<std::string> m_history;
    struct Wait
    {
        UMockdevIoctlClient *client;
        int mask;
    };
    std::vector<Wait> m_waits;
    bool m_unplugged = false;
    bool m_waitSupported = true;
    int m_flushError = 0;
    bool m_countersSupported = true;
    // per watched line: changes so far (TIOCGICOUNT)
    int m_ctsCount = 0;
    int m_dsrCount = 0;
    int m_dcdCount = 0;
    int m_rngCount = 0;
    int m_afterReadBit = 0;
    bool m_afterReadOn = false;
    int m_ioctlCalls = 0;
    int m_lineReads = 0;
    int m_waitsStarted = 0;

    std::chrono::milliseconds m_waitPeriod;
    std::condition_variable m_tick;
    bool m_stopTicker = false;
    std::thread m_ticker;
};
