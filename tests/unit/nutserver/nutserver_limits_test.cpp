// The server against hostile clients: too many connections, long lines, drips, non-readers, floods, idlers.
#include "nutserver_fixture.h"
#include "support/nut_client.h"

#include <QElapsedTimer>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// The probe used throughout: a connection that still gets exactly this one-line reply is still
// being served normally.
const QByteArray kStatusRequest = "GET VAR ups ups.status";
const QByteArray kStatusReply = "VAR ups ups.status \"OL\"\n";

} // namespace

// The connection limit is 64. The 65th connection is closed, while the 64 already open keep being
// answered.
TEST_F(NutServerTest, The65thConnectionIsClosedAndTheOthersAreServed)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    // Clients are held by unique_ptr so that dropping one from the vector destroys it and closes
    // its socket.
    std::vector<std::unique_ptr<NutTestClient>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<NutTestClient>(port));
        ASSERT_TRUE(clients.back()->Connected());
    }
    // each of the 64 is served (and so is accepted by now)
    for (auto &c : clients)
        ASSERT_EQ(c->Ask(kStatusRequest), kStatusReply);
    // Every earlier client has been answered, so the server has accepted all 64, and this one is
    // over the limit.
    NutTestClient extra(port);
    EXPECT_TRUE(extra.ClosedWithin(2000));
    // The refused connection is not counted, and it takes no place from the others.
    EXPECT_EQ(server.ConnectionCount(), 64);
    EXPECT_EQ(clients.front()->Ask(kStatusRequest), kStatusReply);
    // a place freed is a place for the next one
    clients.pop_back();
    QElapsedTimer t;
    t.start();
    // Polls for up to 3 s. Connecting before the count falls to 63 could still hit the limit and
    // be closed.
    while (server.ConnectionCount() != 63 && t.elapsed() < 3000)
        QThread::msleep(10);
    NutTestClient next(port);
    EXPECT_EQ(next.Ask(kStatusRequest), kStatusReply);
}

// Each hostile input is tested on its own connection, with one long-lived bystander that must keep
// getting answers.
TEST_F(NutServerTest, OverlongLinesCloseOnlyTheirConnection)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    NutTestClient bystander(port);
    // The three inputs exceed the line limit in different ways. One is a complete but huge line.
    // One is 513 bytes with no line end. In the third, the LFs inside an open quote continue the
    // same request instead of ending it.
    const struct
    {
        const char *why;
        QByteArray bytes;
    } rows[] = {
        {"a 1 MB line", QByteArray(1 << 20, 'A') + '\n'},
        {"513 bytes without an end", QByteArray(513, 'A')},
        {"a quote that never closes, through many LFs", "GET VAR \"ups" + QByteArray(600, '\n')},
    };
    for (const auto &r : rows) {
        // A fresh hostile connection each row, because the previous one has been closed.
        NutTestClient hostile(port);
        hostile.Send(r.bytes); // may fail half-way once the server has closed
        EXPECT_TRUE(hostile.ClosedWithin(3000)) << r.why;
        EXPECT_EQ(bystander.Ask(kStatusRequest), kStatusReply) << r.why;
    }
    // exactly the limit is still a request
    NutTestClient edge(port);
    // The request is 22 bytes; 490 trailing blanks bring it to exactly 512 bytes. The splitter
    // drops those blanks, so this is answered, while 513 bytes in the rows above is cut off.
    EXPECT_EQ(edge.Ask(kStatusRequest + QByteArray(512 - kStatusRequest.size(), ' ')), kStatusReply);
}

// A client that sends a request one byte at a time is closed once its unfinished line is older
// than the line deadline. This deadline does not move when more bytes arrive.
TEST_F(NutServerTest, ADripIsCutOffAtItsLineDeadline)
{
    NutServerLimits limits;
    // 1.5 s here, so the test finishes well before the 22 bytes could all be sent at up to 250 ms
    // apiece.
    limits.lineDeadline = std::chrono::milliseconds(1500);
    const quint16 port = StartServer(limits);
    ASSERT_NE(port, 0);
    NutTestClient drip(port);
    NutTestClient bystander(port);
    QElapsedTimer t;
    t.start();
    bool closed = false;
    // Walks the 22 bytes of the request. Building the QByteArray from the literal stops before the
    // terminating NUL.
    for (const char c : QByteArray("GET VAR ups ups.status")) {
        // A failed send counts as closed too: the server may close between two bytes.
        if (!drip.Send(QByteArray(1, c)) || drip.ClosedWithin(250)) {
            closed = true;
            break;
        }
        // The bystander is answered between drips, so the slow line holds up no one else.
        EXPECT_EQ(bystander.Ask(kStatusRequest), kStatusReply);
    }
    // If the loop sent every byte without seeing a close, the close must still come within 3 s.
    EXPECT_TRUE(closed || drip.ClosedWithin(3000));
    // The cut may not come much before the 1.5 s deadline, nor later than the deadline plus the
    // loop's polling slack.
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_LT(t.elapsed(), 4500);
    // a whole line sent in pieces within the deadline is served
    NutTestClient slow(port);
    slow.Send("GET VAR ups ");
    QThread::msleep(300);
    EXPECT_EQ(slow.Ask("ups.status"), kStatusReply);
}

// A client that keeps sending requests but reads none of the replies is closed once its unsent
// output passes a bound. Other connections are answered meanwhile.
TEST_F(NutServerTest, AClientThatNeverReadsIsDroppedPastItsOutputBound)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    NutTestClient sink(port);
    // A 4 KiB receive buffer makes the replies back up at the server quickly.
    sink.SetReceiveBuffer(4096);
    NutTestClient bystander(port);
    // 100 LIST VAR requests per batch. Each produces a multi-line reply, so output grows far
    // faster than input.
    QByteArray batch;
    for (int i = 0; i < 100; ++i)
        batch += "LIST VAR ups\n";
    bool dropped = false;
    // Up to 400 batches, that is 40000 requests, stopping at the first failed send, which means
    // the server has closed the socket.
    for (int round = 0; round < 400 && !dropped; ++round) {
        dropped = !sink.Send(batch);
        // Every 20th round the bystander must still get its reply while the sink's output piles
        // up.
        if (round % 20 == 0) {
            ASSERT_EQ(bystander.Ask(kStatusRequest), kStatusReply);
        }
    }
    EXPECT_TRUE(dropped || sink.ClosedWithin(3000));
    QElapsedTimer t;
    t.start();
    // Waits until only the bystander is left, so the close is also reflected in the server's
    // count.
    while (server.ConnectionCount() != 1 && t.elapsed() < 3000)
        QThread::msleep(10);
    EXPECT_EQ(server.ConnectionCount(), 1);
    EXPECT_EQ(bystander.Ask(kStatusRequest), kStatusReply);
}

// 10000 requests arrive in one send. The replies must come back one per request and in the same
// order, and the flood must not starve another connection.
TEST_F(NutServerTest, AFloodIsAnsweredInOrderWhileOthersAreServed)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    NutTestClient flood(port);
    NutTestClient bystander(port);
    QByteArray requests;
    for (int i = 0; i < 10000; ++i)
        requests += (i % 2 ? "GET VAR ups ups.status\n" : "GET NUMLOGINS ups\n");
    ASSERT_TRUE(flood.Send(requests));
    // The bystander is answered before any flood reply has been read.
    EXPECT_EQ(bystander.Ask(kStatusRequest), kStatusReply);
    int answered = 0;
    for (; answered < 10000; ++answered) {
        // The line end is appended so that the line compares with the full reply text.
        const QByteArray line = flood.ReadLine() + '\n';
        const QByteArray expected = answered % 2 ? kStatusReply : QByteArray("NUMLOGINS ups 0\n");
        // Stops at the first mismatch, so the count shows how far the replies stayed in order.
        if (line != expected) break;
    }
    EXPECT_EQ(answered, 10000);
    EXPECT_EQ(bystander.Ask(kStatusRequest), kStatusReply);
}

// An idle limit of 1.5 s closes a connection that sends nothing, while a busy one stays open.
// LOGOUT is answered first, then its connection is closed.
TEST_F(NutServerTest, IdleClientsAreDroppedAndLogoutClosesAfterItsReply)
{
    NutServerLimits limits;
    limits.idle = std::chrono::milliseconds(1500);
    const quint16 port = StartServer(limits);
    ASSERT_NE(port, 0);
    NutTestClient idle(port);
    NutTestClient busy(port);
    QElapsedTimer t;
    t.start();
    // About 2.6 s of requests on busy, longer than the idle limit. The idle connection sends
    // nothing during that time.
    while (t.elapsed() < 2600)
        ASSERT_EQ(busy.Ask(kStatusRequest), kStatusReply);
    EXPECT_TRUE(idle.ClosedWithin(1000)) << "idle past its limit";
    EXPECT_EQ(busy.Ask("LOGOUT"), "OK Goodbye\n");
    EXPECT_TRUE(busy.ClosedWithin(2000));
}

// A login counts while its connection lives: it ends when the socket closes, even without LOGOUT.
TEST_F(NutServerTest, LoginsAreCountedUntilTheConnectionCloses)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    // Held by unique_ptr so that reset closes the socket mid-session without a LOGOUT.
    auto secondary = std::make_unique<NutTestClient>(port);
    EXPECT_EQ(secondary->Ask("USERNAME monuser"), "OK\n");
    EXPECT_EQ(secondary->Ask("PASSWORD pw"), "OK\n");
    EXPECT_EQ(secondary->Ask("LOGIN ups"), "OK\n");
    NutTestClient other(port);
    EXPECT_EQ(other.Ask("GET NUMLOGINS ups"), "NUMLOGINS ups 1\n");
    // The 3 matches the three lines of the expected LIST reply. The one client listed is the
    // logged-in secondary, shown by its address.
    EXPECT_EQ(other.Ask("LIST CLIENT ups", 3),
              "BEGIN LIST CLIENT ups\nCLIENT ups 127.0.0.1\nEND LIST CLIENT ups\n");
    EXPECT_EQ(server.LoginCount(), 1);
    // the secondary goes away without LOGOUT (upsmon does at its shutdown)
    secondary.reset();
    QElapsedTimer t;
    t.start();
    // Polls for up to 3 s for the server to notice the close and drop the login.
    while (server.LoginCount() != 0 && t.elapsed() < 3000)
        QThread::msleep(10);
    EXPECT_EQ(server.LoginCount(), 0);
    EXPECT_EQ(other.Ask("GET NUMLOGINS ups"), "NUMLOGINS ups 0\n");

    // a refused login is reported with the peer and the user
    EXPECT_EQ(other.Ask("USERNAME monuser"), "OK\n");
    EXPECT_EQ(other.Ask("PASSWORD wrong"), "OK\n");
    EXPECT_EQ(other.Ask("LOGIN ups"), "ERR ACCESS-DENIED\n");
    EXPECT_EQ(Refused(), QStringList{QStringLiteral("127.0.0.1 monuser")});
    EXPECT_EQ(server.LoginCount(), 0);
}

// Status changes reach a connection that is already open. The forced-shutdown latch stays set
// through stale data, later fresh data and a restart of the server.
TEST_F(NutServerTest, StatusChangesAndForcedShutdownReachConnectedClients)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    NutTestClient client(port);
    EXPECT_EQ(client.Ask(kStatusRequest), kStatusReply);
    NutUpsData data = OnMains();
    data.onBattery = true;
    data.batteryLow = true;
    server.SetData(data);
    // On battery with the battery low reads "OB DISCHRG LB".
    EXPECT_EQ(client.Ask(kStatusRequest), "VAR ups ups.status \"OB DISCHRG LB\"\n");
    server.SetForcedShutdown();
    // FSD goes in front of the other flags.
    EXPECT_EQ(client.Ask(kStatusRequest), "VAR ups ups.status \"FSD OB DISCHRG LB\"\n");
    data.stale = true;
    server.SetData(data);
    // Stale data hides the status entirely, even with FSD latched.
    EXPECT_EQ(client.Ask(kStatusRequest), "ERR DATA-STALE\n");
    // the latch outlives a restart
    data.stale = false;
    server.SetData(data);
    // StartServer starts the same server object again, and it resets the data to a UPS on mains.
    const quint16 again = StartServer();
    ASSERT_NE(again, 0);
    // The battery state is set again after that reset. Nothing here sets FSD again, yet the reply
    // below still carries it.
    server.SetData(data);
    NutTestClient after(again);
    EXPECT_EQ(after.Ask(kStatusRequest), "VAR ups ups.status \"FSD OB DISCHRG LB\"\n");
}

// A peer outside a non-empty allow list is closed as soon as it connects. A new list set on the
// running server applies to the next connection.
TEST_F(NutServerTest, PeersOutsideTheAllowListAreClosedAtOnce)
{
    NutServerConfig config;
    config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    config.allow = {QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8"))};
    server.SetData(OnMains());
    // Start returns an error text on failure; no value means it is running. It is called without
    // limits here.
    ASSERT_FALSE(server.Start(config));
    // The port that port 0 was bound to; the fixture's StartServer is not used because this test
    // needs its own config.
    const quint16 port = server.BoundEndpoints().value(0).port;
    NutTestClient refused(port);
    EXPECT_TRUE(refused.ClosedWithin(2000));
    // a new allow list counts for the next connection
    config.allow += QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8"));
    // The server is not restarted; the listening socket and the port stay the same.
    server.SetConfig(config);
    NutTestClient allowed(port);
    EXPECT_EQ(allowed.Ask(kStatusRequest), kStatusReply);
}

// When one endpoint of a start fails, every endpoint bound in that start is released. The error
// names the endpoint and the cause, and the first server keeps serving.
TEST_F(NutServerTest, AnEndpointInUseFailsTheStartAndLeavesNothingListening)
{
    const quint16 port = StartServer();
    ASSERT_NE(port, 0);
    // A second server without a refusal callback; it never gets far enough to use one.
    NutServer second;
    NutServerConfig config;
    // a free port first: it must be released again when the second fails
    config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}, {QHostAddress(QHostAddress::LocalHost), port}};
    const std::optional<QString> error = second.Start(config);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(QStringLiteral("127.0.0.1:%1").arg(port))) << error->toStdString();
    EXPECT_TRUE(error->contains(QStringLiteral("in use"))) << error->toStdString();
    // After the failure nothing is left running or bound.
    EXPECT_FALSE(second.Running());
    EXPECT_TRUE(second.BoundEndpoints().isEmpty());
    // The first server is untouched by the second's failed start.
    NutTestClient first(port);
    EXPECT_EQ(first.Ask(kStatusRequest), kStatusReply);
}
