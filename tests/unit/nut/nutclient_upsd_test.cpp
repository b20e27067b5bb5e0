// The NUT client against Debian's own upsd and dummy-ups: login counted, errors as upsd words them.
#include "nut/nutclient.h"
#include "support/nut_peer.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

namespace {

// Runs against a real upsd with dummy-ups through NutPeer and skips when those are not installed;
// the handlers record each outcome, and ends counts finished exchanges.
class NutClientUpsd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!NutPeer::Available()) GTEST_SKIP() << "Debian's nut-server is not installed";
        ASSERT_TRUE(peer.Start()) << peer.Why().toStdString();
        // Answered and Failed both count as the end of an exchange; LoginRefused does not, because
        // the status is still asked after a refusal.
        QObject::connect(&client, &NutClient::Answered, [this](const QList<NutClient::Answer> &a) { answers = a; ++ends; });
        QObject::connect(&client, &NutClient::Failed, [this](const QString &why) { failure = why; ++ends; });
        QObject::connect(&client, &NutClient::LoginRefused, [this](const QString &e) { refused << e; });
    }

    // One exchange to its end.
    void Ask(const QStringList &variables)
    {
        answers.clear();
        failure.clear();
        // The count is taken before asking, so the wait looks for this exchange's end and not an
        // earlier one; each wait is bounded at 8 s.
        const int before = ends;
        ASSERT_TRUE(client.Ask(variables));
        ASSERT_TRUE(WaitFor([&] { return ends > before; }, 8000));
    }
    QString Status()
    {
        Ask({QStringLiteral("ups.status")});
        // Folds the three outcomes into one string for comparison: the value, "ERR " plus upsd's
        // error word, or "failed: " plus the reason.
        return answers.isEmpty() ? QStringLiteral("failed: ") + failure
                                 : answers[0].ok() ? answers[0].value : QStringLiteral("ERR ") + answers[0].error;
    }

    NutPeer peer;
    NutClient client;
    QList<NutClient::Answer> answers;
    QString failure;
    QStringList refused;
    int ends = 0;
};

NutRemote Remote(const NutPeer &peer, const char *ups = "ups")
{
    return NutRemote{QString::fromLatin1(ups), QStringLiteral("127.0.0.1"), peer.Port()};
}

} // namespace

TEST_F(NutClientUpsd, LoggedInTheServerCountsUsAndLogoutUncountsUs)
{
    client.SetTarget(Remote(peer), QStringLiteral("monuser"), QStringLiteral("secret"));
    EXPECT_EQ(Status(), QStringLiteral("OL"));
    EXPECT_TRUE(client.LoggedIn());
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(peer.NumLogins(), 1);

    Ask({QStringLiteral("ups.status"), QStringLiteral("battery.charge"), QStringLiteral("battery.runtime"),
         QStringLiteral("ups.model")});
    ASSERT_EQ(answers.size(), 4) << failure.toStdString();
    EXPECT_EQ(answers[1].value, QStringLiteral("100"));
    EXPECT_EQ(answers[2].value, QStringLiteral("1800"));
    EXPECT_EQ(answers[3].value, QStringLiteral("TestModel 1000"));

    peer.SetStatus(QStringLiteral("OB DISCHRG"));
    // Polled until the new status appears, within 8 s, because it may not show on the first ask.
    ASSERT_TRUE(WaitFor([&] { return Status() == QLatin1String("OB DISCHRG"); }, 8000));

    client.Logout(1000);
    // upsd uncounts a client once it has closed the connection
    EXPECT_TRUE(WaitFor([&] { return peer.NumLogins() == 0; }, 5000));
}

TEST_F(NutClientUpsd, AWrongPasswordIsRefusedAtLoginAndTheStatusStillComes)
{
    client.SetTarget(Remote(peer), QStringLiteral("monuser"), QStringLiteral("wrong"));
    EXPECT_EQ(Status(), QStringLiteral("OL"));
    EXPECT_EQ(refused, QStringList{QStringLiteral("ACCESS-DENIED")});
    EXPECT_FALSE(client.LoggedIn());
    EXPECT_EQ(peer.NumLogins(), 0);
}

TEST_F(NutClientUpsd, ServerErrorsAreAnswersAndKeepTheConnection)
{
    // An unknown UPS name comes back as an error answer, not a failure, and the connection stays
    // open for the next target.
    client.SetTarget(Remote(peer, "nosuchups"), {}, {});
    EXPECT_EQ(Status(), QStringLiteral("ERR UNKNOWN-UPS"));
    EXPECT_TRUE(client.Connected());

    client.SetTarget(Remote(peer), {}, {});
    EXPECT_EQ(Status(), QStringLiteral("OL"));
    peer.KillDriver();
    EXPECT_TRUE(WaitFor([&] { return Status() == QLatin1String("ERR DRIVER-NOT-CONNECTED"); }, 5000));
    EXPECT_TRUE(client.Connected());
    ASSERT_TRUE(peer.StartDriver());
    EXPECT_TRUE(WaitFor([&] { return Status() == QLatin1String("OL"); }, 10000));
}

TEST_F(NutClientUpsd, AKilledServerFailsTheExchangeAndARestartedOneIsReached)
{
    client.SetTarget(Remote(peer), QStringLiteral("monuser"), QStringLiteral("secret"));
    EXPECT_EQ(Status(), QStringLiteral("OL"));
    // Killing the server fails the exchange and closes the connection; once the server restarts,
    // polling reaches it again on a new connection.
    peer.KillServer();
    EXPECT_TRUE(Status().startsWith(QLatin1String("failed: ")));
    EXPECT_FALSE(client.Connected());
    ASSERT_TRUE(peer.StartServer()) << peer.Why().toStdString();
    EXPECT_TRUE(WaitFor([&] { return Status() == QLatin1String("OL"); }, 10000));
    EXPECT_TRUE(client.LoggedIn()) << "the login is made again on the new connection";
}
