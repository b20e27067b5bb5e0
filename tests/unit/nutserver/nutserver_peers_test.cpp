// The server as Debian's own clients see it: upsc, PyNUT, and upsmon as a secondary (run as nobody).
#include "nutserver_fixture.h"
#include "support/nut_peers.h"

#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace {

// Polls done every 50 ms. done is checked at least once, and the result is false if it is still
// false once more than limitMs have passed.
bool eventually(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QThread::msleep(50);
    }
    return true;
}

} // namespace

// Runs the real upsc binary against the server: the full variable dump, the list of UPS names, and
// ups.status for each state.
TEST_F(NutServerTest, UpscListsTheVariablesAndFollowsTheStatus)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    // The form upsc takes: UPS name, '@', then host:port.
    const QString target = QStringLiteral("ups@127.0.0.1:%1").arg(port);
    const PeerRun all = RunPeer(QStringLiteral("/bin/upsc"), {target});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    // driver.name is "kestrava-serial" because the fixture's data uses the serial link, and
    // driver.version comes from the data's program version. Each line is matched with its line
    // end, so one line cannot match inside another.
    for (const char *line : {"device.mfr: Generic", "device.model: Contact-closure UPS", "device.type: ups",
                             "driver.name: kestrava-serial", "driver.version: 1.9.9.0", "ups.mfr: Generic",
                             "ups.model: Contact-closure UPS", "ups.status: OL", "ups.test.result: No test initiated"})
        EXPECT_TRUE(all.out.contains(QLatin1String(line) + QLatin1Char('\n'))) << line << "\n" << all.out.toStdString();

    // With -l, upsc prints only the names of the UPSes at the host; this server has just "ups".
    const PeerRun list = RunPeer(QStringLiteral("/bin/upsc"), {QStringLiteral("-l"), QStringLiteral("127.0.0.1:%1").arg(port)});
    EXPECT_EQ(list.out, QStringLiteral("ups\n"));

    // Rows run in order on one server. FSD is latched and never cleared, so it can only be set in
    // the last row.
    const struct
    {
        bool stale, onBattery, low, fsd;
        const char *out; // upsc's stdout; empty: its error
        // Matched with contains, so an empty err accepts any error output. It also selects the
        // expected exit code below.
        const char *err;
    } rows[] = {
        {false, false, false, false, "OL\n", ""},
        {false, true, false, false, "OB DISCHRG\n", ""},
        {false, true, true, false, "OB DISCHRG LB\n", ""},
        {true, true, true, false, "", "Error: Data stale"},
        {false, true, true, true, "FSD OB DISCHRG LB\n", ""},
    };
    for (const auto &r : rows) {
        NutUpsData data = OnMains();
        data.stale = r.stale;
        data.onBattery = r.onBattery;
        data.batteryLow = r.low;
        server.SetData(data);
        if (r.fsd) server.SetForcedShutdown();
        const PeerRun status = RunPeer(QStringLiteral("/bin/upsc"), {target, QStringLiteral("ups.status")});
        EXPECT_EQ(status.out, QLatin1String(r.out));
        EXPECT_TRUE(status.err.contains(QLatin1String(r.err))) << status.err.toStdString();
        // A non-empty err means upsc must fail with exit code 1; otherwise it must exit with 0.
        EXPECT_EQ(status.exitCode, *r.err ? 1 : 0) << r.out;
    }
}

TEST_F(NutServerTest, PyNutListsTheUpsAndItsVariables)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    const PeerRun run = RunPyNut(port);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The UPS line comes first, and the variables follow as name=value lines.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("UPS ups\n"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nups.status=OL\n"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nups.model=Contact-closure UPS\n"))) << run.out.toStdString();
}

// A real upsmon logs in as a secondary, reports the change to battery power, and shuts down only
// on FSD. It then drops its login, which is what a primary waits for.
TEST_F(NutServerTest, UpsmonSecondaryLogsInFollowsAndShutsDownOnFsd)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    // The credentials match the password the fixture configures.
    UpsmonSecondary upsmon(port, QStringLiteral("monuser"), QStringLiteral("pw"));
    ASSERT_TRUE(upsmon.Started());
    // 15 s allows for upsmon's start-up and its first poll.
    ASSERT_TRUE(eventually([&] { return server.LoginCount() == 1; }, 15000)) << upsmon.Log().toStdString();

    NutUpsData data = OnMains();
    data.onBattery = true;
    server.SetData(data);
    // upsmon names the UPS as ups@host:port in its notifications.
    ASSERT_TRUE(eventually([&] { return upsmon.Notifications().contains(QStringLiteral("ONBATT ups@127.0.0.1:%1").arg(port)); },
                           10000))
        << upsmon.Notifications().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(upsmon.Shutdowns().isEmpty()) << "on battery alone is no reason to shut down";

    server.SetForcedShutdown();
    ASSERT_TRUE(eventually([&] { return !upsmon.Shutdowns().isEmpty(); }, 15000)) << upsmon.Log().toStdString();
    // Exactly one shutdown, recorded with the uid upsmon ran it under.
    EXPECT_EQ(upsmon.Shutdowns(), QStringList{QStringLiteral("shutdown uid=65534")});
    EXPECT_TRUE(upsmon.Notifications().contains(QStringLiteral("FSD ups@127.0.0.1:%1").arg(port)));
    // having decided to shut down, the secondary leaves: the count the
    // primary waits on falls to zero
    EXPECT_TRUE(eventually([&] { return server.LoginCount() == 0; }, 10000));
}

// A refused upsmon keeps its connection and keeps polling without a login.
TEST_F(NutServerTest, UpsmonWithAWrongPasswordIsRefusedAndKeepsPolling)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    UpsmonSecondary upsmon(port, QStringLiteral("monuser"), QStringLiteral("wrong"));
    ASSERT_TRUE(upsmon.Started());
    // The refusal reaches the fixture's callback as the peer followed by the user.
    ASSERT_TRUE(eventually([&] { return !Refused().isEmpty(); }, 15000)) << upsmon.Log().toStdString();
    EXPECT_EQ(Refused().first(), QStringLiteral("127.0.0.1 monuser"));
    EXPECT_EQ(server.LoginCount(), 0);
    // still watching, without a login: it sees the mains fail
    NutUpsData data = OnMains();
    data.onBattery = true;
    server.SetData(data);
    EXPECT_TRUE(eventually([&] { return upsmon.Notifications().contains(QStringLiteral("ONBATT ups@127.0.0.1:%1").arg(port)); },
                           10000));
    // Still one connection, and still no login: the refusal did not close the socket.
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_EQ(server.LoginCount(), 0);
}
