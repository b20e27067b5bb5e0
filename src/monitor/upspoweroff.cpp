// The UPS power-off command: the INI flag, the USB power-off report and the serial DTR line.
#include "monitor/upspoweroff.h"

#include "devices/hiddevice.h"
#include "devices/serialport.h"
#include "lang/inifile.h"
#include "lang/messages.h"
#include "monitor/linkselector.h"
#include "monitor/standardupslink.h"
#include "platform/os_family.h"
#include "store/eventlog.h"
#include "store/settingsrow.h"

#include <QByteArray>

#include <chrono>
#include <exception>
#include <future>
#include <memory>

UpsPowerOff::UpsPowerOff(const LinkSelector &links, EventLog &log, const SettingsRow &settings,
                         QString programFolder, std::function<bool()> isWindowsNT)
    : m_links(links), m_log(log), m_settings(settings),
      m_iniPath(programFolder + QStringLiteral("Kestrava.INI")),
      m_isWindowsNT(isWindowsNT ? std::move(isWindowsNT) : std::function<bool()>(IsWindowsNT))
{
}

QByteArray UpsPowerOff::PowerOffReport(int length)
{
    if (length < 2) return {};
    // a hidraw device refuses a report shorter than its output report, so a
    // longer one is padded with zeros to its full length
    QByteArray report(length, '\0');
    report[1] = '\x01';
    return report;
}

namespace {

// How long the end of a forced shutdown waits for a standard UPS to take its
// timers: two writes 125 ms apart and a read back, with room for a slow unit.
constexpr std::chrono::seconds kStandardUpsWait{3};

} // namespace

void UpsPowerOff::PowerOffUps(PowerOffScope scope)
{
    try {
        IniFile(m_iniPath).writeString(QStringLiteral("settings"), QStringLiteral("ShutDownUPS"),
                                       QStringLiteral("0"));
    } catch (const IniWriteError &e) {
        // Nothing reads the flag; the UPS must still be told, or the machine
        // dies when the battery is flat instead of powering off in order.
        m_log.LogEvent(FormatPattern(Msg().msgShutStepErr,
                                     {QStringLiteral("Kestrava.INI"), QString::fromLocal8Bit(e.what())}));
    }
    if (m_settings.GetBool(Setting::bShutUPS)) CommandUps(scope);
    // the last step before the power-off request (a UPS served over NUT is
    // its server's: nothing above was sent to it)
    if (scope == PowerOffScope::All) m_links.Selected().LeaveBeforePowerOff();
}

void UpsPowerOff::CommandUps(PowerOffScope scope)
{
    HidDevice *ups = m_links.Usb().UpsHidDevice();
    if (m_links.SelectedPort() == UsbLink::kUsb && ups && scope != PowerOffScope::Com) {
        m_log.LogEvent(Msg().msgUPSShutdown);
        if (StandardUpsLink *standard = m_links.Usb().StandardUps()) {
            // The timer writes run on the device's poll worker. The computer's
            // power-off request follows this step, and a quick shutdown would
            // cut the USB bus before the unit is told: wait for them, bounded
            // (a unit that hangs must not keep the computer up). A failure
            // known later is logged when it comes.
            EventLog &log = m_log;
            auto waited = std::make_shared<bool>(false);
            const std::shared_future<bool> told =
                standard->PowerOff(m_settings.GetInt(Setting::iUpsOffDelay), [&log, waited](bool ok) {
                    if (!ok && !*waited) log.LogEvent(Msg().msgUSBWriteErr);
                });
            if (told.wait_for(kStandardUpsWait) == std::future_status::ready) {
                *waited = true;
                bool ok = false;
                try {
                    ok = told.get();
                } catch (const std::future_error &) {
                    ok = false; // the worker ended without running the writes
                }
                if (!ok) log.LogEvent(Msg().msgUSBWriteErr);
            }
        } else {
            const QByteArray report = PowerOffReport(ups->Capabilities().OutputReportByteLength);
            // a device without room for the command has not been told: say so
            if (report.isEmpty() || !ups->WriteReport(report.constData(), int(report.size())))
                m_log.LogEvent(Msg().msgUSBWriteErr);
        }
    }

    SerialPort &port = m_links.Serial().Port();
    if (port.Connected() && scope != PowerOffScope::Usb) {
        m_log.LogEvent(Msg().msgUPSShutdown);
        if (!m_isWindowsNT() && scope == PowerOffScope::All) port.DriveDtr(true);
    }
}
