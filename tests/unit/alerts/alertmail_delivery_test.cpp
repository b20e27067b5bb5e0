// The alert mail against a real SMTP server (aiosmtpd on 127.0.0.1), read back by Python's mail parser.
#include "alertmail_fixture.h"

#include "lang/gb2312.h"
#include "support/smtp_test_server.h"

namespace {

// Reads a header as the server's mail parser decoded it; a missing header gives an empty string.
QString header(const SmtpTestServer::Message &m, const char *name)
{
    return m.headers.value(QLatin1String(name)).toString();
}

// Everything after the first blank line. A mail with no CR LF CR LF gives an empty body.
QByteArray bodyOf(const SmtpTestServer::Message &m)
{
    const qsizetype end = m.data.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : m.data.mid(end + 4);
}

// Encodes each line to GB2312 and ends it with CR LF, giving the exact body bytes the mail must
// contain.
QByteArray gbLines(const QStringList &lines)
{
    QByteArray out;
    for (const QString &line : lines)
        out += gb::encode(line) + "\r\n";
    return out;
}

QStringList addresses(const char *a, const char *b = nullptr)
{
    QStringList out{QLatin1String(a)};
    if (b) out << QLatin1String(b);
    return out;
}

} // namespace

// Each test starts its own server with default options (LOGIN offered, no TLS) and points the
// fixture's client at it.
class AlertMailDelivery : public AlertMailTest
{
protected:
    void SetUp() override
    {
        AlertMailTest::SetUp();
        startServer(SmtpTestServer::Options());
    }

    // Assigning server destroys any previous one, whose destructor stops its child process.
    void startServer(SmtpTestServer::Options options)
    {
        server = std::make_unique<SmtpTestServer>(options);
        ASSERT_TRUE(server->start()) << server->errorString().toStdString();
        smtp.Port = server->port();
    }

    std::unique_ptr<SmtpTestServer> server;
};

// Code 0 and code 1 recipients get a mains-failed mail, while the code 3 recipient does not. So
// the RCPT list is the first and third address, in the order they were added.
TEST_F(AlertMailDelivery, WholeMailReachesTheRecipientsOfItsEvent)
{
    addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 0);
    addRecipient(QStringLiteral("李四"), QStringLiteral("b@example.com"), 3);
    addRecipient(QStringLiteral("王五"), QStringLiteral("c@example.com"), 1);
    alert.SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);

    QList<SmtpTestServer::Message> got = server->messages();
    ASSERT_EQ(got.size(), 1);
    const SmtpTestServer::Message &m = got[0];
    EXPECT_EQ(m.mailFrom, QStringLiteral("ups@example.com"));
    EXPECT_EQ(m.rcptTos, addresses("a@example.com", "c@example.com"));
    EXPECT_EQ(header(m, "Subject"), QStringLiteral("Kestrava:市电中断"));
    EXPECT_EQ(header(m, "From"), QStringLiteral("UPS 监控 <ups@example.com>"));
    EXPECT_EQ(header(m, "Disposition-Notification-To"), QStringLiteral("UPS 监控 <ups@example.com>"));
    EXPECT_EQ(header(m, "To"), QStringLiteral("a@example.com, c@example.com"));
    EXPECT_EQ(header(m, "content_type"), QStringLiteral("text/html"));
    EXPECT_EQ(header(m, "charset"), QStringLiteral("gb2312"));
    EXPECT_EQ(header(m, "X-Mailer"), QStringLiteral("Kestrava"));
    // Names keep their trailing separators; line 7 is the clock's moment in
    // the zh_CN short-date and long-time formats.
    EXPECT_EQ(bodyOf(m),
              gbLines({
                  QStringLiteral("亲爱的张三  王五  :<br>"),
                  QStringLiteral("　　您好!<br>"),
                  QStringLiteral("　　<b>UPS 监控</b>向您报告一个紧急事件：<br>"),
                  QStringLiteral("<br>"),
                  QStringLiteral("　　<font\tcolor=#ff0000><b>市电中断</b></font><br>"),
                  QStringLiteral("<br>"),
                  QStringLiteral("　　发生时间：<b>2024/1/5 CST 09:03:07</b><br>"),
                  QStringLiteral("　　<font\tcolor=#707070>这是系统自动发送的邮件，请慎重！</font><br>"),
              }));
    EXPECT_TRUE(m.auth.isEmpty());
    EXPECT_FALSE(m.esmtp) << "a client that never authenticated greets with HELO";
    // The whole exchange leaves exactly one success line in the event log.
    EXPECT_EQ(log.lines, QStringList{kSentOk});
    EXPECT_FALSE(smtp.IsConnectionOpen());
}

// As the rows show, code 0 means every event, 1 mains failed, 2 mains restored and 3 battery low.
// No recipient here carries a battery-restored code, so only the code 0 address gets that mail.
TEST_F(AlertMailDelivery, EachEventCodeSelectsItsOwnRecipientsPlusThoseOfEveryEvent)
{
    addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 0);
    addRecipient(QStringLiteral("李四"), QStringLiteral("b@example.com"), 3);
    addRecipient(QStringLiteral("王五"), QStringLiteral("c@example.com"), 1);
    // The same mailbox once for every event and once for mains restored.
    addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 2);
    struct Row
    {
        MailEvent eventType;
        QString text;
        QStringList rcpts;
    };
    const Row rows[] = {
        {MailEvent::MainsFailed, QStringLiteral("市电中断"), addresses("a@example.com", "c@example.com")},
        {MailEvent::MainsRestored, QStringLiteral("市电恢复"), addresses("a@example.com", "a@example.com")},
        {MailEvent::BatteryLow, QStringLiteral("电池电压低"), addresses("a@example.com", "b@example.com")},
        {MailEvent::BatteryRestored, QStringLiteral("电池恢复"), addresses("a@example.com")},
    };
    for (const Row &r : rows)
        alert.SendAlertMail(r.text, r.eventType);

    const QList<SmtpTestServer::Message> got = server->messages();
    // One mail per row, in send order, so got[i] pairs with rows[i].
    ASSERT_EQ(got.size(), std::size(rows));
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].rcptTos, rows[i].rcpts) << "event " << static_cast<int>(rows[i].eventType);
        EXPECT_EQ(header(got[i], "Subject"), QStringLiteral("Kestrava:") + rows[i].text);
    }
    EXPECT_EQ(log.lines, QStringList(std::size(rows), kSentOk));
}

// Each row gets a new server with its own offerLogin, plus fixture settings for bSSL and the
// sender password.
TEST_F(AlertMailDelivery, AuthenticatesOnlyWhenSslIsOnAndTheServerOffersLogin)
{
    addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 0);
    struct Row
    {
        const char *why;
        bool ssl;
        bool offerLogin;
        QString password;
        QString auth; // mechanism the session authenticated with
        QString logged;
    };
    // The wrong password is refused by the server, whose expected password is the Options default.
    // So that row logs a failure and delivers nothing.
    const Row rows[] = {
        {"bSSL off: no AUTH although the server offers LOGIN", false, true, QStringLiteral("secret"),
         QString(), kSentOk},
        {"bSSL on, LOGIN offered", true, true, QStringLiteral("secret"), QStringLiteral("LOGIN"), kSentOk},
        {"bSSL on, only PLAIN offered: sent without AUTH", true, false, QStringLiteral("secret"), QString(),
         kSentOk},
        {"a refused password fails the mail", true, true, QStringLiteral("wrong"), QString(), kSendFailed},
    };
    for (const Row &r : rows) {
        SmtpTestServer::Options options;
        options.offerLogin = r.offerLogin;
        startServer(options);
        setSettings({{"bSSL", r.ssl}, {"sSenderPassword", r.password}});
        SmtpClient client; // fresh per row: the greeting switch is not carried over
        client.Port = server->port();
        client.ReplyBound = std::chrono::milliseconds(5000);
        FakeEventLog rowLog;
        // A separate AlertMail with its own log keeps each row apart from the fixture's alert and
        // log.
        AlertMail(client, db, db.tEmails, rowLog, clock).SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);

        EXPECT_EQ(rowLog.lines, QStringList{r.logged}) << r.why;
        const QList<SmtpTestServer::Message> got = server->messages();
        // A failed row only checks that nothing arrived; its auth attempts are not examined.
        if (r.logged == kSendFailed) {
            EXPECT_TRUE(got.isEmpty()) << r.why;
            continue;
        }
        ASSERT_EQ(got.size(), 1) << r.why;
        EXPECT_EQ(got[0].auth, r.auth) << r.why;
        const QList<QJsonObject> attempts = server->authAttempts();
        if (r.auth.isEmpty()) {
            EXPECT_TRUE(attempts.isEmpty()) << r.why;
        } else {
            ASSERT_EQ(attempts.size(), 1) << r.why;
            // The login matches the user that Options passes to the server by default.
            EXPECT_EQ(attempts[0].value(QLatin1String("login")).toString(), QStringLiteral("alert")) << r.why;
        }
    }
}

// Three mails go through the fixture's single client, with bSSL off, then on, then off again.
TEST_F(AlertMailDelivery, AfterOneAuthenticatedMailLaterMailsGreetWithEhlo)
{
    addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 0);
    alert.SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);
    setSettings({{"bSSL", true}});
    alert.SendAlertMail(QStringLiteral("电池电压低"), MailEvent::BatteryLow);
    setSettings({{"bSSL", false}});
    alert.SendAlertMail(QStringLiteral("市电恢复"), MailEvent::MainsRestored);

    const QList<SmtpTestServer::Message> got = server->messages();
    ASSERT_EQ(got.size(), 3);
    EXPECT_FALSE(got[0].esmtp);
    EXPECT_TRUE(got[1].esmtp);
    EXPECT_EQ(got[1].auth, QStringLiteral("LOGIN"));
    EXPECT_TRUE(got[2].esmtp) << "the client given to the sender keeps its greeting switch";
    EXPECT_TRUE(got[2].auth.isEmpty());
    EXPECT_EQ(log.lines, QStringList(3, kSentOk));
}

// An empty sender name leaves From and Disposition-Notification-To as the bare address and empties
// the bold text in the body.
TEST_F(AlertMailDelivery, EmptySenderNameGivesTheBareAddressAndEmptyBoldText)
{
    setSettings({{"sSenderName", QString()}});
    addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 0);
    alert.SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);

    const QList<SmtpTestServer::Message> got = server->messages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(header(got[0], "From"), QStringLiteral("ups@example.com"));
    EXPECT_EQ(header(got[0], "Disposition-Notification-To"), QStringLiteral("ups@example.com"));
    // The From header is the very first line of the raw DATA bytes.
    EXPECT_TRUE(got[0].data.startsWith("From: ups@example.com\r\n")) << got[0].data.left(80).toStdString();
    EXPECT_TRUE(
        bodyOf(got[0]).contains(gb::encode(QStringLiteral("　　<b></b>向您报告一个紧急事件：<br>\r\n"))));
    EXPECT_EQ(log.lines, QStringList{kSentOk});
}
