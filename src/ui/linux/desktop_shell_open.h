// Opening a file: executables started detached, anything else through the desktop's associations (xdg-open).
#pragma once

#include "platform/shell_open.h"

class DesktopShellOpen final : public ShellOpen
{
public:
    bool Open(const QString &path, QString *error = nullptr) override;
};
