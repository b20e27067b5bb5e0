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

// The text of an edit that cannot be read is shown in the colour of a fault.
void markBad(QLineEdit *edit, bool bad)
{
    // An empty sheet clears the colour again, and with it any other sheet the edit had. It is only
    // used on the listen and allowed-clients edits, which set no sheet of their own.
    edit->setStyleSheet(bad ? QStringLiteral("color: #c00000") : QString());
}

} // namespace

// Builds two group boxes on one page. The first holds the remote UPS fields and a hint that shows
// while the address cannot be read. The second holds the served UPS: its switch, five fields and
// three warnings. Every field of the second box, and its check box, re-runs edNutServerChange.
void TfSettings::buildNutPage(QWidget *page)
{
    gbNutRemote = new QGroupBox(QStringLiteral("跟随网络上的UPS (NUT服务器)"), page);
    gbNutRemote->setObjectName(QStringLiteral("gbNutRemote"));
    gbNutRemote->setGeometry(8, 4, 528, 146);
    lNutRemoteUse = fieldLabel(gbNutRemote, "lNutRemoteUse", QStringLiteral("在一般设定页选择端口NUT时使用."),
                               12, 20, 500);
    placeLabelledEdits(gbNutRemote,
                       {
                           {&lNutRemote, "lNutRemote", QStringLiteral("UPS(名称@服务器[:端口])："),
                            &edNutRemote, Setting::sNutRemote, 12, 44, 202, 300},
                           {&lNutRemoteUser, "lNutRemoteUser", QStringLiteral("用户名："), &edNutRemoteUser,
                            Setting::sNutRemoteUser, 12, 92, 202, 300},
                           {&lNutRemotePwd, "lNutRemotePwd", QStringLiteral("密码："), &edNutRemotePwd,
                            Setting::sNutRemotePassword, 12, 116, 202, 300},
                       });
    // The password edit gets its masking sheet after placeLabelledEdits has created it.
    hidePassword(edNutRemotePwd);
    // Said at once while typing: the link would only log a loss.
    lNutRemoteBad = fieldLabel(gbNutRemote, "lNutRemoteBad",
                               QStringLiteral("不是UPS地址(应为 ups@服务器[:端口])"), 214, 68, 300);
    // It starts hidden; edNutRemoteChange alone shows it, beside the address edit.
    lNutRemoteBad->setStyleSheet(QStringLiteral("color: #c00000"));
    lNutRemoteBad->setVisible(false);
    connect(edNutRemote, &QLineEdit::textChanged, this, &TfSettings::edNutRemoteChange);

    gbNutServer = new QGroupBox(QStringLiteral("把这台UPS共享给其它计算机 (NUT服务器)"), page);
    gbNutServer->setObjectName(QStringLiteral("gbNutServer"));
    gbNutServer->setGeometry(8, 154, 528, 180);
    // boundCheck names the box after the column's control and records it in checks_.
    ckNutServer =
        boundCheck(gbNutServer, QStringLiteral("通过NUT向其它计算机提供这台UPS的状态"), Setting::bNutServer);
    ckNutServer->setGeometry(12, 20, 500, 22);
    placeLabelledEdits(gbNutServer,
                       {
                           {&lNutListen, "lNutListen", QStringLiteral("监听地址(地址:端口, ...)："),
                            &edNutListen, Setting::sNutListen, 12, 44, 202, 300},
                           {&lNutUpsName, "lNutUpsName", QStringLiteral("UPS名称："), &edNutUpsName,
                            Setting::sNutUpsName, 12, 68, 202, 100},
                           {&lNutUser, "lNutUser", QStringLiteral("用户名："), &edNutUser, Setting::sNutUser,
                            324, 68, 62, 128},
                           {&lNutPwd, "lNutPwd", QStringLiteral("密码："), &edNutPwd, Setting::sNutPassword,
                            12, 92, 202, 300},
                           {&lNutAllow, "lNutAllow", QStringLiteral("允许的客户端："), &edNutAllow,
                            Setting::sNutAllow, 12, 116, 202, 300},
                       });
    hidePassword(edNutPwd);
    // each said only when it applies, in the colour of a fault
    const auto nutWarning = [](QWidget *parent, const char *name, const QString &text, int y) {
        QLabel *l = fieldLabel(parent, name, text, 12, y, 504);
        l->setStyleSheet(QStringLiteral("color: #c00000"));
        l->setVisible(false);
        return l;
    };
    lNutOpen = nutWarning(gbNutServer, "lNutOpen",
                          QStringLiteral("任何能连接到它的计算机都可访问: 请填写允许的客户端."), 140);
    lNutKnownPwd = nutWarning(gbNutServer, "lNutKnownPwd",
                              QStringLiteral("这是众所周知的NAS默认密码: 网络上任何人都能登录."), 156);
    // This shares the place at y 156 with lNutKnownPwd; edNutServerChange decides which of the two
    // is visible.
    lNutNoPwd =
        nutWarning(gbNutServer, "lNutNoPwd", QStringLiteral("尚未设置密码: 任何计算机都不能登录."), 156);
    // The password is among these edits so both password warnings follow each keystroke.
    for (QLineEdit *edit : {edNutListen, edNutUpsName, edNutUser, edNutPwd, edNutAllow})
        connect(edit, &QLineEdit::textChanged, this, &TfSettings::edNutServerChange);
    // Toggling the switch re-evaluates the warnings, since each of them is shown only while it is
    // on.
    connect(ckNutServer, &QCheckBox::toggled, this, &TfSettings::edNutServerChange);
}

void TfSettings::edNutRemoteChange()
{
    const QString text = edNutRemote->text();
    // A blank or all-space address counts as no remote UPS, not as a bad one, so the hint stays
    // hidden.
    lNutRemoteBad->setVisible(!text.trimmed().isEmpty() && !ParseNutRemote(text));
}

void TfSettings::edNutServerChange()
{
    // Both parse results are tested for success before use. For example, an unreadable listen text
    // turns its edit red and also keeps lNutOpen hidden, however the allowed list reads.
    const auto listen = ParseNutListen(edNutListen->text());
    const auto allow = ParseNutAllow(edNutAllow->text());
    markBad(edNutListen, !listen);
    markBad(edNutAllow, !allow);
    const bool on = ckNutServer->isChecked();
    // The open warning needs a readable listen list that reaches beyond loopback, together with a
    // readable but empty allowed list. An allowed list that cannot be read is marked red instead
    // of being treated as empty.
    lNutOpen->setVisible(on && listen && NutListensBeyondLoopback(*listen) && allow && allow->isEmpty());
    const QString password = edNutPwd->text();
    lNutKnownPwd->setVisible(on && IsWellKnownNutPassword(password));
    // An empty password is warned about only while serving is on; it does not depend on the other
    // fields.
    lNutNoPwd->setVisible(on && password.isEmpty());
}
