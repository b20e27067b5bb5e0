// The warning window: controls, the two looks, placement and the hide/re-show timers.
#include "ui/tftips.h"

#include "platform/timer_enable.h"
#include "ui/applylanguage.h"
#include "ui/widgets.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>

namespace {

// The Windows faces of the design are not on Linux; this one has the
// Simplified Chinese glyph shapes (the default fallback picks Japanese ones).
const QString kFontFamily = QStringLiteral("Noto Sans CJK SC");

// Pixel positions on the 320 x 122 client area. The countdown look raises the message from 30 to
// 22 to make room for the LED line at 54. It also moves OK from 112 to 188, which leaves the
// cancel plate room at 75..170.
constexpr int kTextLeft = 76;
constexpr int kTextTopPlain = 30;
constexpr int kTextTopCountdown = 22;
constexpr int kLedTop = 54;
constexpr int kButtonTop = 88;
constexpr int kCancelLeft = 75;
// 112 centres the 95-pixel plate: (320 - 95) / 2 = 112.
constexpr int kClosePlainLeft = 112;
constexpr int kCloseCountdownLeft = 188;
constexpr int kButtonWidth = 95;
constexpr int kButtonHeight = 18;

// Pixel sizes, not point sizes, keep the text inside the fixed pixel layout on any screen density.
QFont LabelFont(int pixelSize)
{
    QFont font(kFontFamily);
    font.setPixelSize(pixelSize);
    font.setBold(true);
    return font;
}

// QLabel draws its text in the palette's WindowText role.
void SetTextColour(QWidget *w, const QColor &colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    w->setPalette(p);
}

// Only the top-left corner is fixed; adjustSize sizes the label to its current text.
QLabel *MakeTextLabel(QWidget *parent, const char *name, const QString &text, int top)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(LabelFont(20));
    SetTextColour(label, Qt::white);
    label->move(kTextLeft, top);
    label->adjustSize();
    return label;
}

// Unlike the text labels, buttons keep a fixed plate size with the caption centred in it.
LabelButton *MakeButton(QWidget *parent, const char *name, const QString &text, int left)
{
    auto *button = new LabelButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setFont(LabelFont(16));
    SetTextColour(button, QColor(0, 0, 128));
    button->setAlignment(Qt::AlignCenter);
    button->setCursor(Qt::PointingHandCursor);
    button->setGeometry(left, kButtonTop, kButtonWidth, kButtonHeight);
    return button;
}

} // namespace

LabelButton::LabelButton(QWidget *parent) : QLabel(parent) {}

void LabelButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) pressed_ = true;
    QLabel::mousePressEvent(event);
}

void LabelButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The press must have started on this label and the release must land inside it. A press begun
    // elsewhere, or a release dragged off the label, is not a click.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    // Emitted last, so pressed_ is already cleared when a slot hides or re-shows the window.
    if (click) emit clicked();
}

// With CustomizeWindowHint plus only WindowTitleHint, the title bar has no minimise, maximise or
// close buttons.
TfTips::TfTips(const QImage &plainFace, const QImage &countdownFace, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      plainFace_(plainFace), countdownFace_(countdownFace)
{
    setObjectName(QStringLiteral("fTips"));
    setWindowTitle(QStringLiteral("警告窗口"));
    // Closing only hides the window, and a hidden warning must never end the
    // program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kClientWidth, kClientHeight);
    QFont base(kFontFamily);
    base.setPixelSize(16);
    setFont(base);

    // Back to front, so each later control is drawn over the face.
    imgFace = new ImageControl(this);
    imgFace->setObjectName(QStringLiteral("imgFace"));
    imgFace->setGeometry(0, 0, kClientWidth, kClientHeight);
    imgFace->setPicture(plainFace_);
    mShow = MakeTextLabel(this, "mShow", QStringLiteral("打开串口失败"), kTextTopPlain);
    LED = MakeTextLabel(this, "LED", QStringLiteral("关机倒计时 00:00:00"), kLedTop);
    btCancel = MakeButton(this, "btCancel", QStringLiteral("撤销关机"), kCancelLeft);
    btClose = MakeButton(this, "btClose", QStringLiteral("确   定"), kClosePlainLeft);
    // The window starts in the plain look. SetCountdownLookIfPlain uses a hidden btCancel as the
    // sign of that look.
    LED->hide();
    btCancel->hide();

    tmShow.setObjectName(QStringLiteral("tmShow"));
    tmHide.setObjectName(QStringLiteral("tmHide"));
    // These intervals hold only until ShowAlertWindow sets them from warnSeconds.
    tmShow.setInterval(10000);
    tmHide.setInterval(10000);
    connect(&tmShow, &QTimer::timeout, this, &TfTips::tmShowTimer);
    connect(&tmHide, &QTimer::timeout, this, &TfTips::tmHideTimer);
    connect(btClose, &LabelButton::clicked, this, &TfTips::btCloseClick);
    connect(btCancel, &LabelButton::clicked, this, &TfTips::cancelClicked);

    // Runs after every control exists, because it translates the controls and resizes mShow and
    // LED.
    FormCreate();
}

void TfTips::FormCreate()
{
    ApplyLanguage(this);
    // Translated captions keep the labels sized to their text.
    mShow->adjustSize();
    LED->adjustSize();
}

void TfTips::Enable(QTimer &timer)
{
    // a timer without an interval stays off
    if (timer.interval() > 0) EnableTimer(timer);
}

void TfTips::SetIntervalKeepingPhase(QTimer &timer, int ms)
{
    // QTimer::setInterval restarts a running timer even for the same value.
    if (timer.interval() != ms) timer.setInterval(ms);
}

void TfTips::ShowAlertWindow(const QString &text, int warnSeconds, bool repeat, bool autoHide)
{
    // With warnSeconds 0 the re-show interval is 0, which Enable never starts.
    const int showMs = warnSeconds * 1000;
    SetIntervalKeepingPhase(tmShow, showMs);
    // Examples: 30 s gives a 30000 ms re-show and max(15000, 5000) = 15000 ms auto-hide; 6 s gives
    // max(3000, 5000) = 5000 ms.
    SetIntervalKeepingPhase(tmHide, std::max(showMs / 2, kMinHideMs));
    mShow->setText(text);
    mShow->adjustSize();
    SetPlainLook();
    // No re-show is pending while the alert is up; only a later hide arms one.
    tmShow.stop();
    if (autoHide)
        Enable(tmHide);
    else
        tmHide.stop();
    // Activation of an already visible window also reaches changeEvent and moves it back to its
    // corner.
    if (isVisible()) {
        raise();
        activateWindow();
    } else {
        show();
    }
    // Set last, so only a hide that comes after this call sees the new value.
    reshowAlert_ = repeat;
}

void TfTips::SetPlainLook()
{
    btCancel->hide();
    btClose->move(kClosePlainLeft, kButtonTop);
    mShow->move(kTextLeft, kTextTopPlain);
    imgFace->setPicture(plainFace_);
    LED->hide();
}

void TfTips::SetCountdownLookIfPlain()
{
    // isHidden, not isVisible: the look changes while the window is hidden too.
    if (!btCancel->isHidden()) return;
    btCancel->show();
    LED->show();
    imgFace->setPicture(countdownFace_);
    mShow->move(kTextLeft, kTextTopCountdown);
    btClose->move(kCloseCountdownLeft, kButtonTop);
}

void TfTips::SetCountdownText(const QString &text)
{
    LED->setText(text);
    LED->adjustSize();
}

void TfTips::StopTimersAndHide()
{
    // Both timers go off first, so neither can bring the hidden window back.
    tmHide.stop();
    tmShow.stop();
    hide();
}

void TfTips::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The window is re-placed each time it becomes active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TfTips::FormActivate()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen the window stays where it is.
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize outer = frameGeometry().size();
    // Bottom-right corner with a 2-pixel margin, using the frame size so the title bar counts. For
    // example, an area of 1920 x 1040 at the origin and a 322 x 150 frame give x = 1596 and y =
    // 888.
    move(area.left() + area.width() - outer.width() - 2, area.top() + area.height() - outer.height() - 2);
}

void TfTips::HideAndMaybeReshow()
{
    hide();
    if (reshowAlert_)
        Enable(tmShow);
    else
        tmShow.stop();
}

void TfTips::btCloseClick()
{
    HideAndMaybeReshow();
}

void TfTips::tmHideTimer()
{
    // QTimer repeats, so it is stopped to hide only once per alert.
    tmHide.stop();
    HideAndMaybeReshow();
}

void TfTips::tmShowTimer()
{
    show();
    // One re-show per arming; the next hide arms another while reshowAlert_ holds.
    tmShow.stop();
}
