// NutPeer: Debian's upsd and dummy-ups in a private folder on 127.0.0.1, run as an unprivileged user.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The real NUT server as a test peer: /lib/nut/dummy-ups in dummy-once mode
// reads the UPS's variables from a .dev file the test rewrites, and
// /lib/nut/upsd serves them on a free port of 127.0.0.1. When the test runs as
// root both run as nobody; each dies with the test (parent-death signal) and
// is ended by its pid. Users: "monuser"/"secret" (upsmon secondary),
// "admin"/"adminpass" (upsmon primary).
class NutPeer
{
public:
    NutPeer();
    ~NutPeer();
    NutPeer(const NutPeer &) = delete;
    NutPeer &operator=(const NutPeer &) = delete;

    // The Debian programs are installed.
    static bool Available();

    // Writes the configuration with ups.status `status` and starts the
    // driver and the server; true once the server answers for the UPS.
    bool Start(const QString &status = QStringLiteral("OL"));
    QString Why() const { return why_; }

    quint16 Port() const { return port_; }
    // "ups@127.0.0.1:<port>", as the settings name it.
    QString Remote() const;
    QString Folder() const { return dir_.path(); }

    // Rewrites the .dev file (the driver re-reads it when it changes).
    void SetStatus(const QString &status, const QString &charge = QStringLiteral("100"),
                   const QString &runtime = QStringLiteral("1800"));
    // Waits until the server serves ups.status == status; false after boundMs.
    bool WaitServed(const QString &status, int boundMs);

    bool StartDriver();
    void PauseDriver();  // SIGSTOP: the server calls its data stale after ~15 s
    void ResumeDriver(); // SIGCONT
    void KillDriver();   // the server answers DRIVER-NOT-CONNECTED at once
    bool StartServer();
    void KillServer();
    qint64 DriverPid() const { return driver_ ? driver_->processId() : 0; }

    // One connection of the test's own, with blocking bounded exchanges.
    class Session
    {
    public:
        explicit Session(quint16 port);
        ~Session();
        bool Connected() const;
        // Sends one request line, returns the first reply line (empty on timeout).
        QString Ask(const QString &request, int boundMs = 3000);

    private:
        struct Socket;
        std::unique_ptr<Socket> s_;
    };

    // GET NUMLOGINS ups on a fresh connection (-1 when there is no answer).
    int NumLogins();

    // Debian's upsmon as a secondary ("monuser") of this server in its
    // default timing (POLLFREQ 5 s), with a NOTIFYCMD that appends
    // "<seconds since the epoch, ns> <NOTIFYTYPE>" lines to NotifyLog(), and
    // a SHUTDOWNCMD and wall that only write down that they ran.
    bool StartMonitor();
    QString NotifyLog() const { return dir_.path() + QStringLiteral("/state/notify.log"); }

private:
    bool Spawn(std::unique_ptr<QProcess> &process, const QString &program, const QStringList &args);
    void End(std::unique_ptr<QProcess> &process);

    QTemporaryDir dir_;
    quint16 port_ = 0;
    QString why_;
    QString runAs_;
    std::unique_ptr<QProcess> driver_;
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> monitor_;
};
