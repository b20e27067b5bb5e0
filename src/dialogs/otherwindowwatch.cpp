// Which window of this program takes the focus from a dialog: another of its windows, or one of the dialog's own.
#include "dialogs/otherwindowwatch.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace {

QWidget *WidgetOf(const QWindow *window)
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window) return widget;
    return nullptr;
}

} // namespace

OtherWindowWatch::OtherWindowWatch(QWidget *dialog, std::function<bool()> ownChildOpen)
    : QObject(dialog), dialog_(dialog), ownChildOpen_(std::move(ownChildOpen))
{
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &OtherWindowWatch::FocusWindowChanged);
}

bool OtherWindowWatch::OwnsWindow(const QWindow *window) const
{
    // Owned through the widgets' parents or, for windows that are no widgets
    // (a platform chooser), through the windows' transient parents.
    for (const QWindow *w = window; w; w = w->parent() ? w->parent() : w->transientParent()) {
        if (w == dialog_->windowHandle()) return true;
        for (const QWidget *widget = WidgetOf(w); widget; widget = widget->parentWidget())
            if (widget == dialog_) return true;
    }
    return false;
}

void OtherWindowWatch::FocusWindowChanged(QWindow *window)
{
    // No window of this program: the user is in another application.
    if (!window || !dialog_->isVisible()) return;
    // A menu or a tip opening is no window the user went to.
    const Qt::WindowType type = window->type();
    if (type == Qt::Popup || type == Qt::ToolTip) return;
    if (OwnsWindow(window) || (ownChildOpen_ && ownChildOpen_())) return;
    emit otherWindowActivated();
}
