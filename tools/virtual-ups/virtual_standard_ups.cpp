// The virtual UPS as a standard USB UPS: its state written into its reports, the program's reads and writes told.
#include "virtual_ups.h"

#include "devices/hidpowerdevice.h"
#include "emulated_standard_ups.h"
#include "support/hid_fixtures.h"

#include <QFile>

#include <stdexcept>

namespace vups {

namespace {

// Two lower-case hex digits per byte, separated by blanks: {0x0a, 0xff} gives "0a ff".
QString Hex(const HidBytes &bytes)
{
    QStringList out;
    for (uint8_t b : bytes)
        out << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return out.join(QLatin1Char(' '));
}

// The value a feature write gives a timer field, if the write is its report.
std::optional<int64_t> TimerValue(const HidField *field, const HidBytes &report)
{
    // The first byte of a written feature report is its report ID. Only a report with the field's
    // ID is decoded, and decoding starts after that byte. With no such field in the descriptor,
    // nothing is decoded.
    if (!field || report.empty() || report[0] != field->ReportId) return std::nullopt;
    return readHidField(*field, report.data() + 1, report.size() - 1);
}

} // namespace

std::vector<uint8_t> ReadDescriptorFile(const QString &path)
{
    // Every failure is a std::runtime_error naming the file: missing, not hex pairs, empty, or not
    // a standard UPS's descriptor.
    if (!QFile::exists(path)) throw std::runtime_error("no descriptor file " + path.toStdString());
    std::vector<uint8_t> bytes;
    try {
        bytes = hid_fixtures::loadDescriptorFile(QFile::encodeName(path).toStdString());
    } catch (const std::exception &) {
        throw std::runtime_error(path.toStdString() + ": not pairs of hex digits");
    }
    if (bytes.empty()) throw std::runtime_error(path.toStdString() + ": no descriptor bytes");
    const HidDescriptor parsed = parseHidDescriptor(bytes.data(), bytes.size());
    if (!HidPowerDevice::IsStandardUps(parsed))
        throw std::runtime_error(path.toStdString() + ": not the descriptor of a standard UPS");
    return bytes;
}

void VirtualUps::ApplyStandard(const Command &command)
{
    using K = Command::Kind;
    // The Set calls report whether the device's input report went out. A failure is told after the
    // new state.
    bool sent = true;
    switch (command.kind) {
    case K::MainsOff:
    case K::MainsOn:
        state_.mainsOn = command.kind == K::MainsOn;
        sent = standard_->SetMains(state_.mainsOn);
        break;
    case K::BatteryLow:
    case K::BatteryOk:
        state_.batteryLow = command.kind == K::BatteryLow;
        // the charge follows, so the display's line 6 shows it too
        sent = standard_->SetLow(state_.batteryLow) &&
               standard_->SetCharge(state_.batteryLow ? 8 : 100, state_.batteryLow ? 120 : 3600);
        break;
    case K::Code:
        return Tell(QStringLiteral("UPS: a standard UPS has no status codes"));
    case K::Unplug:
        if (!state_.connected) return Tell(QStringLiteral("UPS: already unplugged"));
        state_.connected = false;
        standard_->Unplug();
        return Tell(QStringLiteral("UPS: USB device unplugged"));
    case K::Plug:
        if (state_.connected) return Tell(QStringLiteral("UPS: already plugged in"));
        state_.connected = true;
        standard_->Plug();
        // The read count is remembered at each plug. Seen(Link) then needs a feature read after
        // the latest plug, not one from before an unplug.
        featureReadsAtPlug_ = standard_->FeatureReads();
        featureReadsSeen_ = false;
        return Tell(QStringLiteral("UPS: USB device plugged in as %1")
                        .arg(QString::fromStdString(standard_->Node())));
    default:
        return;
    }
    // In poll-only mode no input reports are sent, so the new state can only be read from the
    // feature reports.
    Tell(QStringLiteral("UPS: %1%2").arg(Describe(state_), pollOnly_ ? QStringLiteral(" (in its feature reports only)")
                                                                    : QString()));
    // An unplugged device cannot deliver, so the warning is only given while it is plugged.
    if (!sent && standard_->Plugged()) Tell(QStringLiteral("UPS: its input report was not read in time"));
}

void VirtualUps::ObserveStandard()
{
    // Told once per plug: featureReadsSeen_ stays set until the next Plug clears it.
    if (!featureReadsSeen_ && standard_->FeatureReads() > featureReadsAtPlug_) {
        featureReadsSeen_ = true;
        Tell(QStringLiteral("UPS: the program reads the feature reports"));
    }
    const std::vector<EmulatedStandardUps::FeatureWrite> writes = standard_->FeatureWrites();
    // FeatureWrites() holds every write so far; featureWritesSeen_ is the index of the first one
    // not yet told.
    for (; featureWritesSeen_ < writes.size(); ++featureWritesSeen_) {
        const HidBytes &report = writes[featureWritesSeen_].report;
        QString what = QStringLiteral("UPS: received feature report %1").arg(Hex(report));
        if (const auto startup = TimerValue(standardFields_->StartupTimer(), report))
            what += QStringLiteral(": DelayBeforeStartup = %1 s").arg(*startup);
        if (const auto shutdown = TimerValue(standardFields_->ShutdownTimer(), report)) {
            what += QStringLiteral(": DelayBeforeShutdown = %1 s").arg(*shutdown);
            // -1 cancels a shutdown: anything else is the power-off
            if (*shutdown >= 0) {
                ++shutdownTimerWrites_;
                what += QStringLiteral(" (the power-off)");
            }
        }
        Tell(what);
    }
}

} // namespace vups
