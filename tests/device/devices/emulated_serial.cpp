// The emulated serial UPS port: umockdev ioctl handler for the modem lines of a pty-backed tty.
#include <umockdev.h>

#include "emulated_serial.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The lines the emulated device drives; setInputs replaces only these bits, so DTR and RTS set by
// the host survive.
constexpr int kInputs = TIOCM_CTS | TIOCM_CD | TIOCM_DSR | TIOCM_RNG;

// A GObject subclass of the umockdev handler: the parent instance comes first so a pointer to
// either can be cast to the other; owner is set after construction.
struct SerialHandler
{
    UMockdevIoctlBase parent;
    EmulatedSerial *owner;
};

struct SerialHandlerClass
{
    UMockdevIoctlBaseClass parent_class;
};

// Generates serial_handler_get_type and needs the class and instance init functions below.
G_DEFINE_TYPE(SerialHandler, serial_handler, UMOCKDEV_TYPE_IOCTL_BASE)

gboolean serialHandleIoctl(UMockdevIoctlBase *base, UMockdevIoctlClient *client)
{
    // Forwards the virtual call to the EmulatedSerial the handler was created for.
    return reinterpret_cast<SerialHandler *>(base)->owner->handleIoctl(client);
}

void serial_handler_class_init(SerialHandlerClass *klass)
{
    // Overrides the base class's virtual ioctl method, so every ioctl on the attached node reaches
    // handleIoctl.
    reinterpret_cast<UMockdevIoctlBaseClass *>(klass)->handle_ioctl = serialHandleIoctl;
}

void serial_handler_init(SerialHandler *self)
{
    // The owner is set by the EmulatedSerial constructor right after g_object_new.
    self->owner = nullptr;
}

// The int an ioctl's pointer argument points at.
UMockdevIoctlData *pointee(UMockdevIoctlClient *client)
{
    // A resolve error is discarded; callers see only a null result, which they answer with EFAULT.
    GError *error = nullptr;
    UMockdevIoctlData *data =
        umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(int), &error);
    if (error) g_error_free(error);
    return data;
}

} // namespace

// The device and its pty-backed node exist before the handler is attached, and the ticker thread
// starts last, after everything it uses is set up.
EmulatedSerial::EmulatedSerial(UMockdevTestbed *testbed, const std::string &name,
                               std::chrono::milliseconds waitPeriod)
    : m_testbed(testbed), m_name(name), m_waitPeriod(waitPeriod)
{
    addDevice(true);
    GError *error = nullptr;
    auto *handler = static_cast<SerialHandler *>(g_object_new(serial_handler_get_type(), nullptr));
    handler->owner = this;
    m_handler = reinterpret_cast<UMockdevIoctlBase *>(handler);
    if (!umockdev_testbed_attach_ioctl(m_testbed, path().c_str(), m_handler, &error)) {
        const std::string why = error ? error->message : "unknown";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot attach ioctl handler: " + why);
    }

    // While no line changes, every pending TIOCMIWAIT ends with EINTR once each waitPeriod; the
    // wait returns true only when stopping, which ends the loop at once.
    m_ticker = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stopTicker) {
            if (m_tick.wait_for(lock, m_waitPeriod, [this] { return m_stopTicker; })) break;
            // endWaitsWith takes the mutex itself, so it is released around the call.
            lock.unlock();
            endWaitsWith(EINTR, -1);
            lock.lock();
        }
    });
}

// withNode asks umockdev to make the pty-backed /dev node; addBack passes false because it has
// already linked the old pty back there.
void EmulatedSerial::addDevice(bool withNode)
{
    // A USB serial adapter: the tty has a parent device, as a real one does.
    const std::string parent = "/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/" + m_name;
    // With a name of ttyUSB0 the tty is at .../1-1:1.0/ttyUSB0/tty/ttyUSB0 and its parent at
    // .../1-1:1.0/ttyUSB0.
    const std::string description = "P: " + parent +
                                    "\nE: SUBSYSTEM=usb-serial\nE: DRIVER=pl2303\n\n"
                                    "P: " +
                                    parent + "/tty/" + m_name + (withNode ? "\nN: " + m_name : std::string()) +
                                    "\nE: DEVNAME=/dev/" + m_name + "\nE: SUBSYSTEM=tty\nA: dev=188:0\n";
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, description.c_str(), &error)) {
        const std::string why = error ? error->message : "unknown";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot add tty: " + why);
    }
    // Both paths are kept for remove, which takes the tty away before its parent.
    m_parentPath = "/sys" + parent;
    m_sysfsPath = m_parentPath + "/tty/" + m_name;
    // the kernel links a tty to the device behind it; umockdev does not
    umockdev_testbed_set_attribute_link(m_testbed, m_sysfsPath.c_str(), "device", "../..");
}

// The line state, counters and history stay in this object, so they carry over to addBack; only
// the sysfs entries and the node go away.
void EmulatedSerial::remove()
{
    // Setting the unplugged state first makes later ioctls fail with EIO and ends pending waits
    // with EIO before the remove uevent goes out.
    unplug();
    umockdev_testbed_uevent(m_testbed, m_sysfsPath.c_str(), "remove");
    // umockdev drops the node with the device but cannot make a pty-backed
    // node of the same name again: the pty is kept and linked back at addBack
    const std::string node = std::string(umockdev_testbed_get_root_dir(m_testbed)) + path();
    std::vector<char> target(4096);
    // One byte of the buffer is left unused; a missing node, a non-link or an empty target throws
    // before anything is removed.
    const ssize_t n = ::readlink(node.c_str(), target.data(), target.size() - 1);
    if (n <= 0) throw std::runtime_error("the tty node is not a link to its pty");
    m_ptyPath.assign(target.data(), size_t(n));
    // The tty goes before its parent device.
    umockdev_testbed_remove_device(m_testbed, m_sysfsPath.c_str());
    umockdev_testbed_remove_device(m_testbed, m_parentPath.c_str());
}

void EmulatedSerial::addBack()
{
    // Only valid after remove, which recorded the pty path.
    if (m_ptyPath.empty()) throw std::runtime_error("addBack without remove");
    const std::string node = std::string(umockdev_testbed_get_root_dir(m_testbed)) + path();
    // the node exists before the add uevent goes out, as udev makes it first
    if (::symlink(m_ptyPath.c_str(), node.c_str()) != 0) throw std::runtime_error("cannot link the tty node back");
    {
        std::lock_guard lock(m_mutex);
        // Ioctls work again from here, before the add uevent that addDevice sends.
        m_unplugged = false;
    }
    addDevice(false);
}

// The ticker is stopped and joined first so it cannot end waits concurrently; then every wait
// still pending ends with EINTR before the handler is detached and released.
EmulatedSerial::~EmulatedSerial()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopTicker = true;
    }
    m_tick.notify_all();
    m_ticker.join();
    endWaitsWith(EINTR, -1);
    umockdev_testbed_detach_ioctl(m_testbed, path().c_str(), nullptr);
    g_object_unref(m_handler);
}

// Runs on the testbed's thread; every request is counted, even while unplugged, and requests not
// handled below run on the real pty.
bool EmulatedSerial::handleIoctl(UMockdevIoctlClient *client)
{
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    std::unique_lock lock(m_mutex);
    ++m_ioctlCalls;
    if (m_unplugged) {
        lock.unlock();
        umockdev_ioctl_client_complete(client, -1, EIO);
        return TRUE;
    }
    switch (request) {
    case TIOCMGET: {
        ++m_lineReads;
        // The value returned is the state before any after-read change, so the change is seen only
        // by the next read: with CTS pending to turn on and CTS off now, this read shows CTS off
        // and the next shows it on, with the CTS counter raised by one.
        const int lines = m_lines;
        if (m_afterReadBit) {
            const int bit = std::exchange(m_afterReadBit, 0);
            applyInputsLocked(m_afterReadOn ? (m_lines | bit) : (m_lines & ~bit));
        }
        // The mutex is released before touching the caller's memory and completing.
        lock.unlock();
        UMockdevIoctlData *data = pointee(client);
        if (!data) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        *reinterpret_cast<int *>(data->data) = lines;
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(data);
        return TRUE;
    }
    case TIOCMBIS:
    case TIOCMBIC: {
        lock.unlock();
        UMockdevIoctlData *data = pointee(client);
        if (!data) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        const int bits = *reinterpret_cast<int *>(data->data);
        g_object_unref(data);
        const bool on = request == TIOCMBIS;
        lock.lock();
        // Only DTR and RTS are applied, in that order; other bits are ignored, and each requested
        // line is recorded even if it already had that state, so TIOCMBIS with both gives DTR on,
        // then RTS on.
        for (const auto &[bit, label] : {std::pair{TIOCM_DTR, "DTR"}, std::pair{TIOCM_RTS, "RTS"}}) {
            if (!(bits & bit)) continue;
            m_lines = on ? (m_lines | bit) : (m_lines & ~bit);
            m_history.push_back(std::string(label) + (on ? " on" : " off"));
        }
        lock.unlock();
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    // Counted even when unsupported; a supported wait is not completed here but kept with its own
    // reference until endWaitsWith ends it.
    case TIOCMIWAIT: {
        ++m_waitsStarted;
        if (!m_waitSupported) {
            lock.unlock();
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return TRUE;
        }
        // the mask is the argument itself, not a pointer
        const UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
        unsigned long mask = 0;
        // Copies at most the size of an unsigned long, fewer if the argument is shorter.
        std::memcpy(&mask, arg->data, std::min<size_t>(sizeof mask, size_t(arg->data_len)));
        m_waits.push_back({static_cast<UMockdevIoctlClient *>(g_object_ref(client)), int(mask)});
        return TRUE;
    }
    case TIOCGICOUNT: {
        if (!m_countersSupported) {
            lock.unlock();
            umockdev_ioctl_client_complete(client, -1, ENOTTY);
            return TRUE;
        }
        // The counts are taken under the mutex and written after it is released.
        serial_icounter_struct counts = {};
        counts.cts = m_ctsCount;
        counts.dsr = m_dsrCount;
        counts.dcd = m_dcdCount;
        counts.rng = m_rngCount;
        lock.unlock();
        GError *error = nullptr;
        UMockdevIoctlData *data =
            umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof counts, &error);
        if (error) g_error_free(error);
        if (!data) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        std::memcpy(data->data, &counts, sizeof counts);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(data);
        return TRUE;
    }
    // A set flush error fails every flush; with none, the flush runs on the pty below.
    case TCFLSH:
        if (m_flushError != 0) {
            const int error = m_flushError;
            lock.unlock();
            umockdev_ioctl_client_complete(client, -1, error);
            return TRUE;
        }
        break;
    default:
        break;
    }
    lock.unlock();
    int error = 0;
    GError *gerror = nullptr;
    // Runs the request on the real pty and passes its result and errno back to the caller.
    const int result = umockdev_ioctl_client_execute(client, &error, &gerror);
    if (gerror) g_error_free(gerror);
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

// The caller holds the mutex; each line whose state flips raises its counter by one, so going from
// CTS to CTS|DSR counts one DSR change and returns DSR as the changed mask.
int EmulatedSerial::applyInputsLocked(int next)
{
    const int changed = next ^ m_lines;
    m_lines = next;
    if (changed & TIOCM_CTS) ++m_ctsCount;
    if (changed & TIOCM_DSR) ++m_dsrCount;
    if (changed & TIOCM_CD) ++m_dcdCount;
    if (changed & TIOCM_RNG) ++m_rngCount;
    return changed;
}

// Waits whose mask includes the changed line end successfully; setting a line to the state it
// already has wakes nobody.
void EmulatedSerial::setInput(int bit, bool on)
{
    std::unique_lock lock(m_mutex);
    const int changed = applyInputsLocked(on ? (m_lines | bit) : (m_lines & ~bit));
    lock.unlock();
    if (changed) endWaitsWith(0, changed);
}

void EmulatedSerial::setInputs(int bits)
{
    std::unique_lock lock(m_mutex);
    // Bits outside kInputs in the argument are dropped.
    const int changed = applyInputsLocked((m_lines & ~kInputs) | (bits & kInputs));
    lock.unlock();
    if (changed) endWaitsWith(0, changed);
}

void EmulatedSerial::setCountersSupported(bool supported)
{
    std::lock_guard lock(m_mutex);
    m_countersSupported = supported;
}

// A one-shot change applied by the next TIOCMGET; a bit of 0 means none is pending, and a second
// call replaces the first.
void EmulatedSerial::changeAfterNextRead(int bit, bool on)
{
    std::lock_guard lock(m_mutex);
    m_afterReadBit = bit;
    m_afterReadOn = on;
}

// A mask of -1 ends every wait with a nonzero mask; a wait whose mask is 0 matches nothing. The
// waits are collected under the mutex and completed after it, each with -1 and error, or with 0
// when error is 0.
void EmulatedSerial::endWaitsWith(int error, int changedMask)
{
    std::vector<Wait> ending;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_waits.begin(); it != m_waits.end();) {
            if (it->mask & changedMask) {
                ending.push_back(*it);
                it = m_waits.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const Wait &wait : ending) {
        umockdev_ioctl_client_complete(wait.client, error ? -1 : 0, error);
        g_object_unref(wait.client);
    }
}

// The same ending the ticker gives: every matching pending wait returns EINTR.
void EmulatedSerial::endWaits()
{
    endWaitsWith(EINTR, -1);
}

// The flag is set before waits end, so a caller that retries after EIO finds every new ioctl
// failing with EIO too.
void EmulatedSerial::unplug()
{
    {
        std::lock_guard lock(m_mutex);
        m_unplugged = true;
    }
    endWaitsWith(EIO, -1);
}

void EmulatedSerial::setWaitSupported(bool supported)
{
    std::lock_guard lock(m_mutex);
    m_waitSupported = supported;
}

void EmulatedSerial::setFlushError(int error)
{
    std::lock_guard lock(m_mutex);
    m_flushError = error;
}

// Holds both the host's DTR/RTS and the emulated inputs; a snapshot taken under the mutex.
int EmulatedSerial::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

// Each call takes its own snapshot, so dtr and rts read together may come from different moments.
bool EmulatedSerial::dtr() const
{
    return lines() & TIOCM_DTR;
}

bool EmulatedSerial::rts() const
{
    return lines() & TIOCM_RTS;
}

// Returns a copy, in the order the changes were applied.
std::vector<std::string> EmulatedSerial::outputHistory() const
{
    std::lock_guard lock(m_mutex);
    return m_history;
}

int EmulatedSerial::ioctlCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_ioctlCalls;
}

int EmulatedSerial::lineReads() const
{
    std::lock_guard lock(m_mutex);
    return m_lineReads;
}

int EmulatedSerial::waitsStarted() const
{
    std::lock_guard lock(m_mutex);
    return m_waitsStarted;
}

// Waits kept by TIOCMIWAIT and not yet ended by a line change, the ticker, unplug or the
// destructor.
int EmulatedSerial::waitsPending() const
{
    std::lock_guard lock(m_mutex);
    return int(m_waits.size());
}
