// Reading and writing the mail server field.
#include "alerts/smtpserverfield.h"

namespace {

// Longest host name DNS can carry.
constexpr qsizetype kMaxHost = 253;

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Letters, digits and the punctuation of host names and IPv4 addresses;
// underscores appear in some internal names. Anything else (white space,
// control characters, "@", "/", quotes) is a typing slip, not a host.
bool isHostChar(QChar c)
{
    return c.unicode() > 0x7F ? c.isLetterOrNumber()
                              : (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_');
}

bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > kMaxHost) return false;
    for (QChar c : host)
        if (!isHostChar(c)) return false;
    return true;
}

// An IPv6 literal: hex digits and colons (at least two), an IPv4 tail, and a
// "%zone" suffix naming an interface. The resolver checks the rest.
bool isIpv6Literal(const QString &text)
{
    const qsizetype percent = text.indexOf(u'%');
    const QString address = percent < 0 ? text : text.left(percent);
    if (percent >= 0) {
        const QString zone = text.mid(percent + 1);
        if (zone.isEmpty() || !isHostName(zone)) return false;
    }
    if (address.count(u':') < 2 || address.size() > 45) return false;
    for (QChar c : address)
        if (!isHexDigit(c) && c != u':' && c != u'.') return false;
    return true;
}

std::optional<quint16> parsePort(const QString &digits)
{
    if (digits.isEmpty() || digits.size() > 5) return std::nullopt;
    int value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<quint16>(value);
}

} // namespace

std::optional<SmtpServerAddress> parseServerField(const QString &text)
{
    const QString field = text.trimmed();
    if (field.startsWith(u'[')) {
        const qsizetype close = field.indexOf(u']');
        if (close < 0) return std::nullopt;
        const QString host = field.mid(1, close - 1);
        if (!isIpv6Literal(host)) return std::nullopt;
        const QString rest = field.mid(close + 1);
        if (rest.isEmpty()) return SmtpServerAddress{host, 0};
        if (!rest.startsWith(u':')) return std::nullopt;
        const std::optional<quint16> port = parsePort(rest.mid(1));
        if (!port) return std::nullopt;
        return SmtpServerAddress{host, *port};
    }
    const qsizetype colons = field.count(u':');
    if (colons > 1) {
        if (!isIpv6Literal(field)) return std::nullopt;
        return SmtpServerAddress{field, 0};
    }
    if (colons == 0) {
        if (!isHostName(field)) return std::nullopt;
        return SmtpServerAddress{field, 0};
    }
    const qsizetype colon = field.indexOf(u':');
    const QString host = field.left(colon);
    const std::optional<quint16> port = parsePort(field.mid(colon + 1));
    if (!isHostName(host) || !port) return std::nullopt;
    return SmtpServerAddress{host, *port};
}

QString formatServerField(const SmtpServerAddress &address)
{
    const bool ipv6 = address.host.contains(u':');
    if (address.port == 0) return address.host;
    return (ipv6 ? u'[' + address.host + u']' : address.host) + u':' + QString::number(address.port);
}
