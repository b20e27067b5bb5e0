// The message catalogue's built-in texts, loading and pattern filling.
#include "lang/messages.h"

#include "lang/inifile.h"
#include "lang/languagechoice.h"

#include <QFile>

namespace {

// One row of the catalogue table. It ties a key under [MESSAGES] to the catalogue member it fills
// and to the built-in text that member holds when no file gives one. The State constructor,
// LoadMessages and CatalogueDefaults all walk this one table, so a new message needs a member in
// MessageCatalogue and a row here.
struct KeyInfo
{
    const char *key;
    // A pointer to member, applied as catalogue.*member, so one loop can assign any QString field
    // of the catalogue row by row.
    QString MessageCatalogue::*member;
    const char16_t *text;
};

// The built-in texts. The gaps in msgconstate1, msgconstate2, msgTimeElapse
// and in the font tags of the mail lines are TABs; the mail lines start with
// two ideographic spaces.
const KeyInfo kKeys[] = {
    {"msgAlreadyRun", &MessageCatalogue::msgAlreadyRun, u"程序已在运行中!"},
    {"msgMonStart", &MessageCatalogue::msgMonStart, u"监控系统启动."},
    {"msgVCT1", &MessageCatalogue::msgVCT1, u"已开启："},
    {"msgVCT2", &MessageCatalogue::msgVCT2, u"警报."},
    {"msgVCT3", &MessageCatalogue::msgVCT3, u"邮件通知."},
    {"msgVCT4", &MessageCatalogue::msgVCT4, u"自动关机"},
    {"msgVCT5", &MessageCatalogue::msgVCT5, u"监控端口:"},
    {"msgOpenCOMFail", &MessageCatalogue::msgOpenCOMFail, u"打开串口%s失败"},
    {"msgMenuShowHide1", &MessageCatalogue::msgMenuShowHide1, u"关闭/隐藏主窗口(&C)"},
    {"msgMenuShowHide2", &MessageCatalogue::msgMenuShowHide2, u"打开/显示主窗口(&O)"},
    {"msgConfirmQuit", &MessageCatalogue::msgConfirmQuit, u"真的要退出%s吗?"},
    {"msgMonQuit", &MessageCatalogue::msgMonQuit, u"监控系统退出"},
    {"msgacsate1", &MessageCatalogue::msgacsate1, u"市电输入"},
    {"msgacsate2", &MessageCatalogue::msgacsate2, u"市电正常"},
    {"msgbatsate", &MessageCatalogue::msgbatsate, u"电池电压"},
    {"msgconstate1", &MessageCatalogue::msgconstate1, u"连接\tUPS\t正常"},
    {"msgconstate2", &MessageCatalogue::msgconstate2, u"UPS\t连接断开"},
    {"msgUPSShutdown", &MessageCatalogue::msgUPSShutdown, u"UPS强制关闭"},
    {"msgUSBWriteErr", &MessageCatalogue::msgUSBWriteErr, u"写数据到USB设备错误"},
    {"msgNoEmailAddress", &MessageCatalogue::msgNoEmailAddress, u"警报%s无投递邮箱地址!"},
    {"msgEmailBodyLine1", &MessageCatalogue::msgEmailBodyLine1, u"亲爱的%s:<br>"},
    {"msgEmailBodyLine2", &MessageCatalogue::msgEmailBodyLine2, u"\u3000\u3000您好!<br>"},
    {"msgEmailBodyLine3", &MessageCatalogue::msgEmailBodyLine3,
     u"\u3000\u3000<b>%s</b>向您报告一个紧急事件：<br>"},
    {"msgEmailBodyLine4", &MessageCatalogue::msgEmailBodyLine4, u"<br>"},
    {"msgEmailBodyLine5", &MessageCatalogue::msgEmailBodyLine5,
     u"\u3000\u3000<font\tcolor=#ff0000><b>%s</b></font><br>"},
    {"msgEmailBodyLine6", &MessageCatalogue::msgEmailBodyLine6, u"<br>"},
    {"msgEmailBodyLine7", &MessageCatalogue::msgEmailBodyLine7, u"\u3000\u3000发生时间：<b>%s</b><br>"},
    {"msgEmailBodyLine8", &MessageCatalogue::msgEmailBodyLine8,
     u"\u3000\u3000<font\tcolor=#707070>这是系统自动发送的邮件，请慎重！</font><br>"},
    {"msgSendMailOK", &MessageCatalogue::msgSendMailOK, u"邮件发送成功！"},
    {"msgSendMailErr", &MessageCatalogue::msgSendMailErr, u"邮件发送失败！"},
    {"msgTimeElapse", &MessageCatalogue::msgTimeElapse, u"关机倒计时\t%s"},
    {"msgSysShutDown", &MessageCatalogue::msgSysShutDown, u"系统强制关闭"},
    {"msgShutStepErr", &MessageCatalogue::msgShutStepErr, u"关机步骤%s失败: %s"},
    {"msgAppStartErr", &MessageCatalogue::msgAppStartErr, u"无法启动程序%s: %s"},
    {"msgAppTimeout", &MessageCatalogue::msgAppTimeout, u"程序%s未在%s分钟内结束, 已被终止"},
    {"msgPowerOffRefused", &MessageCatalogue::msgPowerOffRefused, u"关机请求被拒绝(%s): %s"},
    {"msgPowerOffFailed", &MessageCatalogue::msgPowerOffFailed, u"无法关闭计算机! 请保存文件并手动关机."},
    {"msgPowerOffFailedShort", &MessageCatalogue::msgPowerOffFailedShort, u"无法关闭计算机!"},
    {"msgConfirmDelLog", &MessageCatalogue::msgConfirmDelLog, u"您真的要删除所列事务日志信息吗?"},
    {"msgConfirmDelete", &MessageCatalogue::msgConfirmDelete, u"真的要删除吗?"},
    {"msgDayName", &MessageCatalogue::msgDayName, u"天"},
    {"msgShutSaveCut", &MessageCatalogue::msgShutSaveCut, u"关机文件记录已损坏，只导入了其中一部分."},
    {"msgUpsCharge", &MessageCatalogue::msgUpsCharge, u"电量%s%%"},
    {"msgUpsRuntime", &MessageCatalogue::msgUpsRuntime, u"可用%s分钟"},
    {"msgUpsLowCharging", &MessageCatalogue::msgUpsLowCharging, u"电量低,充电中"},
    {"msgUpsNoAccess", &MessageCatalogue::msgUpsNoAccess,
     u"无权读写UPS设备%s，请安装udev规则（见帮助）。"},
    {"msgUpsNoAccessLine", &MessageCatalogue::msgUpsNoAccessLine, u"无权访问UPS,见帮助"},
    {"msgTestMailText", &MessageCatalogue::msgTestMailText, u"测试邮件"},
    {"msgTestMailWait", &MessageCatalogue::msgTestMailWait, u"正在发送测试邮件..."},
    {"msgTestMailOK", &MessageCatalogue::msgTestMailOK, u"测试邮件已发送。"},
    {"msgTestMailErr", &MessageCatalogue::msgTestMailErr, u"测试邮件发送失败：%s"},
    {"msgDBUpgraded", &MessageCatalogue::msgDBUpgraded, u"数据文件已升级, 新增: %s"},
    {"msgNutLinkLost", &MessageCatalogue::msgNutLinkLost, u"NUT服务器%s连接中断:%s"},
    {"msgNutLinkBack", &MessageCatalogue::msgNutLinkBack, u"NUT服务器%s连接恢复"},
    {"msgNutLoginFail", &MessageCatalogue::msgNutLoginFail, u"NUT服务器%s拒绝登录:%s,关机时它不会等待本机"},
    {"msgHidStandardUps", &MessageCatalogue::msgHidStandardUps, u"%s (标准UPS)"},
    {"msgHidNameAny", &MessageCatalogue::msgHidNameAny, u"留空: 第一台标准UPS"},
    {"msgNutListenFail", &MessageCatalogue::msgNutListenFail, u"NUT服务器无法启动: %s"},
    {"msgNutServerLoginFail", &MessageCatalogue::msgNutServerLoginFail, u"NUT登录被拒绝: 用户%s, 来自%s"},
    {"msgNutFsd", &MessageCatalogue::msgNutFsd, u"已通知NUT从属计算机关机: 等待%s台, 用时%s秒"},
};

// The language taken when neither the program INI file nor the locale picks another; a file of
// this name in the languages folder replaces the built-in texts.
const QString kDefaultLanguage = QStringLiteral("简体中文");

// The process-wide catalogue state, built on the first call to state(). That puts the built-in
// texts in place before any Msg() call, even if LoadMessages never runs.
struct State
{
    MessageCatalogue catalogue;
    // Keeps the default until LoadMessages sets it; languageFile and programFolder stay empty
    // until then.
    QString language = kDefaultLanguage;
    QString languageFile;
    QString programFolder;

    State()
    {
        // Fills every member from the table, so no known message is empty before loading.
        for (const KeyInfo &k : kKeys)
            catalogue.*k.member = QString::fromUtf16(k.text);
    }
};

State &state()
{
    static State s;
    return s;
}

} // namespace

// The reference stays valid for the whole run. LoadMessages overwrites the members in place, so a
// caller that kept the reference sees the loaded texts.
const MessageCatalogue &Msg()
{
    return state().catalogue;
}

const QString &CurrentLanguage()
{
    return state().language;
}

QString LanguageFilePath()
{
    return state().languageFile;
}

QString LanguageProgramFolder()
{
    return state().programFolder;
}

// Returns the first variable that is not empty, so one set to an empty string counts as unset.
// Example: LC_ALL empty, LC_MESSAGES unset and LANG "en_US.UTF-8" give "en_US.UTF-8".
QString DesktopLocaleName()
{
    // The order in which the C library looks for the messages' locale.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return QString();
}

QString LanguageForLocale(const QString &locale, const QString &languagesFolder)
{
    // "zh_CN.UTF-8", "zh_SG@stroke": the language and territory before any
    // codeset or modifier.
    const QString name = locale.section(u'.', 0, 0).section(u'@', 0, 0);
    // An exact, case-sensitive match: "zh_TW", "zh" or an empty locale fall through to the English
    // check.
    if (name == QLatin1String("zh_CN") || name == QLatin1String("zh_SG")) return kDefaultLanguage;
    const QString english = QStringLiteral("English");
    // Only the file's existence is checked, not its content.
    if (QFile::exists(languagesFolder + english + QStringLiteral(".INI"))) return english;
    // No file for this locale: the built-in texts, or a file that replaces them.
    return kDefaultLanguage;
}

void LoadMessages(const QString &programFolder)
{
    QString folder = programFolder;
    // The slash lets the paths below be joined. An empty folder stays empty, so the files are then
    // looked up relative to the current directory.
    if (!folder.isEmpty() && !folder.endsWith(u'/')) folder += u'/';
    State &s = state();
    // An explicit choice in the program INI file wins; without one the
    // desktop's locale chooses.
    s.programFolder = folder;
    // value_or evaluates its argument first, so LanguageForLocale and its file check run even when
    // the INI file holds a choice. An empty LANG value is taken as is and names the file
    // "languages/.INI", whose absence leaves the built-in texts.
    s.language = ChosenLanguage(folder).value_or(
        LanguageForLocale(DesktopLocaleName(), folder + QStringLiteral("languages/")));
    s.languageFile = folder + QStringLiteral("languages/") + s.language + QStringLiteral(".INI");
    // A missing file gives no sections, so every readString below returns its default.
    const IniFile file(s.languageFile);
    const QString section = QStringLiteral("MESSAGES");
    // Every member is assigned again. After a second call, keys missing from the new file fall
    // back to the built-in texts rather than keeping the previous language's words.
    for (const KeyInfo &k : kKeys)
        s.catalogue.*k.member =
            file.readString(section, QString::fromLatin1(k.key), QString::fromUtf16(k.text));
}

const std::vector<std::pair<const char *, QString>> &CatalogueDefaults()
{
    // Built once, on the first call, by a lambda invoked in place. The key pointers point at
    // string literals, so they outlive every caller.
    static const std::vector<std::pair<const char *, QString>> defaults = [] {
        std::vector<std::pair<const char *, QString>> v;
        for (const KeyInfo &k : kKeys)
            v.emplace_back(k.key, QString::fromUtf16(k.text));
        return v;
    }();
    return defaults;
}

// Example: "A%sB%%C%d" with the arguments {"x"} gives "AxB%C%d", and "%s-%s" with {"x"} gives
// "x-".
QString FormatPattern(const QString &pattern, const QStringList &args)
{
    QString out;
    out.reserve(pattern.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A null QChar past the end keeps a trailing lone "%" from matching either pair, so it is
        // copied as written.
        const QChar following = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        if (c == u'%' && following == u's') {
            if (next < args.size()) out += args.at(next);
            // Counts the "%s" even when no argument is left for it, so every later "%s" also gives
            // nothing.
            ++next;
            // Skips the "s" or the second "%" that was consumed together with the "%".
            ++i;
        } else if (c == u'%' && following == u'%') {
            out += u'%';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}
