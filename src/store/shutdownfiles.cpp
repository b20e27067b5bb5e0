// Import of the auto-save program's record (SHUTSAVE.INI) into CloseFiles.
#include "store/shutdownfiles.h"

#include "lang/inifile.h"
#include "lang/messages.h"
#include "store/database.h"
#include "store/eventlog.h"
#include "store/recordset.h"

#include <QDir>
#include <QFile>

namespace {

const QString kMain = QStringLiteral("Main");

} // namespace

QString ShutdownRecordPath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("SHUTSAVE.INI"));
}

ShutdownFilesImport::ShutdownFilesImport(QString recordPath, RecordSet &tCloseFiles, EventLog &log,
                                         ViewerOpener openViewer)
    : path_(std::move(recordPath)), closeFiles_(tCloseFiles), log_(log), openViewer_(std::move(openViewer))
{
}

QByteArray ShutdownFilesImport::readRecordBytes() const
{
    QFile file(path_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ShutdownFilesImport::ImportShutdownFiles()
{
    if (shownUnmarked_) {
        if (readRecordBytes() == *shownUnmarked_) return;
        shownUnmarked_.reset(); // the auto-save program has written a new record
    }
    IniFile ini(path_);
    if (ini.readInteger(kMain, QStringLiteral("ShowMsg"), 0) == 0) return;

    bool cut = false;
    try {
        cut = replaceRows(ini);
    } catch (const std::exception &) {
        // A damaged record is not read again at every start: marked as read,
        // and the failure reaches the caller.
        markRead(ini);
        throw;
    }
    // Marked as read before the viewer opens: the clock re-enters this while
    // the viewer is open and must then find nothing new.
    markRead(ini);
    if (cut) log_.LogEvent(Msg().msgShutSaveCut);
    if (openViewer_) openViewer_();
}

bool ShutdownFilesImport::replaceRows(const IniFile &ini)
{
    // The counts come from another program's file: a damaged one could ask
    // for billions of rows.
    bool cut = false;
    auto bounded = [&cut](int count, int bound) {
        if (count <= bound) return count;
        cut = true;
        return bound;
    };
    const int apps = bounded(ini.readInteger(kMain, QStringLiteral("AppNumber"), 0), kMaxApplications);

    // All or nothing: a failure halfway leaves the list as it was.
    Database &db = closeFiles_.connection();
    db.exec(QStringLiteral("BEGIN"));
    try {
        closeFiles_.requery();
        closeFiles_.first();
        while (!closeFiles_.isEmpty())
            closeFiles_.deleteCurrent();

        for (int i = 0; i < apps; ++i) {
            const QString section = ini.readString(kMain, QStringLiteral("App%1").arg(i), QString());
            if (section.isEmpty()) continue;
            const int files =
                bounded(ini.readInteger(section, QStringLiteral("FileNumber"), 0), kMaxFilesPerApplication);
            const QString title = ini.readString(section, QStringLiteral("Title"), section);
            // An application without documents still gets one row, with its title.
            int j = 0;
            do {
                closeFiles_.append();
                closeFiles_.setValue(QStringLiteral("pathfilename"), title);
                closeFiles_.setValue(QStringLiteral("filename"),
                                     files > 0 ? ini.readString(section, QStringLiteral("File%1").arg(j), QString())
                                               : QString());
                closeFiles_.post();
            } while (++j < files);
        }
        db.exec(QStringLiteral("COMMIT"));
    } catch (const std::exception &) {
        closeFiles_.cancel();
        try {
            db.exec(QStringLiteral("ROLLBACK"));
            closeFiles_.requery(); // the rows as they are stored again
        } catch (const std::exception &) {
            // the first failure is the one to tell
        }
        throw;
    }
    return cut;
}

void ShutdownFilesImport::markRead(IniFile &ini)
{
    try {
        ini.writeString(kMain, QStringLiteral("ShowMsg"), QStringLiteral("0"));
    } catch (const IniWriteError &) {
        shownUnmarked_ = readRecordBytes();
    }
}
