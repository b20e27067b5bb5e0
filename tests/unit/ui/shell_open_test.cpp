// DesktopShellOpen: a program is started detached, anything else goes to the desktop as a file URL naming exactly the file.
#include "ui/linux/desktop_shell_open.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>

namespace {

// Stands in for the desktop: takes file URLs instead of starting xdg-open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Must be a slot: setUrlHandler reaches it by the name "open".
    void open(const QUrl &url) { urls << url; }
};

TEST(DesktopShellOpen, PassesTheExactFileAsAnAbsoluteUrl)
{
    UrlCatcher catcher;
    // From here on, file URLs opened through QDesktopServices reach the catcher instead of the
    // desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");

    DesktopShellOpen shell;
    EXPECT_TRUE(shell.Open(QStringLiteral("/opt/ups tools/保存#1?.exe")));
    EXPECT_TRUE(shell.Open(QStringLiteral("languages/GB.chm")));
    // The handler is removed before the ASSERT, so an early return cannot leave it registered for
    // later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_TRUE(catcher.urls[0].isLocalFile());
    EXPECT_EQ(catcher.urls[0].toLocalFile(), "/opt/ups tools/保存#1?.exe")
        << "'#' and '?' belong to the name";
    // A relative path becomes absolute against the current directory.
    EXPECT_EQ(catcher.urls[1].toLocalFile(), QDir::current().absoluteFilePath("languages/GB.chm"));
}

QString WriteFile(const QString &path, const QByteArray &text, bool executable)
{
    QFile f(path);
    // An empty path signals failure, so callers check it with ASSERT_FALSE(isEmpty()).
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(text);
    f.close();
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) perms |= QFile::ExeOwner;
    f.setPermissions(perms);
    return path;
}

QByteArray ReadWhenThere(const QString &path, int limitMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < limitMs) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray text = f.readAll();
            // The file is read as done only once the final "done\n" line is there, so a partly
            // written marker is not returned. Polling every 20 ms gives up with an empty result
            // after limitMs.
            if (text.endsWith("done\n")) return text;
        }
        QThread::msleep(20);
    }
    return {};
}

// The program chosen to run before the shutdown: started as a program, in
// its own folder, with its output on /dev/null, not awaited and not our
// child; a text file beside it still goes to the desktop.
TEST(DesktopShellOpen, RunsAnExecutableAndOpensAnythingElseWithTheDesktop)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath("marker");
    const QString script = WriteFile(dir.filePath("before shutdown.sh"),
                                     "#!/bin/sh\n"
                                     "sleep 0.3\n" // still running when Open has returned
                                     "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                                     "{ pwd; echo \"$out\"; echo \"$err\"; echo done; } > '" +
                                         marker.toUtf8() + "'\n",
                                     true);
    // The text file has a shebang but no execute bit, so it must go to the desktop rather than be
    // run.
    const QString text = WriteFile(dir.filePath("notes.txt"), "#!/bin/sh\necho not a program\n", false);
    ASSERT_FALSE(script.isEmpty());
    ASSERT_FALSE(text.isEmpty());
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");

    DesktopShellOpen shell;
    QElapsedTimer t;
    t.start();
    QString why;
    EXPECT_TRUE(shell.Open(script, &why)) << why.toStdString();
    // The script sleeps 0.3 s before writing anything. Open returning within 250 ms therefore
    // shows it was not waited for.
    EXPECT_LT(t.elapsed(), 250) << "not awaited";
    EXPECT_TRUE(shell.Open(text, &why)) << why.toStdString();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    const QByteArray ran = ReadWhenThere(marker);
    ASSERT_FALSE(ran.isEmpty()) << "the script did not run";
    // The script must run in its own folder, compared by canonical path, with both output streams
    // on /dev/null.
    EXPECT_EQ(ran, QDir(dir.path()).canonicalPath().toUtf8() + "\n/dev/null\n/dev/null\ndone\n");
    ASSERT_EQ(catcher.urls.size(), 1) << "only the text file goes to the desktop";
    EXPECT_EQ(catcher.urls[0].toLocalFile(), text);
    int status;
    // waitpid on any child returning -1 with ECHILD means this process has no children at all.
    EXPECT_TRUE(::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD) << "no child of ours is left";
}

TEST(DesktopShellOpen, AnExecutableThatCannotStartIsAFailureWithAReason)
{
    QTemporaryDir dir;
    // The interpreter named in the shebang does not exist, so starting the file fails. Open must
    // then return false and give a reason.
    const QString broken = WriteFile(dir.filePath("broken"), "#!/no/such/interpreter\n", true);
    ASSERT_FALSE(broken.isEmpty());
    DesktopShellOpen shell;
    QString why;
    EXPECT_FALSE(shell.Open(broken, &why));
    EXPECT_FALSE(why.isEmpty());
}

} // namespace

#include "shell_open_test.moc"
