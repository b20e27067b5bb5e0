// The steps at the end of the countdown: auto-save, UPS off, the log line, the system power-off.
#pragma once

#include <QString>

#include <functional>
#include <vector>

struct CountdownDeps;

// Each step runs even when an earlier one failed: a flag file that cannot
// be written or a UPS that does not answer must not leave the computer
// running until its battery is flat. A failing step writes one event line
// that says what failed and why.
class ShutdownSteps
{
public:
    explicit ShutdownSteps(const CountdownDeps &deps);

    // Runs the steps in order; true when the system took the power-off.
    bool Run();

private:
    struct Step
    {
        // Names the step in its failure line.
        QString name;
        std::function<void()> run;
    };

    std::vector<Step> Steps();
    void RunStep(const Step &step);
    // Writes one line to the event log; a failing store must not stop the
    // shutdown either.
    void Log(const QString &line);

    void AutoSave();
    void PowerOffSystem();

    const CountdownDeps &deps_;
    bool accepted_ = false;
};
