// Upgrade in place: an older database gains the tables and columns this version declares.
#pragma once

#include "store/database.h"

#include <QStringList>

// The file cannot be brought up to this version (read-only, damaged, or the
// change failed); it was left as it was.
class UpgradeError : public StoreError
{
public:
    using StoreError::StoreError;
};

struct UpgradeResult
{
    QStringList added; // "Settings.bNew", "NewTable", in the order they were added
    QString backup;    // the copy made before the change
    bool upgraded() const { return !added.isEmpty(); }
};

// What the open database lacks of the declared tables and columns, without changing anything.
QStringList MissingFromSchema(Database &db);

// Adds whatever MissingFromSchema lists, with the declared defaults, in one
// transaction. Before the first change the file is checked (intact, writable)
// and copied to <path>.bak (mode 0600). Rows, and columns or tables this
// version does not know (a newer version's), are kept as they are. Does
// nothing when nothing is missing. Throws UpgradeError, with the file unchanged.
UpgradeResult UpgradeInPlace(Database &db, const QString &path);
