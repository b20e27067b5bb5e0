// The mail server field: host, host:port, [ipv6]:port, and the typing slips that are refused.
#include "alerts/smtpserverfield.h"

#include <gtest/gtest.h>

// Each row's field goes through parseServerField. When the row expects an accepted field, host and
// port must match exactly. The address must also read back unchanged after formatServerField. Port
// 0 in a wanted address means no port was typed, so the bare name, bracketed "[::1]" and bare
// "fe80::1" rows all expect 0.
TEST(SmtpServerField, ReadsHostsPortsAndBrackets)
{
    struct Row
    {
        const char *why;
        QString field;
        std::optional<SmtpServerAddress> want;
    };
    // Builds the expected accepted result. The host is taken as UTF-8, so the non-ASCII name row
    // compares against the same text it was typed with.
    const auto ok = [](const char *host, quint16 port) {
        return std::optional<SmtpServerAddress>(SmtpServerAddress{QString::fromUtf8(host), port});
    };
    // An empty optional. Rows that use it are only checked for being rejected, since there is no
    // host or port to compare.
    const std::optional<SmtpServerAddress> refused;
    // The accepted rows come first, then the refused ones. The last row is a host of 254 'a'
    // characters with no port.
    const Row rows[] = {
        {"a bare name: the security setting picks the port", QStringLiteral("smtp.qq.com"),
         ok("smtp.qq.com", 0)},
        {"a name and a port", QStringLiteral("smtp.office365.com:587"), ok("smtp.office365.com", 587)},
        {"white space around the field is dropped", QStringLiteral("  smtp.163.com:465 \t"),
         ok("smtp.163.com", 465)},
        {"an IPv4 address and port", QStringLiteral("192.0.2.7:2525"), ok("192.0.2.7", 2525)},
        {"an IPv6 address in brackets with a port", QStringLiteral("[2001:db8::25]:587"),
         ok("2001:db8::25", 587)},
        {"an IPv6 address in brackets alone", QStringLiteral("[::1]"), ok("::1", 0)},
        {"a bare IPv6 address cannot carry a port: taken whole", QStringLiteral("fe80::1"), ok("fe80::1", 0)},
        {"an IPv6 address with a zone", QStringLiteral("[fe80::1%eth0]:25"), ok("fe80::1%eth0", 25)},
        {"an IPv4-mapped IPv6 address", QStringLiteral("[::ffff:192.0.2.1]:25"), ok("::ffff:192.0.2.1", 25)},
        {"the highest port", QStringLiteral("mail:65535"), ok("mail", 65535)},
        {"an internal name with an underscore", QStringLiteral("mail_relay.lan"), ok("mail_relay.lan", 0)},
        {"an internationalised name", QStringLiteral("邮件.例子.中国:25"), ok("邮件.例子.中国", 25)},
        {"empty", QString(), refused},
        {"only blanks", QStringLiteral("   "), refused},
        {"a colon without a port", QStringLiteral("smtp.example.com:"), refused},
        {"port 0", QStringLiteral("smtp.example.com:0"), refused},
        {"a port beyond 65535", QStringLiteral("smtp.example.com:65536"), refused},
        {"a port with a sign", QStringLiteral("smtp.example.com:+25"), refused},
        {"a port with letters", QStringLiteral("smtp.example.com:smtp"), refused},
        {"a port of six digits that wraps", QStringLiteral("smtp.example.com:000025"), refused},
        {"no host before the port", QStringLiteral(":25"), refused},
        {"a blank inside", QStringLiteral("smtp example.com"), refused},
        {"an address typed instead of a server", QStringLiteral("me@example.com"), refused},
        {"a URL", QStringLiteral("smtp://smtp.example.com"), refused},
        {"a control character (a CR LF would reach the resolver)", QStringLiteral("smtp.example.com\r\nRCPT"),
         refused},
        {"an unclosed bracket", QStringLiteral("[2001:db8::25:587"), refused},
        {"a name in brackets", QStringLiteral("[smtp.example.com]:25"), refused},
        {"empty brackets", QStringLiteral("[]:25"), refused},
        {"text after the brackets", QStringLiteral("[::1]25"), refused},
        {"two colons outside brackets with letters", QStringLiteral("smtp:example:25"), refused},
        {"a host longer than DNS carries", QString(254, u'a'), refused},
    };
    for (const Row &r : rows) {
        const std::optional<SmtpServerAddress> got = parseServerField(r.field);
        // ASSERT rather than EXPECT: after a mismatch one of the two optionals is empty, and
        // dereferencing it below would be undefined. So the test stops at the first row that is
        // accepted or refused wrongly.
        ASSERT_EQ(got.has_value(), r.want.has_value()) << r.why;
        if (!got) continue;
        // Hosts come back without brackets or surrounding blanks, but a zone such as "%eth0" stays
        // part of the host.
        EXPECT_EQ(got->host, r.want->host) << r.why;
        EXPECT_EQ(got->port, r.want->port) << r.why;
        // what the field shows for it reads back the same
        EXPECT_EQ(parseServerField(formatServerField(*got)), got) << r.why;
    }
}

// Brackets are added only where a port follows an IPv6 host. With port 0 the host is written bare,
// and the parser takes a bare IPv6 address whole with port 0. So both forms read back to the same
// address.
TEST(SmtpServerField, FormatPutsBracketsOnlyWhereAPortFollowsAnIpv6Address)
{
    EXPECT_EQ(formatServerField({QStringLiteral("smtp.example.com"), 0}), QStringLiteral("smtp.example.com"));
    EXPECT_EQ(formatServerField({QStringLiteral("smtp.example.com"), 587}),
              QStringLiteral("smtp.example.com:587"));
    EXPECT_EQ(formatServerField({QStringLiteral("2001:db8::25"), 465}), QStringLiteral("[2001:db8::25]:465"));
    // Without brackets, "2001:db8::25" cannot be misread as host "2001:db8:" and port 25, because
    // the parser does not split a bare IPv6 address at its last colon.
    EXPECT_EQ(formatServerField({QStringLiteral("2001:db8::25"), 0}), QStringLiteral("2001:db8::25"));
}
