// Which window of this program takes the focus from a dialog: another of its windows, or one of the dialog's own.
#pragma once

#include <QObject>

#include <functional>

class QWidget;
class QWindow;

// Emits otherWindowActivated while the dialog is shown and a window of this
// program that is neither the dialog nor one of its own (a box, a chooser)
// becomes active. The focus going to another application is not reported:
// someone who looks something up elsewhere comes back to their typing.
class OtherWindowWatch : public QObject
{
    Q_OBJECT
public:
    // `ownChildOpen`: true while the dialog runs a platform dialog of its own
    // that may not be one of its Qt children.
    OtherWindowWatch(QWidget *dialog, std::function<bool()> ownChildOpen);

    // True when `window` is the dialog or a window it owns.
    bool OwnsWindow(const QWindow *window) const;

signals:
    void otherWindowActivated();

private:
    void FocusWindowChanged(QWindow *window);

    QWidget *dialog_;
    std::function<bool()> ownChildOpen_;
};
