// The settings dialog's NUT page: the three fields stored at OK and the address checked while it is typed.
#include "dialogs_fixture.h"

#include "dialogs/tfsettings.h"
#include "fakes/fake_dialogs_alerts.h"
#include "fakes/fake_settings_host.h"
#include "ui/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Each test builds its own dialog on the stack with one callback; the fixture supplies only the
// host and alert fakes.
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
    // Rows are checked in order on the same field, so each is also checked after the previous
    // text: the space, the port above 65535 and the missing host after "@" each show the mark.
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
        // The mark follows the text as it is typed, before OK is pressed.
        EXPECT_EQ(!dlg.lNutRemoteBad->isHidden(), a.bad);
    }
    Type(dlg.edNutRemote, QStringLiteral("ups@nas.lan"));
    Type(dlg.edNutRemoteUser, QStringLiteral("monuser"));
    // A password with a space and a "#" must be stored exactly as typed.
    Type(dlg.edNutRemotePwd, QStringLiteral("se cret#"));
    EXPECT_EQ(dlg.edNutRemotePwd->echoMode(), QLineEdit::Password);
    dlg.Button1->click();
    EXPECT_EQ(db.GetText(Setting::sNutRemote), QStringLiteral("ups@nas.lan"));
    EXPECT_EQ(db.GetText(Setting::sNutRemoteUser), QStringLiteral("monuser"));
    EXPECT_EQ(db.GetText(Setting::sNutRemotePassword), QStringLiteral("se cret#"));
    // a changed server re-selects the link like a changed port
    EXPECT_TRUE(log.entries.contains(QStringLiteral("SelectLink")));
}

TEST_F(NutPageTest, TheServerGroupWarnsOfAnOpenServerAndOfPasswordsAnyoneKnows)
{
    TfSettings dlg(nullptr, db, host, alerts, boxes, clock, [] { return QStringList{}; });
    Activate(&dlg);
    // a new database: the server off, only this computer, no password
    EXPECT_FALSE(dlg.ckNutServer->isChecked());
    // Defaults read from a fresh database: loopback only on port 3493, UPS "ups", user "monuser".
    EXPECT_EQ(dlg.edNutListen->text(), QStringLiteral("127.0.0.1:3493"));
    EXPECT_EQ(dlg.edNutUpsName->text(), QStringLiteral("ups"));
    EXPECT_EQ(dlg.edNutUser->text(), QStringLiteral("monuser"));
    EXPECT_EQ(dlg.edNutPwd->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dlg.lNutNoPwd->isHidden()) << "nothing to warn of while the server is off";

    const struct
    {
        const char *listen;
        const char *allow;
        const char *password;
        bool open, knownPassword, noPassword;
    } rows[] = {
        {"127.0.0.1:3493", "", "pw", false, false, false},
        {"[::1]:3493", "", "", false, false, true},
        {"0.0.0.0:3493", "", "pw", true, false, false},
        {"192.168.1.10:3493, 127.0.0.1:3493", "", "pw", true, false, false},
        {"0.0.0.0:3493", "192.168.1.0/24", "secret", false, true, false},
        {"[::]:3493", "fd00::/8", "123456", false, true, false},
        {"0.0.0.0:3493", "", "", true, false, true},
        // a list that cannot be read is marked, never called open
        {"0.0.0.0:3493", "10.0.0.0/99", "pw", false, false, false},
    };
    // Turns the server on, since the warnings stay hidden while it is off.
    dlg.ckNutServer->click();
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.listen) + " / " + r.allow + " / " + r.password);
        Type(dlg.edNutListen, QString::fromLatin1(r.listen));
        Type(dlg.edNutAllow, QString::fromLatin1(r.allow));
        Type(dlg.edNutPwd, QString::fromLatin1(r.password));
        EXPECT_EQ(!dlg.lNutOpen->isHidden(), r.open);
        EXPECT_EQ(!dlg.lNutKnownPwd->isHidden(), r.knownPassword);
        EXPECT_EQ(!dlg.lNutNoPwd->isHidden(), r.noPassword);
    }
    EXPECT_FALSE(dlg.edNutAllow->styleSheet().isEmpty()) << "the unreadable allow list is marked";
    Type(dlg.edNutListen, QStringLiteral("nas:3493"));
    EXPECT_FALSE(dlg.edNutListen->styleSheet().isEmpty()) << "a host name is not an address to listen on";

    Type(dlg.edNutListen, QStringLiteral("0.0.0.0:3493"));
    Type(dlg.edNutAllow, QStringLiteral("192.168.1.0/24"));
    Type(dlg.edNutUpsName, QStringLiteral("office"));
    Type(dlg.edNutUser, QStringLiteral("nas"));
    Type(dlg.edNutPwd, QStringLiteral("s3cret pass"));
    // A literal address clears the listen field's mark, and the allow list keeps the open warning
    // hidden.
    EXPECT_TRUE(dlg.edNutListen->styleSheet().isEmpty());
    EXPECT_TRUE(dlg.lNutOpen->isHidden());
    // the server follows the stored row, so it is applied after the store
    QString storedWhenApplied;
    // The hook records what is on disk when the server settings are applied; the last check proves
    // the new listen value was stored first.
    host.onApplyServerSettings = [&] { storedWhenApplied = db.GetText(Setting::sNutListen); };
    dlg.Button1->click();
    EXPECT_TRUE(db.GetBool(Setting::bNutServer));
    EXPECT_EQ(db.GetText(Setting::sNutListen), QStringLiteral("0.0.0.0:3493"));
    EXPECT_EQ(db.GetText(Setting::sNutAllow), QStringLiteral("192.168.1.0/24"));
    EXPECT_EQ(db.GetText(Setting::sNutUpsName), QStringLiteral("office"));
    EXPECT_EQ(db.GetText(Setting::sNutUser), QStringLiteral("nas"));
    EXPECT_EQ(db.GetText(Setting::sNutPassword), QStringLiteral("s3cret pass"));
    EXPECT_EQ(storedWhenApplied, QStringLiteral("0.0.0.0:3493"));
}
