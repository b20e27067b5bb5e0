// The NUT link: polling a remote upsd, its status words into states, losses, the dead-UPS rule, the battery line.
#include "monitor/nutlink.h"

#include "lang/messages.h"
#include "monitor/powerstates.h"
#include "monitor/statusview.h"
#include "monitor/upsstatusrows.h"
#include "store/eventlog.h"
#include "store/settingsrow.h"

#include <algorithm>
#include <optional>

namespace {

const QStringList kStatusOnly = {QStringLiteral("ups.status")};
const QStringList kWithDetails = {QStringLiteral("ups.status"), QStringLiteral("battery.charge"),
                                  QStringLiteral("battery.runtime"), QStringLiteral("ups.model")};

// A whole number within [0, most], or absent: a value the server words
// otherwise (not a number, out of range) is not shown.
std::optional<int> Whole(const NutClient::Answer &answer, double most)
{
    if (!answer.ok()) return std::nullopt;
    bool ok = false;
    const double v = answer.value.toDouble(&ok);
    if (!ok || !(v >= 0) || v > most) return std::nullopt;
    return qRound(v);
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

QList<Setting> NutLink::SelectionSettings() const
{
    return {Setting::sNutRemote, Setting::sNutRemoteUser, Setting::sNutRemotePassword};
}

void NutLink::Open(const QString &, const QString &)
{
    m_open = true;
    m_polls = 0;
    m_lost = false;
    m_mainsFailed = false;
    m_dead = false;
    m_refusal.clear();
    m_remoteText = m_settings.GetText(Setting::sNutRemote).trimmed();
    const auto remote = ParseNutRemote(m_remoteText);
    m_addressValid = remote.has_value();
    if (remote)
        m_client.SetTarget(*remote, m_settings.GetText(Setting::sNutRemoteUser),
                           m_settings.GetText(Setting::sNutRemotePassword));
    m_view.SetDisplayLine(DisplayLine::Port, QStringLiteral("> ") + Msg().msgVCT5 + m_remoteText);
    m_details = {};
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
    m_details = {};
    if (m_states.CurrentUpsDetails() != UpsDetails{}) m_states.SetUpsDetails({});
}

void NutLink::LeaveBeforePowerOff()
{
    if (m_open) m_client.Drop();
}

bool NutLink::StatusSays(const QString &status, const QString &word)
{
    const QStringList words = status.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return std::any_of(words.begin(), words.end(),
                       [&](const QString &w) { return w.compare(word, Qt::CaseInsensitive) == 0; });
}

int NutLink::StatusCode(const QString &status)
{
    const bool lb = StatusSays(status, QStringLiteral("LB"));
    if (StatusSays(status, QStringLiteral("FSD"))) return kUpsOnBatteryLow;
    if (StatusSays(status, QStringLiteral("OB"))) return lb ? kUpsOnBatteryLow : kUpsOnBattery;
    if (StatusSays(status, QStringLiteral("OL"))) return kUpsOnMains;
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
    if (answers.size() > 1) {
        m_details.Charge = Whole(answers.value(1), 100);
        m_details.Runtime = Whole(answers.value(2), 1e7);
    }
    // OL LB: the battery recharges after an outage; shown, never an alarm
    m_details.LowOnMains = code == kUpsOnMains && StatusSays(status.value, QStringLiteral("LB"));
    // what the UPS tells beside the states first, as the standard USB UPS does
    if (m_states.CurrentUpsDetails() != m_details) m_states.SetUpsDetails(m_details);
    ApplyUpsStatusCode(m_states, code);
    m_states.SetLinkState(UpsState::Normal, false);
    m_mainsFailed = code == kUpsOnBattery || code == kUpsOnBatteryLow;
    tmDead.stop();
    m_dead = false;
    if (m_lost) {
        m_lost = false;
        m_log.LogEvent(FormatPattern(Msg().msgNutLinkBack, {m_remoteText}));
    }
}

void NutLink::Lose(const QString &reason)
{
    if (!m_open) return;
    // what the UPS told is not known any more; the next good poll asks again
    m_details = {};
    m_polls = 0;
    if (m_states.CurrentUpsDetails() != UpsDetails{}) m_states.SetUpsDetails({});
    // the calls of the USB link's loss report, in its order
    m_states.SetLinkState(UpsState::Off, false);
    m_states.SetMainsState(UpsState::Unknown, false);
    // a battery the dead-UPS rule called low stays low until the UPS is seen
    if (!m_dead) m_states.SetBatteryState(UpsState::Unknown, false);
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
