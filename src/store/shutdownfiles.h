// Import of the auto-save program's record (SHUTSAVE.INI) into CloseFiles.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class EventLog;
class IniFile;
class RecordSet;

// The record the auto-save program leaves in the program folder, where both
// programs look for it.
QString ShutdownRecordPath(const QString &programFolder);

class ShutdownFilesImport
{
public:
    // Opens the viewer (modally, or once the caller's handler has returned).
    using ViewerOpener = std::function<void()>;

    // Bounds of a record's counts; larger ones are read as the bound and the
    // event log says the record was cut.
    static constexpr int kMaxApplications = 256;
    static constexpr int kMaxFilesPerApplication = 4096;

    ShutdownFilesImport(QString recordPath, RecordSet &tCloseFiles, EventLog &log, ViewerOpener openViewer);

    // Called on the clock's ticks until it returns, also while the viewer it
    // opened is still open. A new record (ShowMsg not 0) replaces the rows of
    // CloseFiles, is marked as read in the file and then shown; anything else
    // does nothing. When the mark cannot be written the record is still shown
    // once, and not again while the file stays as it is. The rows are
    // replaced all at once or not at all; a store failure reaches the caller,
    // with the record marked as read all the same.
    void ImportShutdownFiles();

private:
    QByteArray readRecordBytes() const;
    // Replaces the rows of CloseFiles in one transaction; true when a count
    // was cut to its bound.
    bool replaceRows(const IniFile &ini);
    void markRead(IniFile &ini);

    QString path_;
    RecordSet &closeFiles_;
    EventLog &log_;
    ViewerOpener openViewer_;
    // A record shown although its ShowMsg could not be reset.
    std::optional<QByteArray> shownUnmarked_;
};
