// The program sharing the UPS it follows with the other machines: Debian's upsc, PyNUT and upsmon against
// its NUT server, the status passed on as it changes, a lost UPS as stale data, refused logins, and the
// forced shutdown of the secondaries before its own power-off.
#include "nut_program_fixture.h"

#include "lang/messages.h"
#include "support/nut_peers.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>

using namespace nutprogram;

namespace {

// A port of 127.0.0.1 nobody listens on now.
quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

class NutServerProgram : public NutProgram
{
protected:
    void SetUp() override
    {
        NutProgram::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        port = FreePort();
        ASSERT_NE(port, 0);
        copy->SetSettings({{QStringLiteral("bNutServer"), QStringLiteral("1")},
                           {QStringLiteral("sNutListen"), QStringLiteral("127.0.0.1:%1").arg(port)},
                           {QStringLiteral("sNutPassword"), QStringLiteral("pw")}});
    }

    QString Ups() const { return QStringLiteral("ups@127.0.0.1:%1").arg(port); }
    // upsc's answer for one variable: its output, or its error text.
    QString Upsc(const QString &variable)
    {
        const PeerRun run = RunPeer(QStringLiteral("/usr/bin/upsc"), {Ups(), variable}, 10000);
        // its error is the last line (a note on SSL may come first)
        return (run.exitCode == 0 ? run.out : run.err.trimmed().section(QLatin1Char('\n'), -1)).trimmed();
    }
    bool WaitUpsc(const QString &variable, const QString &value, int boundMs)
    {
        return WaitFor([&] { return Upsc(variable) == value; }, boundMs);
    }
    int NumLogins()
    {
        NutPeer::Session s(port);
        const QString reply = s.Ask(QStringLiteral("GET NUMLOGINS ups"));
        return reply.startsWith(QLatin1String("NUMLOGINS ups ")) ? reply.section(QLatin1Char(' '), 2).toInt() : -1;
    }

    quint16 port = 0;
};

} // namespace

TEST_F(NutServerProgram, UpscPyNutAndUpsmonFollowTheUpsThroughTheProgram)
{
    Start();
    ASSERT_TRUE(WaitUpsc(QStringLiteral("ups.status"), QStringLiteral("OL"), 20000))
        << Upsc(QStringLiteral("ups.status")).toStdString() << " | " << Dump();

    const PeerRun list = RunPeer(QStringLiteral("/usr/bin/upsc"), {Ups()});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    for (const char *line : {"device.type: ups", "ups.status: OL", "battery.charge: 100", "battery.runtime: 1800",
                             "driver.name: kestrava-nut"})
        EXPECT_TRUE(list.out.contains(QLatin1String(line))) << line << "\n" << list.out.toStdString();

    const PeerRun pynut = RunPyNut(port);
    EXPECT_EQ(pynut.exitCode, 0) << pynut.err.toStdString();
    EXPECT_TRUE(pynut.out.contains(QLatin1String("UPS ups"))) << pynut.out.toStdString();
    EXPECT_TRUE(pynut.out.contains(QLatin1String("ups.status=OL"))) << pynut.out.toStdString();

    UpsmonSecondary upsmon(port, QStringLiteral("monuser"), QStringLiteral("pw"));
    ASSERT_TRUE(upsmon.Started());
    ASSERT_TRUE(WaitFor([&] { return NumLogins() == 1; }, 15000)) << upsmon.Log().toStdString();

    peer.SetStatus(QStringLiteral("OB DISCHRG"), QStringLiteral("80"), QStringLiteral("1200"));
    ASSERT_TRUE(WaitUpsc(QStringLiteral("ups.status"), QStringLiteral("OB DISCHRG"), 20000)) << Dump();
    ASSERT_TRUE(WaitFor([&] { return !upsmon.Notifications().filter(QStringLiteral("ONBATT")).isEmpty(); }, 15000))
        << upsmon.Log().toStdString();
    EXPECT_TRUE(upsmon.Shutdowns().isEmpty()) << "on battery alone is no reason to shut down";

    // a low battery is passed on at once, and a secondary shuts itself down on it
    peer.SetStatus(QStringLiteral("OB DISCHRG LB"), QStringLiteral("20"), QStringLiteral("300"));
    ASSERT_TRUE(WaitUpsc(QStringLiteral("ups.status"), QStringLiteral("OB DISCHRG LB"), 20000)) << Dump();
    ASSERT_TRUE(WaitFor([&] { return !upsmon.Shutdowns().isEmpty(); }, 15000)) << upsmon.Log().toStdString();

    peer.SetStatus(QStringLiteral("OL CHRG"));
    ASSERT_TRUE(WaitUpsc(QStringLiteral("ups.status"), QStringLiteral("OL"), 20000)) << Dump();

    // the UPS's own server gone: this program no longer knows, and says so
    peer.KillServer();
    ASSERT_TRUE(WaitUpsc(QStringLiteral("ups.status"), QStringLiteral("Error: Data stale"), 30000))
        << Upsc(QStringLiteral("ups.status")).toStdString() << " | " << Dump();
    EXPECT_EQ(Upsc(QStringLiteral("battery.charge")), QStringLiteral("Error: Data stale"));
}

TEST_F(NutServerProgram, AWrongPasswordIsRefusedAndLoggedOnceWhileUpsmonKeepsTrying)
{
    Start();
    ASSERT_TRUE(WaitUpsc(QStringLiteral("ups.status"), QStringLiteral("OL"), 20000)) << Dump();
    const QString refused = FormatPattern(Msg().msgNutServerLoginFail, {QStringLiteral("monuser"),
                                                                         QStringLiteral("127.0.0.1")});
    UpsmonSecondary upsmon(port, QStringLiteral("monuser"), QStringLiteral("wrong"));
    ASSERT_TRUE(upsmon.Started());
    ASSERT_TRUE(WaitLog(refused, 20000)) << Dump() << "\n" << upsmon.Log().toStdString();
    // upsmon tries again at each poll (every second); the log says it once a minute
    Settle(5000);
    EXPECT_TRUE(upsmon.Running()) << upsmon.Log().toStdString();
    EXPECT_TRUE(upsmon.Log().contains(QLatin1String("ACCESS-DENIED"))) << upsmon.Log().toStdString();
    EXPECT_EQ(Count(refused), 1) << Dump();
    EXPECT_EQ(NumLogins(), 0);
    // not logged in, it still reads the status
    peer.SetStatus(QStringLiteral("OB DISCHRG"));
    ASSERT_TRUE(WaitFor([&] { return !upsmon.Notifications().filter(QStringLiteral("ONBATT")).isEmpty(); }, 20000))
        << upsmon.Log().toStdString();
}

// The mains countdown (one minute) ends with the secondary still logged in:
// it sees FSD and runs its shutdown before this PC's power-off is requested,
// and the wait (until it left, at most 15 s) is in the event log.
TEST_F(NutServerProgram, AtTheEndOfTheCountdownTheSecondaryIsToldAndWaitedFor)
{
    copy->SetSettings({{QStringLiteral("bShutWinOS"), QStringLiteral("1")},
                       {QStringLiteral("iACTimer"), QStringLiteral("1")}});
    Start();
    ASSERT_TRUE(WaitUpsc(QStringLiteral("ups.status"), QStringLiteral("OL"), 20000)) << Dump();
    UpsmonSecondary upsmon(port, QStringLiteral("monuser"), QStringLiteral("pw"));
    ASSERT_TRUE(upsmon.Started());
    ASSERT_TRUE(WaitFor([&] { return NumLogins() == 1; }, 15000)) << upsmon.Log().toStdString();

    peer.SetStatus(QStringLiteral("OB DISCHRG"));
    ASSERT_TRUE(WaitLog(kFailed, 20000)) << Dump();
    bool requestBeforeSecondaryDown = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            const bool requested = !RequestLine().isEmpty();
            if (requested && upsmon.Shutdowns().isEmpty()) requestBeforeSecondaryDown = true;
            return requested;
        },
        90000))
        << Dump() << "\n" << upsmon.Log().toStdString();
    EXPECT_FALSE(requestBeforeSecondaryDown) << "the power-off came before the secondary had shut down";
    EXPECT_FALSE(upsmon.Notifications().filter(QStringLiteral("FSD")).isEmpty()) << upsmon.Log().toStdString();
    EXPECT_EQ(upsmon.Shutdowns().size(), 1);

    // "... 1 ... <seconds> ...": the text up to the seconds names the one secondary
    const QString head = FormatPattern(Msg().msgNutFsd, {QStringLiteral("1"), QStringLiteral("\x01")})
                             .section(QLatin1Char('\x01'), 0, 0);
    const QStringList log = Log();
    qsizetype told = -1;
    for (qsizetype i = 0; i < log.size(); ++i)
        if (log[i].startsWith(head)) told = i;
    ASSERT_GE(told, 0) << Dump();
    EXPECT_EQ(CountStarting(head), 1) << Dump();
    // told before the power-off's own line, and the wait bounded by 15 s
    EXPECT_LT(told, log.indexOf(Msg().msgSysShutDown)) << Dump();
    QString seconds = log[told].mid(head.size());
    seconds.truncate(seconds.indexOf(QRegularExpression(QStringLiteral("[^0-9.]"))));
    bool number = false;
    const double waited = seconds.toDouble(&number);
    ASSERT_TRUE(number) << log[told].toStdString();
    // upsmon leaves as it ends, mostly within a second or two of seeing FSD;
    // one that lingers is waited for no longer than the bound
    EXPECT_LE(waited, 15.5) << log[told].toStdString() << "\n" << upsmon.Log().toStdString();
}
