// mkdb: writes the database a new installation starts with, where there is none yet.
#include "store/database.h"
#include "store/defaultdb.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mkdb <out.mdb> [<imgdir>]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString images = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    // A database there is someone's settings, recipients and event log: the
    // program upgrades it in place when it opens it; it is never replaced here.
    if (QFileInfo(out).exists() || QFileInfo(out).isSymLink()) {
        std::printf("mkdb: kept the existing %s\n", out.toLocal8Bit().constData());
        return 0;
    }
    try {
        const DefaultDatabaseResult result = WriteDefaultDatabase(out, images);
        for (const QString &note : result.notes)
            std::printf("mkdb: %s\n", note.toLocal8Bit().constData());
        std::printf("mkdb: wrote %s (%d images)\n", out.toLocal8Bit().constData(), result.images);
    } catch (const StoreError &e) {
        std::fprintf(stderr, "mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
