// The test mail of the settings dialog: one mail built like an alert, sent with the account as it is being
// edited, its outcome and reason handed back instead of logged.
#pragma once

#include "alerts/alertmessage.h"

#include <QList>
#include <QString>

#include <memory>

class Database;
class SmtpCancel;

struct MailRecipient
{
    QString name;
    QString email;
};

struct TestMailOutcome
{
    bool sent = false;
    QString reason; // why not, when not sent
};

// Every recipient of the list (all event types), each address once, in the
// order of the rows. Throws StoreError.
QList<MailRecipient> AllMailRecipients(Database &db);

// Sends text as the alert text of one mail to the recipients, over a
// connection of its own, within the client's bounds; cancel (may be null)
// ends it from another thread. Never throws: a failure is the outcome.
// Runs on any thread: it touches neither the database nor the catalogue's
// owner beyond reading the catalogue's texts.
TestMailOutcome SendTestMail(const MailAccount &account, const QList<MailRecipient> &recipients,
                             const QString &text, const QString &dateTime,
                             std::shared_ptr<SmtpCancel> cancel = {});
