// The recording build against the virtual UPS as a standard USB UPS made from real descriptors: outage, low
// battery and the whole shutdown, with input reports and by polling alone.
#include "virtual_ups_run.h"

#include "lang/messages.h"
#include "store/database.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Case
{
    const char *descriptor; // in tests/data/hid
    bool pollOnly;
};

void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.descriptor << (c.pollOnly ? " (poll only)" : " (input reports)");
}

class StandardUpsEndToEnd : public ::testing::TestWithParam<Case>
{
};

// The lines of the run that contain `text`, in order.
QStringList LinesWith(VirtualUpsRun &run, const QString &text)
{
    return run.Lines().filter(text);
}

} // namespace

// Mains fails, the battery runs low, the countdown ends: the UPS sees the
// program read it, then its startup timer written before its shutdown timer
// (the delay of 60 s unless set), the computer's power-off recorded once, and
// the log tells the outage, the low battery and the shutdown steps.
TEST_P(StandardUpsEndToEnd, OutageLowBatteryAndTheShutdownReachTheUpsTimers)
{
    const Case c = GetParam();
    QStringList args{QStringLiteral("--usb-descriptor"),
                     QStringLiteral(KESTRAVA_TEST_DATA "/hid/%1.hex").arg(QLatin1String(c.descriptor)),
                     QStringLiteral("--shutdown-after"),
                     QStringLiteral("3s"),
                     QStringLiteral("--set"),
                     QStringLiteral("sACOff=e2e mains failed"),
                     QStringLiteral("--set"),
                     QStringLiteral("sBatDown=e2e battery low"),
                     QStringLiteral("--set"),
                     QStringLiteral("shidDevName=")};
    if (c.pollOnly) args << QStringLiteral("--poll-only");
    VirtualUpsRun run(args, QStringLiteral("+0s wait link 40s\n+1s mains off\n+3s battery low\n"
                                           "+0s wait power-off 40s\n+3s quit\n"));
    ASSERT_TRUE(run.Start());
    ASSERT_EQ(run.Finish(85000), 0) << run.Transcript();

    EXPECT_EQ(run.Count(QStringLiteral("UPS: the program reads the feature reports")), 1) << run.Transcript();
    const QStringList shutdowns = LinesWith(run, QStringLiteral("DelayBeforeShutdown = 60 s (the power-off)"));
    ASSERT_FALSE(shutdowns.isEmpty()) << run.Transcript();
    const std::optional<double> startup = run.TimeOf(QStringLiteral("DelayBeforeStartup = "));
    const std::optional<double> shutdown = run.TimeOf(QStringLiteral("DelayBeforeShutdown = 60 s"));
    ASSERT_TRUE(startup && shutdown) << run.Transcript();
    EXPECT_LE(*startup, *shutdown) << "the load must come back by itself when the mains returns";
    EXPECT_EQ(run.ReadFile(QStringLiteral("poweroff-requests.log")).count(QLatin1Char('\n')), 1);

    const QStringList rows = EventLog(run.Folder() + QStringLiteral("Kestrava.mdb"),
                                      QString::fromLatin1(kDatabasePassword));
    const qsizetype failed = rows.indexOf(QStringLiteral("e2e mains failed"));
    const qsizetype low = rows.indexOf(QStringLiteral("e2e battery low"));
    const qsizetype system = rows.indexOf(Msg().msgSysShutDown);
    EXPECT_GE(failed, 0) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(low, failed) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(system, low) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_GE(rows.indexOf(Msg().msgUPSShutdown), 0);
    EXPECT_EQ(rows.indexOf(Msg().msgUSBWriteErr), -1) << "every timer write was taken";
}

INSTANTIATE_TEST_SUITE_P(RealDescriptors, StandardUpsEndToEnd,
                         ::testing::Values(Case{"cyberpower-ec850lcd", false}, Case{"eaton-santak-tg-box-850", true}),
                         [](const auto &info) {
                             std::string name = std::string(info.param.descriptor) +
                                                (info.param.pollOnly ? "_poll_only" : "_input_reports");
                             for (char &ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });
