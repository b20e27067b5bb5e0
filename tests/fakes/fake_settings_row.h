// A settings row held in a map, starting from the declared defaults of a new installation.
#pragma once

#include "store/settingsrow.h"

#include <QMap>
#include <QVariant>

class FakeSettingsRow : public SettingsRow
{
public:
    FakeSettingsRow();
    bool GetBool(Setting column) const override { return value(column).toBool(); }
    int GetInt(Setting column) const override { return value(column).toInt(); }
    QString GetText(Setting column) const override { return value(column).toString(); }

    void Set(Setting column, const QVariant &v) { values[column] = v; }
    QMap<Setting, QVariant> values;

private:
    QVariant value(Setting column) const;
};
