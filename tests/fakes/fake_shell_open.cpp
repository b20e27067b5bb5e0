// A ShellOpen that records the paths it was asked to open.
#include "fakes/fake_shell_open.h"

#include "fakes/call_log.h"

bool FakeShellOpen::Open(const QString &path, QString *error)
{
    paths_ << path;
    if (log_) log_->Add(QStringLiteral("Open ") + path);
    if (!result && error) *error = failure;
    return result;
}
