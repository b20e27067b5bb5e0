// The protocol server within the program: started from the settings, fed the states, its events logged,
// and the forced shutdown of the secondaries at the end of the countdown.
#pragma once

#include "alerts/secondaryshutdown.h"
#include "nutserver/nutserver.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class EventLog;
class PowerStates;
class SettingsRow;

class NutServerHost : public QObject, public SecondaryShutdown
{
    Q_OBJECT
public:
    // How long the end of the countdown waits for logged-in secondaries.
    static constexpr std::chrono::milliseconds kSecondaryWait = std::chrono::seconds(15);
    // Refused logins are logged at most this often.
    static constexpr std::chrono::milliseconds kLoginLogGap = std::chrono::minutes(1);

    // warn: shows a text in the warning window.
    NutServerHost(const SettingsRow &settings, EventLog &log, std::function<void(const QString &)> warn,
                  std::chrono::milliseconds secondaryWait = kSecondaryWait);
    ~NutServerHost() override;

    // Starts, re-configures or stops the server as the settings say now. A
    // bad setting or an endpoint in use gives one event line and the warning
    // window's text; the rest of the program runs on.
    void ApplySettings();
    // Hands a copy of the states to the server.
    void StatesChanged(const PowerStates &states);
    void ShutDownSecondaries() override;

    const NutServer &Server() const { return server_; }

private:
    void loginRefused(const QString &peer, const QString &user);
    void fail(const QString &why);

    const SettingsRow &settings_;
    EventLog &log_;
    std::function<void(const QString &)> warn_;
    std::chrono::milliseconds secondaryWait_;
    NutServer server_;
    QString runningListen_; // the sNutListen the server was started with
    QString lastFailure_;   // logged once until the settings change
    QElapsedTimer lastRefusalLogged_;
};
