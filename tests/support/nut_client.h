// A plain blocking TCP client for tests of the protocol server: send bytes, read lines, see the close.
#pragma once

#include <QByteArray>

class NutTestClient
{
public:
    // Connects to 127.0.0.1:port; Connected() tells whether it worked.
    explicit NutTestClient(quint16 port);
    ~NutTestClient();
    NutTestClient(const NutTestClient &) = delete;
    NutTestClient &operator=(const NutTestClient &) = delete;

    bool Connected() const { return fd_ >= 0; }
    // False when the server has closed the connection meanwhile.
    bool Send(const QByteArray &bytes);
    // The next line without its LF; empty with *closed set (when given) at
    // EOF, empty after waitMs without a whole line.
    QByteArray ReadLine(int waitMs = 3000, bool *closed = nullptr);
    // Sends one request and reads `lines` reply lines, joined with LF after each.
    QByteArray Ask(const QByteArray &request, int lines = 1);
    // True once the server closed the connection (EOF or reset) within waitMs;
    // whatever else arrives meanwhile is read and dropped.
    bool ClosedWithin(int waitMs);
    // Shrinks the receive buffer (a client that does not read fills up sooner).
    void SetReceiveBuffer(int bytes);

private:
    int fd_ = -1;
    QByteArray buffer_;
};
