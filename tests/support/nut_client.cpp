// A plain blocking TCP client for tests of the protocol server: send bytes, read lines, see the close.
#include "support/nut_client.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

NutTestClient::NutTestClient(quint16 port)
{
    // SOCK_CLOEXEC keeps the socket out of any process the test starts.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1, so Connected() is false and the destructor does not close
    // it again.
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

NutTestClient::~NutTestClient()
{
    if (fd_ >= 0) close(fd_);
}

void NutTestClient::SetReceiveBuffer(int bytes)
{
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool NutTestClient::Send(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // send may write only part of the buffer, so the loop resumes at `sent`; MSG_NOSIGNAL
        // turns a write to a closed peer into an error return, not SIGPIPE.
        const ssize_t n = send(fd_, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            // A send interrupted by a signal is retried.
            if (errno == EINTR) continue;
            return false;
        }
        sent += n;
    }
    return true;
}

QByteArray NutTestClient::ReadLine(int waitMs, bool *closed)
{
    if (closed) *closed = false;
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Lines already buffered are returned without reading; bytes after the LF stay in buffer_
        // for the next call.
        const qsizetype lf = buffer_.indexOf('\n');
        if (lf >= 0) {
            const QByteArray line = buffer_.left(lf);
            buffer_.remove(0, lf + 1);
            return line;
        }
        // The remaining time is worked out again each round, so waitMs bounds the whole call and
        // not each poll.
        const qint64 left = waitMs - t.elapsed();
        if (left <= 0) return {};
        pollfd p{fd_, POLLIN, 0};
        // A poll that times out or fails goes back to the time check above.
        if (poll(&p, 1, int(left)) <= 0) continue;
        char chunk[4096];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        // 0 is EOF and a negative value is an error; both are reported as a close.
        if (n <= 0) {
            if (closed) *closed = true;
            return {};
        }
        buffer_.append(chunk, n);
    }
}

QByteArray NutTestClient::Ask(const QByteArray &request, int lines)
{
    if (!Send(request + '\n')) return {};
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += ReadLine() + '\n';
    return out;
}

bool NutTestClient::ClosedWithin(int waitMs)
{
    QElapsedTimer t;
    t.start();
    // Data that arrives is read and dropped; only recv returning 0 or an error counts as the
    // close.
    while (t.elapsed() < waitMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, int(waitMs - t.elapsed())) <= 0) continue;
        char chunk[65536];
        const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return true;
    }
    return false;
}
