// The program's alert mail over the connection security its settings name, against a real server with
// certificates of a test authority: delivered over STARTTLS and implicit TLS, refused on a certificate that
// is not trusted with the one failure line of the event log and the reason on standard error.
#include "alertmail_fixture.h"

#include "support/smtp_test_server.h"
#include "support/test_certificates.h"

#include <QTemporaryFile>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// What the process writes to standard error while this lives.
class CapturedStderr
{
public:
    CapturedStderr()
    {
        if (!file_.open()) return;
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        if (saved_ >= 0) ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedStderr() { restore(); }
    CapturedStderr(const CapturedStderr &) = delete;
    CapturedStderr &operator=(const CapturedStderr &) = delete;

    QString text()
    {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
};

qsizetype firstIndexOf(const QStringList &lines, const char *verb)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].section(u' ', 0, 0).compare(QLatin1String(verb), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

} // namespace

class AlertMailTls : public AlertMailTest
{
protected:
    void SetUp() override
    {
        AlertMailTest::SetUp();
        ASSERT_TRUE(certs.make()) << certs.errorString().toStdString();
        // only the test authority is trusted
        caFile = std::make_unique<ScopedEnv>("SSL_CERT_FILE", certs.caFile().toLocal8Bit());
        caDir = std::make_unique<ScopedEnv>("SSL_CERT_DIR", QByteArray("/nonexistent"));
        addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 0);
    }

    // The account as the settings dialog stores it: the server with its port,
    // the connection security, the login on.
    void pointAt(const SmtpTestServer &server, int security)
    {
        setSettings({{"sSenderServer", QStringLiteral("localhost:%1").arg(server.port())},
                     {"iMailSecurity", security},
                     {"bSSL", true}});
    }

    static SmtpTestServer::Options tlsServer(const char *mode, const TestCertificates::Pair &pair)
    {
        SmtpTestServer::Options o;
        o.tls = QLatin1String(mode);
        o.certFile = pair.cert;
        o.keyFile = pair.key;
        o.authRequired = true;
        return o;
    }

    TestCertificates certs;
    std::unique_ptr<ScopedEnv> caFile, caDir;
};

TEST_F(AlertMailTls, DeliveredOverStartTlsAndImplicitTlsAsTheSettingsSay)
{
    struct Row
    {
        const char *mode;
        int security;
    };
    for (const Row &r : {Row{"starttls", 1}, Row{"implicit", 2}}) {
        SCOPED_TRACE(r.mode);
        SmtpTestServer server(tlsServer(r.mode, certs.good()));
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        pointAt(server, r.security);
        log.lines.clear();
        alert.SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);

        EXPECT_EQ(log.lines, QStringList{kSentOk});
        const auto got = server.messages();
        ASSERT_EQ(got.size(), 1);
        EXPECT_EQ(got[0].rcptTos, QStringList{QStringLiteral("a@example.com")});
        EXPECT_EQ(got[0].auth, QStringLiteral("LOGIN"));
        EXPECT_EQ(got[0].headers.value(QStringLiteral("Subject")).toString(), QStringLiteral("Kestrava:市电中断"));
        const QStringList lines = server.transcript();
        if (r.security == 1) {
            // nothing but EHLO before the session
            const qsizetype starttls = firstIndexOf(lines, "STARTTLS");
            ASSERT_GE(starttls, 0) << lines.join(u'|').toStdString();
            EXPECT_LT(starttls, firstIndexOf(lines, "AUTH")) << lines.join(u'|').toStdString();
            EXPECT_EQ(starttls, 1) << lines.join(u'|').toStdString();
        }
    }
}

TEST_F(AlertMailTls, AnUntrustedCertificateIsOneFailureLineAndTheReasonOnStandardError)
{
    struct Row
    {
        const char *why;
        TestCertificates::Pair pair;
        const char *reason;
    };
    const Row rows[] = {
        {"another host name", certs.otherHost(), "certificate not trusted: hostname mismatch"},
        {"an unknown authority", certs.unknownAuthority(), "certificate not trusted: unable to get local issuer"},
    };
    for (const auto &[mode, security] : {std::pair{"starttls", 1}, std::pair{"implicit", 2}}) {
        for (const Row &r : rows) {
            SCOPED_TRACE(std::string(mode) + ", " + r.why);
            SmtpTestServer server(tlsServer(mode, r.pair));
            ASSERT_TRUE(server.start()) << server.errorString().toStdString();
            pointAt(server, security);
            log.lines.clear();
            QString errors;
            {
                CapturedStderr captured;
                alert.SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);
                errors = captured.text();
            }
            // the log line the user knows, once; why, for whoever looks into it
            EXPECT_EQ(log.lines, QStringList{kSendFailed});
            EXPECT_TRUE(alert.LastFailure().startsWith(QLatin1String(r.reason))) << alert.LastFailure().toStdString();
            EXPECT_TRUE(errors.contains(QLatin1String(r.reason))) << errors.toStdString();
            EXPECT_TRUE(server.messages().isEmpty());
            EXPECT_TRUE(server.authAttempts().isEmpty());
            EXPECT_EQ(firstIndexOf(server.transcript(), "AUTH"), -1);
        }
    }
}
