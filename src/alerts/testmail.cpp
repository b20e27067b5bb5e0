// The test mail: its recipients from the Emails table and one bounded, cancellable send.
#include "alerts/testmail.h"

#include "alerts/smtpclient.h"
#include "store/database.h"

#include <QSet>

#include <exception>

QList<MailRecipient> AllMailRecipients(Database &db)
{
    QList<MailRecipient> out;
    QSet<QString> seen;
    Statement s = db.prepare(QStringLiteral("SELECT ENAME, EMAIL FROM Emails ORDER BY rowid"));
    while (s.step()) {
        const MailRecipient r{s.value(0).toString(), s.value(1).toString().trimmed()};
        if (r.email.isEmpty() || seen.contains(r.email.toLower())) continue;
        seen.insert(r.email.toLower());
        out.append(r);
    }
    return out;
}

TestMailOutcome SendTestMail(const MailAccount &account, const QList<MailRecipient> &recipients,
                             const QString &text, const QString &dateTime, std::shared_ptr<SmtpCancel> cancel)
{
    QString names, addresses;
    for (const MailRecipient &r : recipients) {
        // Names are joined by two spaces and addresses by ", ", each leaving a trailing separator;
        // no recipients gives two empty strings.
        names += r.name + QStringLiteral("  ");
        addresses += r.email + QStringLiteral(", ");
    }
    SmtpClient smtp;
    // Set before OpenConnection, so a cancel covers the whole exchange.
    smtp.Cancel = std::move(cancel);
    ConfigureSmtpClient(smtp, account);
    TestMailOutcome out;
    try {
        smtp.OpenConnection();
        smtp.SubmitMessage(BuildAlertMessage(account, text, names, addresses, dateTime));
        smtp.CloseConnection();
        // Reached only after CloseConnection returns, so a throw there reports the mail unsent.
        out.sent = true;
    } catch (const std::exception &e) {
        out.reason = QString::fromUtf8(e.what());
    }
    return out;
}
