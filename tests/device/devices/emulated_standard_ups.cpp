// The emulated standard UPS: its report bytes kept per report, GET_REPORT and SET_REPORT answered from them.
#include "emulated_standard_ups.h"

#include "devices/hidpowerdevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/hidraw.h>
#include <sys/ioctl.h>

namespace {

// The _IOC_NR values of HIDIOCSFEATURE and HIDIOCGFEATURE. The length is encoded in the request's
// size field, so these requests are recognised by type and number rather than compared whole.
constexpr unsigned kSetFeature = 0x06;
constexpr unsigned kGetFeature = 0x07;

} // namespace

// Every report the descriptor declares is sized first, so the setters below and HandleOtherIoctl
// work on buffers of the declared length. A report the descriptor does not declare is never
// created here.
EmulatedStandardUps::EmulatedStandardUps(HidTestbed &testbed, std::string product, HidBytes descriptor)
    : EmulatedHidDevice(testbed, std::move(product), descriptor),
      m_parsed(parseHidDescriptor(descriptor.data(), descriptor.size()))
{
    // every declared report exists, all bits zero, before the state is set
    for (int type = 0; type < 3; ++type)
        for (int id = 0; id < 256; ++id)
            if (m_parsed.ReportBits[std::size_t(type)][std::size_t(id)] != 0)
                m_reports[{type, id}] =
                    HidBytes(m_parsed.ReportBytes(static_cast<HidReportType>(type), uint8_t(id)), 0);
    // The starting state goes into both the Input and the Feature fields, since each of these
    // setters passes inputsToo as true.
    SetMains(true);
    SetLow(false);
    SetCharge(100, 3600);
}

EmulatedStandardUps::~EmulatedStandardUps()
{
    // the handler calls back into this object: gone before it is
    if (Plugged()) Unplug();
}

// operator[] adds an empty buffer for an unknown (type, id), so lookups that must not create one,
// as in HandleOtherIoctl, use find instead. Callers hold m_stateMutex.
HidBytes &EmulatedStandardUps::Report(HidReportType type, uint8_t id)
{
    return m_reports[{int(type), int(id)}];
}

// Output fields are never touched; Feature fields always are, and Input fields only with
// inputsToo. An id is returned only when an Input field's value really changed, so SetCharge(100,
// 3600) on a full UPS sends nothing. An id may appear more than once, once per changed field.
std::vector<uint8_t> EmulatedStandardUps::SetUsage(HidUsage usage, int64_t value, bool inputsToo)
{
    std::vector<uint8_t> changed;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    for (const HidField &f : m_parsed.Fields) {
        if (f.Usage != usage || f.Type == HidReportType::Output) continue;
        if (f.Type == HidReportType::Input && !inputsToo) continue;
        HidBytes &bytes = Report(f.Type, f.ReportId);
        const std::optional<int64_t> before = readHidField(f, bytes.data(), bytes.size());
        writeHidField(f, bytes.data(), bytes.size(), value);
        if (f.Type == HidReportType::Input && before != readHidField(f, bytes.data(), bytes.size()))
            changed.push_back(f.ReportId);
    }
    return changed;
}

// Several changed usages in one report give a single report: ids {2, 1, 2} are sent as 1, then 2.
// Sending stops at the first failure, and the later ids are not sent.
bool EmulatedStandardUps::SendInputs(const std::vector<uint8_t> &ids)
{
    if (m_pollOnly || !Plugged()) return true;
    std::vector<uint8_t> unique = ids;
    std::sort(unique.begin(), unique.end());
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    for (uint8_t id : unique) {
        HidBytes report;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            const HidBytes &bytes = Report(HidReportType::Input, id);
            // the kernel gives reports with their id on a device with ids
            if (m_parsed.UsesReportIds) report.push_back(id);
            report.insert(report.end(), bytes.begin(), bytes.end());
        }
        // The bytes are copied under the lock and sent after it is released, so HandleOtherIoctl,
        // which takes the same mutex, is not held up by the send.
        if (!SendInputReport(report)) return false;
    }
    return true;
}

bool EmulatedStandardUps::SetMains(bool on)
{
    using namespace HidPowerUsage;
    std::vector<uint8_t> ids = SetUsage(ACPresent, on ? 1 : 0, true);
    const std::vector<uint8_t> more = SetUsage(ACPresentOnPowerPage, on ? 1 : 0, true);
    ids.insert(ids.end(), more.begin(), more.end());
    // Discharging is 0 only on mains without the quirk. Off mains, or on mains with
    // SetDischargingOnMains(true), it is 1.
    const std::vector<uint8_t> dis = SetUsage(Discharging, on && !m_dischargingOnMains ? 0 : 1, true);
    ids.insert(ids.end(), dis.begin(), dis.end());
    const std::vector<uint8_t> chg = SetUsage(hidUsage(0x85, 0x44), on ? 1 : 0, true);
    ids.insert(ids.end(), chg.begin(), chg.end());
    return SendInputs(ids);
}

bool EmulatedStandardUps::SetLow(bool low)
{
    using namespace HidPowerUsage;
    std::vector<uint8_t> ids = SetUsage(BelowRemainingCapacityLimit, low ? 1 : 0, true);
    const std::vector<uint8_t> more = SetUsage(ShutdownImminent, low ? 1 : 0, true);
    ids.insert(ids.end(), more.begin(), more.end());
    return SendInputs(ids);
}

bool EmulatedStandardUps::SetCharge(int percent, int runtimeSeconds)
{
    using namespace HidPowerUsage;
    std::vector<uint8_t> ids = SetUsage(RemainingCapacity, percent, true);
    const std::vector<uint8_t> more = SetUsage(RunTimeToEmpty, runtimeSeconds, true);
    ids.insert(ids.end(), more.begin(), more.end());
    return SendInputs(ids);
}

void EmulatedStandardUps::SetAnswerLength(std::optional<int> bytes)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_answerLength = bytes;
}

void EmulatedStandardUps::SetAnswerError(int error)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_answerError = error;
}

void EmulatedStandardUps::SetAnswerWrongId(bool wrong)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_wrongId = wrong;
}

void EmulatedStandardUps::SetFeatureUsage(HidUsage usage, int64_t value)
{
    // With inputsToo false no Input field is written, so SetUsage returns no ids and nothing needs
    // sending.
    SetUsage(usage, value, false);
}

std::optional<int64_t> EmulatedStandardUps::FeatureUsage(HidUsage usage)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The first Feature field that carries the usage answers; the result is nullopt when the
    // descriptor has none.
    for (const HidField &f : m_parsed.Fields)
        if (f.Usage == usage && f.Type == HidReportType::Feature) {
            const HidBytes &bytes = Report(f.Type, f.ReportId);
            return readHidField(f, bytes.data(), bytes.size());
        }
    return std::nullopt;
}

int EmulatedStandardUps::FeatureReads() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return int(m_reads.size());
}

std::vector<EmulatedStandardUps::Clock::time_point> EmulatedStandardUps::FeatureReadTimes() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_reads;
}

std::vector<EmulatedStandardUps::FeatureWrite> EmulatedStandardUps::FeatureWrites() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_writes;
}

bool EmulatedStandardUps::HandleOtherIoctl(UMockdevIoctlClient *client, gulong request)
{
    // Only hidraw feature requests with a non-empty buffer are answered here; for any other
    // request this method returns false without completing it. In both directions buffer[0] is the
    // report id.
    if (_IOC_TYPE(request) != 'H') return false;
    const unsigned nr = _IOC_NR(request);
    const std::size_t size = _IOC_SIZE(request);
    if ((nr != kGetFeature && nr != kSetFeature) || size == 0) return false;
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    UMockdevIoctlData *data = umockdev_ioctl_data_resolve(arg, 0, size, nullptr);
    if (!data) return false;
    auto *buffer = reinterpret_cast<uint8_t *>(data->data);
    const uint8_t id = buffer[0];
    long result = -1;
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        const auto report = m_reports.find({int(HidReportType::Feature), int(id)});
        if (nr == kSetFeature) {
            // Every SET_REPORT is recorded, including one for an unknown id, and m_answerError
            // does not apply to writes. A write shorter than the report updates only its leading
            // bytes: size 3 into an 8-byte report copies 2 bytes.
            m_writes.push_back({Clock::now(), HidBytes(buffer, buffer + size)});
            if (report == m_reports.end()) {
                error = EPIPE;
            } else {
                const std::size_t n = std::min(size - 1, report->second.size());
                std::copy(buffer + 1, buffer + 1 + n, report->second.begin());
                result = long(size);
            }
        } else {
            m_reads.push_back(Clock::now());
            if (m_answerError != 0) {
                error = m_answerError;
            } else if (report == m_reports.end()) {
                error = EPIPE; // a device stalls a report it does not have
            } else {
                // n counts the id byte: a 4-byte report asked for with a 64-byte buffer gives n =
                // 5. SetAnswerLength(3) cuts that to the id and 2 bytes. A negative length cuts it
                // to 0, which leaves the buffer untouched and answers 0.
                std::size_t n = std::min(size, report->second.size() + 1);
                if (m_answerLength) n = std::min<std::size_t>(n, std::size_t(std::max(0, *m_answerLength)));
                if (n > 0) {
                    // A wrong id is the asked id plus one, with 255 wrapping to 0.
                    buffer[0] = m_wrongId ? uint8_t(id + 1) : id;
                    std::copy(report->second.begin(), report->second.begin() + long(n - 1), buffer + 1);
                }
                result = long(n);
            }
        }
    }
    g_object_unref(data);
    // On failure result is -1 with error set; otherwise it is the byte count.
    umockdev_ioctl_client_complete(client, result, error);
    return true;
}
