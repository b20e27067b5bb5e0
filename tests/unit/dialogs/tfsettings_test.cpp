// The settings dialog: the edit of the settings row, the port list, the delays, the mail derivations, OK.
#include "dialogs_fixture.h"

#include "devices/serialport.h"
#include "dialogs/hidnamebox.h"
#include "dialogs/recipientgrid.h"
#include "dialogs/tfsettings.h"
#include "dialogs/updown.h"
#include "fakes/fake_dialogs_alerts.h"
#include "fakes/fake_settings_host.h"
#include "lang/inifile.h"
#include "lang/messages.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <cerrno>
#include <memory>

namespace {

// The two serial ports the default lister reports; every port list the tests expect puts them
// first, ahead of the USB and NUT links.
const QStringList kPorts = {QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/ttyUSB0")};

// Fixture that builds a TfSettings over the fixture's database, message boxes and clock. The fake
// host and fake alerts both write into the shared log, so one list shows the order of calls across
// both.
class SettingsTest : public DialogsTest
{
protected:
    // Builds a fresh dialog with the given port lister. The chooser argument is a lambda that
    // calls the chooseFile member through this, so a test can replace chooseFile after the dialog
    // exists and the next browse click uses the new one. The HID device lister always returns an
    // empty list.
    std::unique_ptr<TfSettings> make(TfSettings::PortLister ports = [] { return kPorts; })
    {
        return std::make_unique<TfSettings>(
            nullptr, db, host, alerts, boxes, clock, std::move(ports),
            [this](QWidget *owner) { return chooseFile(owner); }, [] { return std::vector<HidDeviceEntry>(); });
    }

    // Creates the dialog only if none exists yet, then activates it. Because dlg is kept, a test
    // can reopen the same dialog after OK or Cancel has hidden it.
    TfSettings &open()
    {
        if (!dlg) dlg = make();
        Activate(dlg.get());
        return *dlg;
    }

    FakeSettingsHost host{log};
    FakeDialogsAlerts alerts{log};
    // By default the chooser returns an empty string, which the tests treat as the user choosing
    // nothing.
    std::function<QString(QWidget *)> chooseFile = [](QWidget *) { return QString(); };
    std::unique_ptr<TfSettings> dlg;
};

// Checks the widget's own hidden flag rather than isVisible, so a control on a page that is not on
// screen still counts as shown.
bool shown(const QWidget *w)
{
    return !w->isHidden();
}

} // namespace

TEST_F(SettingsTest, PortChoicesShowTheUsbNameBoxOnlyForUsbAndKeepAPortThatIsGone)
{
    // Each row stores a port, opens a new dialog, and then checks four things: the combo's items,
    // the selected index, which of the USB name box and NUT note are shown, and that OK writes the
    // stored port back unchanged.
    struct Case
    {
        const char *why;
        QString storedPort;
        bool noPorts;
        QStringList choices;
        int chosen;
        bool usbBox;
        bool nutNote; // where the NUT server is set, in the USB name's place
    };
    const QStringList links = {QStringLiteral("USB"), QStringLiteral("NUT")};
    const QStringList all = kPorts + links;
    // Indexes 2 and 3 are USB and NUT because the two serial ports come first. -1 means the stored
    // value matched no item, yet OK still stores it again. With no ports the list holds only the
    // links, so USB is at 0. "nut" matches nothing because the match is case-sensitive.
    const Case cases[] = {
        {"the USB link", QStringLiteral("USB"), false, all, 2, true, false},
        {"the NUT link", QStringLiteral("NUT"), false, all, 3, false, true},
        {"a listed serial port", QStringLiteral("/dev/ttyUSB0"), false, all, 1, false, false},
        {"a port that has gone: no choice, still stored", QStringLiteral("COM1"), false, all, -1, false, false},
        {"no serial ports at all", QStringLiteral("USB"), true, links, 0, true, false},
        {"case matters", QStringLiteral("nut"), false, all, -1, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        store("sCOM", c.storedPort);
        // A lister that throws EComPort stands for a machine with no serial ports; the dialog must
        // still open and offer the two links.
        dlg = make(c.noPorts ? TfSettings::PortLister([]() -> QStringList { throw EComPort(23, ENOENT); })
                             : TfSettings::PortLister([] { return kPorts; }));
        open();
        QStringList choices;
        for (int i = 0; i < dlg->cbCom->count(); ++i)
            choices << dlg->cbCom->itemText(i);
        EXPECT_EQ(choices, c.choices);
        EXPECT_EQ(dlg->cbCom->currentIndex(), c.chosen);
        EXPECT_EQ(shown(dlg->edHidDevName), c.usbBox);
        EXPECT_EQ(shown(dlg->lHIDDevName), c.usbBox);
        EXPECT_EQ(shown(dlg->lNutOnPage), c.nutNote);
        // OK without any change must store the original value again, even a port that is no longer
        // listed.
        dlg->Button1->click();
        EXPECT_EQ(stored("sCOM").toString(), c.storedPort);
    }

    // Picking USB shows the box and stores the choice at OK.
    store("sCOM", QStringLiteral("COM1"));
    dlg = make();
    open();
    // setCurrentIndex does not emit activated, so the test emits it as a user's pick would.
    const int usb = dlg->cbCom->findText(QStringLiteral("USB"));
    dlg->cbCom->setCurrentIndex(usb);
    emit dlg->cbCom->activated(usb);
    EXPECT_TRUE(shown(dlg->edHidDevName));
    dlg->Button1->click();
    EXPECT_EQ(stored("sCOM").toString(), QStringLiteral("USB"));
}

TEST_F(SettingsTest, SwitchesEnableTheirPagesControls)
{
    store("bShutWinOS", true);
    store("bExecuteApp", true);
    store("bEMAIL", false);
    store("bWarning", true);
    open();
    // These are the controls governed by the shutdown switch; with bShutWinOS stored true, all of
    // them start enabled.
    const QList<QWidget *> shutdown = {dlg->lACTimer,   dlg->edACTimer, dlg->udAC,       dlg->lBatTimer,
                                       dlg->edBatTimer, dlg->udBat,     dlg->ckAutoSave, dlg->ckExecuteApp,
                                       dlg->ckShutUPS,  dlg->lACcell,   dlg->lBatcell};
    for (QWidget *w : shutdown)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(dlg->btExecuteApp->isEnabled());
    EXPECT_TRUE(dlg->edExecuteApp->isEnabled());
    EXPECT_TRUE(dlg->edAppTimer->isEnabled());
    // With bEMAIL stored false, the mail page's controls start disabled.
    EXPECT_FALSE(dlg->edSenderEmail->isEnabled());
    EXPECT_FALSE(dlg->lbEmails->isEnabled());
    // ckSysNoTB is expected to be hidden within TabSheet1 with these stored settings.
    EXPECT_FALSE(dlg->ckSysNoTB->isVisibleTo(dlg->TabSheet1));

    // The click turns shutdown off, which disables every control in the list as well as the
    // program path and its browse button.
    dlg->ckShutWin->click();
    for (QWidget *w : shutdown)
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_FALSE(dlg->btExecuteApp->isEnabled());
    EXPECT_FALSE(dlg->edExecuteApp->isEnabled());
    // the program-time box is left as it was
    EXPECT_TRUE(dlg->edAppTimer->isEnabled());
    EXPECT_TRUE(dlg->udApp->isEnabled());
    EXPECT_TRUE(dlg->lAppTimer->isEnabled());

    // Turning mail on enables the sender, SSL, event-type and delete controls.
    dlg->ckEmail->click();
    for (QWidget *w : {static_cast<QWidget *>(dlg->edSenderEmail), static_cast<QWidget *>(dlg->ckSSL),
                       static_cast<QWidget *>(dlg->cbEType), static_cast<QWidget *>(dlg->btDel)})
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();

    // Turning the warning off disables only its delay controls; DBEdit1 stays enabled.
    dlg->ckWarning->click();
    EXPECT_FALSE(dlg->udWarnTimer->isEnabled());
    EXPECT_FALSE(dlg->edWarnTimer->isEnabled());
    EXPECT_TRUE(dlg->DBEdit1->isEnabled());
}

TEST_F(SettingsTest, DelayBoxesClampWhatIsTypedAndReportWhatIsNoNumber)
{
    // Each row stores 10 for the mains delay and 30 for the battery delay, types into one box,
    // then checks three things: the up-down position, whether a message box was added, and the
    // value stored after OK.
    struct Case
    {
        const char *box;
        QString typed;
        int column; // the stored delay afterwards, with 10 minutes and 30 seconds before
        int upDown;
        bool reported;
    };
    // 2500 clamps to 2000 in the mains box and 99 clamps to 60 in the battery box; -5 clamps to 0,
    // and +7 reads as 7. "-" and "" count as unfinished input: the old value stays and nothing is
    // reported. "+", "1-" and "--" are reported, and the old value also stays.
    const Case cases[] = {
        {"edACTimer", QStringLiteral("2500"), 2000, 2000, false},
        {"edACTimer", QStringLiteral("-"), 10, 10, false},
        {"edACTimer", QStringLiteral(""), 10, 10, false},
        {"edACTimer", QStringLiteral("-5"), 0, 0, false},
        {"edACTimer", QStringLiteral("+7"), 7, 7, false},
        {"edACTimer", QStringLiteral("+"), 10, 10, true},
        {"edACTimer", QStringLiteral("1-"), 10, 10, true},
        {"edBatTimer", QStringLiteral("99"), 60, 60, false},
        {"edBatTimer", QStringLiteral("45"), 45, 45, false},
        {"edBatTimer", QStringLiteral("--"), 30, 30, true},
    };
    store("bShutWinOS", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.box) + " <- \"" + c.typed.toStdString() + "\"");
        store("iACTimer", 10);
        store("iBatTimer", 30);
        dlg = make();
        open();
        // c.box is a C string, so it is wrapped in QLatin1String for the comparison.
        const bool ac = QLatin1String(c.box) == QLatin1String("edACTimer");
        QLineEdit *box = ac ? dlg->edACTimer : dlg->edBatTimer;
        // Message boxes shown so far; a report shows up as the count growing.
        const qsizetype before = boxes.Boxes().size();
        Type(box, c.typed);
        EXPECT_EQ((ac ? dlg->udAC : dlg->udBat)->position(), c.upDown);
        EXPECT_EQ(boxes.Boxes().size() > before, c.reported);
        if (c.reported) {
            // A report must carry the application's caption.
            EXPECT_EQ(boxes.Boxes().last().caption, QStringLiteral("Kestrava"));
        }
        // OK must store the same value the up-down shows.
        dlg->Button1->click();
        EXPECT_EQ(stored(ac ? "iACTimer" : "iBatTimer").toInt(), c.column);
    }
}

TEST_F(SettingsTest, ProgramTimeFollowsTheMainsDelayDownAndNeverGoesAboveIt)
{
    store("bShutWinOS", true);
    store("bExecuteApp", true);
    // The program time starts above the mains delay: 10 against 4.
    store("iACTimer", 4);
    store("iAppTimer", 10);
    open();
    // Stepping the mains delay to 3 pulls the program time down to 3 in the row and in its box,
    // while udApp keeps position 10.
    dlg->udAC->stepDown();
    EXPECT_EQ(db.GetInt(Setting::iACTimer), 3);
    EXPECT_EQ(db.GetInt(Setting::iAppTimer), 3);
    EXPECT_EQ(dlg->edAppTimer->text(), QStringLiteral("3"));
    EXPECT_EQ(dlg->udApp->position(), 10); // the arrows of the program time are not moved

    // A step up from position 10 lands on 3, not 11, because the program time may not exceed the
    // mains delay of 3.
    dlg->udApp->stepUp();
    EXPECT_EQ(dlg->udApp->position(), 3);
    EXPECT_EQ(db.GetInt(Setting::iAppTimer), 3);
    dlg->udApp->stepDown();
    EXPECT_EQ(db.GetInt(Setting::iAppTimer), 2);
    // The mains delay returns to 4, and the program time stays at 2.
    dlg->udAC->stepUp(); // raising the mains delay leaves the program time alone
    EXPECT_EQ(db.GetInt(Setting::iAppTimer), 2);

    // Position 70 is set directly, then one step up: the warning delay stored in the row is 60,
    // the most it can take.
    dlg->udWarnTimer->setPosition(70);
    dlg->udWarnTimer->stepUp();
    EXPECT_EQ(db.GetInt(Setting::iWarnTimer), 60);
    dlg->Button1->click();
    // The mains delay went 4 → 3 → 4, so the stored value is back at 4.
    EXPECT_EQ(stored("iACTimer").toInt(), 4);
    EXPECT_EQ(stored("iAppTimer").toInt(), 2);
}

TEST_F(SettingsTest, LeavingTheMailBoxesDerivesTheAccountAndTheAddress)
{
    // Each row types an address, a server and an account, then leaves one named box and checks all
    // three boxes and the edited row.
    struct Case
    {
        const char *why;
        QString address, server, account;
        const char *left;
        QString wantAddress, wantServer, wantAccount;
    };
    // e stands for a box left empty, and for an expected empty result.
    const QString e;
    const Case cases[] = {
        {"address fills server and account", "ann@mail.example.com", e, e, "edSenderEmail",
         "ann@mail.example.com", "smtp.mail.example.com", "ann"},
        {"a filled server stays", "ann@example.com", "mx.example.com", e, "edSenderEmail", "ann@example.com",
         "mx.example.com", "ann"},
        {"first @ counts", "a@b@c", e, e, "edSenderEmail", "a@b@c", "smtp.b@c", "a"},
        {"no @: nothing", "ann", e, e, "edSenderEmail", "ann", e, e},
        {"account with smtp. server in any case", e, "SMTP.Example.COM", "ann", "edSenderCount",
         "ann@example.com", "SMTP.Example.COM", "ann"},
        {"server without the prefix is used whole", e, "Mail.Example.com", "ann", "edSenderServer",
         "ann@mail.example.com", "Mail.Example.com", "ann"},
        {"a filled address stays", "bob@x.org", "smtp.example.com", "ann", "edSenderCount", "bob@x.org",
         "smtp.example.com", "ann"},
        {"no account yet: no half address", e, "smtp.example.com", e, "edSenderServer", e, "smtp.example.com",
         e},
        {"server only the prefix: no half address", e, "smtp.", "ann", "edSenderCount", e, "smtp.", "ann"},
    };
    store("bEMAIL", true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        dlg = make();
        open();
        Type(dlg->edSenderEmail, c.address);
        Type(dlg->edSenderServer, c.server);
        Type(dlg->edSenderCount, c.account);
        // Moving the focus out of the box named by c.left is what triggers the derivation.
        Leave(dlg->findChild<QLineEdit *>(QLatin1String(c.left)));
        EXPECT_EQ(dlg->edSenderEmail->text(), c.wantAddress);
        EXPECT_EQ(dlg->edSenderServer->text(), c.wantServer);
        EXPECT_EQ(dlg->edSenderCount->text(), c.wantAccount);
        // the row being edited holds what the boxes show
        EXPECT_EQ(db.GetText(Setting::sSenderEmail), c.wantAddress);
        EXPECT_EQ(db.GetText(Setting::sSenderServer), c.wantServer);
        EXPECT_EQ(db.GetText(Setting::sSenderCount), c.wantAccount);
        // Cancel, so nothing derived in this row is stored for the next one.
        dlg->Button2->click();
    }
}

TEST_F(SettingsTest, TheEditRunsWhileTheDialogIsActiveAndAnotherWindowEndsIt)
{
    // The stored text the row must return to once the edit is cancelled.
    const QString before = stored("sACOff").toString();
    dlg = make();
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Browse);
    // Shown but not (yet) made active by the window manager: the edit runs already.
    dlg->show();
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Edit);
    open();
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Edit);
    // Typing writes straight into the row being edited, so GetText already returns the new text.
    Type(dlg->DBEdit1, QStringLiteral("停电了"));
    EXPECT_EQ(db.GetText(Setting::sACOff), QStringLiteral("停电了")); // readers see the edit before OK

    // Another window of the program (the warning window, say) takes the focus.
    QWidget other;
    // Activating another window of this application cancels the edit: the row is back to browsing,
    // and both the row and the box show the stored text again.
    Activate(&other);
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Browse);
    EXPECT_EQ(db.GetText(Setting::sACOff), before);
    EXPECT_EQ(dlg->DBEdit1->text(), before);

    // Back in the dialog a new edit starts from the stored values.
    Activate(dlg.get());
    // Reactivating the dialog starts a new edit, which OK then posts before hiding the dialog.
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Edit);
    Type(dlg->DBEdit1, QStringLiteral("市电中断"));
    dlg->Button1->click();
    EXPECT_EQ(stored("sACOff").toString(), QStringLiteral("市电中断"));
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Browse);
}

// Someone types the mail server, looks something up in a browser and comes
// back: the typing is still there and OK stores it. A menu popping up (the
// tray menu) does not end the edit either.
TEST_F(SettingsTest, AnotherApplicationOrAMenuTakingTheFocusKeepsTheEdit)
{
    store("bEMAIL", true);
    open();
    Type(dlg->edSenderServer, QStringLiteral("mail.example.org"));
    Type(dlg->DBEdit1, QStringLiteral("停电了"));

    // Unlike another window of this program, losing the activation to another application must
    // keep the edit, and so must the popup below.
    FocusToAnotherApplication();
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Edit);
    EXPECT_EQ(dlg->edSenderServer->text(), QStringLiteral("mail.example.org"));
    // A Qt::Popup window is activated and then hidden, as a tray menu would be.
    QWidget menu(nullptr, Qt::Popup);
    Activate(&menu);
    menu.hide();
    BackFromAnotherApplication(dlg.get());
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Edit);
    EXPECT_EQ(dlg->DBEdit1->text(), QStringLiteral("停电了"));

    // OK stores both the server and the message text typed before the focus left.
    dlg->Button1->click();
    EXPECT_EQ(stored("sSenderServer").toString(), QStringLiteral("mail.example.org"));
    EXPECT_EQ(stored("sACOff").toString(), QStringLiteral("停电了"));
}

TEST_F(SettingsTest, ItsOwnChooserAndQuestionsDoNotEndTheEdit)
{
    store("bShutWinOS", true);
    store("bExecuteApp", true);
    store("bEMAIL", true);
    // The program path the fake chooser returns.
    const QString program = folder + QStringLiteral("backup.sh");
    // While "choosing", the chooser activates a dialog window owned by the settings dialog. An
    // owned window taking the activation must not end the edit, unlike the unrelated window in the
    // earlier test.
    chooseFile = [&](QWidget *owner) {
        // the chooser is a window of its own, owned by the dialog
        QWidget chooser(owner, Qt::Dialog);
        Activate(&chooser);
        return program;
    };
    open();
    Type(dlg->DBEdit2, QStringLiteral("来电了"));
    dlg->btExecuteApp->click();
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Edit);
    EXPECT_EQ(dlg->edExecuteApp->text(), program);

    // Each message box likewise activates a window owned by the dialog while it is shown.
    boxes.whileShown = [&](const FakeMessageBoxes::Box &) {
        QWidget box(dlg.get(), Qt::Dialog);
        Activate(&box);
    };
    // The recipient grid gets the focus first; Add and Del then raise message boxes through the
    // fake.
    dlg->lbEmails->setFocus();
    dlg->btAdd->click();
    dlg->btDel->click(); // asked, answered No
    EXPECT_EQ(db.tSet.state(), RecordSet::State::Edit);

    // An empty result from the chooser leaves the program path as it was.
    chooseFile = [](QWidget *) { return QString(); };
    dlg->btExecuteApp->click(); // nothing chosen: nothing changes
    EXPECT_EQ(dlg->edExecuteApp->text(), program);

    // OK stores the text typed before the chooser opened and the path it returned.
    dlg->Button1->click();
    EXPECT_EQ(stored("sACOn").toString(), QStringLiteral("来电了"));
    EXPECT_EQ(stored("sExecuteApp").toString(), program);
}

TEST_F(SettingsTest, OkStoresTheRowThenAppliesItAndRetimesARunningCountdown)
{
    // running and battery set what the fake alerts report about a countdown; uncheckShutdown
    // switches shutdown off before OK; calls is the expected log, in order.
    struct Case
    {
        const char *why;
        bool running;
        bool battery;
        bool uncheckShutdown;
        QStringList calls;
    };
    // These three host calls follow every successful OK, in this order.
    const QStringList applied = {QStringLiteral("ApplyDisplaySettings"), QStringLiteral("SelectLink"),
                                 QStringLiteral("ApplyServerSettings")};
    // A running countdown is restarted at the fixture clock plus the typed delay: 5 minutes on
    // mains, 20 seconds on battery. With shutdown switched off, the countdown is restarted and
    // then cancelled; with no countdown, nothing more is called.
    const Case cases[] = {
        {"no countdown", false, false, false, applied},
        {"mains countdown: five minutes from now", true, false, false,
         applied + QStringList{QStringLiteral("SetShutdownTime 2024-03-05 14:35:00")}},
        {"battery countdown: twenty seconds from now", true, true, false,
         applied + QStringList{QStringLiteral("SetShutdownTime 2024-03-05 14:30:20")}},
        {"shutdown switched off ends the countdown", true, false, true,
         applied + QStringList{QStringLiteral("SetShutdownTime 2024-03-05 14:35:00"),
                               QStringLiteral("CancelClose")}},
        {"shutdown off and no countdown: nothing to end", false, false, true, applied},
    };
    store("bShutWinOS", true);
    QStringList seenByHost;
    // Records what the host reads at its first call: the stored mains delay and the row's battery
    // delay.
    host.onApplyDisplaySettings = [&] {
        seenByHost << stored("iACTimer").toString() << db.GetText(Setting::iBatTimer);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // Shutdown is stored as on again, because the previous row may have stored it as off.
        store("bShutWinOS", true);
        // The log is cleared so each row compares only its own calls.
        log.entries.clear();
        seenByHost.clear();
        alerts.running = c.running;
        alerts.battery = c.battery;
        dlg = make();
        open();
        Type(dlg->edACTimer, QStringLiteral("5"));
        Type(dlg->edBatTimer, QStringLiteral("20"));
        if (c.uncheckShutdown) dlg->ckShutWin->click();
        dlg->Button1->click();
        EXPECT_EQ(log.entries, c.calls);
        // stored before the main window is told, and the edit goes on meanwhile
        EXPECT_EQ(seenByHost, QStringList({QStringLiteral("5"), QStringLiteral("20")}));
        EXPECT_EQ(dlg->result(), QDialog::Accepted);
        EXPECT_FALSE(dlg->isVisible());
    }
}

TEST_F(SettingsTest, AFailingStoreAtOkIsReportedAndTheDialogStaysOpenWithItsEdits)
{
    // A trigger set up through the other connection makes every UPDATE of Settings fail, so
    // posting at OK fails with the trigger's message.
    other.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Settings "
                              "BEGIN SELECT RAISE(ABORT, 'settings are locked'); END"));
    open();
    Type(dlg->DBEdit3, QStringLiteral("电池快没电了"));
    dlg->Button1->click();
    // The failure is shown in one message box with the database's text, an OK button and the error
    // icon.
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_TRUE(boxes.Boxes()[0].text.contains(QStringLiteral("settings are locked")));
    EXPECT_EQ(boxes.Boxes()[0].style, mb::kOk | mb::kIconError);
    // After the failure the host is not told, the dialog stays open and the row still holds the
    // typed text.
    EXPECT_TRUE(log.entries.indexOf(QStringLiteral("ApplyDisplaySettings")) < 0);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(db.GetText(Setting::sBatDown), QStringLiteral("电池快没电了"));

    // Once the trigger is dropped, a second OK in the same edit stores the text.
    other.exec(QStringLiteral("DROP TRIGGER refuse"));
    dlg->Button1->click();
    EXPECT_EQ(stored("sBatDown").toString(), QStringLiteral("电池快没电了"));
}

// The General page offers the language files of the program folder; OK writes
// a new choice for the next start, anything else leaves Kestrava.INI alone.
TEST_F(SettingsTest, LanguageDropDownWritesANewChoiceOnOkOnly)
{
    // The folder gets two .INI files and one other file; only the .INI names are offered, without
    // their extension.
    QDir().mkpath(folder + QStringLiteral("languages"));
    for (const char *name : {"English.INI", "简体中文.INI", "README.txt"}) {
        QFile f(folder + QStringLiteral("languages/") + QString::fromUtf8(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    LoadMessages(folder); // no choice yet: the desktop's language, as the run took it
    const QString ini = folder + QStringLiteral("Kestrava.INI");
    auto chosen = [&] {
        return IniFile(ini).readString(QStringLiteral("SETTINGS"), QStringLiteral("LANG"), QStringLiteral("<none>"));
    };

    open();
    QStringList offered;
    for (int i = 0; i < dlg->cbLang->count(); ++i)
        offered << dlg->cbLang->itemText(i);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("English"), QStringLiteral("简体中文")}));
    // The drop-down starts at the language the run is using.
    EXPECT_EQ(dlg->cbLang->currentText(), CurrentLanguage());

    dlg->Button1->click(); // nothing picked: the program keeps following the desktop
    EXPECT_EQ(chosen(), QStringLiteral("<none>"));

    open();
    // Picks whichever of the two files is not the current language, so the choice is a real
    // change.
    dlg->cbLang->setCurrentText(QStringLiteral("简体中文") == CurrentLanguage() ? QStringLiteral("English")
                                                                              : QStringLiteral("简体中文"));
    const QString picked = dlg->cbLang->currentText();
    dlg->Button2->click(); // cancelled
    EXPECT_EQ(chosen(), QStringLiteral("<none>"));

    open();
    dlg->cbLang->setCurrentText(picked);
    dlg->Button1->click();
    EXPECT_EQ(chosen(), picked);
    EXPECT_EQ(CurrentLanguage() == picked, false) << "the running program keeps its language until restarted";
    // Points the messages at a folder with no language files, so later tests do not inherit the
    // loaded language.
    LoadMessages(dir.path() + QStringLiteral("/none/"));
}
