// The end of the countdown through the real UPS power-off, process runner and logind escalation: what fails
// is logged, nothing stops.
#include "alerts/countdown.h"
#include "alerts/shutdownhost.h"
#include "devices/serialport.h"
#include "fakes/fake_alerts.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_event_log.h"
#include "fakes/fake_hid.h"
#include "fakes/fake_power_states.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fake_settings_row.h"
#include "fakes/fake_shell_open.h"
#include "fakes/fake_status_view.h"
#include "lang/messages.h"
#include "monitor/linkselector.h"
#include "monitor/upspoweroff.h"
#include "platform/linux/logind_power.h"
#include "platform/linux/spawn_process_runner.h"
#include "support/private_logind.h"
#include "ui/tftips.h"
#include "ui/warningalerts.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>

namespace {

const char *const kProduct = "UPS USB MON V1.4";

// The main window's part of the end: here only the UPS power-off is real.
class UpsHost final : public ShutdownHost
{
public:
    explicit UpsHost(std::function<void(PowerOffScope)> powerOffUps) : powerOffUps_(std::move(powerOffUps))
    {
    }
    void SetClockText(const QString &) override {}
    void HideMainWindow() override {}
    void StopClockAndRemoveTray() override { trayRemoved = true; }
    void PowerOffUps(PowerOffScope scope) override { powerOffUps_(scope); }
    void ReportPowerOffFailure(const QString &text) override { boxes << text; }
    bool trayRemoved = false;
    QStringList boxes;

private:
    std::function<void(PowerOffScope)> powerOffUps_;
};

struct EndCase
{
    const char *name;
    const char *why;
    bool usb;
    bool iniWritable;
    int dtrError;
    bool hidWriteSucceeds;
    std::function<QStringList(const QString &folder)>
        upsLines; // between the auto-save line and the shutdown line
};

void PrintTo(const EndCase &c, std::ostream *os)
{
    *os << c.name;
}

class ShutdownEnd : public ::testing::TestWithParam<EndCase>
{
protected:
    QTemporaryDir dir;
    CallLog calls;
    FakeStatusView view;
    FakeAlerts linkAlerts;
    FakeEventLog events;
    FakeSettingsRow settings;
    FakeSerialPort port{&calls};
    FakePowerStates states;
    FakeHidController *controller = nullptr;
    LinkSelector links{states, view, linkAlerts, settings, port, [this] {
                           auto made = std::make_unique<FakeHidController>(&calls);
                           controller = made.get();
                           return std::unique_ptr<HidDeviceController>(std::move(made));
                       }};
};

const QString kIniFailure = QStringLiteral("关机步骤Kestrava.INI失败: Unable to write to %1Kestrava.INI");

// Every step of the end with one part of the UPS power-off broken, and
// SHUTSAVE.EXE missing, and a logind that refuses the plain request because
// of another user's inhibitor: each failure is one line, the computer is
// still asked to power off, and the request gets through.
TEST_P(ShutdownEnd, EachFailureIsOneLineAndThePowerOffStillHappens)
{
    const EndCase c = GetParam();
    ASSERT_TRUE(dir.isValid());
    QString folder = dir.path() + QLatin1Char('/');
    if (!c.iniWritable) {
        // a folder that cannot exist, since a file of that name is in the way
        // (a read-only folder would not stop a test run as root)
        QFile blocker(dir.filePath("blocked"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        folder = dir.filePath("blocked") + QLatin1Char('/');
    }
    settings.Set(Setting::bShutWinOS, true);
    settings.Set(Setting::bShutUPS, true);
    settings.Set(Setting::bAutoSave, true); // and there is no SHUTSAVE.EXE in the folder
    if (c.usb) {
        settings.Set(Setting::sCOM, "USB");
        settings.Set(Setting::shidDevName, kProduct);
        links.SelectLink();
        controller->Plug(QString::fromUtf8(kProduct), 9)->writeSucceeds = c.hidWriteSucceeds;
    } else {
        settings.Set(Setting::sCOM, "COM3");
        links.SelectLink();
        port.dtrError = c.dtrError;
    }

    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    PrivateLogind logind(bus, QStringLiteral("inhibited"));
    ASSERT_TRUE(logind.Ready()) << "fake_logind.py did not start";
    SystemBusOverride env(bus.Address());
    int systemctlCalls = 0;
    LogindPower power([&](const QString &, const QStringList &) {
        ++systemctlCalls;
        return CommandResult{false, QStringLiteral("not here")};
    });

    UpsPowerOff upsOff(links, events, settings, folder, [] { return false; });
    UpsHost host([&](PowerOffScope scope) { upsOff.PowerOffUps(scope); });
    FakeClock clock;
    FakeShellOpen shell;
    SpawnProcessRunner runner;
    const CountdownDeps deps{settings, events, clock, shell, runner, power, host, folder};
    QImage face(320, 122, QImage::Format_RGB32);
    WarningAlerts alerts(deps, face, face, nullptr, {});
    alerts.ArmShutdownCountdown(0);
    events.lines.clear();
    clock.Advance(1000);
    EXPECT_NO_THROW(alerts.Countdown()->OnCloseTimer());

    // the folder in the way of the flag file is in the way of SHUTSAVE.EXE too
    const char *missing = std::strerror(c.iniWritable ? ENOENT : ENOTDIR);
    QStringList expected{
        QStringLiteral("无法启动程序%1SHUTSAVE.EXE: %2").arg(folder, QString::fromLocal8Bit(missing))};
    expected << c.upsLines(folder) << Msg().msgSysShutDown
             << QStringLiteral("关机请求被拒绝(logind PowerOff): Operation inhibited by \"backup\" (PID 4242 "
                               "\"rsync\", user bob), reason is \"Nightly backup\".");
    // the second call ("USB") follows the accepted request; on the serial
    // link it only writes the flag again
    if (c.usb)
        expected << c.upsLines(folder);
    else if (!c.iniWritable)
        expected << kIniFailure.arg(folder);
    EXPECT_EQ(events.lines, expected) << c.why << "\n"
                                      << events.lines.join(u'\n').toStdString() << "\n--- expected:\n"
                                      << expected.join(u'\n').toStdString();
    EXPECT_EQ(logind.Calls(), (QStringList{"PowerOff false", "PowerOffWithFlags 16"}));
    EXPECT_EQ(systemctlCalls, 0);
    EXPECT_TRUE(host.trayRemoved) << "the end completed";
    EXPECT_TRUE(host.boxes.isEmpty());
    if (!c.usb) {
        EXPECT_EQ(port.dtr, c.dtrError == 0) << "DTR raised unless it failed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShutdownEnd,
    ::testing::Values(
        EndCase{"UnwritableIniSerial", "the flag file cannot be written: the UPS is told all the same", false,
                false, 0, true,
                [](const QString &folder) {
                    return QStringList{kIniFailure.arg(folder), "UPS强制关闭"};
                }},
        EndCase{"DtrFails", "the DTR line cannot be raised", false, true, EIO, true,
                [](const QString &) {
                    return QStringList{"UPS强制关闭", QStringLiteral("关机步骤UPS失败: ") +
                                                          QString::fromLocal8Bit(
                                                              EComPort(EComPort::EscapeFailed, EIO).what())};
                }},
        EndCase{"HidWriteFails", "the power-off report cannot be written", true, true, 0, false,
                [](const QString &) {
                    return QStringList{"UPS强制关闭", "写数据到USB设备错误"};
                }},
        EndCase{"UnwritableIniUsb", "the flag file cannot be written on the USB link", true, false, 0, true,
                [](const QString &folder) {
                    return QStringList{kIniFailure.arg(folder), "UPS强制关闭"};
                }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
