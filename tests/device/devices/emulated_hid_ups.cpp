// The emulated USB HID device: sysfs paragraphs, ioctl answers, pty-fed input reports, recorded output
// reports.
#include "emulated_hid_ups.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace hid_descriptors {

namespace {
// Starts every descriptor built here; the caller appends its report items and closes the
// collection with 0xC0, as UpsWithoutIds and UpsWithIds do.
HidBytes appCollectionStart()
{
    // usage page power device, usage UPS, collection application,
    // logical 0..255, report size 8
    return {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
}
// Appends the given bytes in order to the end of the descriptor.
void add(HidBytes &d, std::initializer_list<uint8_t> bytes)
{
    d.insert(d.end(), bytes);
}
// Appends one report item whose count of data bytes follows as two bytes, low byte first, so 8
// gives 0x08, 0x00; mainItem is passed by the caller, which uses 0x81 for input reports and 0x91
// for output reports.
void addReport(HidBytes &d, uint8_t mainItem, int dataBytes)
{
    add(d, {0x09, 0x01, 0x96, static_cast<uint8_t>(dataBytes & 0xFF), static_cast<uint8_t>(dataBytes >> 8),
            mainItem, 0x02});
}
} // namespace

// A length of 0 or less leaves that report out entirely; the descriptor still opens and closes its
// collection.
HidBytes UpsWithoutIds(int inputLength, int outputLength)
{
    HidBytes d = appCollectionStart();
    // The length counts the leading 0 byte the host sees, so 9 becomes 8 data bytes here.
    if (inputLength > 0) addReport(d, 0x81, inputLength - 1);
    if (outputLength > 0) addReport(d, 0x91, outputLength - 1);
    add(d, {0xC0});
    return d;
}

// Each report is preceded by its id item, so the lengths given count that id byte and one is taken
// off for the data bytes.
HidBytes UpsWithIds(int input1Length, int output2Length, int input3Length)
{
    HidBytes d = appCollectionStart();
    add(d, {0x85, 0x01});
    addReport(d, 0x81, input1Length - 1);
    add(d, {0x85, 0x02});
    addReport(d, 0x91, output2Length - 1);
    add(d, {0x85, 0x03});
    addReport(d, 0x81, input3Length - 1);
    add(d, {0xC0});
    return d;
}

// A fixed descriptor with no report ids and no parameters.
HidBytes Keyboard()
{
    return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
            0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
            0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
            0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
}

} // namespace hid_descriptors

namespace {

// Node names are never reused within a process: re-adding a pty-backed node
// under an old name aborts inside umockdev.
std::atomic<int> g_nextNode{0};

// Keeps the calling thread's Qt event loop running while polling the condition, so signal handlers
// and timers in the program under test still run; returns false if the deadline passes first, and
// true at once if the condition already holds.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Waits at most 5 ms for events, so the condition is checked again at least that often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

// The testbed is created once and owned here; the destructor drops the reference.
HidTestbed::HidTestbed() : m_tb(umockdev_testbed_new()) {}

HidTestbed::~HidTestbed()
{
    g_object_unref(m_tb);
}

EmulatedHidDevice::EmulatedHidDevice(HidTestbed &testbed, std::string product, HidBytes descriptor)
    : m_tb(testbed.get()), m_product(std::move(product)), m_descriptor(std::move(descriptor))
{
}

// Unplugging in the destructor completes any kept writes with ENODEV and removes the device from
// the testbed before the handler is freed.
EmulatedHidDevice::~EmulatedHidDevice()
{
    if (Plugged()) Unplug();
}

void EmulatedHidDevice::Plug()
{
    // Plugging twice is a no-op; only a new Plug after Unplug takes a fresh number.
    if (Plugged()) return;
    // The counter is shared by every device in the process, so for n = 0 the node is hidraw0 under
    // usb1/1-1, the hid device ends in .1000 and dev is 241:0, while the next plug-in of any
    // device gets hidraw1, 1-2, .1001 and 241:1.
    const int n = g_nextNode++;
    const std::string name = "hidraw" + std::to_string(n);
    m_usbPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(n + 1);
    const std::string iface = m_usbPath + "/1-" + std::to_string(n + 1) + ":1.0";
    const std::string hid = iface + "/0003:0665:5161." + std::to_string(1000 + n);
    m_hidrawPath = hid + "/hidraw/" + name;
    m_node = "/dev/" + name;

    // The paragraphs describe the usb device, its interface, the hid device and the hidraw node,
    // each parent before its child and separated by a blank line.
    std::string text = "P: " + m_usbPath + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    if (!m_product.empty()) text += "A: product=" + m_product + "\n";
    text += "A: idVendor=0665\nA: idProduct=5161\n\n";
    text += "P: " + iface + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n\n";
    // the kernel gives the descriptor in sysfs as well, readable by everybody
    static const char kHex[] = "0123456789abcdef";
    // Two lowercase hex digits per byte, high nibble first, so 0xA1 becomes "a1".
    std::string hex;
    for (const uint8_t byte : m_descriptor) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    text += "P: " + hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=0003:00000665:00005161\n";
    // An empty descriptor leaves the report_descriptor attribute out.
    if (!hex.empty()) text += "H: report_descriptor=" + hex + "\n";
    text += "\n";
    text += "P: " + m_hidrawPath + "\nN: " + name + "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + m_node +
            "\nA: dev=241:" + std::to_string(n) + "\n";

    // One handler per plug-in; its three signals all receive this object as user data, so the
    // object must outlive the handler, which Unplug and the destructor ensure.
    m_handler = umockdev_ioctl_base_new();
    g_signal_connect(m_handler, "handle-ioctl", G_CALLBACK(&EmulatedHidDevice::OnIoctl), this);
    g_signal_connect(m_handler, "handle-read", G_CALLBACK(&EmulatedHidDevice::OnRead), this);
    g_signal_connect(m_handler, "handle-write", G_CALLBACK(&EmulatedHidDevice::OnWrite), this);

    // The handler goes first: a program in another process rescans on the
    // add uevent at once, and a node without its handler would fail the
    // descriptor ioctls (a kernel's node is complete when it announces it).
    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_tb, m_node.c_str(), m_handler, &error) ||
        !umockdev_testbed_add_from_string(m_tb, text.c_str(), &error)) {
        // The same GError slot serves both calls, and the second runs only if the first succeeded.
        const std::string message = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("emulated HID device: " + message);
    }
    // a second descriptor on the pty's device side only for FIONREAD: it
    // tells whether the backend has read the last report yet. Raw system
    // calls, since the preload would route both to the handler below.
    const int master = umockdev_testbed_get_dev_fd(m_tb, m_node.c_str());
    if (const char *slave = ptsname(master))
        m_slaveFd = static_cast<int>(
            syscall(SYS_openat, AT_FDCWD, slave, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    // No report has been sent on this node yet, so the first SendInputReport does not wait.
    m_readCallsAtLastSend = -1;
}

// The flag is changed under the mutex because OnWrite reads it on the testbed's thread; switching
// it off completes kept writes with their full length.
void EmulatedHidDevice::SetWritesUnanswered(bool unanswered)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_writesUnanswered = unanswered;
    }
    if (!unanswered) CompleteUnanswered(0);
}

// The kept writes are taken out under the mutex and completed after it is released, so OnWrite is
// not blocked meanwhile; each completion drops the reference OnWrite took.
void EmulatedHidDevice::CompleteUnanswered(int error)
{
    std::vector<std::pair<UMockdevIoctlClient *, long>> kept;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        kept.swap(m_unanswered);
    }
    for (const auto &[client, length] : kept) {
        umockdev_ioctl_client_complete(client, error ? -1 : length, error);
        g_object_unref(client);
    }
}

// Order matters: blocked writers are released with ENODEV first, then the remove uevent goes out
// while the sysfs entries still exist, and the devices are removed only after the handler is
// detached.
void EmulatedHidDevice::Unplug()
{
    if (!Plugged()) return;
    CompleteUnanswered(ENODEV);
    umockdev_testbed_uevent(m_tb, Syspath().c_str(), "remove");
    umockdev_testbed_detach_ioctl(m_tb, m_node.c_str(), nullptr);
    // A raw system call, as in Plug, so the preload does not route the close to the handler.
    if (m_slaveFd >= 0) syscall(SYS_close, m_slaveFd);
    m_slaveFd = -1;
    // The hidraw device goes first, then the usb device with everything under it; Syspath still
    // works here because m_hidrawPath is cleared only at the end.
    umockdev_testbed_remove_device(m_tb, Syspath().c_str());
    umockdev_testbed_remove_device(m_tb, ("/sys" + m_usbPath).c_str());
    g_object_unref(m_handler);
    m_handler = nullptr;
    // Clearing the path is what makes Plugged() false.
    m_hidrawPath.clear();
}

void EmulatedHidDevice::SendUevent(const char *action)
{
    // Does nothing while unplugged.
    if (Plugged()) umockdev_testbed_uevent(m_tb, Syspath().c_str(), action);
}

// The new text is stored even while unplugged, so the next Plug uses it; while plugged only the
// attribute on the usb device changes.
void EmulatedHidDevice::SetProduct(const std::string &product)
{
    m_product = product;
    if (Plugged())
        umockdev_testbed_set_attribute(m_tb, ("/sys" + m_usbPath).c_str(), "product", product.c_str());
}

// Changes the mode of the pty's device side that the testbed node is backed by.
void EmulatedHidDevice::MakeNodeInaccessible()
{
    const int master = umockdev_testbed_get_dev_fd(m_tb, m_node.c_str());
    if (const char *slave = ptsname(master)) ::chmod(slave, 0000);
}

void EmulatedHidDevice::MakeNodeReadOnly()
{
    const int master = umockdev_testbed_get_dev_fd(m_tb, m_node.c_str());
    if (const char *slave = ptsname(master)) ::chmod(slave, 0444);
}

// True before any report was sent since the last plug-in; if FIONREAD fails the answer is false,
// so SendInputReport keeps waiting until its timeout.
bool EmulatedHidDevice::PreviousReportConsumed() const
{
    if (m_readCallsAtLastSend < 0) return true;
    // poll() said readable before the read was issued, so once a read call
    // came after the write, an empty queue means that read took the report
    int queued = 0;
    if (syscall(SYS_ioctl, m_slaveFd, FIONREAD, &queued) < 0) return false;
    // For example, with 3 reads counted at the last send, the report counts as taken only after a
    // fourth read and with nothing left queued.
    return m_readCalls.load() > m_readCallsAtLastSend && queued == 0;
}

bool EmulatedHidDevice::SendInputReport(const HidBytes &report)
{
    // Without a node, or with nothing to send, no write happens.
    if (!Plugged() || report.empty()) return false;
    if (!pumpUntil([this] { return PreviousReportConsumed(); })) return false;
    const int master = umockdev_testbed_get_dev_fd(m_tb, m_node.c_str());
    // The count is recorded before the write, so a read that starts after this point counts toward
    // consuming this report.
    m_readCallsAtLastSend = m_readCalls.load();
    // Writing to the pty's master side queues the bytes for the reader of the node; a short write
    // returns false.
    return ::write(master, report.data(), report.size()) == static_cast<ssize_t>(report.size());
}

// Returns a copy taken under the mutex, since OnWrite appends on the testbed's thread.
std::vector<HidBytes> EmulatedHidDevice::OutputReports()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_outputs;
}

bool EmulatedHidDevice::WaitForOutputReports(std::size_t n)
{
    return pumpUntil([this, n] { return OutputReports().size() >= n; });
}

// Runs on the testbed's thread for each ioctl on the node; the three requests here are answered
// from the descriptor and fixed ids, and a request neither these nor the subclass take fails with
// ENOTTY.
gboolean EmulatedHidDevice::OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
{
    auto *dev = static_cast<EmulatedHidDevice *>(self);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    if (request == HIDIOCGRDESCSIZE) {
        // The int the argument points at receives the descriptor's length in bytes.
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), nullptr);
        if (!data) return FALSE;
        const int size = static_cast<int>(dev->m_descriptor.size());
        std::memcpy(data->data, &size, sizeof size);
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData *data =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), nullptr);
        if (!data) return FALSE;
        auto *desc = reinterpret_cast<hidraw_report_descriptor *>(data->data);
        // The caller's size field caps the copy: a caller asking for 4096 bytes of a 28-byte
        // descriptor gets 28 and a size of 28.
        const std::size_t n = std::min<std::size_t>(desc->size, dev->m_descriptor.size());
        if (n > 0) std::memcpy(desc->value, dev->m_descriptor.data(), n);
        desc->size = static_cast<uint32_t>(n);
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (request == HIDIOCGRAWINFO) {
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_devinfo), nullptr);
        if (!data) return FALSE;
        // The same vendor and product ids as the HID_ID and idVendor/idProduct attributes written
        // in Plug.
        const hidraw_devinfo info{3 /* BUS_USB */, 0x0665, 0x5161};
        std::memcpy(data->data, &info, sizeof info);
        g_object_unref(data);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    if (dev->HandleOtherIoctl(client, request)) return TRUE;
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

// Returning FALSE leaves the read itself unhandled here, so it reaches the pty.
gboolean EmulatedHidDevice::OnRead(UMockdevIoctlBase *, UMockdevIoctlClient *, gpointer self)
{
    // counted only; the read itself goes to the pty, which poll() watches
    ++static_cast<EmulatedHidDevice *>(self)->m_readCalls;
    return FALSE;
}

// Runs on the testbed's thread; every write is recorded byte for byte before deciding whether to
// complete it.
gboolean EmulatedHidDevice::OnWrite(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
{
    auto *dev = static_cast<EmulatedHidDevice *>(self);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    {
        std::lock_guard<std::mutex> lock(dev->m_mutex);
        dev->m_outputs.emplace_back(arg->data, arg->data + arg->data_len);
        // The client gets its own reference and is left uncompleted, so the writer stays blocked
        // until CompleteUnanswered runs.
        if (dev->m_writesUnanswered) {
            dev->m_unanswered.emplace_back(static_cast<UMockdevIoctlClient *>(g_object_ref(client)),
                                           long(arg->data_len));
            return TRUE;
        }
    }
    // A completed write reports its whole length as written.
    umockdev_ioctl_client_complete(client, arg->data_len, 0);
    return TRUE;
}

// The flag must match the descriptor: it decides only how SendStatus lays out the report.
EmulatedHidUps::EmulatedHidUps(HidTestbed &testbed, HidBytes descriptor, bool reportIds, std::string product)
    : EmulatedHidDevice(testbed, std::move(product), std::move(descriptor)), m_reportIds(reportIds)
{
}

bool EmulatedHidUps::SendStatus(uint8_t code, int inputLength)
{
    // the host-side length counts the id byte; a device without ids sends
    // one byte less, since the kernel gives its reports bare
    HidBytes report(static_cast<std::size_t>(inputLength), 0);
    // With ids, byte 0 is report id 1 and the code goes in byte 1; inputLength 9 gives nine bytes
    // 1, code, then zeros.
    report[0] = m_reportIds ? 1 : code;
    if (m_reportIds && inputLength > 1) report[1] = code;
    // Without ids the code stays in byte 0 and the report is cut to inputLength - 1, so 9 gives
    // eight bytes: code, then zeros.
    if (!m_reportIds) report.resize(static_cast<std::size_t>(inputLength - 1));
    return SendInputReport(report);
}
