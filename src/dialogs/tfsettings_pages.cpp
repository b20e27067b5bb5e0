// The settings dialog's first four pages: every control at its fixed place, with its built-in text.
#include "dialogs/hidnamebox.h"
#include "dialogs/recipientgrid.h"
#include "dialogs/tfsettings.h"
#include "dialogs/updown.h"
#include "ui/widgets.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>

namespace {

// The object name is set before the object is returned, so a call can create, name and assign in
// one expression.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

// Every label made here is 22 pixels high, the same height as the edits placed beside it.
QLabel *label(QWidget *parent, const char *name, const QString &text, int x, int y, int width)
{
    auto *l = named(new QLabel(text, parent), name);
    l->setGeometry(x, y, width, 22);
    return l;
}

// The delay boxes take digits and signs only; what they hold is checked by
// their handlers, which report texts that are not whole numbers.
void delayBox(QLineEdit *box, int maxLength)
{
    // The lengths match the upper bounds shown in the labels: "2000" has four digits and "60" has
    // two. Signs also take up room, so the validator lets in texts such as "-1" or "+5" that the
    // handlers must then reject.
    box->setMaxLength(maxLength);
    box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+0-9]*")), box));
}

void readOnlyBox(QLineEdit *box)
{
    box->setReadOnly(true);
}

} // namespace

// Records the edit in texts_ with its column name and the writes flag. The delay boxes pass false
// here, while every edit created through placeLabelledEdits passes true through the overload
// below.
QLineEdit *TfSettings::boundEdit(QWidget *parent, const char *name, Setting column, bool writes)
{
    auto *edit = named(new QLineEdit(parent), name);
    texts_.push_back({edit, SettingColumnName(column), writes});
    return edit;
}

QLineEdit *TfSettings::boundEdit(QWidget *parent, Setting column)
{
    // The edit's object name is the control name declared for the column.
    return boundEdit(parent, ColumnOf(column).control, column, true);
}

DataCheckBox *TfSettings::boundCheck(QWidget *parent, const QString &text, Setting column)
{
    // The check box is bound by field name and listed in checks_. A box that is hidden afterwards
    // stays in that list all the same.
    auto *box = named(new DataCheckBox(text, parent), ColumnOf(column).control);
    box->setFieldName(SettingColumnName(column));
    checks_.push_back(box);
    return box;
}

UpDown *TfSettings::boundUpDown(QWidget *parent, Setting column)
{
    const SettingColumn &declared = ColumnOf(column);
    // The range comes from the column declaration, so the arrows cannot step outside the declared
    // bounds. An UpDown is not recorded in texts_ or checks_.
    auto *upDown = named(new UpDown(parent), declared.control);
    upDown->setRange(declared.minimum, declared.maximum);
    return upDown;
}

void TfSettings::buildGeneralPage(QWidget *page)
{
    Label1 = label(page, "Label1", QStringLiteral("设备连接端口选择："), 12, 10, 300);
    Label3 = label(page, "Label3", QStringLiteral("请选择UPS设备连接端口名称："), 28, 38, 210);
    cbCom = named(new DataComboBox(page), ColumnOf(Setting::sCOM).control);
    cbCom->setFieldName(SettingColumnName(Setting::sCOM));
    cbCom->setGeometry(250, 38, 200, 22);
    lHIDDevName = label(page, "lHIDDevName", QStringLiteral("请输入USB设备连接标识名称："), 28, 68, 210);
    // The name box is given listHid_. Its inner line edit, not the box itself, is what texts_
    // binds to the column.
    edHidDevName = named(new HidNameBox(page, listHid_), ColumnOf(Setting::shidDevName).control);
    edHidDevName->setGeometry(250, 68, 200, 22);
    texts_.push_back({edHidDevName->lineEdit(), SettingColumnName(Setting::shidDevName), true});
    lHIDDevName->setBuddy(edHidDevName);
    // in the place of the USB name when the link is NUT
    lNutOnPage = label(page, "lNutOnPage", QStringLiteral("NUT服务器与登录: 见NUT页"), 28, 68, 420);
    Label2 = label(page, "Label2", QStringLiteral("程序操作选项："), 12, 110, 300);
    ckSysNoClose = boundCheck(page, QStringLiteral("关闭主窗口时，不退出系统(在系统托盘显示图标)."),
                              Setting::bSysNoClose);
    ckSysNoClose->setGeometry(28, 138, 480, 22);
    ckStayOnTop = boundCheck(page, QStringLiteral("主窗口总是显示在最前面。"), Setting::bSysStayOnTop);
    ckStayOnTop->setGeometry(28, 164, 480, 22);
    // The taskbar setting has no meaning the user could check here; only the stored value counts.
    ckSysNoTB = boundCheck(page, QStringLiteral("不在任务栏显示程序图标。"), Setting::bSysNoTB);
    ckSysNoTB->setGeometry(28, 190, 480, 22);
    // The box is created and bound like the others, only never shown, so its stored value is still
    // loaded and written.
    ckSysNoTB->setVisible(false);
    buildLanguageChoice(page);
}

void TfSettings::buildMailPage(QWidget *page)
{
    ckEmail = boundCheck(page, QStringLiteral("启用电子邮件发送警报功能(&P)"), Setting::bEMAIL);
    ckEmail->setGeometry(12, 8, 400, 22);

    // Two columns of label and box.
    placeLabelledEdits(page, {
                                 {&lSenderName, "lSenderName", QStringLiteral("发送人姓名(&N)："),
                                  &edSenderName, Setting::sSenderName, 12, 38, 128, 126},
                                 {&lSenderEmail, "lSenderEmail", QStringLiteral("电子邮箱地址(&E)："),
                                  &edSenderEmail, Setting::sSenderEmail, 276, 38, 128, 126},
                                 {&lSenderServer, "lSenderServer", QStringLiteral("电子邮箱服务器(&S)："),
                                  &edSenderServer, Setting::sSenderServer, 12, 66, 128, 126},
                                 {&lSenderCount, "lSenderCount", QStringLiteral("用户帐号(&C)："),
                                  &edSenderCount, Setting::sSenderCount, 276, 66, 128, 126},
                                 {&lSenderPwd, "lSenderPwd", QStringLiteral("用户密码(&W)："), &edSenderPwd,
                                  Setting::sSenderPassword, 12, 94, 128, 126},
                             });
    hidePassword(edSenderPwd);
    ckSSL = boundCheck(page, QStringLiteral("服务器启用密码认证(&R)"), Setting::bSSL);
    ckSSL->setGeometry(276, 94, 250, 22);
    // The security row and the test button fill the line at y 120 to 122, between the password row
    // and the address list.
    buildMailSecurityRow(page);

    gbEmailList = named(new QGroupBox(QStringLiteral("电子邮件地址列表"), page), "gbEmailList");
    gbEmailList->setGeometry(8, 152, 528, 182);
    lEState = label(gbEmailList, "lEState", QStringLiteral("异常状况(&K)"), 12, 22, 90);
    cbEType = named(new QComboBox(gbEmailList), "cbEType");
    // The item order matters: cbETypeChange casts the current index to MailEvent for the filter,
    // and new rows store it as ETYPE.
    cbEType->addItems({QStringLiteral("所有事件"), QStringLiteral("市电断电"), QStringLiteral("市电恢复"),
                       QStringLiteral("电池电压低"), QStringLiteral("低电压恢复")});
    cbEType->setGeometry(104, 22, 150, 22);
    lEState->setBuddy(cbEType);
    lbEmails = named(new RecipientGrid(gbEmailList), "lbEmails");
    lbEmails->setColumnTitles({QStringLiteral("姓名"), QStringLiteral("邮箱地址")});
    lbEmails->setGeometry(12, 52, 416, 120);
    lbEmails->setColumnWidth(0, 130);
    lbEmails->setColumnWidth(1, 250);
    // Row height is 22, like the edits on the rest of the page.
    lbEmails->verticalHeader()->setDefaultSectionSize(22);
    btAdd = named(new QPushButton(QStringLiteral("添加(&A)"), gbEmailList), "btAdd");
    btAdd->setGeometry(438, 52, 80, 26);
    btMod = named(new QPushButton(QStringLiteral("修改(&M)"), gbEmailList), "btMod");
    btMod->setGeometry(438, 84, 80, 26);
    btDel = named(new QPushButton(QStringLiteral("删除(&D)"), gbEmailList), "btDel");
    btDel->setGeometry(438, 116, 80, 26);
}

void TfSettings::buildShutdownPage(QWidget *page)
{
    ckShutWin = boundCheck(page, QStringLiteral("关闭Windows操作系统(&W)"), Setting::bShutWinOS);
    ckShutWin->setGeometry(12, 8, 400, 22);

    struct Delay
    {
        QLabel **label;
        const char *labelName;
        QString text;
        QLineEdit **box;
        const char *boxName;
        Setting column;
        UpDown **upDown;
        QLabel **unit;
        const char *unitName;
        QString unitText;
        int x;
        int y;
    };
    // Each entry names the member pointers to fill, so the loop below assigns the dialog's fields
    // through them.
    const Delay delays[] = {
        {&lACTimer, "lACTimer", QStringLiteral("市电断电后，延缓关机时间(0 - 2000)"), &edACTimer, "edACTimer",
         Setting::iACTimer, &udAC, &lACcell, "lACcell", QStringLiteral("分钟"), 28, 38},
        {&lBatTimer, "lBatTimer", QStringLiteral("电池电量低后，延缓关机时间(0 - 60)"), &edBatTimer,
         "edBatTimer", Setting::iBatTimer, &udBat, &lBatcell, "lBatcell", QStringLiteral("秒。"), 28, 66},
        {&lAppTimer, "lAppTimer", QStringLiteral("程序执行持续时间：(0 - 15)"), &edAppTimer, "edAppTimer",
         Setting::iAppTimer, &udApp, &lAppcell, "lAppcell", QStringLiteral("分钟"), 44, 158},
    };
    // Each label is 280 - x wide so that it ends at 280 and the box starts at 290. For example, x
    // 28 gives 252 and x 44 gives 236. The up-down sits right of the box at 342, and the unit
    // label at 364.
    for (const Delay &d : delays) {
        *d.label = label(page, d.labelName, d.text, d.x, d.y, 280 - d.x);
        *d.box = boundEdit(page, d.boxName, d.column, false);
        (*d.box)->setGeometry(290, d.y, 52, 22);
        *d.upDown = boundUpDown(page, d.column);
        (*d.upDown)->setGeometry(342, d.y, 16, 22);
        *d.unit = label(page, d.unitName, d.unitText, 364, d.y, 80);
    }
    delayBox(edACTimer, 4);
    delayBox(edBatTimer, 2);
    // The application-time box takes no typing; its value can change only through udApp.
    readOnlyBox(edAppTimer);

    ckExecuteApp = boundCheck(page, QStringLiteral("关机前执行外部应用程序"), Setting::bExecuteApp);
    ckExecuteApp->setGeometry(28, 100, 400, 22);
    edExecuteApp = boundEdit(page, Setting::sExecuteApp);
    edExecuteApp->setGeometry(44, 128, 400, 22);
    // The program path and its button start disabled, whatever ckExecuteApp holds at this point.
    edExecuteApp->setEnabled(false);
    btExecuteApp = named(new QPushButton(QStringLiteral("设置(&T)"), page), "btExecuteApp");
    btExecuteApp->setGeometry(452, 126, 80, 26);
    btExecuteApp->setEnabled(false);
    ckAutoSave = boundCheck(page, QStringLiteral("自动存档"), Setting::bAutoSave);
    ckAutoSave->setGeometry(28, 194, 400, 22);
    ckShutUPS = boundCheck(page, QStringLiteral("关闭UPS设备"), Setting::bShutUPS);
    ckShutUPS->setGeometry(28, 222, 400, 22);
    // This must come after ckShutUPS exists, because the row connects that box's toggled signal to
    // ckShutUPSClick.
    buildUpsOffDelayRow(page);
}

void TfSettings::buildWarningPage(QWidget *page)
{
    gbMessage = named(new QGroupBox(QStringLiteral("消息内容"), page), "gbMessage");
    gbMessage->setGeometry(8, 8, 528, 152);
    placeLabelledEdits(
        gbMessage,
        {
            {&Label10, "Label10", QStringLiteral("市电中断："), &DBEdit1, Setting::sACOff, 12, 26, 100, 400},
            {&Label11, "Label11", QStringLiteral("市电恢复："), &DBEdit2, Setting::sACOn, 12, 56, 100, 400},
            {&Label12, "Label12", QStringLiteral("电池电量低："), &DBEdit3, Setting::sBatDown, 12, 86, 100,
             400},
            {&Label13, "Label13", QStringLiteral("电池电量恢复："), &DBEdit4, Setting::sBatUp, 12, 116, 100,
             400},
        });

    ckWarning = boundCheck(page, QStringLiteral("启动警告信息显示窗口(&P)"), Setting::bWarning);
    ckWarning->setGeometry(12, 172, 400, 22);
    lWarn1 = label(page, "lWarn1", QStringLiteral("警告信息间隔时间(&S)："), 28, 202, 170);
    edWarnTimer = boundEdit(page, "edWarnTimer", Setting::iWarnTimer, false);
    edWarnTimer->setGeometry(200, 202, 52, 22);
    readOnlyBox(edWarnTimer);
    udWarnTimer = boundUpDown(page, Setting::iWarnTimer);
    // The position is set after boundUpDown has set the range, so 15 is checked against the
    // declared bounds.
    udWarnTimer->setPosition(15);
    udWarnTimer->setGeometry(252, 202, 16, 22);
    lWarn1->setBuddy(udWarnTimer);
    lWarn2 = label(page, "lWarn2", QStringLiteral("秒"), 274, 202, 60);
}

void TfSettings::placeLabelledEdits(QWidget *parent, std::initializer_list<LabelledEdit> fields)
{
    // Each edit starts where its label ends: x plus labelWidth. For example, 12 + 128 = 140, the
    // same x as the security combo on the mail page.
    for (const LabelledEdit &f : fields) {
        *f.label = label(parent, f.labelName, f.text, f.x, f.y, f.labelWidth);
        *f.edit = boundEdit(parent, f.column);
        (*f.edit)->setGeometry(f.x + f.labelWidth, f.y, f.editWidth, 22);
        (*f.label)->setBuddy(*f.edit);
    }
}

// This exposes the file's private label helper to the dialog's other pages, such as the NUT page.
QLabel *TfSettings::fieldLabel(QWidget *parent, const char *name, const QString &text, int x, int y,
                               int width)
{
    return label(parent, name, text, x, y, width);
}

void TfSettings::hidePassword(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // This replaces any sheet the edit had before. It is the reason markBad is not used on
    // password edits.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
}
