// Runs the program against the virtual UPS and drives the UPS from the terminal or a scenario.
#include "runner.h"

#include "emulated_hid_ups.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <cstdio>
#include <signal.h>
#include <unistd.h>

namespace vups {

namespace {

// How often waits are re-checked and the log files re-read.
constexpr int kWaitPollMs = 50;
// How long StopProgram waits after terminate, and again after kill.
constexpr int kStopGraceMs = 3000;

QString WaitName(WaitFor what)
{
    switch (what) {
    case WaitFor::Link:
        return QStringLiteral("link");
    case WaitFor::PowerOff:
        return QStringLiteral("power-off");
    default:
        return QStringLiteral("exit");
    }
}

} // namespace

// clock_ starts now, so every Say timestamp counts from the Runner's creation.
Runner::Runner(RunOptions options) : options_(std::move(options))
{
    clock_.start();
    stepTimer_.setSingleShot(true);
    // Runs the step at nextStep_ and advances past it. The next step is scheduled only if this one
    // did not start a wait or end the run. Otherwise PollWait or Finish takes over.
    connect(&stepTimer_, &QTimer::timeout, this, [this] {
        const Step &step = (*options_.scenario)[nextStep_++];
        Execute(step.command, QStringLiteral("line %1").arg(step.line));
        if (!waiting_ && !finishing_) NextStep();
    });
    connect(&waitTimer_, &QTimer::timeout, this, &Runner::PollWait);
    connect(&fileWatch_, &QTimer::timeout, this, &Runner::WatchFiles);
    connect(&program_, &QProcess::readyReadStandardOutput, this,
            [this] { ProgramOutput(QProcess::StandardOutput); });
    connect(&program_, &QProcess::readyReadStandardError, this,
            [this] { ProgramOutput(QProcess::StandardError); });
    connect(&program_, &QProcess::finished, this, &Runner::ProgramEnded);
}

Runner::~Runner()
{
    StopProgram();
}

// Time is shown in seconds with three decimals, so 1234 ms gives "[   1.234]". Flushing keeps the
// timeline in order when stdout is a pipe.
void Runner::Say(const QString &text) const
{
    std::printf("[%8.3f] %s\n", clock_.elapsed() / 1000.0, text.toLocal8Bit().constData());
    std::fflush(stdout);
}

void Runner::Start()
{
    // Throws SetupError if the copy cannot be built. This leaves ups_ null and the program not
    // started.
    copy_ = std::make_unique<ProgramCopy>(options_.copy);
    Say(QStringLiteral("program folder copy: %1").arg(copy_->folder()));
    // The UPS is made first: its port decides the program's sCOM.
    if (copy_->DatabaseReadable()) {
        copy_->SetSettings(options_.settings);
        for (const auto &[type, address] : options_.recipients)
            copy_->AddRecipient(type, address);
        // Read after SetSettings, so a shidDevName given on the command line counts.
        QString product = copy_->Setting(QStringLiteral("shidDevName"));
        // A vendor-protocol unit is found by its name alone (an empty name
        // takes the first standard UPS): it gets its real name, typed into
        // the settings as its user would.
        if (options_.link == Link::Usb && !options_.standard && product.isEmpty()) {
            product = QString::fromLatin1(EmulatedHidUps::kProduct);
            copy_->SetSettings({{QStringLiteral("shidDevName"), product}});
        }
        ups_ = std::make_unique<VirtualUps>(options_.link, product, [this](const QString &text) { Say(text); },
                                            options_.standard);
        // ProgramPort() is "USB" or the emulated serial node's path.
        copy_->SetSettings({{QStringLiteral("sCOM"), ups_->ProgramPort()}});
    } else {
        // a database the program cannot read either: nothing to set, and
        // only the USB link keeps the program away from any serial port
        if (options_.link != Link::Usb)
            throw SetupError(QStringLiteral("an unreadable database needs --usb"));
        // sCOM cannot be written here, so the program keeps whatever port the unreadable database
        // holds. The check above allows only the USB link in that case.
        Say(QStringLiteral(
            "the database does not open with the program's password: its settings are left alone"));
        // With the database unreadable, the USB unit is simply named "UPS".
        ups_ = std::make_unique<VirtualUps>(options_.link, QStringLiteral("UPS"),
                                            [this](const QString &text) { Say(text); }, options_.standard);
    }
    Say(QStringLiteral("testbed: UMOCKDEV_DIR=%1").arg(qEnvironmentVariable("UMOCKDEV_DIR")));

    if (options_.runProgram) StartProgram();
    // The logs are watched whether or not the program runs.
    fileWatch_.start(kWaitPollMs);

    if (options_.scenario) {
        Say(QStringLiteral("scenario: %1 steps").arg(options_.scenario->size()));
        NextStep();
    }
    // the terminal drives the UPS too, also beside a scenario
    terminal_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    connect(terminal_.get(), &QSocketNotifier::activated, this, &Runner::ReadTerminal);
    if (isatty(STDIN_FILENO)) {
        Say(QStringLiteral("type a command (and Enter):"));
        for (const QString &line : CommandHelp())
            Say(QStringLiteral("  ") + line);
    }
}

void Runner::StartProgram()
{
    // Starts from the guarded environment, so PATH, the system bus and the power-off log all point
    // into the copy.
    QProcessEnvironment env = copy_->guardedEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    // Offscreen is chosen only when no platform or display is set at all, so the program can run
    // headless.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")) && !env.contains(QStringLiteral("DISPLAY")) &&
        !env.contains(QStringLiteral("WAYLAND_DISPLAY"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        Say(QStringLiteral("no display: the program runs offscreen (windows are not shown)"));
    }
    program_.setProcessEnvironment(env);
    program_.setWorkingDirectory(copy_->folder());
    // umockdev-wrapper runs the copied executable inside the testbed that the UPS emulation set up
    // (UMOCKDEV_DIR).
    program_.start(QStringLiteral("umockdev-wrapper"), {copy_->executable()});
    if (!program_.waitForStarted(10000))
        throw SetupError(QStringLiteral("cannot start the program: %1").arg(program_.errorString()));
    Say(QStringLiteral("program: started %1 (pid %2, recording power-off into %3poweroff-requests.log)")
            .arg(copy_->executable())
            .arg(program_.processId())
            .arg(copy_->folder()));
}

// Each step's delay is counted from when the previous step, or its wait, finished, because the
// timer is armed only then.
void Runner::NextStep()
{
    if (finishing_ || !options_.scenario) return;
    if (nextStep_ >= options_.scenario->size()) {
        Say(QStringLiteral("scenario: done"));
        return;
    }
    stepTimer_.start(static_cast<int>((*options_.scenario)[nextStep_].delay.count()));
}

void Runner::Execute(const Command &command, const QString &origin)
{
    switch (command.kind) {
    case Command::Kind::Status:
        // Program state is appended only when a program was meant to run.
        Say(ups_->StatusText() +
            (options_.runProgram
                 ? (programEnded_ ? QStringLiteral("; program ended")
                                  : QStringLiteral("; program running (pid %1)").arg(program_.processId()))
                 : QString()));
        return;
    case Command::Kind::Quit:
        Say(QStringLiteral("> quit (%1)").arg(origin));
        Finish(0);
        return;
    case Command::Kind::Wait: {
        // Wait reads the current scenario step through nextStep_ - 1, so it is refused from the
        // terminal.
        if (origin == QLatin1String("terminal")) {
            Say(QStringLiteral("wait is for scenarios"));
            return;
        }
        Say(QStringLiteral("> wait %1 (%2)").arg(WaitName(command.waitFor), origin));
        waiting_ = (*options_.scenario)[nextStep_ - 1];
        waitClock_.start();
        waitTimer_.start(kWaitPollMs);
        // Checked at once, so a condition already met lets the scenario go on without a poll
        // interval's delay.
        PollWait();
        return;
    }
    default:
        break;
    }
    // Indexed by the enum's order: MainsOff through Plug are 0 to 5. Code is 6, past the list, so
    // it is shown as "code N", for example "code 4".
    static const QStringList kNames = {QStringLiteral("mains off"),   QStringLiteral("mains on"),
                                       QStringLiteral("battery low"), QStringLiteral("battery ok"),
                                       QStringLiteral("unplug"),      QStringLiteral("plug")};
    const int k = static_cast<int>(command.kind);
    const QString name = k < kNames.size() ? kNames[k] : QStringLiteral("code %1").arg(command.code);
    Say(QStringLiteral("> %1 (%2)").arg(name, origin));
    ups_->Apply(command);
}

void Runner::PollWait()
{
    if (!waiting_) return;
    const WaitFor what = waiting_->command.waitFor;
    // Exit is known only to the Runner; the UPS answers the link and power-off conditions.
    const bool seen = what == WaitFor::Exit ? programEnded_ : ups_->Seen(what);
    if (seen) {
        waitTimer_.stop();
        Say(QStringLiteral("scenario: %1 seen after %2 s")
                .arg(WaitName(what))
                .arg(waitClock_.elapsed() / 1000.0, 0, 'f', 3));
        waiting_.reset();
        NextStep();
        return;
    }
    // A wait that runs out ends the tool with exit code 3.
    if (waitClock_.elapsed() > waiting_->command.timeout.count()) {
        waitTimer_.stop();
        Say(QStringLiteral("scenario: line %1: no %2 within %3 ms: giving up")
                .arg(waiting_->line)
                .arg(WaitName(what))
                .arg(waiting_->command.timeout.count()));
        waiting_.reset();
        Finish(3);
    }
}

void Runner::ReadTerminal()
{
    char buf[512];
    // A read of 0 (end of input) or -1 (error) switches the notifier off so it stops firing.
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        terminal_->setEnabled(false);
        // without a scenario nobody is left to drive the UPS
        if (!options_.scenario) Finish(0);
        return;
    }
    // Input can arrive in pieces: bytes are kept until a newline completes a line.
    terminalBuffer_.append(buf, static_cast<int>(n));
    qsizetype end;
    while ((end = terminalBuffer_.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(terminalBuffer_.left(end)).trimmed();
        terminalBuffer_.remove(0, end + 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        QString why;
        if (const std::optional<Command> command = ParseCommand(line, &why)) {
            Execute(*command, QStringLiteral("terminal"));
        } else {
            Say(QStringLiteral("? %1").arg(why));
        }
        // A quit stops the loop; lines still buffered are dropped.
        if (finishing_) return;
    }
}

void Runner::ProgramOutput(QProcess::ProcessChannel channel)
{
    // Both channels share one QProcess, so the channel is selected before reading. Only complete
    // lines are read.
    program_.setReadChannel(channel);
    while (program_.canReadLine())
        Say(QStringLiteral("program: ") + QString::fromLocal8Bit(program_.readLine()).trimmed());
}

void Runner::ProgramEnded(int code, QProcess::ExitStatus status)
{
    // Drains both channels first, so the program's last output comes before the line about its
    // end.
    ProgramOutput(QProcess::StandardOutput);
    ProgramOutput(QProcess::StandardError);
    programEnded_ = true;
    Say(status == QProcess::NormalExit ? QStringLiteral("program: ended with exit code %1").arg(code)
                                       : QStringLiteral("program: killed"));
    // StopProgram, when called from Finish, waits for the process and so ends up here. Returning
    // avoids a nested Finish.
    if (finishing_) return;
    if (waiting_ && waiting_->command.waitFor == WaitFor::Exit) {
        PollWait();
        return;
    }
    // nothing left to watch the UPS
    Finish(0);
}

// What the program's shutdown leaves in its folder joins the timeline.
void Runner::WatchFiles()
{
    // Reads only what was added since `seen` and takes whole lines only. If seen is 12 and the new
    // bytes are "ab\ncd", end is 3, seen becomes 15 and only "ab" is reported; "cd" waits for its
    // newline. A missing file, or one no longer than seen, gives nothing.
    const auto newLines = [this](const QString &name, qint64 &seen) {
        QFile f(copy_->folder() + name);
        QStringList lines;
        if (!f.open(QIODevice::ReadOnly) || f.size() <= seen) return lines;
        f.seek(seen);
        const QByteArray bytes = f.readAll();
        const qsizetype end = bytes.lastIndexOf('\n') + 1; // whole lines only
        seen += end;
        for (const QByteArray &line : bytes.left(end).split('\n'))
            if (!line.isEmpty()) lines << QString::fromUtf8(line);
        return lines;
    };
    for (const QString &line : newLines(QStringLiteral("shutsave-runs.log"), shutsaveSeen_))
        Say(QStringLiteral("program: SHUTSAVE.EXE %1").arg(line));
    for (const QString &line : newLines(QStringLiteral("poweroff-requests.log"), requestsSeen_))
        Say(QStringLiteral("program: asked to power the machine off (recorded only: %1)").arg(line));
}

void Runner::StopProgram()
{
    // terminate asks first; kill follows only if the process is still there after the grace time.
    if (program_.state() == QProcess::NotRunning) return;
    program_.terminate();
    if (!program_.waitForFinished(kStopGraceMs)) {
        program_.kill();
        program_.waitForFinished(kStopGraceMs);
    }
}

void Runner::Finish(int code)
{
    // Runs once; later calls, for example from ProgramEnded during StopProgram, return at once.
    if (finishing_) return;
    finishing_ = true;
    exitCode_ = code;
    stepTimer_.stop();
    waitTimer_.stop();
    StopProgram();
    // A last read after the program has stopped catches lines it wrote while shutting down.
    WatchFiles();
    if (ups_) Say(ups_->StatusText());
    // Leaves the event loop; exitCode() keeps the same code for the caller.
    QCoreApplication::exit(code);
}

} // namespace vups
