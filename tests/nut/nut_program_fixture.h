// The recording build run against Debian's upsd: its program folder copy, its event log, its power-off record.
#pragma once

#include "program_copy.h"
#include "store/database.h"
#include "support/event_log_rows.h"
#include "support/nut_peer.h"
#include "support/wait_for.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <signal.h>

namespace nutprogram {

// The four event texts go into the copy's sACOff, sACOn, sBatDown and sBatUp settings in SetUp, so
// a test can look for them unchanged in the event log and in mail subjects.
inline const QString kFailed = QStringLiteral("nut mains failed");
inline const QString kBack = QStringLiteral("nut mains back");
inline const QString kLow = QStringLiteral("nut battery low");
inline const QString kBatteryBack = QStringLiteral("nut battery back");

// Each case runs in this order: SetUp starts the upsd peer and writes the copy's settings, the
// test may add its own settings, Start launches the program, and TearDown ends the program if it
// is still running.
class NutProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // On a machine without the NUT binaries the case is skipped, not failed; a peer that does
        // not come up fails the case with the reason from Why().
        if (!NutPeer::Available()) GTEST_SKIP() << "Debian's nut-server is not installed";
        ASSERT_TRUE(peer.Start()) << peer.Why().toStdString();
        vups::CopyOptions options;
        options.sourceFolder = QStringLiteral(KESTRAVA_BIN_DIR);
        // the built-in texts this test compares with, whatever the locale
        options.language = QStringLiteral("简体中文");
        copy = std::make_unique<vups::ProgramCopy>(options);
        copy->SetSettings({{QStringLiteral("sCOM"), QStringLiteral("NUT")},
                           {QStringLiteral("sNutRemote"), peer.Remote()},
                           {QStringLiteral("sACOff"), kFailed},
                           {QStringLiteral("sACOn"), kBack},
                           {QStringLiteral("sBatDown"), kLow},
                           {QStringLiteral("sBatUp"), kBatteryBack},
                           {QStringLiteral("iWarnTimer"), QStringLiteral("5")}});
    }
    void TearDown() override
    {
        // A program still running when the case ends (for example after a failed assertion) is
        // killed with SIGKILL and waited for up to 5 s.
        if (program.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
            program.waitForFinished(5000);
        }
    }

    void Start()
    {
        QProcessEnvironment env = copy->guardedEnvironment();
        // The copy's own environment with the offscreen platform added, so the Qt program starts
        // without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(copy->folder());
        // The program's output goes straight to the test's own stdout and stderr.
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(copy->executable(), {});
        ASSERT_TRUE(program.waitForStarted(10000));
    }

    QString PowerOffLog() const { return copy->powerOffLog(); }
    // The first power-off request once its line is whole (empty before).
    QString RequestLine() const
    {
        QFile record(PowerOffLog());
        if (!record.open(QIODevice::ReadOnly)) return {};
        const QByteArray line = record.readLine();
        // A line without its final LF is still being written, so it counts as no request yet; a
        // poller sees the request only once it is whole.
        return line.endsWith('\n') ? QString::fromUtf8(line.trimmed()) : QString();
    }

    // The event log's texts in order (empty while the file does not open).
    QStringList Log() const
    {
        // Each call reads Kestrava.mdb in the copy's folder afresh; a database that cannot be
        // opened reads as an empty list, so a poll simply tries again.
        return EventLog(copy->folder() + QStringLiteral("Kestrava.mdb"), QString::fromLatin1(kDatabasePassword));
    }
    int Count(const QString &text) const { return int(Log().count(text)); }
    int CountStarting(const QString &head) const
    {
        int n = 0;
        for (const QString &row : Log())
            n += row.startsWith(head) ? 1 : 0;
        return n;
    }
    // True once the text appears at least `times` times before boundMs runs out; every poll
    // re-reads the whole log.
    bool WaitLog(const QString &text, int boundMs, int times = 1)
    {
        return WaitFor([&] { return Count(text) >= times; }, boundMs);
    }
    bool WaitLogStarting(const QString &head, int boundMs, int times = 1)
    {
        return WaitFor([&] { return CountStarting(head) >= times; }, boundMs);
    }
    // The rows joined with '|' for failure messages.
    std::string Dump() const { return Log().join(QLatin1Char('|')).toStdString(); }

    NutPeer peer;
    std::unique_ptr<vups::ProgramCopy> copy;
    QProcess program;
};

} // namespace nutprogram
