// NutRemote: the address of a UPS served over NUT, "upsname@host[:port]", as the settings hold it.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

struct NutRemote
{
    static constexpr uint16_t kDefaultPort = 3493;

    QString ups;  // the UPS name on the server, as requests name it
    QString host; // a host name or an address; an IPv6 address without its brackets
    uint16_t port = kDefaultPort;

    bool operator==(const NutRemote &) const = default;
};

// Reads "upsname@host", "upsname@host:port", "upsname@[ipv6]:port" or a bare
// IPv6 address after the "@"; without "@host" the host is "localhost" (as NUT's
// own clients read it). Surrounding blanks are ignored. Nothing else is taken:
// a UPS name or host with blanks, quotes, backslashes, '#' or non-ASCII (they
// would change the meaning of a request line), an empty part, or a port outside
// 1..65535 gives nullopt.
std::optional<NutRemote> ParseNutRemote(const QString &text);
