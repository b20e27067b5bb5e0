// The recording build with an emulated standard USB UPS, serving it over NUT: Debian's upsc reads the status,
// charge and runtime as the UPS changes them, and stale data once the UPS is unplugged.
#include "virtual_ups_run.h"

#include "support/nut_peers.h"
#include "support/wait_for.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Listening on port 0 lets the system choose a free port; the probe closes when the function
// returns, so the port is left for the program; 0 means listen failed.
quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// upsc's answer for one variable: its output, or its error text.
QString Upsc(quint16 port, const QString &variable)
{
    const PeerRun run = RunPeer(QStringLiteral("/usr/bin/upsc"),
                                {QStringLiteral("ups@127.0.0.1:%1").arg(port), variable}, 10000);
    // its error is the last line (a note on SSL may come first)
    return (run.exitCode == 0 ? run.out : run.err.trimmed().section(QLatin1Char('\n'), -1)).trimmed();
}

bool WaitUpsc(quint16 port, const QString &variable, const QString &value, int boundMs)
{
    // Polls upsc until it prints exactly the expected value or boundMs passes.
    return WaitFor([&] { return Upsc(port, variable) == value; }, boundMs);
}

} // namespace

TEST(NutServerEndToEnd, UpscFollowsAStandardUsbUpsThroughTheProgram)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/upsc"))) GTEST_SKIP() << "Debian's nut-client is not installed";
    const quint16 port = FreePort();
    ASSERT_NE(port, 0);
    // The emulated UPS comes from a HID descriptor file; shidDevName is set empty, and the NUT
    // server listens on the free port.
    VirtualUpsRun run({QStringLiteral("--usb-descriptor"),
                       QStringLiteral(KESTRAVA_TEST_DATA "/hid/cyberpower-ec850lcd.hex"), QStringLiteral("--set"),
                       QStringLiteral("shidDevName="), QStringLiteral("--set"), QStringLiteral("bNutServer=1"),
                       QStringLiteral("--set"), QStringLiteral("sNutListen=127.0.0.1:%1").arg(port)},
                      QStringLiteral("+0s wait link 40s\n"));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitForLine(QStringLiteral("scenario: link seen"), 45000)) << run.Transcript();
    // The status must first read OL (online); then each scenario step is checked through upsc.
    ASSERT_TRUE(WaitUpsc(port, QStringLiteral("ups.status"), QStringLiteral("OL"), 15000))
        << Upsc(port, QStringLiteral("ups.status")).toStdString() << "\n" << run.Transcript();
    EXPECT_EQ(Upsc(port, QStringLiteral("driver.name")), QStringLiteral("kestrava-usb"));

    run.Send(QStringLiteral("mains off"));
    EXPECT_TRUE(WaitUpsc(port, QStringLiteral("ups.status"), QStringLiteral("OB DISCHRG"), 10000))
        << Upsc(port, QStringLiteral("ups.status")).toStdString() << "\n" << run.Transcript();
    run.Send(QStringLiteral("battery low"));
    EXPECT_TRUE(WaitUpsc(port, QStringLiteral("ups.status"), QStringLiteral("OB DISCHRG LB"), 10000))
        << run.Transcript();
    // After battery low, upsc must report a charge of 8 and a runtime of 120.
    EXPECT_TRUE(WaitUpsc(port, QStringLiteral("battery.charge"), QStringLiteral("8"), 10000));
    EXPECT_EQ(Upsc(port, QStringLiteral("battery.runtime")), QStringLiteral("120"));
    run.Send(QStringLiteral("battery ok"));
    run.Send(QStringLiteral("mains on"));
    EXPECT_TRUE(WaitUpsc(port, QStringLiteral("ups.status"), QStringLiteral("OL"), 10000)) << run.Transcript();

    run.Send(QStringLiteral("unplug"));
    // Once the UPS is unplugged, upsc exits with an error, and Upsc returns that last error line.
    EXPECT_TRUE(WaitUpsc(port, QStringLiteral("ups.status"), QStringLiteral("Error: Data stale"), 10000))
        << Upsc(port, QStringLiteral("ups.status")).toStdString() << "\n" << run.Transcript();
    run.Send(QStringLiteral("quit"));
    EXPECT_EQ(run.Finish(20000), 0) << run.Transcript();
}
