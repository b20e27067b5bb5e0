// The program following Debian's upsd under faults: driver stalled and killed, upsd killed and restarted, a
// wrong UPS name, a wrong password, and a server that dies while its UPS is on battery.
#include "nut_program_fixture.h"

#include "lang/messages.h"

#include <QElapsedTimer>

using namespace nutprogram;

namespace {

QString Lost(const NutPeer &peer, const QString &reason)
{
    return FormatPattern(Msg().msgNutLinkLost, {peer.Remote(), reason});
}
QString LostHead(const NutPeer &peer)
{
    return FormatPattern(Msg().msgNutLinkLost, {peer.Remote(), QString()});
}
QString Back(const NutPeer &peer)
{
    return FormatPattern(Msg().msgNutLinkBack, {peer.Remote()});
}

} // namespace

// Each fault: one line when the UPS is lost, one when it is back, however
// many polls fail in between.
TEST_F(NutProgram, DriverAndServerFaultsAreOneLineEachWay)
{
    Start();
    ASSERT_TRUE(WaitFor([&] { return Log().size() == 1; }, 20000));
    Settle(2500);

    peer.KillDriver();
    ASSERT_TRUE(WaitLog(Lost(peer, QStringLiteral("DRIVER-NOT-CONNECTED")), 10000)) << Dump();
    Settle(5000);
    ASSERT_TRUE(peer.StartDriver());
    ASSERT_TRUE(WaitLog(Back(peer), 15000)) << Dump();

    peer.KillServer();
    ASSERT_TRUE(WaitLogStarting(LostHead(peer), 10000, 2)) << Dump();
    Settle(5000);
    ASSERT_TRUE(peer.StartServer()) << peer.Why().toStdString();
    ASSERT_TRUE(WaitLog(Back(peer), 15000, 2)) << Dump();

    peer.PauseDriver();
    // upsd calls the data stale once the driver has been silent for 15 s
    ASSERT_TRUE(WaitLog(Lost(peer, QStringLiteral("DATA-STALE")), 40000)) << Dump();
    peer.ResumeDriver();
    ASSERT_TRUE(WaitLog(Back(peer), 15000, 3)) << Dump();
    Settle(2500);

    const QStringList log = Log();
    EXPECT_EQ(log.size(), 7) << Dump();
    EXPECT_EQ(CountStarting(LostHead(peer)), 3);
    EXPECT_EQ(log.count(Back(peer)), 3);
    EXPECT_EQ(log.count(kFailed) + log.count(kLow), 0) << "a lost link on mains is no power event";
}

TEST_F(NutProgram, AWrongUpsNameIsOneLineAndNoFlood)
{
    copy->SetSettings({{QStringLiteral("sNutRemote"), QStringLiteral("nosuchups@127.0.0.1:%1").arg(peer.Port())}});
    Start();
    const QString lost = FormatPattern(Msg().msgNutLinkLost, {QStringLiteral("nosuchups@127.0.0.1:%1").arg(peer.Port()),
                                                             QStringLiteral("UNKNOWN-UPS")});
    ASSERT_TRUE(WaitLog(lost, 20000)) << Dump();
    Settle(8000);
    EXPECT_EQ(Log(), (QStringList{Msg().msgMonStart, lost}));
}

// A refused login: one line, and the status is still followed (as upsmon
// does), only the server does not count this PC.
TEST_F(NutProgram, AWrongPasswordIsOneLineAndMonitoringGoesOn)
{
    copy->SetSettings({{QStringLiteral("sNutRemoteUser"), QStringLiteral("monuser")},
                       {QStringLiteral("sNutRemotePassword"), QStringLiteral("wrong")}});
    Start();
    const QString refused = FormatPattern(Msg().msgNutLoginFail, {peer.Remote(), QStringLiteral("ACCESS-DENIED")});
    ASSERT_TRUE(WaitLog(refused, 20000)) << Dump();
    EXPECT_EQ(peer.NumLogins(), 0);
    peer.KillServer();
    ASSERT_TRUE(peer.StartServer());
    peer.SetStatus(QStringLiteral("OB"));
    ASSERT_TRUE(WaitLog(kFailed, 20000)) << Dump();
    Settle(2500);
    EXPECT_EQ(Count(refused), 1) << "the refusal at the reconnection is no news: " << Dump();
}

// upsmon's dead-UPS rule: the server dies while its UPS is on battery; 15 s
// later the battery counts as low and its countdown runs.
TEST_F(NutProgram, AServerThatDiesOnBatteryCountsAsLowBatteryAfter15s)
{
    peer.SetStatus(QStringLiteral("OB DISCHRG"));
    ASSERT_TRUE(peer.WaitServed(QStringLiteral("OB DISCHRG"), 10000));
    Start();
    ASSERT_TRUE(WaitLog(kFailed, 20000)) << Dump();
    peer.KillServer();
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(WaitLogStarting(LostHead(peer), 10000)) << Dump();
    ASSERT_TRUE(WaitLog(kLow, 30000)) << Dump();
    EXPECT_GE(since.elapsed(), 14000) << "not before the dead time";
    EXPECT_LE(since.elapsed(), 22000);
}
