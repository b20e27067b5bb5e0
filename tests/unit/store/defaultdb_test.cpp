// The default database of a new installation, as written by mkdb and read by the sqlcipher shell.
#include "store_fixture.h"

#include <sys/stat.h>

namespace {

// A tiny but well-formed BMP header followed by a marker, so rows can be told apart.
QByteArray bitmap(char marker)
{
    QByteArray bytes("BM");
    // 52 zero bytes after "BM" make a 54-byte header, so the marker is the last byte. The image
    // test reads it back with right(1).
    bytes += QByteArray(52, '\0');
    bytes += marker;
    return bytes;
}

// Truncate replaces any earlier content. Only the open is checked, not the write.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

TEST_F(StoreTest, DefaultSettingsRowIsSafeAndWithinTheDialogsRanges)
{
    AppDatabase app;
    app.Open(folder, QStringLiteral("start"));
    // The raw table and the record set must agree on exactly one row.
    EXPECT_EQ(count(app.conn, QStringLiteral("SELECT count(*) FROM Settings")), 1);
    EXPECT_EQ(app.tSet.recordCount(), 1);
    // The record set shows exactly as many columns as there are Setting values.
    EXPECT_EQ(app.tSet.columnNames().size(), qsizetype(kSettingCount));
    // No default may be NULL, so every read in the program has a value to convert.
    for (const QString &column : app.tSet.columnNames())
        EXPECT_FALSE(app.tSet.value(column).isNull()) << column.toStdString() << " has a value";

    EXPECT_EQ(app.GetText(Setting::sCOM), QStringLiteral("USB")) << "never a serial port";
    EXPECT_EQ(app.GetText(Setting::shidDevName), QString()) << "the first standard UPS found";
    EXPECT_FALSE(app.GetBool(Setting::bShutWinOS)) << "a new install powers nothing off";
    EXPECT_FALSE(app.GetBool(Setting::bShutUPS));
    EXPECT_FALSE(app.GetBool(Setting::bAutoSave));
    EXPECT_FALSE(app.GetBool(Setting::bExecuteApp));
    EXPECT_FALSE(app.GetBool(Setting::bEMAIL));
    EXPECT_TRUE(app.GetBool(Setting::bWarning));
    EXPECT_TRUE(app.GetBool(Setting::bSysNoClose));
    EXPECT_FALSE(app.GetBool(Setting::bSysNoTB));
    EXPECT_FALSE(app.GetBool(Setting::bSysStayOnTop));
    for (Setting sender : {Setting::sSenderName, Setting::sSenderEmail, Setting::sSenderServer,
                           Setting::sSenderCount, Setting::sSenderPassword})
        EXPECT_EQ(app.GetText(sender), QString()) << SettingName(sender);
    for (Setting text : {Setting::sACOff, Setting::sACOn, Setting::sBatDown, Setting::sBatUp})
        EXPECT_FALSE(app.GetText(text).isEmpty()) << SettingName(text);

    // Read through the typed getters the program uses, not from raw columns.
    const int ac = app.GetInt(Setting::iACTimer), bat = app.GetInt(Setting::iBatTimer);
    const int appTimer = app.GetInt(Setting::iAppTimer), warn = app.GetInt(Setting::iWarnTimer);
    // These bounds are the dialog limits the test name refers to. iAppTimer must also not exceed
    // iACTimer.
    EXPECT_TRUE(ac >= 0 && ac <= 2000) << ac;
    EXPECT_TRUE(bat >= 0 && bat <= 60) << bat;
    EXPECT_TRUE(appTimer >= 0 && appTimer <= 15 && appTimer <= ac) << appTimer;
    EXPECT_TRUE(warn >= 5 && warn <= 60) << warn;

    // A new install starts with no mail recipients and no files to close.
    EXPECT_TRUE(app.tEmails.isEmpty());
    EXPECT_TRUE(app.tCloseFiles.isEmpty());
}

TEST_F(StoreTest, SqlcipherShellReadsTheFileOnlyWithThePassword)
{
    const ShellResult keyed =
        RunSqlcipherShell(path(), QStringLiteral("PRAGMA key='%1';\nselect count(*) from Settings;\n")
                                      .arg(QLatin1String(kDatabasePassword)));
    EXPECT_EQ(keyed.exitCode, 0) << keyed.err.toStdString();
    EXPECT_EQ(keyed.out.trimmed(), QStringLiteral("1"));

    // The same query without the key must fail with SQLite's message for an unreadable file.
    const ShellResult plain = RunSqlcipherShell(path(), QStringLiteral("select count(*) from Settings;\n"));
    EXPECT_NE(plain.exitCode, 0);
    EXPECT_TRUE(plain.err.contains(QLatin1String("file is encrypted or is not a database")))
        << plain.err.toStdString();
    // The count must not leak out even when the query fails.
    EXPECT_FALSE(plain.out.contains(QLatin1Char('1')));

    // Nothing of the settings is readable in the file itself.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // An unencrypted SQLite file begins with this header text, so its absence shows the pages are
    // encrypted.
    EXPECT_FALSE(bytes.contains("SQLite format 3"));
    EXPECT_FALSE(bytes.contains("sSenderPassword"));
}

TEST_F(StoreTest, DefaultDatabaseIsPrivateAndReplacesAnOldFile)
{
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the mail password";

    // A stale journal of an older file must not be replayed into the new one.
    writeFile(path(), QByteArray(4096, 'j'));
    writeFile(path() + QStringLiteral("-wal"), QByteArray(4096, 'w'));
    // An empty image folder means no images are written, which result.images and notes report.
    const DefaultDatabaseResult result = WriteDefaultDatabase(path(), QString());
    EXPECT_EQ(result.images, 0);
    EXPECT_FALSE(result.notes.isEmpty()) << "says that no artwork was written";
    // The stale -wal must be gone, or the next open might apply it to the new file.
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-wal")));
    AppDatabase app;
    EXPECT_NO_THROW(app.Open(folder, QStringLiteral("start")));
    EXPECT_TRUE(app.tImgLst.isEmpty());
    // No file whose name contains .new may remain in the folder after the write.
    const QStringList left = QDir(folder).entryList(QDir::Files);
    for (const QString &name : left)
        EXPECT_FALSE(name.contains(QLatin1String(".new"))) << name.toStdString();
}

TEST_F(StoreTest, ImagesAreTakenFromNumberedBitmapsInOrder)
{
    const QString images = folder + QStringLiteral("imglst");
    ASSERT_TRUE(QDir().mkpath(images));
    // Files are written out of order, so the order read back must come from the IDs, not from
    // creation order.
    writeFile(images + QStringLiteral("/02.bmp"), bitmap('c'));
    writeFile(images + QStringLiteral("/00.bmp"), bitmap('a'));
    writeFile(images + QStringLiteral("/01.bmp"), bitmap('b'));
    writeFile(images + QStringLiteral("/10.bmp"), bitmap('d'));
    // A text file and a .bmp without a numeric name are both skipped, leaving the four numbered
    // bitmaps.
    writeFile(images + QStringLiteral("/notes.txt"), "not an image");
    writeFile(images + QStringLiteral("/logo.bmp"), bitmap('x'));

    const DefaultDatabaseResult result = WriteDefaultDatabase(path(), images);
    EXPECT_EQ(result.images, 4);
    AppDatabase app;
    app.Open(folder, QStringLiteral("start"));
    QList<int> ids;
    QByteArray markers;
    // IDs come from the file names, so 10.bmp gives 10 rather than 3.
    for (app.tImgLst.first(); !app.tImgLst.eof(); app.tImgLst.next()) {
        ids.append(app.tImgLst.asInt(QStringLiteral("IMGID")));
        // right(1) is the marker byte bitmap() placed last.
        markers += app.tImgLst.asBytes(QStringLiteral("imgdat")).right(1);
    }
    EXPECT_EQ(ids, QList<int>({0, 1, 2, 10}));
    EXPECT_EQ(markers, QByteArray("abcd"));
}

TEST_F(StoreTest, AFileThatIsNoBitmapFailsAndKeepsTheOldDatabase)
{
    const QString images = folder + QStringLiteral("imglst");
    ASSERT_TRUE(QDir().mkpath(images));
    writeFile(images + QStringLiteral("/00.bmp"), bitmap('a'));
    // 100 bytes of 'P' do not start with "BM", so this file is not a bitmap and must stop the
    // write.
    writeFile(images + QStringLiteral("/01.bmp"), QByteArray(100, 'P'));
    {
        AppDatabase app;
        // Open logs "kept", the row that later shows the old database survived the failed rewrite.
        app.Open(folder, QStringLiteral("kept"));
    }
    EXPECT_THROW(WriteDefaultDatabase(path(), images), StoreError);
    Database db;
    openOther(db);
    // The old file still holds its own log row after the failed write.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM LOGFILES WHERE EVENT='kept'")), 1);
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        EXPECT_FALSE(name.contains(QLatin1String(".new"))) << name.toStdString();
}
