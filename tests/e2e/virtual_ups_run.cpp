// One run of the virtual UPS with the program, as a test drives it: its timeline, its folder, its files.
#include "virtual_ups_run.h"

#include "store/database.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

VirtualUpsRun::VirtualUpsRun(QStringList args, QString scenario)
    : args_(std::move(args)), scenario_(std::move(scenario))
{
}

VirtualUpsRun::~VirtualUpsRun()
{
    if (tool_.state() != QProcess::NotRunning) {
        // the tool ends the program on SIGTERM
        tool_.terminate();
        if (!tool_.waitForFinished(8000)) tool_.kill();
        tool_.waitForFinished(2000);
    }
}

bool VirtualUpsRun::Start()
{
    // Without its temporary folder there is nowhere to put the program copy or the scenario, so no
    // run starts.
    if (!dir_.isValid()) return false;
    // Works on a copy, so args_ keeps only the options the caller gave.
    QStringList args = args_;
    args << QStringLiteral("--folder") << Folder();
    // The built-in language is added only when pinned and when the caller did not pick a language
    // with --language.
    if (pinLanguage_ && !args.contains(QStringLiteral("--language")))
        args << QStringLiteral("--language") << QStringLiteral("简体中文");
    // An empty scenario means no --scenario option is passed; a failed open or write returns false
    // before the tool is started.
    if (!scenario_.isEmpty()) {
        const QString path = dir_.filePath(QStringLiteral("test.scenario"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(scenario_.toUtf8()) < 0) return false;
        f.close();
        args << QStringLiteral("--scenario") << path;
    }
    tool_.setProcessEnvironment(env_);
    // With both channels merged, Pump reads stdout and stderr as one stream, and lines_ keeps the
    // order in which the tool wrote them.
    tool_.setProcessChannelMode(QProcess::MergedChannels);
    tool_.start(QStringLiteral(VUPS_TOOL), args);
    return tool_.waitForStarted(10000);
}

void VirtualUpsRun::Pump(int ms)
{
    // Waits up to `ms` only while the tool runs, then takes whatever output is pending; only whole
    // lines move to lines_, so "ab\ncd" yields the line "ab" and leaves "cd" in buffer_ until its
    // newline comes or Finish flushes it.
    if (tool_.state() != QProcess::NotRunning) tool_.waitForReadyRead(ms);
    buffer_ += tool_.readAll();
    qsizetype end;
    while ((end = buffer_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(buffer_.left(end));
        buffer_.remove(0, end + 1);
    }
}

QStringList VirtualUpsRun::Lines()
{
    Pump(0);
    return lines_;
}

bool VirtualUpsRun::WaitForLine(const QString &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Lines gathered before the call count too, so text that has already appeared returns at
        // once.
        for (const QString &line : lines_)
            if (line.contains(text)) return true;
        if (deadline.hasExpired() || tool_.state() == QProcess::NotRunning) {
            // After the deadline or the tool's exit, one last Pump(0) picks up output still
            // waiting in the pipe before giving up.
            Pump(0);
            for (const QString &line : lines_)
                if (line.contains(text)) return true;
            return false;
        }
        Pump(50);
    }
}

void VirtualUpsRun::Send(const QString &command)
{
    // The tool reads one command per line on its standard input.
    tool_.write(command.toUtf8() + '\n');
    tool_.waitForBytesWritten(2000);
}

int VirtualUpsRun::Finish(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Pumping while waiting keeps the pipe drained and lines_ current.
    while (tool_.state() != QProcess::NotRunning && !deadline.hasExpired())
        Pump(100);
    if (tool_.state() != QProcess::NotRunning) {
        tool_.terminate();
        if (!tool_.waitForFinished(8000)) tool_.kill();
        tool_.waitForFinished(2000);
        Pump(0);
        // A tool still running at the deadline is stopped the same way as in the destructor, and
        // the run reports -1.
        return -1;
    }
    Pump(0);
    // A last line that has no newline is kept as well.
    if (!buffer_.isEmpty()) lines_ << QString::fromUtf8(buffer_);
    buffer_.clear();
    // A crash also gives -1, so only a normal exit yields the tool's own code.
    return tool_.exitStatus() == QProcess::NormalExit ? tool_.exitCode() : -1;
}

QString VirtualUpsRun::ReadFile(const QString &name) const
{
    QFile f(Folder() + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

std::optional<double> VirtualUpsRun::TimeOf(const QString &text)
{
    // A stamp such as "[  12.345]" at the start of a line gives 12.345; matching lines without a
    // stamp are skipped.
    static const QRegularExpression stamp(QStringLiteral("^\\[\\s*(\\d+\\.\\d+)\\]"));
    for (const QString &line : Lines()) {
        if (!line.contains(text)) continue;
        const QRegularExpressionMatch m = stamp.match(line);
        if (m.hasMatch()) return m.captured(1).toDouble();
    }
    return std::nullopt;
}

int VirtualUpsRun::Count(const QString &text)
{
    int n = 0;
    for (const QString &line : Lines())
        n += line.contains(text) ? 1 : 0;
    return n;
}

qint64 VirtualUpsRun::ProgramPid()
{
    static const QRegularExpression pid(QStringLiteral("program: started .* \\(pid (\\d+),"));
    for (const QString &line : Lines()) {
        const QRegularExpressionMatch m = pid.match(line);
        if (m.hasMatch()) return m.captured(1).toLongLong();
    }
    // 0 when no line reports the program's start.
    return 0;
}

std::string VirtualUpsRun::Transcript()
{
    return Lines().join(QLatin1Char('\n')).toStdString();
}
