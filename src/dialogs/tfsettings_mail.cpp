// The settings dialog's connection security and "send test mail": the usual port follows the security, and
// a test mail goes out on a worker thread with the values being edited, cancellable from a progress window.
#include "alerts/linux/smtpcancel.h"
#include "alerts/smtpclient.h"
#include "alerts/smtpserverfield.h"
#include "alerts/testmail.h"
#include "dialogs/recipientgrid.h"
#include "dialogs/tfsettings.h"
#include "lang/messages.h"
#include "platform/clock.h"
#include "platform/message_boxes.h"
#include "store/appdatabase.h"

#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

#include <memory>

namespace {

bool isUsualPort(quint16 port)
{
    return port == defaultSmtpPort(ssNone) || port == defaultSmtpPort(ssStartTls) ||
           port == defaultSmtpPort(ssImplicitTls);
}

} // namespace

void TfSettings::buildMailSecurityRow(QWidget *page)
{
    lMailSecurity = new QLabel(QStringLiteral("连接安全(&Y)："), page);
    lMailSecurity->setObjectName(QStringLiteral("lMailSecurity"));
    lMailSecurity->setGeometry(12, 122, 128, 22);
    cbMailSecurity = new QComboBox(page);
    cbMailSecurity->setObjectName(QLatin1String(ColumnOf(Setting::iMailSecurity).control));
    // The usual words of mail programs; the positions are the stored values.
    cbMailSecurity->addItems({QStringLiteral("无"), QStringLiteral("STARTTLS"), QStringLiteral("SSL/TLS")});
    cbMailSecurity->setGeometry(140, 122, 126, 22);
    lMailSecurity->setBuddy(cbMailSecurity);
    btTestMail = new QPushButton(QStringLiteral("发送测试邮件(&T)"), page);
    btTestMail->setObjectName(QStringLiteral("btTestMail"));
    btTestMail->setGeometry(276, 120, 160, 26);
}

void TfSettings::loadMailSecurity()
{
    const SettingColumn &declared = ColumnOf(Setting::iMailSecurity);
    // A value outside the list (written by hand) shows, and sends, as none.
    const int stored = intColumn(Setting::iMailSecurity);
    cbMailSecurity->setCurrentIndex(stored >= declared.minimum && stored <= declared.maximum ? stored : 0);
}

void TfSettings::cbMailSecurityChange(int index)
{
    guarded([&] {
        setColumn(Setting::iMailSecurity, index);
        // The usual port goes with the security: filled in where the field
        // names none, swapped where it names another security's usual port
        // (587 left behind after choosing SSL/TLS would never connect).
        // A port of the user's own choosing stays.
        const std::optional<SmtpServerAddress> server = parseServerField(edSenderServer->text());
        if (!server || (server->port != 0 && !isUsualPort(server->port))) return;
        const auto security = static_cast<SmtpSecurity>(index);
        const quint16 port = security == ssNone ? 0 : defaultSmtpPort(security);
        if (port == server->port) return;
        setColumn(Setting::sSenderServer, formatServerField({server->host, port}));
    });
}

void TfSettings::btTestMailClick()
{
    const MessageCatalogue &msg = Msg();
    // The recipient being typed in counts, as it does for an alert.
    lbEmails->commitOpenEditor();
    QList<MailRecipient> recipients;
    MailAccount account;
    try {
        storePendingRecipient();
        recipients = AllMailRecipients(db_.conn);
        account = ReadMailAccount(db_);
    } catch (const std::exception &error) {
        report(error);
        return;
    }
    if (recipients.isEmpty()) {
        askQuestion(FormatPattern(msg.msgNoEmailAddress, {msg.msgTestMailText}), mb::kOk | mb::kIconWarning);
        return;
    }

    // The exchange blocks its thread for up to the client's bounds; the
    // window stays responsive and Cancel wakes the exchange's waits.
    const QString text = msg.msgTestMailText;
    const QString when = AlertDateTime(clock_.Now(), QLocale::system());
    auto cancel = std::make_shared<SmtpCancel>();
    TestMailOutcome outcome;
    std::unique_ptr<QThread> worker(
        QThread::create([&] { outcome = SendTestMail(account, recipients, text, when, cancel); }));
    {
        // owned by the dialog: its taking the focus does not end the edit
        QProgressDialog progress(msg.msgTestMailWait, Button2->text(), 0, 0, this);
        progress.setWindowTitle(QStringLiteral("Kestrava"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        QEventLoop loop;
        connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
        connect(&progress, &QProgressDialog::canceled, &loop, [&cancel] { cancel->cancel(); });
        worker->start();
        progress.show();
        loop.exec();
        worker->wait();
    }
    if (cancel->cancelled()) return; // the user knows; nothing to report
    if (outcome.sent)
        askQuestion(msg.msgTestMailOK, mb::kOk | mb::kIconInformation);
    else
        askQuestion(FormatPattern(msg.msgTestMailErr, {outcome.reason}), mb::kOk | mb::kIconError);
}
