// The SMTP dialogue: reply reading, greeting, submission, closing.
#include "alerts/smtpclient.h"

#include "alerts/linux/smtpsocket.h"
#include "alerts/smtpheader.h"
#include "alerts/smtpserverfield.h"
#include "lang/gb2312.h"
#include "lang/oneline.h"

#include <algorithm>
#include <ctime>

namespace {

// Matches the first space-separated word of each reply line, ignoring case, so "starttls" counts
// but "STARTTLSX" or "X STARTTLS" does not.
bool offers(const SmtpReply &ehlo, QLatin1String keyword)
{
    for (const QString &line : ehlo.lines)
        if (line.section(QLatin1Char(' '), 0, 0).compare(keyword, Qt::CaseInsensitive) == 0) return true;
    return false;
}

} // namespace

// Only the two TLS settings have ports of their own; ssNone, and any value not listed, ends at 25.
quint16 defaultSmtpPort(SmtpSecurity security)
{
    switch (security) {
    case ssStartTls:
        return 587;
    case ssImplicitTls:
        return 465;
    case ssNone:
        break;
    }
    return 25;
}

// SetUseEhlo(false) also forces authType_ to atNone, so a fresh client greets with HELO and never
// authenticates until asked.
SmtpClient::SmtpClient() : LocaleName(systemLocaleName())
{
    SetAuthenticationType(atNone);
    SetUseEhlo(false);
}

SmtpClient::~SmtpClient()
{
    CloseConnection();
}

// LOGIN needs the scheme list that only an EHLO reply gives (collectSchemes), so atLogin switches
// EHLO on; atNone leaves useEhlo_ as it was.
void SmtpClient::SetAuthenticationType(SmtpAuthType type)
{
    authType_ = type;
    if (type == atLogin) useEhlo_ = true;
}

// Turning EHLO off also drops authentication, since no scheme list would arrive; turning it on
// leaves authType_ untouched.
void SmtpClient::SetUseEhlo(bool on)
{
    useEhlo_ = on;
    if (!on) authType_ = atNone;
}

bool SmtpClient::IsConnectionOpen() const
{
    return socket_ && socket_->isOpen();
}

bool SmtpClient::IsEncrypted() const
{
    return IsConnectionOpen() && socket_->isEncrypted();
}

// Example: with ReplyBound at 20 s and 5 s left of the exchange, the wait ends after 5 s.
SmtpSocket::Clock::time_point SmtpClient::replyDeadline() const
{
    return std::min(SmtpSocket::Clock::now() + ReplyBound, exchangeEnd_);
}

// One deadline covers every line of a multi-line reply; lines are fed until the builder reports
// the reply complete. An empty expected list accepts any code, and the caller judges it.
SmtpReply SmtpClient::readReply(std::initializer_list<int> expected, const char *what)
{
    const auto deadline = replyDeadline();
    SmtpReplyBuilder builder;
    while (!builder.addLine(socket_->readLine(MaxLineLength, deadline))) {
    }
    const SmtpReply &reply = builder.reply();
    if (expected.size() > 0 && std::find(expected.begin(), expected.end(), reply.code) == expected.end()) {
        const QString text = reply.lines.join(QLatin1Char('\n'));
        throw SmtpError(QStringLiteral("unexpected reply to %1: %2 %3")
                            .arg(QLatin1String(what))
                            .arg(reply.code)
                            .arg(text),
                        reply.code, text);
    }
    return reply;
}

// The write and the read each take a fresh deadline, both still capped by exchangeEnd_.
SmtpReply SmtpClient::command(const QByteArray &line, std::initializer_list<int> expected, const char *what)
{
    socket_->write(line + "\r\n", replyDeadline());
    return readReply(expected, what);
}

// Takes both "AUTH LOGIN PLAIN" and the "AUTH=LOGIN" form: "auth=login plain" becomes "=LOGIN
// PLAIN", then " LOGIN PLAIN", then LOGIN and PLAIN. It appends without clearing, so callers clear
// the list first.
void SmtpClient::collectSchemes(const SmtpReply &ehlo)
{
    for (const QString &text : ehlo.lines) {
        const QString upper = text.toUpper();
        if (!upper.startsWith(QLatin1String("AUTH ")) && !upper.startsWith(QLatin1String("AUTH="))) continue;
        QString rest = upper.mid(4);
        rest.replace(QLatin1Char('='), QLatin1Char(' '));
        for (const QString &word : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (!authSchemes_.contains(word)) authSchemes_.append(word);
    }
}

// Starts over each time: any old connection is closed, and the exchange deadline set here bounds
// the connect, the greeting and the first mail together.
void SmtpClient::OpenConnection()
{
    CloseConnection();
    authSchemes_.clear();
    mailsSent_ = 0;
    exchangeEnd_ = SmtpSocket::Clock::now() + ExchangeBound;
    socket_ = std::make_unique<SmtpSocket>();
    socket_->setCancel(Cancel);
    try {
        const std::optional<SmtpServerAddress> server = parseServerField(Host);
        if (!server)
            throw SmtpError(
                QStringLiteral("the mail server \"%1\" is not a host name, host:port or [address]:port")
                    .arg(OneLine(Host)));
        // A port in the server field wins; otherwise a plain connection uses Port and a TLS
        // setting its usual port. Example: "mx:2525" gives 2525, "mx" with ssStartTls gives 587.
        const quint16 port = server->port != 0    ? server->port
                             : Security == ssNone ? Port
                                                  : defaultSmtpPort(Security);
        socket_->connect(server->host, port, ConnectBound, exchangeEnd_);
        // With implicit TLS the server speaks TLS from the first byte, so the handshake has to
        // come before the 220 greeting can be read.
        if (Security == ssImplicitTls)
            socket_->startTls(server->host, std::min(SmtpSocket::Clock::now() + ConnectBound, exchangeEnd_));
        readReply({220}, "the greeting");
        authSchemes_.clear();
        // An empty HeloName falls back to the local host name.
        const QByteArray name =
            gb::encode(OneLine(HeloName.isEmpty() ? SmtpSocket::localHostName() : HeloName));
        if (Security == ssStartTls)
            startTls(server->host, name);
        else
            greet(name);
    } catch (...) {
        // Any failure, a cancel included, closes the socket before rethrowing, so a failed open
        // never leaves a half-greeted connection behind.
        CloseConnection();
        throw;
    }
}

void SmtpClient::greet(const QByteArray &name)
{
    // A TLS session greets with EHLO whatever the switch says: without it no
    // server offers authentication.
    if (useEhlo_ || Security != ssNone) {
        // No expected codes here, so a server that rejects EHLO (say with 500) falls back to HELO
        // instead of failing; HELO itself must answer 250.
        const SmtpReply ehlo = command("EHLO " + name, {}, "EHLO");
        if (ehlo.code == 250) {
            collectSchemes(ehlo);
            return;
        }
    }
    command("HELO " + name, {250}, "HELO");
}

// Before the session is verified only EHLO and STARTTLS go out; what the
// server said about itself in clear (its AUTH schemes) is forgotten.
void SmtpClient::startTls(const QString &host, const QByteArray &name)
{
    const SmtpReply ehlo = command("EHLO " + name, {}, "EHLO");
    // Without STARTTLS the exchange stops instead of going on in clear.
    if (ehlo.code != 250 || !offers(ehlo, QLatin1String("STARTTLS")))
        throw SmtpError(QStringLiteral("STARTTLS not offered"));
    command("STARTTLS", {220}, "STARTTLS");
    socket_->startTls(host, std::min(SmtpSocket::Clock::now() + ConnectBound, exchangeEnd_));
    // Only this EHLO, sent over the verified session, fills the scheme list, and it must answer
    // 250.
    collectSchemes(command("EHLO " + name, {250}, "EHLO"));
}

void SmtpClient::SubmitMessage(const MailMessage &message)
{
    if (!IsConnectionOpen()) throw SmtpError(QStringLiteral("not connected"));
    // Everything that can be refused is refused before the first byte goes out.
    QList<MailAddress> checked{message.From, message.ReceiptRecipient};
    checked += message.Recipients;
    for (const MailAddress &a : checked)
        if (!isSafeAddress(a.address))
            throw SmtpError(QStringLiteral("address refused (control character or angle bracket): %1")
                                .arg(OneLine(a.address)));
    // Body and header are built before any command, so a charset failure throws with nothing sent
    // on the connection.
    const std::optional<QByteArray> body = buildBody(message);
    if (!body)
        throw SmtpError(QStringLiteral("the body cannot be written in charset %1").arg(message.CharSet));
    const QByteArray header =
        buildHeaderBlock(message, MailAgent, headerCharsetForLocale(LocaleName), std::time(nullptr));

    // A second mail on the same connection has a whole exchange of its own.
    if (mailsSent_++ > 0) exchangeEnd_ = SmtpSocket::Clock::now() + ExchangeBound;
    // RSET clears whatever transaction an earlier mail left behind; any reply code is accepted.
    command("RSET", {}, "RSET");
    // authenticated_ stays true until CloseConnection, so later mails on the same connection skip
    // AUTH.
    if (authType_ == atLogin && !authenticated_) authenticate();
    command("MAIL FROM:<" + gb::encode(message.From.address) + '>', {250}, "MAIL FROM");
    // 251 (the server will forward) is accepted too; any other code throws at that recipient and
    // the rest are not sent.
    for (const MailAddress &r : message.Recipients)
        command("RCPT TO:<" + gb::encode(r.address) + '>', {250, 251}, "RCPT TO");
    command("DATA", {354}, "DATA");
    // A blank line separates header and body; buildBody ends every line with CRLF, so "." arrives
    // on a line of its own.
    socket_->write(header + "\r\n" + *body, replyDeadline());
    command(".", {250}, "the message");
}

// Plain connections send the bytes they always sent (GB2312, the program's
// text); a TLS session sends UTF-8, as today's servers expect.
QByteArray SmtpClient::credential(const QString &text) const
{
    return IsEncrypted() ? text.toUtf8() : gb::encode(text);
}

void SmtpClient::authenticate()
{
    // LOGIN is taken whenever offered, even in clear; PLAIN only on a TLS session. With neither,
    // authenticated_ stays false and each later mail looks again.
    if (authSchemes_.contains(QLatin1String("LOGIN"))) {
        command("AUTH LOGIN", {334}, "AUTH LOGIN");
        command(credential(Username).toBase64(), {334}, "the user name");
        command(credential(Password).toBase64(), {235}, "the password");
        authenticated_ = true;
    } else if (IsEncrypted() && authSchemes_.contains(QLatin1String("PLAIN"))) {
        // RFC 4616: no authorization identity, the user name, the password.
        const QByteArray token = '\0' + credential(Username) + '\0' + credential(Password);
        command("AUTH PLAIN " + token.toBase64(), {235}, "AUTH PLAIN");
        authenticated_ = true;
    }
    // Neither offered: the dialogue goes on without authentication.
}

void SmtpClient::CloseConnection()
{
    if (IsConnectionOpen()) {
        // QUIT goes out without waiting for the reply; authenticated_ is reset below even when
        // nothing was open.
        socket_->writeNoWait("QUIT\r\n");
        socket_->close();
    }
    authenticated_ = false;
}
