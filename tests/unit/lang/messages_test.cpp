// Message catalogue: built-in texts, loading from the INI files, pattern filling.
#include "lang/messages.h"
#include "support/inifiles.h"

#include <set>

namespace {

// Each row links one catalogue key to the MessageCatalogue member it should fill and to its
// built-in text. That lets one table drive the byte check, the fill-by-key check and every default
// check below.
struct Expected
{
    // This is the key as written in [MESSAGES] and in CatalogueDefaults(). Rows must follow the
    // same order as CatalogueDefaults(), because BuiltInTextsAreExactBytes compares the two
    // position by position.
    const char *key;
    // This is read as Msg().*member, so each check looks at the exact field the key is meant to
    // fill, not at a lookup by name.
    QString MessageCatalogue::*member;
    // These are the GB2312 bytes as lower-case hex. They are compared as a string with
    // gb::encode(...).toHex(), which writes lower case, so any upper-case digit here would fail.
    const char *gb2312Hex;
};

// The built-in texts as GB2312 bytes, taken from the program's text table.
const Expected kExpected[] = {
    {"msgAlreadyRun", &MessageCatalogue::msgAlreadyRun, "b3ccd0f2d2d1d4dad4cbd0d0d6d021"},
    {"msgMonStart", &MessageCatalogue::msgMonStart, "bce0bfd8cfb5cdb3c6f4b6af2e"},
    {"msgVCT1", &MessageCatalogue::msgVCT1, "d2d1bfaac6f4a3ba"},
    {"msgVCT2", &MessageCatalogue::msgVCT2, "beafb1a82e"},
    {"msgVCT3", &MessageCatalogue::msgVCT3, "d3cabcfecda8d6aa2e"},
    {"msgVCT4", &MessageCatalogue::msgVCT4, "d7d4b6afb9d8bbfa"},
    {"msgVCT5", &MessageCatalogue::msgVCT5, "bce0bfd8b6cbbfda3a"},
    {"msgOpenCOMFail", &MessageCatalogue::msgOpenCOMFail, "b4f2bfaab4aebfda2573caa7b0dc"},
    {"msgMenuShowHide1", &MessageCatalogue::msgMenuShowHide1, "b9d8b1d52fd2feb2d8d6f7b4b0bfda28264329"},
    {"msgMenuShowHide2", &MessageCatalogue::msgMenuShowHide2, "b4f2bfaa2fcfd4cabed6f7b4b0bfda28264f29"},
    {"msgConfirmQuit", &MessageCatalogue::msgConfirmQuit, "d5e6b5c4d2aacdcbb3f62573c2f03f"},
    {"msgMonQuit", &MessageCatalogue::msgMonQuit, "bce0bfd8cfb5cdb3cdcbb3f6"},
    {"msgacsate1", &MessageCatalogue::msgacsate1, "cad0b5e7cae4c8eb"},
    {"msgacsate2", &MessageCatalogue::msgacsate2, "cad0b5e7d5fdb3a3"},
    {"msgbatsate", &MessageCatalogue::msgbatsate, "b5e7b3d8b5e7d1b9"},
    {"msgconstate1", &MessageCatalogue::msgconstate1, "c1acbdd30955505309d5fdb3a3"},
    {"msgconstate2", &MessageCatalogue::msgconstate2, "55505309c1acbdd3b6cfbfaa"},
    {"msgUPSShutdown", &MessageCatalogue::msgUPSShutdown, "555053c7bfd6c6b9d8b1d5"},
    {"msgUSBWriteErr", &MessageCatalogue::msgUSBWriteErr, "d0b4cafdbeddb5bd555342c9e8b1b8b4edcef3"},
    {"msgNoEmailAddress", &MessageCatalogue::msgNoEmailAddress, "beafb1a82573cedecdb6b5ddd3cacfe4b5d8d6b721"},
    {"msgEmailBodyLine1", &MessageCatalogue::msgEmailBodyLine1, "c7d7b0aeb5c425733a3c62723e"},
    {"msgEmailBodyLine2", &MessageCatalogue::msgEmailBodyLine2, "a1a1a1a1c4fabac3213c62723e"},
    {"msgEmailBodyLine3", &MessageCatalogue::msgEmailBodyLine3,
     "a1a1a1a13c623e25733c2f623ecff2c4fab1a8b8e6d2bbb8f6bdf4bcb1cac2bcfea3ba3c62723e"},
    {"msgEmailBodyLine4", &MessageCatalogue::msgEmailBodyLine4, "3c62723e"},
    {"msgEmailBodyLine5", &MessageCatalogue::msgEmailBodyLine5,
     "a1a1a1a13c666f6e7409636f6c6f723d236666303030303e3c623e25733c2f623e3c2f666f6e743e3c62723e"},
    {"msgEmailBodyLine6", &MessageCatalogue::msgEmailBodyLine6, "3c62723e"},
    {"msgEmailBodyLine7", &MessageCatalogue::msgEmailBodyLine7,
     "a1a1a1a1b7a2c9facab1bce4a3ba3c623e25733c2f623e3c62723e"},
    {"msgEmailBodyLine8", &MessageCatalogue::msgEmailBodyLine8,
     "a1a1a1a13c666f6e7409636f6c6f723d233730373037303ed5e2cac7cfb5cdb3d7d4b6afb7a2cbcdb5c4d3cabcfea3acc7ebc9f"
     "7d6d8a3a13c2f666f6e743e3c62723e"},
    {"msgSendMailOK", &MessageCatalogue::msgSendMailOK, "d3cabcfeb7a2cbcdb3c9b9a6a3a1"},
    {"msgSendMailErr", &MessageCatalogue::msgSendMailErr, "d3cabcfeb7a2cbcdcaa7b0dca3a1"},
    {"msgTimeElapse", &MessageCatalogue::msgTimeElapse, "b9d8bbfab5b9bcc6cab1092573"},
    {"msgSysShutDown", &MessageCatalogue::msgSysShutDown, "cfb5cdb3c7bfd6c6b9d8b1d5"},
    {"msgShutStepErr", &MessageCatalogue::msgShutStepErr, "b9d8bbfab2bdd6e82573caa7b0dc3a202573"},
    {"msgAppStartErr", &MessageCatalogue::msgAppStartErr, "cedeb7a8c6f4b6afb3ccd0f225733a202573"},
    {"msgAppTimeout", &MessageCatalogue::msgAppTimeout, "b3ccd0f22573ceb4d4da2573b7d6d6d3c4dabde1caf82c20d2d1b1bbd6d5d6b9"},
    {"msgPowerOffRefused", &MessageCatalogue::msgPowerOffRefused, "b9d8bbfac7ebc7f3b1bbbedcbef8282573293a202573"},
    {"msgPowerOffFailed", &MessageCatalogue::msgPowerOffFailed, "cedeb7a8b9d8b1d5bcc6cbe3bbfa2120c7ebb1a3b4e6cec4bcfeb2a2cad6b6afb9d8bbfa2e"},
    {"msgPowerOffFailedShort", &MessageCatalogue::msgPowerOffFailedShort, "cedeb7a8b9d8b1d5bcc6cbe3bbfa21"},
    {"msgConfirmDelLog", &MessageCatalogue::msgConfirmDelLog,
     "c4fad5e6b5c4d2aac9beb3fdcbf9c1d0cac2cef1c8d5d6bed0c5cfa2c2f03f"},
    {"msgConfirmDelete", &MessageCatalogue::msgConfirmDelete, "d5e6b5c4d2aac9beb3fdc2f03f"},
    {"msgDayName", &MessageCatalogue::msgDayName, "ccec"},
    {"msgShutSaveCut", &MessageCatalogue::msgShutSaveCut, "b9d8bbfacec4bcfebcc7c2bcd2d1cbf0bbb5a3acd6bbb5bcc8ebc1cbc6e4d6d0d2bbb2bfb7d62e"},
    {"msgUpsCharge", &MessageCatalogue::msgUpsCharge, "b5e7c1bf25732525"},
    {"msgUpsRuntime", &MessageCatalogue::msgUpsRuntime, "bfc9d3c32573b7d6d6d3"},
    {"msgUpsLowCharging", &MessageCatalogue::msgUpsLowCharging, "b5e7c1bfb5cd2cb3e4b5e7d6d0"},
    {"msgUpsNoAccess", &MessageCatalogue::msgUpsNoAccess, "cedec8a8b6c1d0b4555053c9e8b1b82573a3acc7ebb0b2d7b075646576b9e6d4f2a3a8bcfbb0efd6faa3a9a1a3"},
    {"msgUpsNoAccessLine", &MessageCatalogue::msgUpsNoAccessLine, "cedec8a8b7c3ceca5550532cbcfbb0efd6fa"},
    {"msgTestMailText", &MessageCatalogue::msgTestMailText, "b2e2cad4d3cabcfe"},
    {"msgTestMailWait", &MessageCatalogue::msgTestMailWait, "d5fdd4dab7a2cbcdb2e2cad4d3cabcfe2e2e2e"},
    {"msgTestMailOK", &MessageCatalogue::msgTestMailOK, "b2e2cad4d3cabcfed2d1b7a2cbcda1a3"},
    {"msgTestMailErr", &MessageCatalogue::msgTestMailErr, "b2e2cad4d3cabcfeb7a2cbcdcaa7b0dca3ba2573"},
    {"msgDBUpgraded", &MessageCatalogue::msgDBUpgraded, "cafdbeddcec4bcfed2d1c9fdbcb62c20d0c2d4f63a202573"},
    {"msgNutLinkLost", &MessageCatalogue::msgNutLinkLost, "4e5554b7fecef1c6f72573c1acbdd3d6d0b6cf3a2573"},
    {"msgNutLinkBack", &MessageCatalogue::msgNutLinkBack, "4e5554b7fecef1c6f72573c1acbdd3bbd6b8b4"},
    {"msgNutLoginFail", &MessageCatalogue::msgNutLoginFail, "4e5554b7fecef1c6f72573bedcbef8b5c7c2bc3a25732cb9d8bbfacab1cbfcb2bbbbe1b5c8b4fdb1bebbfa"},
    {"msgHidStandardUps", &MessageCatalogue::msgHidStandardUps, "25732028b1ead7bc55505329"},
    {"msgHidNameAny", &MessageCatalogue::msgHidNameAny, "c1f4bfd53a20b5dad2bbcca8b1ead7bc555053"},
    {"msgNutListenFail", &MessageCatalogue::msgNutListenFail, "4e5554b7fecef1c6f7cedeb7a8c6f4b6af3a202573"},
    {"msgNutServerLoginFail", &MessageCatalogue::msgNutServerLoginFail, "4e5554b5c7c2bcb1bbbedcbef83a20d3c3bba725732c20c0b4d7d42573"},
    {"msgNutFsd", &MessageCatalogue::msgNutFsd, "d2d1cda8d6aa4e5554b4d3caf4bcc6cbe3bbfab9d8bbfa3a20b5c8b4fd2573cca82c20d3c3cab12573c3eb"},
};

// Turns the row's bytes back into text with the same gb codec the program uses. The result is the
// QString a member holds when no language file overrides its key.
QString expectedText(const Expected &e)
{
    return gb::decode(QByteArray::fromHex(e.gb2312Hex));
}

// Checks every member against its built-in text. why names the scenario in each failure message,
// so several tests can share this helper.
void expectAllDefaults(const char *why)
{
    for (const Expected &e : kExpected)
        EXPECT_EQ(Msg().*e.member, expectedText(e)) << why << ": " << e.key;
}

} // namespace

// Checks the table against CatalogueDefaults() in both directions: the same count, the same keys
// in the same order, each text encoding to exactly the listed bytes and fitting in GB2312, and no
// key listed twice.
TEST(MessageCatalogue, BuiltInTextsAreExactBytes)
{
    const auto &defaults = CatalogueDefaults();
    // ASSERT stops the test here on a size mismatch. The loop below indexes kExpected by the
    // positions of defaults, so a longer defaults list would read past the array.
    ASSERT_EQ(defaults.size(), std::size(kExpected));
    std::set<std::string> keys;
    for (size_t i = 0; i < defaults.size(); ++i) {
        const Expected &e = kExpected[i];
        EXPECT_STREQ(defaults[i].first, e.key);
        // Encoding the built-in text, rather than decoding the hex, means the whole text must turn
        // into exactly these bytes.
        EXPECT_EQ(gb::encode(defaults[i].second).toHex(), QByteArray(e.gb2312Hex)) << e.key;
        EXPECT_TRUE(gb::representable(defaults[i].second)) << e.key;
        keys.insert(defaults[i].first);
    }
    // The set drops repeated keys, so a repeat shows as a smaller count. For example, 10 entries
    // with one key listed twice give a set of 9.
    EXPECT_EQ(keys.size(), defaults.size()) << "keys are unique";
}

// With an empty folder, no Kestrava.INI and no language files, the language falls back to 简体中文 and
// every member keeps its built-in text.
TEST(MessageCatalogue, NoIniFilesGiveTheDefaultLanguageAndTexts)
{
    IniFolder dir;
    LoadMessages(dir.folder());
    EXPECT_EQ(CurrentLanguage(), QStringLiteral("简体中文"));
    // The path is still formed as folder plus languages/<language>.INI, even though that file does
    // not exist.
    EXPECT_EQ(LanguageFilePath(), dir.folder() + QStringLiteral("languages/简体中文.INI"));
    expectAllDefaults("no files");
}

// Without a choice in Kestrava.INI the desktop's locale picks the shipped
// file; an explicit LANG (even an empty one) always wins.
TEST(MessageCatalogue, WithoutAChoiceTheDesktopsLocalePicksTheLanguage)
{
    // Each row gives the three locale variables in the order LocaleVariables takes them, the
    // Kestrava.INI text, whether English.INI exists, and the expected language and msgMonStart
    // text.
    struct Case
    {
        const char *why;
        const char *lcAll, *lcMessages, *lang;
        const char *ini;  // Kestrava.INI, or none
        bool englishFile; // languages/English.INI is there
        QString language;
        QString start;
    };
    const QString zh = QStringLiteral("简体中文");
    const QString en = QStringLiteral("English");
    const QString zhStart = QStringLiteral("监控系统启动.");
    const QString enStart = QStringLiteral("Monitoring started.");
    // The rows pin down the lookup. The first variable that is set decides: in "LC_ALL comes
    // first", zh_CN beats en_GB and en_US. zh_CN, zh_SG and zh_CN@stroke lead to Chinese, while
    // zh_TW, de_DE and an unset locale lead to English. An English desktop with no English.INI
    // ends on 简体中文. Any LANG key in [SETTINGS], in any case and even when empty, overrides the
    // locale.
    const Case cases[] = {
        {"an English desktop", nullptr, nullptr, "en_US.UTF-8", nullptr, true, en, enStart},
        {"a Chinese desktop", nullptr, nullptr, "zh_CN.UTF-8", nullptr, true, zh, zhStart},
        {"Singapore reads Simplified Chinese", nullptr, nullptr, "zh_SG.GB2312", nullptr, true, zh, zhStart},
        {"Taiwan is another locale", nullptr, nullptr, "zh_TW.UTF-8", nullptr, true, en, enStart},
        {"LC_ALL comes first", "zh_CN.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", nullptr, true, zh, zhStart},
        {"then LC_MESSAGES", nullptr, "zh_CN@stroke", "de_DE.UTF-8", nullptr, true, zh, zhStart},
        {"no locale set at all", nullptr, nullptr, nullptr, nullptr, true, en, enStart},
        {"no English file: the built-in texts", nullptr, nullptr, "en_US.UTF-8", nullptr, false, zh, zhStart},
        {"an INI without LANG", nullptr, nullptr, "en_US.UTF-8", "[settings]\nShutDownUPS=0\n", true, en, enStart},
        {"an explicit LANG wins over English", nullptr, nullptr, "en_US.UTF-8", "[SETTINGS]\nLANG=简体中文\n", true,
         zh, zhStart},
        {"an explicit LANG wins over Chinese", "zh_CN.UTF-8", nullptr, nullptr, "[SETTINGS]\nlang=English\n", true,
         en, enStart},
        {"an empty LANG is a choice too", nullptr, nullptr, "en_US.UTF-8", "[SETTINGS]\nLANG=\n", true, QString(),
         zhStart},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets a fresh folder, so a file written for one row cannot reach the next.
        IniFolder dir;
        // The Chinese file exists in every case; only English.INI depends on the row.
        dir.write(QStringLiteral("languages/简体中文.INI"), QStringLiteral("[MESSAGES]\nmsgMonStart=监控系统启动.\n"));
        if (c.englishFile)
            dir.write(QStringLiteral("languages/English.INI"),
                      QStringLiteral("[MESSAGES]\nmsgMonStart=Monitoring started.\n"));
        // A null ini means no Kestrava.INI at all, which is not the same as a file with no LANG
        // key, as the "an INI without LANG" row shows.
        if (c.ini) dir.write(QStringLiteral("Kestrava.INI"), QString::fromUtf8(c.ini));
        {
            // The inner scope keeps these locale values around the LoadMessages call only. The
            // expectations afterwards read the language and texts that the load stored.
            const LocaleVariables locale(c.lcAll, c.lcMessages, c.lang);
            LoadMessages(dir.folder());
        }
        // In the "an empty LANG" row this is an empty name rather than the 简体中文 fallback, because
        // an explicit empty choice is kept as given.
        EXPECT_EQ(CurrentLanguage(), c.language);
        EXPECT_EQ(Msg().msgMonStart, c.start);
    }
    IniFolder none;
    // Loading from a none/ subfolder that is never written restores the built-in texts, so later
    // tests do not start with English loaded.
    LoadMessages(none.folder() + QStringLiteral("none/")); // back to the built-in texts
}

// Writes T-<key> for every key into one file, so each member must end up with its own key's value.
// For example, msgVCT1 must read "T-msgVCT1"; a member filled from a neighbouring key would show
// the wrong suffix.
TEST(MessageCatalogue, EveryKeyFillsItsOwnMember)
{
    IniFolder dir;
    QString file = QStringLiteral("[MESSAGES]\n");
    for (const Expected &e : kExpected)
        file += QString::fromLatin1(e.key) + QStringLiteral("=T-") + QString::fromLatin1(e.key) + u'\n';
    dir.write(QStringLiteral("languages/简体中文.INI"), file);
    LoadMessages(dir.folder());
    for (const Expected &e : kExpected)
        EXPECT_EQ(Msg().*e.member, QStringLiteral("T-") + QString::fromLatin1(e.key));
}

// This exercises the reader's tolerance: lower-case section names, a key in capitals, CRLF line
// ends, blanks around = and the value, surrounding quotes, and a language name with no shipped
// file.
TEST(MessageCatalogue, LanguageFileSetsSomeKeys)
{
    IniFolder dir;
    // lower-case section headers in both files; GB2312 language name
    dir.write(QStringLiteral("Kestrava.INI"),
              QStringLiteral("[settings]\r\nShutDownUPS=1\r\nlang = 繁体 \r\n"));
    // msgDayName under [other] must not count. Only the messages section is read, so the loop
    // below still expects its built-in text.
    dir.write(QStringLiteral("languages/繁体.INI"), QStringLiteral("[other]\nmsgDayName=wrong\n"
                                                                   "[messages]\n"
                                                                   "MSGMONSTART = \"监控开始\" \n"
                                                                   "msgVCT2=\n"
                                                                   "msgSendMailOK='ok!'\n"));
    LoadMessages(dir.folder());
    // "lang = 繁体 " yields 繁体: the blanks on both sides of the value are dropped before the name is
    // used for the path.
    EXPECT_EQ(CurrentLanguage(), QStringLiteral("繁体"));
    EXPECT_EQ(LanguageFilePath(), dir.folder() + QStringLiteral("languages/繁体.INI"));
    // MSGMONSTART matches msgMonStart despite its case, and the value loses both its outer blanks
    // and its double quotes.
    EXPECT_EQ(Msg().msgMonStart, QStringLiteral("监控开始"));
    EXPECT_EQ(Msg().msgVCT2, QString()) << "present and empty is not the default";
    // Single quotes are stripped in the same way, so 'ok!' becomes ok!.
    EXPECT_EQ(Msg().msgSendMailOK, QStringLiteral("ok!"));
    for (const Expected &e : kExpected) {
        const std::string k = e.key;
        // Every key not set in [messages] still holds its built-in text, including msgDayName from
        // [other].
        if (k != "msgMonStart" && k != "msgVCT2" && k != "msgSendMailOK") {
            EXPECT_EQ(Msg().*e.member, expectedText(e)) << e.key;
        }
    }
}

// A chosen language whose file is missing keeps the built-in texts. The Chinese file is not used
// as a substitute, since its "not this one" would then appear, yet the reported language is still
// English.
TEST(MessageCatalogue, LanguageWithoutAFileKeepsTheDefaults)
{
    IniFolder dir;
    dir.write(QStringLiteral("Kestrava.INI"), QStringLiteral("[SETTINGS]\nLANG=English\n"));
    dir.write(QStringLiteral("languages/简体中文.INI"),
              QStringLiteral("[MESSAGES]\nmsgMonStart=not this one\n"));
    LoadMessages(dir.folder());
    EXPECT_EQ(CurrentLanguage(), QStringLiteral("English"));
    expectAllDefaults("no English.INI");
}

// Only %s takes an argument, in order, and %% becomes one %. A missing argument gives empty text,
// extra arguments are dropped, and other % sequences and a trailing % are copied as written. For
// example, "%%s" with x turns %% into %, then copies s, giving "%s" with x unused.
TEST(FormatPattern, FillsAndNeverReadsPastItsArguments)
{
    struct Row
    {
        const char *why;
        QString pattern;
        QStringList args;
        QString want;
    };
    // The "inserted text is not scanned again" row shows that an argument containing %s or %% is
    // copied literally and never treated as part of the pattern.
    const Row rows[] = {
        {"one argument", "打开串口%s失败", {"/dev/ttyUSB0"}, "打开串口/dev/ttyUSB0失败"},
        {"arguments in order", "%s-%s", {"a", "b"}, "a-b"},
        {"%% is one %", "100%% %s", {"x"}, "100% x"},
        {"%%s is a % and an s", "%%s", {"x"}, "%s"},
        {"missing argument is empty", "%s and %s", {"a"}, "a and "},
        {"no arguments at all", "%s%s", {}, ""},
        {"extra arguments ignored", "%s", {"a", "b"}, "a"},
        {"other conversions stay as written", "%d %n %x %S", {"a"}, "%d %n %x %S"},
        {"a lone trailing %", "50%", {"a"}, "50%"},
        {"inserted text is not scanned again", "%s|%s", {"%s%%", "b"}, "%s%%|b"},
        {"TAB pattern", "关机倒计时\t%s", {"1: 2"}, "关机倒计时\t1: 2"},
        {"empty pattern", "", {"a"}, ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(FormatPattern(r.pattern, r.args), r.want) << r.why;
}
