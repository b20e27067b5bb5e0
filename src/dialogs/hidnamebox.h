// The settings dialog's USB product-name box: an editable drop-down of the HID devices attached now.
#pragma once

#include "devices/hiddevicelist.h"

#include <QComboBox>

#include <functional>
#include <vector>

// What is typed or picked is the text of its line edit (the settings column
// is bound to that); picking an item puts the bare product name there, never
// the item's marker. An empty text stays possible.
class HidNameBox : public QComboBox
{
    Q_OBJECT
public:
    using Lister = std::function<std::vector<HidDeviceEntry>()>;

    HidNameBox(QWidget *parent, Lister lister);

    // Reads the devices again: each product name once, standard UPSes first
    // and marked, nameless devices left out (they cannot be chosen by name).
    // The text in the box stays as it is. A lister that fails lists nothing.
    void refresh();
    // The bare product name an item stands for.
    QString nameAt(int index) const;

    // A device plugged in since the dialog opened shows up in the list.
    void showPopup() override;

private:
    Lister lister_;
};
