// The application database as the main window holds it: the connection, its record sets and the event log.
#include "store/appdatabase.h"
#include "store/settingscolumns.h"

#include "lang/messages.h"
#include "store/upgrade.h"

AppDatabase::AppDatabase()
{
    vLogFiles.setSql(QStringLiteral("select * from logfiles"));
}

AppDatabase::~AppDatabase()
{
    Close();
}

void AppDatabase::Open(const QString &programFolder, const QString &startText)
{
    Close();
    try {
        const QString path = DatabasePath(programFolder);
        conn.open(path, QString::fromLatin1(kDatabasePassword));
        // Before any table is read: the record sets below and every reader of
        // the settings expect this version's columns.
        const UpgradeResult upgrade = UpgradeInPlace(conn, path);
        tImgLst.openTable(QStringLiteral("imglst"), QStringLiteral("IMGID"));
        tSet.openTable(QStringLiteral("Settings"));
        requireSettingsRow();
        tCloseFiles.openTable(QStringLiteral("CloseFiles"));
        tEmails.setTable(QStringLiteral("Emails"));
        tEmails.setFilter(RecipientFilter::Everyone());
        tEmails.open();
        LogEvent(startText);
        if (upgrade.upgraded())
            LogEvent(FormatPattern(Msg().msgDBUpgraded, {upgrade.added.join(QStringLiteral(", "))}));
    } catch (const StoreError &) {
        Close();
        throw;
    }
}

void AppDatabase::requireSettingsRow() const
{
    // Every part of the program reads the row at the moment of use: without
    // it, or without one of its columns, the program cannot run, and must not
    // start only to fail where nobody sees it.
    if (tSet.isEmpty()) throw StoreError(QStringLiteral("the Settings table has no row"));
    for (const SettingColumn &column : kSettingColumns)
        if (!tSet.hasColumn(QLatin1String(column.name)))
            throw StoreError(QStringLiteral("the Settings table has no column %1").arg(QLatin1String(column.name)));
}

void AppDatabase::Open(const QString &programFolder)
{
    Open(programFolder, Msg().msgMonStart);
}

void AppDatabase::Close()
{
    tSet.close();
    tEmails.close();
    tCloseFiles.close();
    tImgLst.close();
    vLogFiles.close();
    conn.close();
}

void AppDatabase::LogEvent(const QString &text)
{
    if (!conn.isOpen()) return;
    // Bound, not pasted into the statement: any text is stored as it is.
    Statement insert = conn.prepare(QStringLiteral("INSERT INTO LOGFILES(EVENT) VALUES(?1)"));
    insert.bind(1, text);
    insert.step();
}

bool AppDatabase::GetBool(Setting column) const
{
    return tSet.asBool(SettingColumnName(column));
}

int AppDatabase::GetInt(Setting column) const
{
    return tSet.asInt(SettingColumnName(column));
}

QString AppDatabase::GetText(Setting column) const
{
    return tSet.asString(SettingColumnName(column));
}
