// Runs tests/support/smtp_server.py with Debian's python and reads its JSON log.
#include "smtp_test_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {
// The JSON-lines file the script writes through --out. The same path serves records(), so writer
// and reader always agree.
QString logPath(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("received.jsonl"));
}
} // namespace

SmtpTestServer::SmtpTestServer() : SmtpTestServer(Options{}) {}

SmtpTestServer::SmtpTestServer(Options options) : options_(std::move(options)) {}

SmtpTestServer::~SmtpTestServer()
{
    stop();
}

// Flags are added only where they leave the defaults: --port only for a nonzero port, and the TLS
// flags with cert and key only when tls is not "none". Success needs the child's first stdout line
// to be exactly two words, "READY" and a port. Anything else becomes errorString() and the child
// is stopped.
bool SmtpTestServer::start()
{
    QStringList args{QStringLiteral(KESTRAVA_SOURCE_DIR "/tests/support/smtp_server.py"),
                     QStringLiteral("--out"),
                     logPath(dir_),
                     QStringLiteral("--user"),
                     options_.user,
                     QStringLiteral("--password"),
                     options_.password,
                     QStringLiteral("--lifetime"),
                     QString::number(options_.lifetimeSeconds)};
    if (!options_.offerLogin) args << QStringLiteral("--no-login");
    if (options_.port != 0) args << QStringLiteral("--port") << QString::number(options_.port);
    if (options_.tls != QLatin1String("none"))
        args << QStringLiteral("--tls") << options_.tls << QStringLiteral("--cert") << options_.certFile
             << QStringLiteral("--key") << options_.keyFile;
    if (options_.authRequired) args << QStringLiteral("--auth-required");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's interpreter: the one on PATH may lack Debian's modules
    process_.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process_.waitForStarted(5000)) {
        error_ = process_.errorString();
        return false;
    }
    QByteArray out;
    // The first line may arrive in pieces, so output is gathered until a line feed appears. Each
    // wait is bounded at 10 s.
    while (!out.contains('\n')) {
        if (!process_.waitForReadyRead(10000)) {
            error_ = QStringLiteral("smtp_server.py did not get ready");
            stop();
            return false;
        }
        out += process_.readAllStandardOutput();
    }
    const QList<QByteArray> words = out.left(out.indexOf('\n')).split(' ');
    if (words.size() != 2 || words[0] != "READY") {
        error_ = QString::fromUtf8(out);
        stop();
        return false;
    }
    // A port word that does not parse gives 0, and start then returns false.
    port_ = static_cast<quint16>(words[1].toUInt());
    return port_ != 0;
}

// Closes the child's standard input, waits up to 5 s, then kills it and waits up to 2 s more. A
// call on a stopped child returns at once, which also covers the destructor after an earlier stop.
void SmtpTestServer::stop()
{
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

// Rereads the whole log on every call, so the result shows what has been written so far. A line
// that is not a JSON object, like the empty piece after the last line feed, gives an empty object
// with no "event" and is skipped.
QList<QJsonObject> SmtpTestServer::records(const QString &event) const
{
    QList<QJsonObject> out;
    QFile f(logPath(dir_));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() == event) out.append(o);
    }
    return out;
}

QList<SmtpTestServer::Message> SmtpTestServer::messages() const
{
    QList<Message> out;
    for (const QJsonObject &o : records(QStringLiteral("message"))) {
        Message m;
        m.mailFrom = o.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue &v : o.value(QStringLiteral("rcpt_tos")).toArray())
            m.rcptTos.append(v.toString());
        // The message bytes are logged as base64 and decoded back to the raw DATA bytes here.
        m.data = QByteArray::fromBase64(o.value(QStringLiteral("data_b64")).toString().toLatin1());
        m.helo = o.value(QStringLiteral("helo")).toString();
        m.esmtp = o.value(QStringLiteral("esmtp")).toBool();
        m.auth = o.value(QStringLiteral("auth")).toString();
        m.headers = o.value(QStringLiteral("headers")).toObject();
        out.append(m);
    }
    return out;
}

QList<QJsonObject> SmtpTestServer::authAttempts() const
{
    return records(QStringLiteral("auth"));
}

QStringList SmtpTestServer::transcript() const
{
    QStringList out;
    for (const QJsonObject &o : records(QStringLiteral("line")))
        out.append(o.value(QStringLiteral("line")).toString());
    return out;
}
