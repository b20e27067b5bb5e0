// Reading the listen and allow lists of the protocol server, and the checks the settings page warns about.
#include "nutserver/nutserverconfig.h"

#include <QStringList>

namespace {

QString describe(const QString &item)
{
    return item.isEmpty() ? QStringLiteral("(empty item)") : item;
}

// A literal address in its usual form: IPv4 as four dotted numbers (not the
// short forms inet_aton reads, "1.2.3" is no address a user means), IPv6
// without a zone.
bool addressCharacters(const QString &text)
{
    for (const QChar c : text)
        if (!(c.isDigit() && c.unicode() < 0x80) && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F') &&
            c != u'.' && c != u':')
            return false;
    return true;
}

std::optional<QHostAddress> parseAddress(const QString &text)
{
    QHostAddress address;
    // only what a literal address is written with: no zone, no control
    // character the parser might stop at and ignore the rest
    if (!addressCharacters(text) || !address.setAddress(text)) return std::nullopt;
    if (address.protocol() == QAbstractSocket::IPv4Protocol && text.count(QLatin1Char('.')) != 3) return std::nullopt;
    return address;
}

std::optional<NutEndpoint> parseEndpoint(const QString &item)
{
    QString host;
    QString port;
    if (item.startsWith(QLatin1Char('['))) {
        const qsizetype close = item.indexOf(QStringLiteral("]:"));
        if (close < 0) return std::nullopt;
        host = item.mid(1, close - 1);
        port = item.mid(close + 2);
        // a bracketed address must be IPv6
        if (!host.contains(QLatin1Char(':'))) return std::nullopt;
    } else {
        const qsizetype colon = item.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) return std::nullopt;
        host = item.left(colon);
        port = item.mid(colon + 1);
        // an unbracketed IPv6 address is ambiguous: "::1:3493"
        if (host.contains(QLatin1Char(':'))) return std::nullopt;
    }
    bool ok = false;
    const uint number = port.toUInt(&ok, 10);
    if (!ok || number > 65535 || port.startsWith(QLatin1Char('+'))) return std::nullopt;
    const std::optional<QHostAddress> address = parseAddress(host);
    if (!address) return std::nullopt;
    return NutEndpoint{*address, quint16(number)};
}

} // namespace

std::optional<QList<NutEndpoint>> ParseNutListen(const QString &text, QString *error)
{
    QList<NutEndpoint> out;
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        const std::optional<NutEndpoint> endpoint = parseEndpoint(item);
        if (!endpoint || out.contains(*endpoint)) {
            if (error) *error = describe(item);
            return std::nullopt;
        }
        out += *endpoint;
    }
    return out;
}

std::optional<QList<NutSubnet>> ParseNutAllow(const QString &text, QString *error)
{
    QList<NutSubnet> out;
    if (text.trimmed().isEmpty()) return out;
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        NutSubnet subnet;
        const qsizetype slash = item.indexOf(QLatin1Char('/'));
        const std::optional<QHostAddress> address = parseAddress(slash < 0 ? item : item.left(slash));
        const int longest = address && address->protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32;
        if (address && slash < 0) {
            subnet = {*address, longest};
        } else if (address) {
            // a prefix length of one to three digits, within the address's bits
            const QString digits = item.mid(slash + 1);
            bool number = !digits.isEmpty() && digits.size() <= 3;
            for (const QChar c : digits)
                number = number && c >= u'0' && c <= u'9';
            if (number && digits.toInt() <= longest) subnet = QHostAddress::parseSubnet(item);
        }
        if (subnet.first.isNull()) {
            if (error) *error = describe(item);
            return std::nullopt;
        }
        out += subnet;
    }
    return out;
}

bool NutPeerAllowed(const QList<NutSubnet> &allow, const QHostAddress &peer)
{
    if (allow.isEmpty()) return true;
    QHostAddress address = peer;
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    if (mapped) address = QHostAddress(v4);
    for (const NutSubnet &subnet : allow)
        if (address.isInSubnet(subnet)) return true;
    return false;
}

bool NutListensBeyondLoopback(const QList<NutEndpoint> &listen)
{
    for (const NutEndpoint &e : listen)
        if (!e.address.isLoopback()) return true;
    return false;
}

bool IsWellKnownNutPassword(const QString &password)
{
    return password == QLatin1String("secret") || password == QLatin1String("123456");
}
