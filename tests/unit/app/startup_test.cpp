// The start-up and the way out: entry sequence, database failure, first show, quit question, destruction.
#include "app/programparts.h"
#include "app_fixture.h"
#include "fakes/fake_single_instance.h"
#include "lang/inifile.h"
#include "lang/messages.h"
#include "platform/linux/socket_single_instance.h"
#include "platform/message_boxes.h"
#include "store/database.h"
#include "store/defaultdb.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <unistd.h>

namespace {

// The whole file, or empty bytes when it cannot be opened, so a missing file compares equal before
// and after.
QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class StartupTest : public ShellTest
{
protected:
    // Program parts on the test folder and the fixture's fakes, with the monitor swapped for a
    // RecordingMonitor that writes to the shared log; `monitor` stays null when the program never
    // builds one.
    ProgramParts Parts(SingleInstance &instance)
    {
        ProgramParts parts{Folder(), instance, boxes, tray, shell, clock};
        parts.makeMonitor = [this](TfMain &) {
            auto parts = std::make_unique<RecordingMonitor>(log);
            monitor = parts.get();
            return parts;
        };
        return parts;
    }
};

TEST_F(StartupTest, SecondInstanceShowsAlreadyRunInTheLanguageFileAndEnds)
{
    // LoadMessages comes first: the box speaks the language file's words.
    IniFile(Folder() + QStringLiteral("Kestrava.INI")).writeString("SETTINGS", "LANG", "English");
    ASSERT_TRUE(QDir().mkpath(Folder() + QStringLiteral("languages")));
    IniFile(Folder() + QStringLiteral("languages/English.INI"))
        .writeString("MESSAGES", "msgAlreadyRun", "Already running!");
    // The database exists, so only the held lock can stop this start.
    MakeDatabase();

    // the lock held by "the first instance"; unique per test process
    const QString name = QStringLiteral("KestravaShellTest-%1").arg(getpid());
    // Both objects use the same name: `first` holds it, and `second`, handed to the program,
    // cannot get it.
    SocketSingleInstance first(name);
    ASSERT_TRUE(first.TryAcquire());
    SocketSingleInstance second(name);
    ProgramParts parts = Parts(second);
    bool loopRan = false;
    parts.runLoop = [&](TfMain &) {
        loopRan = true;
        return 0;
    };

    // The refused second instance still ends with exit code 0.
    EXPECT_EQ(RunProgram(parts), 0);

    ASSERT_EQ(boxes.Boxes().size(), 1);
    const FakeMessageBoxes::Box &box = boxes.Boxes().front();
    EXPECT_EQ(box.text, QStringLiteral("Already running!"));
    EXPECT_EQ(box.caption, QStringLiteral("Kestrava"));
    EXPECT_EQ(box.style, mb::kIconError);
    // The box has no owner because no window exists yet.
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_FALSE(loopRan);
    EXPECT_TRUE(tray.Calls().isEmpty());
    EXPECT_TRUE(LoggedEvents().isEmpty()) << "the second instance must not touch the database";
}

TEST_F(StartupTest, EndedFirstInstanceDoesNotBlockTheNextStart)
{
    MakeDatabase();
    const QString name = QStringLiteral("KestravaShellTest-next-%1").arg(getpid());
    {
        // The inner scope destroys `first`, releasing the name before `next` asks for it.
        SocketSingleInstance first(name);
        ASSERT_TRUE(first.TryAcquire());
    }
    SocketSingleInstance next(name);
    ProgramParts parts = Parts(next);
    bool loopRan = false;
    parts.runLoop = [&](TfMain &w) {
        loopRan = true;
        // When the loop starts, the window is marked to be shown but not yet visible; the first
        // tick shows it.
        EXPECT_TRUE(w.PendingShow());
        EXPECT_FALSE(w.isVisible());
        return 0;
    };
    EXPECT_EQ(RunProgram(parts), 0);
    EXPECT_TRUE(loopRan);
    EXPECT_TRUE(boxes.Boxes().isEmpty());
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Kestrava"));
    EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("Kestrava"));
    // Closing the last window must not end the program.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

// Runs the program expecting it to end with exit code 1; says whether it got
// as far as its event loop (a shown window).
bool RunsItsLoopAndEndsWithOne(ProgramParts &parts)
{
    // Counts whether the event loop was reached, which happens only once a window could be shown.
    bool loopRan = false;
    parts.runLoop = [&loopRan](TfMain &) {
        loopRan = true;
        return 0;
    };
    EXPECT_EQ(RunProgram(parts), 1);
    // The lambda refers to the local `loopRan`, so it is cleared before the function returns to
    // leave no dangling reference in `parts`.
    parts.runLoop = nullptr;
    return loopRan;
}

// Missing file, another password, not a database at all, a settings table
// without its row: the one English box and nothing else (the program ends
// instead of running on without a window or a tray icon). A column short is
// an older file: the upgrade adds it (upgrade_test.cpp).
TEST_F(StartupTest, UnreadableDatabaseShowsTheFixedBoxAndNothingElse)
{
    enum class Damage { Missing, OtherPassword, Garbage, NoSettingsRow };
    for (Damage damage : {Damage::Missing, Damage::OtherPassword, Damage::Garbage, Damage::NoSettingsRow}) {
        // The damage kind's number labels any failure in this round.
        SCOPED_TRACE(static_cast<int>(damage));
        log.entries.clear();
        // Each round starts from no database file.
        QFile::remove(DatabasePath(Folder()));
        if (damage == Damage::OtherPassword) {
            Database other;
            // A database made with another password, which the program's own password cannot open.
            other.create(DatabasePath(Folder()), QStringLiteral("another password"));
            other.exec(QStringLiteral("CREATE TABLE LOGFILES(ID INTEGER PRIMARY KEY, EVENT TEXT)"));
        } else if (damage == Damage::Garbage) {
            QFile file(DatabasePath(Folder()));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // 4096 bytes of 'x' are no database at all.
            file.write(QByteArray(4096, 'x'));
        } else if (damage == Damage::NoSettingsRow) {
            MakeDatabase();
            Database db;
            db.open(DatabasePath(Folder()), QString::fromLatin1(kDatabasePassword));
            // The schema stays whole, but the Settings table has no row.
            db.exec(QStringLiteral("DELETE FROM Settings"));
        }
        // Snapshot of the file, to show the failed start wrote nothing to it.
        const QByteArray before = FileBytes(DatabasePath(Folder()));
        FakeSingleInstance instance;
        ProgramParts parts = Parts(instance);
        const bool loopRan = RunsItsLoopAndEndsWithOne(parts);

        ASSERT_EQ(boxes.Boxes().size(), 1);
        EXPECT_EQ(boxes.Boxes().front().text, QStringLiteral("Read application data file failed!"));
        EXPECT_EQ(boxes.Boxes().front().caption, QStringLiteral("Kestrava"));
        EXPECT_EQ(boxes.Boxes().front().style, mb::kIconError);
        EXPECT_FALSE(loopRan) << "no window may be shown";
        EXPECT_EQ(log.IndexOf(QStringLiteral("TrayAdd")), -1);
        EXPECT_EQ(monitor, nullptr) << "no link is started";
        // no event-log line, nor any other write: the file is as it was
        EXPECT_EQ(FileBytes(DatabasePath(Folder())), before);
        // A missing file is not created by the failed start.
        EXPECT_EQ(QFile::exists(DatabasePath(Folder())), damage != Damage::Missing);
        // A fresh box recorder on the same log for the next round.
        boxes = FakeMessageBoxes(&log);
    }
}

// An earlier version's file (a settings column short) the program may not
// change: a box that says so and why, the program ends, the file as it was.
TEST_F(StartupTest, DatabaseThatCannotBeUpgradedShowsWhyAndEndsTheProgram)
{
    MakeDatabase(0);
    const QString path = DatabasePath(Folder());
    {
        Database db;
        db.open(path, QString::fromLatin1(kDatabasePassword));
        // Settings is rebuilt with two columns only, in one transaction; the checkpoint moves
        // everything into the main file before it is made read-only.
        db.exec(QStringLiteral("BEGIN; CREATE TABLE older AS SELECT bSysNoClose, bSysNoTB FROM Settings;"
                               "DROP TABLE Settings; ALTER TABLE older RENAME TO Settings; COMMIT;"
                               "PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    // Owner-read only, so the upgrade cannot write to the file.
    QFile::setPermissions(path, QFile::ReadOwner);
    const QByteArray before = FileBytes(path);
    FakeSingleInstance instance;
    ProgramParts parts = Parts(instance);
    const bool loopRan = RunsItsLoopAndEndsWithOne(parts);

    ASSERT_EQ(boxes.Boxes().size(), 1);
    const QString text = boxes.Boxes().front().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("The application data file could not be upgraded"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("read-only"))) << text.toStdString();
    EXPECT_EQ(boxes.Boxes().front().style, mb::kIconError);
    EXPECT_FALSE(loopRan) << "no window may be shown";
    EXPECT_EQ(monitor, nullptr) << "no link is started";
    EXPECT_EQ(FileBytes(path), before);
    // No backup copy is made either.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".bak")));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(StartupTest, StartMonitorOpensLogsThenStartsTheClockAndHandsOverToTheLinks)
{
    MakeDatabase();
    // CreateWindow builds the window over the fresh database, which runs the start of the monitor.
    TfMain &w = CreateWindow();

    EXPECT_FALSE(w.StartFailed());
    EXPECT_EQ(LoggedEvents(), QStringList{QStringLiteral("监控系统启动.")});
    EXPECT_EQ(log.entries, (QStringList{QStringLiteral("SetStartStates"), QStringLiteral("SelectLink"),
                                        QStringLiteral("ApplyServerSettings")}))
        << "the states get their start value directly, then the links are chosen, then the server starts";
    EXPECT_TRUE(w.tmSec.isActive());
    EXPECT_EQ(w.tmSec.interval(), 1000);
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.PendingShow()) << "FormCreate clears it; the entry sets it afterwards";
    EXPECT_TRUE(tray.Calls().isEmpty()) << "only the links or the first tick add the icon";
    // The logo shows image 0 and the background image 1.
    EXPECT_EQ(ImageIndexOf(w.imgLogo->picture()), 0);
    EXPECT_EQ(ImageIndexOf(w.imgBackground->picture()), 1);
}

TEST_F(StartupTest, FirstTickImportsOnceThenShowsThePendingWindow)
{
    MakeDatabase();
    int imports = 0;
    MainWindowDeps deps = Deps();
    // Counts the imports and checks that each happens while the window is still hidden.
    deps.importShutdownFiles = [&](TfMain &w) {
        ++imports;
        EXPECT_FALSE(w.isVisible()) << "the import comes before the first show";
    };
    window = std::make_unique<TfMain>(std::move(deps));
    TfMain &w = *window;
    // Sets what the entry point sets after construction.
    w.SetPendingShow(true);

    w.tmSecTimer();
    EXPECT_EQ(imports, 1);
    // The one-time work of the first tick is marked done exactly once.
    EXPECT_EQ(w.ClockOnceMarker(), 1);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.PendingShow());
    EXPECT_TRUE(tray.IsShown());

    w.hide();
    // A later tick after hiding neither imports again nor shows the window.
    w.tmSecTimer();
    EXPECT_EQ(imports, 1);
    EXPECT_FALSE(w.isVisible()) << "only the first tick shows the window";
}

// The import's viewer runs a loop of its own, in which the next tick comes:
// that tick enters the import again and shows the window.
TEST_F(StartupTest, TickInsideTheImportEntersItAgainAndShowsTheWindow)
{
    MakeDatabase();
    int depth = 0;
    int entries = 0;
    bool shownInside = false;
    MainWindowDeps deps = Deps();
    deps.importShutdownFiles = [&](TfMain &w) {
        ++entries;
        // Only the outer entry makes the nested tick, so the recursion stops at a depth of two.
        if (depth++ == 0) {
            w.tmSecTimer(); // the nested tick
            shownInside = w.isVisible();
        }
        --depth;
    };
    window = std::make_unique<TfMain>(std::move(deps));
    window->SetPendingShow(true);

    window->tmSecTimer();
    // The nested tick entered the import again instead of being turned away, showed the window
    // while the outer import still ran, and the one-time marker is still 1.
    EXPECT_EQ(entries, 2);
    EXPECT_TRUE(shownInside);
    EXPECT_EQ(window->ClockOnceMarker(), 1);
}

TEST_F(StartupTest, FailingImportIsReportedOnceAndTheWindowStillShows)
{
    MakeDatabase();
    int imports = 0;
    MainWindowDeps deps = Deps();
    deps.importShutdownFiles = [&](TfMain &) {
        ++imports;
        // Every entry to the import fails with a store error.
        throw StoreError(QStringLiteral("disk I/O error"));
    };
    window = std::make_unique<TfMain>(std::move(deps));
    window->SetPendingShow(true);

    window->tmSecTimer();
    window->tmSecTimer();
    // The second tick does not retry the import; the one box shows the error text and the window
    // appears all the same.
    EXPECT_EQ(imports, 1);
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes().front().text, QStringLiteral("disk I/O error"));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(StartupTest, ClockShowsGreenTimeOrLeavesTheCountdownsTextInRed)
{
    MakeDatabase();
    TfMain &w = CreateWindow();
    // The clock reads 08:05:09 on the first tick.
    clock.Set(QDateTime(QDate(2024, 3, 1), QTime(8, 5, 9)));

    w.tmSecTimer();
    EXPECT_TRUE(w.lDigClk->text().contains(QStringLiteral("08:05:09")));
    // With no countdown running, the tick writes the time in green (0, 128, 0).
    EXPECT_EQ(w.lDigClk->palette().color(QPalette::WindowText), QColor(0, 128, 0));

    // While the countdown runs, the tick leaves the text set by SetClockText and turns it red.
    monitor->alerts.running = true;
    w.SetClockText(QStringLiteral(" 0: 4:59"));
    clock.Advance(1000);
    w.tmSecTimer();
    EXPECT_EQ(w.lDigClk->text(), QStringLiteral(" 0: 4:59"));
    EXPECT_EQ(w.lDigClk->palette().color(QPalette::WindowText), QColor(255, 0, 0));

    monitor->alerts.running = false;
    w.tmSecTimer();
    // After the countdown ends, the next tick shows the time one second on, 08:05:10, in green
    // again.
    EXPECT_TRUE(w.lDigClk->text().contains(QStringLiteral("08:05:10")));
    EXPECT_EQ(w.lDigClk->palette().color(QPalette::WindowText), QColor(0, 128, 0));
}

TEST_F(StartupTest, QuitAnsweredNoKeepsRunningHiddenAndTheNextTickBringsTheIconBack)
{
    MakeDatabase();
    TfMain &w = CreateWindow();
    w.show();
    w.tmSecTimer();
    ASSERT_TRUE(tray.IsShown());
    bool clockStoppedDuringQuestion = false;
    bool iconGoneDuringQuestion = false;
    // Runs while the question is on screen, recording whether the clock is stopped and the icon
    // gone at that moment.
    boxes.whileShown = [&](const FakeMessageBoxes::Box &) {
        clockStoppedDuringQuestion = !w.tmSec.isActive();
        iconGoneDuringQuestion = !tray.IsShown();
    };
    // The quit question is answered No.
    boxes.answers.push_back(mb::kIdNo);

    w.Quit();

    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes().front().text, QStringLiteral("真的要退出Kestrava吗?"));
    EXPECT_EQ(boxes.Boxes().front().caption, QStringLiteral("Kestrava"));
    EXPECT_EQ(boxes.Boxes().front().style, mb::kYesNo | mb::kIconQuestion);
    EXPECT_TRUE(clockStoppedDuringQuestion);
    EXPECT_TRUE(iconGoneDuringQuestion);
    // After No the program goes on hidden: no end, the clock running again, the icon gone until
    // the next tick brings it back.
    EXPECT_EQ(endCalls, 0);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.tmSec.isActive());
    EXPECT_FALSE(tray.IsShown());
    w.tmSecTimer();
    EXPECT_TRUE(tray.IsShown());
    EXPECT_FALSE(w.isVisible());
    // Only the start line is in the event log.
    EXPECT_EQ(LoggedEvents().size(), 1) << "no quit line";
}

TEST_F(StartupTest, QuitAnsweredYesLogsTheLastLineAndEndsTheProgram)
{
    MakeDatabase();
    TfMain &w = CreateWindow();
    // The quit question is answered Yes.
    boxes.answers.push_back(mb::kIdYes);

    w.Quit();

    EXPECT_EQ(endCalls, 1);
    // The start line and then the quit line, in that order.
    EXPECT_EQ(LoggedEvents(), (QStringList{QStringLiteral("监控系统启动."), QStringLiteral("监控系统退出")}));
}

TEST_F(StartupTest, QuitEndsEvenWhenTheLastLineCannotBeWritten)
{
    MakeDatabase();
    TfMain &w = CreateWindow();
    // the table gone under the program: the insert fails
    w.db.conn.exec(QStringLiteral("DROP TABLE LOGFILES"));
    boxes.answers.push_back(mb::kIdYes);

    w.Quit();

    EXPECT_EQ(endCalls, 1) << "a lost log line must not leave the program running without window or tray";
    // The question box and then an error box for the failed write.
    ASSERT_EQ(boxes.Boxes().size(), 2);
    EXPECT_EQ(boxes.Boxes().back().style, mb::kIconError);
}

TEST_F(StartupTest, DestructionClosesTheOpenPortAndRemovesTheIcon)
{
    MakeDatabase();
    TfMain &w = CreateWindow();
    // The port reads as connected, and the tick shows the icon; the log is then cleared, so only
    // what the destruction does is recorded.
    monitor->port.SetConnected(true);
    w.tmSecTimer();
    log.entries.clear();

    window.reset();

    // The port is closed first and the icon removed last.
    EXPECT_EQ(log.IndexOf(QStringLiteral("Close")), 0);
    EXPECT_EQ(log.entries.last(), QStringLiteral("TrayRemove"));
    EXPECT_FALSE(tray.IsShown());
}

} // namespace
