// The message catalogue: the program's own named texts, loaded from the language file.
#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Every text the program shows, logs or mails in its own words (window
// captions aside). Members are named as the keys of section "MESSAGES".
struct MessageCatalogue
{
    QString msgAlreadyRun;
    QString msgMonStart;
    QString msgVCT1;
    QString msgVCT2;
    QString msgVCT3;
    QString msgVCT4;
    QString msgVCT5;
    QString msgOpenCOMFail;
    QString msgMenuShowHide1;
    QString msgMenuShowHide2;
    QString msgConfirmQuit;
    QString msgMonQuit;
    QString msgacsate1;
    QString msgacsate2;
    QString msgbatsate;
    QString msgconstate1;
    QString msgconstate2;
    QString msgUPSShutdown;
    QString msgUSBWriteErr;
    QString msgNoEmailAddress;
    QString msgEmailBodyLine1;
    QString msgEmailBodyLine2;
    QString msgEmailBodyLine3;
    QString msgEmailBodyLine4;
    QString msgEmailBodyLine5;
    QString msgEmailBodyLine6;
    QString msgEmailBodyLine7;
    QString msgEmailBodyLine8;
    QString msgSendMailOK;
    QString msgSendMailErr;
    QString msgTimeElapse;
    QString msgSysShutDown;
    QString msgShutStepErr;
    QString msgAppStartErr;
    QString msgAppTimeout;
    QString msgPowerOffRefused;
    QString msgPowerOffFailed;
    QString msgPowerOffFailedShort;
    QString msgConfirmDelLog;
    QString msgConfirmDelete;
    QString msgDayName;
    // Beyond the classic set: the auto-save program's record was cut to its bounds.
    QString msgShutSaveCut;
    QString msgUpsCharge;
    QString msgUpsRuntime;
    QString msgUpsLowCharging;
    QString msgUpsNoAccess;
    QString msgUpsNoAccessLine;
    QString msgTestMailText;
    QString msgTestMailWait;
    QString msgTestMailOK;
    QString msgTestMailErr;
    QString msgDBUpgraded;
    QString msgNutLinkLost;
    QString msgNutLinkBack;
    QString msgNutLoginFail;
    // The settings dialog's USB device list: a standard UPS's item, and the
    // hint in the empty product-name box.
    QString msgHidStandardUps;
    QString msgHidNameAny;
    QString msgNutListenFail;
    QString msgNutServerLoginFail;
    QString msgNutFsd;
};

// The loaded catalogue; the built-in texts until LoadMessages() has run.
const MessageCatalogue &Msg();

// Reads the language name from programFolder + "Kestrava.INI" ([SETTINGS]
// LANG; without that key the desktop's choice, LanguageForLocale) and every text from the language file
// programFolder + "languages/" + language + ".INI" ([MESSAGES]), each with its
// built-in default. Missing files, sections or keys are no error.
// programFolder is the folder of the program, ending in "/".
void LoadMessages(const QString &programFolder);

// The desktop's locale for messages: LC_ALL, LC_MESSAGES or LANG, the first
// that is set; empty when none is.
QString DesktopLocaleName();

// The language a program without a choice of its own takes for `locale`:
// "简体中文" for zh_CN and zh_SG, "English" for any other when
// languagesFolder (ending in '/') holds English.INI, "简体中文" (the built-in
// texts, or a file that replaces them) otherwise.
QString LanguageForLocale(const QString &locale, const QString &languagesFolder);

// The language LoadMessages() chose ("简体中文" until it has run).
const QString &CurrentLanguage();

// The language file LoadMessages() chose (empty until it has run); window
// texts are translated from it.
QString LanguageFilePath();

// The program folder LoadMessages() read from, ending in '/' (empty until it
// has run): where the language files and the choice among them are.
QString LanguageProgramFolder();

// The keys with their built-in texts, in catalogue order.
const std::vector<std::pair<const char *, QString>> &CatalogueDefaults();

// Fills a catalogue pattern: each "%s" takes the next argument, "%%" is one
// "%". A translated pattern is not trusted to match its arguments: a "%s"
// without an argument gives the empty text, any other "%" sequence (a lone
// "%", "%d", "%n", ...) stays as written, extra arguments are ignored, and
// inserted arguments are not scanned again.
QString FormatPattern(const QString &pattern, const QStringList &args);
