// The single settings row, read column by column at the moment of use.
#pragma once

#include "store/settingscolumns.h"

#include <QString>

// Readers never keep copies: every call reads the current row (while the
// settings dialog edits it, the edited values).
class SettingsRow
{
public:
    virtual ~SettingsRow() = default;
    virtual bool GetBool(Setting column) const = 0;
    virtual int GetInt(Setting column) const = 0;
    virtual QString GetText(Setting column) const = 0;
};
