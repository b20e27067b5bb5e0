// The mail account of the settings and the alert message built from it, shared by the alert mail and the
// test mail.
#pragma once

#include "alerts/mailmessage.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

class SettingsRow;
class SmtpClient;

// The mail settings, as stored or as the settings dialog is editing them.
struct MailAccount
{
    QString senderName;  // sSenderName
    QString senderEmail; // sSenderEmail
    QString server;      // sSenderServer: "host", "host:port" or "[ipv6]:port"
    QString account;     // sSenderCount
    QString password;    // sSenderPassword
    bool login = false;  // bSSL: authenticate (AUTH LOGIN, or PLAIN over TLS)
    int security = 0;    // iMailSecurity: an SmtpSecurity value
};

// Reads the account from the row at the moment of use.
MailAccount ReadMailAccount(const SettingsRow &settings);

// Sets the client's per-mail properties: authentication, server, account,
// connection security (an unknown stored value counts as none).
void ConfigureSmtpClient(SmtpClient &smtp, const MailAccount &account);

// The moment of an alert as body line 7 shows it: the locale's short date
// and long time of the local time.
QString AlertDateTime(const QDateTime &now, const QLocale &locale);

// The alert message: GB2312 HTML, From and the read-receipt request from the
// account, To from the address text ("a, b, "), Subject "Kestrava:" and the
// text, the eight body lines of the catalogue with the recipients' names,
// the sender's name, the text and the date and time.
MailMessage BuildAlertMessage(const MailAccount &account, const QString &text, const QString &names,
                              const QString &addresses, const QString &dateTime);
