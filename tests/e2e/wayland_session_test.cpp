// The program in a Wayland session as Debian's desktop starts one: a compositor (weston, headless) with
// XWayland, WAYLAND_DISPLAY and DISPLAY both set, no QT_QPA_PLATFORM.
#include "virtual_screen.h"
#include "virtual_ups_run.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kMainTitle = QStringLiteral("Kestrava UPS 监控");
const QString kWarningTitle = QStringLiteral("警告窗口");

// weston with its headless backend and XWayland, in a runtime folder of its
// own; it ends by itself after two minutes, or when the test ends it.
class WestonSession
{
public:
    ~WestonSession()
    {
        if (weston_.state() == QProcess::NotRunning) return;
        weston_.terminate();
        if (!weston_.waitForFinished(5000)) weston_.kill();
        weston_.waitForFinished(2000);
    }

    // False when weston does not come up with an X server within 20 s.
    bool Start()
    {
        if (!runtime_.isValid()) return false;
        QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        weston_.setProcessEnvironment(env);
        weston_.setProcessChannelMode(QProcess::MergedChannels);
        weston_.start(QStringLiteral("timeout"),
                      {QStringLiteral("120"), QStringLiteral("weston"), QStringLiteral("--backend=headless-backend.so"),
                       QStringLiteral("--xwayland"), QStringLiteral("--socket=kestrava-test"),
                       QStringLiteral("--idle-time=0")});
        if (!weston_.waitForStarted(5000)) return false;
        // weston names the X display it listens on once XWayland is set up
        static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && weston_.state() == QProcess::Running) {
            weston_.waitForReadyRead(200);
            output_ += QString::fromUtf8(weston_.readAll());
            const QRegularExpressionMatch m = listening.match(output_);
            if (m.hasMatch()) {
                display_ = m.captured(1);
                return true;
            }
        }
        return false;
    }

    QString RuntimeDir() const { return runtime_.path(); }
    QString WaylandDisplay() const { return QStringLiteral("kestrava-test"); }
    QString XDisplay() const { return display_; }
    std::string Output()
    {
        output_ += QString::fromUtf8(weston_.readAll());
        return output_.toStdString();
    }

private:
    QTemporaryDir runtime_;
    QProcess weston_;
    QString output_;
    QString display_;
};

// xwininfo on the session's X display; its output.
QString XWinInfo(const QString &display, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xwininfo"), args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(2000);
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The top-level window (the compositor's frame) that holds a client window.
QString TopLevelOf(const QString &display, const QString &window)
{
    static const QRegularExpression parent(QStringLiteral("Parent window id: (0x[0-9a-f]+)"));
    static const QRegularExpression root(QStringLiteral("Root window id: (0x[0-9a-f]+)"));
    QString current = QStringLiteral("0x%1").arg(window.toULongLong(), 0, 16);
    for (int depth = 0; depth < 8; ++depth) {
        const QString info = XWinInfo(display, {QStringLiteral("-id"), current, QStringLiteral("-children")});
        const QString up = parent.match(info).captured(1);
        if (up.isEmpty()) return {};
        if (up == root.match(info).captured(1)) return current;
        current = up;
    }
    return {};
}

// The root's children as the X server stacks them, topmost first.
QStringList StackingTopFirst(const QString &display)
{
    static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-f]+) "));
    QStringList order;
    const QStringList lines =
        XWinInfo(display, {QStringLiteral("-root"), QStringLiteral("-children")}).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = child.match(line);
        if (m.hasMatch()) order << m.captured(1);
    }
    return order;
}

bool WestonAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty() && VirtualScreenAvailable();
}

} // namespace

// A Wayland client could neither keep the warning window on top nor put it
// bottom-right, so with an X server at hand the program asks Qt for xcb: its
// windows are X windows of XWayland, found by their exact titles, and the
// warning window of a mains failure is mapped above the main window.
TEST(WaylandSession, TheProgramRunsOnXWaylandAndTheWarningWindowIsMappedAboveTheMainWindow)
{
    if (!WestonAvailable()) GTEST_SKIP() << "needs weston, Xwayland, xwininfo and xdotool";
    WestonSession session;
    ASSERT_TRUE(session.Start()) << session.Output();
    VirtualScreen screen;
    screen.Attach(session.XDisplay());

    VirtualUpsRun run({QStringLiteral("--usb")}, QStringLiteral("+0s wait exit 90s\n+0s quit\n"));
    run.UnsetEnvironment(QStringLiteral("QT_QPA_PLATFORM"));
    run.SetEnvironment(QStringLiteral("XDG_RUNTIME_DIR"), session.RuntimeDir());
    run.SetEnvironment(QStringLiteral("WAYLAND_DISPLAY"), session.WaylandDisplay());
    run.SetEnvironment(QStringLiteral("DISPLAY"), session.XDisplay());
    ASSERT_TRUE(run.Start());
    const QStringList main = screen.WaitForWindows(kMainTitle, 30000);
    ASSERT_EQ(main.size(), 1) << "the main window is not an X window of the session\n" << run.Transcript();
    EXPECT_EQ(screen.Title(main.first(), "_NET_WM_NAME"), kMainTitle);

    run.Send(QStringLiteral("mains off"));
    const QStringList warning = screen.WaitForWindows(kWarningTitle, 15000);
    ASSERT_EQ(warning.size(), 1) << run.Transcript();
    EXPECT_TRUE(screen.IsViewable(warning.first()));
    const QString mainFrame = TopLevelOf(session.XDisplay(), main.first());
    const QString warningFrame = TopLevelOf(session.XDisplay(), warning.first());
    ASSERT_FALSE(mainFrame.isEmpty());
    ASSERT_FALSE(warningFrame.isEmpty());
    const QStringList stacking = StackingTopFirst(session.XDisplay());
    ASSERT_TRUE(stacking.contains(mainFrame) && stacking.contains(warningFrame)) << stacking.join(' ').toStdString();
    EXPECT_LT(stacking.indexOf(warningFrame), stacking.indexOf(mainFrame))
        << "the warning window is stacked below the main window: " << stacking.join(' ').toStdString();

    run.Send(QStringLiteral("quit"));
    EXPECT_EQ(run.Finish(20000), 0) << run.Transcript();
}
