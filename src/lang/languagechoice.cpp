// The language files a program folder offers, and the language chosen in its INI file.
#include "lang/languagechoice.h"

#include "lang/inifile.h"

#include <QDir>

namespace {

const QString kSettings = QStringLiteral("SETTINGS");
const QString kLang = QStringLiteral("LANG");

QString ProgramIni(const QString &programFolder)
{
    return programFolder + QStringLiteral("Kestrava.INI");
}

} // namespace

QStringList LanguageFileNames(const QString &programFolder)
{
    // Exactly the ".INI" files: the names the loader can open again.
    const QDir languages(programFolder + QStringLiteral("languages"));
    QStringList names;
    for (const QString &file : languages.entryList(QDir::Files, QDir::Name))
        if (file.endsWith(QLatin1String(".INI")) && file.size() > 4) names << file.chopped(4);
    return names;
}

std::optional<QString> ChosenLanguage(const QString &programFolder)
{
    const IniFile ini(ProgramIni(programFolder));
    if (!ini.sectionKeys(kSettings).contains(kLang, Qt::CaseInsensitive)) return std::nullopt;
    return ini.readString(kSettings, kLang, QString());
}

void ChooseLanguage(const QString &programFolder, const QString &language)
{
    IniFile(ProgramIni(programFolder)).writeString(kSettings, kLang, language);
}
