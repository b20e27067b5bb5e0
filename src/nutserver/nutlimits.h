// The bounds the protocol server keeps against misbehaving or too many clients.
#pragma once

#include <chrono>

struct NutServerLimits
{
    // Connections beyond this are closed as soon as they are accepted.
    int maxConnections = 64;
    // A request line (with any continuation) longer than this closes its connection.
    int maxLine = 512;
    // A client that sends no request for this long is dropped. Longer than
    // upsd's 60 s, so clients that poll once a minute keep their connection.
    std::chrono::milliseconds idle = std::chrono::seconds(300);
    // A line started but not finished within this time closes its connection:
    // a byte-a-second drip would otherwise never reach the idle limit.
    std::chrono::milliseconds lineDeadline = std::chrono::seconds(10);
    // Replies a client has not read beyond this close its connection.
    int maxPendingOutput = 64 * 1024;
};
