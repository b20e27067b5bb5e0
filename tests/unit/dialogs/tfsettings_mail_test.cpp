// The mail page's connection security and "send test mail", through the dialog against real servers: the
// box says what happened, the values used are the ones being edited, Cancel ends a hanging exchange.
#include "dialogs_fixture.h"

#include "dialogs/tfsettings.h"
#include "fakes/fake_dialogs_alerts.h"
#include "fakes/fake_settings_host.h"
#include "lang/messages.h"
#include "support/scripted_smtp_server.h"
#include "support/smtp_test_server.h"
#include "support/test_certificates.h"
#include "ui/widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace {

class SettingsMailTest : public DialogsTest
{
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        // This dialog takes a single callback, which returns an empty list; the mail tests use
        // none of the others.
        dlg = std::make_unique<TfSettings>(nullptr, db, host, alerts, boxes, clock,
                                           [] { return QStringList(); });
        Activate(dlg.get());
        // The mail controls live on TabSheet2, so that page is made current before anything is
        // typed.
        dlg->pgCtrl->setCurrentWidget(dlg->TabSheet2);
    }

    void addRecipient(const QString &name, const QString &email, int eventType)
    {
        // Rows are written through the second connection straight into Emails, so the dialog
        // learns of them only from its own reads.
        Statement s =
            other.prepare(QStringLiteral("INSERT INTO Emails(ENAME, EMAIL, ETYPE) VALUES(?1, ?2, ?3)"));
        s.bind(1, name);
        s.bind(2, email);
        s.bind(3, eventType);
        s.step();
    }

    // The account typed into the page (nothing stored).
    void typeAccount(const QString &server, int security)
    {
        // Clicked only when unchecked, because a click toggles and typeAccount runs once for every
        // row of a loop; a second click would turn mail off again.
        if (!dlg->ckEmail->isChecked()) dlg->ckEmail->click();
        Type(dlg->edSenderEmail, QStringLiteral("ups@example.com"));
        Type(dlg->edSenderServer, server);
        Type(dlg->edSenderCount, QStringLiteral("alert"));
        Type(dlg->edSenderPwd, QStringLiteral("secret"));
        // The same guard applies to ckSSL, for the same reason.
        if (!dlg->ckSSL->isChecked()) dlg->ckSSL->click();
        choose(security);
    }

    void choose(int security)
    {
        dlg->cbMailSecurity->setCurrentIndex(security);
        // setCurrentIndex does not emit activated, so the signal is emitted to run the dialog's
        // reaction to a pick, which the port test shows rewrites the server field.
        emit dlg->cbMailSecurity->activated(security);
    }

    QStringList boxTexts() const
    {
        QStringList out;
        for (const FakeMessageBoxes::Box &b : boxes.Boxes())
            out << b.text;
        return out;
    }

    FakeSettingsHost host{log};
    FakeDialogsAlerts alerts{log};
    std::unique_ptr<TfSettings> dlg;
};

} // namespace

TEST_F(SettingsMailTest, TestMailBoxShowsSuccessOrTheReasonWithTheUnsavedValues)
{
    TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.errorString().toStdString();
    // Points the TLS library's default CA lookup at the test CA file alone; the directory is sent
    // to a path that does not exist, so no system store adds trust.
    ScopedEnv caFile("SSL_CERT_FILE", certs.caFile().toLocal8Bit());
    ScopedEnv caDir("SSL_CERT_DIR", QByteArray("/nonexistent"));
    addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 0);
    // Two recipients with different event types (0 and 3); the test mail must reach both.
    addRecipient(QStringLiteral("李四"), QStringLiteral("b@example.com"), 3);
    const MessageCatalogue &msg = Msg();

    struct Row
    {
        const char *why;
        TestCertificates::Pair pair;
        QString box;
        int icon;
    };
    // Each row pairs a certificate with the box text and icon expected; the expired case formats
    // the verification reason into msgTestMailErr.
    const Row rows[] = {
        {"a trusted server", certs.good(), msg.msgTestMailOK, mb::kIconInformation},
        {"an expired certificate", certs.expired(),
         FormatPattern(msg.msgTestMailErr,
                       {QStringLiteral("certificate not trusted: certificate has expired")}),
         mb::kIconError},
    };
    for (const Row &r : rows) {
        SmtpTestServer::Options options;
        // Implicit TLS pairs with security index 2, which the port test below shows brings port
        // 465.
        options.tls = QStringLiteral("implicit");
        options.certFile = r.pair.cert;
        options.keyFile = r.pair.key;
        // Authentication is required so that whether credentials were sent can be checked on both
        // paths.
        options.authRequired = true;
        SmtpTestServer server(options);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        typeAccount(QStringLiteral("localhost:%1").arg(server.port()), 2);

        // Boxes pile up across rows, so the count before the click is kept and exactly one new box
        // is expected.
        const qsizetype before = boxes.Boxes().size();
        dlg->btTestMail->click();
        ASSERT_EQ(boxes.Boxes().size(), before + 1) << r.why;
        const FakeMessageBoxes::Box &box = boxes.Boxes().last();
        EXPECT_EQ(box.text, r.box) << r.why;
        EXPECT_EQ(box.caption, QStringLiteral("Kestrava")) << r.why;
        // Masking the style with 0xF0 keeps only the bits compared with the icon constant,
        // ignoring the button bits.
        EXPECT_EQ(box.style & 0xF0, r.icon) << r.why;
        const bool good = r.icon == mb::kIconInformation;
        const auto got = server.messages();
        ASSERT_EQ(got.size(), good ? 1 : 0) << r.why;
        if (good) {
            // every recipient of the list, whatever their event
            EXPECT_EQ(got[0].rcptTos,
                      QStringList({QStringLiteral("a@example.com"), QStringLiteral("b@example.com")}));
            EXPECT_EQ(got[0].headers.value(QStringLiteral("Subject")).toString(),
                      QStringLiteral("Kestrava:") + msg.msgTestMailText);
            EXPECT_EQ(got[0].auth, QStringLiteral("LOGIN"));
        } else {
            // With the expired certificate the exchange ends before any credentials are sent: the
            // server saw no AUTH attempt.
            EXPECT_TRUE(server.authAttempts().isEmpty()) << r.why;
        }
    }
    // Nothing of what was typed has been stored; the edit goes on.
    EXPECT_EQ(stored("sSenderServer").toString(), QString());
    EXPECT_EQ(stored("iMailSecurity").toInt(), 0);
    // tSet is still in Edit, so sending a test mail neither posts nor cancels the open edit.
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Edit);
}

TEST_F(SettingsMailTest, TestMailWithoutRecipientsSaysSoAndSendsNothing)
{
    ScriptedSmtpServer server{ScriptedSmtpServer::Script()};
    typeAccount(QStringLiteral("127.0.0.1:%1").arg(server.port()), 0);
    dlg->btTestMail->click();
    // With no rows in Emails the dialog shows msgNoEmailAddress filled with the test mail text,
    // and no session on the server got any SMTP command.
    EXPECT_EQ(boxTexts(), QStringList{FormatPattern(Msg().msgNoEmailAddress, {Msg().msgTestMailText})});
    for (const ScriptedSmtpServer::Session &s : server.sessions())
        EXPECT_TRUE(s.commands.empty());
}

TEST_F(SettingsMailTest, CancelEndsAHangingTestMailWithoutABox)
{
    addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 0);
    // The progress window's Cancel button, and Escape.
    const std::pair<const char *, std::function<void(QProgressDialog *)>> ways[] = {
        {"the Cancel button",
         [](QProgressDialog *progress) {
             // The progress window's only push button is its Cancel button, so the first child
             // found is the one to press.
             QPushButton *button = progress->findChild<QPushButton *>();
             ASSERT_NE(button, nullptr);
             button->click();
         }},
        {"Escape", [](QProgressDialog *progress) { PressKey(progress, Qt::Key_Escape); }},
    };
    for (const auto &[why, stop] : ways) {
        SCOPED_TRACE(why);
        const qsizetype before = boxes.Boxes().size();
        ScriptedSmtpServer::Script script;
        script.silent = true; // accepts, never greets
        ScriptedSmtpServer server(script);
        typeAccount(QStringLiteral("127.0.0.1:%1").arg(server.port()), 0);

        bool progressShown = false;
        // The click does not return until the exchange ends, so this timer, firing in the event
        // loop that runs during the click, is what finds the visible progress window and stops it.
        QTimer poke;
        QObject::connect(&poke, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *progress = qobject_cast<QProgressDialog *>(w);
                // Other top-level widgets, and a progress window not yet shown, are skipped until
                // the next tick.
                if (!progress || !progress->isVisible()) continue;
                progressShown = true;
                EXPECT_EQ(progress->labelText(), Msg().msgTestMailWait);
                stop(progress);
            }
        });
        poke.start(200);
        const auto start = std::chrono::steady_clock::now();
        dlg->btTestMail->click();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(progressShown);
        // No box may follow a cancel; on failure the texts of any boxes are joined into the
        // message.
        EXPECT_EQ(boxes.Boxes().size(), before) << boxTexts().join(u'|').toStdString();
        // the greeting's own bound is 20 s
        EXPECT_LT(took, std::chrono::seconds(10));
        // Cancelling ends only the exchange; the settings dialog stays open.
        EXPECT_TRUE(dlg->isVisible());
    }
}

TEST_F(SettingsMailTest, SecurityChoiceBringsItsUsualPortAndIsStoredByOk)
{
    struct Row
    {
        const char *why;
        QString field;
        int security;
        QString want;
    };
    // Each row starts from security 0, types the field and then picks a security; for example
    // "smtp.example.com:587" with index 2 becomes ":465", because 587 is recognised as another
    // security's usual port, while a port such as 2525 is kept.
    const Row rows[] = {
        {"no port: STARTTLS brings 587", QStringLiteral("smtp.example.com"), 1,
         QStringLiteral("smtp.example.com:587")},
        {"another security's usual port is swapped", QStringLiteral("smtp.example.com:587"), 2,
         QStringLiteral("smtp.example.com:465")},
        {"back to none: the plain port is implied", QStringLiteral("smtp.example.com:465"), 0,
         QStringLiteral("smtp.example.com")},
        {"a port of the user's own stays", QStringLiteral("smtp.example.com:2525"), 2,
         QStringLiteral("smtp.example.com:2525")},
        {"an IPv6 address gets brackets", QStringLiteral("2001:db8::25"), 2,
         QStringLiteral("[2001:db8::25]:465")},
        {"an empty field stays empty", QString(), 1, QString()},
        {"a field that is no server is left for the user", QStringLiteral("smtp example"), 1,
         QStringLiteral("smtp example")},
    };
    dlg->ckEmail->click(); // the mail boxes take what is typed only while mail is on
    ASSERT_TRUE(dlg->ckEmail->isChecked());
    for (const Row &r : rows) {
        // Resetting to none first means each row's result comes from the port in the field, not
        // from the previous row's choice; the second row shows 587 being swapped even though the
        // security before it was none.
        choose(0);
        Type(dlg->edSenderServer, r.field);
        choose(r.security);
        EXPECT_EQ(dlg->edSenderServer->text(), r.want) << r.why;
        // The choice reaches the record set at once, while the disk copy changes only at OK, as
        // checked below.
        EXPECT_EQ(db.tSet.asInt(QStringLiteral("iMailSecurity")), r.security) << r.why;
    }
    // Leaving the server box derives the address from the host, not the port.
    Type(dlg->edSenderEmail, QString());
    Type(dlg->edSenderServer, QStringLiteral("SMTP.Example.com:587"));
    Type(dlg->edSenderCount, QStringLiteral("me"));
    Leave(dlg->edSenderCount);
    EXPECT_EQ(dlg->edSenderEmail->text(), QStringLiteral("me@example.com"));

    choose(2);
    dlg->Button1->click();
    EXPECT_EQ(stored("iMailSecurity").toInt(), 2);
    // Activating again reloads the dialog from what was stored, so the box shows index 2 after OK
    // and again after Cancel.
    Activate(dlg.get());
    EXPECT_EQ(dlg->cbMailSecurity->currentIndex(), 2);
    choose(1);
    dlg->Button2->click();
    EXPECT_EQ(stored("iMailSecurity").toInt(), 2) << "Cancel keeps the stored choice";
    Activate(dlg.get());
    EXPECT_EQ(dlg->cbMailSecurity->currentIndex(), 2);

    // The master switch takes the new controls with it.
    dlg->ckEmail->setChecked(true);
    // setChecked(true) followed by click leaves mail off whatever its prior state, and the
    // security label, box and test button must go disabled with it.
    dlg->ckEmail->click();
    for (QWidget *w : {static_cast<QWidget *>(dlg->lMailSecurity),
                       static_cast<QWidget *>(dlg->cbMailSecurity), static_cast<QWidget *>(dlg->btTestMail)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
}
