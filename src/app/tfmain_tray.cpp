// TfMain: the tray icon and its menu, showing and hiding, and the window-menu commands.
#include "app/tfmain.h"

#include "lang/messages.h"
#include "monitor/powerstates.h"
#include "platform/single_instance.h"
#include "ui/tray_icon.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QTimer>

// The menu and its actions are parented to the window, so they are deleted with it.
void TfMain::CreateTrayMenu()
{
    TaryPopMenu = new QMenu(this);
    TaryPopMenu->setObjectName(QStringLiteral("TaryPopMenu"));
    // The items belong to the window, as its other components do.
    auto item = [this](const char *name, const QString &caption) {
        // "-" makes a separator; its text would be drawn beside the line
        const bool separator = caption == QLatin1String("-");
        auto *action = new QAction(separator ? QString() : caption, this);
        action->setObjectName(QLatin1String(name));
        action->setSeparator(separator);
        // Actions are added in creation order, so H1 ends up as the last item, after Exit.
        TaryPopMenu->addAction(action);
        return action;
    };
    N2 = item("N2", QStringLiteral("系统设置(&S)"));
    N3 = item("N3", QStringLiteral("关机文件(&F)"));
    N4 = item("N4", QStringLiteral("事务日志(&L)"));
    A1 = item("A1", QStringLiteral("关于(&A)..."));
    N5 = item("N5", QStringLiteral("-"));
    pmShowHide = item("pmShowHide", QStringLiteral("关闭主窗口(&C)"));
    N1 = item("N1", QStringLiteral("-"));
    pmExit = item("pmExit", QStringLiteral("退出系统(&X)"));
    H1 = item("H1", QStringLiteral("帮助(&H).."));

    connect(N2, &QAction::triggered, this, [this] { Guarded([this] { Settings(); }); });
    connect(N3, &QAction::triggered, this, [this] { Guarded([this] { CloseFiles(); }); });
    connect(N4, &QAction::triggered, this, [this] { Guarded([this] { LogFiles(); }); });
    connect(A1, &QAction::triggered, this, [this] { Guarded([this] { About(); }); });
    // The show/hide toggle is connected directly, without Guarded, unlike the other items.
    connect(pmShowHide, &QAction::triggered, this, &TfMain::pmShowHideClick);
    connect(pmExit, &QAction::triggered, this, [this] { Guarded([this] { Quit(); }); });
    connect(H1, &QAction::triggered, this, [this] { Guarded([this] { H1Click(); }); });
    // The show/hide caption is refreshed each time, just before the menu opens.
    connect(TaryPopMenu, &QMenu::aboutToShow, this, &TfMain::TaryPopMenuPopup);

    TrayIcon &tray = deps_.tray;
    // Both the left press and the double click are connected to the same show/hide toggle.
    connect(&tray, &TrayIcon::leftButtonDown, this, &TfMain::pmShowHideClick);
    connect(&tray, &TrayIcon::leftDoubleClick, this, &TfMain::pmShowHideClick);
    connect(&tray, &TrayIcon::rightButtonDown, this, [this](QPoint at) { TaryPopMenu->popup(at); });
}

void TfMain::AddIconToTray()
{
    // programIcon is used only while the link state is Normal; Unknown (no parts) and every other
    // state show linkDownIcon.
    const QIcon &icon = LinkState() == UpsState::Normal ? deps_.programIcon : deps_.linkDownIcon;
    deps_.tray.Add(icon, TrayTip());
}

QString TfMain::TrayTip() const
{
    // With no details, the tip is just the product name; otherwise it is the name, a line break,
    // then the details.
    return trayDetails_.isEmpty() ? kProductName : kProductName + QLatin1Char('\n') + trayDetails_;
}

void TfMain::SetTrayDetails(const QString &details)
{
    // AddIconToTray passes TrayTip on every tick too, so the stored details survive the icon being
    // re-added.
    trayDetails_ = details;
    deps_.tray.SetTip(TrayTip());
}

void TfMain::RefreshTrayIcon()
{
    // The icon is removed and added again, so the icon chosen by AddIconToTray replaces the one
    // the tray shows.
    deps_.tray.Remove();
    AddIconToTray();
}

void TfMain::pmShowHideClick()
{
    if (isVisible())
        hide();
    else
        show();
    // Only a window that ends up visible is brought to the front and given focus.
    if (isVisible()) {
        raise();
        activateWindow();
    }
}

void TfMain::ShowRequestHandler()
{
    // Unlike pmShowHideClick, this never hides; a visible window only comes to the front.
    if (isVisible()) {
        raise();
        activateWindow();
    } else {
        show();
    }
}

void TfMain::ConnectShowRequests(SingleInstance &instance)
{
    connect(&instance, &SingleInstance::showRequested, this, &TfMain::ShowRequestHandler);
}

void TfMain::TaryPopMenuPopup()
{
    // The caption is chosen by visibility: msgMenuShowHide1 while the window is shown,
    // msgMenuShowHide2 while it is hidden.
    pmShowHide->setText(isVisible() ? Msg().msgMenuShowHide1 : Msg().msgMenuShowHide2);
}

void TfMain::SysCommandHandler(int command)
{
    switch (command) {
    case SC_MINIMIZE:
        // never minimised: the window goes to the tray
        hide();
        break;
    case SC_CLOSE:
        // With bSysNoClose set, closing only hides the window; with the database closed, closing
        // asks the quit question.
        if (db.isOpen() && db.GetBool(Setting::bSysNoClose))
            hide();
        else
            Quit();
        break;
    default:
        break;
    }
}

void TfMain::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Only a change into the minimised state is handled; the minimised bit is cleared first, so
    // the window comes back in its normal state when it is shown again.
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized)) return;
    setWindowState(windowState() & ~Qt::WindowMinimized);
    Guarded([this] { SysCommandHandler(SC_MINIMIZE); });
}

void TfMain::closeEvent(QCloseEvent *event)
{
    // Hiding or quitting is decided here; the window itself stays.
    event->ignore();
    Guarded([this] { SysCommandHandler(SC_CLOSE); });
}
