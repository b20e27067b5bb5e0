// The settings dialog's NUT page: the UPS another machine serves (address, user, password) and its check;
// this UPS served to the other machines (listen, UPS name, login, allowed clients) and its warnings.
#include "dialogs/tfsettings.h"

#include "nut/nutremote.h"
#include "nutserver/nutserverconfig.h"
#include "ui/widgets.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace {

QLabel *nutLabel(QWidget *parent, const char *name, const QString &text, int x, int y, int width)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(x, y, width, 22);
    return l;
}

// A label said only when it applies, in the colour of a fault.
QLabel *nutWarning(QWidget *parent, const char *name, const QString &text, int y)
{
    QLabel *l = nutLabel(parent, name, text, 12, y, 504);
    l->setStyleSheet(QStringLiteral("color: #c00000"));
    l->setVisible(false);
    return l;
}

void hidePassword(QLineEdit *edit)
{
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
}

// The text of an edit that cannot be read is shown in the colour of a fault.
void markBad(QLineEdit *edit, bool bad)
{
    edit->setStyleSheet(bad ? QStringLiteral("color: #c00000") : QString());
}

struct Field
{
    QLabel **label;
    const char *labelName;
    QString text;
    QLineEdit **edit;
    Setting column;
    int x, y, labelWidth, editWidth;
};

} // namespace

void TfSettings::buildNutPage(QWidget *page)
{
    gbNutRemote = new QGroupBox(QStringLiteral("跟随网络上的UPS (NUT服务器)"), page);
    gbNutRemote->setObjectName(QStringLiteral("gbNutRemote"));
    gbNutRemote->setGeometry(8, 4, 528, 146);
    lNutRemoteUse = nutLabel(gbNutRemote, "lNutRemoteUse",
                             QStringLiteral("在一般设定页选择端口NUT时使用."), 12, 20, 500);
    const Field remote[] = {
        {&lNutRemote, "lNutRemote", QStringLiteral("UPS(名称@服务器[:端口])："), &edNutRemote,
         Setting::sNutRemote, 12, 44, 200, 300},
        {&lNutRemoteUser, "lNutRemoteUser", QStringLiteral("用户名："), &edNutRemoteUser,
         Setting::sNutRemoteUser, 12, 92, 200, 300},
        {&lNutRemotePwd, "lNutRemotePwd", QStringLiteral("密码："), &edNutRemotePwd,
         Setting::sNutRemotePassword, 12, 116, 200, 300},
    };
    const Field server[] = {
        {&lNutListen, "lNutListen", QStringLiteral("监听地址(地址:端口, ...)："), &edNutListen,
         Setting::sNutListen, 12, 44, 200, 300},
        {&lNutUpsName, "lNutUpsName", QStringLiteral("UPS名称："), &edNutUpsName, Setting::sNutUpsName, 12,
         68, 200, 100},
        {&lNutUser, "lNutUser", QStringLiteral("用户名："), &edNutUser, Setting::sNutUser, 324, 68, 60, 128},
        {&lNutPwd, "lNutPwd", QStringLiteral("密码："), &edNutPwd, Setting::sNutPassword, 12, 92, 200, 300},
        {&lNutAllow, "lNutAllow", QStringLiteral("允许的客户端："), &edNutAllow, Setting::sNutAllow, 12, 116,
         200, 300},
    };
    gbNutServer = new QGroupBox(QStringLiteral("把这台UPS共享给其它计算机 (NUT服务器)"), page);
    gbNutServer->setObjectName(QStringLiteral("gbNutServer"));
    gbNutServer->setGeometry(8, 154, 528, 180);
    ckNutServer = boundCheck(gbNutServer, QStringLiteral("通过NUT向其它计算机提供这台UPS的状态"),
                             Setting::bNutServer);
    ckNutServer->setGeometry(12, 20, 500, 22);

    const auto place = [this](QGroupBox *group, const Field &f) {
        *f.label = nutLabel(group, f.labelName, f.text, f.x, f.y, f.labelWidth);
        *f.edit = boundEdit(group, f.column);
        (*f.edit)->setGeometry(f.x + f.labelWidth + 2, f.y, f.editWidth, 22);
        (*f.label)->setBuddy(*f.edit);
    };
    for (const Field &f : remote) place(gbNutRemote, f);
    for (const Field &f : server) place(gbNutServer, f);
    hidePassword(edNutRemotePwd);
    hidePassword(edNutPwd);

    // Said at once while typing: the link would only log a loss.
    lNutRemoteBad = nutLabel(gbNutRemote, "lNutRemoteBad",
                             QStringLiteral("不是UPS地址(应为 ups@服务器[:端口])"), 214, 68, 300);
    lNutRemoteBad->setStyleSheet(QStringLiteral("color: #c00000"));
    lNutRemoteBad->setVisible(false);
    connect(edNutRemote, &QLineEdit::textChanged, this, &TfSettings::edNutRemoteChange);

    lNutOpen = nutWarning(gbNutServer, "lNutOpen",
                          QStringLiteral("任何能连接到它的计算机都可访问: 请填写允许的客户端."), 140);
    lNutKnownPwd = nutWarning(gbNutServer, "lNutKnownPwd",
                              QStringLiteral("这是众所周知的NAS默认密码: 网络上任何人都能登录."), 156);
    lNutNoPwd = nutWarning(gbNutServer, "lNutNoPwd", QStringLiteral("尚未设置密码: 任何计算机都不能登录."), 156);
    for (QLineEdit *edit : {edNutListen, edNutUpsName, edNutUser, edNutPwd, edNutAllow})
        connect(edit, &QLineEdit::textChanged, this, &TfSettings::edNutServerChange);
    connect(ckNutServer, &QCheckBox::toggled, this, &TfSettings::edNutServerChange);
}

void TfSettings::edNutRemoteChange()
{
    const QString text = edNutRemote->text();
    lNutRemoteBad->setVisible(!text.trimmed().isEmpty() && !ParseNutRemote(text));
}

void TfSettings::edNutServerChange()
{
    const auto listen = ParseNutListen(edNutListen->text());
    const auto allow = ParseNutAllow(edNutAllow->text());
    markBad(edNutListen, !listen);
    markBad(edNutAllow, !allow);
    const bool on = ckNutServer->isChecked();
    lNutOpen->setVisible(on && listen && NutListensBeyondLoopback(*listen) && allow && allow->isEmpty());
    const QString password = edNutPwd->text();
    lNutKnownPwd->setVisible(on && IsWellKnownNutPassword(password));
    lNutNoPwd->setVisible(on && password.isEmpty());
}
