// The three state setters with their display, picture, alert, log and countdown effects.
#include "monitor/powerstatus.h"

#include "alerts/alerts.h"
#include "lang/gb2312.h"
#include "lang/messages.h"
#include "monitor/statusview.h"
#include "platform/timer_enable.h"
#include "store/eventlog.h"
#include "store/settingsrow.h"

// The four timers only receive intervals and handlers here; none runs until a state change enables
// it, so a new object shows no blinking or animation.
PowerStatus::PowerStatus(StatusView &view, Alerts &alerts, EventLog &log, const SettingsRow &settings,
                         QObject *parent)
    : QObject(parent), m_view(view), m_alerts(alerts), m_log(log), m_settings(settings)
{
    tmAC.setInterval(500);
    tmBat.setInterval(500);
    tmCon.setInterval(250);
    tmbok.setInterval(10000);
    connect(&tmAC, &QTimer::timeout, this, &PowerStatus::tmACTimer);
    connect(&tmBat, &QTimer::timeout, this, &PowerStatus::tmBatTimer);
    connect(&tmCon, &QTimer::timeout, this, &PowerStatus::tmConTimer);
    connect(&tmbok, &QTimer::timeout, this, &PowerStatus::tmbokTimer);
}

// The fields are written directly, with no display, alert, log or Changed signal. A first unforced
// report of Unknown therefore has no effect, while any other first report takes the full path
// below.
void PowerStatus::SetStartStates()
{
    m_battery = UpsState::Unknown;
    m_mains = UpsState::Unknown;
    m_link = UpsState::Unknown;
}

QString PowerStatus::lineText(const QString &text)
{
    // a two-byte character that would straddle the limit is left out whole
    return QStringLiteral("> ") + gb::leftBytes(text, kLineTextBytes);
}

// An unforced call with the stored state returns at once. This is how repeated identical reports,
// such as a NUT status every 2 s, avoid re-alerting and re-logging.
void PowerStatus::SetMainsState(UpsState state, bool force)
{
    if (!force && state == m_mains) return;
    const UpsState previous = m_mains;
    if (state == UpsState::Unknown) {
        const QString text = Msg().msgacsate1;
        m_view.SetDisplayLine(DisplayLine::Event, QString());
        tmAC.stop();
        m_view.SetStateHint(StateImage::Mains, text);
        m_view.SetStateImage(StateImage::Mains, kMainsTag);
        m_alerts.CancelShutdownCountdown();
    } else if (state == UpsState::Normal && previous != UpsState::Off) {
        const QString text = Msg().msgacsate2;
        m_view.SetDisplayLine(DisplayLine::Event, lineText(text));
        tmAC.stop();
        m_view.SetStateHint(StateImage::Mains, text);
        m_view.SetStateImage(StateImage::Mains, kMainsTag + 1);
        m_alerts.CancelShutdownCountdown();
    } else if (state == UpsState::Normal) {
        const QString text = m_settings.GetText(Setting::sACOn);
        m_view.SetDisplayLine(DisplayLine::Event, lineText(text));
        tmAC.stop();
        m_view.SetStateHint(StateImage::Mains, text);
        m_view.SetStateImage(StateImage::Mains, kMainsTag + 1);
        m_alerts.CancelShutdownCountdown();
        m_alerts.ShowAlert(text, MailEvent::MainsRestored, false, -1);
        m_log.LogEvent(text);
        EnableTimer(tmbok);
    } else {
        const QString text = m_settings.GetText(Setting::sACOff);
        m_view.SetDisplayLine(DisplayLine::Event, lineText(text));
        m_view.SetStateHint(StateImage::Mains, text);
        // the picture stays until the first blink tick
        EnableTimer(tmAC);
        // iACTimer is multiplied by 60 before it reaches the alert, so a setting of 5 gives 300.
        m_alerts.ShowAlert(text, MailEvent::MainsFailed, true, m_settings.GetInt(Setting::iACTimer) * 60);
        m_log.LogEvent(text);
    }
    // The state is stored only after the branch runs, because the branch reads `previous`. The
    // tray refresh and Changed then see the new value.
    m_mains = state;
    m_view.RefreshTrayIcon();
    Q_EMIT Changed();
}

void PowerStatus::SetBatteryState(UpsState state, bool force)
{
    if (!force && state == m_battery) return;
    const UpsState previous = m_battery;
    if (state == UpsState::Unknown) {
        const QString text = Msg().msgbatsate;
        tmBat.stop();
        m_view.SetStateHint(StateImage::Battery, text);
        m_view.SetStateImage(StateImage::Battery, kBatteryTag);
        m_alerts.CancelShutdownCountdown();
    } else if (state == UpsState::Normal) {
        const QString text = m_settings.GetText(Setting::sBatUp);
        // Recovery is judged as in the mains setter: Off to Normal writes the event line and
        // alerts, while Unknown to Normal only changes the picture and hint.
        const bool recovery = previous == UpsState::Off;
        if (recovery) m_view.SetDisplayLine(DisplayLine::Event, lineText(text));
        tmBat.stop();
        m_view.SetStateHint(StateImage::Battery, text);
        m_view.SetStateImage(StateImage::Battery, kBatteryTag + 1);
        m_alerts.CancelShutdownCountdown();
        // a battery recovery is alerted and mailed but not logged
        if (recovery) m_alerts.ShowAlert(text, MailEvent::BatteryRestored, false, -1);
    } else {
        const QString text = m_settings.GetText(Setting::sBatDown);
        m_view.SetDisplayLine(DisplayLine::Event, lineText(text));
        m_view.SetStateHint(StateImage::Battery, text);
        EnableTimer(tmBat);
        // logged before the alert, unlike the mains events
        m_log.LogEvent(text);
        m_alerts.ShowAlert(text, MailEvent::BatteryLow, true, m_settings.GetInt(Setting::iBatTimer));
    }
    m_battery = state;
    m_view.RefreshTrayIcon();
    Q_EMIT Changed();
}

void PowerStatus::SetLinkState(UpsState state, bool force)
{
    if (!force && state == m_link) return;
    // No previous state is consulted here. Off and Unknown both show msgconstate2 and the plain
    // picture, and Normal shows frame kLinkTag+4 and starts the animation.
    if (state == UpsState::Normal) {
        const QString text = Msg().msgconstate1;
        m_view.SetDisplayLine(DisplayLine::Link, lineText(text));
        m_view.SetStateHint(StateImage::Link, text);
        m_view.SetStateImage(StateImage::Link, kLinkTag + 4);
        EnableTimer(tmCon);
    } else {
        const QString text = Msg().msgconstate2;
        m_view.SetDisplayLine(DisplayLine::Link, lineText(text));
        m_view.SetStateHint(StateImage::Link, text);
        m_view.SetStateImage(StateImage::Link, kLinkTag);
        tmCon.stop();
    }
    m_link = state;
    m_view.RefreshTrayIcon();
    Q_EMIT Changed();
}

// For example, Charge 87 and Runtime 1500 give the charge pattern with 87 and the runtime pattern
// with 25. A Runtime of 59 shows 0.
QString PowerStatus::DetailsText(const UpsDetails &details)
{
    QStringList parts;
    // flags first: the display line is cut at 29 bytes
    if (details.NoAccess) parts << Msg().msgUpsNoAccessLine;
    if (details.LowOnMains) parts << Msg().msgUpsLowCharging;
    if (details.Charge) parts << FormatPattern(Msg().msgUpsCharge, {QString::number(*details.Charge)});
    // whole minutes, rounded down: what is left, never more
    if (details.Runtime) parts << FormatPattern(Msg().msgUpsRuntime, {QString::number(*details.Runtime / 60)});
    return parts.join(QLatin1Char(' '));
}

void PowerStatus::SetUpsDetails(const UpsDetails &details)
{
    // The defaulted == compares all four fields, so a poll that repeats the last details causes no
    // redraw and no Changed.
    if (details == m_details) return;
    m_details = details;
    const QString text = DetailsText(details);
    m_view.SetDisplayLine(DisplayLine::Ups, text.isEmpty() ? QString() : lineText(text));
    m_view.SetTrayDetails(text);
    Q_EMIT Changed();
}

void PowerStatus::tmbokTimer()
{
    // Stopping on the first tick makes tmbok fire once per EnableTimer in the recovery branch. If
    // the mains failed again within those 10 s, the failure text stays on the event line.
    tmbok.stop();
    // the whole text here, without the cut of the state lines
    if (m_mains != UpsState::Off)
        m_view.SetDisplayLine(DisplayLine::Event, QStringLiteral("> ") + Msg().msgacsate2);
}

void PowerStatus::tmACTimer()
{
    // The phase alternates 0 and 1, so the mains picture swaps between tags 18 and 19. The battery
    // timer does the same with 14 and 15.
    m_acPhase = (m_acPhase + 1) % 2;
    m_view.SetStateImage(StateImage::Mains, kMainsTag + 2 + m_acPhase);
}

void PowerStatus::tmBatTimer()
{
    m_batPhase = (m_batPhase + 1) % 2;
    m_view.SetStateImage(StateImage::Battery, kBatteryTag + 2 + m_batPhase);
}

void PowerStatus::tmConTimer()
{
    // The phase cycles through eight frames, tags 24 to 31. Because the phase is never reset, a
    // restarted animation continues from where it stopped, not from the frame SetLinkState shows.
    m_conPhase = (m_conPhase + 1) % 8;
    m_view.SetStateImage(StateImage::Link, kLinkTag + 4 + m_conPhase);
}
