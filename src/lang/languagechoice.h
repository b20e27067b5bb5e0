// The language files a program folder offers, and the language chosen in its INI file.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The names of the language files in programFolder + "languages/" (each
// file name without ".INI"), sorted. programFolder ends in '/'.
QStringList LanguageFileNames(const QString &programFolder);

// [SETTINGS] LANG of programFolder + "Kestrava.INI"; nothing when the file or
// the key is missing (an empty value is a choice).
std::optional<QString> ChosenLanguage(const QString &programFolder);

// Writes [SETTINGS] LANG, read at the next start. Throws IniWriteError.
void ChooseLanguage(const QString &programFolder, const QString &language);
