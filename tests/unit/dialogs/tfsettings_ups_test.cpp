// The settings dialog's UPS choices: the switch-off delay of a standard UPS.
#include "dialogs_fixture.h"

#include "dialogs/tfsettings.h"
#include "fakes/fake_dialogs_alerts.h"
#include "fakes/fake_settings_host.h"
#include "ui/widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

namespace {

class SettingsUpsTest : public DialogsTest
{
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        dlg = std::make_unique<TfSettings>(nullptr, db, host, alerts, boxes, clock, [] { return QStringList(); });
        Activate(dlg.get());
    }

    // Keys as the user types them into the box, the whole text replaced.
    void typeDelay(const QString &digits)
    {
        dlg->seUpsOffDelay->selectAll();
        for (QChar c : digits) {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(dlg->seUpsOffDelay, &key);
        }
    }

    FakeSettingsHost host{log};
    FakeDialogsAlerts alerts{log};
    std::unique_ptr<TfSettings> dlg;
};

} // namespace

TEST_F(SettingsUpsTest, UpsOffDelayIsOfferedWhileTheUpsIsSwitchedOffAndStoredByOk)
{
    QSpinBox *box = dlg->seUpsOffDelay;
    EXPECT_EQ(box->value(), 60);
    // a new installation switches nothing off: the delay waits for both boxes
    EXPECT_FALSE(box->isEnabled());
    dlg->ckShutWin->click();
    EXPECT_FALSE(box->isEnabled());
    dlg->ckShutUPS->click();
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(dlg->lUpsOffDelay->isEnabled());

    // "4" on the way to "45" is below the least and not stored; "45" is
    typeDelay(QStringLiteral("4"));
    EXPECT_EQ(db.tSet.asInt(QStringLiteral("iUpsOffDelay")), 60);
    typeDelay(QStringLiteral("45"));
    EXPECT_EQ(db.tSet.asInt(QStringLiteral("iUpsOffDelay")), 45);
    // more than the most is refused as typed
    typeDelay(QStringLiteral("900"));
    EXPECT_EQ(db.tSet.asInt(QStringLiteral("iUpsOffDelay")), 90);
    EXPECT_EQ(stored("iUpsOffDelay").toInt(), 60) << "nothing stored before OK";
    dlg->Button1->click();
    EXPECT_EQ(stored("iUpsOffDelay").toInt(), 90);

    Activate(dlg.get());
    EXPECT_EQ(dlg->seUpsOffDelay->value(), 90);
    dlg->seUpsOffDelay->stepUp();
    dlg->Button2->click();
    EXPECT_EQ(stored("iUpsOffDelay").toInt(), 90) << "Cancel keeps the stored delay";
    Activate(dlg.get());
    EXPECT_EQ(dlg->seUpsOffDelay->value(), 90);

    // switching the UPS off no more takes the delay with it
    dlg->ckShutUPS->click();
    EXPECT_FALSE(box->isEnabled());
}
