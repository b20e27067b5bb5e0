// The database a new installation starts with: schema, default settings, artwork.
#include "store/defaultdb.h"

#include "store/database.h"
#include "store/schema.h"
#include "store/settingscolumns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// Image indexes the main window addresses (0 to 31).
constexpr int kImagesExpected = 32;

// The declared default of every settings column, in one row.
void writeSettings(Database &db)
{
    // Names and placeholders are built in one pass over kSettingColumns, so the Nth name pairs
    // with ?N; three columns give "a,b,c" and "?1,?2,?3".
    QStringList columns;
    QStringList marks;
    for (const SettingColumn &column : kSettingColumns) {
        columns.append(QLatin1String(column.name));
        // The size is read after the append, so the first mark is ?1, matching the 1-based bind
        // index below.
        marks.append(QStringLiteral("?%1").arg(columns.size()));
    }
    Statement insert = db.prepare(QStringLiteral("INSERT INTO Settings(%1) VALUES(%2)")
                                      .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    // The second loop walks the same array in the same order, and the pre-increment makes the
    // first bind index 1.
    int index = 0;
    for (const SettingColumn &column : kSettingColumns)
        insert.bind(++index, DefaultValue(column));
    insert.step();
}

// NN.bmp files of folder by their number.
QMap<int, QString> findImages(const QString &folder)
{
    QMap<int, QString> images;
    // An empty folder name gives an empty map, which the caller reports as no artwork.
    if (folder.isEmpty()) return images;
    // Two to four digits then .bmp, in any case: "07.BMP" and "123.bmp" match, "7.bmp" does not.
    static const QRegularExpression name(QStringLiteral("^(\\d{2,4})\\.bmp$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // The name-sorted listing makes it fixed which file of a clashing pair is met first.
    const QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch()) continue;
        // "07" and "007" both give 7, and such a clash throws rather than keeping one file.
        const int number = match.captured(1).toInt();
        if (images.contains(number))
            throw StoreError(QStringLiteral("two images numbered %1 in %2: %3 and %4")
                                 .arg(number)
                                 .arg(folder, QFileInfo(images[number]).fileName(), file));
        // QMap keeps its keys sorted, so the rows are later written in ascending number order.
        images.insert(number, QDir(folder).filePath(file));
    }
    return images;
}

int writeImages(Database &db, const QMap<int, QString> &images)
{
    // One statement is prepared once and reused for every image.
    Statement insert = db.prepare(QStringLiteral("INSERT INTO imglst(IMGID, imgdat) VALUES(?1, ?2)"));
    for (auto it = images.constBegin(); it != images.constEnd(); ++it) {
        QFile file(it.value());
        if (!file.open(QIODevice::ReadOnly))
            throw StoreError(QStringLiteral("cannot read %1: %2").arg(it.value(), file.errorString()));
        const QByteArray bytes = file.readAll();
        // The main window decodes every row as a bitmap file; anything else is a build fault.
        if (bytes.size() < 54 || !bytes.startsWith("BM"))
            throw StoreError(QStringLiteral("%1 is not a BMP file").arg(it.value()));
        // Resetting lets the statement run again after the previous row's step, before the new
        // values are bound.
        insert.reset();
        insert.bind(1, it.key());
        insert.bind(2, bytes);
        insert.step();
    }
    // Every map entry is either inserted or throws, so the map size is the number of rows written.
    return int(images.size());
}

void removeWithCompanions(const QString &path)
{
    // The empty suffix removes the file itself, and the others are SQLite's companion files;
    // removing a file that is not there only returns false.
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QLatin1String(suffix));
}

} // namespace

DefaultDatabaseResult WriteDefaultDatabase(const QString &path, const QString &imageFolder)
{
    DefaultDatabaseResult result;
    const QFileInfo target(path);
    // The parent folder must exist before the temporary file is created in it and renamed.
    QDir().mkpath(target.absolutePath());
    // The temporary file sits beside the target and carries the process id (for example
    // app.db.new-4242), so two processes do not share one and the rename stays within one folder.
    const QString temp = target.absoluteFilePath() + QStringLiteral(".new-%1").arg(::getpid());
    // Leftovers from an earlier failed run with the same process id are cleared first.
    removeWithCompanions(temp);
    try {
        // Images are collected before anything is created, so a numbering clash throws before any
        // file exists.
        const QMap<int, QString> images = findImages(imageFolder);
        Database db;
        db.create(temp, QString::fromLatin1(kDatabasePassword));
        // CreateSchema commits its own transaction; the settings row and images then go in a
        // second one.
        CreateSchema(db);
        db.exec(QStringLiteral("BEGIN"));
        writeSettings(db);
        result.images = writeImages(db, images);
        db.exec(QStringLiteral("COMMIT"));
        // The connection is closed before the rename so nothing still writes to the temporary
        // file.
        db.close();
    } catch (...) {
        // Any failure removes the temporary file and its companions and rethrows, leaving the
        // target as it was.
        removeWithCompanions(temp);
        throw;
    }
    // A journal left beside the old file would be replayed into the new one.
    for (const char *suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(target.absoluteFilePath() + QLatin1String(suffix));
    // POSIX rename replaces the target in one step, so readers see either the old file or the
    // complete new one.
    if (::rename(QFile::encodeName(temp).constData(),
                 QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        // errno is saved at once because the removal below may change it.
        const int error = errno;
        removeWithCompanions(temp);
        throw StoreError(
            QStringLiteral("cannot replace %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    // Notes are added only after success; 20 images gives "only 20 images (the main window uses
    // 32)".
    if (result.images == 0)
        result.notes.append(
            QStringLiteral("no artwork found%1: the database holds no images")
                .arg(imageFolder.isEmpty() ? QString() : QStringLiteral(" in ") + imageFolder));
    else if (result.images < kImagesExpected)
        result.notes.append(QStringLiteral("only %1 images (the main window uses %2)")
                                .arg(result.images)
                                .arg(kImagesExpected));
    return result;
}
