// Failed alert mails: one failure line in the event log, nothing else, and the connection closed.
#include "alertmail_fixture.h"

#include "support/scripted_smtp_server.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

bool sent(const ScriptedSmtpServer::Session &s, const std::string &prefix)
{
    return std::any_of(s.commands.begin(), s.commands.end(),
                       [&](const std::string &c) { return c.rfind(prefix, 0) == 0; });
}

} // namespace

class AlertMailFailures : public AlertMailTest
{
protected:
    // The first address has code 0 and the second code 1. The filter set here stands for the
    // dialog's, which expectOneFailure checks is still in force after a failure.
    void SetUp() override
    {
        AlertMailTest::SetUp();
        addRecipient(QStringLiteral("张三"), QStringLiteral("a@example.com"), 0);
        addRecipient(QStringLiteral("王五"), QStringLiteral("c@example.com"), 1);
        db.tEmails.setFilter(RecipientFilter::Of(MailEvent::MainsFailed));
    }

    // After any failure: exactly one failure line, the client closed and the
    // dialog's filter in force again.
    void expectOneFailure(const char *why)
    {
        EXPECT_EQ(log.lines, QStringList{kSendFailed}) << why;
        EXPECT_FALSE(smtp.IsConnectionOpen()) << why;
        EXPECT_EQ(db.tEmails.filter(), RecipientFilter::Of(MailEvent::MainsFailed)) << why;
        // Under this filter only the code 1 address is visible.
        EXPECT_EQ(visibleEmails(), QStringList{QStringLiteral("c@example.com")}) << why;
    }
};

TEST_F(AlertMailFailures, RefusalEndsTheExchangeBeforeDataAndQuitsPolitely)
{
    struct Row
    {
        const char *why;
        ScriptedSmtpServer::Script script;
        const char *notSent; // a command that must not follow the refusal, if any
    };
    // Builds a script in which one key gets a fixed reply and every other key keeps its default.
    const auto refusing = [](const char *verb, const char *reply) {
        ScriptedSmtpServer::Script s;
        s.replies[verb] = {reply};
        return s;
    };
    const auto greeting = [] {
        ScriptedSmtpServer::Script s;
        s.greeting = "554 no service\r\n";
        return s;
    };
    const Row rows[] = {
        {"the second recipient refused: nobody gets the mail",
         [] {
             ScriptedSmtpServer::Script s;
             // The first RCPT is accepted and the second refused, so this row expects the mail to
             // be dropped before DATA.
             s.replies["RCPT"] = {"250 OK\r\n", "550 no such user\r\n"};
             return s;
         }(),
         "DATA"},
        {"MAIL FROM refused by a server that wants authentication",
         refusing("MAIL", "530 authentication required\r\n"), "RCPT"},
        {"HELO refused", refusing("HELO", "501 who are you\r\n"), "MAIL"},
        {"greeting refused", greeting(), "HELO"},
        {"the message refused after its data", refusing(".", "554 rejected\r\n"), nullptr},
    };
    for (const Row &r : rows) {
        // The log is cleared per row so expectOneFailure sees only this row's line. Each row gets
        // a new server on a new port.
        log.lines.clear();
        ScriptedSmtpServer server(r.script);
        smtp.Port = server.port();

        alert.SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);

        expectOneFailure(r.why);
        // sessions() stops the server and joins its thread, so the session is complete before it
        // is read.
        const std::vector<ScriptedSmtpServer::Session> sessions = server.sessions();
        ASSERT_EQ(sessions.size(), 1u) << r.why;
        const ScriptedSmtpServer::Session &s = sessions[0];
        ASSERT_FALSE(s.commands.empty()) << r.why;
        EXPECT_EQ(s.commands.back(), "QUIT") << r.why;
        if (r.notSent) {
            EXPECT_FALSE(sent(s, r.notSent)) << r.why;
        }
    }
}

TEST_F(AlertMailFailures, ServerDownIsOneFailureLine)
{
    // A port with nothing listening makes the connect fail at once.
    smtp.Port = ScriptedSmtpServer::closedPort();
    alert.SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);
    expectOneFailure("connection refused");
    // The log keeps its one line; the reason stays for whoever asks.
    EXPECT_TRUE(alert.LastFailure().startsWith(QLatin1String("cannot connect to 127.0.0.1 port")))
        << alert.LastFailure().toStdString();
}

TEST_F(AlertMailFailures, SilentServerIsOneFailureLineOnceTheWaitRunsOut)
{
    ScriptedSmtpServer::Script script;
    script.silent = true;
    ScriptedSmtpServer server(script);
    smtp.Port = server.port();
    // No greeting is ever sent, so the 300 ms reply bound decides how long the attempt waits.
    smtp.ReplyBound = std::chrono::milliseconds(300);
    alert.SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);
    expectOneFailure("no greeting");
    EXPECT_EQ(alert.LastFailure(), QStringLiteral("timed out waiting for the server's reply"));
}

// A line break inside a stored address must not reach the dialogue as a
// command of its own: the mail is refused before MAIL FROM.
TEST_F(AlertMailFailures, AddressWithLineBreakIsRefusedWithoutReachingTheServer)
{
    // The filter is widened so the first row, with code 0, can be edited, and is set back before
    // sending because expectOneFailure checks it.
    db.tEmails.setFilter(RecipientFilter::Everyone());
    db.tEmails.first();
    db.tEmails.edit();
    db.tEmails.setValue(QStringLiteral("EMAIL"), QStringLiteral("a@example.com\r\nRCPT TO:evil@example.com"));
    db.tEmails.post();
    db.tEmails.setFilter(RecipientFilter::Of(MailEvent::MainsFailed));
    // A default script accepts everything, so any MAIL or RCPT that reached it would be recorded.
    ScriptedSmtpServer server{ScriptedSmtpServer::Script()};
    smtp.Port = server.port();

    alert.SendAlertMail(QStringLiteral("市电中断"), MailEvent::MainsFailed);

    expectOneFailure("CR LF in an address");
    // Holds whether or not the client connected: with no session the loop has nothing to check.
    // raw also covers bytes that never formed a command line.
    for (const ScriptedSmtpServer::Session &s : server.sessions()) {
        EXPECT_FALSE(sent(s, "MAIL"));
        EXPECT_FALSE(sent(s, "RCPT"));
        EXPECT_EQ(s.raw.find("evil"), std::string::npos);
    }
}
