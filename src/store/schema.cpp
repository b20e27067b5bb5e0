// The application's tables as this version declares them: what a new database is made of.
#include "store/schema.h"

#include "store/database.h"
#include "store/settingscolumns.h"

namespace {

QList<DeclaredTable> declare()
{
    // The Settings columns follow kSettingColumns in order, with definitions from ColumnDefinition
    // and no indexes.
    DeclaredTable settings{QStringLiteral("Settings"), {}, {}};
    for (const SettingColumn &column : kSettingColumns)
        settings.columns.append({QLatin1String(column.name), ColumnDefinition(column)});
    // The list order is the order in which CreateSchema creates the tables, and every table keeps
    // original at its default of true.
    return {
        settings,
        {QStringLiteral("Emails"),
         {{QStringLiteral("ENAME"), QStringLiteral("TEXT")},
          {QStringLiteral("EMAIL"), QStringLiteral("TEXT")},
          {QStringLiteral("ETYPE"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")}},
         {}},
        // AUTOINCREMENT: a deleted highest ID is never handed out again, so IDs
        // keep the order of insertion.
        {QStringLiteral("LOGFILES"),
         {{QStringLiteral("ID"), QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")},
          {QStringLiteral("ETIME"),
           QStringLiteral("DATETIME NOT NULL DEFAULT (datetime('now','localtime'))")},
          {QStringLiteral("EVENT"), QStringLiteral("TEXT")}},
         {QStringLiteral("CREATE INDEX LOGFILES_ETIME ON LOGFILES(ETIME)")}},
        {QStringLiteral("CloseFiles"),
         {{QStringLiteral("pathfilename"), QStringLiteral("TEXT")},
          {QStringLiteral("filename"), QStringLiteral("TEXT")}},
         {}},
        {QStringLiteral("imglst"),
         {{QStringLiteral("IMGID"), QStringLiteral("INTEGER PRIMARY KEY")},
          {QStringLiteral("imgdat"), QStringLiteral("BLOB")}},
         {}},
    };
}

} // namespace

const QList<DeclaredTable> &DeclaredTables()
{
    // The list is built once, on the first call, and the same instance is returned afterwards.
    static const QList<DeclaredTable> tables = declare();
    return tables;
}

QString CreateTableSql(const DeclaredTable &table)
{
    QStringList columns;
    for (const DeclaredColumn &column : table.columns)
        columns.append(column.name + QLatin1Char(' ') + column.definition);
    // Names are not quoted; imglst gives "CREATE TABLE imglst(IMGID INTEGER PRIMARY KEY,imgdat
    // BLOB)".
    return QStringLiteral("CREATE TABLE %1(%2)").arg(table.name, columns.join(QLatin1Char(',')));
}

void CreateSchema(Database &db)
{
    // All statements go into one BEGIN…COMMIT script, with each table's indexes right after its
    // CREATE TABLE, so an index never precedes its table.
    QString sql = QStringLiteral("BEGIN;");
    for (const DeclaredTable &table : DeclaredTables()) {
        sql += CreateTableSql(table) + QLatin1Char(';');
        for (const QString &index : table.indexes)
            sql += index + QLatin1Char(';');
    }
    db.exec(sql + QStringLiteral("COMMIT;"));
}
