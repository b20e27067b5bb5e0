// The tray icon under a StatusNotifierItem host (the D-Bus tray of KDE, GNOME's extension and others): the
// recording build on a virtual X screen whose session bus is a private one with a stand-in watcher, driven
// over D-Bus as the host would while the settings dialog is open.
#include "support/private_logind.h"
#include "virtual_screen.h"
#include "virtual_ups_run.h"

#include <QDeadlineTimer>
#include <QPoint>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// tests/support/fake_sni_watcher.py on `bus`: the watcher, and the host's calls to the item on request.
class SniHost
{
public:
    explicit SniHost(const PrivateBus &bus)
    {
        if (bus.Address().isEmpty()) return;
        host_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        host_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(KESTRAVA_SOURCE_DIR "/tests/support/fake_sni_watcher.py"),
                     QStringLiteral("--address"), bus.Address(), QStringLiteral("--lifetime"),
                     QStringLiteral("120")});
        ready_ = host_.waitForStarted(5000) && Answer() == "READY";
    }
    ~SniHost()
    {
        host_.closeWriteChannel(); // it ends when its stdin closes
        if (!host_.waitForFinished(3000)) {
            host_.kill();
            host_.waitForFinished(3000);
        }
    }
    SniHost(const SniHost &) = delete;
    SniHost &operator=(const SniHost &) = delete;

    bool Ready() const { return ready_; }
    // One command ("item", "activate", "context") and its one-line answer.
    QString Ask(const char *command)
    {
        host_.write(QByteArray(command) + '\n');
        host_.waitForBytesWritten(2000);
        return Answer();
    }

private:
    QString Answer()
    {
        QDeadlineTimer deadline(15000);
        while (!host_.canReadLine() && !deadline.hasExpired())
            if (!host_.waitForReadyRead(int(deadline.remainingTime()))) break;
        return QString::fromUtf8(host_.readLine()).trimmed();
    }

    QProcess host_;
    bool ready_ = false;
};

const QString kMainTitle = QStringLiteral("Kestrava UPS 监控");
const QPoint kSettings(720, 100);

// The visible windows of the screen's clients (Qt gives each a class).
QStringList VisibleWindows(VirtualScreen &screen)
{
    return screen.Run({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"),
                       QStringLiteral(".")},
                      5000)
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Whether the window bypasses the window manager, as a popup menu does.
bool IsPopup(const QString &display, const QString &window)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    if (!p.waitForFinished(5000)) p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()).contains(QLatin1String("Override Redirect State: yes"));
}

} // namespace

// With the settings dialog open, the host's Activate toggles the main window both ways and its
// ContextMenu opens the tray menu, as a left and a right click on the icon do.
TEST(SniTrayTest, ItemAnswersTheHostWhileTheSettingsAreOpen)
{
    if (!VirtualScreenAvailable()) GTEST_SKIP() << "needs Xvfb and xdotool";
    VirtualScreen screen;
    ASSERT_TRUE(screen.Start()) << "no Xvfb display could be started";
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    SniHost host(bus);
    ASSERT_TRUE(host.Ready()) << "fake_sni_watcher.py did not start";

    VirtualUpsRun run({QStringLiteral("--usb")}, QStringLiteral("+0s wait exit 120s\n+0s quit\n"));
    run.SetEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run.SetEnvironment(QStringLiteral("DISPLAY"), screen.Display());
    run.SetEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    ASSERT_TRUE(run.Start()) << run.Transcript();
    const QStringList main = screen.WaitForWindows(kMainTitle, 30000);
    ASSERT_EQ(main.size(), 1) << run.Transcript();
    const QString mainWindow = main.first();

    const QString item = host.Ask("item");
    ASSERT_TRUE(item.startsWith(QLatin1String("ITEM ")))
        << "the icon did not register with the watcher: " << item.toStdString();

    screen.Click(mainWindow, kSettings.x(), kSettings.y());
    const QStringList dialog = screen.WaitForWindows(QStringLiteral("设置"), 15000);
    ASSERT_EQ(dialog.size(), 1) << "the settings dialog did not open";

    auto waitShown = [&](bool shown) {
        QDeadlineTimer deadline(5000);
        while (screen.IsViewable(mainWindow) != shown && !deadline.hasExpired())
            QThread::msleep(100);
        return screen.IsViewable(mainWindow) == shown;
    };
    ASSERT_EQ(host.Ask("activate").toStdString(), "OK");
    EXPECT_TRUE(waitShown(false)) << "Activate did not hide the main window while the dialog is open";
    ASSERT_EQ(host.Ask("activate").toStdString(), "OK");
    EXPECT_TRUE(waitShown(true)) << "Activate did not show the main window again";
    EXPECT_TRUE(screen.IsViewable(dialog.first())) << "the dialog stays open meanwhile";

    const QStringList before = VisibleWindows(screen);
    ASSERT_EQ(host.Ask("context").toStdString(), "OK");
    QString menu;
    QDeadlineTimer deadline(5000);
    while (menu.isEmpty() && !deadline.hasExpired()) {
        for (const QString &w : VisibleWindows(screen))
            if (!before.contains(w) && IsPopup(screen.Display(), w))
                menu = w;
        if (menu.isEmpty()) QThread::msleep(100);
    }
    EXPECT_FALSE(menu.isEmpty()) << "ContextMenu did not open the tray menu while the dialog is open";
}
