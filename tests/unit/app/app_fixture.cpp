// A program folder with a real database and a main window over fakes, shared by the shell's tests.
#include "app_fixture.h"

#include "lang/messages.h"
#include "store/database.h"
#include "store/defaultdb.h"
#include "store/recordset.h"
#include "support/program_folder_test.h"

#include <QDir>
#include <QPixmap>

namespace {

// A 32 x 32 icon of one colour, so tests can tell the program icon (green) from the link-down icon
// (red).
QIcon SolidIcon(QColor colour)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

int ImageIndexOf(const QImage &picture)
{
    // Reads the red value of the top-left pixel. MakeDatabase fills picture n with qRgb(n, 0x40,
    // 0x80), so picture 7 gives 7.
    return picture.isNull() ? -1 : qRed(picture.pixel(0, 0));
}

void ShellTest::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    // no program INI file and no language file: the built-in texts
    LoadMessages(Folder());
    programIcon = SolidIcon(Qt::green);
    linkDownIcon = SolidIcon(Qt::red);
}

void ShellTest::TearDown()
{
    // Drops the window at the end of each test, before the fixture's fakes and temporary folder
    // are destroyed.
    window.reset();
}

void ShellTest::MakeDatabase(int images)
{
    const QString imageDir = dir.path() + QStringLiteral("/img");
    ASSERT_TRUE(QDir().mkpath(imageDir));
    for (int n = 0; n < images; ++n) {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(qRgb(n, 0x40, 0x80));
        // The file name is zero-padded to two digits: picture 5 is saved as "05.bmp", picture 33
        // as "33.bmp".
        ASSERT_TRUE(
            picture.save(QStringLiteral("%1/%2.bmp").arg(imageDir).arg(n, 2, 10, QLatin1Char('0')), "BMP"));
    }
    // Written after the pictures, and given the folder that holds them.
    WriteDefaultDatabase(DatabasePath(Folder()), imageDir);
}

void ShellTest::SetStoredSettings(const std::vector<std::pair<const char *, QVariant>> &values)
{
    Database db;
    db.open(DatabasePath(Folder()), QString::fromLatin1(kDatabasePassword));
    RecordSet settings(db);
    settings.openTable(QStringLiteral("Settings"));
    // Opens the file on its own connection, so this must run before the window opens the database.
    WriteSettings(settings, values);
}

void ShellTest::SetSettings(const std::vector<std::pair<const char *, QVariant>> &values)
{
    // Writes through the open window's settings table, so it needs window to exist.
    WriteSettings(window->db.tSet, values);
}

QStringList ShellTest::LoggedEvents()
{
    Database db;
    db.open(DatabasePath(Folder()), QString::fromLatin1(kDatabasePassword));
    // Rows in ID order.
    Statement rows = db.prepare(QStringLiteral("SELECT EVENT FROM LOGFILES ORDER BY ID"));
    QStringList events;
    while (rows.step())
        events << rows.value(0).toString();
    return events;
}

MainWindowDeps ShellTest::Deps()
{
    // The window gets the program folder and the fixture's fakes. endProgram is replaced so ending
    // only counts and logs.
    MainWindowDeps deps{Folder(), boxes, tray, shell, clock};
    deps.programIcon = programIcon;
    deps.linkDownIcon = linkDownIcon;
    deps.endProgram = [this] {
        ++endCalls;
        log.Add(QStringLiteral("EndProgram"));
    };
    return deps;
}

TfMain &ShellTest::CreateWindow(bool withMonitor)
{
    MainWindowDeps deps = Deps();
    // Without a monitor, makeMonitor stays unset.
    if (withMonitor)
        deps.makeMonitor = [this](TfMain &) {
            auto parts = std::make_unique<RecordingMonitor>(log);
            // monitor points at the object the returned unique_ptr hands on, so it is valid only
            // while that object lives.
            monitor = parts.get();
            return parts;
        };
    window = std::make_unique<TfMain>(std::move(deps));
    return *window;
}
