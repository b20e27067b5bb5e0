// The recording build on a virtual X screen with a tray host, as a user sees it: window titles, focus going to
// another application and back, the first tick's viewer, a damaged settings table, the tray while a dialog is open.
#include "virtual_screen.h"
#include "virtual_ups_run.h"

#include "lang/gb2312.h"
#include "lang/messages.h"
#include "store/database.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QString::fromLatin1(kDatabasePassword);
const QString kMainTitle = QStringLiteral("Kestrava UPS 监控");

// The screen, the tray host and the program under the virtual UPS.
class DesktopWindowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!VirtualScreenAvailable()) GTEST_SKIP() << "needs Xvfb and xdotool";
        ASSERT_TRUE(screen.Start()) << "no Xvfb display could be started";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), screen.Display());
        tray.setProcessEnvironment(env);
        tray.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A tray host that comes up without its panel (seen under load) is
        // started again, a bounded number of times.
        bool mapped = false;
        for (int attempt = 0; attempt < 3 && !mapped; ++attempt) {
            StopTray();
            tray.start(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                        QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                        QStringLiteral("--width"), QStringLiteral("200"), QStringLiteral("--heighttype"),
                        QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("32")});
            mapped = tray.waitForStarted(5000) && !screen.WaitForWindows(QStringLiteral("panel"), 5000).isEmpty();
        }
        ASSERT_TRUE(mapped) << "trayer did not map its panel";
    }

    void TearDown() override
    {
        run.reset();
        StopTray();
    }

    void StopTray()
    {
        if (tray.state() == QProcess::NotRunning) return;
        tray.terminate();
        if (!tray.waitForFinished(5000)) tray.kill();
        tray.waitForFinished(2000);
    }

    // Starts the program on the screen; false when its main window is not mapped within 30 s.
    bool StartProgram(QStringList args, const QString &shutsave = QString())
    {
        run = std::make_unique<VirtualUpsRun>(QStringList{QStringLiteral("--usb")} + args,
                                              QStringLiteral("+0s wait exit 120s\n+0s quit\n"));
        run->SetEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        run->SetEnvironment(QStringLiteral("DISPLAY"), screen.Display());
        if (!shutsave.isEmpty()) {
            QDir().mkpath(run->Folder());
            QFile f(run->Folder() + QStringLiteral("SHUTSAVE.INI"));
            if (!f.open(QIODevice::WriteOnly) || f.write(gb::encode(shutsave)) < 0) return false;
        }
        if (!run->Start()) return false;
        const QStringList main = screen.WaitForWindows(kMainTitle, 30000);
        if (main.size() != 1) return false;
        mainWindow = main.first();
        return true;
    }

    // Clicks a picture button of the main window and waits for the dialog it opens.
    QString OpenFromMain(QPoint picture, const QString &title)
    {
        screen.Click(mainWindow, picture.x(), picture.y());
        const QStringList found = screen.WaitForWindows(title, 15000);
        return found.size() == 1 ? found.first() : QString();
    }

    QVariant StoredSetting(const char *column)
    {
        Database db;
        db.open(run->Folder() + QStringLiteral("Kestrava.mdb"), kPassword);
        Statement s = db.prepare(QStringLiteral("SELECT %1 FROM Settings").arg(QLatin1String(column)));
        return s.step() ? s.value(0) : QVariant();
    }

    VirtualScreen screen;
    QProcess tray;
    std::unique_ptr<VirtualUpsRun> run;
    QString mainWindow;
};

// Picture buttons of the main window (centres, in window coordinates).
const QPoint kSettings(720, 100);
const QPoint kCloseFiles(724, 220);
const QPoint kLogFiles(683, 341);
const QPoint kAbout(677, 460);

// A second X client the user switches to, as to a browser.
class OtherApplication
{
public:
    explicit OtherApplication(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("browser"),
                                                    QStringLiteral("-title"), QStringLiteral("browser"),
                                                    QStringLiteral("looking something up")});
    }
    ~OtherApplication()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }

private:
    QProcess process_;
};

} // namespace

// The X server holds each caption exactly (no " — Kestrava" appended), in
// both title properties, for the main window and the four dialogs.
TEST_F(DesktopWindowsTest, TitlesAreExactlyTheCaptions)
{
    ASSERT_TRUE(StartProgram({})) << (run ? run->Transcript() : std::string());
    EXPECT_EQ(screen.Title(mainWindow, "WM_NAME"), kMainTitle);
    EXPECT_EQ(screen.Title(mainWindow, "_NET_WM_NAME"), kMainTitle);
    // The About box adds the program's name and version to its caption.
    const std::pair<QPoint, QString> dialogs[] = {{kSettings, QStringLiteral("设置")},
                                                  {kLogFiles, QStringLiteral("事务日志")},
                                                  {kCloseFiles, QStringLiteral("关机文件")},
                                                  {kAbout, QStringLiteral("关于 Kestrava +Ver: 1\\.9\\.9\\.0")}};
    for (const auto &[picture, pattern] : dialogs) {
        SCOPED_TRACE(pattern.toStdString());
        const QString dialog = OpenFromMain(picture, pattern);
        ASSERT_FALSE(dialog.isEmpty()) << "no window titled exactly so";
        const QRegularExpression exactly(QStringLiteral("^%1$").arg(pattern));
        for (const char *property : {"WM_NAME", "_NET_WM_NAME"})
            EXPECT_TRUE(exactly.match(screen.Title(dialog, property)).hasMatch())
                << property << ": " << screen.Title(dialog, property).toStdString();
        screen.Focus(dialog);
        screen.Keys({QStringLiteral("Escape")});
        QDeadlineTimer closed(10000);
        while (screen.IsViewable(dialog) && !closed.hasExpired())
            QThread::msleep(100);
        ASSERT_FALSE(screen.IsViewable(dialog)) << "Escape did not close it";
    }
}

// Someone types the mail server, switches to another application, comes back
// and presses OK: the typed value is stored.
TEST_F(DesktopWindowsTest, TypingSurvivesASwitchToAnotherApplication)
{
    ASSERT_TRUE(StartProgram({QStringLiteral("--set"), QStringLiteral("bEMAIL=1")}))
        << (run ? run->Transcript() : std::string());
    const QString dialog = OpenFromMain(kSettings, QStringLiteral("设置"));
    ASSERT_FALSE(dialog.isEmpty());
    ASSERT_TRUE(screen.Focus(dialog));
    // the mail page, then its server box by the label's shortcut
    ASSERT_TRUE(screen.Keys({QStringLiteral("ctrl+Tab"), QStringLiteral("alt+s"), QStringLiteral("ctrl+a")}));
    bool typed = false;
    screen.Run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                QStringLiteral("mail.example.org")},
               20000, &typed);
    ASSERT_TRUE(typed);

    OtherApplication browser(screen.Display());
    const QStringList other = screen.WaitForWindows(QStringLiteral("browser"), 10000);
    ASSERT_EQ(other.size(), 1);
    ASSERT_TRUE(screen.Focus(other.first()));
    // Qt hands a focus loss on after a short delay of its own: the user stays
    // away longer than that
    QThread::msleep(1500);
    ASSERT_TRUE(screen.Focus(dialog));
    QThread::msleep(300);
    ASSERT_TRUE(screen.Keys({QStringLiteral("Return")}));

    QDeadlineTimer stored(10000);
    while (StoredSetting("sSenderServer").toString() != QLatin1String("mail.example.org") && !stored.hasExpired())
        QThread::msleep(100);
    EXPECT_EQ(StoredSetting("sSenderServer").toString(), QStringLiteral("mail.example.org"));
    EXPECT_FALSE(screen.IsViewable(dialog)) << "OK closes the dialog";
}

// A record with counts of 0x7fffffff: the start is not held up, the table is
// bounded, one event line says so; the viewer opens after the first tick, and
// the main window is mapped and its clock ticks while the viewer is open.
TEST_F(DesktopWindowsTest, FirstTickViewerLeavesTheClockRunning)
{
    QDeadlineTimer started;
    const QString record = QStringLiteral("[Main]\nShowMsg=1\nAppNumber=0x7fffffff\nApp0=W\n"
                                          "[W]\nTitle=编辑器\nFileNumber=0x7fffffff\nFile0=报告.doc\n");
    run = nullptr;
    ASSERT_TRUE(StartProgram({}, record)) << (run ? run->Transcript() : std::string());
    const QStringList viewer = screen.WaitForWindows(QStringLiteral("关机文件"), 10000);
    ASSERT_EQ(viewer.size(), 1) << run->Transcript();
    ASSERT_TRUE(screen.IsViewable(mainWindow)) << "the main window is shown while the viewer is open";

    // the clock face of the main window, seen twice while the viewer stays open
    auto clockFace = [&] {
        QProcess grab;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), screen.Display());
        grab.setProcessEnvironment(env);
        grab.start(QStringLiteral("import"), {QStringLiteral("-window"), mainWindow, QStringLiteral("-crop"),
                                              QStringLiteral("100x17+464+486"), QStringLiteral("png:-")});
        grab.waitForFinished(15000);
        return QImage::fromData(grab.readAllStandardOutput(), "PNG");
    };
    const QImage first = clockFace();
    ASSERT_FALSE(first.isNull());
    QImage later;
    QDeadlineTimer ticking(5000);
    do {
        QThread::msleep(300);
        later = clockFace();
    } while (later == first && !ticking.hasExpired());
    EXPECT_NE(later, first) << "the clock stood still behind the viewer";
    EXPECT_TRUE(screen.IsViewable(viewer.first()));

    Database db;
    db.open(run->Folder() + QStringLiteral("Kestrava.mdb"), kPassword);
    Statement rows = db.prepare(QStringLiteral("SELECT COUNT(*) FROM CloseFiles"));
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.value(0).toInt(), 4096);
    Statement cut = db.prepare(QStringLiteral("SELECT COUNT(*) FROM LOGFILES WHERE EVENT=?1"));
    cut.bind(1, Msg().msgShutSaveCut);
    ASSERT_TRUE(cut.step());
    EXPECT_EQ(cut.value(0).toInt(), 1);
}

// A settings table without its row: the box, and once it is answered the
// process ends; no start line is logged.
TEST_F(DesktopWindowsTest, SettingsTableWithoutItsRowEndsTheProgram)
{
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.mdb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRAVA_BIN_DIR "/Kestrava.mdb"), damaged));
    {
        Database db;
        db.open(damaged, kPassword);
        db.exec(QStringLiteral("DELETE FROM Settings; DELETE FROM LOGFILES"));
    }
    run = std::make_unique<VirtualUpsRun>(QStringList{QStringLiteral("--usb"), QStringLiteral("--database"), damaged},
                                          QStringLiteral("+0s wait exit 60s\n+0s quit\n"));
    run->SetEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    run->SetEnvironment(QStringLiteral("DISPLAY"), screen.Display());
    ASSERT_TRUE(run->Start());
    const QStringList boxes = screen.WaitForWindows(QStringLiteral("Kestrava"), 30000);
    ASSERT_EQ(boxes.size(), 1) << run->Transcript();
    ASSERT_TRUE(screen.PressReturn(boxes.first()));
    ASSERT_TRUE(run->WaitForLine(QStringLiteral("program: ended with exit code"), 5000))
        << "the process did not end within 5 s of the box\n"
        << run->Transcript();
    EXPECT_TRUE(EventLog(run->Folder() + QStringLiteral("Kestrava.mdb"), kPassword).isEmpty());
}

// Under an XEmbed tray the icon is a window of its own: a dialog open (modal
// to the main window) must not block it. A left click hides the main window,
// the next one shows it again.
TEST_F(DesktopWindowsTest, TrayIconTogglesTheMainWindowWhileTheSettingsAreOpen)
{
    ASSERT_TRUE(StartProgram({})) << (run ? run->Transcript() : std::string());
    const QString dialog = OpenFromMain(kSettings, QStringLiteral("设置"));
    ASSERT_FALSE(dialog.isEmpty());

    // the docked icon: the program's small window named after it, inside the tray's panel
    QString icon;
    QDeadlineTimer docked(15000);
    while (icon.isEmpty() && !docked.hasExpired()) {
        // (embedded in the panel it does not count as visible to xdotool)
        const QString found =
            screen.Run({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral(".*")}, 5000);
        for (const QString &w : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (screen.Title(w, "WM_NAME") != QLatin1String("Kestrava")) continue;
            const QString geometry = screen.Run({QStringLiteral("getwindowgeometry"), w}, 5000);
            if (!geometry.contains(QLatin1String("Geometry: 1x1"))) icon = w;
        }
        if (icon.isEmpty()) QThread::msleep(200);
    }
    ASSERT_FALSE(icon.isEmpty()) << "the icon did not dock";

    auto waitShown = [&](bool shown) {
        QDeadlineTimer deadline(5000);
        while (screen.IsViewable(mainWindow) != shown && !deadline.hasExpired())
            QThread::msleep(100);
        return screen.IsViewable(mainWindow) == shown;
    };
    ASSERT_TRUE(screen.Click(icon, 10, 10));
    EXPECT_TRUE(waitShown(false)) << "the click did not reach the icon while the dialog is open";
    ASSERT_TRUE(screen.Click(icon, 10, 10));
    EXPECT_TRUE(waitShown(true));
    EXPECT_TRUE(screen.IsViewable(dialog)) << "the dialog stays open meanwhile";
}
