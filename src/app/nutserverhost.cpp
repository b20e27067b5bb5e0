// The protocol server within the program: started from the settings, fed the states, its events logged,
// and the forced shutdown of the secondaries at the end of the countdown.
#include "app/nutserverhost.h"

#include "lang/messages.h"
#include "monitor/powerstates.h"
#include "store/eventlog.h"
#include "store/settingsrow.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <exception>

namespace {

// A UPS name clients can send and get back unquoted.
bool validUpsName(const QString &name)
{
    if (name.isEmpty() || name.size() > 32) return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-' && c != u'_') return false;
    return true;
}

} // namespace

NutServerHost::NutServerHost(const SettingsRow &settings, EventLog &log, std::function<void(const QString &)> warn,
                             std::chrono::milliseconds secondaryWait)
    : settings_(settings), log_(log), warn_(std::move(warn)), secondaryWait_(secondaryWait),
      server_([guard = QPointer<NutServerHost>(this)](const QString &peer, const QString &user) {
          // from the server's thread to the window's; dropped if this host is gone
          QMetaObject::invokeMethod(
              guard.data(), [guard, peer, user] { if (guard) guard->loginRefused(peer, user); },
              Qt::QueuedConnection);
      })
{
}

NutServerHost::~NutServerHost() = default;

void NutServerHost::fail(const QString &why)
{
    server_.Stop();
    runningListen_.clear();
    if (why == lastFailure_) return; // said already; a second OK with the same settings says nothing new
    lastFailure_ = why;
    const QString text = FormatPattern(Msg().msgNutListenFail, {why});
    try {
        log_.LogEvent(text);
    } catch (const std::exception &) {
        // the event log reports its own failures; the warning still shows
    }
    if (warn_) warn_(text);
}

void NutServerHost::ApplySettings()
{
    if (!settings_.GetBool(Setting::bNutServer)) {
        server_.Stop();
        runningListen_.clear();
        lastFailure_.clear();
        return;
    }
    const QString listenText = settings_.GetText(Setting::sNutListen);
    QString bad;
    const auto listen = ParseNutListen(listenText, &bad);
    if (!listen) return fail(QStringLiteral("sNutListen: ") + bad);
    const auto allow = ParseNutAllow(settings_.GetText(Setting::sNutAllow), &bad);
    if (!allow) return fail(QStringLiteral("sNutAllow: ") + bad);
    const QString name = settings_.GetText(Setting::sNutUpsName);
    if (!validUpsName(name)) return fail(QStringLiteral("sNutUpsName: ") + name);

    NutServerConfig config;
    config.listen = *listen;
    config.allow = *allow;
    config.upsName = name.toLatin1();
    config.user = settings_.GetText(Setting::sNutUser).toUtf8();
    config.password = settings_.GetText(Setting::sNutPassword).toUtf8();
    if (server_.Running() && listenText == runningListen_) {
        // same endpoints: the connected secondaries stay connected
        server_.SetConfig(config);
        return;
    }
    if (const std::optional<QString> error = server_.Start(config)) return fail(*error);
    runningListen_ = listenText;
    lastFailure_.clear();
}

void NutServerHost::StatesChanged(const PowerStates &states)
{
    NutUpsData data;
    data.stale = states.LinkState() != UpsState::Normal || states.MainsState() == UpsState::Unknown ||
                 states.BatteryState() == UpsState::Unknown;
    data.onBattery = states.MainsState() == UpsState::Off;
    data.batteryLow = states.BatteryState() == UpsState::Off;
    const QString port = settings_.GetText(Setting::sCOM);
    const bool usb = port.compare(QLatin1String("USB"), Qt::CaseInsensitive) == 0;
    const bool nut = port.compare(QLatin1String("NUT"), Qt::CaseInsensitive) == 0;
    data.link = usb ? QStringLiteral("usb") : nut ? QStringLiteral("nut") : QStringLiteral("serial");
    if (usb) data.product = settings_.GetText(Setting::shidDevName);
    const UpsDetails details = states.CurrentUpsDetails();
    data.chargePercent = details.Charge;
    data.runtimeSeconds = details.Runtime;
    data.programVersion = QStringLiteral(KESTRAVA_VERSION);
    server_.SetData(data);
}

void NutServerHost::ShutDownSecondaries()
{
    if (!server_.Running()) return;
    server_.SetForcedShutdown();
    const int secondaries = server_.LoginCount();
    QElapsedTimer waited;
    waited.start();
    if (secondaries > 0) {
        // The window keeps running while the secondaries read FSD and leave.
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(100);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (server_.LoginCount() == 0 || waited.elapsed() >= secondaryWait_.count()) loop.quit();
        });
        poll.start();
        loop.exec();
    }
    const QString seconds = QString::number(double(waited.elapsed()) / 1000.0, 'f', 1);
    log_.LogEvent(FormatPattern(Msg().msgNutFsd, {QString::number(secondaries), seconds}));
}

void NutServerHost::loginRefused(const QString &peer, const QString &user)
{
    if (lastRefusalLogged_.isValid() && lastRefusalLogged_.elapsed() < kLoginLogGap.count()) return;
    lastRefusalLogged_.start();
    try {
        log_.LogEvent(FormatPattern(Msg().msgNutServerLoginFail, {user, peer}));
    } catch (const std::exception &) {
        // reported by the event log itself
    }
}
