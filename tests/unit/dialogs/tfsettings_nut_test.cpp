// The settings dialog's NUT page: the three fields stored at OK and the address checked while it is typed.
#include "dialogs_fixture.h"

#include "dialogs/tfsettings.h"
#include "fakes/fake_dialogs_alerts.h"
#include "fakes/fake_settings_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

class NutPageTest : public DialogsTest
{
protected:
    FakeSettingsHost host{log};
    FakeDialogsAlerts alerts{log};
};

} // namespace

TEST_F(NutPageTest, TheServerAndLoginAreStoredAtOkAndAWrongAddressIsSaidAtOnce)
{
    TfSettings dlg(nullptr, db, host, alerts, boxes, clock, [] { return QStringList{}; });
    Activate(&dlg);
    const struct
    {
        const char *text;
        bool bad;
    } addresses[] = {
        {"", false},
        {"ups@nas.lan", false},
        {"ups@192.168.1.20:3493", false},
        {"ups@[fd00::5]:3493", false},
        {"my ups@nas", true},
        {"ups@nas:99999", true},
        {"ups@", true},
    };
    for (const auto &a : addresses) {
        SCOPED_TRACE(a.text);
        Type(dlg.edNutRemote, QString::fromUtf8(a.text));
        EXPECT_EQ(!dlg.lNutRemoteBad->isHidden(), a.bad);
    }
    Type(dlg.edNutRemote, QStringLiteral("ups@nas.lan"));
    Type(dlg.edNutRemoteUser, QStringLiteral("monuser"));
    Type(dlg.edNutRemotePwd, QStringLiteral("se cret#"));
    EXPECT_EQ(dlg.edNutRemotePwd->echoMode(), QLineEdit::Password);
    dlg.Button1->click();
    EXPECT_EQ(db.GetText(Setting::sNutRemote), QStringLiteral("ups@nas.lan"));
    EXPECT_EQ(db.GetText(Setting::sNutRemoteUser), QStringLiteral("monuser"));
    EXPECT_EQ(db.GetText(Setting::sNutRemotePassword), QStringLiteral("se cret#"));
    // a changed server re-selects the link like a changed port
    EXPECT_TRUE(log.entries.contains(QStringLiteral("SelectLink")));
}
