// A NUT server of the test's own, on the test's event loop: answers like upsd, or misbehaves on purpose.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// Answers STARTTLS with ERR FEATURE-NOT-CONFIGURED, USERNAME, PASSWORD and
// LOGIN with OK, and GET VAR <ups> <var> from `values` (ERR VAR-NOT-SUPPORTED
// for others) unless `reply` says otherwise. The answer to GET VAR of
// ups.status is sent in the chosen style, so a client meets a hostile server
// only once it is logged in and polling.
class ScriptedNutServer : public QObject
{
    Q_OBJECT

public:
    enum class Style {
        Normal,       // the reply at once
        Drip,         // one byte every dripMs
        HugeLine,     // hugeBytes of 'A' without a line end, then the reply
        NonAscii,     // the status value carries bytes above 0x7f
        MidLineClose, // half of the reply line, then the connection is closed
        Silent,       // no reply at all, the connection stays open
        NoLineEnd,    // the reply without its LF, the connection stays open
    };

    struct Script
    {
        Style style = Style::Normal;
        int dripMs = 200;
        qint64 hugeBytes = 10 * 1024 * 1024;
        QByteArray status = "OL";
        // STARTTLS is accepted ("OK STARTTLS") and the connection encrypted
        // with a self-signed certificate made for this server.
        bool tls = false;
        // A whole reply line (LF included) for a request; empty: the default.
        std::function<QByteArray(const QByteArray &request)> reply;
    };

    explicit ScriptedNutServer(Script script);
    ~ScriptedNutServer() override;

    quint16 port() const { return port_; }
    void setStatus(const QByteArray &status) { script_.status = status; }
    void setStyle(Style style) { script_.style = style; }
    // Closes every connection and stops listening (connecting is refused).
    void stop();
    // Listens again on the same port.
    bool restart();
    // Every request line received, without its LF, in order.
    const QList<QByteArray> &requests() const { return requests_; }
    // Those of them that came over an encrypted connection.
    const QList<QByteArray> &encryptedRequests() const { return encrypted_; }
    int connections() const { return connections_; }
    // Bytes of the huge line written so far.
    qint64 hugeSent() const { return hugeSent_; }

private:
    void Accept();
    void Read(QTcpSocket *socket);
    QByteArray Answer(const QByteArray &request) const;
    void Send(QTcpSocket *socket, const QByteArray &reply);
    void FeedHuge(QTcpSocket *socket, const QByteArray &tail);

    class Listener : public QTcpServer
    {
    protected:
        void incomingConnection(qintptr handle) override;
    };

    Script script_;
    Listener server_;
    QList<QByteArray> requests_;
    QList<QByteArray> encrypted_;
    QByteArray certificate_;
    QByteArray key_;
    quint16 port_ = 0;
    int connections_ = 0;
    qint64 hugeSent_ = 0;
};
