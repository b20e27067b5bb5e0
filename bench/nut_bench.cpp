// A UPS served by Debian's upsd: from a status change on the server to Kestrava's event line, beside
// Debian's upsmon (default configuration) watching the same server, over 50 changes in one run.
#include "bench_stats.h"
#include "program_copy.h"
#include "store/database.h"
#include "support/nut_peer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <memory>
#include <random>
#include <signal.h>

namespace {

// Even indices switch to battery and odd ones back, so the 50 changes are 25 of each type.
constexpr int kChanges = 50;

double NowSeconds()
{
    // The notify log's first field is subtracted from these values, so both must be on this
    // epoch-seconds scale.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The newest event-log row, read on one open connection.
QString LastEvent(Database &db)
{
    // The row with the highest ID, or an empty string when the log has no rows.
    Statement s = db.prepare(QStringLiteral("SELECT EVENT FROM LOGFILES ORDER BY ID DESC LIMIT 1"));
    return s.step() ? s.value(0).toString() : QString();
}

// The time of the n-th line of upsmon's notifications of the given type.
double NotifyTime(const QString &path, const QString &type, int n)
{
    // Rereads the whole file on each call. Only lines of exactly two space-separated words count;
    // e.g. n = 3 with ONBATT returns the time of the third ONBATT line. A missing file, or fewer
    // than n such lines, gives -1.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    int seen = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 2 && w[1] == type.toLatin1() && ++seen == n) return w[0].toDouble();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!NutPeer::Available()) {
        std::puts("nut bench: Debian's nut-server is not installed");
        return 1;
    }
    NutPeer peer;
    if (!peer.Start() || !peer.StartMonitor()) {
        std::printf("nut bench: %s\n", qPrintable(peer.Why()));
        return 1;
    }

    vups::CopyOptions options;
    options.sourceFolder = QStringLiteral(KESTRAVA_BIN_DIR);
    vups::ProgramCopy copy(options);
    const QString failed = QStringLiteral("bench mains failed"), back = QStringLiteral("bench mains back");
    copy.SetSettings({{QStringLiteral("sCOM"), QStringLiteral("NUT")},
                      {QStringLiteral("sNutRemote"), peer.Remote()},
                      {QStringLiteral("sNutRemoteUser"), QStringLiteral("monuser")},
                      {QStringLiteral("sNutRemotePassword"), QStringLiteral("secret")},
                      {QStringLiteral("sACOff"), failed},
                      {QStringLiteral("sACOn"), back},
                      {QStringLiteral("bWarning"), QStringLiteral("0")}});
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The copy runs with the system bus address swapped for the copy's own, its guard folder first
    // on PATH, and Qt's offscreen platform, so no display is needed.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), copy.noSystemBus());
    env.insert(QStringLiteral("PATH"), copy.guardBin() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(copy.folder());
    program.start(copy.executable(), {});
    if (!program.waitForStarted(10000)) return 1;

    // both secondaries logged in
    QDeadlineTimer ready(30000);
    // Polls in 100 ms steps for up to 30 s until both the program and upsmon have logged in to the
    // server.
    while (peer.NumLogins() != 2 && !ready.hasExpired())
        QThread::msleep(100);
    if (peer.NumLogins() != 2) {
        std::puts("nut bench: Kestrava and upsmon did not both log in");
        return 1;
    }
    QThread::sleep(6);
    Database db;
    // A connection of this process's own to the copy's database, used by LastEvent to watch for
    // new rows.
    db.open(copy.folder() + QStringLiteral("Kestrava.mdb"), QString::fromLatin1(kDatabasePassword));

    std::mt19937 random(17);
    std::uniform_int_distribution<int> pause(0, 2000);
    NutPeer::Session watcher(peer.Port());
    std::vector<double> kestrava, upsmon;
    int onbatt = 0, online = 0;
    for (int i = 0; i < kChanges; ++i) {
        const bool toBattery = i % 2 == 0;
        const QString status = toBattery ? QStringLiteral("OB DISCHRG") : QStringLiteral("OL");
        const QString want = QStringLiteral("VAR ups ups.status \"%1\"").arg(status);
        const QString event = toBattery ? failed : back;
        const QString type = toBattery ? QStringLiteral("ONBATT") : QStringLiteral("ONLINE");
        // Per-type counters make NotifyTime look for this change's line rather than an earlier
        // notification of the same type.
        const int nth = toBattery ? ++onbatt : ++online;
        peer.SetStatus(status);
        double served = -1, seenByUs = -1, seenByUpsmon = -1;
        QDeadlineTimer bound(20000);
        // Each round checks all three watchers about every 5 ms for up to 20 s. served is when a
        // separate session first reads the new status, so latencies start from that moment rather
        // than from SetStatus.
        while ((served < 0 || seenByUs < 0 || seenByUpsmon < 0) && !bound.hasExpired()) {
            if (served < 0 && watcher.Ask(QStringLiteral("GET VAR ups ups.status"), 1000) == want)
                served = NowSeconds();
            // The expected text alternates between changes, so the previous change's row never
            // matches.
            if (seenByUs < 0 && LastEvent(db) == event) seenByUs = NowSeconds();
            // Takes the time written in upsmon's log, not the time this loop noticed it.
            if (seenByUpsmon < 0) seenByUpsmon = NotifyTime(peer.NotifyLog(), type, nth);
            QThread::msleep(5);
        }
        if (served < 0 || seenByUs < 0 || seenByUpsmon < 0) {
            std::printf("nut bench: change %d (%s) not seen by all (server %d, Kestrava %d, upsmon %d)\n", i,
                        qPrintable(status), served >= 0, seenByUs >= 0, seenByUpsmon >= 0);
            return 1;
        }
        kestrava.push_back((seenByUs - served) * 1000.0);
        upsmon.push_back((seenByUpsmon - served) * 1000.0);
        std::printf("change %2d %-10s Kestrava %7.1f ms  upsmon %7.1f ms\n", i, qPrintable(status),
                    kestrava.back(), upsmon.back());
        std::fflush(stdout);
        // A random pause of 0–2000 ms spreads the changes over different points of the program's 2
        // s poll.
        QThread::msleep(pause(random));
    }
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    program.waitForFinished(5000);

    bench::Spread("nut: server change to Kestrava's event line", kestrava, "50 changes, poll 2 s");
    bench::Spread("nut: server change to upsmon's NOTIFYCMD", upsmon, "same changes, POLLFREQ 5 s");
    return 0;
}
