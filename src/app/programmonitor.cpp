// ProgramMonitor: the real power monitoring of the main window: serial port, states, alerts, links, UPS
// power-off.
#include "app/programmonitor.h"

// the warning window first: its alerts hold it in a guarded pointer
#include "alerts/alertmail.h"
#include "alerts/smtpclient.h"
#include "app/nutserverhost.h"
#include "app/reportingeventlog.h"
#include "app/tfmain.h"
#include "devices/linux/comport.h"
#include "devices/linux/hidrawcontroller.h"
#include "monitor/linkselector.h"
#include "monitor/nutlink.h"
#include "monitor/powerstatus.h"
#include "monitor/upspoweroff.h"
#include "platform/message_boxes.h"
#include "platform/os_family.h"
#include "ui/tftips.h"
#include "ui/warningalerts.h"

namespace {
constexpr int kWarningFace = 32;
constexpr int kWarningCountdownFace = 33;
} // namespace

ProgramMonitor::ProgramMonitor(TfMain &window, const MonitorPlatform &platform)
{
    MessageBoxes *boxes = platform.boxes;
    TfMain *owner = &window;
    log_ = std::make_unique<ReportingEventLog>(window.db, [boxes, owner](const QString &why) {
        if (boxes) boxes->Show(owner, why, kProductName, mb::kIconError);
    });
    port_ = std::make_unique<TComPort>();
    smtp_ = std::make_unique<SmtpClient>();
    mail_ = std::make_unique<AlertMail>(*smtp_, window.db, window.db.tEmails, *log_, platform.clock);
    // The other machines on this UPS, served over NUT: a failure to serve
    // them is said in the warning window, without mail.
    nutServer_ = std::make_unique<NutServerHost>(window.db, *log_, [this](const QString &text) {
        if (alerts_) alerts_->ShowAlert(text, std::nullopt, false, -1);
    });
    CountdownDeps countdown{window.db,       *log_,          platform.clock, platform.shell,
                            platform.runner, platform.power, window,         platform.programFolder};
    countdown.secondaries = nutServer_.get();
    // Without a parent: the warning window must come up while the main
    // window hides in the tray.
    alerts_ = std::make_unique<WarningAlerts>(
        countdown, window.Image(kWarningFace), window.Image(kWarningCountdownFace), nullptr,
        [this](const QString &text, MailEvent event) { mail_->SendAlertMail(text, event); });
    status_ = std::make_unique<PowerStatus>(window, *alerts_, *log_, window.db);
    QObject::connect(status_.get(), &PowerStatus::Changed, nutServer_.get(),
                     [this] { nutServer_->StatesChanged(*status_); });
    links_ = std::make_unique<LinkSelector>(*status_, window, *alerts_, window.db, *port_,
                                            [] { return std::make_unique<THidDeviceController>(); });
    // a UPS another machine serves over Network UPS Tools, for the keyword "NUT"
    links_->AddLink(std::make_unique<NutLink>(*status_, window, *log_, window.db));
    powerOff_ = std::make_unique<UpsPowerOff>(*links_, *log_, window.db, platform.programFolder, IsWindowsNT);
}

ProgramMonitor::~ProgramMonitor() = default;

PowerStates *ProgramMonitor::States()
{
    return status_.get();
}

Alerts *ProgramMonitor::AlertsPart()
{
    return alerts_.get();
}

SerialPort *ProgramMonitor::Port()
{
    return port_.get();
}

void ProgramMonitor::SetStartStates()
{
    status_->SetStartStates();
}

void ProgramMonitor::SelectLink()
{
    links_->SelectLink();
}

void ProgramMonitor::ApplyServerSettings()
{
    nutServer_->ApplySettings();
    nutServer_->StatesChanged(*status_);
}

void ProgramMonitor::PowerOffUps(PowerOffScope scope)
{
    powerOff_->PowerOffUps(scope);
}

MonitorFactory ProgramMonitorFactory(const MonitorPlatform &platform)
{
    return [platform](TfMain &window) -> std::unique_ptr<MonitorParts> {
        return std::make_unique<ProgramMonitor>(window, platform);
    };
}
