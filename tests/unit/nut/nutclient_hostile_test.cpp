// The NUT client against servers that misbehave: each exchange ends within its bound, memory stays flat.
#include "nut/nutclient.h"
#include "support/scripted_nut_server.h"
#include "support/wait_for.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSslSocket>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

long RssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

struct Outcome
{
    QList<QList<NutClient::Answer>> answered;
    QStringList failed;
    QStringList refused;
};

void Record(NutClient &client, Outcome &out)
{
    QObject::connect(&client, &NutClient::Answered, [&out](const QList<NutClient::Answer> &a) { out.answered << a; });
    QObject::connect(&client, &NutClient::Failed, [&out](const QString &why) { out.failed << why; });
    QObject::connect(&client, &NutClient::LoginRefused, [&out](const QString &e) { out.refused << e; });
}

NutRemote At(quint16 port, const char *ups = "ups")
{
    return NutRemote{QString::fromLatin1(ups), QStringLiteral("127.0.0.1"), port};
}

} // namespace

// The dialogue upsmon has with upsd, word for word: the server sees the same
// requests from Kestrava, credentials quoted so blanks and quotes survive.
TEST(NutClientDialogue, LogsInAsASecondaryAndAsksOnTheKeptConnection)
{
    ScriptedNutServer server({});
    NutClient client;
    Outcome out;
    Record(client, out);
    client.SetTarget(At(server.port()), QStringLiteral("mon user"), QStringLiteral("se\"cret"));

    ASSERT_TRUE(client.Ask({QStringLiteral("ups.status")}));
    EXPECT_FALSE(client.Ask({QStringLiteral("ups.status")})) << "a second exchange while one runs";
    ASSERT_TRUE(WaitFor([&] { return !out.answered.isEmpty() || !out.failed.isEmpty(); }));
    ASSERT_TRUE(out.failed.isEmpty()) << out.failed.join(QLatin1Char(';')).toStdString();
    EXPECT_TRUE(client.LoggedIn());
    ASSERT_EQ(out.answered[0].size(), 1);
    EXPECT_EQ(out.answered[0][0].value, QStringLiteral("OL"));

    ASSERT_TRUE(client.Ask({QStringLiteral("ups.status"), QStringLiteral("battery.charge"),
                            QStringLiteral("battery.runtime")}));
    ASSERT_TRUE(WaitFor([&] { return out.answered.size() == 2; }));
    EXPECT_EQ(out.answered[1][1].value, QStringLiteral("87"));
    EXPECT_EQ(out.answered[1][2].error, QStringLiteral("VAR-NOT-SUPPORTED"));

    const QList<QByteArray> expected = {"STARTTLS",
                                        "USERNAME \"mon user\"",
                                        "PASSWORD \"se\\\"cret\"",
                                        "LOGIN ups",
                                        "GET VAR ups ups.status",
                                        "GET VAR ups ups.status",
                                        "GET VAR ups battery.charge",
                                        "GET VAR ups battery.runtime"};
    EXPECT_EQ(server.requests(), expected);
    EXPECT_EQ(server.connections(), 1);

    client.Logout(1000);
    ASSERT_TRUE(WaitFor([&] { return server.requests().size() == expected.size() + 1; }));
    EXPECT_EQ(server.requests().last(), QByteArray("LOGOUT"));
}

// Refusals of the login: one signal, and the status is still asked.
TEST(NutClientDialogue, ARefusedLoginIsReportedAndMonitoringGoesOn)
{
    ScriptedNutServer::Script script;
    script.reply = [](const QByteArray &request) -> QByteArray {
        return request.startsWith("LOGIN") ? "ERR ACCESS-DENIED\n" : QByteArray();
    };
    ScriptedNutServer server(script);
    NutClient client;
    Outcome out;
    Record(client, out);
    client.SetTarget(At(server.port()), QStringLiteral("monuser"), QStringLiteral("wrong"));
    ASSERT_TRUE(client.Ask({QStringLiteral("ups.status")}));
    ASSERT_TRUE(WaitFor([&] { return !out.answered.isEmpty() || !out.failed.isEmpty(); }));
    EXPECT_EQ(out.refused, QStringList{QStringLiteral("ACCESS-DENIED")});
    EXPECT_FALSE(client.LoggedIn());
    ASSERT_EQ(out.answered.size(), 1);
    EXPECT_EQ(out.answered[0][0].value, QStringLiteral("OL"));
}

// Each hostile server: the exchange fails (never a made-up answer) within
// the exchange bound plus the event loop's slack, and the next exchange
// starts afresh on a new connection.
TEST(NutClientHostile, EveryMisbehaviourFailsTheExchangeWithinItsBound)
{
    struct Case
    {
        ScriptedNutServer::Style style;
        const char *why;
    };
    const Case cases[] = {
        {ScriptedNutServer::Style::Drip, "one byte every 200 ms: the reply would take 6 s"},
        {ScriptedNutServer::Style::HugeLine, "a 10 MB line"},
        {ScriptedNutServer::Style::NonAscii, "bytes above 0x7f in the value"},
        {ScriptedNutServer::Style::MidLineClose, "closed in the middle of the line"},
        {ScriptedNutServer::Style::Silent, "no answer at all"},
        {ScriptedNutServer::Style::NoLineEnd, "the reply never ends"},
    };
    constexpr int kBoundMs = 1500;
    // the TLS library is loaded once, at the first STARTTLS: not a reply's memory
    (void)QSslSocket::supportsSsl();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedNutServer::Script script;
        script.style = c.style;
        ScriptedNutServer server(script);
        NutClient client;
        client.SetBounds({kBoundMs, 512});
        Outcome out;
        Record(client, out);
        client.SetTarget(At(server.port()), {}, {});
        const long rssBefore = RssKb();
        QElapsedTimer took;
        took.start();
        ASSERT_TRUE(client.Ask({QStringLiteral("ups.status")}));
        ASSERT_TRUE(WaitFor([&] { return !out.answered.isEmpty() || !out.failed.isEmpty(); }, 10000));
        EXPECT_LE(took.elapsed(), kBoundMs + 500);
        EXPECT_TRUE(out.answered.isEmpty());
        EXPECT_EQ(out.failed.size(), 1);
        EXPECT_FALSE(client.Connected());
        EXPECT_FALSE(client.Busy());
        // the huge line is refused after 512 bytes; the rest never enters
        // this process (the server may have pushed a few MB into the kernel).
        // Under AddressSanitizer freed memory stays in its quarantine, so the
        // process's size says nothing there.
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LT(RssKb() - rssBefore, 4 * 1024) << "kB grown";
#else
        (void)rssBefore;
#endif

        Outcome second;
        Record(client, second);
        ASSERT_TRUE(client.Ask({QStringLiteral("ups.status")}));
        ASSERT_TRUE(WaitFor([&] { return !second.answered.isEmpty() || !second.failed.isEmpty(); }, 10000));
        EXPECT_EQ(server.connections(), 2) << "a failed exchange leaves no connection to reuse";
    }
}

TEST(NutClientHostile, AClosedPortOrAnUnnamedServerFailsAtOnce)
{
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    NutClient client;
    Outcome out;
    Record(client, out);
    ASSERT_TRUE(client.Ask({QStringLiteral("ups.status")}));
    EXPECT_EQ(out.failed.size(), 1) << "no target set";
    client.SetTarget(At(closed), {}, {});
    ASSERT_TRUE(client.Ask({QStringLiteral("ups.status")}));
    ASSERT_TRUE(WaitFor([&] { return out.failed.size() == 2; }));
    EXPECT_EQ(out.failed[1], QStringLiteral("connection refused"));
}

// A server that names another UPS or variable in its reply is out of step.
TEST(NutClientHostile, AReplyForAnotherQuestionIsRefused)
{
    for (const QByteArray &reply : {QByteArray("VAR other ups.status \"OL\"\n"),
                                   QByteArray("VAR ups battery.charge \"OL\"\n"), QByteArray("OK\n"),
                                   QByteArray("VAR ups ups.status \"OL\n")}) {
        SCOPED_TRACE(reply.toStdString());
        ScriptedNutServer::Script script;
        script.reply = [reply](const QByteArray &request) {
            return request.startsWith("GET") ? reply : QByteArray();
        };
        ScriptedNutServer server(script);
        NutClient client;
        Outcome out;
        Record(client, out);
        client.SetTarget(At(server.port()), {}, {});
        ASSERT_TRUE(client.Ask({QStringLiteral("ups.status")}));
        ASSERT_TRUE(WaitFor([&] { return !out.answered.isEmpty() || !out.failed.isEmpty(); }));
        EXPECT_TRUE(out.answered.isEmpty());
        EXPECT_EQ(out.failed.size(), 1);
    }
}

// A server that takes STARTTLS: the login and every question after it go
// over the encrypted connection (a self-signed certificate, as NAS units have).
TEST(NutClientDialogue, StartTlsAcceptedEncryptsTheLoginAndThePolls)
{
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
    ScriptedNutServer::Script script;
    script.tls = true;
    ScriptedNutServer server(script);
    NutClient client;
    Outcome out;
    Record(client, out);
    client.SetTarget(At(server.port()), QStringLiteral("monuser"), QStringLiteral("secret"));
    ASSERT_TRUE(client.Ask({QStringLiteral("ups.status")}));
    ASSERT_TRUE(WaitFor([&] { return !out.answered.isEmpty() || !out.failed.isEmpty(); }));
    ASSERT_TRUE(out.failed.isEmpty()) << out.failed.join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(out.answered[0][0].value, QStringLiteral("OL"));
    EXPECT_TRUE(client.LoggedIn());
    EXPECT_EQ(server.encryptedRequests(),
              (QList<QByteArray>{"USERNAME \"monuser\"", "PASSWORD \"secret\"", "LOGIN ups", "GET VAR ups ups.status"}));
}
