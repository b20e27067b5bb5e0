// Starting a program that runs on by itself: not awaited, not our child, its output not ours.
#include "platform/linux/detached_start.h"

#include <QFileInfo>
#include <QProcess>

bool StartDetached(const QString &path, QString *error)
{
    QProcess process;
    process.setProgram(path);
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    // Our stdout may be a terminal or a pipe that closes when we end; the
    // program must neither write into our output nor die of SIGPIPE with it.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Detached: started through an intermediate process, so it is never our
    // zombie and outlives us; a failed exec is still reported here.
    if (process.startDetached()) return true;
    if (error) *error = process.errorString();
    return false;
}
