// The USB product-name drop-down: devices listed standard UPSes first and marked, picking stores the bare name.
#include "dialogs/hidnamebox.h"

#include "lang/messages.h"

#include <QLineEdit>
#include <QSignalBlocker>

#include <exception>

HidNameBox::HidNameBox(QWidget *parent, Lister lister) : QComboBox(parent), lister_(std::move(lister))
{
    setEditable(true);
    // Inline completion would turn a typed "CP" into a marked item text, and
    // Enter would add what was typed to the list of devices.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setPlaceholderText(Msg().msgHidNameAny);
    connect(this, &QComboBox::activated, this, [this](int index) { lineEdit()->setText(nameAt(index)); });
}

void HidNameBox::refresh()
{
    std::vector<HidDeviceEntry> devices;
    try {
        if (lister_) devices = lister_();
    } catch (const std::exception &) {
        // no list: the name can still be typed
    }
    // Items come and go without touching the text, which is the setting.
    const QString text = lineEdit()->text();
    const QSignalBlocker quietEdit(lineEdit());
    const QSignalBlocker quietBox(this);
    clear();
    // A product with several nodes (a UPS with two interfaces) is one name;
    // if any of its nodes is a standard UPS, the name is marked.
    for (const bool standard : {true, false}) {
        for (const HidDeviceEntry &device : devices) {
            if (device.StandardUps != standard || device.Product.isEmpty()) continue;
            if (findData(device.Product) >= 0) continue;
            const QString shown =
                standard ? FormatPattern(Msg().msgHidStandardUps, {device.Product}) : device.Product;
            addItem(shown, device.Product);
        }
    }
    setCurrentIndex(-1);
    lineEdit()->setText(text);
}

QString HidNameBox::nameAt(int index) const
{
    return itemData(index).toString();
}

void HidNameBox::showPopup()
{
    refresh();
    QComboBox::showPopup();
}
