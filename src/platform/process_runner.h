// Starting a program and waiting, with a bound, for it to end.
#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>

// Window show states a caller may pass; a program without windows of its own
// ignores them, they only say how the caller wants it started.
namespace show_state {
constexpr int kHide = 0;
constexpr int kShowNormal = 1;
constexpr int kShow = 5;
} // namespace show_state

// How a run ended, so a caller can say why a program did not do its work.
struct RunResult
{
    enum class End
    {
        Exited,     // it ended by itself (exitCode holds its code)
        NotStarted, // it could not be started (error holds the errno)
        TimedOut,   // the wait ran out and the program was ended
    };
    End end = End::NotStarted;
    // The exit code, or 0 when the program could not be started.
    quint32 exitCode = 0;
    int error = 0;
};

class ProcessRunner
{
public:
    virtual ~ProcessRunner() = default;
    // Runs the program at `commandLine` (the whole text is the path of the
    // executable: no arguments, no shell) and says how it ended; it returns
    // at once when the program cannot be started. Gives up waiting after
    // `timeout`.
    virtual RunResult Run(const QString &commandLine, int showState, std::chrono::milliseconds timeout) = 0;

    // The exit code of Run, or 0 when the program could not be started.
    quint32 RunAndWait(const QString &commandLine, int showState, std::chrono::milliseconds timeout)
    {
        return Run(commandLine, showState, timeout).exitCode;
    }
};
