// The start several test fixtures share: a program folder in a fresh temporary directory holding a new
// default database, and the settings row written as the settings dialog's OK writes it.
#pragma once

#include "store/defaultdb.h"
#include "store/recordset.h"

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Stores values into the current row of settings (the Settings table) in one edit.
inline void WriteSettings(RecordSet &settings, const std::vector<std::pair<const char *, QVariant>> &values)
{
    settings.edit();
    for (const auto &[column, value] : values)
        settings.setValue(QLatin1String(column), value);
    settings.post();
}

class ProgramFolderTest : public ::testing::Test
{
protected:
    // Derived fixtures call this first.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
        WriteDefaultDatabase(DatabasePath(folder), QString());
    }

    QTemporaryDir dir;
    QString folder; // ends in '/'
};
