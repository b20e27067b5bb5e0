// Starting a program that runs on by itself: not awaited, not our child, its output not ours.
#pragma once

#include <QString>

// Starts the executable at `path` (no arguments) in its own folder, with
// stdin, stdout and stderr on /dev/null, in a session of its own, and
// returns at once. False, with the reason in `error` when given, when it
// could not be started (missing, not executable, a bad interpreter line).
bool StartDetached(const QString &path, QString *error = nullptr);
