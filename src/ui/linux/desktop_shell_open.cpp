// Opening a file: executables started detached, anything else through the desktop's associations (xdg-open).
#include "ui/linux/desktop_shell_open.h"

#include "platform/linux/detached_start.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool DesktopShellOpen::Open(const QString &path, QString *error)
{
    const QFileInfo file(path);
    // The desktop would show a script or a binary in an editor, or refuse
    // it: a program the user chose to run is started as a program.
    if (file.isFile() && file.isExecutable()) return StartDetached(file.absoluteFilePath(), error);

    // fromLocalFile, not QUrl(path): a '#' or '?' in a file name is part of
    // the name, not a fragment or a query. A relative URL means nothing to
    // the program that receives it, so the path is made absolute first.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()))) return true;
    if (error) *error = QStringLiteral("the desktop could not open it (is xdg-utils installed?)");
    return false;
}
