// The settings dialog's UPS choices: how long a standard UPS waits before it switches its load off.
#include "dialogs/tfsettings.h"

#include "ui/widgets.h"

#include <QLabel>
#include <QSpinBox>

void TfSettings::buildUpsOffDelayRow(QWidget *page)
{
    const SettingColumn &declared = ColumnOf(Setting::iUpsOffDelay);
    lUpsOffDelay = new QLabel(
        QStringLiteral("UPS关闭前延缓时间(%1 - %2)").arg(declared.minimum).arg(declared.maximum), page);
    lUpsOffDelay->setObjectName(QStringLiteral("lUpsOffDelay"));
    lUpsOffDelay->setGeometry(44, 250, 236, 22);
    seUpsOffDelay = new QSpinBox(page);
    seUpsOffDelay->setObjectName(QLatin1String(declared.control));
    seUpsOffDelay->setRange(declared.minimum, declared.maximum);
    seUpsOffDelay->setGeometry(290, 250, 68, 22);
    lUpsOffDelay->setBuddy(seUpsOffDelay);
    lUpsOffcell = new QLabel(QStringLiteral("秒"), page);
    lUpsOffcell->setObjectName(QStringLiteral("lUpsOffcell"));
    lUpsOffcell->setGeometry(364, 250, 80, 22);
    // A number being typed is stored once the box accepts it; one below the
    // least (the "4" of "45") is not, and leaving the box puts back the last.
    connect(seUpsOffDelay, &QSpinBox::valueChanged, this, [this](int seconds) {
        if (!loading_) guarded([&] { setColumn(Setting::iUpsOffDelay, seconds); });
    });
    connect(ckShutUPS, &QCheckBox::toggled, this, &TfSettings::ckShutUPSClick);
}

void TfSettings::loadUpsOffDelay()
{
    // A value outside the range (written by hand) shows clamped and stays
    // stored as it is until the user changes it; the link clamps it alike.
    seUpsOffDelay->setValue(intColumn(Setting::iUpsOffDelay));
}

void TfSettings::ckShutUPSClick()
{
    // The delay means something only when the UPS is switched off at all.
    const bool on = ckShutWin->isChecked() && ckShutUPS->isChecked();
    for (QWidget *w : {static_cast<QWidget *>(lUpsOffDelay), static_cast<QWidget *>(seUpsOffDelay),
                       static_cast<QWidget *>(lUpsOffcell)})
        w->setEnabled(on);
}
