// Import of the auto-save program's record into CloseFiles: the rows, the hand-over flag, re-entry.
#include "store_fixture.h"

#include "lang/gb2312.h"
#include "lang/inifile.h"
#include "lang/messages.h"
#include "store/shutdownfiles.h"

#include <QFile>

#include <memory>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Rows = std::vector<std::pair<QString, QString>>;

// Each test starts with an open store whose CloseFiles holds the one row Old/old.txt, and with an
// import bound to the record path. Its viewer callback counts openings and then runs
// whileViewerOpen, so a test can call the import again while the first call is still inside the
// viewer.
class ShutdownFilesTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Open must come first, since tCloseFiles and conn are used below. Its second argument is
        // logged as an event line, so the bounds test empties LOGFILES before each case to count
        // only the import's lines.
        app.Open(folder, QStringLiteral("start"));
        // What the last import left: replaced by a new record, kept otherwise.
        app.tCloseFiles.append();
        app.tCloseFiles.setValue(QStringLiteral("pathfilename"), QStringLiteral("Old"));
        app.tCloseFiles.setValue(QStringLiteral("filename"), QStringLiteral("old.txt"));
        app.tCloseFiles.post();
        import = std::make_unique<ShutdownFilesImport>(record(), app.tCloseFiles, app, [this] {
            // Raised on each opening of the viewer; the tests expect it to stay at 1 however often
            // the import is re-entered for one record.
            ++viewerOpened;
        // whileViewerOpen is read when the callback runs, not when it is made, so a test may set
        // it after SetUp; while it is empty nothing more happens.
        if (whileViewerOpen) whileViewerOpen();
    });
}

QString
record() const
{
    return ShutdownRecordPath(folder);
}

void writeRecord(const QString &text)
{
    QFile f(record());
    // Truncate lets a shorter record fully replace a longer one. An ASSERT failing here returns
    // only from this helper, not from the calling test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(gb::encode(text));
}

Rows rows()
{
    Statement s =
        app.conn.prepare(QStringLiteral("SELECT pathfilename, filename FROM CloseFiles ORDER BY rowid"));
    Rows out;
    while (s.step())
        out.emplace_back(s.value(0).toString(), s.value(1).toString());
    return out;
}

QStringList logged()
{
    Statement s = app.conn.prepare(QStringLiteral("SELECT EVENT FROM LOGFILES ORDER BY ID"));
    QStringList out;
    while (s.step())
        out << s.value(0).toString();
    return out;
}

int showMsg() const
{
    // Gives -1 when the file or the key is missing, so a record marked read (0) is told apart from
    // one left unread (1) or one that is gone.
    return IniFile(record()).readInteger(QStringLiteral("Main"), QStringLiteral("ShowMsg"), -1);
}

// The store under test: the import writes through its tCloseFiles record set, while the checks
// read the table directly over conn.
AppDatabase app;
int viewerOpened = 0;
// Run from inside the viewer callback, to look at the store and to re-enter ImportShutdownFiles
// mid-call.
std::function<void()> whileViewerOpen;
std::unique_ptr<ShutdownFilesImport> import;
}; // namespace

// CRLF line ends. AppNumber=2 names sections W and X: W has Title Editor and two files, while X is
// empty, so it gives one row titled by its section name and with no file name.
const char *const kExample = "[Main]\r\nShowMsg=1\r\nAppNumber=2\r\nApp0=W\r\nApp1=X\r\n"
                             "[W]\r\nTitle=Editor\r\nFileNumber=2\r\nFile0=a.doc\r\nFile1=b.doc\r\n"
                             "[X]\r\n";

// Sets or clears the immutable flag, which stops even root from writing the file.
bool SetImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Setting this flag needs privilege and file system support; on failure false comes back
        // and the caller skips the test.
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

TEST_F(ShutdownFilesTest, ANewRecordReplacesTheRowsIsMarkedReadAndIsShownOnce)
{
    writeRecord(QString::fromLatin1(kExample));
    // The clock ticks on while the viewer is open and enters the import again.
    Rows seenByViewer;
    int markSeenByViewer = -1;
    // Runs inside the viewer. The snapshot proves the new rows and the cleared ShowMsg are both in
    // place before the viewer appears, and the nested call checks re-entry.
    whileViewerOpen = [&] {
        seenByViewer = rows();
        markSeenByViewer = showMsg();
        import->ImportShutdownFiles();
    };
    import->ImportShutdownFiles();

    const Rows expected = {{QStringLiteral("Editor"), QStringLiteral("a.doc")},
                           {QStringLiteral("Editor"), QStringLiteral("b.doc")},
                           {QStringLiteral("X"), QString()}};
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(seenByViewer, expected);
    EXPECT_EQ(markSeenByViewer, 0);
    EXPECT_EQ(viewerOpened, 1);

    import->ImportShutdownFiles();
    // ShowMsg is now 0 on disk, so a later tick imports nothing and shows nothing.
    EXPECT_EQ(viewerOpened, 1);
    EXPECT_EQ(rows(), expected);
}

TEST_F(ShutdownFilesTest, RecordsAreReadByTheProfileRules)
{
    struct Case
    {
        const char *why;
        const char *record; // nullptr: no file
        Rows rows;
        bool shown;
    };
    const Rows old = {{QStringLiteral("Old"), QStringLiteral("old.txt")}};
    // Traced: AppNumber=-2 reads as no applications, so the list is emptied. With AppNumber=3 and
    // App1 absent, App0=P gives Title Paint, App2=R gives its section name, and App1 gives no row.
    // FileNumber=2 with only File1 gives an empty name for File0.
    const Case cases[] = {
        {"no file: nothing", nullptr, old, false},
        {"nothing new", "[Main]\nShowMsg=0\nAppNumber=1\nApp0=W\n[W]\nTitle=T\n", old, false},
        {"no ShowMsg", "[Main]\nAppNumber=1\nApp0=W\n", old, false},
        {"no applications: emptied and shown", "[Main]\nShowMsg=1\nAppNumber=0\n", {}, true},
        {"a negative count", "[Main]\nShowMsg=1\nAppNumber=-2\nApp0=W\n", {}, true},
        {"App1 missing is skipped",
         "[Main]\nShowMsg=1\nAppNumber=3\nApp0=P\nApp2=R\n[P]\nTitle=Paint\n[R]\n",
         {{QStringLiteral("Paint"), QString()}, {QStringLiteral("R"), QString()}},
         true},
        {"hex counts with 0x and $",
         "[Main]\nShowMsg=0x1\nAppNumber=$1\nApp0=W\n[W]\nFileNumber=0x2\nFile0=a\nFile1=b\n",
         {{QStringLiteral("W"), QStringLiteral("a")}, {QStringLiteral("W"), QStringLiteral("b")}},
         true},
        {"a missing file name gives an empty one",
         "[Main]\nShowMsg=5\nAppNumber=1\nApp0=W\n[W]\nFileNumber=2\nFile1=b\n",
         {{QStringLiteral("W"), QString()}, {QStringLiteral("W"), QStringLiteral("b")}},
         true},
        {"names without regard to case, quotes stripped",
         "[MAIN]\nshowmsg=1\nappnumber=1\napp0=Word\n[word]\ntitle=\"文字处理\"\nfilenumber=1\nfile0=报告."
         "doc\n",
         {{QStringLiteral("文字处理"), QStringLiteral("报告.doc")}},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        app.conn.exec(
            QStringLiteral("DELETE FROM CloseFiles; INSERT INTO CloseFiles VALUES('Old', 'old.txt')"));
        // Removed each time, so the no-file case finds none and a previous case's record is not
        // read again.
        QFile::remove(record());
        if (c.record) writeRecord(QString::fromUtf8(c.record));
        viewerOpened = 0;
        // A new import per case, so whatever one instance remembers between calls starts empty in
        // each case.
        ShutdownFilesImport fresh(record(), app.tCloseFiles, app, [this] { ++viewerOpened; });
        fresh.ImportShutdownFiles();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(viewerOpened, c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(showMsg(), 0);
        }
    }
}

TEST_F(ShutdownFilesTest, ARecordThatCannotBeMarkedReadIsShownOnceAndNotAgain)
{
    writeRecord(QString::fromLatin1(kExample));
    // Without the immutable flag, root could still write the record and the case under test would
    // not arise.
    if (!SetImmutable(record(), true))
        GTEST_SKIP() << "this file system cannot make a file unwritable for root";
    // Clears the flag when the test ends, even after an early return, so the temporary folder can
    // be removed.
    struct Unlock
    {
        QString path;
        ~Unlock() { SetImmutable(path, false); }
    } unlock{record()};

    whileViewerOpen = [&] { import->ImportShutdownFiles(); };
    import->ImportShutdownFiles();
    EXPECT_EQ(viewerOpened, 1);
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(showMsg(), 1); // still unread on disk
    // Three more ticks see the same unread record; the import remembers that it showed it and does
    // not open the viewer again.
    for (int tick = 0; tick < 3; ++tick)
        import->ImportShutdownFiles();
    EXPECT_EQ(viewerOpened, 1);

    // A new record from the auto-save program is imported again.
    SetImmutable(record(), false);
    // With the flag cleared, a different record is written to the same path; it is imported, shown
    // a second time and marked read.
    writeRecord(QStringLiteral("[Main]\nShowMsg=1\nAppNumber=1\nApp0=Calc\n"));
    import->ImportShutdownFiles();
    EXPECT_EQ(viewerOpened, 2);
    EXPECT_EQ(rows(), (Rows{{QStringLiteral("Calc"), QString()}}));
    EXPECT_EQ(showMsg(), 0);
}

// Counts come from another program's file: a damaged one may ask for billions
// of rows. Larger counts are read as the bound, and one event line says so.
TEST_F(ShutdownFilesTest, HugeCountsAreCutToTheirBoundsWithOneEventLine)
{
    struct Case
    {
        const char *why;
        const char *record;
        size_t rows;
        QString lastRow;
        bool cut;
    };
    // Traced: in the first case FileNumber is cut to 4096, so File0 to File4095 are read and
    // File4096 is not. In the second, AppNumber=300 is cut to 256, so App255=Y is read and
    // App256=Z is not, giving rows for W and Y. The third asks for exactly the bounds and logs
    // nothing.
    const Case cases[] = {
        {"both counts at their largest", "[Main]\nShowMsg=1\nAppNumber=0x7fffffff\nApp0=W\n"
                                         "[W]\nFileNumber=0x7fffffff\nFile0=a.doc\nFile4095=last.doc\nFile4096=cut.doc\n",
         4096, QStringLiteral("last.doc"), true},
        {"applications beyond the 256th are not read",
         "[Main]\nShowMsg=1\nAppNumber=300\nApp0=W\nApp255=Y\nApp256=Z\n[W]\n[Y]\n[Z]\n", 2,
         QString(), true},
        {"counts at the bounds are whole", "[Main]\nShowMsg=1\nAppNumber=256\nApp255=Y\n"
                                           "[Y]\nFileNumber=4096\nFile4095=last.doc\n",
         4096, QStringLiteral("last.doc"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        app.conn.exec(QStringLiteral("DELETE FROM LOGFILES"));
        writeRecord(QString::fromLatin1(c.record));
        ShutdownFilesImport fresh(record(), app.tCloseFiles, app, [this] { ++viewerOpened; });
        fresh.ImportShutdownFiles();
        const Rows stored = rows();
        ASSERT_EQ(stored.size(), c.rows);
        EXPECT_EQ(stored.back().second, c.lastRow);
        // One line only, even when both counts are cut, as in the first case.
        EXPECT_EQ(logged(), c.cut ? QStringList{Msg().msgShutSaveCut} : QStringList{});
        EXPECT_EQ(showMsg(), 0);
    }
}

// A failure halfway (here the store refuses the third row) leaves the list
// as it was; the record is marked as read, so it is not tried at every start.
TEST_F(ShutdownFilesTest, AFailureHalfwayLeavesTheOldListAndMarksTheRecordRead)
{
    // Aborts the insert of c.doc, the third row, as a full disk would.
    app.conn.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON CloseFiles WHEN NEW.filename='c.doc' "
                                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    writeRecord(QStringLiteral("[Main]\nShowMsg=1\nAppNumber=1\nApp0=W\n"
                               "[W]\nFileNumber=3\nFile0=a.doc\nFile1=b.doc\nFile2=c.doc\n"));
    EXPECT_THROW(import->ImportShutdownFiles(), StoreError);
    // The two rows already inserted are gone too: the replacement is all or nothing.
    EXPECT_EQ(rows(), (Rows{{QStringLiteral("Old"), QStringLiteral("old.txt")}}));
    EXPECT_EQ(viewerOpened, 0);
    // Marked read even though the import failed, so the same record is not tried again.
    EXPECT_EQ(showMsg(), 0);

    // the record set follows the stored rows, and the next record goes in
    app.conn.exec(QStringLiteral("DROP TRIGGER refuse"));
    // tCloseFiles still shows the old row, so its view was brought back in line with the table
    // after the failure.
    app.tCloseFiles.first();
    EXPECT_EQ(app.tCloseFiles.asString(QStringLiteral("pathfilename")), QStringLiteral("Old"));
    writeRecord(QStringLiteral("[Main]\nShowMsg=1\nAppNumber=1\nApp0=Calc\n"));
    import->ImportShutdownFiles();
    EXPECT_EQ(rows(), (Rows{{QStringLiteral("Calc"), QString()}}));
    EXPECT_EQ(viewerOpened, 1);
}
