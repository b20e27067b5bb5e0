// The settings dialog's NUT page: the UPS another machine serves (address, user, password) and its check.
#include "dialogs/tfsettings.h"

#include "nut/nutremote.h"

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

} // namespace

void TfSettings::buildNutPage(QWidget *page)
{
    gbNutRemote = new QGroupBox(QStringLiteral("跟随网络上的UPS (NUT服务器)"), page);
    gbNutRemote->setObjectName(QStringLiteral("gbNutRemote"));
    gbNutRemote->setGeometry(8, 8, 528, 168);
    lNutRemoteUse = nutLabel(gbNutRemote, "lNutRemoteUse",
                             QStringLiteral("在一般设定页选择端口NUT时使用."), 12, 22, 500);
    struct Field
    {
        QLabel **label;
        const char *labelName;
        QString text;
        QLineEdit **edit;
        Setting column;
        int y;
    };
    const Field fields[] = {
        {&lNutRemote, "lNutRemote", QStringLiteral("UPS(名称@服务器[:端口])："), &edNutRemote,
         Setting::sNutRemote, 50},
        {&lNutRemoteUser, "lNutRemoteUser", QStringLiteral("用户名："), &edNutRemoteUser,
         Setting::sNutRemoteUser, 100},
        {&lNutRemotePwd, "lNutRemotePwd", QStringLiteral("密码："), &edNutRemotePwd,
         Setting::sNutRemotePassword, 130},
    };
    for (const Field &f : fields) {
        *f.label = nutLabel(gbNutRemote, f.labelName, f.text, 12, f.y, 200);
        *f.edit = boundEdit(gbNutRemote, f.column);
        (*f.edit)->setGeometry(214, f.y, 300, 22);
        (*f.label)->setBuddy(*f.edit);
    }
    edNutRemotePwd->setEchoMode(QLineEdit::Password);
    edNutRemotePwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    // Said at once while typing: the link would only log a loss.
    lNutRemoteBad = nutLabel(gbNutRemote, "lNutRemoteBad",
                             QStringLiteral("不是UPS地址(应为 ups@服务器[:端口])"), 214, 74, 300);
    lNutRemoteBad->setStyleSheet(QStringLiteral("color: #c00000"));
    lNutRemoteBad->setVisible(false);
    connect(edNutRemote, &QLineEdit::textChanged, this, &TfSettings::edNutRemoteChange);
}

void TfSettings::edNutRemoteChange()
{
    const QString text = edNutRemote->text();
    lNutRemoteBad->setVisible(!text.trimmed().isEmpty() && !ParseNutRemote(text));
}
