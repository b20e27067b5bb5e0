// NutPeer: Debian's upsd and dummy-ups as a test peer, configured in a private folder.
#include "support/nut_peer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kUpsd[] = "/lib/nut/upsd";
constexpr char kDummyUps[] = "/lib/nut/dummy-ups";
// Used only when the test runs as root: the user and group ids the children switch to, and the
// owner of the state folder.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// QSaveFile writes to a temporary file and renames it on commit, so a reader such as the driver
// sees either the old contents or the new ones, never half a file.
bool WriteText(const QString &path, const QString &text)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(text.toUtf8());
    if (!f.commit()) return false;
    ::chmod(QFile::encodeName(path).constData(), 0644);
    return true;
}

// The probe's port is released when the probe goes out of scope at return; 0 means listening
// failed.
quint16 FreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

} // namespace

struct NutPeer::Session::Socket
{
    QTcpSocket socket;
};

NutPeer::Session::Session(quint16 port) : s_(std::make_unique<Socket>())
{
    s_->socket.connectToHost(QHostAddress::LocalHost, port);
    // Waits up to 3 s; if the connection is not made, Connected() stays false and every Ask
    // returns empty.
    s_->socket.waitForConnected(3000);
}

NutPeer::Session::~Session()
{
    // abort closes the socket at once and drops anything not yet sent.
    s_->socket.abort();
}

bool NutPeer::Session::Connected() const
{
    return s_->socket.state() == QAbstractSocket::ConnectedState;
}

QString NutPeer::Session::Ask(const QString &request, int boundMs)
{
    if (!Connected()) return {};
    // A request is sent as Latin-1 with an LF; the reply is read as one line.
    s_->socket.write(request.toLatin1() + '\n');
    s_->socket.waitForBytesWritten(boundMs);
    QDeadlineTimer deadline(boundMs);
    // One deadline covers all the waits, so boundMs bounds the whole reply; a timeout or a closed
    // socket gives an empty string.
    while (!s_->socket.canReadLine()) {
        if (deadline.hasExpired() || !s_->socket.waitForReadyRead(int(deadline.remainingTime()))) return {};
    }
    return QString::fromLatin1(s_->socket.readLine()).trimmed();
}

NutPeer::NutPeer()
{
    // As root the children run as nobody; otherwise they run as the current user, whose name is
    // passed to upsd and dummy-ups with -u.
    runAs_ = ::geteuid() == 0 ? QStringLiteral("nobody") : QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
}

NutPeer::~NutPeer()
{
    // The monitor ends first, then the server, then the driver.
    End(monitor_);
    End(server_);
    End(driver_);
}

bool NutPeer::Available()
{
    return QFile::exists(QString::fromLatin1(kUpsd)) && QFile::exists(QString::fromLatin1(kDummyUps));
}

QString NutPeer::Remote() const
{
    return QStringLiteral("ups@127.0.0.1:%1").arg(port_);
}

bool NutPeer::Start(const QString &status)
{
    // dir_ is invalid when the temporary folder could not be created.
    if (!dir_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString root = dir_.path();
    QDir().mkpath(root + QStringLiteral("/etc"));
    QDir().mkpath(root + QStringLiteral("/state"));
    ::chmod(QFile::encodeName(root).constData(), 0755);
    ::chmod(QFile::encodeName(root + QStringLiteral("/etc")).constData(), 0755);
    const QByteArray state = QFile::encodeName(root + QStringLiteral("/state"));
    ::chmod(state.constData(), 0750);
    if (::geteuid() == 0 && ::chown(state.constData(), kNobody, kNogroup) != 0) {
        why_ = QStringLiteral("cannot hand the state folder to nobody");
        return false;
    }
    port_ = FreePort();
    const QString etc = root + QStringLiteral("/etc/");
    // The driver serves the contents of ups.dev, which SetStatus rewrites to change what upsd
    // reports.
    bool ok = WriteText(etc + QStringLiteral("ups.conf"),
                        QStringLiteral("[ups]\n  driver = dummy-ups\n  port = ups.dev\n  mode = dummy-once\n"
                                       "  pollinterval = 1\n  desc = \"test\"\n"));
    ok = ok && WriteText(etc + QStringLiteral("upsd.conf"), QStringLiteral("STATEPATH \"%1/state\"\nLISTEN 127.0.0.1 %2\n")
                                                              .arg(root)
                                                              .arg(port_));
    // monuser/secret as a secondary and admin/adminpass as a primary, the logins the tests use.
    ok = ok && WriteText(etc + QStringLiteral("upsd.users"),
                         QStringLiteral("[monuser]\n  password = secret\n  upsmon secondary\n"
                                        "[admin]\n  password = adminpass\n  upsmon primary\n"));
    ok = ok && WriteText(etc + QStringLiteral("nut.conf"), QStringLiteral("MODE=standalone\n"));
    if (!ok) {
        why_ = QStringLiteral("cannot write the configuration");
        return false;
    }
    // ups.dev is written before the driver starts, so it has the status from its first read.
    SetStatus(status);
    if (!StartDriver() || !StartServer()) return false;
    // Start succeeds only once upsd answers with the very status written, which shows that the
    // driver and the server are both up and connected.
    if (!WaitServed(status, 15000)) {
        why_ = QStringLiteral("upsd did not answer for the UPS on port %1").arg(port_);
        return false;
    }
    return true;
}

void NutPeer::SetStatus(const QString &status, const QString &charge, const QString &runtime)
{
    WriteText(dir_.path() + QStringLiteral("/etc/ups.dev"),
              QStringLiteral("ups.mfr: TestMfr\nups.model: TestModel 1000\ndevice.type: ups\n"
                             "battery.charge: %1\nbattery.runtime: %2\nups.status: %3\n")
                  .arg(charge, runtime, status));
}

bool NutPeer::WaitServed(const QString &status, int boundMs)
{
    QDeadlineTimer deadline(boundMs);
    // For "OL" the wanted reply is VAR ups ups.status "OL"; each try uses a new connection, with
    // 50 ms between tries.
    const QString want = QStringLiteral("VAR ups ups.status \"%1\"").arg(status);
    while (!deadline.hasExpired()) {
        Session s(port_);
        if (s.Ask(QStringLiteral("GET VAR ups ups.status"), 1000) == want) return true;
        QThread::msleep(50);
    }
    return false;
}

bool NutPeer::Spawn(std::unique_ptr<QProcess> &process, const QString &program, const QStringList &args)
{
    // Any process already in this slot is ended first, so a restart never leaves two running.
    End(process);
    process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString root = dir_.path();
    // These variables point the NUT programs at the private etc and state folders.
    env.insert(QStringLiteral("NUT_CONFPATH"), root + QStringLiteral("/etc"));
    env.insert(QStringLiteral("NUT_STATEPATH"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("NUT_ALTPIDPATH"), root + QStringLiteral("/state"));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(root);
    // Output is appended to <root>/<program>.log (for example upsd.log), so a restarted program
    // adds to the same file.
    process->setStandardOutputFile(root + QStringLiteral("/") + QFileInfo(program).fileName() +
                                   QStringLiteral(".log"), QIODevice::Append);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // drop is worked out in the parent and captured, because the modifier runs in the child after
    // the fork.
    const bool drop = ::geteuid() == 0;
    process->setChildProcessModifier([drop] {
        // a group of its own, led by the pid we hold: whatever it starts
        // (upsmon's NOTIFYCMD and SHUTDOWNCMD) ends with it
        ::setpgid(0, 0);
        // never as root: nothing the peer does can reach the machine's power
        if (drop) {
            // Groups are changed before the user, since after setuid the child could no longer
            // change them; any failure ends the child with 126 before the program runs.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) ::_exit(126);
        }
        // after the change of user, which clears it: the peer ends with the test
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process->start(program, args);
    // If the program has not started within 5 s, why_ gets QProcess's error text.
    if (!process->waitForStarted(5000)) {
        why_ = QStringLiteral("cannot start %1: %2").arg(program, process->errorString());
        return false;
    }
    return true;
}

void NutPeer::End(std::unique_ptr<QProcess> &process)
{
    // An empty slot has nothing to end.
    if (!process) return;
    // 0 once it has ended by itself
    if (const pid_t pid = static_cast<pid_t>(process->processId()); pid > 0) {
        ::kill(pid, SIGCONT);
        // its whole group: whatever it started (a notification script still
        // running) ends with it
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        // Waits up to 5 s for the process to finish before the QProcess is deleted.
        process->waitForFinished(5000);
    }
    process.reset();
}

bool NutPeer::StartDriver()
{
    // -a ups names the ups.conf section, -F keeps it in the foreground so the held pid is the
    // driver itself, and -u gives the user.
    return Spawn(driver_, QString::fromLatin1(kDummyUps),
                 {QStringLiteral("-a"), QStringLiteral("ups"), QStringLiteral("-F"), QStringLiteral("-u"), runAs_});
}

void NutPeer::PauseDriver()
{
    // SIGSTOP freezes the driver without ending it, and ResumeDriver lets it go on; with no
    // driver, both do nothing.
    if (driver_) ::kill(static_cast<pid_t>(driver_->processId()), SIGSTOP);
}

void NutPeer::ResumeDriver()
{
    if (driver_) ::kill(static_cast<pid_t>(driver_->processId()), SIGCONT);
}

void NutPeer::KillDriver()
{
    End(driver_);
}

bool NutPeer::StartServer()
{
    // Run in the foreground as runAs_, like the driver.
    if (!Spawn(server_, QString::fromLatin1(kUpsd), {QStringLiteral("-F"), QStringLiteral("-u"), runAs_}))
        return false;
    // listening once a connection is taken
    QDeadlineTimer deadline(10000);
    // A connection is tried every 50 ms for up to 10 s.
    while (!deadline.hasExpired()) {
        Session s(port_);
        if (s.Connected()) return true;
        QThread::msleep(50);
    }
    why_ = QStringLiteral("upsd does not listen on port %1").arg(port_);
    return false;
}

void NutPeer::KillServer()
{
    End(server_);
}

int NutPeer::NumLogins()
{
    Session s(port_);
    // "NUMLOGINS ups 2" splits into three words and gives 2; an error reply, an empty reply or a
    // count that is not a number gives -1.
    const QStringList words = s.Ask(QStringLiteral("GET NUMLOGINS ups")).split(QLatin1Char(' '));
    if (words.size() != 3 || words[0] != QLatin1String("NUMLOGINS")) return -1;
    bool ok = false;
    const int n = words[2].toInt(&ok);
    return ok ? n : -1;
}

bool NutPeer::StartMonitor()
{
    const QString root = dir_.path();
    const QString bin = root + QStringLiteral("/bin/");
    QDir().mkpath(bin);
    ::chmod(QFile::encodeName(bin).constData(), 0755);
    const QString state = root + QStringLiteral("/state/");
    // Each script gets a #!/bin/sh line and mode 0755; only the write decides `ok`.
    const auto script = [&](const QString &name, const QString &body) {
        const bool ok = WriteText(bin + name, QStringLiteral("#!/bin/sh\n") + body);
        ::chmod(QFile::encodeName(bin + name).constData(), 0755);
        return ok;
    };
    // notify-rec appends the time and the NOTIFYTYPE to state/notify.log, fake-shutdown appends
    // "shutdown" to shutdown.log, and wall appends its input to wall.log.
    bool ok = script(QStringLiteral("notify-rec"),
                     QStringLiteral("echo \"$(date +%s.%N) $NOTIFYTYPE\" >> %1notify.log\n").arg(state));
    ok = ok && script(QStringLiteral("fake-shutdown"), QStringLiteral("echo shutdown >> %1shutdown.log\n").arg(state));
    ok = ok && script(QStringLiteral("wall"), QStringLiteral("cat >> %1wall.log\n").arg(state));
    // upsmon logs in as monuser, a secondary with one power supply, and MINSUPPLIES 1 needs just
    // that supply; its shutdown and notify commands are the scripts above.
    QString conf = QStringLiteral("MONITOR ups@127.0.0.1:%1 1 monuser secret secondary\nMINSUPPLIES 1\n"
                                  "SHUTDOWNCMD \"%2fake-shutdown\"\nNOTIFYCMD \"%2notify-rec\"\n"
                                  "POWERDOWNFLAG \"%3killpower\"\n")
                       .arg(port_)
                       .arg(bin, state);
    // Each listed event runs NOTIFYCMD, so notify.log records them.
    for (const char *type : {"ONLINE", "ONBATT", "LOWBATT", "FSD", "COMMOK", "COMMBAD", "SHUTDOWN", "NOCOMM"})
        conf += QStringLiteral("NOTIFYFLAG %1 EXEC\n").arg(QLatin1String(type));
    ok = ok && WriteText(root + QStringLiteral("/etc/upsmon.conf"), conf);
    if (!ok) {
        why_ = QStringLiteral("cannot write upsmon's configuration");
        return false;
    }
    // its shutdown would only run the script above; its wall is ours too
    const QString path = qEnvironmentVariable("PATH");
    // bin goes first on PATH while Spawn copies the system environment, so upsmon finds the wall
    // script in bin.
    qputenv("PATH", (bin + QLatin1Char(':') + path).toLocal8Bit());
    // -p: one process, no privileged parent with a child of its own that
    // would outlive the pid we end (it runs as nobody when we are root: the
    // child modifier drops the user before upsmon starts)
    const bool started = Spawn(monitor_, QStringLiteral("/lib/nut/upsmon"),
                               {QStringLiteral("-D"), QStringLiteral("-p"), QStringLiteral("-f"),
                                root + QStringLiteral("/etc/upsmon.conf")});
    // The test's own PATH is restored, so later children see it unchanged.
    qputenv("PATH", path.toLocal8Bit());
    return started;
}
