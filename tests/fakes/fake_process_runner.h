// A ProcessRunner that records what it was asked to run and answers with a chosen exit code.
#pragma once

#include "platform/process_runner.h"

#include <QList>
#include <functional>

struct CallLog;

class FakeProcessRunner final : public ProcessRunner
{
public:
    struct Call
    {
        QString commandLine;
        int showState;
        std::chrono::milliseconds timeout;
    };

    // Each run is also logged as "RunAndWait <commandLine>" in `log`, when given.
    explicit FakeProcessRunner(CallLog *log = nullptr) : log_(log) {}

    RunResult Run(const QString &commandLine, int showState, std::chrono::milliseconds timeout) override;

    const QList<Call> &Runs() const { return runs_; }
    // What each run reports: by default it started and ended with code 0.
    RunResult result{RunResult::End::Exited, 0, 0};
    // Runs inside RunAndWait, while the caller is blocked in it.
    std::function<void(const Call &)> whileRunning;

private:
    CallLog *log_;
    QList<Call> runs_;
};
