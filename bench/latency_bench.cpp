// Detection latency: from a line change or an input report of an emulated UPS to the state change and its
// committed event-log row, with the real port, link selection, status model and database.
#include <umockdev.h>

#include "bench_stats.h"
#include "devices/linux/comport.h"
#include "devices/linux/hidrawcontroller.h"
#include "emulated_hid_ups.h"
#include "emulated_serial.h"
#include "emulated_standard_ups.h"
#include "fakes/fake_alerts.h"
#include "fakes/fake_settings_row.h"
#include "fakes/fake_status_view.h"
#include "monitor/linkselector.h"
#include "monitor/powerstatus.h"
#include "store/appdatabase.h"
#include "store/database.h"
#include "store/defaultdb.h"
#include "support/hid_fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <random>

namespace {

using bench::Steady;

// Pumps the Qt event loop in slices of at most 1 ms and checks done before each slice. An
// already-true condition returns at once without pumping. Returns false once boundMs passes, and
// every caller treats that as a timeout.
bool PumpUntil(const std::function<bool()> &done, int boundMs)
{
    QDeadlineTimer deadline(boundMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Keeps the event loop turning for the whole interval whatever happens, so timers, port
// notifications and HID reads queued in the meantime are delivered. Serves as the randomized gap
// between measured changes.
void PumpFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// The database's event log, with the moments a row was asked for (the state
// setter runs) and was on disk (LogEvent returned).
class TimedLog : public EventLog
{
public:
    explicit TimedLog(AppDatabase &db) : db_(db) {}
    // entered is stamped before the database write and committed after it, so entered - t0 covers
    // detection up to the logging call and committed - t0 adds the write. rows is raised last, so
    // a waiter that sees the count grow reads the stamps of this row.
    void LogEvent(const QString &text) override
    {
        entered = Steady::now();
        db_.LogEvent(text);
        committed = Steady::now();
        ++rows;
    }
    // Only the latest row's times are kept; two rows logged within one pump slice would leave the
    // first one's stamps overwritten.
    Steady::time_point entered, committed;
    int rows = 0;

private:
    AppDatabase &db_;
};

// Members are built in declaration order, so db exists before log, and log, view, alerts, settings
// and port exist before status and links, which hold references to them. Destruction runs in
// reverse, so links goes first.
struct Harness
{
    Harness()
    {
        if (!dir.isValid()) std::abort();
        const QString folder = dir.path() + QLatin1Char('/');
        WriteDefaultDatabase(DatabasePath(folder), QString());
        db.Open(folder);
        settings.Set(Setting::sACOff, QStringLiteral("bench mains failed"));
        settings.Set(Setting::sACOn, QStringLiteral("bench mains back"));
        settings.Set(Setting::sBatDown, QStringLiteral("bench battery low"));
        settings.Set(Setting::sBatUp, QStringLiteral("bench battery back"));
        // Puts the status model in its starting states before any link is selected, so the first
        // toggle below is seen as a change.
        status.SetStartStates();
    }
    QTemporaryDir dir;
    AppDatabase db;
    TimedLog log{db};
    FakeStatusView view;
    FakeAlerts alerts;
    FakeSettingsRow settings;
    TComPort port;
    PowerStatus status{view, alerts, log, settings};
    // The selector gets a factory, not a controller, so it can create its own THidDeviceController
    // whenever it needs one.
    std::unique_ptr<LinkSelector> links = std::make_unique<LinkSelector>(
        status, view, alerts, settings, port, [] { return std::make_unique<THidDeviceController>(); });
};

// Toggles the emulated CTS line while CD stays high, and times each toggle to the logging call and
// to the committed row. The testbed is created by hand and unreffed after the inner block, once
// the tty and harness there are destroyed.
int SerialRun(int changes)
{
    UMockdevTestbed *testbed = umockdev_testbed_new();
    {
        // the port goes before the emulated tty, and both before the testbed
        EmulatedSerial serial(testbed, "ttyUSB3");
        Harness h;
        // The lines start high before the link is selected, matching mainsOn = true below, so the
        // first toggle drops CTS.
        serial.setInputs(TIOCM_CTS | TIOCM_CD);
        h.settings.Set(Setting::sCOM, QString::fromStdString(serial.path()));
        h.links->SelectLink();
        // Besides an open port, waits until tmDelay is no longer active, so a timer left running
        // from opening cannot hold back the first measured change.
        if (!h.port.Connected() || !PumpUntil([&] { return !h.links->Serial().tmDelay.isActive(); }, 5000)) {
            std::fprintf(stderr, "serial: the emulated port did not open\n");
            return 1;
        }
        // Fixed seed 7 makes the gap sequence repeat across runs. Every gap of 360–460 ms exceeds
        // the 300 ms subtracted below.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gap(360, 460);
        std::vector<double> toState, toRow;
        bool mainsOn = true;
        for (int i = 0; i < changes; ++i) {
            PumpFor(gap(random));
            const int rowsBefore = h.log.rows;
            mainsOn = !mainsOn;
            // t0 is taken just before the line changes, so the figures include the emulation's
            // delivery of the change.
            const Steady::time_point t0 = Steady::now();
            serial.setInputs(mainsOn ? (TIOCM_CTS | TIOCM_CD) : TIOCM_CD);
            if (!PumpUntil([&] { return h.log.rows > rowsBefore; }, 3000)) {
                std::fprintf(stderr, "serial: change %d was never logged\n", i);
                return 1;
            }
            toState.push_back(bench::Ms(h.log.entered - t0));
            toRow.push_back(bench::Ms(h.log.committed - t0));
        }
        // Removes the fixed 300 ms settling, e.g. a row at 302.4 ms counts as 2.4 ms, which is
        // what the 5 ms p99 target is checked against.
        std::vector<double> overState, overRow;
        for (double v : toState)
            overState.push_back(v - 300.0);
        for (double v : toRow)
            overRow.push_back(v - 300.0);
        const std::string n = "(" + std::to_string(changes) + " changes)";
        bench::Spread("serial line change -> state change", toState, n);
        bench::Spread("serial line change -> committed row", toRow);
        bench::Spread("serial state change beyond 300 ms settling", overState);
        bench::Spread("serial committed row beyond 300 ms settling", overRow, "target p99 <= 5 ms");
        // Destroys the selector ahead of the other harness members, while the port, status model
        // and emulated tty it uses still exist.
        h.links.reset();
    }
    g_object_unref(testbed);
    return 0;
}

// Alternates input reports 3 (mainsOn true) and 1 at 15–40 ms gaps after the selector claims the
// emulated UPS by its product name, timing each report to its row.
int UsbRun(int changes)
{
    HidTestbed testbed;
    Harness h;
    EmulatedHidUps ups(testbed);
    ups.Plug();
    h.settings.Set(Setting::sCOM, "USB");
    h.settings.Set(Setting::shidDevName, QString::fromUtf8(EmulatedHidUps::kProduct));
    h.links->SelectLink();
    if (!PumpUntil([&] { return h.links->Usb().UpsHidDevice() != nullptr; }, 5000)) {
        std::fprintf(stderr, "usb: the UPS was never claimed\n");
        return 1;
    }
    // Starts from report 3 and a Normal link state, matching mainsOn = true. The wait's result is
    // ignored, so a miss shows up only as a failed first change.
    ups.SendStatus(3);
    PumpUntil([&] { return h.status.LinkState() == UpsState::Normal; }, 3000);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> gap(15, 40);
    std::vector<double> toState, toRow;
    bool mainsOn = true;
    for (int i = 0; i < changes; ++i) {
        PumpFor(gap(random));
        const int rowsBefore = h.log.rows;
        mainsOn = !mainsOn;
        const Steady::time_point t0 = Steady::now();
        // A report the emulation does not accept ends the run before any timing is taken.
        if (!ups.SendStatus(mainsOn ? 3 : 1)) {
            std::fprintf(stderr, "usb: report %d was not taken\n", i);
            return 1;
        }
        if (!PumpUntil([&] { return h.log.rows > rowsBefore; }, 3000)) {
            std::fprintf(stderr, "usb: report %d was never logged\n", i);
            return 1;
        }
        toState.push_back(bench::Ms(h.log.entered - t0));
        toRow.push_back(bench::Ms(h.log.committed - t0));
    }
    bench::Spread("usb input report -> state change", toState,
                  "(" + std::to_string(changes) + " reports) target p99 <= 5 ms");
    bench::Spread("usb input report -> committed row", toRow);
    h.links.reset();
    return 0;
}

// A standard UPS (the CyberPower descriptor, input reports and feature
// reports): from a change of its mains to the logged row, first with input
// reports, then with input reports off so only the 2 s poll can see it.
int StandardUsbRun(int changes, int polledChanges)
{
    HidTestbed testbed;
    Harness h;
    // The emulated standard UPS uses a descriptor loaded from the HID fixtures rather than the
    // fixed one of EmulatedHidUps.
    EmulatedStandardUps ups(testbed, "CP850", hid_fixtures::loadDescriptor("cyberpower-ec850lcd"));
    ups.Plug();
    h.settings.Set(Setting::sCOM, "USB");
    h.settings.Set(Setting::shidDevName, QString()); // the first standard UPS found
    h.links->SelectLink();
    // The wait is 8 s, longer than the other link waits, and needs both link and mains Normal,
    // because a standard UPS must be read before its mains state is known.
    if (!PumpUntil([&] { return h.status.LinkState() == UpsState::Normal && h.status.MainsState() == UpsState::Normal; }, 8000)) {
        std::fprintf(stderr, "standard usb: the UPS was never read\n");
        return 1;
    }
    // Shared by both phases. The distribution is taken by value and the generator by reference, so
    // the polled phase continues seed 13's sequence instead of restarting it. Each change may take
    // up to 6 s, which covers a 2 s poll.
    const auto measure = [&](int count, std::uniform_int_distribution<int> gap, std::mt19937 &random,
                             std::vector<double> &toState, std::vector<double> &toRow) {
        bool mainsOn = true;
        for (int i = 0; i < count; ++i) {
            PumpFor(gap(random));
            const int rowsBefore = h.log.rows;
            mainsOn = !mainsOn;
            const Steady::time_point t0 = Steady::now();
            ups.SetMains(mainsOn);
            if (!PumpUntil([&] { return h.log.rows > rowsBefore; }, 6000)) {
                std::fprintf(stderr, "standard usb: change %d was never logged\n", i);
                return false;
            }
            toState.push_back(bench::Ms(h.log.entered - t0));
            toRow.push_back(bench::Ms(h.log.committed - t0));
        }
        // end on mains, as it began
        if (!mainsOn) {
            ups.SetMains(true);
            // Result ignored: a UPS still off mains here only shows in the polled phase's first
            // change.
            PumpUntil([&] { return h.status.MainsState() == UpsState::Normal; }, 6000);
        }
        return true;
    };
    std::mt19937 random(13);
    std::vector<double> toState, toRow;
    if (!measure(changes, std::uniform_int_distribution<int>(15, 40), random, toState, toRow)) return 1;
    bench::Spread("standard usb input report -> state change", toState,
                  "(" + std::to_string(changes) + " changes) target p99 <= 5 ms");
    bench::Spread("standard usb input report -> committed row", toRow);

    // the poll's phase is not known to the UPS: changes fall anywhere in it
    ups.SetPollOnly(true);
    std::vector<double> polledState, polledRow;
    // Gaps of 300–2300 ms exceed one 2 s poll period, so changes land at any phase. Detection can
    // therefore take up to about 2 s plus processing, which is why the target is 2500 ms.
    if (!measure(polledChanges, std::uniform_int_distribution<int>(300, 2300), random, polledState, polledRow))
        return 1;
    bench::Spread("standard usb change seen by polling alone", polledState,
                  "(" + std::to_string(polledChanges) + " changes, 2 s poll) target p99 <= 2500 ms");
    h.links.reset();
    return 0;
}

} // namespace

// Runs under umockdev-wrapper (the emulated devices live in its preload).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // std::atoi gives 0 for a non-numeric argument, which runs that part with zero changes. The
    // parts run USB, standard USB, then serial, and the first non-zero result stops the rest.
    const int serialChanges = argc > 1 ? std::atoi(argv[1]) : 200;
    const int usbChanges = argc > 2 ? std::atoi(argv[2]) : 500;
    const int standardChanges = argc > 3 ? std::atoi(argv[3]) : 300;
    const int polledChanges = argc > 4 ? std::atoi(argv[4]) : 40;
    std::printf(
        "latency: in-process (real TComPort/HID controller, LinkSelector, PowerStatus, AppDatabase)\n");
    if (int rc = UsbRun(usbChanges)) return rc;
    if (int rc = StandardUsbRun(standardChanges, polledChanges)) return rc;
    return SerialRun(serialChanges);
}
