// The replies of one session, request by request: exact lines, errors, login rules and the stale state.
#include "nut/nutwords.h"
#include "nutserver/nutsession.h"

#include <gtest/gtest.h>

namespace {

// A scripted host for one session. Tests set its config, data, FSD flag and logged-in peers
// directly, and it records refused logins.
struct Host : NutSessionHost
{
    NutServerConfig config;
    NutUpsData data;
    bool fsd = false;
    // Stands in for the server's logins: LoginCount is derived from the size of this list.
    QList<QByteArray> peers;
    QList<QByteArray> refused; // "peer user"

    // Defaults to fresh data. The "usb" link shows up as driver.name "kestrava-usb", and the
    // product name is used for the model variables.
    Host()
    {
        config.password = "pw";
        data.stale = false;
        data.link = "usb";
        data.product = "Back-UPS ES 700G";
        data.programVersion = "1.9.9.0";
    }
    const NutServerConfig &Config() const override { return config; }
    const NutUpsData &Data() const override { return data; }
    bool ForcedShutdown() const override { return fsd; }
    int LoginCount() const override { return int(peers.size()); }
    QList<QByteArray> LoggedInPeers() const override { return peers; }
    void LoginRefused(const QByteArray &peer, const QByteArray &user) override { refused += peer + ' ' + user; }
};

// Sends each line in turn on one session; the replies joined.
QByteArray talk(NutSession &session, Host &host, const QList<QByteArray> &lines, bool *open = nullptr)
{
    // Replies from all lines are appended to one buffer, in order.
    QByteArray out;
    bool stillOpen = true;
    for (const QByteArray &line : lines)
        stillOpen = session.Answer(splitNutWords(line).words, host, out) && stillOpen;
    if (open) *open = stillOpen;
    return out;
}

// A new session for each request, so no username, password or login carries over between asks.
QByteArray ask(Host &host, const QByteArray &line)
{
    NutSession session("10.0.0.9");
    return talk(session, host, {line});
}

} // namespace

TEST(NutSession, AnswersEachRequestWithTheExactLines)
{
    Host host;
    // Variable and UPS names match without regard to case and are echoed as sent. Unknown or unset
    // variables give VAR-NOT-SUPPORTED. DESC accepts any single name but refuses one containing a
    // blank. Write and primary commands are denied, missing arguments are INVALID-ARGUMENT, and an
    // empty line is an unknown command.
    const struct
    {
        QByteArray request;
        QByteArray reply;
    } rows[] = {
        {"VER", "Network UPS Tools upsd 2.8.0 compatible - Kestrava\n"},
        {"NETVER", "1.3\n"},
        {"protver", "1.3\n"},
        {"HELP", "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS\n"},
        {"STARTTLS", "ERR FEATURE-NOT-CONFIGURED\n"},
        {"LIST UPS", "BEGIN LIST UPS\nUPS ups \"UPS watched by Kestrava\"\nEND LIST UPS\n"},
        {"GET VAR ups ups.status", "VAR ups ups.status \"OL\"\n"},
        // names without regard to case, echoed as sent (upsd does the same)
        {"get var UPS UPS.Status", "VAR UPS UPS.Status \"OL\"\n"},
        {"GET VAR \"ups\" \"ups.model\"", "VAR ups ups.model \"Back-UPS ES 700G\"\n"},
        {"GET VAR ups ups.mfr", "VAR ups ups.mfr \"Generic\"\n"},
        {"GET VAR ups device.type", "VAR ups device.type \"ups\"\n"},
        {"GET VAR ups driver.version", "VAR ups driver.version \"1.9.9.0\"\n"},
        {"GET VAR ups ups.test.result", "VAR ups ups.test.result \"No test initiated\"\n"},
        {"GET VAR ups battery.charge", "ERR VAR-NOT-SUPPORTED\n"},
        {"GET VAR ups ups.mode.buzzwords", "ERR VAR-NOT-SUPPORTED\n"},
        {"GET VAR qnapups ups.status", "ERR UNKNOWN-UPS\n"},
        {"GET UPSDESC ups", "UPSDESC ups \"UPS watched by Kestrava\"\n"},
        {"GET NUMLOGINS ups", "NUMLOGINS ups 0\n"},
        {"GET DESC ups ups.status", "DESC ups ups.status \"UPS status\"\n"},
        {"GET DESC ups no.such", "DESC ups no.such \"Description unavailable\"\n"},
        {"GET DESC ups \"two words\"", "ERR VAR-NOT-SUPPORTED\n"},
        {"GET CMDDESC ups b'load.off'", "CMDDESC ups b'load.off' \"Description unavailable\"\n"},
        {"GET TYPE ups ups.status", "TYPE ups ups.status STRING:32\n"},
        {"LIST RW ups", "BEGIN LIST RW ups\nEND LIST RW ups\n"},
        {"LIST CMD ups", "BEGIN LIST CMD ups\nEND LIST CMD ups\n"},
        {"list enum ups ups.status", "BEGIN LIST ENUM ups ups.status\nEND LIST ENUM ups ups.status\n"},
        {"LIST RANGE ups nothing", "ERR VAR-NOT-SUPPORTED\n"},
        {"LIST CLIENT ups", "BEGIN LIST CLIENT ups\nEND LIST CLIENT ups\n"},
        {"LIST CLIENTS ups", "ERR INVALID-ARGUMENT\n"},
        {"PRIMARY ups", "ERR ACCESS-DENIED\n"},
        {"MASTER ups", "ERR ACCESS-DENIED\n"},
        {"FSD ups", "ERR ACCESS-DENIED\n"},
        {"SET VAR ups ups.id x", "ERR ACCESS-DENIED\n"},
        {"INSTCMD ups load.off", "ERR ACCESS-DENIED\n"},
        {"FSD", "ERR INVALID-ARGUMENT\n"},
        {"GET", "ERR INVALID-ARGUMENT\n"},
        {"GET VAR ups", "ERR INVALID-ARGUMENT\n"},
        {"GET FOO ups", "ERR INVALID-ARGUMENT\n"},
        {"LIST", "ERR INVALID-ARGUMENT\n"},
        {"LIST ENUM ups", "ERR INVALID-ARGUMENT\n"},
        {"USERNAME", "ERR INVALID-ARGUMENT\n"},
        {"LOGIN", "ERR INVALID-ARGUMENT\n"},
        {"HELLO", "ERR UNKNOWN-COMMAND\n"},
        {"", "ERR UNKNOWN-COMMAND\n"},
        {"LOGOUT", "OK Goodbye\n"},
    };
    // Each request runs on a fresh session, so LOGOUT or a refusal in one row cannot affect
    // another.
    for (const auto &r : rows)
        EXPECT_EQ(ask(host, r.request), r.reply) << r.request.constData();
}

TEST(NutSession, ListsEveryVariableUnderTheQueryWords)
{
    Host host;
    // Numbers are sent as decimal text between quotes: 87 and 1260.
    host.data.chargePercent = 87;
    host.data.runtimeSeconds = 1260;
    EXPECT_EQ(ask(host, "LIST VAR ups"), QByteArray("BEGIN LIST VAR ups\n"
                                                     "VAR ups battery.charge \"87\"\n"
                                                     "VAR ups battery.runtime \"1260\"\n"
                                                     "VAR ups device.mfr \"Generic\"\n"
                                                     "VAR ups device.model \"Back-UPS ES 700G\"\n"
                                                     "VAR ups device.type \"ups\"\n"
                                                     "VAR ups driver.name \"kestrava-usb\"\n"
                                                     "VAR ups driver.version \"1.9.9.0\"\n"
                                                     "VAR ups ups.mfr \"Generic\"\n"
                                                     "VAR ups ups.model \"Back-UPS ES 700G\"\n"
                                                     "VAR ups ups.status \"OL\"\n"
                                                     "VAR ups ups.test.result \"No test initiated\"\n"
                                                     "END LIST VAR ups\n"));
}

TEST(NutSession, StatusFollowsTheStatesAndNeverGuesses)
{
    Host host;
    // Flag order is FSD, then OL or OB, then DISCHRG when on battery, then LB. Stale overrides
    // every flag, including FSD.
    const struct
    {
        const char *why;
        bool stale, onBattery, low, fsd;
        QByteArray status; // the GET VAR reply
    } rows[] = {
        {"mains normal", false, false, false, false, "VAR ups ups.status \"OL\"\n"},
        {"mains failed", false, true, false, false, "VAR ups ups.status \"OB DISCHRG\"\n"},
        {"on battery, battery low", false, true, true, false, "VAR ups ups.status \"OB DISCHRG LB\"\n"},
        {"mains back, battery still low", false, false, true, false, "VAR ups ups.status \"OL LB\"\n"},
        {"forced shutdown goes first", false, true, true, true, "VAR ups ups.status \"FSD OB DISCHRG LB\"\n"},
        {"link lost or states unknown", true, true, true, false, "ERR DATA-STALE\n"},
        {"stale even with FSD set", true, false, false, true, "ERR DATA-STALE\n"},
    };
    // The host is reused, but all four fields are set in every row, so no state leaks from the
    // previous row.
    for (const auto &r : rows) {
        host.data.stale = r.stale;
        host.data.onBattery = r.onBattery;
        host.data.batteryLow = r.low;
        host.fsd = r.fsd;
        EXPECT_EQ(ask(host, "GET VAR ups ups.status"), r.status) << r.why;
        // In stale rows, every read of UPS data must be refused too.
        if (r.stale) {
            // every status read, not only ups.status
            EXPECT_EQ(ask(host, "GET VAR ups ups.model"), "ERR DATA-STALE\n") << r.why;
            EXPECT_EQ(ask(host, "LIST VAR ups"), "ERR DATA-STALE\n") << r.why;
            EXPECT_EQ(ask(host, "GET TYPE ups ups.status"), "ERR DATA-STALE\n") << r.why;
            // what names the server, not the UPS, still answers
            EXPECT_EQ(ask(host, "LIST UPS"), "BEGIN LIST UPS\nUPS ups \"UPS watched by Kestrava\"\nEND LIST UPS\n");
            EXPECT_EQ(ask(host, "GET DESC ups ups.status"), "DESC ups ups.status \"UPS status\"\n");
        }
    }
}

// Login needs USERNAME, then PASSWORD, then LOGIN naming this UPS. Only a wrong user or password
// counts as a refusal; missing steps and a wrong UPS are plain errors.
TEST(NutSession, LoginNeedsTheUserThePasswordAndOurUps)
{
    const struct
    {
        const char *why;
        QByteArray configuredPassword;
        QList<QByteArray> lines;
        QByteArray replies;
        bool loggedIn;
        // Refusals recorded by the host. Rows with a missing step or an unknown UPS expect zero.
        int refusals;
    } rows[] = {
        {"upsmon's dialogue", "pw", {"USERNAME monuser", "PASSWORD pw", "LOGIN ups"}, "OK\nOK\nOK\n", true, 0},
        {"wrong password: refused at LOGIN only", "pw", {"USERNAME monuser", "PASSWORD nope", "LOGIN ups"},
         "OK\nOK\nERR ACCESS-DENIED\n", false, 1},
        {"wrong user", "pw", {"USERNAME admin", "PASSWORD pw", "LOGIN ups"}, "OK\nOK\nERR ACCESS-DENIED\n", false, 1},
        {"no password set: nobody logs in", "", {"USERNAME monuser", "PASSWORD \"\"", "LOGIN ups"},
         "OK\nOK\nERR ACCESS-DENIED\n", false, 1},
        {"a password that is a prefix", "pw", {"USERNAME monuser", "PASSWORD p", "LOGIN ups"},
         "OK\nOK\nERR ACCESS-DENIED\n", false, 1},
        {"quoted password with space and hash", "a b#c", {"USERNAME monuser", "PASSWORD \"a b#c\"", "LOGIN ups"},
         "OK\nOK\nOK\n", true, 0},
        {"no USERNAME", "pw", {"PASSWORD pw", "LOGIN ups"}, "OK\nERR USERNAME-REQUIRED\n", false, 0},
        {"no PASSWORD", "pw", {"USERNAME monuser", "LOGIN ups"}, "OK\nERR PASSWORD-REQUIRED\n", false, 0},
        {"another UPS", "pw", {"USERNAME monuser", "PASSWORD pw", "LOGIN qnapups"}, "OK\nOK\nERR UNKNOWN-UPS\n",
         false, 0},
        {"twice", "pw", {"USERNAME monuser", "PASSWORD pw", "LOGIN ups", "LOGIN ups"},
         "OK\nOK\nOK\nERR ALREADY-LOGGED-IN\n", true, 0},
        {"USERNAME and PASSWORD only once", "pw", {"USERNAME a", "USERNAME b", "PASSWORD x", "PASSWORD y"},
         "OK\nERR ALREADY-SET-USERNAME\nOK\nERR ALREADY-SET-PASSWORD\n", false, 0},
        {"logged in, still no primary", "pw", {"USERNAME monuser", "PASSWORD pw", "LOGIN ups", "PRIMARY ups"},
         "OK\nOK\nOK\nERR ACCESS-DENIED\n", true, 0},
    };
    for (const auto &r : rows) {
        // A fresh host per row, so each row's refusal count starts at zero.
        Host host;
        // With an empty configured password, nobody logs in, not even with an empty PASSWORD.
        host.config.password = r.configuredPassword;
        NutSession session("192.168.1.7");
        EXPECT_EQ(talk(session, host, r.lines), r.replies) << r.why;
        EXPECT_EQ(session.LoggedIn(), r.loggedIn) << r.why;
        EXPECT_EQ(host.refused.size(), r.refusals) << r.why;
        if (r.refusals) {
            EXPECT_EQ(host.refused[0].left(12), "192.168.1.7 ") << r.why;
        }
    }
}

TEST(NutSession, CountsAndListsTheLoggedInClients)
{
    Host host;
    // The count and the client list both come from the host's peer list, in its order.
    host.peers = {"10.0.0.2", "10.0.0.3"};
    EXPECT_EQ(ask(host, "GET NUMLOGINS ups"), "NUMLOGINS ups 2\n");
    EXPECT_EQ(ask(host, "LIST CLIENT ups"),
              "BEGIN LIST CLIENT ups\nCLIENT ups 10.0.0.2\nCLIENT ups 10.0.0.3\nEND LIST CLIENT ups\n");
    bool open = true;
    NutSession session("10.0.0.2");
    // Replies "OK Goodbye" and reports false, telling the caller to close once the reply has been
    // sent.
    EXPECT_EQ(talk(session, host, {"LOGOUT"}, &open), "OK Goodbye\n");
    EXPECT_FALSE(open) << "LOGOUT closes the connection once the reply is out";
}

// Reply values are cut under the line limit and reduced to printable ASCII without quote,
// backslash or '#', so any client splits them the same way.
TEST(NutSession, RepliesStayShortPlainAscii)
{
    // a product name with everything a client could trip on
    Host host;
    // A quote, non-ASCII letters, a backslash, '#', and 300 extra bytes to force the length cut.
    host.data.product = QString::fromUtf8("\"Ünï\\code\" #7 ") + QString(300, QLatin1Char('x'));
    for (const QByteArray &request : {QByteArray("LIST VAR ups"), QByteArray("GET VAR ups ups.model")}) {
        const QByteArray reply = ask(host, request);
        // Splitting on '\n' leaves an empty last piece. It splits into no words and counts as
        // complete, so it passes the checks.
        for (const QByteArray &line : reply.split('\n')) {
            EXPECT_LT(line.size(), 512);
            const NutWords words = splitNutWords(line);
            ASSERT_TRUE(words.complete);
            // Every byte of every word must be printable ASCII and none of the three bytes that
            // the splitter treats specially.
            for (const QByteArray &w : words.words)
                for (const char c : w)
                    EXPECT_TRUE(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '#') << line.constData();
        }
    }
    // Worked: the quotes become apostrophes, Ü and ï are dropped, the backslash becomes a slash,
    // and "#7" loses its '#'. The value therefore starts "'n/code' 7 " and then the x's.
    EXPECT_TRUE(ask(host, "GET VAR ups ups.model").startsWith("VAR ups ups.model \"'n/code' 7 xxx"));
}
