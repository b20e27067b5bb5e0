// Running a program with posix_spawn and a bounded wait for its end.
#pragma once

#include "platform/process_runner.h"

#include <functional>
#include <sys/types.h>

// Sends a signal to a process or (with a negative id) a process group, as kill(2).
using SignalSender = std::function<int(pid_t target, int signal)>;

// The child gets a process group of its own, stdin from /dev/null and none of
// our other descriptors. When the wait runs out the whole group is ended
// (SIGTERM, then SIGKILL after a short grace) and reaped, so neither the
// program nor anything it started outlives the wait, and no zombie is left.
// A program that does not even end on SIGKILL (stuck in the kernel) is left
// behind after one more short wait: the caller's shutdown must go on.
class SpawnProcessRunner final : public ProcessRunner
{
public:
    // `sendSignal` is kill(2) except in tests that need a program which
    // outlives its signals.
    explicit SpawnProcessRunner(SignalSender sendSignal = {});

    // The exit code is the program's own; a program ended by a signal gives
    // 128 plus the signal number, as a shell reports it (so a timed-out one
    // gives 143, or 137 when it ignored SIGTERM).
    RunResult Run(const QString &commandLine, int showState, std::chrono::milliseconds timeout) override;

private:
    SignalSender sendSignal_;
};
