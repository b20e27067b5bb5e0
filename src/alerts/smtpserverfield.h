// The mail server field as the user types it: "host", "host:port" or "[ipv6]:port".
#pragma once

#include <QString>

#include <optional>

struct SmtpServerAddress
{
    QString host;     // a name or an address, without brackets
    quint16 port = 0; // 0: the field names none (the connection security picks one)

    bool operator==(const SmtpServerAddress &) const = default;
};

// Reads the field; white space around it is dropped. Nothing for an empty
// field or one that is not a host with an optional port: brackets that do not
// hold an IPv6 address, a port that is not a number from 1 to 65535, white
// space or control characters inside, a second colon outside brackets (a bare
// IPv6 address without a port is taken as it stands).
std::optional<SmtpServerAddress> parseServerField(const QString &text);

// The field for host and port (0: none), brackets around an IPv6 address
// that is followed by a port; parseServerField reads it back.
QString formatServerField(const SmtpServerAddress &address);
