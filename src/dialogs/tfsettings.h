// The settings dialog: the settings row on five pages and the alert-mail recipients.
#pragma once

#include "devices/hiddevicelist.h"
#include "store/settingscolumns.h"

#include <QDialog>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

class Alerts;
class AppDatabase;
class Clock;
class DataCheckBox;
class DataComboBox;
class HidNameBox;
class MessageBoxes;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class RecipientGrid;
class SettingsHost;
class UpDown;

// Edits the live row of tSet: the edit starts when the dialog becomes the
// active window, OK stores it, and any other way out (or another window of the
// program becoming active) throws it away. Message boxes and the file chooser
// opened by the dialog itself do not end the edit. The recipient list is edited
// row by row in tEmails and is not covered by OK or Cancel.
class TfSettings : public QDialog
{
    Q_OBJECT
public:
    // The serial ports offered besides "USB" and "NUT"; a failure (no ports) gives none.
    using PortLister = std::function<QStringList()>;
    // Asks for the external program; an empty result means none was chosen.
    using FileChooser = std::function<QString(QWidget *owner)>;
    // The HID devices attached now, offered in the USB product-name box; read
    // when the edit starts and when the box's list opens.
    using HidLister = std::function<std::vector<HidDeviceEntry>()>;

    TfSettings(QWidget *parent, AppDatabase &db, SettingsHost &host, Alerts &alerts, MessageBoxes &boxes,
               Clock &clock, PortLister listPorts = DefaultPortLister(), FileChooser chooseFile = {},
               HidLister listHid = DefaultHidLister());
    ~TfSettings() override;

    static PortLister DefaultPortLister();
    static HidLister DefaultHidLister();

    // The form's handlers, as the window's events and controls call them.
    void FormActivate();
    void FormDeactivate();
    void Button1Click();
    void cbComChange();
    void ckEmailClick();
    void ckShutWinClick();
    void ckExecuteAppClick();
    void ckWarningClick();
    void btExecuteAppClick();
    void cbETypeChange();
    void btAddClick();
    void btModClick();
    void btDelClick();
    void EditEType();
    void udACClick();
    void udBatClick();
    void udAppClick();
    void udWarnTimerClick();
    void edACTimerChg();
    void edBatTimerChange();
    void edSenderEmailExit();
    void edSenderCountExit();
    // The connection security chosen (its index is the stored value).
    void cbMailSecurityChange(int index);
    // Sends a test mail with the values being edited; the outcome in a box.
    void btTestMailClick();
    // The UPS's switch-off delay is offered only while the UPS is switched off.
    void ckShutUPSClick();
    // Shows whether the NUT address can be read.
    void edNutRemoteChange();
    // Marks a NUT server field that cannot be read and warns of a server
    // open to the network without an allow list or behind a known password.
    void edNutServerChange();

    void done(int result) override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct TextBinding
    {
        QLineEdit *edit;
        QString column;
        bool writes; // false: only handlers change the column (delay boxes, read-only boxes)
    };

    void buildGeneralPage(QWidget *page);
    // The language drop-down: the files offered, and the choice written on OK.
    void buildLanguageChoice(QWidget *page);
    void loadLanguageChoice();
    void storeLanguageChoice();
    void buildMailPage(QWidget *page);
    void buildShutdownPage(QWidget *page);
    void buildWarningPage(QWidget *page);
    void buildMailSecurityRow(QWidget *page);
    void loadMailSecurity();
    void buildUpsOffDelayRow(QWidget *page);
    void loadUpsOffDelay();
    void buildNutPage(QWidget *page);
    // Controls named and limited as the settings columns declare them.
    QLineEdit *boundEdit(QWidget *parent, const char *name, Setting column, bool writes);
    QLineEdit *boundEdit(QWidget *parent, Setting column);
    DataCheckBox *boundCheck(QWidget *parent, const QString &text, Setting column);
    UpDown *boundUpDown(QWidget *parent, Setting column);
    // A label with the edit of `column` beside it (its buddy), as the pages
    // lay them out in rows and columns.
    struct LabelledEdit
    {
        QLabel **label;
        const char *labelName;
        QString text;
        QLineEdit **edit;
        Setting column;
        int x, y, labelWidth, editWidth;
    };
    void placeLabelledEdits(QWidget *parent, std::initializer_list<LabelledEdit> fields);
    static QLabel *fieldLabel(QWidget *parent, const char *name, const QString &text, int x, int y,
                              int width);
    // Typed text shown as "*".
    static void hidePassword(QLineEdit *edit);
    void fillPortChoices();

    bool editing() const;
    void loadControls();
    void refreshColumn(const QString &column);
    void setColumn(Setting column, const QVariant &value);
    int intColumn(Setting column) const;
    void delayBoxChanged(QLineEdit *box, UpDown *upDown, int maximum, void (TfSettings::*click)());
    // A box of this dialog (a question, or a notice with OK alone).
    int askQuestion(const QString &text, int style);
    void report(const std::exception &error);
    // Runs f; a failure is reported to the user and the program goes on.
    template <typename F> void guarded(F &&f)
    {
        try {
            f();
        } catch (const std::exception &error) {
            report(error);
        }
    }

    // recipient list
    void fillRecipients();
    void moveRecipientTo(int row);
    void dropUntouchedInsert();
    void storePendingRecipient();
    void recipientCellChanged(int row, int column);
    void recipientCurrentChanged(int row, int previousRow);
    void insertRecipient();
    void deleteRecipient(const QString &question, int style, int yes);
    int insertRow() const;

    AppDatabase &db_;
    SettingsHost &host_;
    Alerts &alerts_;
    MessageBoxes &boxes_;
    Clock &clock_;
    FileChooser chooseFile_;
    HidLister listHid_;

    std::vector<TextBinding> texts_;
    std::vector<DataCheckBox *> checks_;
    bool loading_ = false;       // controls are being set from the row
    int childDialogs_ = 0;       // boxes or choosers of this dialog are open
    bool insertTouched_ = false; // the pending new recipient has been typed in
    int recipientRow_ = -1;      // grid row the record set's cursor is on
    QString languageShown_;      // the language the drop-down showed when the edit began

public:
    // Components, named as the language file knows them.
    QTabWidget *pgCtrl;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4, *TabSheet5;
    QPushButton *Button1, *Button2;
    // general
    QLabel *Label1, *Label2, *Label3, *lHIDDevName, *lNutOnPage;
    DataComboBox *cbCom;
    QLabel *lLang, *lLangNote;
    QComboBox *cbLang;
    HidNameBox *edHidDevName;
    DataCheckBox *ckSysNoClose, *ckStayOnTop, *ckSysNoTB;
    // mail
    DataCheckBox *ckEmail, *ckSSL;
    QLabel *lSenderName, *lSenderEmail, *lSenderServer, *lSenderCount, *lSenderPwd, *lEState;
    QLineEdit *edSenderName, *edSenderEmail, *edSenderServer, *edSenderCount, *edSenderPwd;
    QGroupBox *gbEmailList;
    QComboBox *cbEType;
    RecipientGrid *lbEmails;
    QPushButton *btAdd, *btMod, *btDel;
    QLabel *lMailSecurity;
    QComboBox *cbMailSecurity;
    QPushButton *btTestMail;
    // shutdown
    DataCheckBox *ckShutWin, *ckExecuteApp, *ckAutoSave, *ckShutUPS;
    QLabel *lACTimer, *lACcell, *lBatTimer, *lBatcell, *lAppTimer, *lAppcell;
    QLineEdit *edACTimer, *edBatTimer, *edExecuteApp, *edAppTimer;
    UpDown *udAC, *udBat, *udApp;
    QPushButton *btExecuteApp;
    QLabel *lUpsOffDelay, *lUpsOffcell;
    QSpinBox *seUpsOffDelay;
    // warnings
    QGroupBox *gbMessage;
    QLabel *Label10, *Label11, *Label12, *Label13, *lWarn1, *lWarn2;
    QLineEdit *DBEdit1, *DBEdit2, *DBEdit3, *DBEdit4, *edWarnTimer;
    DataCheckBox *ckWarning;
    UpDown *udWarnTimer;
    // NUT
    QGroupBox *gbNutRemote;
    QLabel *lNutRemoteUse, *lNutRemote, *lNutRemoteUser, *lNutRemotePwd, *lNutRemoteBad;
    QLineEdit *edNutRemote, *edNutRemoteUser, *edNutRemotePwd;
    QGroupBox *gbNutServer;
    DataCheckBox *ckNutServer;
    QLabel *lNutListen, *lNutUpsName, *lNutUser, *lNutPwd, *lNutAllow, *lNutOpen, *lNutKnownPwd, *lNutNoPwd;
    QLineEdit *edNutListen, *edNutUpsName, *edNutUser, *edNutPwd, *edNutAllow;
};
