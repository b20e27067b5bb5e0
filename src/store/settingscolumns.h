// Every column of the Settings row, declared once: name, type, default, range and the control that edits it.
#pragma once

#include <QString>
#include <QVariant>

#include <array>
#include <cstddef>

// How to add a setting:
//  1. Add its key to `Setting` below and one row to kSettingColumns in
//     settingscolumns.cpp (same position): the column name, its type, the value
//     a new database starts with, the range the settings dialog allows (for
//     integers edited there) and the objectName of the control that edits it
//     (nullptr when the dialog has none).
//  2. Where the dialog edits it: build the control in dialogs/tfsettings_pages.cpp
//     with the bound helpers (they take the name and range from here), and give
//     its label a text in both shipped language files (languages/).
//  3. Read it where it is used with SettingsRow::GetBool/GetInt/GetText(Setting::x).
// The schema of a new database, the defaults mkdb writes, the test fake and the
// settings dialog's bindings all follow from the row. An existing database
// gains the new column, with its default, the next time the program opens it
// (the upgrade in place, store/upgrade.h): nothing else to write.

// One key per column, named exactly as the column, so a typo fails to compile.
enum class Setting {
    bSysNoClose,
    bSysNoTB,
    bSysStayOnTop,
    sCOM,
    shidDevName,
    bEMAIL,
    sSenderName,
    sSenderEmail,
    sSenderServer,
    sSenderCount,
    sSenderPassword,
    bSSL,
    bShutWinOS,
    bAutoSave,
    bExecuteApp,
    sExecuteApp,
    bShutUPS,
    iACTimer,
    iBatTimer,
    iAppTimer,
    bWarning,
    iWarnTimer,
    sACOff,
    sACOn,
    sBatDown,
    sBatUp,
    iMailSecurity,
    iUpsOffDelay,
    sNutRemote,
    sNutRemoteUser,
    sNutRemotePassword,
    bNutServer,
    sNutListen,
    sNutUpsName,
    sNutUser,
    sNutPassword,
    sNutAllow,
};

enum class SettingType { Bool, Int, Text };

struct SettingColumn
{
    Setting key;
    const char *name; // the column's name in the Settings table
    SettingType type;
    int number;       // default of a Bool (0/1) or Int column
    const char *text; // default of a Text column (UTF-8)
    bool ranged;      // the settings dialog keeps the value within [minimum, maximum]
    int minimum;
    int maximum;
    const char *control; // objectName of the settings dialog's control that edits it, or nullptr
};

inline constexpr std::size_t kSettingCount = std::size_t(Setting::sNutAllow) + 1;

// In the order of `Setting` (checked at compile time in settingscolumns.cpp).
extern const std::array<SettingColumn, kSettingCount> kSettingColumns;

const SettingColumn &ColumnOf(Setting key);
inline const char *SettingName(Setting key)
{
    return ColumnOf(key).name;
}
inline QString SettingColumnName(Setting key)
{
    return QLatin1String(ColumnOf(key).name);
}
// The declared column of that name (any case, as SQL compares them), or nullptr.
const SettingColumn *FindSetting(const QString &name);

// The value a new database holds: bool, int or QString.
QVariant DefaultValue(const SettingColumn &column);
// "TYPE NOT NULL DEFAULT value": what follows the name in CREATE TABLE and ALTER TABLE ADD COLUMN.
QString ColumnDefinition(const SettingColumn &column);
