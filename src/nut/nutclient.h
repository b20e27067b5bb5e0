// NutClient: one connection to a NUT server, with bounded request and reply exchanges on the event loop.
#pragma once

#include "nut/nutremote.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>

class QSslSocket;

// Speaks the client side of Network UPS Tools' protocol the way upsmon does:
// connect, try STARTTLS (any refusal: go on in plain text), log in as a
// secondary when credentials are given, then ask variables with GET VAR on the
// kept connection. Nothing here blocks: every exchange runs on the event loop
// and ends, answered or failed, within its bound, whatever the server sends
// (dripped bytes, endless or oversized lines, non-ASCII, a close mid-line).
class NutClient : public QObject
{
    Q_OBJECT

public:
    // A variable's value, or the server's error word (e.g. "DATA-STALE").
    struct Answer
    {
        QString value;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    struct Bounds
    {
        // Connecting, logging in and every answer of one Ask, together.
        int exchangeMs = 5000;
        // A longer reply line (upsd's own replies fit in 512 bytes) is refused.
        int maxLineBytes = 512;
    };

    explicit NutClient(QObject *parent = nullptr);
    ~NutClient() override;

    // The server, the UPS and the credentials (a login needs both). Drops a
    // connection made for another target.
    void SetTarget(const NutRemote &remote, const QString &user, const QString &password);
    void SetBounds(const Bounds &bounds) { bounds_ = bounds; }

    // Asks the UPS's variables, connecting (and logging in) first when there
    // is no connection. Ends with Answered (one answer per variable, in
    // order) or Failed. Returns false, and does nothing, while an exchange is
    // under way.
    bool Ask(const QStringList &variables);
    bool Busy() const { return busy_; }
    bool Connected() const;
    // LOGIN was accepted on the present connection.
    bool LoggedIn() const { return loggedIn_; }

    // Closes the connection at once, without LOGOUT; an exchange under way
    // ends without a signal. The server sees this client leave.
    void Drop();
    // Says LOGOUT, waits at most boundMs for it to be sent, and closes.
    void Logout(int boundMs);

signals:
    void Answered(const QList<NutClient::Answer> &answers);
    // The connection could not be made, or broke, or the server's reply was
    // not one this protocol allows; the connection is closed.
    void Failed(const QString &reason);
    // PASSWORD or LOGIN was refused (the server's error word, or its whole
    // line when it was not an error); the exchange goes on without a login.
    void LoginRefused(const QString &error);

private:
    enum class Kind { StartTls, Username, Password, Login, GetVar };
    struct Step
    {
        Kind kind;
        QByteArray request; // one line, LF included
        QString variable;   // GetVar only
    };

    void MakeSocket();
    void SendNext();
    void ReadSocket();
    void HandleLine(const QByteArray &line);
    void Finish();
    void Fail(const QString &reason);

    Bounds bounds_;
    std::unique_ptr<QSslSocket> socket_;
    NutRemote remote_;
    QString user_;
    QString password_;
    bool haveTarget_ = false;

    bool busy_ = false;
    bool waitingTls_ = false;
    bool loggedIn_ = false;
    std::deque<Step> steps_;
    QList<Answer> answers_;
    QByteArray line_;
    QTimer bound_;
};
