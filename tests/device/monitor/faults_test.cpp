// Misbehaving devices through the whole chain: odd and flooding HID reports, a vanishing serial port,
// flapping lines.
#include "chain_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

#if defined(__SANITIZE_ADDRESS__)
#define KESTRAVA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRAVA_ASAN 1
#endif
#endif

namespace {

// A field of /proc/self/status in its own unit (kB for VmRSS), -1 if absent.
long ProcStatus(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

int OpenFds()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

class HidFaults : public UsbChainTest
{
protected:
    HidFaults() : UsbChainTest(false) {}
};

HidBytes Filled(std::size_t size, uint8_t first, uint8_t rest)
{
    HidBytes report(size, rest);
    report[0] = first;
    return report;
}

} // namespace

// A device without report ids gives its reports bare; one with ids gives the id first, so a read of the
// id alone is a report of no data bytes. A report longer than the declared input length is read into
// the declared length only: a real node drops the rest, the emulation's pty hands it out as further
// reads. The pty also splits a write of 4 KiB or more (its line buffer holds 4095 bytes), so the long
// reports repeat their status byte: then every reading of them must give the same states.
TEST_F(HidFaults, ReportsOfAnyLengthGiveTheirStatesAndTheLinkStaysConnected)
{
    struct Row
    {
        const char *what;
        HidBytes descriptor;
        bool reportIds;
        HidBytes report;
        States states;
    };
    const Row rows[] = {
        {"the report id alone (no data)", hid_descriptors::UpsWithIds(9, 9, 9), true, {0x01}, {2, 2, 1}},
        {"one byte", hid_descriptors::UpsWithoutIds(9, 9), false, {0x02}, {0, 0, 1}},
        {"64 bytes as declared",
         hid_descriptors::UpsWithoutIds(65, 9),
         false,
         Filled(64, 0x01, 0xEE),
         {0, 1, 1}},
        {"64 bytes, 8 declared",
         hid_descriptors::UpsWithoutIds(9, 9),
         false,
         Filled(64, 0x01, 0x01),
         {0, 1, 1}},
        {"4096 bytes as declared",
         hid_descriptors::UpsWithoutIds(4097, 9),
         false,
         Filled(4096, 0x02, 0x02),
         {0, 0, 1}},
        {"4096 bytes, 8 declared",
         hid_descriptors::UpsWithoutIds(9, 9),
         false,
         Filled(4096, 0x02, 0x02),
         {0, 0, 1}},
        {"4095 bytes, 8 declared",
         hid_descriptors::UpsWithoutIds(9, 9),
         false,
         Filled(4095, 0x00, 0x00),
         {2, 2, 1}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EmulatedHidUps ups(testbed, row.descriptor, row.reportIds);
        ups.Plug();
        SelectAndHold(ups);
        ASSERT_TRUE(ups.SendStatus(3));
        ASSERT_TRUE(PumpUntil([&] { return Now() == States{1, 1, 1}; }));

        ASSERT_TRUE(ups.SendInputReport(row.report));
        EXPECT_TRUE(PumpUntil([&] { return Now() == row.states; }))
            << "states " << std::get<0>(Now()) << std::get<1>(Now()) << std::get<2>(Now());
        PumpFor(100); // the pty's leftovers of a long report are read
        EXPECT_EQ(Now(), row.states);
        // the reader is still in step with the device: the next ordinary report takes effect and
        // nothing of the odd one comes after it
        ASSERT_TRUE(ups.SendStatus(3));
        EXPECT_TRUE(PumpUntil([&] { return Now() == States{1, 1, 1}; }));
        PumpFor(50);
        EXPECT_EQ(Now(), (States{1, 1, 1}));
        EXPECT_NE(links->Usb().UpsHidDevice(), nullptr);
        links.reset();
        ups.Unplug();
    }
}

TEST_F(HidFaults, AFloodOfReportsEndsInTheLastStateWithoutGrowth)
{
    EmulatedHidUps ups(testbed);
    ups.Plug();
    SelectAndHold(ups);

    // every report flips the mains between failed and back, so each is one logged transition
    long logged = 0;
    long sent = 0;
    const auto flood = [&](int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms) {
            if (!ups.SendStatus(sent % 2 == 0 ? 1 : 3)) return false;
            if (++sent % 1000 == 0) {
                logged += events.lines.size();
                events.lines.clear();
                alerts.alerts.clear();
            }
        }
        // an odd count ends on code 1: one more so the run ends with the mains back
        if (sent % 2 == 1 && !ups.SendStatus(3)) return false;
        if (sent % 2 == 1) ++sent;
        return PumpUntil([&] { return Now() == States{1, 1, 1}; });
    };
    ASSERT_TRUE(flood(2000)) << "warm-up";
    PumpFor(50);
    events.lines.clear();
    alerts.alerts.clear();
    logged = 0;
    sent = 0;
    const long rssBefore = ProcStatus("VmRSS");
    const long threadsBefore = ProcStatus("Threads");
    const int fdsBefore = OpenFds();

    ASSERT_TRUE(flood(10000));
    PumpFor(50);
    logged += events.lines.size();
    const long rssAfter = ProcStatus("VmRSS");
    std::cout << "[ rate     ] " << sent / 10 << " reports/s (each written once the previous one was read)\n";
    std::cout << "[ memory   ] VmRSS " << rssBefore << " -> " << rssAfter << " kB\n";

    EXPECT_EQ(Now(), (States{1, 1, 1}));
    EXPECT_GT(sent, 1000);
    EXPECT_EQ(logged, sent) << "one log line for each mains transition";
    // the emulation's own workers come and go on their own time
    PumpUntil([&] { return ProcStatus("Threads") == threadsBefore && OpenFds() == fdsBefore; }, 2000);
    EXPECT_EQ(ProcStatus("Threads"), threadsBefore);
    EXPECT_EQ(OpenFds(), fdsBefore);
#ifndef KESTRAVA_ASAN
    EXPECT_LT(rssAfter - rssBefore, 2048) << "kB";
#else
    // the sanitizer's quarantine keeps freed memory resident; its leak check covers this build
    (void)rssAfter;
#endif
}

namespace {

class SerialFaults : public SerialChainTest
{
protected:
    SerialFaults() : SerialChainTest(false) {}
    void SetUp() override
    {
        SerialChainTest::SetUp();
        if (HasFatalFailure()) return;
        first = &AddSerial("ttyUSB5");
        second = &AddSerial("ttyUSB6");
    }
    QString Text(Setting column) const { return settings.GetText(column); }

    EmulatedSerial *first = nullptr;
    EmulatedSerial *second = nullptr;
};

} // namespace

TEST_F(SerialFaults, APortWhoseDeviceVanishesGivesWayToAnotherPort)
{
    first->setInputs(TIOCM_CTS | TIOCM_CD);
    Select(*first);
    ASSERT_EQ(Now(), (States{1, 1, 1}));

    first->unplug();
    first->setCts(false); // nobody can see this any more
    // a gone device is a lost link, as a pulled cable is: its last states must not stand
    EXPECT_TRUE(PumpUntil([&] { return Now() == States{2, 2, 0}; }));
    PumpFor(500);
    EXPECT_FALSE(links->Serial().tmDelay.isActive()) << "no evaluation of a port that is gone";
    EXPECT_EQ(Now(), (States{2, 2, 0}));
    EXPECT_TRUE(events.lines.isEmpty());
    const int ioctls = first->ioctlCalls();
    PumpFor(300);
    EXPECT_EQ(first->ioctlCalls(), ioctls) << "nothing keeps trying the gone device";

    // closing a gone device succeeds, so the selection goes through to the other port
    second->setInputs(TIOCM_CTS);
    alerts.alerts.clear();
    Select(*second);
    EXPECT_TRUE(alerts.alerts.filter(QStringLiteral("ttyUSB")).isEmpty())
        << alerts.alerts.join('|').toStdString();
    EXPECT_EQ(Now(), (States{0, 0, 1}));
    EXPECT_EQ(events.lines, (QStringList{Text(Setting::sACOff), Text(Setting::sBatDown)}));
    second->setInputs(TIOCM_CTS | TIOCM_CD);
    EXPECT_TRUE(PumpUntil([&] { return Now() == States{1, 1, 1}; })) << "the new port's lines are followed";
    EXPECT_EQ(events.lines.last(), Text(Setting::sACOn));
}

// The lines are read once per settling window, so a transition is one that an evaluation saw: each
// evaluated change of the mains or the battery must give exactly its one log line, none twice.
TEST_F(SerialFaults, LinesFlappingForTenSecondsLogOneLinePerEvaluatedTransition)
{
    first->setInputs(TIOCM_CTS | TIOCM_CD);
    Select(*first);
    ASSERT_EQ(Now(), (States{1, 1, 1}));

    long announced = 0; // CTS changes the port handed over: what the chain actually had to take
    QObject counting;   // goes before the count, and the connection with it
    QObject::connect(&port, &SerialPort::OnCTSChange, &counting, [&](bool) { ++announced; });
    std::atomic<bool> done{false};
    std::atomic<long> flaps{0};
    std::thread ups([&] {
        const auto start = std::chrono::steady_clock::now();
        bool cts = true;
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
            cts = !cts;
            first->setInputs((cts ? TIOCM_CTS : 0) | ((ms / 700) % 2 == 0 ? TIOCM_CD : 0));
            ++flaps;
        }
        first->setInputs(TIOCM_CD); // mains failed, battery good
        done = true;
    });

    QStringList expected;
    int evaluatedChanges = 0;
    States seen = Now();
    const auto sample = [&] {
        const States now = Now();
        if (now == seen) return;
        ++evaluatedChanges;
        const int mains = std::get<0>(now);
        const int battery = std::get<1>(now);
        // the setters run mains first, then battery, in every row that logs
        if (mains != std::get<0>(seen)) {
            if (mains == 0) expected << Text(Setting::sACOff);
            if (mains == 1 && std::get<0>(seen) == 0) expected << Text(Setting::sACOn);
        }
        if (battery != std::get<1>(seen) && battery == 0) expected << Text(Setting::sBatDown);
        seen = now;
    };
    const bool finished = PumpUntil(
        [&] {
            sample();
            return done.load();
        },
        15000);
    ups.join();
    ASSERT_TRUE(finished);
    ASSERT_TRUE(PumpUntil([&] {
        sample();
        return !links->Serial().tmDelay.isActive() && Now() == States{0, 1, 1};
    })) << "mains "
        << std::get<0>(Now()) << " battery " << std::get<1>(Now());
    PumpFor(400);
    sample();
    std::cout << "[ flaps    ] " << flaps.load() / 10 << " line changes/s set, " << announced / 10
              << " CTS changes/s announced, " << evaluatedChanges << " evaluated state changes\n";

    EXPECT_EQ(Now(), (States{0, 1, 1}));
    EXPECT_GE(evaluatedChanges, 5) << "the flapping was hardly seen";
    EXPECT_EQ(events.lines, expected);
}
