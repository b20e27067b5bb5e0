// Alert mail over TLS against a real server (aiosmtpd with certificates of a test authority): STARTTLS,
// implicit TLS, refused certificates, AUTH PLAIN, and what goes on the wire before the session is verified.
#include "alerts/smtpclient.h"
#include "alerts/testmail.h"

#include "support/smtp_test_server.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>

namespace {

// The certificates are made once per suite and shared through the static certs_. Each test then
// redirects the default trust file and folder for its own lifetime, through ScopedEnv objects
// owned by the fixture.
class SmtpTls : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        certs_ = new TestCertificates;
        // A failure here stops SetUpTestSuite after certs_ has already been assigned.
        ASSERT_TRUE(certs_->make()) << certs_->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        // Reset to null after delete, so a later SetUp skips instead of reading a freed object.
        delete certs_;
        certs_ = nullptr;
    }

    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, and the test body does not run.
        if (!certs_) GTEST_SKIP() << "no test certificates";
        // Only the test authority is trusted: a certificate of the real
        // store's authorities could not be made here anyway.
        caFile_ = std::make_unique<ScopedEnv>("SSL_CERT_FILE", certs_->caFile().toLocal8Bit());
        // Points the default certificate folder at a path that does not exist. No folder of system
        // authorities is added to the trusted file set just above it.
        caDir_ = std::make_unique<ScopedEnv>("SSL_CERT_DIR", QByteArray("/nonexistent"));
    }

    // Server options for one TLS mode, "starttls" or "implicit" as used below, with the given
    // certificate and key files. Everything else keeps the test server's defaults.
    static SmtpTestServer::Options tlsServer(const QString &mode, const TestCertificates::Pair &pair)
    {
        SmtpTestServer::Options o;
        o.tls = mode;
        o.certFile = pair.cert;
        o.keyFile = pair.key;
        return o;
    }

    // A client that logs in to the server on localhost with the given security.
    static void point(SmtpClient &client, const SmtpTestServer &server, SmtpSecurity security)
    {
        // The port travels in the host field, as "localhost:<port>". The name matched against the
        // certificate is therefore localhost, and the dialled port is the field's (see
        // ServerFieldPortAndDefaultPorts).
        client.Host = QStringLiteral("localhost:%1").arg(server.port());
        client.Security = security;
        client.Username = QStringLiteral("alert");
        client.Password = QStringLiteral("secret");
        // LOGIN is asked for, yet OnlyPlainOfferedLogsInWithPlainInUtf8 shows the client still
        // logs in with PLAIN when the server offers only that.
        client.SetAuthenticationType(atLogin);
        // Five seconds per server reply, so a stalled exchange ends in an SmtpError instead of
        // hanging the test.
        client.ReplyBound = std::chrono::milliseconds(5000);
    }

    // A message with non-ASCII display name, subject and body. The recipient list ends in a
    // separator and a blank; the tests expect exactly one delivered message from it.
    static MailMessage message()
    {
        MailMessage m;
        m.From = {QStringLiteral("UPS 监控"), QStringLiteral("ups@example.com")};
        m.ReceiptRecipient = m.From;
        // The trailing ", " must not produce a second, empty recipient.
        m.setRecipients(QStringLiteral("a@example.com, "));
        m.Subject = QStringLiteral("Kestrava:市电中断");
        m.Body = {QStringLiteral("<b>市电中断</b><br>")};
        return m;
    }

    // Open, submit, close; the reason of a failure, or empty.
    static QString send(SmtpClient &client)
    {
        // The calls must run in this order. The first SmtpError from any of them ends the attempt,
        // and its text becomes the result.
        try {
            client.OpenConnection();
            client.SubmitMessage(message());
            client.CloseConnection();
            return QString();
        } catch (const SmtpError &e) {
            // A failure can leave the connection open. It is closed here, so the
            // refused-certificate rows can expect IsConnectionOpen() to be false after send.
            if (client.IsConnectionOpen()) client.CloseConnection();
            return QString::fromStdString(e.what());
        }
    }

    // First transcript line whose text before the first space equals verb, ignoring case, or -1.
    // For example, "auth LOGIN" matches "AUTH", and "EHLO host" yields "EHLO".
    static qsizetype firstIndexOf(const QStringList &lines, const QString &verb)
    {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].section(u' ', 0, 0).compare(verb, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }

    // An inline static member needs no definition outside the class. All tests of the suite share
    // the one object.
    static inline TestCertificates *certs_ = nullptr;
    // Released with the fixture object after each test.
    std::unique_ptr<ScopedEnv> caFile_, caDir_;
};

// In both modes the server insists on AUTH. The test checks delivery, the mechanism used, the
// subject, and where AUTH falls in the transcript.
TEST_F(SmtpTls, StartTlsAndImplicitTlsDeliverWithAuthOnlyInsideTheSession)
{
    struct Row
    {
        const char *why;
        QString serverMode;
        SmtpSecurity security;
    };
    const Row rows[] = {
        {"STARTTLS, AUTH required after it", QStringLiteral("starttls"), ssStartTls},
        {"implicit TLS", QStringLiteral("implicit"), ssImplicitTls},
    };
    for (const Row &r : rows) {
        SmtpTestServer::Options options = tlsServer(r.serverMode, certs_->good());
        // The server refuses mail without AUTH, so the delivered message proves that a login took
        // place.
        options.authRequired = true;
        SmtpTestServer server(options);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        SmtpClient client;
        point(client, server, r.security);
        EXPECT_EQ(send(client), QString()) << r.why;

        // Exactly one message per mode; a fresh server is started for each row.
        const auto got = server.messages();
        ASSERT_EQ(got.size(), 1) << r.why;
        EXPECT_EQ(got[0].auth, QStringLiteral("LOGIN")) << r.why;
        EXPECT_EQ(got[0].headers.value(QStringLiteral("Subject")).toString(),
                  QStringLiteral("Kestrava:市电中断"))
            << r.why;
        const QStringList lines = server.transcript();
        // The test needs an AUTH line somewhere before it can judge where it falls. The transcript
        // is printed joined with '|' to show what went out.
        const qsizetype auth = firstIndexOf(lines, QStringLiteral("AUTH"));
        ASSERT_GE(auth, 0) << r.why << ": " << lines.join(u'|').toStdString();
        if (r.security == ssStartTls) {
            // EHLO, STARTTLS, then everything else inside the session
            const qsizetype starttls = firstIndexOf(lines, QStringLiteral("STARTTLS"));
            ASSERT_GE(starttls, 0) << r.why;
            // AUTH comes after STARTTLS, so the credentials only go out inside the TLS session.
            EXPECT_LT(starttls, auth) << r.why << ": " << lines.join(u'|').toStdString();
            EXPECT_EQ(lines.mid(0, starttls), QStringList{QStringLiteral("EHLO ") + lines[0].mid(5)})
                << r.why << ": only EHLO before STARTTLS";
            // The client must greet again right after the upgrade. value() returns an empty string
            // past the end, so a transcript that stops at STARTTLS fails here without an
            // out-of-range read.
            EXPECT_TRUE(lines.value(starttls + 1).startsWith(QLatin1String("EHLO "))) << r.why;
        } else {
            // With implicit TLS the session is encrypted from the first byte, so STARTTLS must
            // never be sent.
            EXPECT_EQ(firstIndexOf(lines, QStringLiteral("STARTTLS")), -1) << r.why;
        }
    }
}

// Each refused certificate, in both modes, must end the attempt with its reason. No AUTH, no MAIL
// and no open connection may remain.
TEST_F(SmtpTls, RefusedCertificatesFailBeforeAnyAuth)
{
    struct Row
    {
        const char *why;
        TestCertificates::Pair pair;
        const char *reason;
    };
    // The reasons are compared as prefixes, so the client may add detail after them.
    const Row certificates[] = {
        {"a certificate for another host name", certs_->otherHost(),
         "certificate not trusted: hostname mismatch"},
        {"an expired certificate", certs_->expired(), "certificate not trusted: certificate has expired"},
        {"an unknown authority", certs_->unknownAuthority(),
         "certificate not trusted: unable to get local issuer"},
    };
    const std::pair<QString, SmtpSecurity> modes[] = {{QStringLiteral("starttls"), ssStartTls},
                                                      {QStringLiteral("implicit"), ssImplicitTls}};
    // 2 modes times 3 certificates gives 6 attempts, each against a fresh server.
    for (const auto &[mode, security] : modes) {
        for (const Row &r : certificates) {
            const std::string why = mode.toStdString() + ", " + r.why;
            SmtpTestServer server(tlsServer(mode, r.pair));
            ASSERT_TRUE(server.start()) << server.errorString().toStdString();
            SmtpClient client;
            point(client, server, security);
            const QString reason = send(client);
            EXPECT_TRUE(reason.startsWith(QLatin1String(r.reason))) << why << ": " << reason.toStdString();
            EXPECT_FALSE(client.IsConnectionOpen()) << why;
            EXPECT_TRUE(server.messages().isEmpty()) << why;
            // Both the server's own record of attempts and the transcript must be free of AUTH, so
            // no credential reached a server whose certificate failed.
            EXPECT_TRUE(server.authAttempts().isEmpty()) << why;
            const QStringList lines = server.transcript();
            EXPECT_EQ(firstIndexOf(lines, QStringLiteral("AUTH")), -1)
                << why << ": " << lines.join(u'|').toStdString();
            EXPECT_EQ(firstIndexOf(lines, QStringLiteral("MAIL")), -1) << why;
        }
    }
}

TEST_F(SmtpTls, StartTlsRequiredButNotOfferedFailsBeforeAnyAuth)
{
    // A plain server offers no STARTTLS, but the client requires it.
    SmtpTestServer server; // plain, offers AUTH LOGIN in clear
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    SmtpClient client;
    point(client, server, ssStartTls);
    // The exact reason, with nothing added after it.
    EXPECT_EQ(send(client), QStringLiteral("STARTTLS not offered"));
    EXPECT_TRUE(server.authAttempts().isEmpty());
    EXPECT_TRUE(server.messages().isEmpty());
    const QStringList lines = server.transcript();
    ASSERT_FALSE(lines.isEmpty());
    // Every line the server saw is EHLO or QUIT, so nothing else went out in clear.
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(QLatin1String("EHLO ")) || line == QLatin1String("QUIT"))
            << line.toStdString();
}

// With LOGIN withdrawn, the client must log in with PLAIN and send the non-ASCII credentials as
// UTF-8.
TEST_F(SmtpTls, OnlyPlainOfferedLogsInWithPlainInUtf8)
{
    SmtpTestServer::Options options = tlsServer(QStringLiteral("starttls"), certs_->good());
    // Without LOGIN among the offered mechanisms, the atLogin setting from point() cannot be
    // honoured. Delivery then shows PLAIN was used.
    options.offerLogin = false;
    options.authRequired = true;
    // The server compares the UTF-8 bytes of these.
    options.user = QStringLiteral("José");
    options.password = QStringLiteral("密码-pässword");
    SmtpTestServer server(options);
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    SmtpClient client;
    point(client, server, ssStartTls);
    // This replaces the "alert"/"secret" pair that point() set, which the server would refuse.
    client.Username = options.user;
    client.Password = options.password;
    EXPECT_EQ(send(client), QString());
    const auto got = server.messages();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].auth, QStringLiteral("PLAIN"));
    const auto attempts = server.authAttempts();
    ASSERT_EQ(attempts.size(), 1);
    // A single successful attempt: no failed mechanism was tried first.
    EXPECT_TRUE(attempts[0].value(QStringLiteral("ok")).toBool());
    // The server decoded the login back to the same text, which shows the bytes were UTF-8.
    EXPECT_EQ(attempts[0].value(QStringLiteral("login")).toString(), QStringLiteral("José"));
}

TEST_F(SmtpTls, ServerFieldPortAndDefaultPorts)
{
    // Each security setting has its default port. Per the parse table, a field with no port gets
    // port 0 and takes one of these.
    EXPECT_EQ(defaultSmtpPort(ssNone), 25);
    EXPECT_EQ(defaultSmtpPort(ssStartTls), 587);
    EXPECT_EQ(defaultSmtpPort(ssImplicitTls), 465);
    // The field's port wins over the plain connection's Port.
    SmtpTestServer server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    SmtpClient client;
    client.Host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    // Nothing listens on port 1, so delivery succeeding proves the port from the field was dialled
    // instead.
    client.Port = 1; // nobody listens there
    EXPECT_EQ(send(client), QString());
    EXPECT_EQ(server.messages().size(), 1);
    // 99999 is above 65535, so the field is refused as in the parse table. The failure text quotes
    // the field as typed.
    client.Host = QStringLiteral("127.0.0.1:99999");
    EXPECT_TRUE(send(client).startsWith(QLatin1String("the mail server \"127.0.0.1:99999\" is not")));
}

// SendTestMail turns an account and recipients into one message. A good server must receive it; a
// server with an expired certificate must refuse it before any login.
TEST_F(SmtpTls, TestMailGoesOutWithTheAccountAsGivenOrSaysWhyNot)
{
    MailAccount account;
    account.senderName = QStringLiteral("UPS 监控");
    account.senderEmail = QStringLiteral("ups@example.com");
    account.account = QStringLiteral("alert");
    account.password = QStringLiteral("secret");
    // The server requires AUTH, so the delivery below shows the account's credentials were used.
    account.login = true;
    account.security = ssImplicitTls;
    const QList<MailRecipient> to{{QStringLiteral("张三"), QStringLiteral("a@example.com")},
                                  {QStringLiteral("李四"), QStringLiteral("b@example.com")}};

    SmtpTestServer::Options options = tlsServer(QStringLiteral("implicit"), certs_->good());
    options.authRequired = true;
    SmtpTestServer good(options);
    ASSERT_TRUE(good.start()) << good.errorString().toStdString();
    account.server = QStringLiteral("localhost:%1").arg(good.port());
    const TestMailOutcome sent =
        SendTestMail(account, to, QStringLiteral("测试邮件"), QStringLiteral("2024-01-05"));
    EXPECT_TRUE(sent.sent) << sent.reason.toStdString();
    EXPECT_TRUE(sent.reason.isEmpty());
    const auto got = good.messages();
    ASSERT_EQ(got.size(), 1);
    // Both recipients are envelope recipients, in the order given, with their display names
    // dropped.
    EXPECT_EQ(got[0].rcptTos,
              QStringList({QStringLiteral("a@example.com"), QStringLiteral("b@example.com")}));
    // built like an alert: the same subject form, charset and read receipt
    EXPECT_EQ(got[0].headers.value(QStringLiteral("Subject")).toString(),
              QStringLiteral("Kestrava:测试邮件"));
    EXPECT_EQ(got[0].headers.value(QStringLiteral("charset")).toString(), QStringLiteral("gb2312"));
    EXPECT_EQ(got[0].headers.value(QStringLiteral("Disposition-Notification-To")).toString(),
              QStringLiteral("UPS 监控 <ups@example.com>"));
    EXPECT_EQ(got[0].auth, QStringLiteral("LOGIN"));

    SmtpTestServer expired(tlsServer(QStringLiteral("implicit"), certs_->expired()));
    ASSERT_TRUE(expired.start()) << expired.errorString().toStdString();
    account.server = QStringLiteral("localhost:%1").arg(expired.port());
    const TestMailOutcome refused = SendTestMail(account, to, QStringLiteral("测试邮件"), QString());
    EXPECT_FALSE(refused.sent);
    // Here the reason is compared whole, not as a prefix as in
    // RefusedCertificatesFailBeforeAnyAuth.
    EXPECT_EQ(refused.reason, QStringLiteral("certificate not trusted: certificate has expired"));
    // The expired server never saw a login attempt.
    EXPECT_TRUE(expired.authAttempts().isEmpty());
}

} // namespace
