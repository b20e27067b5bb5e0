// The settings dialog's USB product-name drop-down: the devices attached now, standard UPSes first and marked,
// and what is stored in shidDevName.
#include "dialogs_fixture.h"

#include "dialogs/hidnamebox.h"
#include "dialogs/tfsettings.h"
#include "fakes/fake_dialogs_alerts.h"
#include "fakes/fake_settings_host.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <stdexcept>

namespace {

// Builds one lister entry; every entry shares the same two id values, so only the node, the
// product name and the standard flag differ between entries, and those are what the list is built
// from.
HidDeviceEntry device(const char *node, const char *product, bool standard)
{
    return {QString::fromLatin1(node), QString::fromUtf8(product), 0x0764, 0x0501, standard};
}

// A desk as the lister sees it: a keyboard with two nodes, the vendor-protocol
// unit, a standard UPS with a second, non-UPS interface, and a nameless one.
const std::vector<HidDeviceEntry> kDesk = {
    device("/dev/hidraw0", "A Keyboard", false),
    device("/dev/hidraw1", "A Keyboard", false),
    device("/dev/hidraw2", "UPS USB MON V1.4", false),
    device("/dev/hidraw3", "CP850", true),
    device("/dev/hidraw4", "CP850", false),
    device("/dev/hidraw5", "", true),
};

// Each test opens the dialog through open(), which lets it swap in its own lister and count how
// often the list is read.
class HidNameTest : public DialogsTest
{
protected:
    TfSettings &open(TfSettings::HidLister lister)
    {
        // The two callbacks ahead of the lister return an empty list and an empty string, so the
        // HID lister is the only source of data the tests control.
        dlg = std::make_unique<TfSettings>(
            nullptr, db, host, alerts, boxes, clock, [] { return QStringList(); }, [](QWidget *) { return QString(); },
            std::move(lister));
        Activate(dlg.get());
        return *dlg;
    }
    // The default lister counts each read in listed and returns desk as it is at that moment, so
    // entries pushed onto desk later appear at the next read.
    TfSettings &open() { return open([this] { ++listed; return desk; }); }

    QStringList items() const
    {
        // Collects the shown item texts, including any marking suffix, rather than the bare names
        // that nameAt returns.
        QStringList texts;
        for (int i = 0; i < dlg->edHidDevName->count(); ++i)
            texts << dlg->edHidDevName->itemText(i);
        return texts;
    }
    QLineEdit *edit() const { return dlg->edHidDevName->lineEdit(); }
    QString storedName() { return stored("shidDevName").toString(); }

    FakeSettingsHost host{log};
    FakeDialogsAlerts alerts{log};
    // A per-fixture copy of kDesk, because the third test appends to it and the shared constant
    // cannot change.
    std::vector<HidDeviceEntry> desk = kDesk;
    int listed = 0;
    // Held by pointer so that a second open() in the same test replaces the dialog; the old one is
    // destroyed when the pointer is reassigned.
    std::unique_ptr<TfSettings> dlg;
};

} // namespace

TEST_F(HidNameTest, ListsEachNameOnceStandardUpsFirstAndMarkedAndShowsTheStoredName)
{
    store("sCOM", QStringLiteral("USB"));
    struct Case
    {
        const char *why;
        QString storedName;
    };
    const Case cases[] = {
        {"a device not attached now", QStringLiteral("Back-UPS ES 700")},
        {"an attached standard UPS: its bare name, not the item", QStringLiteral("CP850")},
        {"empty: the first standard UPS found", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        store("shidDevName", c.storedName);
        open();
        // From kDesk the two keyboard nodes and the two CP850 interfaces each give one item, the
        // nameless entry gives none, and CP850 leads with the suffix because one of its entries is
        // flagged standard; this holds whatever name is stored.
        EXPECT_EQ(items(), (QStringList{QStringLiteral("CP850 (标准UPS)"), QStringLiteral("A Keyboard"),
                                        QStringLiteral("UPS USB MON V1.4")}));
        EXPECT_EQ(dlg->edHidDevName->nameAt(0), QStringLiteral("CP850"));
        EXPECT_TRUE(dlg->edHidDevName->isEditable());
        // The edit shows the stored text as it is; an empty name stays empty and is not replaced
        // by the first standard UPS, which is why a placeholder is needed.
        EXPECT_EQ(edit()->text(), c.storedName);
        EXPECT_FALSE(edit()->placeholderText().isEmpty()) << "the box says what an empty name does";
        dlg->Button1->click();
        EXPECT_EQ(storedName(), c.storedName) << "opening and OK change nothing";
    }
}

TEST_F(HidNameTest, PickingStoresTheBareProductNameAndTypingStoresWhatWasTyped)
{
    store("sCOM", QStringLiteral("USB"));
    store("shidDevName", QStringLiteral("Old UPS"));
    open();
    // the arrow key picks the next item, as the list would
    PressKey(dlg->edHidDevName, Qt::Key_Down);
    // With the stored "Old UPS" matching no item, Down lands on item 0, and the edit receives its
    // bare name "CP850", not the marked item text.
    EXPECT_EQ(edit()->text(), QStringLiteral("CP850"));
    dlg->Button1->click();
    EXPECT_EQ(storedName(), QStringLiteral("CP850"));

    open();
    dlg->edHidDevName->setCurrentIndex(2);
    // setCurrentIndex alone does not emit activated, so the signal is emitted by hand to run the
    // same code a pick from the list would.
    emit dlg->edHidDevName->activated(2);
    EXPECT_EQ(edit()->text(), QStringLiteral("UPS USB MON V1.4"));
    dlg->Button1->click();
    EXPECT_EQ(storedName(), QStringLiteral("UPS USB MON V1.4"));

    // typed: as typed, no completion to an item, nothing added to the list;
    // an empty text too
    for (const QString &typed : {QStringLiteral("CP"), QString(), QStringLiteral("Smart-UPS 1500")}) {
        SCOPED_TRACE(typed.toStdString());
        open();
        edit()->setFocus();
        // Lets the focus-in be handled before the keys arrive, so the typing reaches the edit the
        // way a user's would.
        QApplication::processEvents();
        Type(edit(), typed);
        PressKey(edit(), Qt::Key_Return);
        // A plain editable QComboBox adds the text on Return by default; three items prove this
        // box adds nothing, and "CP" is stored as typed rather than completed to CP850.
        EXPECT_EQ(items().size(), 3);
        dlg->Button1->click();
        EXPECT_EQ(storedName(), typed);
    }

    // picked, then cancelled: nothing stored
    open();
    PressKey(dlg->edHidDevName, Qt::Key_Down);
    dlg->Button2->click();
    // The last stored value, left by the final round of the loop, survives the Cancel.
    EXPECT_EQ(storedName(), QStringLiteral("Smart-UPS 1500"));
}

TEST_F(HidNameTest, TheListIsReadWhenTheDialogOpensAndWhenTheDropDownOpens)
{
    store("sCOM", QStringLiteral("USB"));
    store("shidDevName", QStringLiteral("My UPS"));
    open();
    EXPECT_EQ(listed, 1);
    QApplication::processEvents();
    // Pumping events causes no further read, so nothing re-reads the list on a timer.
    EXPECT_EQ(listed, 1) << "never read in a loop";

    // plugged in while the dialog is open
    desk.push_back(device("/dev/hidraw6", "Eaton 5E", true));
    // Opening the drop-down reads the lister again, which now returns seven entries, the new one
    // flagged standard.
    dlg->edHidDevName->showPopup();
    EXPECT_EQ(listed, 2);
    // Both standard names lead with the suffix, ahead of the plain ones.
    EXPECT_EQ(items().mid(0, 2), (QStringList{QStringLiteral("CP850 (标准UPS)"), QStringLiteral("Eaton 5E (标准UPS)")}));
    EXPECT_EQ(edit()->text(), QStringLiteral("My UPS")) << "the list changes, the text does not";
    dlg->edHidDevName->hidePopup();
    dlg->Button1->click();
    EXPECT_EQ(storedName(), QStringLiteral("My UPS"));
}

TEST_F(HidNameTest, AListerThatFailsListsNothingAndTheNameCanStillBeTyped)
{
    store("sCOM", QStringLiteral("USB"));
    // The lister throws; the dialog must catch it, show an empty list and still keep the editable
    // text usable.
    open([]() -> std::vector<HidDeviceEntry> { throw std::runtime_error("no udev"); });
    EXPECT_EQ(dlg->edHidDevName->count(), 0);
    Type(edit(), QStringLiteral("CP850"));
    dlg->Button1->click();
    EXPECT_EQ(storedName(), QStringLiteral("CP850"));
}
