// The settings dialog: creation, the edit of the settings row, the enabled-state rules, the delays, OK.
#include "dialogs/tfsettings.h"

#include "alerts/alerts.h"
#include "alerts/smtpserverfield.h"
#include "devices/serialportlist.h"
#include "dialogs/dialogstyle.h"
#include "dialogs/hidnamebox.h"
#include "dialogs/otherwindowwatch.h"
#include "dialogs/recipientgrid.h"
#include "dialogs/settingshost.h"
#include "dialogs/updown.h"
#include "platform/clock.h"
#include "platform/message_boxes.h"
#include "store/appdatabase.h"
#include "ui/applylanguage.h"
#include "ui/widgets.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

namespace {

// The caption of every box the dialog opens, whether through askQuestion or report.
const QString kCaption = QStringLiteral("Kestrava");
const QString kUsb = QStringLiteral("USB");
// the UPS another machine serves over NUT (the NUT page holds its address)
const QString kNut = QStringLiteral("NUT");

// Counts a box or chooser of the dialog as open for as long as it lives.
class ChildDialog
{
public:
    // Tying the count to a scoped object keeps it right even when the box or chooser throws.
    // OtherWindowWatch reads childDialogs_ > 0 to tell this dialog's own windows from the
    // program's other windows.
    explicit ChildDialog(int &count) : count_(count) { ++count_; }
    ~ChildDialog() { --count_; }
    ChildDialog(const ChildDialog &) = delete;
    ChildDialog &operator=(const ChildDialog &) = delete;

private:
    int &count_;
};

// Raises the flag for its scope and restores the earlier value on exit instead of clearing it, so
// a nested Loading leaves the flag raised until the outermost scope ends. While it is raised, the
// toggled and textChanged handlers neither write into tSet nor run the enabled-state handlers.
class Loading
{
public:
    explicit Loading(bool &flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~Loading() { flag_ = was_; }
    Loading(const Loading &) = delete;
    Loading &operator=(const Loading &) = delete;

private:
    bool &flag_;
    bool was_;
};

// The file chooser of the platform's toolkit (not a desktop portal), so that
// it is a window of this program owned by the dialog.
QString ChooseProgram(QWidget *owner)
{
    // exec runs a modal loop owned by the dialog. The name filter's pattern "*" accepts any file
    // name.
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("应用程序 (*)"));
    // Cancelling or selecting nothing gives an empty string, which btExecuteAppClick takes as no
    // choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace

TfSettings::PortLister TfSettings::DefaultPortLister()
{
    return [] { return ListSerialPorts(); };
}

TfSettings::HidLister TfSettings::DefaultHidLister()
{
    return [] { return ListHidDevices(); };
}

// An empty chooser from the caller falls back to ChooseProgram, while the port and HID listers get
// their defaults in the declaration.
TfSettings::TfSettings(QWidget *parent, AppDatabase &db, SettingsHost &host, Alerts &alerts,
                       MessageBoxes &boxes, Clock &clock, PortLister listPorts, FileChooser chooseFile,
                       HidLister listHid)
    : QDialog(parent), db_(db), host_(host), alerts_(alerts), boxes_(boxes), clock_(clock),
      chooseFile_(chooseFile ? std::move(chooseFile) : FileChooser(ChooseProgram)), listHid_(std::move(listHid))
{
    setObjectName(QStringLiteral("fSettings"));
    setWindowTitle(QStringLiteral("设置"));
    SetUpFixedDialog(this, 560, 420);
    // Another window of the program ends the edit; its own boxes and choosers
    // and other applications do not.
    auto *watch = new OtherWindowWatch(this, [this] { return childDialogs_ > 0; });
    // FormDeactivate drops the row's unposted changes and shows the stored values again.
    connect(watch, &OtherWindowWatch::otherWindowActivated, this, &TfSettings::FormDeactivate);

    pgCtrl = new QTabWidget(this);
    pgCtrl->setObjectName(QStringLiteral("pgCtrl"));
    pgCtrl->setGeometry(8, 8, 544, 368);
    struct Page
    {
        QWidget **page;
        const char *name;
        QString caption;
        void (TfSettings::*build)(QWidget *);
    };
    // The connections further down use the controls' members, so every page is built first.
    const Page pages[] = {
        {&TabSheet1, "TabSheet1", QStringLiteral("一般设定"), &TfSettings::buildGeneralPage},
        {&TabSheet2, "TabSheet2", QStringLiteral("邮件通知"), &TfSettings::buildMailPage},
        {&TabSheet3, "TabSheet3", QStringLiteral("关机设置"), &TfSettings::buildShutdownPage},
        {&TabSheet4, "TabSheet4", QStringLiteral("警告讯息"), &TfSettings::buildWarningPage},
        {&TabSheet5, "TabSheet5", QStringLiteral("NUT"), &TfSettings::buildNutPage},
    };
    // p.page points at a member, so each pass sets one of TabSheet1 to TabSheet5. addTab gives the
    // page to the tab widget as its parent.
    for (const Page &p : pages) {
        *p.page = new QWidget;
        (*p.page)->setObjectName(QString::fromLatin1(p.name));
        pgCtrl->addTab(*p.page, p.caption);
        (this->*p.build)(*p.page);
    }
    Button1 = new QPushButton(QStringLiteral("确定"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(384, 386, 80, 26);
    // Enter in the dialog presses OK.
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("取消"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(472, 386, 80, 26);

    // Runs once every control exists and has its object name, the names the language file knows
    // the components by.
    ApplyLanguage(this);

    // Any ports come first; a lister that throws adds none.
    cbCom->clear();
    try {
        if (listPorts) cbCom->addItems(listPorts());
    } catch (const std::exception &) {
        // no serial ports: only the USB and NUT links are offered
    }
    // USB and NUT are always the last two items, so they are offered even without serial ports.
    cbCom->addItem(kUsb);
    cbCom->addItem(kNut);
    pgCtrl->setCurrentIndex(0);
    cbEType->setCurrentIndex(0);

    // Only bindings with writes set copy typed text straight into their column; the delay boxes
    // reach tSet through delayBoxChanged instead.
    for (const TextBinding &b : texts_) {
        if (!b.writes) continue;
        const QString column = b.column;
        connect(b.edit, &QLineEdit::textChanged, this, [this, column](const QString &text) {
            // Text set from the row while loading_ is raised is not written back. Outside an edit,
            // typing changes only the control.
            if (!loading_ && editing()) guarded([&] { db_.tSet.setValue(column, text); });
        });
    }
    for (DataCheckBox *box : checks_) {
        connect(box, &QCheckBox::toggled, this, [this, box](bool on) {
            if (!loading_ && editing()) guarded([&] { db_.tSet.setValue(box->fieldName(), on); });
        });
    }
    // The enabled-state handlers run on every toggle by the user, even outside an edit, but not
    // while the row is being loaded; FormActivate calls them itself after loading.
    const auto onToggle = [this](DataCheckBox *box, void (TfSettings::*handler)()) {
        connect(box, &QCheckBox::toggled, this, [this, handler] {
            if (!loading_) (this->*handler)();
        });
    };
    onToggle(ckEmail, &TfSettings::ckEmailClick);
    onToggle(ckShutWin, &TfSettings::ckShutWinClick);
    onToggle(ckExecuteApp, &TfSettings::ckExecuteAppClick);
    onToggle(ckWarning, &TfSettings::ckWarningClick);
    // activated fires only on a choice by the user, not on setCurrentIndex, and stores the item
    // text (e.g. "USB"). The visibility update runs even when no edit is running or the write
    // fails.
    connect(cbCom, &QComboBox::activated, this, [this](int index) {
        if (editing()) guarded([&] { db_.tSet.setValue(cbCom->fieldName(), cbCom->itemText(index)); });
        cbComChange();
    });
    connect(cbEType, &QComboBox::currentIndexChanged, this, &TfSettings::cbETypeChange);
    connect(udAC, &UpDown::clicked, this, &TfSettings::udACClick);
    connect(udBat, &UpDown::clicked, this, &TfSettings::udBatClick);
    connect(udApp, &UpDown::clicked, this, &TfSettings::udAppClick);
    connect(udWarnTimer, &UpDown::clicked, this, &TfSettings::udWarnTimerClick);
    // textEdited fires only on typing, not on setText from loadControls or refreshColumn, so
    // loading the row does not feed back into the up-downs.
    connect(edACTimer, &QLineEdit::textEdited, this, &TfSettings::edACTimerChg);
    connect(edBatTimer, &QLineEdit::textEdited, this, &TfSettings::edBatTimerChange);
    // Focus leaving these boxes derives the other sender fields; see eventFilter.
    for (QLineEdit *box : {edSenderEmail, edSenderServer, edSenderCount})
        box->installEventFilter(this);
    connect(cbMailSecurity, &QComboBox::activated, this, &TfSettings::cbMailSecurityChange);
    connect(btTestMail, &QPushButton::clicked, this, &TfSettings::btTestMailClick);
    connect(btExecuteApp, &QPushButton::clicked, this, &TfSettings::btExecuteAppClick);
    connect(btAdd, &QPushButton::clicked, this, &TfSettings::btAddClick);
    connect(btMod, &QPushButton::clicked, this, &TfSettings::btModClick);
    connect(btDel, &QPushButton::clicked, this, &TfSettings::btDelClick);
    connect(lbEmails, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem *item) { recipientCellChanged(item->row(), item->column()); });
    connect(lbEmails, &QTableWidget::currentCellChanged, this,
            [this](int row, int, int previousRow, int) { recipientCurrentChanged(row, previousRow); });
    connect(lbEmails, &QTableWidget::cellClicked, this, &TfSettings::EditEType);
    connect(lbEmails, &RecipientGrid::keyPressed, this, &TfSettings::EditEType);
    connect(lbEmails, &RecipientGrid::insertRequested, this, &TfSettings::insertRecipient);
    // The grid's delete request removes the row only when the box answers kIdOk.
    connect(lbEmails, &RecipientGrid::deleteRequested, this, [this] {
        deleteRecipient(QStringLiteral("Delete record?"), mb::kOkCancel | mb::kIconQuestion, mb::kIdOk);
    });
    connect(Button1, &QPushButton::clicked, this, &TfSettings::Button1Click);
    // Cancel goes through reject to done, which keeps the pending recipient and then throws away
    // the settings edit.
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

TfSettings::~TfSettings() = default;

// ---- the edit of the settings row ----

bool TfSettings::editing() const
{
    // True between tSet.edit() and a post or cancel; FormActivate and Button1Click reopen it.
    return db_.tSet.isOpen() && db_.tSet.state() == RecordSet::State::Edit;
}

void TfSettings::loadControls()
{
    // With a closed set or no row, the controls keep what they show.
    if (!db_.tSet.isOpen() || db_.tSet.eof()) return;
    Loading loading(loading_);
    for (const TextBinding &b : texts_)
        b.edit->setText(db_.tSet.asString(b.column));
    for (DataCheckBox *box : checks_)
        box->setChecked(db_.tSet.asBool(box->fieldName()));
    // A port that is no longer offered shows as no choice, and stays stored.
    cbCom->setCurrentIndex(cbCom->findText(db_.tSet.asString(cbCom->fieldName()), Qt::MatchExactly));
    loadMailSecurity();
    loadUpsOffDelay();
}

// Shows a column's new value after a handler wrote it. The Loading scope keeps the control's own
// handlers from writing the value a second time.
void TfSettings::refreshColumn(const QString &column)
{
    Loading loading(loading_);
    for (const TextBinding &b : texts_)
        if (b.column == column) b.edit->setText(db_.tSet.asString(column));
    for (DataCheckBox *box : checks_)
        if (box->fieldName() == column) box->setChecked(db_.tSet.asBool(column));
}

// Outside an edit this does nothing and raises no error, so a handler's change then is not stored.
void TfSettings::setColumn(Setting column, const QVariant &value)
{
    if (!editing()) return;
    db_.tSet.setValue(SettingColumnName(column), value);
    refreshColumn(SettingColumnName(column));
}

int TfSettings::intColumn(Setting column) const
{
    // Reads the edit buffer, so it sees values setColumn has just written.
    return db_.tSet.asInt(SettingColumnName(column));
}

void TfSettings::FormActivate()
{
    // Back from a box or the chooser of this dialog: the edit goes on.
    if (editing()) return;
    // edit() comes first so that setColumn can work. The controls are loaded before the click
    // handlers because those read the check boxes' states. The up-down positions are set last from
    // the stored delays.
    guarded([this] {
        db_.tSet.edit();
        edHidDevName->refresh();
        loadControls();
        loadLanguageChoice();
        cbComChange();
        ckEmailClick();
        ckShutWinClick();
        ckExecuteAppClick();
        ckWarningClick();
        cbETypeChange();
        udAC->setPosition(intColumn(Setting::iACTimer));
        udBat->setPosition(intColumn(Setting::iBatTimer));
        udApp->setPosition(intColumn(Setting::iAppTimer));
        udWarnTimer->setPosition(intColumn(Setting::iWarnTimer));
    });
}

void TfSettings::FormDeactivate()
{
    if (!editing()) return;
    guarded([this] {
        // The cancel affects only tSet; recipient rows are edited in tEmails and stay as they are.
        db_.tSet.cancel();
        loadControls();
    });
}

// WindowActivate also arrives when a box of this dialog closes; FormActivate then returns at once
// because the edit is still running.
bool TfSettings::event(QEvent *event)
{
    // Coming back after another window of the program ended the edit starts
    // a new one; coming back from anywhere else goes on with the running one.
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(event);
}

void TfSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // FormActivate runs after the base class has shown the window. If a WindowActivate follows,
    // the second call finds the edit running and returns.
    CentreOnDesktop(this);
    // A window manager may keep a dialog opened from the tray from becoming
    // active; the edit must run all the same, or the user's changes would be
    // dropped silently.
    FormActivate();
}

void TfSettings::done(int result)
{
    // The recipient being typed in is kept whichever way the dialog closes.
    lbEmails->commitOpenEditor();
    guarded([this] { storePendingRecipient(); });
    QDialog::done(result);
    // After OK, Button1Click has already posted and reopened the edit, so this cancel finds
    // nothing pending. After Cancel or a close, it drops the user's changes.
    FormDeactivate();
}

void TfSettings::Button1Click()
{
    // A failed post leaves the dialog open and still in edit.
    try {
        db_.tSet.post();
    } catch (const std::exception &error) {
        // Nothing else runs and the edits stay for the user to correct.
        report(error);
        return;
    }
    // A language file that cannot be written is told; the settings go on.
    guarded([this] { storeLanguageChoice(); });
    // The row is reread and a new edit opened, then the host applies the stored display, link and
    // server settings. Failures are reported, and the dialog still closes.
    guarded([this] {
        db_.tSet.requery();
        db_.tSet.edit();
        host_.ApplyDisplaySettings();
        host_.SelectLink();
        host_.ApplyServerSettings();
        // A running countdown restarts from now with the new delay: the battery one uses udBat's
        // position in seconds, the other udAC's in minutes. For example, udAC at 5 gives now plus
        // 300 s, with the multiplication done in 64 bits.
        if (alerts_.CountdownRunning()) {
            const QDateTime now = clock_.Now();
            alerts_.SetShutdownTime(alerts_.BatteryCountdown() ? now.addSecs(udBat->position())
                                                               : now.addSecs(qint64(udAC->position()) * 60));
            // An unticked ckShutWin calls CancelClose on the running countdown.
            if (!ckShutWin->isChecked()) alerts_.CancelClose();
        }
    });
    // Reached even when a step inside guarded failed and was reported.
    accept();
}

// ---- visibility and enabled states ----

void TfSettings::cbComChange()
{
    // With no current item (a stored port no longer offered), neither the HID row nor the NUT note
    // is shown.
    const bool usb = cbCom->currentIndex() >= 0 && cbCom->currentText() == kUsb;
    lHIDDevName->setVisible(usb);
    edHidDevName->setVisible(usb);
    lNutOnPage->setVisible(cbCom->currentIndex() >= 0 && cbCom->currentText() == kNut);
}

void TfSettings::ckEmailClick()
{
    const bool on = ckEmail->isChecked();
    // Every mail control follows ckEmail alone.
    const QList<QWidget *> controls = {
        lSenderName,   edSenderName, lSenderEmail, edSenderEmail, lSenderServer, edSenderServer, lSenderCount,
        edSenderCount, lSenderPwd,   edSenderPwd,  ckSSL,         gbEmailList,   lEState,        cbEType,
        lbEmails,      btAdd,        btMod,        btDel,         lMailSecurity, cbMailSecurity, btTestMail};
    for (QWidget *w : controls)
        w->setEnabled(on);
}

void TfSettings::ckShutWinClick()
{
    const bool on = ckShutWin->isChecked();
    const QList<QWidget *> controls = {lACTimer,   lACcell, edACTimer,  udAC,         lBatTimer, lBatcell,
                                       edBatTimer, udBat,   ckAutoSave, ckExecuteApp, ckShutUPS};
    for (QWidget *w : controls)
        w->setEnabled(on);
    // The program controls need both boxes ticked. ckShutUPSClick then applies its own rule to the
    // switch-off delay row.
    const bool program = on && ckExecuteApp->isChecked();
    btExecuteApp->setEnabled(program);
    edExecuteApp->setEnabled(program);
    ckShutUPSClick();
}

void TfSettings::ckExecuteAppClick()
{
    // For example, ckShutWin off and ckExecuteApp on leaves all four disabled.
    const bool program = ckShutWin->isChecked() && ckExecuteApp->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(btExecuteApp), static_cast<QWidget *>(edExecuteApp),
                       static_cast<QWidget *>(edAppTimer), static_cast<QWidget *>(udApp)})
        w->setEnabled(program);
}

void TfSettings::ckWarningClick()
{
    const bool on = ckWarning->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(lWarn1), static_cast<QWidget *>(lWarn2),
                       static_cast<QWidget *>(edWarnTimer), static_cast<QWidget *>(udWarnTimer)})
        w->setEnabled(on);
}

void TfSettings::btExecuteAppClick()
{
    QString file;
    {
        // Counting the chooser as open keeps OtherWindowWatch from ending the edit while it is
        // shown; the count drops before the path is stored.
        ChildDialog open(childDialogs_);
        file = chooseFile_(this);
    }
    // The chosen file is stored as an absolute path; an empty result leaves the column unchanged.
    if (!file.isEmpty())
        guarded([&] { setColumn(Setting::sExecuteApp, QFileInfo(file).absoluteFilePath()); });
}

// ---- delays ----

void TfSettings::udACClick()
{
    guarded([this] {
        setColumn(Setting::iACTimer, udAC->position());
        // The program delay is kept at or below the AC delay. For example, lowering AC to 3 while
        // the program delay is 5 stores 3 for both; the comparison uses the stored values.
        const int ac = intColumn(Setting::iACTimer);
        if (ac < intColumn(Setting::iAppTimer)) setColumn(Setting::iAppTimer, ac);
    });
}

void TfSettings::udBatClick()
{
    guarded([this] { setColumn(Setting::iBatTimer, udBat->position()); });
}

void TfSettings::udAppClick()
{
    // The same rule from the other side: asking for 10 with AC at 5 puts the up-down back to 5
    // before storing.
    if (udApp->position() > udAC->position()) udApp->setPosition(udAC->position());
    guarded([this] { setColumn(Setting::iAppTimer, udApp->position()); });
}

void TfSettings::udWarnTimerClick()
{
    guarded([this] { setColumn(Setting::iWarnTimer, udWarnTimer->position()); });
}

void TfSettings::delayBoxChanged(QLineEdit *box, UpDown *upDown, int maximum, void (TfSettings::*click)())
{
    const QString text = box->text();
    // Half-typed texts wait for the next key.
    if (text.isEmpty() || text == QStringLiteral("-")) return;
    bool ok = false;
    const int value = text.toInt(&ok);
    // Text such as "12a" is reported, and the up-down and row stay unchanged.
    if (!ok) {
        report(
            std::invalid_argument(QStringLiteral("\"%1\" is not a whole number.").arg(text).toStdString()));
        return;
    }
    // Out-of-range values are clamped: "90" in the battery box gives 60 and "-5" gives 0. The
    // click handler then stores the value as if the up-down had been clicked.
    upDown->setPosition(std::clamp(value, 0, maximum));
    (this->*click)();
}

void TfSettings::edACTimerChg()
{
    // The AC delay counts minutes, as Button1Click uses it, up to 2000; the battery delay counts
    // seconds, up to 60.
    delayBoxChanged(edACTimer, udAC, 2000, &TfSettings::udACClick);
}

void TfSettings::edBatTimerChange()
{
    delayBoxChanged(edBatTimer, udBat, 60, &TfSettings::udBatClick);
}

// ---- mail account ----

bool TfSettings::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving a box means another control taking the focus, not the window
    // losing it to a box or another window.
    const auto leaving = [event] {
        // The cast holds only because the lambda is called after the FocusOut check.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
    };
    if (event->type() == QEvent::FocusOut && leaving()) {
        if (watched == edSenderEmail) edSenderEmailExit();
        if (watched == edSenderServer || watched == edSenderCount) edSenderCountExit();
    }
    // Events are never swallowed; the boxes still receive them.
    return QDialog::eventFilter(watched, event);
}

void TfSettings::edSenderEmailExit()
{
    const QString address = edSenderEmail->text();
    // An empty address, or one without '@', derives nothing.
    const qsizetype at = address.indexOf(u'@');
    if (address.isEmpty() || at < 0) return;
    guarded([&] {
        if (edSenderServer->text().isEmpty())
            setColumn(Setting::sSenderServer, QStringLiteral("smtp.") + address.mid(at + 1, 256));
        if (edSenderCount->text().isEmpty()) setColumn(Setting::sSenderCount, address.left(at));
    });
}

void TfSettings::edSenderCountExit()
{
    // The address is derived from the account and server only while the address box is empty.
    if (!edSenderEmail->text().isEmpty()) return;
    const QString account = edSenderCount->text();
    // The server's port (smtp.example.com:587) is not part of the domain.
    const std::optional<SmtpServerAddress> server = parseServerField(edSenderServer->text());
    QString domain = (server ? server->host : edSenderServer->text()).toLower();
    if (domain.left(5) == QStringLiteral("smtp.")) domain = domain.mid(5, 256);
    // Only a whole address is derived: one made from a half-filled pair
    // ("@example.com") would stop the address from being derived once the
    // other box is filled.
    if (account.isEmpty() || domain.isEmpty()) return;
    guarded([&] { setColumn(Setting::sSenderEmail, account + u'@' + domain); });
}

// ---- errors and questions ----

int TfSettings::askQuestion(const QString &text, int style)
{
    // Returns the button the box reports, such as mb::kIdOk, which deleteRecipient compares with
    // its yes value.
    ChildDialog open(childDialogs_);
    return boxes_.Show(this, text, kCaption, style);
}

void TfSettings::report(const std::exception &error)
{
    // Counted as a child, so the box does not end the running edit.
    ChildDialog open(childDialogs_);
    boxes_.Show(this, QString::fromUtf8(error.what()), kCaption, mb::kOk | mb::kIconError);
}
