// The scripted NUT server: upsd's answers, sent at once or in one of the ways a broken server sends them.
#include "support/scripted_nut_server.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

void ScriptedNutServer::Listener::incomingConnection(qintptr handle)
{
    // plain text first; STARTTLS may turn it into TLS
    auto *socket = new QSslSocket(this);
    // The socket starts unencrypted; keeping it a QSslSocket lets Read switch this same object to
    // TLS when STARTTLS arrives.
    socket->setSocketDescriptor(handle);
    addPendingConnection(socket);
}

ScriptedNutServer::ScriptedNutServer(Script script) : script_(std::move(script))
{
    if (script_.tls) {
        // The key and certificate are read into memory before the temporary folder is removed at
        // the end of this block; if openssl fails, both stay empty.
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("key.pem")), cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess::execute(QStringLiteral("openssl"),
                          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                           QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                           QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                           QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        QFile k(key), c(cert);
        if (k.open(QIODevice::ReadOnly)) key_ = k.readAll();
        if (c.open(QIODevice::ReadOnly)) certificate_ = c.readAll();
    }
    connect(&server_, &QTcpServer::newConnection, this, &ScriptedNutServer::Accept);
    // Port 0 lets the system pick a free port; it is saved so restart can listen on the same one
    // again.
    server_.listen(QHostAddress::LocalHost, 0);
    port_ = server_.serverPort();
}

void ScriptedNutServer::stop()
{
    server_.close();
    // Accept reparents each socket to this object, so every live connection is found here.
    for (QTcpSocket *socket : findChildren<QTcpSocket *>())
        socket->abort();
}

bool ScriptedNutServer::restart()
{
    // False when the port could not be bound again.
    return server_.listen(QHostAddress::LocalHost, port_);
}

ScriptedNutServer::~ScriptedNutServer() = default;

void ScriptedNutServer::Accept()
{
    // Drains every pending connection; deleteLater on disconnect frees each socket.
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        ++connections_;
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void ScriptedNutServer::Read(QTcpSocket *socket)
{
    // Only whole lines are taken; a partial line stays buffered until more data arrives. "GET VAR
    // ups ups.status\r\n" is recorded as "GET VAR ups ups.status".
    while (socket->canReadLine()) {
        QByteArray line = socket->readLine();
        line.chop(1);
        if (line.endsWith('\r')) line.chop(1);
        requests_.append(line);
        auto *ssl = qobject_cast<QSslSocket *>(socket);
        // This check comes before the STARTTLS branch, so the STARTTLS line itself is recorded
        // only in requests_.
        if (ssl && ssl->isEncrypted()) encrypted_.append(line);
        // "OK STARTTLS" is queued before encryption starts, so it goes out in plain text; continue
        // keeps Answer from replying a second time.
        if (script_.tls && ssl && line.toUpper() == "STARTTLS" && !ssl->isEncrypted()) {
            socket->write("OK STARTTLS\n");
            ssl->setLocalCertificate(QSslCertificate(certificate_));
            ssl->setPrivateKey(QSslKey(key_, QSsl::Rsa));
            ssl->startServerEncryption();
            continue;
        }
        Send(socket, Answer(line));
    }
}

QByteArray ScriptedNutServer::Answer(const QByteArray &request) const
{
    // A non-empty custom reply wins over every default answer.
    if (script_.reply) {
        const QByteArray custom = script_.reply(request);
        if (!custom.isEmpty()) return custom;
    }
    const QList<QByteArray> w = request.split(' ');
    const QByteArray verb = w.value(0).toUpper();
    if (verb == "STARTTLS") return "ERR FEATURE-NOT-CONFIGURED\n";
    if (verb == "USERNAME" || verb == "PASSWORD" || verb == "LOGIN") return "OK\n";
    if (verb == "LOGOUT") return "OK Goodbye\n";
    // Needs exactly four space-separated words: "GET VAR ups ups.status" gives w[2] "ups" and the
    // reply VAR ups ups.status "OL" with a line end.
    if (verb == "GET" && w.size() == 4 && w[1].toUpper() == "VAR") {
        if (w[3] == "ups.status") return "VAR " + w[2] + " ups.status \"" + script_.status + "\"\n";
        if (w[3] == "battery.charge") return "VAR " + w[2] + " battery.charge \"87\"\n";
        return "ERR VAR-NOT-SUPPORTED\n";
    }
    return "ERR UNKNOWN-COMMAND\n";
}

void ScriptedNutServer::Send(QTcpSocket *socket, const QByteArray &reply)
{
    // Only a reply carrying " ups.status " gets the chosen style, so the login exchange stays
    // normal.
    const bool status = reply.contains(" ups.status ");
    const Style style = status ? script_.style : Style::Normal;
    switch (style) {
    case Style::Normal:
        socket->write(reply);
        return;
    case Style::Drip: {
        // The timer belongs to the socket and dies with it. The 24-byte default status reply takes
        // 24 ticks, about 4.8 s at 200 ms.
        auto *timer = new QTimer(socket);
        auto rest = std::make_shared<QByteArray>(reply);
        connect(timer, &QTimer::timeout, socket, [socket, timer, rest] {
            if (rest->isEmpty()) {
                timer->stop();
                return;
            }
            socket->write(rest->left(1));
            rest->remove(0, 1);
        });
        timer->start(script_.dripMs);
        return;
    }
    case Style::HugeLine:
        FeedHuge(socket, reply);
        return;
    case Style::NonAscii: {
        QByteArray bad = reply;
        bad.replace(script_.status, QByteArray("O\xc3\x9cL \xff\xfe"));
        socket->write(bad);
        return;
    }
    case Style::MidLineClose:
        // For the 24-byte reply, 12 bytes are sent; flush pushes them out before the close begins.
        socket->write(reply.left(reply.size() / 2));
        socket->flush();
        socket->disconnectFromHost();
        return;
    case Style::Silent:
        return;
    case Style::NoLineEnd:
        // Drops the last byte, which is the LF in every default answer.
        socket->write(reply.left(reply.size() - 1));
        return;
    }
}

// Streams the huge line in 64 KB pieces as the client takes them, so this
// server holds little of it at any time.
void ScriptedNutServer::FeedHuge(QTcpSocket *socket, const QByteArray &tail)
{
    const QByteArray piece(64 * 1024, 'A');
    QPointer<QTcpSocket> guard(socket);
    auto feed = std::make_shared<std::function<void()>>();
    auto done = std::make_shared<bool>(false);
    *feed = [this, guard, piece, tail, done] {
        if (!guard || *done) return;
        // Keeps at most four pieces (256 KB) queued; each bytesWritten refills the queue.
        // hugeSent_ is a member, so it counts across every call on this server.
        while (guard->bytesToWrite() < 4 * piece.size() && hugeSent_ < script_.hugeBytes) {
            const qint64 n = std::min<qint64>(piece.size(), script_.hugeBytes - hugeSent_);
            guard->write(piece.constData(), n);
            hugeSent_ += n;
        }
        // The LF and the reply go out only after every 'A' has left the queue; done stops later
        // signals from writing again.
        if (hugeSent_ >= script_.hugeBytes && guard->bytesToWrite() == 0) {
            guard->write("\n" + tail);
            *done = true;
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, [feed] { (*feed)(); });
    (*feed)();
}
