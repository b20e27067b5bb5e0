// The battery line of the text display (line 6): charge and runtime, for any link whose UPS reports them.
#pragma once

#include <QString>

// "> " + msgBatInfo with the charge in percent and the runtime in whole
// minutes ("--" for one not known); cut to the display's 29 bytes of text.
// Empty when neither is known.
QString BatteryDisplayLine(const QString &chargePercent, const QString &runtimeMinutes);
