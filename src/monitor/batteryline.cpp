// The battery line of the text display: charge and runtime in the catalogue's words.
#include "monitor/batteryline.h"

#include "lang/gb2312.h"
#include "lang/messages.h"

QString BatteryDisplayLine(const QString &chargePercent, const QString &runtimeMinutes)
{
    if (chargePercent.isEmpty() && runtimeMinutes.isEmpty()) return {};
    const QString unknown = QStringLiteral("--");
    const QString text = FormatPattern(Msg().msgBatInfo, {chargePercent.isEmpty() ? unknown : chargePercent,
                                                          runtimeMinutes.isEmpty() ? unknown : runtimeMinutes});
    return QStringLiteral("> ") + gb::leftBytes(text, 29);
}
