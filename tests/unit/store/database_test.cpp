// The encrypted connection: opening and its failures, sharing the file, the schema, CVDate.
#include "store_fixture.h"

#include "store/cvdate.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// One way to make opening fail: the file is spoiled by damage before the open, then the open is
// tried with password.
struct OpenFailure
{
    // Plain text. Only its letters and digits become the generated test name, so each case must
    // differ in those characters.
    const char *why;
    // Receives the fixture's path(). Depending on the case, it may remove, overwrite, truncate or
    // alter the file.
    std::function<void(const QString &path)> damage; // makes the file at path unusable
    // Read with QString::fromUtf8. The AppDatabase::Open sequence is also tried only when this
    // equals kDatabasePassword.
    const char *password;
};

// Opens its own connection with the normal password, so the file stays a readable encrypted
// database with one table fewer. The connection is local to the call.
void dropTable(const QString &path, const char *table)
{
    Database db;
    db.open(path, QString::fromLatin1(kDatabasePassword));
    // The table name is spliced in with arg rather than bound, because SQL parameters cannot stand
    // for identifiers.
    db.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table)));
}

// Grows the file well past its first page so later truncations cut into real data. 400 rows of 200
// three-byte UTF-8 characters add about 600 bytes each, some 240 KB in all.
void fillLog(const QString &path, int rows)
{
    Database db;
    db.open(path, QString::fromLatin1(kDatabasePassword));
    // One transaction around all inserts, so the 400 rows cost one commit rather than 400.
    db.exec(QStringLiteral("BEGIN"));
    Statement insert = db.prepare(QStringLiteral("INSERT INTO LOGFILES(EVENT) VALUES(?1)"));
    for (int i = 0; i < rows; ++i) {
        // Reset before each bind, so the same prepared statement can run again for the next row.
        insert.reset();
        insert.bind(1, QString(200, QChar(u'日')) + QString::number(i));
        insert.step();
    }
    db.exec(QStringLiteral("COMMIT"));
}

// A failed resize fails the test through ASSERT_TRUE.
void truncateTo(const QString &path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.resize(size));
}

const OpenFailure kOpenFailures[] = {
    {"missing file", [](const QString &path) { QFile::remove(path); }, kDatabasePassword},
    {"wrong password", [](const QString &) {}, "wqpz@4817"},
    {"no password", [](const QString &) {}, ""},
    {"not a database",
     [](const QString &path) {
         // Overwrites the file with 8192 bytes of 'x', so the open must fail on content rather
         // than on a missing file.
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
         file.write(QByteArray(8192, 'x'));
     },
     kDatabasePassword},
    {"truncated inside the first page", [](const QString &path) { truncateTo(path, 700); },
     kDatabasePassword},
    {"truncated by one byte",
     [](const QString &path) {
         fillLog(path, 400);
         // One byte short, so the file is no longer a whole number of pages.
         truncateTo(path, QFileInfo(path).size() - 1);
     },
     kDatabasePassword},
    {"truncated at a page boundary",
     [](const QString &path) {
         fillLog(path, 400);
         // Cuts to 60% of the size, rounded down to a multiple of 4096. For example, 245760 * 6 /
         // 10 = 147456, and 147456 / 4096 = 36 exactly. Multiplying before dividing keeps the
         // fraction from being lost.
         truncateTo(path, QFileInfo(path).size() * 6 / 10 / 4096 * 4096);
     },
     kDatabasePassword},
    {"missing Settings", [](const QString &path) { dropTable(path, "Settings"); }, kDatabasePassword},
    {"missing Emails", [](const QString &path) { dropTable(path, "Emails"); }, kDatabasePassword},
    {"missing LOGFILES", [](const QString &path) { dropTable(path, "LOGFILES"); }, kDatabasePassword},
    {"missing CloseFiles", [](const QString &path) { dropTable(path, "CloseFiles"); }, kDatabasePassword},
    {"missing imglst", [](const QString &path) { dropTable(path, "imglst"); }, kDatabasePassword},
};

// gtest calls PrintTo to show a parameter, so failure messages print why instead of the struct's
// raw bytes.
void PrintTo(const OpenFailure &failure, std::ostream *os)
{
    *os << failure.why;
}

// Takes path() and folder from StoreTest, and one OpenFailure per instantiated case.
class OpenFailureTest : public StoreTest, public ::testing::WithParamInterface<OpenFailure>
{
};

} // namespace

TEST_P(OpenFailureTest, IsOneStoreErrorAndLeavesEverythingClosed)
{
    const OpenFailure &c = GetParam();
    // Damage comes first, and existence is recorded after it, so the check below compares against
    // what the damage left.
    c.damage(path());
    const bool existed = QFile::exists(path());

    Database db;
    EXPECT_THROW(db.open(path(), QString::fromUtf8(c.password)), StoreError);
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.lastError().isEmpty());
    // For the missing-file case existed is false, so this checks that a failed open does not
    // create the file.
    EXPECT_EQ(QFile::exists(path()), existed) << "opening must never create the file";

    // The whole opening sequence of the program fails the same way, with nothing
    // left open and nothing logged.
    AppDatabase app;
    // Open is given only a folder and an event text, so cases that vary the password are skipped
    // for it.
    if (QString::fromUtf8(c.password) == QLatin1String(kDatabasePassword)) {
        // The second argument is the text Open logs on success, as the "kept" test in the default
        // database tests shows.
        EXPECT_THROW(app.Open(folder, QStringLiteral("start")), StoreError);
        EXPECT_FALSE(app.isOpen());
        EXPECT_FALSE(app.tImgLst.isOpen());
        EXPECT_FALSE(app.tSet.isOpen());
        EXPECT_FALSE(app.tCloseFiles.isOpen());
        EXPECT_FALSE(app.tEmails.isOpen());
        // Logging must not throw even though nothing is open.
        EXPECT_NO_THROW(app.LogEvent(QStringLiteral("after a failed open")));
    }
}

// Each name is built from the letters and digits of why, so "missing file" becomes "missingfile".
// gtest accepts only such characters, and names must be unique per suite.
INSTANTIATE_TEST_SUITE_P(Store, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const ::testing::TestParamInfo<OpenFailure> &info) {
                             std::string name;
                             for (const char *p = info.param.why; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

TEST_F(StoreTest, AFailedReopenClosesWhatWasOpen)
{
    AppDatabase app;
    app.Open(folder, QStringLiteral("start"));
    ASSERT_TRUE(app.tSet.isOpen());
    // Drops a table through a separate connection while app still holds the file open. The second
    // Open therefore meets a broken schema after a first Open that succeeded.
    dropTable(path(), "CloseFiles");
    EXPECT_THROW(app.Open(folder, QStringLiteral("start")), StoreError);
    EXPECT_FALSE(app.isOpen());
    EXPECT_FALSE(app.tSet.isOpen());
    // After the failed reopen, reads from the settings must throw rather than return values from
    // the earlier open.
    EXPECT_THROW(app.tSet.asInt(QStringLiteral("iACTimer")), StoreError);
}

TEST_F(StoreTest, ASecondConnectionWritingMeanwhileIsWaitedFor)
{
    AppDatabase app;
    app.Open(folder, QStringLiteral("start"));

    // Another connection holds the write lock when we log; it lets go shortly.
    std::atomic<bool> locked{false};
    // Written only in the thread before locked is set, and read only after join, so it needs no
    // lock of its own.
    std::string otherError;
    std::thread other([&] {
        try {
            Database second;
            openOther(second);
            // BEGIN IMMEDIATE takes the write lock at once rather than at the first write, so the
            // lock is already held when locked turns true.
            second.exec(QStringLiteral("BEGIN IMMEDIATE"));
            second.exec(QStringLiteral("INSERT INTO LOGFILES(EVENT) VALUES('from the other connection')"));
            locked = true;
            // Holds the lock for 300 ms, so LogEvent below has to wait rather than find the file
            // free.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            second.exec(QStringLiteral("COMMIT"));
        } catch (const StoreError &e) {
            otherError = e.what();
            // Also set on failure, so the spin loop below still ends and the error shows in the
            // check after join.
            locked = true;
        }
    });
    while (!locked)
        std::this_thread::yield();
    // Must wait out the other transaction; a busy failure here would throw.
    EXPECT_NO_THROW(app.LogEvent(QStringLiteral("while the other one writes")));
    other.join();
    EXPECT_EQ(otherError, "");
    // Three rows: the one Open logged for "start", the other connection's, and this one.
    EXPECT_EQ(count(app.conn, QStringLiteral("SELECT count(*) FROM LOGFILES")), 3);
}

TEST_F(StoreTest, TheSqlcipherShellWritesWhileWeHoldTheFile)
{
    AppDatabase app;
    app.Open(folder, QStringLiteral("start"));
    QString script =
        QStringLiteral("PRAGMA key='%1';\n.timeout 5000\n").arg(QLatin1String(kDatabasePassword));
    for (int i = 0; i < 150; ++i)
        script += QStringLiteral("INSERT INTO LOGFILES(EVENT) VALUES('shell %1');\n").arg(i);
    script += QStringLiteral("SELECT 'done';\n");

    QProcess shell;
    // The database path goes as an argument; the script is fed on standard input.
    shell.start(QStringLiteral("/usr/bin/sqlcipher"), {path()});
    ASSERT_TRUE(shell.waitForStarted(10000));
    shell.write(script.toUtf8());
    // Closing standard input lets the shell end after the script instead of waiting for more.
    shell.closeWriteChannel();
    // Keep writing from before the shell's first insert until after its last.
    int ours = 0;
    // The program logs as a monitor does, in bursts with pauses between them;
    // a loop that never lets go of the file is not an overlap a user meets.
    while (!shell.waitForFinished(2) && ours < 3000) {
        ASSERT_NO_THROW(app.LogEvent(QStringLiteral("program %1").arg(ours)));
        ++ours;
    }
    if (shell.state() != QProcess::NotRunning) {
        // If the cap ended the loop, the shell gets up to 15 s more to finish.
        ASSERT_TRUE(shell.waitForFinished(15000));
    }
    const QString err = QString::fromUtf8(shell.readAllStandardError());
    EXPECT_EQ(shell.exitCode(), 0) << err.toStdString();
    // A lock error printed by the shell fails the test even when its exit code is 0.
    EXPECT_FALSE(err.contains(QLatin1String("locked"))) << err.toStdString();
    EXPECT_TRUE(QString::fromUtf8(shell.readAllStandardOutput()).contains(QLatin1String("done")));
    // One row from Open, 150 from the shell, and one per turn of our loop.
    EXPECT_EQ(count(app.conn, QStringLiteral("SELECT count(*) FROM LOGFILES")), 1 + 150 + ours);
}

TEST_F(StoreTest, ConnectionSyncsEveryCommitToDisk)
{
    Database db;
    openOther(db);
    // synchronous reads back as a number, and 2 is FULL, which the message names.
    EXPECT_EQ(count(db, QStringLiteral("PRAGMA synchronous")), 2) << "FULL";
    Statement mode = db.prepare(QStringLiteral("PRAGMA journal_mode"));
    ASSERT_TRUE(mode.step());
    // journal_mode answers with text, so it is read through a statement rather than with count().
    EXPECT_EQ(mode.value(0).toString(), QStringLiteral("wal"));
}

TEST_F(StoreTest, CreatedFileIsPrivateAndNeverOverwritten)
{
    const QString fresh = folder + QStringLiteral("fresh.mdb");
    Database db;
    // create makes a new file, unlike open, which the failure cases show never creates one.
    db.create(fresh, QStringLiteral("pw"));
    CreateSchema(db);
    db.close();
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    // Only the permission bits are compared: owner read and write, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second create on an existing file must throw. The open below, with the same password,
    // shows the file was left usable.
    EXPECT_THROW(db.create(fresh, QStringLiteral("pw")), StoreError);
    EXPECT_NO_THROW(db.open(fresh, QStringLiteral("pw")));
}

TEST_F(StoreTest, SchemaHasTheColumnsTheProgramReads)
{
    Database db;
    openOther(db);
    const std::pair<const char *, QStringList> tables[] = {
        {"Settings",
         {"bSysNoClose:INTEGER", "bSysNoTB:INTEGER",   "bSysStayOnTop:INTEGER", "sCOM:TEXT",
          "shidDevName:TEXT",    "bEMAIL:INTEGER",     "sSenderName:TEXT",      "sSenderEmail:TEXT",
          "sSenderServer:TEXT",  "sSenderCount:TEXT",  "sSenderPassword:TEXT",  "bSSL:INTEGER",
          "bShutWinOS:INTEGER",  "bAutoSave:INTEGER",  "bExecuteApp:INTEGER",   "sExecuteApp:TEXT",
          "bShutUPS:INTEGER",    "iACTimer:INTEGER",   "iBatTimer:INTEGER",     "iAppTimer:INTEGER",
          "bWarning:INTEGER",    "iWarnTimer:INTEGER", "sACOff:TEXT",           "sACOn:TEXT",
          "sBatDown:TEXT",       "sBatUp:TEXT",         "iMailSecurity:INTEGER",
          "iUpsOffDelay:INTEGER",
          "sNutRemote:TEXT",     "sNutRemoteUser:TEXT", "sNutRemotePassword:TEXT",
          "bNutServer:INTEGER",  "sNutListen:TEXT",     "sNutUpsName:TEXT",       "sNutUser:TEXT",
          "sNutPassword:TEXT",   "sNutAllow:TEXT"}},
        {"Emails", {"ENAME:TEXT", "EMAIL:TEXT", "ETYPE:INTEGER"}},
        {"LOGFILES", {"ID:INTEGER", "ETIME:DATETIME", "EVENT:TEXT"}},
        {"CloseFiles", {"pathfilename:TEXT", "filename:TEXT"}},
        {"imglst", {"IMGID:INTEGER", "imgdat:BLOB"}},
    };
    for (const auto &[table, expected] : tables) {
        // table_info gives one row per column in declaration order: field 1 is the name and field
        // 2 the declared type.
        Statement info = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)));
        QStringList columns;
        while (info.step())
            columns.append(info.value(1).toString() + QLatin1Char(':') + info.value(2).toString());
        // Comparing whole lists checks the order and the number of columns as well as names and
        // types.
        EXPECT_EQ(columns, expected) << table;
    }
}

TEST_F(StoreTest, PrepareRefusesASecondStatement)
{
    Database db;
    openOther(db);
    // The text holds two statements; prepare must throw rather than compile just the first.
    EXPECT_THROW(db.prepare(QStringLiteral("SELECT 1; DELETE FROM LOGFILES")), StoreError);
    // A trailing semicolon and line break do not count as a second statement.
    EXPECT_NO_THROW(db.prepare(QStringLiteral("SELECT 1;\r\n")));
    EXPECT_THROW(db.exec(QStringLiteral("SELECT nothing FROM nowhere")), StoreError);
    // lastError keeps the database's message, which names the missing table.
    EXPECT_TRUE(db.lastError().contains(QLatin1String("nowhere")));
}

// ---- CVDate ----

TEST(CVDate, NormalisesTheProgramsDateTimeTexts)
{
    const std::pair<const char *, const char *> cases[] = {
        {"2009-01-07 23:59:59", "2009-01-07 23:59:59"},
        {"2009-01-07", "2009-01-07 00:00:00"}, // midnight: the time is left out
        {"2009-01-07 08:05", "2009-01-07 08:05:00"},
        {"2009-1-7 8:05:09", "2009-01-07 08:05:09"}, // one-digit fields
        {"  2024-02-29 12:00:00 ", "2024-02-29 12:00:00"},
        {"2000-02-29", "2000-02-29 00:00:00"}, // divisible by 400: a leap year
    };
    for (const auto &[in, out] : cases) {
        // An empty optional means refused; otherwise the text is in the full date-and-time form
        // shown on the right of each case.
        const auto got = NormaliseDateTime(in);
        ASSERT_TRUE(got.has_value()) << in;
        EXPECT_EQ(*got, out) << in;
    }
}

TEST(CVDate, RefusesAnythingElse)
{
    const char *const cases[] = {
        "",
        " ",
        "garbage",
        "2009-13-01",
        "2009-00-10",
        "2009-02-29",
        "1900-02-29",
        "2009-04-31",
        "2009-01-07 24:00:00",
        "2009-01-07 23:60",
        "2009-01-07 23:59:60",
        "2009-01-07 23",
        "2009-01-07 23:5",
        "20090107",
        "09-01-07",
        "12009-01-07",
        "2009-01-07T00:00:00",
        "2009-01-07 00:00:00 x",
        "2009-01-07 00:00:00.5",
        "0000-01-01",
        "-2009-01-07",
        "2009/01/07",
        "2009-001-07",
    };
    for (const char *in : cases)
        EXPECT_FALSE(NormaliseDateTime(in).has_value()) << '"' << in << '"';
    // One mebibyte of digits must be refused like any other bad text.
    EXPECT_FALSE(NormaliseDateTime(std::string(1 << 20, '9')).has_value());
    // The view is 16 bytes: the date, a NUL, then " 00:0". Stopping at the NUL would wrongly
    // accept the date alone.
    EXPECT_FALSE(NormaliseDateTime(std::string_view("2009-01-07\0 00:00", 16)).has_value());
}

TEST_F(StoreTest, CVDateInSqlGivesTextOrNull)
{
    Database db;
    openOther(db);
    Statement s = db.prepare(QStringLiteral(
        "SELECT CVDate('2009-01-07'), CVDate(\"2009-01-07 23:59:59\"), CVDate('x'), CVDate(NULL), CVDate(42),"
        " CVDate(x'C328FFFE'), CVDate(zeroblob(100000)), CVDate(?1)"));
    // A 300,000-character text, far longer than any date.
    s.bind(1, QString(300000, QLatin1Char('2')));
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.value(0), QVariant(QStringLiteral("2009-01-07 00:00:00")));
    EXPECT_EQ(s.value(1), QVariant(QStringLiteral("2009-01-07 23:59:59")));
    // Columns 2 to 7 hold a non-date, NULL, an integer, a blob literal, a large zero blob and the
    // over-long text. Each must give SQL NULL.
    for (int c = 2; c < 8; ++c)
        EXPECT_TRUE(s.value(c).isNull()) << c;
}
