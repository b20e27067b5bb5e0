// How long one mail may hold the caller: the TLS handshake within the connect bound, the whole exchange
// within its bound, each resolved address tried in turn, and a cancel from another thread.
#include "alerts/linux/smtpcancel.h"
#include "alerts/linux/smtpsocket.h"
#include "alerts/smtpclient.h"

#include "support/scripted_smtp_server.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

MailMessage oneMail()
{
    MailMessage m;
    m.From = {QString(), QStringLiteral("ups@example.com")};
    m.ReceiptRecipient = m.From;
    m.setRecipients(QStringLiteral("a@example.com"));
    m.Subject = QStringLiteral("Kestrava:test");
    m.Body = {QStringLiteral("body")};
    return m;
}

struct Attempt
{
    QString reason;
    Steady::duration took;
};

// Runs one whole send (open, submit, close) and turns an SmtpError into its message text. The
// connection is closed after a failure so the next attempt on the same client starts closed. The
// measured time includes the failing wait, which the bounds tests compare against. Any exception
// other than SmtpError propagates.
Attempt attempt(SmtpClient &client)
{
    const auto start = Steady::now();
    Attempt out;
    try {
        client.OpenConnection();
        client.SubmitMessage(oneMail());
        client.CloseConnection();
    } catch (const SmtpError &e) {
        out.reason = QString::fromStdString(e.what());
        if (client.IsConnectionOpen()) client.CloseConnection();
    }
    out.took = Steady::now() - start;
    return out;
}

// A listening socket on [::1] whose queue is full: the kernel drops further
// connection attempts, as a route that swallows packets does.
class Blackhole
{
public:
    // Binding to port 0 lets the kernel choose a port, which getsockname writes back into a. If
    // any setup call fails, port_ stays 0 and the IPv6 test skips itself.
    Blackhole()
    {
        listen_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr *>(&a), len) != 0 ||
            ::listen(listen_, 0) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin6_port);
        // Three non-blocking connects that are never accepted fill the queue of a listener opened
        // with backlog 0. The sleep afterwards gives their handshakes time to settle before the
        // test dials.
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)::connect(fd, reinterpret_cast<sockaddr *>(&a), len);
            fillers_.push_back(fd);
        }
        std::this_thread::sleep_for(100ms);
    }
    ~Blackhole()
    {
        for (int fd : fillers_)
            ::close(fd);
        if (listen_ >= 0) ::close(listen_);
    }
    quint16 port() const { return port_; }

private:
    int listen_ = -1;
    quint16 port_ = 0;
    std::vector<int> fillers_;
};

} // namespace

TEST(SmtpBounds, SlowPeersAreCutOffByTheirBound)
{
    struct Row
    {
        const char *why;
        SmtpSecurity security;
        std::chrono::milliseconds drip;
        bool silent;
        const char *reason;
    };
    // The handshake row fails only through the 400 ms connect bound, since the reply bound is 30
    // s. The drip row keeps each reply inside the reply bound: the 20-byte greeting "220 scripted
    // ready\r\n" at 25 ms per byte takes 500 ms. The whole exchange still runs past the 1500 ms
    // exchange bound.
    const Row rows[] = {
        // the connect bound is short and the reply bound long: only the
        // former may end the handshake
        {"a TLS handshake nobody answers", ssImplicitTls, 0ms, true, "timed out in the TLS handshake"},
        // every reply comes within the reply bound, the mail does not come
        // within the exchange bound
        {"a server that drips each byte", ssNone, 25ms, false, "timed out waiting for the server's reply"},
    };
    for (const Row &r : rows) {
        ScriptedSmtpServer::Script script;
        script.silent = r.silent;
        script.drip = r.drip;
        ScriptedSmtpServer server(script);
        SmtpClient client;
        client.Host = QStringLiteral("127.0.0.1:%1").arg(server.port());
        client.Security = r.security;
        client.ConnectBound = 400ms;
        client.ReplyBound = 30s;
        client.ExchangeBound = 1500ms;
        const Attempt a = attempt(client);
        EXPECT_EQ(a.reason, QLatin1String(r.reason)) << r.why;
        EXPECT_LT(a.took, 10s) << r.why;
        // The lower limit checks that the client waited out its bound rather than failing early:
        // 400 ms for the silent handshake, 1500 ms for the dripping server.
        EXPECT_GE(a.took, r.silent ? 400ms : 1500ms) << r.why << ": cut off before its bound";
        (void)server.sessions();
    }
}

TEST(SmtpBounds, CancelFromAnotherThreadEndsTheWait)
{
    ScriptedSmtpServer::Script script;
    script.silent = true;
    ScriptedSmtpServer server(script);
    SmtpClient client;
    client.Host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    client.ReplyBound = 30s;
    // The thread captures its own copy of the shared token, so the token stays alive on both sides
    // until the join.
    client.Cancel = std::make_shared<SmtpCancel>();
    std::thread canceller([cancel = client.Cancel] {
        std::this_thread::sleep_for(200ms);
        cancel->cancel();
    });
    const Attempt a = attempt(client);
    canceller.join();
    EXPECT_EQ(a.reason, QStringLiteral("cancelled"));
    EXPECT_LT(a.took, 10s);
    EXPECT_FALSE(client.IsConnectionOpen());
    // A cancelled token stays cancelled: the next mail ends at once.
    EXPECT_EQ(attempt(client).reason, QStringLiteral("cancelled"));
}

TEST(SmtpBounds, AnAddressThatDoesNotAnswerDoesNotStopTheNext)
{
    Blackhole ipv6;
    if (ipv6.port() == 0) GTEST_SKIP() << "no IPv6 loopback";
    ScriptedSmtpServer server{ScriptedSmtpServer::Script()};
    const auto deadline = Steady::now() + 20s;
    // Both lookups share one 20 s deadline, the same one later passed to connectAny.
    std::vector<SmtpEndpoint> endpoints = SmtpSocket::resolve(QStringLiteral("::1"), ipv6.port(), deadline);
    const std::vector<SmtpEndpoint> v4 =
        SmtpSocket::resolve(QStringLiteral("127.0.0.1"), server.port(), deadline);
    ASSERT_EQ(endpoints.size(), 1u);
    ASSERT_EQ(v4.size(), 1u);

    SmtpSocket timesOut;
    // With only the blackholed address to try, connectAny gives up after the 300 ms per-address
    // bound. The error names the host passed in, "mail.test", not the address it dialled.
    EXPECT_THROW(
        {
            try {
                timesOut.connectAny(endpoints, QStringLiteral("mail.test"), 300ms, deadline);
            } catch (const SmtpError &e) {
                EXPECT_STREQ(e.what(), "connection timed out (mail.test)");
                throw;
            }
        },
        SmtpError);

    // The blackholed address is still tried first. Only after it times out is the IPv4 address
    // reached, and the scripted greeting read below proves that the second address was used.
    endpoints.push_back(v4[0]);
    SmtpSocket socket;
    socket.connectAny(endpoints, QStringLiteral("mail.test"), 300ms, deadline);
    EXPECT_EQ(socket.readLine(100, Steady::now() + 5s), QByteArray("220 scripted ready"));
    socket.close();
    (void)server.sessions();
}
