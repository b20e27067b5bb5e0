// The declared Settings columns and what the schema and the defaults make of them.
#include "store/settingscolumns.h"

namespace {

constexpr SettingColumn flag(Setting key, const char *name, bool on, const char *control)
{
    return {key, name, SettingType::Bool, on ? 1 : 0, nullptr, false, 0, 0, control};
}

constexpr SettingColumn number(Setting key, const char *name, int value, int minimum, int maximum,
                               const char *control)
{
    return {key, name, SettingType::Int, value, nullptr, true, minimum, maximum, control};
}

constexpr SettingColumn text(Setting key, const char *name, const char *value, const char *control)
{
    return {key, name, SettingType::Text, 0, value, false, 0, 0, control};
}

using S = Setting;

} // namespace

// What a new user would expect: the USB link (never a serial port: on these
// machines the first one may be the console), warnings on, and nothing that
// powers the machine or the UPS off until the user asks for it.
constexpr std::array<SettingColumn, kSettingCount> kSettingColumns = {{
    flag(S::bSysNoClose, "bSysNoClose", true, "ckSysNoClose"),
    flag(S::bSysNoTB, "bSysNoTB", false, "ckSysNoTB"),
    flag(S::bSysStayOnTop, "bSysStayOnTop", false, "ckStayOnTop"),
    text(S::sCOM, "sCOM", "USB", "cbCom"),
    // empty: the first standard UPS found, so one plugged in works with
    // nothing typed (a vendor-protocol unit is found by its name alone)
    text(S::shidDevName, "shidDevName", "", "edHidDevName"),
    flag(S::bEMAIL, "bEMAIL", false, "ckEmail"),
    text(S::sSenderName, "sSenderName", "", "edSenderName"),
    text(S::sSenderEmail, "sSenderEmail", "", "edSenderEmail"),
    text(S::sSenderServer, "sSenderServer", "", "edSenderServer"),
    text(S::sSenderCount, "sSenderCount", "", "edSenderCount"),
    text(S::sSenderPassword, "sSenderPassword", "", "edSenderPwd"),
    flag(S::bSSL, "bSSL", false, "ckSSL"),
    flag(S::bShutWinOS, "bShutWinOS", false, "ckShutWin"),
    flag(S::bAutoSave, "bAutoSave", false, "ckAutoSave"),
    flag(S::bExecuteApp, "bExecuteApp", false, "ckExecuteApp"),
    text(S::sExecuteApp, "sExecuteApp", "", "edExecuteApp"),
    flag(S::bShutUPS, "bShutUPS", false, "ckShutUPS"),
    number(S::iACTimer, "iACTimer", 10, 0, 2000, "udAC"),
    number(S::iBatTimer, "iBatTimer", 30, 0, 60, "udBat"),
    number(S::iAppTimer, "iAppTimer", 2, 0, 15, "udApp"),
    flag(S::bWarning, "bWarning", true, "ckWarning"),
    number(S::iWarnTimer, "iWarnTimer", 30, 5, 60, "udWarnTimer"),
    text(S::sACOff, "sACOff", "市电断电，UPS 正在用电池供电", "DBEdit1"),
    text(S::sACOn, "sACOn", "市电已恢复", "DBEdit2"),
    text(S::sBatDown, "sBatDown", "UPS 电池电压低", "DBEdit3"),
    text(S::sBatUp, "sBatUp", "UPS 电池电压恢复正常", "DBEdit4"),
    // 0 none, 1 STARTTLS, 2 SSL/TLS (SmtpSecurity): none keeps an account
    // that worked before sending as it did.
    number(S::iMailSecurity, "iMailSecurity", 0, 0, 2, "cbMailSecurity"),
    // Seconds a standard UPS waits after the switch-off command before it
    // cuts its load (the range the UPS link accepts).
    number(S::iUpsOffDelay, "iUpsOffDelay", 60, 20, 600, "seUpsOffDelay"),
    // the UPS another machine serves over NUT ("upsname@host[:port]"), followed with sCOM "NUT"
    text(S::sNutRemote, "sNutRemote", "", "edNutRemote"),
    text(S::sNutRemoteUser, "sNutRemoteUser", "", "edNutRemoteUser"),
    text(S::sNutRemotePassword, "sNutRemotePassword", "", "edNutRemotePwd"),
    // This UPS served over NUT to the other machines on it. Off, and only
    // this computer when on, until the user opens it to the network; no
    // password, so no secondary can log in before the user sets one.
    flag(S::bNutServer, "bNutServer", false, "ckNutServer"),
    text(S::sNutListen, "sNutListen", "127.0.0.1:3493", "edNutListen"),
    text(S::sNutUpsName, "sNutUpsName", "ups", "edNutUpsName"),
    text(S::sNutUser, "sNutUser", "monuser", "edNutUser"),
    text(S::sNutPassword, "sNutPassword", "", "edNutPwd"),
    // addresses and CIDR ranges, comma-separated; empty: whoever reaches the listen address
    text(S::sNutAllow, "sNutAllow", "", "edNutAllow"),
}};

namespace {

constexpr bool inKeyOrder()
{
    for (std::size_t i = 0; i < kSettingCount; ++i)
        if (std::size_t(kSettingColumns[i].key) != i) return false;
    return true;
}
static_assert(inKeyOrder(), "kSettingColumns must list the columns in the order of Setting");

} // namespace

const SettingColumn &ColumnOf(Setting key)
{
    return kSettingColumns[std::size_t(key)];
}

const SettingColumn *FindSetting(const QString &name)
{
    for (const SettingColumn &column : kSettingColumns)
        if (name.compare(QLatin1String(column.name), Qt::CaseInsensitive) == 0) return &column;
    return nullptr;
}

QVariant DefaultValue(const SettingColumn &column)
{
    switch (column.type) {
    case SettingType::Bool:
        return column.number != 0;
    case SettingType::Int:
        return column.number;
    case SettingType::Text:
        break;
    }
    return QString::fromUtf8(column.text);
}

QString ColumnDefinition(const SettingColumn &column)
{
    QString value;
    if (column.type == SettingType::Text) {
        value = QString::fromUtf8(column.text);
        value.replace(QLatin1Char('\''), QLatin1String("''"));
        value = QLatin1Char('\'') + value + QLatin1Char('\'');
    } else {
        value = QString::number(column.number);
    }
    return QStringLiteral("%1 NOT NULL DEFAULT %2")
        .arg(column.type == SettingType::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER"), value);
}
