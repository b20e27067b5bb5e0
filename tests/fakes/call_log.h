// An ordered record of the calls fakes receive, shared between fakes so a test can check the order of steps.
#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

struct CallLog
{
    QStringList entries;

    void Add(const QString &entry) { entries << entry; }
    // Position of the first entry equal to `entry`, or -1.
    int IndexOf(const QString &entry) const { return entries.indexOf(entry); }
};

// The expected entries of a call log, written as UTF-8 literals.
inline QStringList Entries(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}
