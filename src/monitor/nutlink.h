// NutLink: a UPS that another machine serves over Network UPS Tools (a NAS, a Linux upsd), followed as a client.
#pragma once

#include "monitor/powerstates.h"
#include "monitor/upslink.h"
#include "nut/nutclient.h"

#include <QObject>
#include <QString>
#include <QTimer>

class EventLog;
class PowerStates;
class SettingsRow;
class StatusView;

// For the keyword "NUT" in place of a port name: the UPS sNutRemote
// ("upsname@host[:port]") on a NUT server, logged in as a secondary with
// sNutRemoteUser and sNutRemotePassword when both are set, so the server's
// primary waits for this PC before it cuts the power. ups.status is asked
// every 2 s and turned into the calls of the USB link's matching status rows;
// battery.charge, battery.runtime and ups.model every 30 s (charge and runtime
// shown as a standard USB UPS's are; "OL LB" as a battery recharging). A failed poll
// (server error, refused, lost or misbehaving connection) reports the link
// Lost with mains and battery Unknown; a UPS last seen on battery that stays
// unreachable for 15 s counts as low on battery (upsmon's dead-UPS rule).
class NutLink : public QObject, public UpsLink
{
    Q_OBJECT

public:
    static const QString kNut;
    static constexpr int kPollMs = 2000;
    static constexpr int kDeadMs = 15000;
    static constexpr int kDetailEvery = 15; // polls: 30 s

    NutLink(PowerStates &states, StatusView &view, EventLog &log, const SettingsRow &settings,
            QObject *parent = nullptr);
    // Says LOGOUT when the link is open (the program ends normally).
    ~NutLink() override;

    bool Serves(const QString &port) const override;
    QList<Setting> SelectionSettings() const override;
    // Reads the remote and credentials, shows the remote on the port line and
    // polls at once, then every 2 s.
    void Open(const QString &port, const QString &hidName) override;
    // LOGOUT and no more polls.
    void Close() override;

    // Right before the system is asked to power off: the connection is closed
    // (no LOGOUT, as upsmon leaves), so the server's primary sees this PC go.
    void LeaveBeforePowerOff() override;
    bool IsOpen() const { return m_open; }

    // The USB status code whose calls a NUT ups.status stands for: 1 on
    // battery, 2 on battery and low (also any status with FSD: the server is
    // shutting down), 3 on mains (LB while on mains is a recharge, not an
    // alarm), -1 neither OL nor OB. Words are compared without regard to
    // case; unknown ones are ignored.
    static int StatusCode(const QString &status);
    // True when the status holds the word, in any case.
    static bool StatusSays(const QString &status, const QString &word);

    NutClient &Client() { return m_client; }
    QTimer tmPoll; // 2000 ms
    QTimer tmDead; // 15000 ms, once per loss while the mains was failed

private:
    void Poll();
    void Answered(const QList<NutClient::Answer> &answers);
    void Lose(const QString &reason);
    void DeadTimer();

    PowerStates &m_states;
    StatusView &m_view;
    EventLog &m_log;
    const SettingsRow &m_settings;
    NutClient m_client;

    bool m_open = false;
    bool m_addressValid = false;
    QString m_remoteText;
    int m_polls = 0;
    bool m_lost = false;          // a loss was reported and logged; the next good reply logs the return
    bool m_mainsFailed = false;   // at the last good reply
    bool m_dead = false;          // the dead-UPS rule set the battery low during this loss
    UpsDetails m_details;         // charge and runtime of the last detail poll
    QString m_refusal;            // the login refusal logged last (logged once until a login succeeds)
};
