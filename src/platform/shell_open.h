// Opening a file the way the desktop would: a program is run, a document opened with its application.
#pragma once

#include <QString>

class ShellOpen
{
public:
    virtual ~ShellOpen() = default;
    // Runs `path` (a local file) when it is an executable program, otherwise
    // hands it to the desktop; returns without waiting for either. False,
    // with the reason in `error` when given, when it could not be started.
    virtual bool Open(const QString &path, QString *error = nullptr) = 0;
};
