// SMTP submission client: one connection per mail, STARTTLS or implicit TLS, AUTH LOGIN or PLAIN, bounded
// waits.
#pragma once

#include "alerts/mailmessage.h"
#include "alerts/smtperror.h"
#include "alerts/smtpreply.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <initializer_list>
#include <memory>

class SmtpCancel;
class SmtpSocket;

enum SmtpAuthType { atNone, atLogin };

// The connection security of the mail settings (iMailSecurity): the values
// are stored, so they never change meaning.
enum SmtpSecurity {
    ssNone = 0,        // plain SMTP, port 25 unless the server field names one
    ssStartTls = 1,    // STARTTLS required (port 587)
    ssImplicitTls = 2, // TLS from the first byte (port 465)
};

// The port a security setting uses when the server field names none.
quint16 defaultSmtpPort(SmtpSecurity security);

class SmtpClient
{
public:
    SmtpClient();
    ~SmtpClient();
    SmtpClient(const SmtpClient &) = delete;
    SmtpClient &operator=(const SmtpClient &) = delete;

    // Settings without side effects; read when a connection or a mail needs them.
    // Host is the server field: "host", "host:port" or "[ipv6]:port".
    QString Host;
    // The plain connection's port when Host names none; the TLS settings
    // use their own usual ports instead.
    quint16 Port = 25;
    SmtpSecurity Security = ssNone;
    QString Username;
    QString Password;
    QString HeloName; // empty: the local host name
    QString MailAgent = QStringLiteral("Kestrava");
    int MaxLineLength = 16384;
    // Picks the charset label of encoded words (zh_CN, ja_JP, ...).
    QString LocaleName;
    // Resolving, connecting to each address, and each TLS handshake may take
    // ConnectBound; each reply (or write) ReplyBound; and one mail, from the
    // connect to its last reply, ExchangeBound in all.
    std::chrono::milliseconds ConnectBound{10000};
    std::chrono::milliseconds ReplyBound{20000};
    std::chrono::milliseconds ExchangeBound{60000};
    // Set from another thread, ends the exchange at its next wait.
    std::shared_ptr<SmtpCancel> Cancel;

    // Coupled switches: atLogin turns UseEhlo on; UseEhlo off turns
    // authentication off. Both keep their value from one mail to the next.
    SmtpAuthType AuthenticationType() const { return authType_; }
    void SetAuthenticationType(SmtpAuthType type);
    bool UseEhlo() const { return useEhlo_; }
    void SetUseEhlo(bool on);

    // Connects and greets (220, then EHLO or HELO). With STARTTLS: EHLO,
    // STARTTLS, the verified handshake, EHLO again; with implicit TLS the
    // handshake comes first. On failure the connection is closed again and
    // SmtpError is thrown, its text saying why.
    void OpenConnection();
    // RSET, AUTH once per connection when asked for (LOGIN when offered, else
    // PLAIN when offered on a TLS session), MAIL, RCPT for each recipient,
    // DATA, header, body, ".". Throws SmtpError; the connection is then left
    // open for the caller to close.
    void SubmitMessage(const MailMessage &message);
    // QUIT without waiting for the reply, then close; nothing when closed.
    void CloseConnection();
    bool IsConnectionOpen() const;

    // Schemes of the last EHLO reply (upper case, no duplicates).
    const QStringList &AuthSchemes() const { return authSchemes_; }
    bool IsAuthenticated() const { return authenticated_; }
    bool IsEncrypted() const;

private:
    SmtpReply readReply(std::initializer_list<int> expected, const char *what);
    SmtpReply command(const QByteArray &line, std::initializer_list<int> expected, const char *what);
    void collectSchemes(const SmtpReply &ehlo);
    void greet(const QByteArray &name);
    void startTls(const QString &host, const QByteArray &name);
    void authenticate();
    // Ends a wait that started now: the reply bound or the end of the mail.
    std::chrono::steady_clock::time_point replyDeadline() const;
    QByteArray credential(const QString &text) const;

    std::unique_ptr<SmtpSocket> socket_;
    SmtpAuthType authType_ = atNone;
    bool useEhlo_ = false;
    bool authenticated_ = false;
    int mailsSent_ = 0; // on this connection
    std::chrono::steady_clock::time_point exchangeEnd_;
    QStringList authSchemes_;
};
