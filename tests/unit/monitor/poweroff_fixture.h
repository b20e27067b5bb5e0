// The power-off command's fixture: the links with fakes behind them, the settings, the program folder.
#pragma once

#include "monitor/upspoweroff.h"

#include "fakes/call_log.h"
#include "fakes/fake_alerts.h"
#include "fakes/fake_event_log.h"
#include "fakes/fake_hid.h"
#include "fakes/fake_power_states.h"
#include "fakes/fake_serial_port.h"
#include "fakes/fake_settings_row.h"
#include "fakes/fake_status_view.h"
#include "lang/inifile.h"
#include "monitor/linkselector.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Each test gets a fresh temporary program folder, links wired to fakes that record into one log,
// and bShutUPS turned on by the constructor.
class PowerOff : public ::testing::Test
{
protected:
    static constexpr const char *kName = "UPS USB MON V1.4";

    PowerOff() { settings.Set(Setting::bShutUPS, true); }

    // The USB link with the UPS held, its output reports outputLength long;
    // prepare (when given) makes it a standard UPS before it arrives.
    FakeHidDevice *HoldUps(int outputLength, const std::function<void(FakeHidDevice &)> &prepare = {})
    {
        // controller is only set when SelectLink with USB calls the factory, so this must come
        // before the plug. The log is cleared afterwards so that a test sees only later calls.
        settings.Set(Setting::sCOM, "USB");
        settings.Set(Setting::shidDevName, kName);
        links.SelectLink();
        FakeHidDevice *ups = controller->Plug(QString::fromUtf8(kName), outputLength, true, prepare);
        log.entries.clear();
        return ups;
    }
    void OpenSerial()
    {
        settings.Set(Setting::sCOM, "COM3");
        links.SelectLink();
        log.entries.clear();
        port.outputs.clear();
    }
    // Reads ShutDownUPS from the INI file in the temporary folder, or "missing" when it is absent.
    QString IniFlag() const
    {
        return IniFile(dir.path() + "/Kestrava.INI").readString("settings", "ShutDownUPS", "missing");
    }
    // The folder is passed with a trailing slash; windowsNT is what the command's system check
    // will answer.
    UpsPowerOff Command(bool windowsNT = false)
    {
        return UpsPowerOff(links, events, settings, dir.path() + "/", [windowsNT] { return windowsNT; });
    }

    QTemporaryDir dir;
    CallLog log;
    FakeStatusView view;
    FakeAlerts alerts;
    FakeEventLog events{&log};
    FakeSettingsRow settings;
    FakeSerialPort port{&log};
    FakePowerStates states;
    // Owned by the selector through the factory's unique_ptr; this raw pointer stays null until
    // the first USB selection.
    FakeHidController *controller = nullptr;
    LinkSelector links{states, view, alerts, settings, port, [this] {
                           auto made = std::make_unique<FakeHidController>(&log);
                           controller = made.get();
                           return std::unique_ptr<HidDeviceController>(std::move(made));
                       }};
};

