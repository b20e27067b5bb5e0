// The steps at the end of the countdown: auto-save, UPS off, the log line, the system power-off.
#include "alerts/shutdownsteps.h"

#include "alerts/countdown.h"
#include "alerts/shutdownhost.h"
#include "lang/messages.h"
#include "platform/process_runner.h"
#include "platform/system_power.h"
#include "store/eventlog.h"
#include "store/settingsrow.h"

#include <QtDebug>

#include <cstring>
#include <exception>
#include <stdexcept>

namespace {

// A step failure that already holds its whole event line.
class StepFailure : public std::runtime_error
{
public:
    explicit StepFailure(const QString &line) : std::runtime_error(line.toStdString()) {}
};

} // namespace

ShutdownSteps::ShutdownSteps(const CountdownDeps &deps) : deps_(deps) {}

std::vector<ShutdownSteps::Step> ShutdownSteps::Steps()
{
    // The order matters: files are saved while the UPS still holds, the
    // UPS is told before the system goes down (it switches off after its
    // own delay), and the second power-off report follows the request only
    // when the system is really on its way down.
    std::vector<Step> steps;
    if (deps_.settings.GetBool(Setting::bAutoSave))
        steps.push_back({QStringLiteral("SHUTSAVE.EXE"), [this] { AutoSave(); }});
    steps.push_back({QStringLiteral("UPS"), [this] { deps_.host.PowerOffUps(PowerOffScope::All); }});
    steps.push_back({QStringLiteral("log"), [this] { deps_.log.LogEvent(Msg().msgSysShutDown); }});
    steps.push_back({QStringLiteral("power-off"), [this] { PowerOffSystem(); }});
    steps.push_back({QStringLiteral("UPS"), [this] {
                         if (accepted_) deps_.host.PowerOffUps(PowerOffScope::Usb);
                     }});
    return steps;
}

bool ShutdownSteps::Run()
{
    for (const Step &step : Steps())
        RunStep(step);
    return accepted_;
}

void ShutdownSteps::RunStep(const Step &step)
{
    try {
        step.run();
    } catch (const StepFailure &e) {
        Log(QString::fromStdString(e.what()));
    } catch (const std::exception &e) {
        Log(FormatPattern(Msg().msgShutStepErr, {step.name, QString::fromLocal8Bit(e.what())}));
    }
}

void ShutdownSteps::Log(const QString &line)
{
    try {
        deps_.log.LogEvent(line);
    } catch (const std::exception &e) {
        qWarning("%s (not logged: %s)", qPrintable(line), e.what());
    }
}

void ShutdownSteps::AutoSave()
{
    const QString path = deps_.programFolder + QStringLiteral("SHUTSAVE.EXE");
    const RunResult r = deps_.runner.Run(path, show_state::kHide, deps_.autoSaveWait);
    // Its exit code is its own business; not running, or running too long, is ours.
    if (r.end == RunResult::End::NotStarted)
        throw StepFailure(FormatPattern(Msg().msgAppStartErr, {path, QString::fromLocal8Bit(std::strerror(r.error))}));
    if (r.end == RunResult::End::TimedOut) {
        const auto minutes = std::chrono::duration<double, std::ratio<60>>(deps_.autoSaveWait).count();
        throw StepFailure(FormatPattern(Msg().msgAppTimeout, {path, QString::number(minutes, 'g', 3)}));
    }
}

void ShutdownSteps::PowerOffSystem()
{
    const PowerOffOutcome outcome = deps_.power.RequestPowerOff();
    for (const PowerOffRefusal &refusal : outcome.refusals)
        Log(FormatPattern(Msg().msgPowerOffRefused, {refusal.means, refusal.reason}));
    accepted_ = outcome.accepted;
}
