// Reading the NUT remote setting: the forms NUT's own clients take, and the texts that would change a request.
#include "nut/nutremote.h"

#include <gtest/gtest.h>

namespace {

// One expected outcome of parsing a remote text. For rows that must be refused, the ups, host and
// port fields hold empty strings and zero, and the test never compares them.
struct Row
{
    const char *text;
    bool valid;
    const char *ups;
    const char *host;
    uint16_t port;
    // Handed to SCOPED_TRACE, so that a failure inside the loop names the case that failed.
    const char *why;
};

// Valid rows show the defaults the parser fills in: port 3493 when none is given, and host
// "localhost" when there is no '@' at all. Invalid rows are either malformed hosts and ports, or
// names carrying a blank, quote, '#', backslash, line end or non-ASCII byte that the protocol
// splitter would read differently.
const Row kRows[] = {
    {"ups@nas.local", true, "ups", "nas.local", 3493, "the default port"},
    {"ups@192.168.1.20:3494", true, "ups", "192.168.1.20", 3494, "a port"},
    {"  ups@nas  ", true, "ups", "nas", 3493, "blanks around are the dialog's, not the name's"},
    {"qnapups@[fe80::1%eth0]:3493", true, "qnapups", "fe80::1%eth0", 3493, "IPv6 in brackets with a port"},
    {"ups@[::1]", true, "ups", "::1", 3493, "IPv6 in brackets"},
    {"ups@fe80::1", true, "ups", "fe80::1", 3493, "a bare IPv6 address has no port"},
    {"myups", true, "myups", "localhost", 3493, "no host: this machine, as upsc reads it"},
    {"ups@", false, "", "", 0, "an empty host"},
    {"@nas", false, "", "", 0, "an empty UPS name"},
    {"", false, "", "", 0, "nothing"},
    {"ups@nas:0", false, "", "", 0, "port 0"},
    {"ups@nas:65536", false, "", "", 0, "a port beyond 16 bits"},
    {"ups@nas:+80", false, "", "", 0, "a port is digits only"},
    {"ups@nas:", false, "", "", 0, "an empty port"},
    {"my ups@nas", false, "", "", 0, "a blank would split the request line"},
    {"ups\"x@nas", false, "", "", 0, "a quote would open a quoted word"},
    {"ups#1@nas", false, "", "", 0, "'#' starts a comment in upsd's reading"},
    {"ups\\@nas", false, "", "", 0, "a backslash escapes"},
    {"ups@nas\nLOGOUT", false, "", "", 0, "a line end would inject a request"},
    {"ups@n\xc3\xa4s", false, "", "", 0, "non-ASCII host"},
    {"ups@[::1", false, "", "", 0, "an unclosed bracket"},
    {"ups@[nas]", false, "", "", 0, "brackets hold an IPv6 address"},
    {"ups@[::1]x", false, "", "", 0, "text after the bracket"},
    {"a@b@c", false, "", "", 0, "two hosts"},
};

} // namespace

TEST(NutRemote, ParsesTheFormsAndRefusesWhatWouldChangeARequest)
{
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.why);
        // The text is decoded as UTF-8, so the non-ASCII host row reaches the parser as a real
        // non-ASCII character and not as two Latin-1 ones.
        const auto remote = ParseNutRemote(QString::fromUtf8(row.text));
        // ASSERT rather than EXPECT: a wrong acceptance ends the test here, so the dereferences
        // below never touch an empty optional.
        ASSERT_EQ(remote.has_value(), row.valid) << row.text;
        if (!row.valid) continue;
        // Expected values in valid rows are plain ASCII, so reading them as Latin-1 gives the same
        // text as UTF-8 would.
        EXPECT_EQ(remote->ups, QString::fromLatin1(row.ups));
        EXPECT_EQ(remote->host, QString::fromLatin1(row.host));
        EXPECT_EQ(remote->port, row.port);
    }
}
