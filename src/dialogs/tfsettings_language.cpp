// The settings dialog's language drop-down: the language files of the program folder, the choice written
// into Kestrava.INI for the next start.
#include "dialogs/tfsettings.h"

#include "lang/languagechoice.h"
#include "lang/messages.h"

#include <QComboBox>
#include <QLabel>

void TfSettings::buildLanguageChoice(QWidget *page)
{
    lLang = new QLabel(QStringLiteral("界面语言："), page);
    lLang->setObjectName(QStringLiteral("lLang"));
    lLang->setGeometry(12, 262, 230, 22);
    cbLang = new QComboBox(page);
    cbLang->setObjectName(QStringLiteral("cbLang"));
    cbLang->setGeometry(250, 262, 200, 22);
    lLang->setBuddy(cbLang);
    lLangNote = new QLabel(QStringLiteral("(重新启动程序后生效)"), page);
    lLangNote->setObjectName(QStringLiteral("lLangNote"));
    lLangNote->setGeometry(250, 288, 280, 22);
}

void TfSettings::loadLanguageChoice()
{
    // The files there now; the choice as the INI file names it, or the
    // language this run took from the desktop.
    const QString folder = LanguageProgramFolder();
    const QStringList names = LanguageFileNames(folder);
    languageShown_ = ChosenLanguage(folder).value_or(CurrentLanguage());
    cbLang->clear();
    cbLang->addItems(names);
    cbLang->setCurrentIndex(names.indexOf(languageShown_));
    cbLang->setEnabled(!names.isEmpty());
}

void TfSettings::storeLanguageChoice()
{
    // Written only when the user picked another one: a program that follows
    // the desktop goes on doing so until the user decides.
    if (cbLang->currentIndex() < 0 || cbLang->currentText() == languageShown_) return;
    ChooseLanguage(LanguageProgramFolder(), cbLang->currentText());
    languageShown_ = cbLang->currentText();
}
