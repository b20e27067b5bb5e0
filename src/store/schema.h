// The application's tables as this version declares them: what a new database is made of.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Database;

struct DeclaredColumn
{
    QString name;
    QString definition; // what follows the name in CREATE TABLE ("TEXT NOT NULL DEFAULT ''")
};

struct DeclaredTable
{
    QString name;
    QList<DeclaredColumn> columns;
    QStringList indexes; // CREATE INDEX statements
    // Tables every database has had since the first version: a file without
    // one is not ours (or is damaged), and is refused rather than mended.
    bool original = true;
};

// Settings (from the declared settings columns), Emails, LOGFILES, CloseFiles, imglst.
const QList<DeclaredTable> &DeclaredTables();
QString CreateTableSql(const DeclaredTable &table);

// Every declared table and index, in one transaction, on an empty database.
void CreateSchema(Database &db);
