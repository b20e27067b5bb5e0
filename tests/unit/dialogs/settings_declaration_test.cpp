// The declared settings columns against what follows from them: a new database's schema and row, the fake,
// the dialog.
#include "dialogs_fixture.h"

#include "dialogs/tfsettings.h"
#include "dialogs/updown.h"
#include "fakes/fake_dialogs_alerts.h"
#include "fakes/fake_settings_host.h"
#include "fakes/fake_settings_row.h"
#include "ui/widgets.h"
#include "store/settingscolumns.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

namespace {

// A value of the column that is not its default, within its range.
QVariant changed(const SettingColumn &c)
{
    // Each type gets a value its control can show apart from the default: a Bool default of 0
    // gives true and any other gives false.
    switch (c.type) {
    case SettingType::Bool:
        return c.number == 0;
    case SettingType::Int: {
        // The middle of the range, moved up by one when it equals the default; for a range of 1 to
        // 10 the middle is 5, and a default of 5 gives 6.
        const int middle = (c.minimum + c.maximum) / 2;
        return middle != c.number ? middle : middle + 1;
    }
    // Text columns leave the switch and get their value below.
    case SettingType::Text:
        break;
    }
    // The port box offers only ports that exist; this one is in the list the test hands it.
    if (c.key == Setting::sCOM) return QStringLiteral("/dev/ttyUSB0");
    // Any other text column gets its own name after "x-", which differs from its declared default
    // text.
    return QStringLiteral("x-%1").arg(QLatin1String(c.name));
}

QString sqlDefault(const SettingColumn &c)
{
    return c.type == SettingType::Text ? QStringLiteral("'%1'").arg(QString::fromUtf8(c.text))
                                       : QString::number(c.number);
}

} // namespace

TEST_F(DialogsTest, EverySettingsColumnIsAsDeclaredInTheSchemaTheDefaultsTheFakeAndTheDialog)
{
    // The schema of a new database, in the declared order.
    Statement info = other.prepare(QStringLiteral("PRAGMA table_info(Settings)"));
    // Pointers in declaration order, so that the n-th schema row is compared with the n-th
    // declared column.
    std::vector<const SettingColumn *> order;
    for (const SettingColumn &c : kSettingColumns)
        order.push_back(&c);
    std::size_t at = 0;
    while (info.step()) {
        // Stops before indexing past the declarations when the table has more columns than are
        // declared.
        ASSERT_LT(at, order.size()) << "undeclared column " << info.value(1).toString().toStdString();
        const SettingColumn &c = *order[at++];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(info.value(1).toString(), QLatin1String(c.name));
        EXPECT_EQ(info.value(2).toString(),
                  c.type == SettingType::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER"));
        EXPECT_EQ(info.value(3).toInt(), 1) << "NOT NULL";
        EXPECT_EQ(info.value(4).toString(), sqlDefault(c));
    }
    // The loop ends when the table runs out, so this count shows whether the schema has fewer
    // columns than kSettingCount.
    EXPECT_EQ(at, kSettingCount);

    // The row a new database holds, the fake's types, and the names found back.
    FakeSettingsRow fake;
    for (const SettingColumn &c : kSettingColumns) {
        SCOPED_TRACE(c.name);
        // The record set gives Bool and Int columns alike as qint64, so both are compared against
        // the declared number widened to that type.
        EXPECT_EQ(db.tSet.value(QLatin1String(c.name)), c.type == SettingType::Text
                                                            ? QVariant(QString::fromUtf8(c.text))
                                                            : QVariant(qint64(c.number)));
        // The lowercased name must find the very same declaration, so the lookup does not depend
        // on the case the name is declared in.
        EXPECT_EQ(FindSetting(QString::fromLatin1(c.name).toLower()), &c);
        ASSERT_TRUE(fake.values.contains(c.key));
        const int expectedType = c.type == SettingType::Bool  ? QMetaType::Bool
                                 : c.type == SettingType::Int ? QMetaType::Int
                                                              : QMetaType::QString;
        // The fake row's value types follow the declared type: Bool as bool, Int as int, Text as
        // QString.
        EXPECT_EQ(fake.values[c.key].typeId(), expectedType);
        if (c.ranged) {
            EXPECT_LE(c.minimum, c.number);
            EXPECT_LE(c.number, c.maximum);
        }
    }
    // A name matching no declared column gives no declaration.
    EXPECT_EQ(FindSetting(QStringLiteral("sNoSuchColumn")), nullptr);

    // The dialog: each declared control shows its column and keeps to its range.
    for (const SettingColumn &c : kSettingColumns) {
        // Every column is given a value other than its default before the dialog opens, so a
        // control left at its default fails below.
        const QString name = QLatin1String(c.name);
        Statement set = other.prepare(QStringLiteral("UPDATE Settings SET %1=?1").arg(name));
        set.bind(1, changed(c));
        set.step();
    }
    // The record set reads the changed row again; without this the dialog would be built from the
    // values it read at SetUp.
    db.tSet.requery();
    FakeSettingsHost host{log};
    FakeDialogsAlerts alerts{log};
    // The second entry is the value changed() gives the port column, so the port box can show it.
    const QStringList ports = {QStringLiteral("/dev/ttyS1"), QStringLiteral("/dev/ttyUSB0")};
    // The lambda hands the dialog this fixed port list in place of the ports the system would
    // report.
    TfSettings dialog(nullptr, db, host, alerts, boxes, clock, [ports] { return ports; });
    Activate(&dialog);
    for (const SettingColumn &c : kSettingColumns) {
        SCOPED_TRACE(c.name);
        // A column without a control must not declare a range, since only a control could keep to
        // it.
        if (!c.control) {
            EXPECT_FALSE(c.ranged) << "a range is the dialog's";
            continue;
        }
        QWidget *control = dialog.findChild<QWidget *>(QLatin1String(c.control));
        ASSERT_NE(control, nullptr) << c.control;
        const QVariant value = changed(c);
        // The bound DataCheckBox and DataComboBox are tried before the plain QComboBox branches,
        // so a bound control is checked by its field name.
        if (auto *box = qobject_cast<DataCheckBox *>(control)) {
            EXPECT_EQ(box->fieldName(), QLatin1String(c.name));
            EXPECT_EQ(box->isChecked(), value.toBool());
        } else if (auto *combo = qobject_cast<DataComboBox *>(control)) {
            EXPECT_EQ(combo->fieldName(), QLatin1String(c.name));
            EXPECT_EQ(combo->currentText(), value.toString());
        } else if (auto *typed = qobject_cast<QComboBox *>(control); typed && typed->isEditable()) {
            // a text typed or picked from a list
            ASSERT_EQ(c.type, SettingType::Text);
            EXPECT_EQ(typed->currentText(), value.toString());
        } else if (auto *plain = qobject_cast<QComboBox *>(control)) {
            // a choice stored as its position in the list
            ASSERT_EQ(c.type, SettingType::Int);
            ASSERT_TRUE(c.ranged);
            // The list holds one entry per value in the range and stores the position: for a range
            // of 1 to 4 there are 4 entries, and the value 3 is index 2.
            EXPECT_EQ(plain->count(), c.maximum - c.minimum + 1);
            EXPECT_EQ(plain->currentIndex(), value.toInt() - c.minimum);
        } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
            EXPECT_EQ(edit->text(), value.toString());
        } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
            ASSERT_TRUE(c.ranged);
            EXPECT_EQ(spin->minimum(), c.minimum);
            EXPECT_EQ(spin->maximum(), c.maximum);
            EXPECT_EQ(spin->value(), value.toInt());
        } else if (auto *upDown = qobject_cast<UpDown *>(control)) {
            ASSERT_TRUE(c.ranged);
            EXPECT_EQ(upDown->minimum(), c.minimum);
            EXPECT_EQ(upDown->maximum(), c.maximum);
            EXPECT_EQ(upDown->position(), value.toInt());
        } else {
            // A control of any other widget type fails the test.
            ADD_FAILURE() << c.control << " is no control the dialog binds";
        }
    }
    // Closes the dialog without accepting it.
    dialog.reject();
}
