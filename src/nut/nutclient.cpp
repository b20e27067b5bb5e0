// The NUT client's exchanges: connect, STARTTLS, login, GET VAR; replies read line by line within bounds.
#include "nut/nutclient.h"

#include "nut/nutreply.h"
#include "nut/nutwords.h"

#include <QSslSocket>

namespace {

// Short wording for the most common socket errors; any other error falls back to Qt's own error
// text.
QString SocketReason(const QSslSocket &socket)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("connection closed by the server");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("host not found");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("network unreachable");
    default:
        return socket.errorString();
    }
}

} // namespace

NutClient::NutClient(QObject *parent) : QObject(parent)
{
    // The bound covers a whole exchange started by Ask; when it runs out, Fail drops the
    // connection and emits Failed, but only while an exchange is still running.
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, [this] {
        Fail(QStringLiteral("no complete reply within %1 ms").arg(bounds_.exchangeMs));
    });
}

NutClient::~NutClient()
{
    // Disconnected first, so signals the socket sends while it is destroyed cannot call back into
    // this object.
    if (socket_) socket_->disconnect(this);
}

void NutClient::SetTarget(const NutRemote &remote, const QString &user, const QString &password)
{
    // The same target again keeps the open connection and its login; any change drops them, so the
    // next Ask connects and logs in afresh.
    if (haveTarget_ && remote == remote_ && user == user_ && password == password_) return;
    Drop();
    remote_ = remote;
    user_ = user;
    password_ = password;
    haveTarget_ = true;
}

bool NutClient::Connected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void NutClient::MakeSocket()
{
    if (socket_) {
        // Disconnected before the abort: Ask calls this with busy_ already set, and the abort's
        // disconnected signal would otherwise fail the exchange that is just starting.
        socket_->disconnect(this);
        socket_->abort();
        // it may be inside one of its own signals: deleted once back in the loop
        socket_.release()->deleteLater();
    }
    socket_ = std::make_unique<QSslSocket>();
    // Qt reads ahead into its own buffer: bounded, so a 10 MB line from the
    // server waits in the kernel instead of in our memory
    socket_->setReadBufferSize(8192);
    // upsd's certificates are rarely signed by anyone (upsmon checks none by
    // default): the channel is encrypted when the server offers it
    socket_->setPeerVerifyMode(QSslSocket::VerifyNone);
    // connected sends the first step, encrypted resumes after the handshake, and each reply line
    // sends the next step, until SendNext finds none left and Finish emits Answered.
    connect(socket_.get(), &QSslSocket::connected, this, &NutClient::SendNext);
    connect(socket_.get(), &QSslSocket::encrypted, this, [this] {
        waitingTls_ = false;
        SendNext();
    });
    connect(socket_.get(), &QSslSocket::readyRead, this, &NutClient::ReadSocket);
    connect(socket_.get(), &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // An error between exchanges is ignored; the next Ask finds the socket unconnected and
        // makes a new one.
        if (busy_) Fail(SocketReason(*socket_));
    });
    connect(socket_.get(), &QSslSocket::disconnected, this, [this] {
        if (busy_) Fail(QStringLiteral("connection closed by the server"));
        loggedIn_ = false;
    });
}

bool NutClient::Ask(const QStringList &variables)
{
    // False only while an exchange runs; otherwise true, even when it has already failed (Failed
    // is emitted before the return).
    if (busy_) return false;
    busy_ = true;
    steps_.clear();
    answers_.clear();
    line_.clear();
    bound_.start(bounds_.exchangeMs);
    if (!haveTarget_) {
        Fail(QStringLiteral("no server named"));
        return true;
    }
    const QByteArray ups = remote_.ups.toLatin1();
    // Only a new connection gets STARTTLS and login steps. For example, a fresh connection with
    // TLS support, a user and a password, asking two variables, makes six steps.
    const bool connecting = !Connected();
    if (connecting) {
        loggedIn_ = false;
        waitingTls_ = false;
        if (QSslSocket::supportsSsl()) steps_.push_back({Kind::StartTls, "STARTTLS\n", {}});
        // Login needs both a user and a password; with either one empty, no USERNAME, PASSWORD or
        // LOGIN is sent.
        if (!user_.isEmpty() && !password_.isEmpty()) {
            steps_.push_back({Kind::Username, "USERNAME " + quoteNutWord(user_.toUtf8()) + '\n', {}});
            steps_.push_back({Kind::Password, "PASSWORD " + quoteNutWord(password_.toUtf8()) + '\n', {}});
            steps_.push_back({Kind::Login, "LOGIN " + ups + '\n', {}});
        }
    }
    for (const QString &variable : variables)
        steps_.push_back({Kind::GetVar, "GET VAR " + ups + ' ' + variable.toLatin1() + '\n', variable});

    if (connecting) {
        MakeSocket();
        socket_->connectToHost(remote_.host, remote_.port);
    } else {
        SendNext();
    }
    return true;
}

void NutClient::SendNext()
{
    if (!busy_ || waitingTls_) return;
    if (steps_.empty()) {
        Finish();
        return;
    }
    // Only the front step is sent; HandleLine pops it when its reply line arrives, so one request
    // is in flight at a time.
    socket_->write(steps_.front().request);
}

void NutClient::ReadSocket()
{
    char chunk[4096];
    while (socket_ && socket_->bytesAvailable() > 0) {
        const qint64 n = socket_->read(chunk, sizeof chunk);
        if (n <= 0) return;
        for (qint64 i = 0; i < n; ++i) {
            if (!busy_) {
                // nothing was asked: a server that talks by itself is not one
                // we can keep in step with
                Drop();
                return;
            }
            if (chunk[i] == '\n') {
                const QByteArray line = line_;
                line_.clear();
                HandleLine(line);
                continue;
            }
            // A line may hold at most maxLineBytes bytes, the newline not counted: with 4,
            // "abcd\n" passes and a fifth byte fails.
            if (line_.size() >= bounds_.maxLineBytes) {
                Fail(QStringLiteral("reply line longer than %1 bytes").arg(bounds_.maxLineBytes));
                return;
            }
            line_ += chunk[i];
        }
    }
}

void NutClient::HandleLine(const QByteArray &raw)
{
    QByteArray line = raw;
    if (line.endsWith('\r')) line.chop(1);
    if (!IsPlainNutLine(line)) {
        Fail(QStringLiteral("reply with bytes outside printable ASCII"));
        return;
    }
    if (steps_.empty()) {
        Fail(QStringLiteral("reply to nothing asked"));
        return;
    }
    const Step step = steps_.front();
    steps_.pop_front();
    const bool ok = line.startsWith("OK");

    switch (step.kind) {
    case Kind::StartTls:
        // Nothing more is sent until the encrypted signal, since plain text sent during the
        // handshake would break it.
        if (line == "OK STARTTLS") {
            waitingTls_ = true;
            socket_->startClientEncryption();
            return;
        }
        break; // refused in any words: go on in plain text
    case Kind::Username:
        break; // any reply will do (upsmon's rule); PASSWORD and LOGIN decide
    case Kind::Password:
        if (!ok) {
            // A refused PASSWORD also drops the LOGIN step, so the refusal is reported once; the
            // GET VAR steps still run.
            if (!steps_.empty() && steps_.front().kind == Kind::Login) steps_.pop_front();
            emit LoginRefused(NutErrorWord(line));
        }
        break;
    case Kind::Login:
        if (ok)
            loggedIn_ = true;
        else
            emit LoginRefused(NutErrorWord(line));
        break;
    case Kind::GetVar: {
        const NutVarReply reply = ReadNutVarReply(line, remote_.ups.toLatin1(), step.variable.toLatin1());
        if (reply.kind == NutVarReply::Kind::Invalid) {
            Fail(QStringLiteral("unexpected reply to GET VAR %1").arg(step.variable));
            return;
        }
        // One answer per GET VAR, in the order asked: the value in the first field, or the
        // server's error text in the second.
        if (reply.kind == NutVarReply::Kind::Value)
            answers_.append({reply.text, {}});
        else
            answers_.append({{}, reply.text});
        break;
    }
    }
    // a receiver of LoginRefused may have dropped the connection
    if (busy_) SendNext();
}

void NutClient::Finish()
{
    bound_.stop();
    // busy_ is cleared before the emit, so a receiver of Answered may call Ask at once.
    busy_ = false;
    const QList<Answer> answers = std::move(answers_);
    answers_.clear();
    emit Answered(answers);
}

void NutClient::Fail(const QString &reason)
{
    // Reports only once per exchange: a later error or disconnect finds busy_ already false.
    if (!busy_) return;
    Drop();
    emit Failed(reason);
}

void NutClient::Drop()
{
    bound_.stop();
    busy_ = false;
    waitingTls_ = false;
    loggedIn_ = false;
    steps_.clear();
    line_.clear();
    // The socket is aborted but kept, so Connected returns false and the next Ask makes a new one.
    if (socket_) socket_->abort();
}

void NutClient::Logout(int boundMs)
{
    if (!Connected()) {
        Drop();
        return;
    }
    // Cancels any running exchange without emitting Failed, then blocks up to boundMs for the
    // write and again for the close.
    bound_.stop();
    busy_ = false;
    steps_.clear();
    socket_->write("LOGOUT\n");
    socket_->waitForBytesWritten(boundMs);
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->waitForDisconnected(boundMs);
    Drop();
}
