// Upgrade in place: an older database gains the tables and columns this version declares.
#include "store/upgrade.h"

#include "store/schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QSet<QString> columnsOf(Database &db, const QString &table)
{
    QSet<QString> names;
    Statement info = db.prepare(QStringLiteral("PRAGMA table_info(%1)").arg(QuoteIdentifier(table)));
    while (info.step())
        names.insert(info.value(1).toString().toLower());
    return names;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Refuses a file that cannot take the change, before anything is written.
void checkChangeable(Database &db, const QString &path)
{
    // The mode bits count even for root, whom access() lets write anything:
    // a file its owner made read-only is not changed behind their back.
    const QByteArray file = QFile::encodeName(path);
    struct stat st {};
    if (db.readOnly() || ::stat(file.constData(), &st) != 0 || (st.st_mode & S_IWUSR) == 0 ||
        ::access(file.constData(), W_OK) != 0)
        throw UpgradeError(QStringLiteral("%1 is read-only").arg(path));
    const QString folder = QFileInfo(path).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        throw UpgradeError(QStringLiteral("no copy can be written beside it in %1").arg(folder));
    Statement check = db.prepare(QStringLiteral("PRAGMA quick_check"));
    const QString verdict = check.step() ? check.value(0).toString() : QStringLiteral("no answer");
    if (verdict == QLatin1String("ok")) return;
    // The first finding names a page; the rest (often dozens of lines) adds nothing for the user.
    QString first = verdict.section(QLatin1Char('\n'), 0, 0);
    if (first.startsWith(QLatin1String("***"))) first = verdict.section(QLatin1Char('\n'), 1, 1);
    throw UpgradeError(QStringLiteral("damaged: %1").arg(first));
}

// The file as it is, to path (0600, never readable by others: it holds the mail password).
void copyFile(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw UpgradeError(QStringLiteral("cannot read %1: %2").arg(from, source.errorString()));
    const QString temp = to + QStringLiteral(".new-%1").arg(::getpid());
    const QByteArray tempName = QFile::encodeName(temp);
    ::unlink(tempName.constData());
    const int fd = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw UpgradeError(QStringLiteral("cannot create %1: %2").arg(temp, errnoText()));
    bool ok = true;
    while (ok) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty()) {
            ok = source.error() == QFileDevice::NoError;
            break;
        }
        for (qsizetype done = 0; ok && done < chunk.size();) {
            const ssize_t n = ::write(fd, chunk.constData() + done, size_t(chunk.size() - done));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
    }
    const QString why = errnoText();
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tempName.constData(), QFile::encodeName(to).constData()) != 0) {
        ::unlink(tempName.constData());
        throw UpgradeError(QStringLiteral("cannot write the copy %1: %2").arg(to, why));
    }
}

// The committed state of the file is all in the file itself (not in its
// write-ahead log) before it is copied.
void backUp(Database &db, const QString &path, const QString &backup)
{
    Statement checkpoint = db.prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (checkpoint.step() && checkpoint.value(0).toInt() != 0)
        throw UpgradeError(QStringLiteral("another program holds %1").arg(path));
    copyFile(path, backup);
}

} // namespace

QStringList MissingFromSchema(Database &db)
{
    QStringList missing;
    for (const DeclaredTable &table : DeclaredTables()) {
        if (!db.tableExists(table.name)) {
            missing.append(table.name);
            continue;
        }
        const QSet<QString> present = columnsOf(db, table.name);
        for (const DeclaredColumn &column : table.columns)
            if (!present.contains(column.name.toLower())) missing.append(table.name + u'.' + column.name);
    }
    return missing;
}

UpgradeResult UpgradeInPlace(Database &db, const QString &path)
{
    UpgradeResult result;
    try {
        const QStringList missing = MissingFromSchema(db);
        if (missing.isEmpty()) return result;
        checkChangeable(db, path);
        result.backup = path + QStringLiteral(".bak");
        backUp(db, path, result.backup);

        db.exec(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            for (const DeclaredTable &table : DeclaredTables()) {
                if (missing.contains(table.name)) {
                    db.exec(CreateTableSql(table));
                    for (const QString &index : table.indexes)
                        db.exec(index);
                    result.added.append(table.name);
                    continue;
                }
                for (const DeclaredColumn &column : table.columns) {
                    const QString name = table.name + u'.' + column.name;
                    if (!missing.contains(name)) continue;
                    db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                .arg(QuoteIdentifier(table.name), QuoteIdentifier(column.name), column.definition));
                    result.added.append(name);
                }
            }
            db.exec(QStringLiteral("COMMIT"));
        } catch (const StoreError &) {
            try {
                db.exec(QStringLiteral("ROLLBACK"));
            } catch (const StoreError &) {
                // Nothing was committed: the file is as it was.
            }
            throw;
        }
    } catch (const UpgradeError &) {
        throw;
    } catch (const StoreError &e) {
        throw UpgradeError(QString::fromUtf8(e.what()));
    }
    return result;
}
