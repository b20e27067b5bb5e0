// A standard UPS switched off through its timers: bytes, order and spacing of the feature writes, and failures.
#include "monitor/standardupslink.h"
#include "monitor/upspoweroff.h"

#include "poweroff_fixture.h"

#include "devices/hidpowerdevice.h"
#include "support/hid_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Feature reports kept per id; every request recorded with its time. Shared
// with the test, since the link's worker may outlive the channel's owner.
struct FakeUnit
{
    std::mutex mutex;
    std::map<uint8_t, Bytes> reports; // id -> bytes after the id
    struct Op
    {
        char kind; // 'G' get, 'S' set
        Clock::time_point at;
        Bytes bytes; // for S: the whole report, id first
    };
    std::vector<Op> ops;
    bool failSets = false;
};

class FakeChannel : public HidFeatureChannel
{
public:
    explicit FakeChannel(std::shared_ptr<FakeUnit> unit) : m_unit(std::move(unit)) {}
    int GetFeature(uint8_t *buffer, std::size_t capacity) override
    {
        std::lock_guard<std::mutex> lock(m_unit->mutex);
        m_unit->ops.push_back({'G', Clock::now(), {buffer[0]}});
        const auto r = m_unit->reports.find(buffer[0]);
        if (r == m_unit->reports.end()) return -1;
        const std::size_t n = std::min(capacity - 1, r->second.size());
        std::copy_n(r->second.begin(), n, buffer + 1);
        return int(n + 1);
    }
    bool SetFeature(const uint8_t *report, std::size_t size) override
    {
        std::lock_guard<std::mutex> lock(m_unit->mutex);
        m_unit->ops.push_back({'S', Clock::now(), Bytes(report, report + size)});
        if (m_unit->failSets) return false;
        Bytes &r = m_unit->reports[report[0]];
        r.assign(report + 1, report + size);
        return true;
    }

private:
    std::shared_ptr<FakeUnit> m_unit;
};

std::shared_ptr<const HidDescriptor> load(const std::string &stem)
{
    const Bytes bytes = hid_fixtures::loadDescriptor(stem);
    return std::make_shared<const HidDescriptor>(parseHidDescriptor(bytes.data(), bytes.size()));
}

bool pumpUntil(const std::function<bool()> &done, int boundMs = 5000)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Result
{
    bool called = false;
    bool ok = false;
};

// Switches a unit with the given descriptor off and gives the writes it saw.
std::vector<FakeUnit::Op> powerOff(const std::string &stem, int delay, std::shared_ptr<FakeUnit> unit,
                                   Result &result)
{
    CallLog log;
    FakePowerStates states;
    FakeHidDevice device{&log, QStringLiteral("UPS"), 0, true, nullptr};
    device.descriptor = load(stem);
    device.openChannel = [unit] { return std::make_unique<FakeChannel>(unit); };
    StandardUpsLink link(states, device, device.descriptor);
    link.PowerOff(delay, [&result](bool ok) { result = {true, ok}; });
    pumpUntil([&] { return result.called; });
    std::lock_guard<std::mutex> lock(unit->mutex);
    return unit->ops;
}

std::vector<FakeUnit::Op> sets(const std::vector<FakeUnit::Op> &ops)
{
    std::vector<FakeUnit::Op> out;
    for (const auto &op : ops)
        if (op.kind == 'S') out.push_back(op);
    return out;
}

} // namespace

TEST(StandardUpsPowerOff, StartupTimerFirstThenShutdownEachAWholeReport)
{
    struct Row
    {
        const char *stem;
        int delay;
        std::map<uint8_t, Bytes> before; // what the unit answers first
        std::vector<Bytes> writes;       // expected SET_REPORTs, in order
    };
    const Row rows[] = {
        // CyberPower: 16-bit timers under Output, 0x16 startup, 0x15 shutdown
        {"cyberpower-ec850lcd", 60, {{0x15, {0xFF, 0xFF}}, {0x16, {0xFF, 0xFF}}}, {{0x16, 120, 0}, {0x15, 60, 0}}},
        // Eaton: 32-bit timers under PowerSummary
        {"eaton-santak-tg-box-850", 300, {{0x09, {0xFF, 0xFF, 0xFF, 0xFF}}, {0x0A, {0xFF, 0xFF, 0xFF, 0xFF}}},
         {{0x0A, 0x68, 0x01, 0, 0}, {0x09, 0x2C, 0x01, 0, 0}}},
        // APC BK650: no startup timer, the shutdown one alone; a delay out of
        // range is kept to the least the setting allows
        {"apc-back-ups-bk650m2-ch", 5, {{0x15, {0xFF, 0xFF}}}, {{0x15, 20, 0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stem);
        auto unit = std::make_shared<FakeUnit>();
        unit->reports = row.before;
        Result result;
        const auto ops = powerOff(row.stem, row.delay, unit, result);
        ASSERT_TRUE(result.called);
        EXPECT_TRUE(result.ok);
        const auto written = sets(ops);
        ASSERT_EQ(written.size(), row.writes.size());
        for (std::size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(written[i].bytes, row.writes[i]) << i;
        if (written.size() == 2) {
            EXPECT_GE(written[1].at - written[0].at, std::chrono::milliseconds(125));
        }
        // every request 20 ms after the one before, polls and writes alike
        for (std::size_t i = 1; i < ops.size(); ++i)
            EXPECT_GE(ops[i].at - ops[i - 1].at, std::chrono::milliseconds(19)) << i;
        // the shutdown timer is read back after its write (polls may come between)
        const auto lastWrite = std::find_if(ops.rbegin(), ops.rend(), [](const auto &op) { return op.kind == 'S'; });
        ASSERT_NE(lastWrite, ops.rend());
        EXPECT_TRUE(std::any_of(ops.rbegin(), lastWrite, [&](const auto &op) {
            return op.kind == 'G' && op.bytes.front() == row.writes.back().front();
        }));
    }
}

TEST(StandardUpsPowerOff, TheRestOfTheReportKeepsItsValues)
{
    // a hand-made unit whose report 5 holds a byte of something else before
    // the shutdown timer: the write keeps it
    const Bytes descriptor = {0x05, 0x84, 0x09, 0x04, 0xA1, 0x01, 0x09, 0x24, 0xA1, 0x00, 0x85, 0x05, 0x75, 0x08,
                              0x95, 0x01, 0x09, 0xFD, 0xB1, 0x02, 0x75, 0x10, 0x16, 0xFF, 0xFF, 0x26, 0xFF, 0x7F,
                              0x09, 0x57, 0xB1, 0x02, 0x85, 0x06, 0x75, 0x01, 0x25, 0x01, 0x05, 0x85, 0x09, 0xD0,
                              0x81, 0x02, 0x75, 0x07, 0x81, 0x03, 0xC0, 0xC0};
    auto unit = std::make_shared<FakeUnit>();
    unit->reports = {{0x05, {0x42, 0xFF, 0xFF}}};
    CallLog log;
    FakePowerStates states;
    FakeHidDevice device{&log, QStringLiteral("UPS"), 0, true, nullptr};
    device.descriptor = std::make_shared<const HidDescriptor>(parseHidDescriptor(descriptor.data(), descriptor.size()));
    ASSERT_TRUE(HidPowerDevice::IsStandardUps(*device.descriptor));
    device.openChannel = [unit] { return std::make_unique<FakeChannel>(unit); };
    StandardUpsLink link(states, device, device.descriptor);
    Result result;
    link.PowerOff(90, [&result](bool ok) { result = {true, ok}; });
    ASSERT_TRUE(pumpUntil([&] { return result.called; }));
    EXPECT_TRUE(result.ok);
    std::lock_guard<std::mutex> lock(unit->mutex);
    EXPECT_EQ(sets(unit->ops).front().bytes, (Bytes{0x05, 0x42, 90, 0}));
}

TEST(StandardUpsPowerOff, NoTimerNoChannelOrARefusedWriteIsAFailure)
{
    // the old CS 500 has no timer at all: at once, nothing written
    auto unit = std::make_shared<FakeUnit>();
    Result result;
    const auto ops = powerOff("apc-back-ups-cs-500", 60, unit, result);
    EXPECT_TRUE(result.called);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(sets(ops).empty());

    // the unit refuses the write
    auto refusing = std::make_shared<FakeUnit>();
    refusing->failSets = true;
    Result refused;
    powerOff("cyberpower-ec850lcd", 60, refusing, refused);
    EXPECT_TRUE(refused.called);
    EXPECT_FALSE(refused.ok);

    // a device that gave no feature channel
    CallLog log;
    FakePowerStates states;
    FakeHidDevice device{&log, QStringLiteral("UPS"), 0, true, nullptr};
    device.descriptor = load("cyberpower-ec850lcd");
    StandardUpsLink link(states, device, device.descriptor);
    Result none;
    link.PowerOff(60, [&none](bool ok) { none = {true, ok}; });
    EXPECT_TRUE(none.called);
    EXPECT_FALSE(none.ok);
}

TEST_F(PowerOff, AStandardUpsGetsTheDelaySetAtTheMomentOfUse)
{
    // the setting offers what the link accepts
    EXPECT_EQ(ColumnOf(Setting::iUpsOffDelay).minimum, StandardUpsLink::kMinOffDelay);
    EXPECT_EQ(ColumnOf(Setting::iUpsOffDelay).maximum, StandardUpsLink::kMaxOffDelay);
    EXPECT_EQ(ColumnOf(Setting::iUpsOffDelay).number, StandardUpsLink::kDefaultOffDelay);

    struct Row
    {
        int delay;
        std::vector<Bytes> writes; // CyberPower: 0x16 startup = delay + 60, then 0x15 shutdown
    };
    const Row rows[] = {
        {45, {{0x16, 105, 0}, {0x15, 45, 0}}},
        {600, {{0x16, 0x94, 0x02}, {0x15, 0x58, 0x02}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.delay);
        auto unit = std::make_shared<FakeUnit>();
        unit->reports = {{0x15, {0xFF, 0xFF}}, {0x16, {0xFF, 0xFF}}};
        HoldUps(9, [&unit](FakeHidDevice &device) {
            device.descriptor = load("cyberpower-ec850lcd");
            device.openChannel = [unit] { return std::make_unique<FakeChannel>(unit); };
        });
        ASSERT_NE(links.Usb().StandardUps(), nullptr);

        // changed while the link runs: the command takes the value of now
        settings.Set(Setting::iUpsOffDelay, row.delay);
        Command().PowerOffUps(PowerOffScope::All);
        // done when the command returns, without the event loop: the
        // computer's power-off request comes right after it
        std::lock_guard<std::mutex> lock(unit->mutex);
        const auto written = sets(unit->ops);
        ASSERT_EQ(written.size(), row.writes.size());
        for (std::size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(written[i].bytes, row.writes[i]) << i;
        EXPECT_EQ(log.entries.value(0), QStringLiteral("LogEvent(UPS强制关闭)"));
        // back to no link for the next row
        settings.Set(Setting::sCOM, "");
        links.SelectLink();
    }
}
