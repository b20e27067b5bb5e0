// LogindPower against a private dbus-daemon with a stand-in logind: the escalation, the reasons, the last means.
#include "platform/linux/logind_power.h"
#include "support/private_logind.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// Expected word for word as the reason of the first refusal in the Inhibited case, so LogindPower
// must pass logind's error text through unchanged rather than replace it with its own.
const QString kInhibited = QStringLiteral("Operation inhibited by \"backup\" (PID 4242 \"rsync\", user bob), "
                                          "reason is \"Nightly backup\".");
// What the fake systemctl returns whenever a case sets systemctlWorks to false; every systemctl
// refusal in the table must carry this exact text as its reason.
const QString kNoSystemd =
    QStringLiteral("System has not been booted with systemd as init system (PID 1). Can't operate.");

// One recorded call of the command runner, kept so the test can check program and arguments after
// RequestPowerOff has returned.
struct Command
{
    QString program;
    QStringList arguments;
};

struct EscalationCase
{
    const char *name;
    const char *why;
    // When false, no dbus-daemon starts and the system bus address points at a socket path nobody
    // listens on.
    bool startBus;
    const char *policy; // nullptr: no logind on the bus
    // Decides whether the injected command runner reports success or a refusal carrying
    // kNoSystemd.
    bool systemctlWorks;
    QStringList logindCalls;
    // each refusal's means and reason (an empty reason: any text, but some)
    QList<std::pair<QString, QString>> refusals;
    // The expected outcome.accepted, whichever means took the request.
    bool accepted;
};

// Names the case in test listings (the default prints raw bytes).
void PrintTo(const EscalationCase &c, std::ostream *os)
{
    *os << c.name;
}

class LogindPowerEscalation : public ::testing::TestWithParam<EscalationCase>
{
};

TEST_P(LogindPowerEscalation, TriesEachMeansInOrderAndSaysWhyEachWasRefused)
{
    const EscalationCase c = GetParam();
    // Declared before env and power, so they are destroyed after them; logind is destroyed before
    // the bus it is registered on.
    std::optional<PrivateBus> bus;
    std::optional<PrivateLogind> logind;
    QTemporaryDir empty;
    // Default for the NoBus case: a path inside a fresh empty directory, so a connection attempt
    // fails instead of reaching some real bus.
    QString address = QStringLiteral("unix:path=") + empty.filePath("no-bus-here");
    if (c.startBus) {
        bus.emplace();
        ASSERT_FALSE(bus->Address().isEmpty()) << "dbus-daemon did not start";
        address = bus->Address();
        if (c.policy) {
            logind.emplace(*bus, QString::fromLatin1(c.policy));
            ASSERT_TRUE(logind->Ready()) << "fake_logind.py did not start";
        }
    }
    // Built before power so RequestPowerOff sees the address chosen above for the whole test.
    SystemBusOverride env(address);

    QList<Command> commands;
    // The runner never starts a real program: it records each call and answers as the case says.
    LogindPower power([&](const QString &program, const QStringList &arguments) {
        commands.append({program, arguments});
        return c.systemctlWorks ? CommandResult{true, {}} : CommandResult{false, kNoSystemd};
    });
    const PowerOffOutcome outcome = power.RequestPowerOff();

    EXPECT_EQ(outcome.accepted, c.accepted) << c.why;
    if (logind) {
        EXPECT_EQ(logind->Calls(), c.logindCalls) << c.why;
    }
    // ASSERT, not EXPECT, so the loop below never indexes past the end of outcome.refusals.
    ASSERT_EQ(outcome.refusals.size(), c.refusals.size()) << c.why;
    for (qsizetype i = 0; i < c.refusals.size(); ++i) {
        SCOPED_TRACE(c.refusals[i].first.toStdString());
        EXPECT_EQ(outcome.refusals[i].means, c.refusals[i].first);
        if (c.refusals[i].second.isEmpty())
            EXPECT_FALSE(outcome.refusals[i].reason.trimmed().isEmpty()) << "a refusal always says why";
        else
            EXPECT_EQ(outcome.refusals[i].reason, c.refusals[i].second);
    }
    // systemctl is the last means: asked only once logind refused everything
    const bool systemctlAsked = !c.accepted;
    // Holds only because systemctlWorks is false in every case of this table: acceptance can then
    // come only from logind, so systemctl was asked exactly when the request ended refused.
    if (systemctlAsked) {
        ASSERT_EQ(commands.size(), 1) << c.why;
        EXPECT_EQ(commands[0].program, "systemctl");
        EXPECT_EQ(commands[0].arguments, (QStringList{"poweroff", "-i"})) << "-i: other sessions' inhibitors";
    } else {
        EXPECT_TRUE(commands.isEmpty()) << c.why;
    }
}

// The means label expected for the systemctl step: the program and its arguments joined with
// spaces.
const QString kSystemctl = QStringLiteral("systemctl poweroff -i");

// Trace of Inhibited: PowerOff is refused with kInhibited, PowerOffWithFlags 16 is then taken, so
// the outcome holds one refusal, is accepted, and no command runs. NoBus reports a single refusal
// labelled just "logind", while NoLogind reports one per method.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogindPowerEscalation,
    ::testing::Values(
        EscalationCase{"Accepted", "logind takes the plain request: nothing else is tried", true, "accept", false,
                       {"PowerOff false"}, {}, true},
        EscalationCase{"Inhibited",
                       "another user's inhibitor: logind's reason is kept, the call that skips inhibitors follows",
                       true, "inhibited", false, {"PowerOff false", "PowerOffWithFlags 16"},
                       {{"logind PowerOff", kInhibited}}, true},
        EscalationCase{"RefusedEverywhere", "nothing takes it: three refusals, not accepted", true, "refuse-all",
                       false, {"PowerOff false", "PowerOffWithFlags 16"},
                       {{"logind PowerOff", "Interactive authentication required."},
                        {"logind PowerOffWithFlags", "Access denied"},
                        {kSystemctl, kNoSystemd}},
                       false},
        EscalationCase{"NoBus", "no system bus (as on these machines): one refusal for logind, then systemctl",
                       false, nullptr, false, {}, {{"logind", ""}, {kSystemctl, kNoSystemd}}, false},
        EscalationCase{"NoLogind", "a bus without logind: both calls fail with the bus's reason", true, nullptr,
                       false, {}, {{"logind PowerOff", ""}, {"logind PowerOffWithFlags", ""}, {kSystemctl, kNoSystemd}},
                       false}),
    [](const auto &info) { return std::string(info.param.name); });

// Covers the combination the table lacks, systemctl working after logind refused both calls:
// accepted, one command run, and the two logind refusals still listed.
TEST(LogindPower, SystemctlTakingTheRequestAfterLogindRefusedIsSuccess)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.Address().isEmpty());
    PrivateLogind logind(bus, QStringLiteral("refuse-all"));
    ASSERT_TRUE(logind.Ready());
    SystemBusOverride env(bus.Address());
    int asked = 0;
    LogindPower power([&](const QString &, const QStringList &) {
        ++asked;
        return CommandResult{true, {}};
    });
    const PowerOffOutcome outcome = power.RequestPowerOff();
    EXPECT_TRUE(outcome.accepted);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(outcome.refusals.size(), 2) << "both logind refusals are still reported";
}

struct CommandCase
{
    const char *name;
    QByteArray script; // empty: no such program
    bool ok;
    QString error; // empty: any non-empty text
};

void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name;
}

class RunCommandResult : public ::testing::TestWithParam<CommandCase>
{
};

TEST_P(RunCommandResult, OkOnlyOnExitZeroAndTheCommandsOwnWordsOtherwise)
{
    const CommandCase c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("systemctl");
    if (!c.script.isEmpty()) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + c.script + "\n");
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const CommandResult r = RunCommand(path, {QStringLiteral("poweroff"), QStringLiteral("-i")});
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok)
        EXPECT_TRUE(r.error.isEmpty());
    else if (c.error.isEmpty())
        EXPECT_FALSE(r.error.isEmpty());
    else
        EXPECT_EQ(r.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunCommandResult,
    ::testing::Values(
        CommandCase{"Accepted", "test \"$1 $2\" = 'poweroff -i' || exit 3\nexit 0", true, {}},
        CommandCase{"RefusedWithMessage", "echo 'Failed to power off system via logind: Access denied' >&2\n"
                                          "echo '  (twice)' >&2\nexit 1",
                    false, "Failed to power off system via logind: Access denied (twice)"},
        CommandCase{"RefusedSilently", "exit 4", false, "exit status 4"},
        CommandCase{"Missing", "", false, {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
