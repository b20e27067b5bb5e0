// Debian's NUT programs as test peers: upsc and PyNUT runs, and upsmon as an unprivileged secondary with
// recording shutdown, notify and wall commands in a private folder.
#include "support/nut_peers.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <signal.h>
#include <sys/prctl.h>

namespace {

void writeFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    f.write(text);
    f.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (executable) p |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    f.setPermissions(p);
}

QProcessEnvironment cLocale()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

} // namespace

PeerRun RunPeer(const QString &program, const QStringList &args, int limitMs)
{
    QProcess p;
    p.setProcessEnvironment(cLocale());
    p.start(program, args);
    PeerRun run;
    if (!p.waitForStarted(5000)) return run;
    if (!p.waitForFinished(limitMs)) {
        p.kill();
        p.waitForFinished(2000);
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(p.readAllStandardError());
    return run;
}

PeerRun RunPyNut(quint16 port)
{
    const QString script = QStringLiteral("import PyNUT\n"
                                          "c = PyNUT.PyNUTClient(host='127.0.0.1', port=%1, timeout=5)\n"
                                          "upses = c.GetUPSList()\n"
                                          "for name in upses: print('UPS', name.decode())\n"
                                          "first = list(upses)[0].decode()\n"
                                          "for k, v in sorted(c.GetUPSVars(first).items()):\n"
                                          "    print(k.decode() + '=' + v.decode())\n")
                               .arg(port);
    return RunPeer(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
}

UpsmonSecondary::UpsmonSecondary(quint16 port, const QString &user, const QString &password)
{
    if (!dir_.isValid()) return;
    const QString d = dir_.path();
    // upsmon runs as nobody: it must reach and write its folder
    QFile::setPermissions(d, QFile::Permissions(0x7777));
    QDir(d).mkpath(QStringLiteral("bin"));
    QDir(d).mkpath(QStringLiteral("state"));
    QFile::setPermissions(d + QStringLiteral("/state"), QFile::Permissions(0x7777));
    const QByteArray folder = d.toLocal8Bit();
    writeFile(d + QStringLiteral("/bin/fake-shutdown"),
              "#!/bin/sh\necho \"shutdown uid=$(id -u)\" >> " + folder + "/shutdown.log\n", true);
    writeFile(d + QStringLiteral("/bin/notify-rec"),
              "#!/bin/sh\necho \"$NOTIFYTYPE $UPSNAME\" >> " + folder + "/notify.log\n", true);
    writeFile(d + QStringLiteral("/bin/wall"), "#!/bin/sh\ncat >> " + folder + "/wall.log\n", true);
    QByteArray conf = "MONITOR ups@127.0.0.1:" + QByteArray::number(port) + " 1 " + user.toUtf8() + ' ' +
                      password.toUtf8() + " secondary\n"
                      "MINSUPPLIES 1\n"
                      "SHUTDOWNCMD \"" + folder + "/bin/fake-shutdown\"\n"
                      "NOTIFYCMD \"" + folder + "/bin/notify-rec\"\n"
                      "POWERDOWNFLAG \"" + folder + "/state/killpower\"\n"
                      "POLLFREQ 1\nPOLLFREQALERT 1\nDEADTIME 3\nHOSTSYNC 3\nFINALDELAY 0\n";
    for (const char *type : {"ONLINE", "ONBATT", "LOWBATT", "FSD", "COMMOK", "COMMBAD", "SHUTDOWN", "NOCOMM"})
        conf += QByteArray("NOTIFYFLAG ") + type + " SYSLOG+EXEC\n";
    writeFile(d + QStringLiteral("/upsmon.conf"), conf);

    QProcessEnvironment env = cLocale();
    env.insert(QStringLiteral("NUT_CONFPATH"), d);
    env.insert(QStringLiteral("NUT_STATEPATH"), d + QStringLiteral("/state"));
    env.insert(QStringLiteral("NUT_ALTPIDPATH"), d + QStringLiteral("/state"));
    env.insert(QStringLiteral("PATH"), d + QStringLiteral("/bin:/usr/bin:/bin"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // never root, never through the /sbin wrapper; bounded even if this test
    // dies: timeout ends with the test (parent-death signal), upsmon with
    // timeout (setpriv's parent-death signal), and -p keeps upsmon one process
    // (no privileged parent with a child of its own that a signal to the pid
    // we know would miss)
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process_.start(QStringLiteral("timeout"),
                   {QStringLiteral("--kill-after=5"), QStringLiteral("120"), QStringLiteral("setpriv"),
                    QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                    QStringLiteral("--clear-groups"), QStringLiteral("--pdeathsig=KILL"),
                    QStringLiteral("/lib/nut/upsmon"), QStringLiteral("-D"), QStringLiteral("-p"),
                    QStringLiteral("-f"), d + QStringLiteral("/upsmon.conf")});
    started_ = process_.waitForStarted(5000);
}

UpsmonSecondary::~UpsmonSecondary()
{
    if (process_.state() != QProcess::NotRunning) {
        // upsmon is timeout's child (setpriv execs it). An upsmon that has run
        // its shutdown command sometimes ignores the TERM timeout passes on
        // and outlives it: it is ended by its own pid as well.
        const qint64 timeoutPid = process_.processId();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(timeoutPid));
        QList<pid_t> upsmon;
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &pid : children.readAll().split(' '))
                if (pid.trimmed().toInt() > 0) upsmon << pid_t(pid.trimmed().toInt());
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
        for (const pid_t pid : upsmon) {
            QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (command.open(QIODevice::ReadOnly) && command.readAll().contains("upsmon")) ::kill(pid, SIGKILL);
        }
    }
}

QString UpsmonSecondary::Log()
{
    log_ += QString::fromLocal8Bit(process_.readAll());
    return log_;
}

QStringList UpsmonSecondary::lines(const QString &name) const
{
    QFile f(dir_.path() + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList UpsmonSecondary::Notifications() const
{
    return lines(QStringLiteral("notify.log"));
}

QStringList UpsmonSecondary::Shutdowns() const
{
    return lines(QStringLiteral("shutdown.log"));
}
