// The openssl commands behind TestCertificates.
#include "test_certificates.h"

#include <QFile>
#include <QProcess>

#include <cstdlib>

namespace {
// Shared openssl req options: a new P-256 EC key, written without a passphrase.
const QStringList kEcKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

// Runs in the temporary folder, so the relative file names of every command land there. Merged
// channels let error_ carry the command line together with all its output. A timeout after 30 s, a
// crash or a nonzero exit all count as failure.
bool TestCertificates::run(const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir_.path());
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error_ = QStringLiteral("openssl %1: %2").arg(args.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool TestCertificates::leaf(const QString &stem, const QString &ca, const QString &subjectAltName, int days)
{
    const QString ext = stem + QStringLiteral(".ext");
    QFile f(dir_.filePath(ext));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("subjectAltName=" + subjectAltName.toLatin1() + "\nbasicConstraints=CA:FALSE\n");
    f.close();
    return run(QStringList{QStringLiteral("req")} + kEcKey +
               QStringList{QStringLiteral("-keyout"), stem + QStringLiteral(".key"), QStringLiteral("-out"),
                           stem + QStringLiteral(".csr"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=") + stem}) &&
           run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                stem + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".pem"),
                QStringLiteral("-CAkey"), ca + QStringLiteral(".key"), QStringLiteral("-CAcreateserial"),
                QStringLiteral("-out"), stem + QStringLiteral(".pem"), QStringLiteral("-days"),
                QString::number(days), QStringLiteral("-extfile"), ext});
}

// The && chain stops at the first failing openssl command and keeps its error_. Both authorities
// must exist before the leaves they sign. "stranger" is signed by otherca, which caFile() never
// names.
bool TestCertificates::make()
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const auto authority = [this](const QString &stem, const QString &name) {
        return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + kEcKey +
                   QStringList{QStringLiteral("-keyout"), stem + QStringLiteral(".key"),
                               QStringLiteral("-out"), stem + QStringLiteral(".pem"), QStringLiteral("-days"),
                               QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
    };
    const QString local = QStringLiteral("DNS:localhost,IP:127.0.0.1");
    return authority(QStringLiteral("ca"), QStringLiteral("Kestrava Test CA")) &&
           authority(QStringLiteral("otherca"), QStringLiteral("Unknown Test CA")) &&
           leaf(QStringLiteral("good"), QStringLiteral("ca"), local, 2) &&
           leaf(QStringLiteral("other"), QStringLiteral("ca"), QStringLiteral("DNS:mail.other.test"), 2) &&
           leaf(QStringLiteral("expired"), QStringLiteral("ca"), local, -1) &&
           leaf(QStringLiteral("stranger"), QStringLiteral("otherca"), local, 2);
}

QString TestCertificates::caFile() const
{
    return dir_.filePath(QStringLiteral("ca.pem"));
}

TestCertificates::Pair TestCertificates::pair(const QString &stem) const
{
    return {dir_.filePath(stem + QStringLiteral(".pem")), dir_.filePath(stem + QStringLiteral(".key"))};
}

// had_ is kept apart from old_, so a variable that was set but empty is restored as empty rather
// than unset.
ScopedEnv::ScopedEnv(const char *name, const QByteArray &value)
    : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (had_)
        qputenv(name_, old_);
    else
        qunsetenv(name_);
}
