// Test helper: INI files written as GB2312 bytes into a temporary folder.
#pragma once

#include "lang/gb2312.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
#include <vector>

// The QTemporaryDir is removed with all its files when the IniFolder is destroyed.
class IniFolder
{
public:
    QString path(const QString &name) const { return dir_.path() + u'/' + name; }
    QString folder() const { return dir_.path() + u'/'; }

    QString writeBytes(const QString &name, const QByteArray &bytes) const
    {
        const QString p = path(name);
        // Missing parent folders are created, so a name like "sub/a.ini" works.
        QDir().mkpath(QFileInfo(p).path());
        QFile f(p);
        // A failed open is a non-fatal test failure that names the path; the path is still
        // returned.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << p.toStdString();
        f.write(bytes);
        return p;
    }

    QString write(const QString &name, const QString &text) const
    {
        // The text is encoded to GB2312 bytes by gb::encode before it is written.
        return writeBytes(name, gb::encode(text));
    }

    QByteArray read(const QString &name) const
    {
        QFile f(path(name));
        // A missing file reads as an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir_;
};

// Sets the locale variables for one case and puts the old ones back after it.
class LocaleVariables
{
public:
    LocaleVariables(const char *lcAll, const char *lcMessages, const char *lang)
    {
        const std::pair<const char *, const char *> values[] = {
            {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
        for (const auto &[name, value] : values) {
            // Both the old value and whether the variable was set are kept, because an empty
            // variable and an unset one differ.
            saved_.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
            // A null argument means the variable is unset for the case.
            if (value)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    ~LocaleVariables()
    {
        // Variables that were unset before are unset again rather than left empty.
        for (const auto &[name, value, set] : saved_) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

private:
    std::vector<std::tuple<const char *, QByteArray, bool>> saved_;
};
