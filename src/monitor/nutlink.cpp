// The NUT link: polling a remote upsd, its status words into states, losses, the dead-UPS rule, the battery line.
#include "monitor/nutlink.h"

#include "lang/messages.h"
#include "monitor/batteryline.h"
#include "monitor/powerstates.h"
#include "monitor/statusview.h"
#include "monitor/upsstatusrows.h"
#include "store/eventlog.h"
#include "store/settingsrow.h"

namespace {

const QStringList kStatusOnly = {QStringLiteral("ups.status")};
const QStringList kWithDetails = {QStringLiteral("ups.status"), QStringLiteral("battery.charge"),
                                  QStringLiteral("battery.runtime"), QStringLiteral("ups.model")};

// Whole numbers only: a value the server words otherwise is not shown.
QString Whole(const NutClient::Answer &answer, int divisor)
{
    if (!answer.ok()) return {};
    bool ok = false;
    const double v = answer.value.toDouble(&ok);
    if (!ok || v < 0 || v > 1e7) return {};
    return QString::number(qRound(v / divisor));
}

} // namespace

const QString NutLink::kNut = QStringLiteral("NUT");

NutLink::NutLink(PowerStates &states, StatusView &view, EventLog &log, const SettingsRow &settings,
                 QObject *parent)
    : QObject(parent), m_states(states), m_view(view), m_log(log), m_settings(settings)
{
    tmPoll.setInterval(kPollMs);
    tmDead.setInterval(kDeadMs);
    tmDead.setSingleShot(true);
    connect(&tmPoll, &QTimer::timeout, this, &NutLink::Poll);
    connect(&tmDead, &QTimer::timeout, this, &NutLink::DeadTimer);
    connect(&m_client, &NutClient::Answered, this, &NutLink::Answered);
    connect(&m_client, &NutClient::Failed, this, &NutLink::Lose);
    connect(&m_client, &NutClient::LoginRefused, this, [this](const QString &error) {
        // once until a login succeeds: a refusal at every reconnect is no news
        if (error == m_refusal) return;
        m_refusal = error;
        m_log.LogEvent(FormatPattern(Msg().msgNutLoginFail, {m_remoteText, error}));
    });
}

NutLink::~NutLink()
{
    if (m_open) m_client.Logout(500);
}

bool NutLink::Serves(const QString &port) const
{
    return port == kNut;
}

QStringList NutLink::SelectionSettings() const
{
    return {QStringLiteral("sNutRemote"), QStringLiteral("sNutRemoteUser"), QStringLiteral("sNutRemotePassword")};
}

void NutLink::Open(const QString &, const QString &)
{
    m_open = true;
    m_polls = 0;
    m_lost = false;
    m_mainsFailed = false;
    m_dead = false;
    m_refusal.clear();
    m_remoteText = m_settings.GetText("sNutRemote").trimmed();
    const auto remote = ParseNutRemote(m_remoteText);
    m_addressValid = remote.has_value();
    if (remote)
        m_client.SetTarget(*remote, m_settings.GetText("sNutRemoteUser"), m_settings.GetText("sNutRemotePassword"));
    m_view.SetDisplayLine(DisplayLine::Port, QStringLiteral("> ") + Msg().msgVCT5 + m_remoteText);
    m_view.SetDisplayLine(DisplayLine::Battery, QString());
    tmPoll.start();
    Poll();
}

void NutLink::Close()
{
    if (!m_open) return;
    m_open = false;
    tmPoll.stop();
    tmDead.stop();
    m_client.Logout(500);
    m_view.SetDisplayLine(DisplayLine::Battery, QString());
}

void NutLink::LeaveBeforePowerOff()
{
    if (m_open) m_client.Drop();
}

int NutLink::StatusCode(const QString &status)
{
    bool ol = false, ob = false, lb = false, fsd = false;
    for (const QString &word : status.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString w = word.toUpper();
        ol = ol || w == QLatin1String("OL");
        ob = ob || w == QLatin1String("OB");
        lb = lb || w == QLatin1String("LB");
        fsd = fsd || w == QLatin1String("FSD");
    }
    if (fsd || (ob && lb)) return kUpsOnBatteryLow;
    if (ob) return kUpsOnBattery;
    if (ol) return kUpsOnMains;
    return kUpsStatusUnknown;
}

void NutLink::Poll()
{
    if (!m_open) return;
    if (!m_addressValid) {
        Lose(QStringLiteral("not a NUT address (upsname@host[:port])"));
        return;
    }
    // an exchange still under way ends within its bound; this tick is skipped
    if (m_client.Busy()) return;
    const bool details = m_polls++ % kDetailEvery == 0;
    m_client.Ask(details ? kWithDetails : kStatusOnly);
}

void NutLink::Answered(const QList<NutClient::Answer> &answers)
{
    if (!m_open || answers.isEmpty()) return;
    const NutClient::Answer &status = answers[0];
    if (!status.ok()) {
        // the server is there, the UPS is not (DATA-STALE, DRIVER-NOT-CONNECTED,
        // UNKNOWN-UPS ...): the connection is kept for the next poll
        Lose(status.error);
        return;
    }
    if (m_client.LoggedIn()) m_refusal.clear();
    const int code = StatusCode(status.value);
    ApplyUpsStatusCode(m_states, code);
    m_states.SetLinkState(UpsState::Normal, false);
    m_mainsFailed = code == kUpsOnBattery || code == kUpsOnBatteryLow;
    tmDead.stop();
    m_dead = false;
    if (m_lost) {
        m_lost = false;
        m_log.LogEvent(FormatPattern(Msg().msgNutLinkBack, {m_remoteText}));
    }
    if (answers.size() > 1) ShowDetails(answers);
}

void NutLink::Lose(const QString &reason)
{
    if (!m_open) return;
    // the calls of the USB link's loss report, in its order
    m_states.SetLinkState(UpsState::Off, false);
    m_states.SetMainsState(UpsState::Unknown, false);
    // a battery the dead-UPS rule called low stays low until the UPS is seen
    if (!m_dead) m_states.SetBatteryState(UpsState::Unknown, false);
    m_view.SetDisplayLine(DisplayLine::Battery, QString());
    if (m_lost) return;
    m_lost = true;
    m_log.LogEvent(FormatPattern(Msg().msgNutLinkLost, {m_remoteText, reason}));
    if (m_mainsFailed) tmDead.start();
}

void NutLink::DeadTimer()
{
    // still unreachable 15 s after a loss on battery: the UPS may be running
    // down unseen (a NAS that died on battery), so its battery counts as low
    if (!m_open || !m_lost) return;
    m_dead = true;
    m_states.SetBatteryState(UpsState::Off, false);
}

void NutLink::ShowDetails(const QList<NutClient::Answer> &answers)
{
    const QString charge = Whole(answers.value(1), 1);
    const QString minutes = Whole(answers.value(2), 60);
    if (charge.isEmpty() && minutes.isEmpty()) {
        m_view.SetDisplayLine(DisplayLine::Battery, QString());
        return;
    }
    m_view.SetDisplayLine(DisplayLine::Battery, BatteryDisplayLine(charge, minutes));
}
