// The alert mail: recipients by event code from tEmails, the GB2312 HTML message, the outcome in the event
// log.
#include "alerts/alertmail.h"

#include "alerts/alertmessage.h"
#include "alerts/mailmessage.h"
#include "alerts/smtpclient.h"
#include "lang/messages.h"
#include "platform/clock.h"
#include "store/database.h"
#include "store/eventlog.h"
#include "store/recordset.h"
#include "store/settingsrow.h"

#include <cstdio>
#include <exception>

AlertMail::AlertMail(SmtpClient &smtp, const SettingsRow &settings, RecordSet &tEmails, EventLog &log,
                     const Clock &clock, QLocale locale)
    : smtp_(smtp), settings_(settings), tEmails_(tEmails), log_(log), clock_(clock),
      locale_(std::move(locale))
{
}

// Runs on the record set the settings dialog may be showing, so whatever
// happens the dialog gets its own filter back, with the rows that filter shows.
AlertMail::Recipients AlertMail::SelectRecipients(MailEvent event)
{
    const RecipientFilter remembered = tEmails_.filter();
    Recipients r;
    try {
        tEmails_.setFilter(RecipientFilter::AlertOf(event));
        tEmails_.requery();
        for (tEmails_.first(); !tEmails_.eof(); tEmails_.next()) {
            r.names += tEmails_.asString(QStringLiteral("ENAME")) + QStringLiteral("  ");
            r.addresses += tEmails_.asString(QStringLiteral("EMAIL")) + QStringLiteral(", ");
            r.any = true;
        }
    } catch (...) {
        if (tEmails_.filter() != remembered) tEmails_.setFilter(remembered);
        throw;
    }
    // Setting the filter reads the rows again: the dialog's grid shows
    // what its filter says, not the recipients of this mail.
    tEmails_.setFilter(remembered);
    return r;
}

void AlertMail::SendAlertMail(const QString &text, MailEvent event)
{
    if (!settings_.GetBool(Setting::bEMAIL)) return;
    const MessageCatalogue &msg = Msg();

    // A row the user is still typing in the settings dialog may not store
    // (a required column left empty). That must not cost the alert its
    // warning window: the mail counts as failed and the row stays as typed.
    Recipients to;
    try {
        if (tEmails_.state() != RecordSet::State::Browse) tEmails_.post();
        to = SelectRecipients(event);
    } catch (const StoreError &) {
        log_.LogEvent(msg.msgSendMailErr);
        return;
    }
    if (!to.any) {
        log_.LogEvent(FormatPattern(msg.msgNoEmailAddress, {text}));
        return;
    }

    const MailAccount account = ReadMailAccount(settings_);
    const MailMessage message =
        BuildAlertMessage(account, text, to.names, to.addresses, AlertDateTime(clock_.Now(), locale_));
    ConfigureSmtpClient(smtp_, account);

    // The outcome is logged outside the guard, so a failing log line is not
    // taken for a failed mail (and logged a second time as one).
    bool sent = false;
    try {
        smtp_.OpenConnection();
        smtp_.SubmitMessage(message);
        smtp_.CloseConnection();
        sent = true;
        lastFailure_.clear();
    } catch (const std::exception &e) {
        // The log line stays the one the user knows; why it failed goes to
        // standard error (and LastFailure) for whoever looks into it.
        lastFailure_ = QString::fromUtf8(e.what());
        std::fprintf(stderr, "Kestrava: alert mail not sent: %s\n", e.what());
        if (smtp_.IsConnectionOpen()) smtp_.CloseConnection();
    }
    log_.LogEvent(sent ? msg.msgSendMailOK : msg.msgSendMailErr);
}
