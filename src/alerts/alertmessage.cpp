// Building the alert message and configuring the SMTP client from the mail account.
#include "alerts/alertmessage.h"

#include "alerts/smtpclient.h"
#include "lang/messages.h"
#include "store/settingsrow.h"

// Each value is read at call time and passed through unchecked, so an empty server or address
// reaches the client as it is.
MailAccount ReadMailAccount(const SettingsRow &settings)
{
    MailAccount a;
    a.senderName = settings.GetText(Setting::sSenderName);
    a.senderEmail = settings.GetText(Setting::sSenderEmail);
    a.server = settings.GetText(Setting::sSenderServer);
    a.account = settings.GetText(Setting::sSenderCount);
    a.password = settings.GetText(Setting::sSenderPassword);
    a.login = settings.GetBool(Setting::bSSL);
    a.security = settings.GetInt(Setting::iMailSecurity);
    return a;
}

void ConfigureSmtpClient(SmtpClient &smtp, const MailAccount &account)
{
    // Authentication follows the bSSL flag alone; the TLS mode comes from iMailSecurity.
    smtp.SetAuthenticationType(account.login ? atLogin : atNone);
    smtp.Host = account.server;
    smtp.Username = account.account;
    smtp.Password = account.password;
    // Only the two TLS values reach the static_cast, so a stored number outside the enumeration is
    // never cast and falls to ssNone.
    switch (account.security) {
    case ssStartTls:
    case ssImplicitTls:
        smtp.Security = static_cast<SmtpSecurity>(account.security);
        break;
    default:
        smtp.Security = ssNone;
    }
}

QString AlertDateTime(const QDateTime &now, const QLocale &locale)
{
    // Converting first means a clock in UTC still shows the user's local time; the short date and
    // long time are joined by one space.
    const QDateTime local = now.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(local.time(), QLocale::LongFormat);
}

MailMessage BuildAlertMessage(const MailAccount &account, const QString &text, const QString &names,
                              const QString &addresses, const QString &dateTime)
{
    const MessageCatalogue &msg = Msg();
    MailMessage message;
    message.CharSet = QStringLiteral("gb2312");
    message.ContentType = QStringLiteral("text/html");
    message.Encoding = meMIME;
    message.From = parseAddress(account.senderEmail);
    // The sender's name replaces any name parsed from the address, and the copy into
    // ReceiptRecipient comes after it, so read receipts go to the same named sender.
    message.From.name = account.senderName;
    message.ReceiptRecipient = message.From;
    message.setRecipients(addresses);
    message.Subject = QStringLiteral("Kestrava:") + text;
    message.Body = {
        FormatPattern(msg.msgEmailBodyLine1, {names}),
        FormatPattern(msg.msgEmailBodyLine2, {}),
        FormatPattern(msg.msgEmailBodyLine3, {account.senderName}),
        FormatPattern(msg.msgEmailBodyLine4, {}),
        FormatPattern(msg.msgEmailBodyLine5, {text}),
        FormatPattern(msg.msgEmailBodyLine6, {}),
        FormatPattern(msg.msgEmailBodyLine7, {dateTime}),
        FormatPattern(msg.msgEmailBodyLine8, {}),
    };
    return message;
}
