// The event texts a program's database holds, read as the tests that run the real program check them.
#pragma once

#include "store/database.h"

#include <QString>
#include <QStringList>

// The EVENT texts of LOGFILES in ID order; an empty list when the file does not open.
inline QStringList EventLog(const QString &databasePath, const QString &password)
{
    QStringList rows;
    try {
        Database db;
        db.open(databasePath, password);
        Statement select = db.prepare(QStringLiteral("SELECT EVENT FROM LOGFILES ORDER BY ID"));
        while (select.step())
            rows << select.value(0).toString();
    } catch (const StoreError &) {
        return {};
    }
    return rows;
}
