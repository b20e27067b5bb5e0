// The shutdown countdown: arming, the tick with its texts and external program, and the shutdown steps.
#include "alerts/countdown.h"

#include "alerts/countdownwindow.h"
#include "alerts/secondaryshutdown.h"
#include "alerts/shutdownhost.h"
#include "alerts/shutdownsteps.h"
#include "lang/gb2312.h"
#include "lang/messages.h"
#include "platform/clock.h"
#include "platform/shell_open.h"
#include "platform/system_power.h"
#include "store/eventlog.h"
#include "store/settingsrow.h"

#include <QFileInfo>
#include <QtDebug>

#include <exception>

namespace {

constexpr qint64 kMsPerSecond = 1000;
constexpr qint64 kMsPerMinute = 60 * kMsPerSecond;
constexpr qint64 kMsPerHour = 60 * kMsPerMinute;
constexpr qint64 kMsPerDay = 24 * kMsPerHour;
constexpr int kMaxTextBytes = 10;
constexpr int kDroppedBytes = 3;

QString TwoWide(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char(' '));
}

} // namespace

QString CountdownText(qint64 remainingMs, const QString &dayName)
{
    // The last tick lands a little after the end moment; it shows zero rather
    // than a time of day counted backwards.
    const qint64 ms = std::max<qint64>(remainingMs, 0);
    const qint64 timeOfDay = ms % kMsPerDay;
    QString text = TwoWide(timeOfDay / kMsPerHour) + QLatin1Char(':') +
                   TwoWide(timeOfDay % kMsPerHour / kMsPerMinute) + QLatin1Char(':') +
                   TwoWide(timeOfDay % kMsPerMinute / kMsPerSecond);
    // From exactly one day on, not only above it: otherwise 24 hours left
    // would read " 0: 0: 0".
    if (ms >= kMsPerDay)
        text = QString::number(ms / kMsPerDay) + QLatin1Char(' ') + dayName + QLatin1Char(' ') + text;
    if (gb::byteLength(text) > kMaxTextBytes) text = gb::dropLastBytes(text, kDroppedBytes);
    return text;
}

ShutdownCountdown::ShutdownCountdown(const CountdownDeps &deps, CountdownWindow &window, QObject *parent)
    : QObject(parent), deps_(deps), window_(window)
{
    setObjectName(QStringLiteral("countdown"));
    tmClose.setObjectName(QStringLiteral("tmClose"));
    tmClose.setInterval(1000);
    connect(&tmClose, &QTimer::timeout, this, &ShutdownCountdown::OnCloseTimer);
}

void ShutdownCountdown::ArmShutdownCountdown(int seconds)
{
    if (!deps_.settings.GetBool(Setting::bShutWinOS)) return;
    batteryCountdown_ = seconds == deps_.settings.GetInt(Setting::iBatTimer);
    const qint64 duration = qint64(seconds) * kMsPerSecond;
    const QDateTime end = deps_.clock.Now().addMSecs(duration);
    if (tmClose.isActive()) {
        if (duration < remainingMs_) remainingMs_ = duration;
        if (end < shutdownTime_) shutdownTime_ = end;
    } else {
        remainingMs_ = duration;
        shutdownTime_ = end;
        tmClose.start();
    }
    window_.SetReshowAlert(true);
}

void ShutdownCountdown::CancelClose()
{
    tmClose.stop();
    window_.StopTimersAndHide();
}

void ShutdownCountdown::OnCloseTimer()
{
    // There is no framework error box here. The shutdown steps catch their
    // own failures; what is left is a failing clock label or event log.
    try {
        tmCloseTimer();
    } catch (const std::exception &e) {
        qWarning("Shutdown stopped: %s", e.what());
    }
}

void ShutdownCountdown::tmCloseTimer()
{
    const QDateTime now = deps_.clock.Now();
    remainingMs_ = now.msecsTo(shutdownTime_);
    const QString text = CountdownText(remainingMs_, Msg().msgDayName);
    deps_.host.SetClockText(text);
    window_.SetCountdownText(FormatPattern(Msg().msgTimeElapse, {text}));
    window_.SetCountdownLookIfPlain();

    if (!externalAppStarted_ && qint64(deps_.settings.GetInt(Setting::iAppTimer)) * kMsPerMinute >= remainingMs_) {
        // With shutdown switched off meanwhile the countdown holds here until
        // it is switched on again or cancelled.
        if (!deps_.settings.GetBool(Setting::bShutWinOS)) return;
        // Marked before the open, so a tick nested inside it cannot open the
        // program twice; marked also when nothing is started: one attempt
        // per alert.
        externalAppStarted_ = true;
        const QString program = deps_.settings.GetText(Setting::sExecuteApp);
        if (deps_.settings.GetBool(Setting::bExecuteApp) && QFileInfo(program).isFile()) {
            QString why;
            if (!deps_.shell.Open(program, &why))
                deps_.log.LogEvent(FormatPattern(Msg().msgAppStartErr, {program, why}));
            // A cancel or a nested tick that ended the countdown while the
            // desktop was opening it leaves nothing more for this tick.
            if (!tmClose.isActive()) return;
        }
    }

    if (now < shutdownTime_) return;
    tmClose.stop();
    window_.HideWindow();
    deps_.host.HideMainWindow();
    if (!deps_.settings.GetBool(Setting::bShutWinOS)) return;
    ShutDownSystem();
}

void ShutdownCountdown::ShutDownSystem()
{
    // First, while this machine and its UPS still run: the secondaries shut
    // down on its power too, and they need it until they are down. A failure
    // there stops none of the steps after it.
    if (deps_.secondaries) {
        try {
            deps_.secondaries->ShutDownSecondaries();
        } catch (const std::exception &e) {
            qWarning("Telling the secondaries failed: %s", e.what());
        }
    }
    if (ShutdownSteps(deps_).Run()) {
        deps_.host.StopClockAndRemoveTray();
        window_.CloseWindow();
        deps_.host.HideMainWindow();
        return;
    }
    // Nothing switched the computer off. Hiding everything now would leave
    // the user to lose their work when the battery runs out: the warning
    // window says so and stays, the tray and the clock stay, and a box
    // asks for the user's attention.
    const QString text = Msg().msgPowerOffFailed;
    try {
        deps_.log.LogEvent(text);
    } catch (const std::exception &e) {
        qWarning("%s (not logged: %s)", qPrintable(text), e.what());
    }
    // the window's one line holds the short text; the box says it all
    window_.ShowAlertWindow(Msg().msgPowerOffFailedShort, 0, false, false);
    deps_.host.ReportPowerOffFailure(text);
}
