// Upgrade in place: a user's database from an earlier version opened by this one.
#include "store/appdatabase.h"
#include "store/database.h"
#include "store/settingscolumns.h"
#include "store/upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kPassword = QString::fromLatin1(kDatabasePassword);

// The fixture file: a year of use as the version before the upgrade left it.
QString FixturePath()
{
    return QStringLiteral(KESTRAVA_SOURCE_DIR "/tests/fixtures/store/before-upgrade.mdb");
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QStringList ColumnsOf(Database &db, const QString &table)
{
    QStringList names;
    Statement info = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(table)));
    while (info.step())
        names.append(info.value(1).toString());
    return names;
}

// Every row of table, the given columns only, in rowid order, as text.
QStringList Rows(Database &db, const QString &table, const QStringList &columns)
{
    QStringList quoted;
    for (const QString &c : columns)
        quoted.append(QStringLiteral("quote(%1)").arg(QuoteIdentifier(c)));
    Statement select = db.prepare(QStringLiteral("SELECT %1 FROM %2 ORDER BY rowid")
                                      .arg(quoted.join(QLatin1Char(',')), QuoteIdentifier(table)));
    QStringList rows;
    while (select.step()) {
        QStringList values;
        for (int i = 0; i < columns.size(); ++i)
            values.append(select.value(i).toString());
        rows.append(values.join(QLatin1Char('|')));
    }
    return rows;
}

const QStringList kTables = {QStringLiteral("Settings"), QStringLiteral("Emails"), QStringLiteral("LOGFILES"),
                             QStringLiteral("CloseFiles"), QStringLiteral("imglst")};

class UpgradeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
        path = DatabasePath(folder);
        ASSERT_TRUE(QFile::copy(FixturePath(), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // Settings this version declares and an earlier one had not (the
        // fixture may lack more: columns added since it was made), and a
        // column of a later version this one does not know.
        Database db;
        db.open(path, kPassword);
        QStringList kept = ColumnsOf(db, QStringLiteral("Settings"));
        kept.removeAll(QLatin1String(SettingName(Setting::sBatUp)));
        kept.removeAll(QLatin1String(SettingName(Setting::bShutUPS)));
        db.exec(QStringLiteral("BEGIN;"
                               "CREATE TABLE Settings_old AS SELECT %1 FROM Settings;"
                               "DROP TABLE Settings;"
                               "ALTER TABLE Settings_old RENAME TO Settings;"
                               "ALTER TABLE Settings ADD COLUMN xLater TEXT DEFAULT 'later';"
                               "UPDATE Settings SET xLater='set by a later version';"
                               "COMMIT;")
                    .arg(kept.join(QLatin1Char(','))));
        for (const QString &table : kTables)
            before[table] = Rows(db, table, columns[table] = ColumnsOf(db, table));
        logLines = before[QStringLiteral("LOGFILES")].size();
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }

    QTemporaryDir dir;
    QString folder;
    QString path;
    QMap<QString, QStringList> columns; // of each table before the upgrade
    QMap<QString, QStringList> before;  // its rows
    qsizetype logLines = 0;
};

TEST_F(UpgradeTest, OlderFileGainsDeclaredColumnsKeepsEveryRowAndLogsOnce)
{
    ASSERT_GE(logLines, 100);
    {
        AppDatabase app;
        app.Open(folder, QStringLiteral("started"));
        // the added settings read their declared defaults, the kept ones the user's values
        EXPECT_EQ(app.GetText(Setting::sBatUp), DefaultValue(ColumnOf(Setting::sBatUp)).toString());
        EXPECT_EQ(app.GetBool(Setting::bShutUPS), DefaultValue(ColumnOf(Setting::bShutUPS)).toBool());
        EXPECT_EQ(app.GetText(Setting::sCOM), QStringLiteral("ttyUSB0"));
        EXPECT_EQ(app.GetText(Setting::shidDevName), QStringLiteral("Back-UPS ES 700"))
            << "a new database's empty name never replaces the user's";
        EXPECT_EQ(app.GetInt(Setting::iBatTimer), 45);
        EXPECT_EQ(app.GetText(Setting::sSenderPassword), QStringLiteral("pa'ss 密码"));
        // mail that went out in the clear before goes out so still
        EXPECT_EQ(app.GetInt(Setting::iMailSecurity), 0);
        EXPECT_TRUE(MissingFromSchema(app.conn).isEmpty());
    }

    Database db;
    db.open(path, kPassword);
    for (const QString &table : kTables) {
        SCOPED_TRACE(table.toStdString());
        QStringList after = Rows(db, table, columns[table]);
        if (table == QLatin1String("LOGFILES")) {
            ASSERT_EQ(after.size(), logLines + 2);
            after = after.mid(0, logLines);
        }
        EXPECT_EQ(after, before[table]) << "every row and every value kept, the later version's column too";
    }
    Statement last = db.prepare(QStringLiteral("SELECT EVENT FROM LOGFILES ORDER BY ID DESC LIMIT 2"));
    ASSERT_TRUE(last.step());
    const QString upgradeLine = last.value(0).toString();
    EXPECT_TRUE(upgradeLine.startsWith(QStringLiteral("数据文件已升级"))) << upgradeLine.toStdString();
    EXPECT_TRUE(upgradeLine.contains(QStringLiteral("Settings.sBatUp"))) << upgradeLine.toStdString();
    EXPECT_TRUE(upgradeLine.contains(QStringLiteral("Settings.bShutUPS"))) << upgradeLine.toStdString();
    ASSERT_TRUE(last.step());
    EXPECT_EQ(last.value(0).toString(), QStringLiteral("started"));

    // the copy beside it is the file as it was, for its owner only
    const QString backup = path + QStringLiteral(".bak");
    ASSERT_TRUE(QFileInfo::exists(backup));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFileInfo(backup).permissions() & (others | QFile::ReadOwner | QFile::WriteOwner),
              QFile::ReadOwner | QFile::WriteOwner);
    Database old;
    old.open(backup, kPassword);
    for (const QString &table : kTables)
        EXPECT_EQ(Rows(old, table, ColumnsOf(old, table)), before[table]) << table.toStdString();
    old.close();
    db.close();

    // opened again: nothing to add, no second upgrade line, the copy untouched
    const QByteArray backupBytes = FileBytes(backup);
    {
        AppDatabase app;
        app.Open(folder, QStringLiteral("again"));
        Statement lines = app.conn.prepare(QStringLiteral("SELECT EVENT FROM LOGFILES WHERE ID > ?1 ORDER BY ID"));
        Statement maxId = app.conn.prepare(QStringLiteral("SELECT max(ID) FROM LOGFILES"));
        ASSERT_TRUE(maxId.step());
        lines.bind(1, maxId.value(0).toLongLong() - 2);
        QStringList events;
        while (lines.step())
            events.append(lines.value(0).toString());
        EXPECT_EQ(events, QStringList({upgradeLine, QStringLiteral("again")}));
    }
    EXPECT_EQ(FileBytes(backup), backupBytes);
}

// A file that cannot take the change: refused before anything is written,
// the file byte for byte as it was, no copy made, nothing left open.
TEST_F(UpgradeTest, FileThatCannotBeUpgradedIsLeftUnchanged)
{
    enum class Fault { ReadOnlyMode, DamagedPage };
    for (Fault fault : {Fault::ReadOnlyMode, Fault::DamagedPage}) {
        SCOPED_TRACE(int(fault));
        const QString copy = folder + QStringLiteral("case/");
        ASSERT_TRUE(QDir().mkpath(copy));
        const QString file = DatabasePath(copy);
        QFile::remove(file);
        ASSERT_TRUE(QFile::copy(path, file));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        if (fault == Fault::DamagedPage) {
            // a page of the event log, past the schema that opening reads
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(5 * 1024 + 200);
            f.write(QByteArray(64, '\x5a'));
        } else {
            // read-only by its mode: refused even for root, whom the system lets write
            QFile::setPermissions(file, QFile::ReadOwner);
        }
        const QByteArray bytes = FileBytes(file);

        AppDatabase app;
        QString why;
        try {
            app.Open(copy, QStringLiteral("started"));
        } catch (const UpgradeError &e) {
            why = QString::fromUtf8(e.what());
        }
        EXPECT_TRUE(why.contains(fault == Fault::ReadOnlyMode ? QStringLiteral("read-only")
                                                               : QStringLiteral("damaged: Page")))
            << why.toStdString();
        EXPECT_FALSE(app.isOpen());
        EXPECT_EQ(FileBytes(file), bytes);
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".bak")));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
}

} // namespace
