// Reading "upsname@host[:port]" into a NUT server address and UPS name.
#include "nut/nutremote.h"

namespace {

// A word that goes into a request line as it stands: printable ASCII without
// the characters that quote, escape or comment in the protocol.
bool IsPlainWord(const QString &word)
{
    if (word.isEmpty()) return false;
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        if (u <= 0x20 || u >= 0x7f || u == '"' || u == '\\' || u == '#' || u == '@') return false;
    }
    return true;
}

std::optional<uint16_t> ParsePort(const QString &text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    // toUInt takes a leading '+' and blanks; a port is digits only
    for (const QChar c : text)
        if (!c.isDigit()) ok = false;
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return static_cast<uint16_t>(port);
}

} // namespace

std::optional<NutRemote> ParseNutRemote(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype at = trimmed.indexOf(QLatin1Char('@'));
    NutRemote remote;
    remote.ups = at < 0 ? trimmed : trimmed.left(at);
    if (!IsPlainWord(remote.ups)) return std::nullopt;
    if (at < 0) {
        remote.host = QStringLiteral("localhost");
        return remote;
    }

    QString rest = trimmed.mid(at + 1);
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) return std::nullopt;
        remote.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) return std::nullopt;
            const auto port = ParsePort(after.mid(1));
            if (!port) return std::nullopt;
            remote.port = *port;
        }
        if (!remote.host.contains(QLatin1Char(':'))) return std::nullopt;
    } else if (rest.count(QLatin1Char(':')) > 1) {
        // an IPv6 address written without brackets has no room for a port
        remote.host = rest;
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        remote.host = colon < 0 ? rest : rest.left(colon);
        if (colon >= 0) {
            const auto port = ParsePort(rest.mid(colon + 1));
            if (!port) return std::nullopt;
            remote.port = *port;
        }
    }
    for (const QChar c : remote.host) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                             u == '.' || u == '-' || u == '_' || u == ':' || u == '%';
        if (!allowed) return std::nullopt;
    }
    if (remote.host.isEmpty()) return std::nullopt;
    return remote;
}
