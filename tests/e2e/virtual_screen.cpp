// A private X screen (Xvfb) and the xdotool calls that find and answer a message box on it.
#include "virtual_screen.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

VirtualScreen::~VirtualScreen()
{
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(5000)) server_.kill();
        server_.waitForFinished(2000);
    }
}

bool VirtualScreen::Start()
{
    // Xvfb takes the first free display itself and writes its number out
    // (-displayfd): two tests starting at once can never share one, as they
    // could when each probed for a free number and one server then failed
    // behind the other's socket.
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1024x768x24")});
    if (!server_.waitForStarted(5000)) return false;
    QDeadlineTimer deadline(10000);
    QByteArray number;
    while (!number.endsWith('\n') && !deadline.hasExpired() && server_.state() == QProcess::Running) {
        server_.waitForReadyRead(100);
        number += server_.readAllStandardOutput();
    }
    bool isNumber = false;
    const int n = number.trimmed().toInt(&isNumber);
    if (!isNumber || server_.state() != QProcess::Running) {
        server_.kill();
        server_.waitForFinished(2000);
        return false;
    }
    display_ = QStringLiteral(":%1").arg(n);
    bool answers = false;
    while (!answers && !deadline.hasExpired() && server_.state() == QProcess::Running) {
        Run({QStringLiteral("getdisplaygeometry")}, 2000, &answers);
        if (!answers) QThread::msleep(50);
    }
    if (answers) return true;
    display_.clear();
    server_.kill();
    server_.waitForFinished(2000);
    return false;
}

QString VirtualScreen::Run(const QStringList &args, int timeoutMs, bool *ok)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    const bool finished = p.waitForStarted(5000) && p.waitForFinished(timeoutMs);
    if (!finished) {
        p.kill();
        p.waitForFinished(2000);
    }
    if (ok) *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList VirtualScreen::WaitForWindows(const QString &title, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        bool ok = false;
        const QString out = Run({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                 QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)},
                                5000, &ok);
        if (ok && !out.isEmpty()) return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QThread::msleep(200);
    } while (!deadline.hasExpired());
    return {};
}

bool VirtualScreen::PressReturn(const QString &window)
{
    bool focused = false;
    Run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, 5000, &focused);
    bool pressed = false;
    Run({QStringLiteral("key"), QStringLiteral("Return")}, 5000, &pressed);
    return focused && pressed;
}

QString VirtualScreen::Title(const QString &window, const char *property)
{
    // WM_NAME holds compound text for anything beyond Latin-1, which xprop
    // prints escaped: read the name as a window manager does (xdotool takes
    // _NET_WM_NAME where it is set, WM_NAME otherwise)
    if (qstrcmp(property, "WM_NAME") == 0) {
        bool ok = false;
        const QString name = Run({QStringLiteral("getwindowname"), window}, 5000, &ok);
        return ok ? name : QString();
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    p.setProcessEnvironment(env);
    // -notype and a format that prints the raw text, so the test compares the exact bytes
    const QString atom = QString::fromLatin1(property);
    p.start(QStringLiteral("xprop"),
            {QStringLiteral("-id"), window, QStringLiteral("-notype"), QStringLiteral("-f"), atom,
             QStringLiteral("8u"), QStringLiteral("=$0\\n"), atom});
    if (!p.waitForStarted(5000) || !p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
        return QString();
    }
    QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    const QString prefix = QString::fromLatin1(property) + QLatin1Char('=');
    if (!out.startsWith(prefix)) return QString();
    out = out.mid(prefix.size());
    // xprop quotes text values and escapes quotes and backslashes inside them
    if (out.startsWith(QLatin1Char('"')) && out.endsWith(QLatin1Char('"'))) out = out.mid(1, out.size() - 2);
    return out.replace(QStringLiteral("\\\""), QStringLiteral("\""))
        .replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
}

bool VirtualScreen::Focus(const QString &window)
{
    bool ok = false;
    Run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, 5000, &ok);
    return ok;
}

bool VirtualScreen::Keys(const QStringList &keys)
{
    bool ok = false;
    Run(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + keys, 10000,
        &ok);
    return ok;
}

bool VirtualScreen::Click(const QString &window, int x, int y, int button)
{
    bool ok = false;
    Run({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
         QString::number(y), QStringLiteral("click"), QString::number(button)},
        5000, &ok);
    return ok;
}

bool VirtualScreen::IsViewable(const QString &window)
{
    bool ok = false;
    const QString out = Run({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                             QStringLiteral("--name"), QStringLiteral(".*")},
                            5000, &ok);
    return ok && out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).contains(window);
}

bool VirtualScreenAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}
