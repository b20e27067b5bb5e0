// Reading the listen and allow settings of the protocol server, and who may connect.
#include "nutserver/nutserverconfig.h"

#include <gtest/gtest.h>

TEST(NutServerConfig, ListenListsAreAddressesWithPorts)
{
    // Accepted forms are addresses with ports, IPv6 in brackets, blanks around items ignored, and
    // port 0. Refused forms are names, missing or signed or out-of-range ports, IPv6 without
    // brackets, an IPv4 address in brackets, zone ids, empty items, duplicates and empty text.
    const struct
    {
        const char *text;
        const char *endpoints; // "addr port;..." as parsed; nullptr: refused
    } rows[] = {
        {"127.0.0.1:3493", "127.0.0.1 3493"},
        {" 127.0.0.1:3493 , 192.168.1.5:3494 ", "127.0.0.1 3493;192.168.1.5 3494"},
        {"[::1]:3493", "::1 3493"},
        {"0.0.0.0:3493,[::]:3493", "0.0.0.0 3493;:: 3493"},
        {"[fe80::1]:0", "fe80::1 0"},
        {"", nullptr},
        {"127.0.0.1", nullptr},
        {"127.0.0.1:", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"127.0.0.1:-1", nullptr},
        {"127.0.0.1:+5", nullptr},
        {"::1:3493", nullptr},           // IPv6 needs its brackets
        {"[127.0.0.1]:3493", nullptr},   // brackets are for IPv6
        {"localhost:3493", nullptr},     // no names: nothing to resolve at start-up
        {"127.0.0.1:3493,", nullptr},    // an empty item
        {"127.0.0.1:3493,127.0.0.1:3493", nullptr},
        {"[fe80::1%eth0]:3493", nullptr},
    };
    for (const auto &r : rows) {
        QString error;
        // On refusal, error receives the offending item.
        const auto got = ParseNutListen(QString::fromLatin1(r.text), &error);
        if (!r.endpoints) {
            EXPECT_FALSE(got.has_value()) << r.text;
            continue;
        }
        ASSERT_TRUE(got.has_value()) << r.text << " refused at " << error.toStdString();
        QStringList parts;
        // The parsed endpoints are joined in their order, so this also checks that the list keeps
        // the order of the text.
        for (const NutEndpoint &e : *got)
            parts += e.address.toString() + QLatin1Char(' ') + QString::number(e.port);
        EXPECT_EQ(parts.join(QLatin1Char(';')), QLatin1String(r.endpoints)) << r.text;
    }
    QString error;
    EXPECT_FALSE(ParseNutListen(QStringLiteral("127.0.0.1:3493, nas:3493"), &error));
    // The item is reported trimmed: " nas:3493" comes back as "nas:3493".
    EXPECT_EQ(error, QStringLiteral("nas:3493")) << "the error names the item";
}

TEST(NutServerConfig, AllowListsDecideWhoConnects)
{
    // Single addresses and CIDR subnets, with blanks around items ignored.
    const auto allow = ParseNutAllow(QStringLiteral("192.168.1.20, 10.0.0.0/8 ,fd00::/8"));
    ASSERT_TRUE(allow.has_value());
    const struct
    {
        const char *peer;
        bool allowed;
    } rows[] = {
        {"192.168.1.20", true},
        {"192.168.1.21", false},
        {"10.200.3.4", true},
        {"11.0.0.1", false},
        {"::ffff:10.1.1.1", true}, // IPv4 through an IPv6 socket
        {"::ffff:192.168.1.21", false},
        {"fd12::5", true},
        {"fe80::5", false},
        {"127.0.0.1", false},
    };
    // An IPv4-mapped IPv6 peer is matched against the IPv4 entries, as a dual-stack socket reports
    // it.
    for (const auto &r : rows)
        EXPECT_EQ(NutPeerAllowed(*allow, QHostAddress(QString::fromLatin1(r.peer))), r.allowed) << r.peer;
    // An empty list lets every peer in.
    EXPECT_TRUE(NutPeerAllowed({}, QHostAddress(QStringLiteral("203.0.113.9")))) << "empty: anyone";

    // Blank text is an empty list, and an empty list means anyone may connect.
    EXPECT_EQ(ParseNutAllow(QStringLiteral("  "))->size(), 0);
    // Refused forms include prefixes over the address width, names, empty or signed or over-long
    // prefix digits, trailing text, and zone ids.
    for (const char *bad : {"10.0.0.0/33", "nas.local", "10.0.0.1,", "10.0.0.0/", "1.2.3", "fd00::/129", "10.0.0.0/+8",
                            "10.0.0.0/0008", "10.0.0.0/8 x", "fe80::1%eth0"})
        EXPECT_FALSE(ParseNutAllow(QString::fromLatin1(bad)).has_value()) << bad;
    // a control character inside an item never lets the parser stop early
    // and take the front of it (a setting is text from the database)
    EXPECT_FALSE(ParseNutAllow(QStringLiteral("2.168.1.0\u0000\u0002<00::/70")).has_value());
    EXPECT_FALSE(ParseNutListen(QStringLiteral("127.0.0.1\u0000junk:3493")).has_value());
    // second is the prefix length. A two-digit "08" is read as 8, while the four-digit "0008"
    // above is refused.
    EXPECT_EQ(ParseNutAllow(QStringLiteral("10.0.0.0/08"))->first().second, 8);
}

TEST(NutServerConfig, WarningsForExposureAndKnownPasswords)
{
    // Loopback only, in IPv4 and IPv6, gives no warning. Any wildcard or LAN address does.
    EXPECT_FALSE(NutListensBeyondLoopback(*ParseNutListen(QStringLiteral("127.0.0.1:3493,[::1]:3493"))));
    EXPECT_TRUE(NutListensBeyondLoopback(*ParseNutListen(QStringLiteral("127.0.0.1:3493,0.0.0.0:3493"))));
    EXPECT_TRUE(NutListensBeyondLoopback(*ParseNutListen(QStringLiteral("192.168.1.5:3493"))));
    EXPECT_TRUE(IsWellKnownNutPassword(QStringLiteral("secret")));
    EXPECT_TRUE(IsWellKnownNutPassword(QStringLiteral("123456")));
    // The check is case-sensitive, and an empty password is not counted as well known.
    EXPECT_FALSE(IsWellKnownNutPassword(QStringLiteral("Secret")));
    EXPECT_FALSE(IsWellKnownNutPassword(QString()));
}
