// A throw-away certificate authority and server certificates for TLS tests, made with the openssl program.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TestCertificates
{
public:
    struct Pair
    {
        QString cert, key; // PEM files
    };

    // Makes the authority and every certificate below (EC keys, a second
    // or so); false with errorString() when the openssl program failed.
    bool make();
    QString errorString() const { return error_; }

    // The authority the client is told to trust (SSL_CERT_FILE).
    QString caFile() const;
    // For localhost and 127.0.0.1, signed by the authority, valid now.
    Pair good() const { return pair(QStringLiteral("good")); }
    // Signed by the authority for mail.other.test only.
    Pair otherHost() const { return pair(QStringLiteral("other")); }
    // For localhost, signed by the authority, expired a day ago.
    Pair expired() const { return pair(QStringLiteral("expired")); }
    // For localhost, signed by an authority the client does not know.
    Pair unknownAuthority() const { return pair(QStringLiteral("stranger")); }

private:
    Pair pair(const QString &stem) const;
    bool run(const QStringList &args);
    bool leaf(const QString &stem, const QString &ca, const QString &subjectAltName, int days);

    QTemporaryDir dir_;
    QString error_;
};

// Sets an environment variable for its lifetime (unset again, or restored).
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *name_;
    QByteArray old_;
    bool had_;
};
