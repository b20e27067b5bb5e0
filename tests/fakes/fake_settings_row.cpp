// The fake settings row: the declared defaults, with shutdown on and short warning texts.
#include "fake_settings_row.h"

#include <gtest/gtest.h>

FakeSettingsRow::FakeSettingsRow()
{
    for (const SettingColumn &column : kSettingColumns)
        values[column.key] = DefaultValue(column);
    // The row the tests of the countdown and the status texts are written against.
    values[Setting::bShutWinOS] = true;
    values[Setting::sACOff] = QStringLiteral("市电断电");
    values[Setting::sACOn] = QStringLiteral("市电恢复");
    values[Setting::sBatDown] = QStringLiteral("电池电压低");
    values[Setting::sBatUp] = QStringLiteral("电池电压恢复");
}

QVariant FakeSettingsRow::value(Setting column) const
{
    auto it = values.find(column);
    if (it == values.end()) {
        ADD_FAILURE() << "settings column not in the row: " << SettingName(column);
        return {};
    }
    return it.value();
}
