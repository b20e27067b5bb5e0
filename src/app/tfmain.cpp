// TfMain: creation and destruction, the controls at their fixed places, the image list and the status
// display.
#include "app/tfmain.h"

#include "devices/serialport.h"
#include "lang/oneline.h"
#include "monitor/powerstates.h"
#include "ui/applylanguage.h"
#include "ui/tray_icon.h"
#include "ui/widgets.h"

#include <QAction>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

namespace {

// The dynamic property under which each picture control keeps its base index into the image list;
// LoadArtwork and the hover handlers read it back, and a tag of -1 matches no image, since Image
// returns an empty picture for a negative index.
const char *const kTag = "tag";

// The display's lines are a fixed 17 px apart, so all nine fit its 163 px
// whatever the metrics of the faces that stand in for Courier and for the
// Chinese glyphs (a plain-text edit would ignore a fixed line height).
constexpr int kDisplayLineHeight = 17;

// The nine entries become the nine blocks of the display (kDisplayLines), so SetDisplayLine and
// DisplayLine can address each line by its block number; both rule lines are 31 characters wide.
QString BuiltInDisplayText()
{
    const QStringList lines{
        QStringLiteral("    Kestrava ver 1.9"),
        QString(31, QLatin1Char('=')),
        QString(),
        QStringLiteral("> 监控端口:COM1"),
        QStringLiteral("> UPS设备未联接"),
        QStringLiteral("> "),
        QString(),
        QString(31, QLatin1Char('-')),
        QString(), // the features line
    };
    // Joined with '\n' and passed to setPlainText, every entry becomes its own text block, and
    // that includes the empty ones.
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The controls and the tray menu are built before FormCreate runs, because StartMonitor writes the
// features line into the display and LoadArtwork puts pictures on the controls. The timer only
// gets its interval here; StartMonitor starts it once the database is open.
TfMain::TfMain(MainWindowDeps deps, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      deps_(std::move(deps))
{
    setObjectName(QStringLiteral("fMain"));
    setWindowTitle(QStringLiteral("fMain"));
    setFixedSize(kClientWidth, kClientHeight);
    CreateControls();
    CreateTrayMenu();
    tmSec.setObjectName(QStringLiteral("tmSec"));
    tmSec.setInterval(1000);
    // Each tick runs inside Guarded, so an exception from tmSecTimer is shown in a message box and
    // does not leave the slot.
    connect(&tmSec, &QTimer::timeout, this, [this] { Guarded([this] { tmSecTimer(); }); });
    // If the database cannot be opened, StartMonitor sets startFailed_ and does not throw; any
    // other exception from the start is reported, and construction still completes.
    Guarded([this] { FormCreate(); });
}

TfMain::~TfMain()
{
    // FormDestroy reads the port through parts_, so it has to run while the parts still exist.
    FormDestroy();
    // The links, alerts and states go before the database and the controls
    // they refer to.
    parts_.reset();
}

void TfMain::FormCreate()
{
    ApplyLanguage(this);
    // The window stays hidden after the start; it appears only on the first tick after
    // SetPendingShow(true).
    pendingShow_ = false;
    StartMonitor();
}

void TfMain::FormDestroy()
{
    tmSec.stop();
    // parts_ stays null when the database failed to open, because StartMonitor returns before
    // creating it.
    SerialPort *port = parts_ ? parts_->Port() : nullptr;
    if (port && port->Connected()) {
        try {
            port->SetConnected(false);
        } catch (const std::exception &) {
            // the port is going away with the program; nothing is left to tell
        }
    }
    // The tray icon is removed whether or not a port was connected.
    deps_.tray.Remove();
}

void TfMain::CreateControls()
{
    // Builds each picture control with the window as its parent, so the Qt parent deletes it.
    // Controls are stacked in the order they are created, which is why the background comes first.
    auto image = [this](const char *name, QRect geometry, int tag, Qt::CursorShape cursor,
                        const QString &hint) {
        auto *control = new ImageControl(this);
        control->setObjectName(QLatin1String(name));
        control->setGeometry(geometry);
        control->setProperty(kTag, tag);
        control->setCursor(cursor);
        control->setToolTip(hint);
        return control;
    };

    // Created first, so it lies under all the others.
    imgBackground = image("imgBackground", QRect(0, 0, 784, 538), -1, Qt::ArrowCursor, QString());

    // Created after the background, so this label paints above it; the fill colour is taken from
    // the main window's Dark palette role.
    lDP = new QLabel(QStringLiteral("8"), this);
    lDP->setObjectName(QStringLiteral("lDP"));
    lDP->setGeometry(400, 275, 13, 13);
    QFont dpFont(QStringLiteral("Wingdings 2"));
    dpFont.setPixelSize(11);
    lDP->setFont(dpFont);
    lDP->setAutoFillBackground(true);
    QPalette dpPalette = lDP->palette();
    dpPalette.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
    dpPalette.setColor(QPalette::Window, palette().color(QPalette::Dark));
    lDP->setPalette(dpPalette);
    // releasing the mouse here does nothing (EggsInto)

    iconx = image("iconx", QRect(48, 144, 32, 32), -1, Qt::ArrowCursor, QString());
    // iconx takes its picture from the link-down icon at 32 by 32 pixels rather than from the
    // image list, and it starts hidden.
    iconx->setPicture(deps_.linkDownIcon.pixmap(32, 32).toImage());
    iconx->hide();

    imgLogo = image("imgLogo", QRect(0, 0, 480, 80), -1, Qt::ArrowCursor, QString());
    // The buttons' tags step by 2 because each button uses two images: the tag is the normal
    // picture and tag + 1 the hover one. For example, imgLogFiles shows image 6, and image 7 while
    // the mouse is over it.
    imgSettings =
        image("imgSettings", QRect(670, 50, 100, 100), 2, Qt::PointingHandCursor, QStringLiteral("设置"));
    imgCloseFiles = image("imgCloseFiles", QRect(674, 170, 100, 100), 4, Qt::PointingHandCursor,
                          QStringLiteral("关机日志"));
    imgLogFiles = image("imgLogFiles", QRect(633, 291, 100, 100), 6, Qt::PointingHandCursor,
                        QStringLiteral("UPS工作事件日志"));
    imgAbout =
        image("imgAbout", QRect(627, 410, 100, 100), 8, Qt::PointingHandCursor, QStringLiteral("关于"));
    imgClock = image("imgClock", QRect(464, 405, 100, 100), 10, Qt::CrossCursor, QStringLiteral("时间显示"));

    // lDigClk is a child of imgClock, so its geometry is relative to the clock picture: a 17 px
    // strip from y 81 to 98 across the picture's full 100 px width.
    lDigClk = new QLabel(QStringLiteral("1 day 12:12"), imgClock);
    lDigClk->setObjectName(QStringLiteral("lDigClk"));
    lDigClk->setGeometry(0, 81, 100, 17);
    lDigClk->setAlignment(Qt::AlignCenter);
    // With a translucent background and no fill, the clock picture shows behind the text.
    lDigClk->setAttribute(Qt::WA_TranslucentBackground);
    lDigClk->setAutoFillBackground(false);
    QFont clockFont(QStringLiteral("Verdana"));
    clockFont.setPixelSize(14);
    clockFont.setBold(true);
    lDigClk->setFont(clockFont);

    imgBat = image("imgBat", QRect(551, 152, 100, 100), 12, Qt::CrossCursor, QStringLiteral("UPS电池状态"));
    imgAC = image("imgAC", QRect(490, 267, 100, 100), 16, Qt::CrossCursor, QStringLiteral("市电输入状态"));
    imgCon = image("imgCon", QRect(31, 364, 136, 136), 20, Qt::CrossCursor, QStringLiteral("设备未连接!"));

    display = new QTextEdit(this);
    display->setObjectName(QStringLiteral("display"));
    display->setGeometry(160, 107, 254, 163);
    display->setReadOnly(true);
    // Without wrapping or scroll bars, a long line is clipped at the right edge instead of turning
    // into a second visual line, which would push the last line out of view.
    display->setLineWrapMode(QTextEdit::NoWrap);
    display->setAcceptRichText(false);
    display->setFrameShape(QFrame::NoFrame);
    display->setFocusPolicy(Qt::ClickFocus);
    display->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    display->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    display->viewport()->setCursor(Qt::IBeamCursor);
    QFont mono;
    // The families are tried in this order; the last one supplies the Chinese glyphs.
    mono.setFamilies({QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Noto Sans Mono CJK SC")});
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(16);
    display->setFont(mono);
    QPalette displayPalette = display->palette();
    displayPalette.setColor(QPalette::Base, Qt::black);
    displayPalette.setColor(QPalette::Text, Qt::white);
    display->setPalette(displayPalette);
    display->document()->setDocumentMargin(2);
    // The fixed height is merged into the blocks after the text is set, so all nine existing
    // blocks receive it.
    display->setPlainText(BuiltInDisplayText());
    QTextCursor all(display->document());
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    // Worked through: 9 lines of 17 px is 153 px, plus the 2 px document margin at the top and at
    // the bottom, gives 157 px, which fits the display's 163 px height.
    spacing.setLineHeight(kDisplayLineHeight, QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(spacing);

    // Only the four buttons swap pictures on hover; the clock, battery, mains and link pictures
    // are set by tag and by SetStateImage.
    for (ImageControl *button : {imgSettings, imgCloseFiles, imgLogFiles, imgAbout}) {
        connect(button, &ImageControl::mouseEntered, this, [this, button] { ImgMouseEnter(button); });
        connect(button, &ImageControl::mouseLeft, this, [this, button] { ImgMouseLeave(button); });
    }
    connect(imgSettings, &ImageControl::clicked, this, [this] { Guarded([this] { Settings(); }); });
    connect(imgCloseFiles, &ImageControl::clicked, this, [this] { Guarded([this] { CloseFiles(); }); });
    connect(imgLogFiles, &ImageControl::clicked, this, [this] { Guarded([this] { LogFiles(); }); });
    connect(imgAbout, &ImageControl::clicked, this, [this] { Guarded([this] { About(); }); });
}

void TfMain::LoadArtwork()
{
    // Row n (in ascending IMGID order) is image n; a row that does not decode
    // stays in the list as an empty picture, so the later rows keep their index.
    imgLst.clear();
    // imgLst is cleared first, so calling this again replaces the list instead of appending to it.
    RecordSet &rows = db.tImgLst;
    rows.first();
    QByteArray buffer;
    while (!rows.eof()) {
        buffer = rows.asBytes(QStringLiteral("imgdat"));
        QImage picture;
        // If the bytes are not a BMP, picture stays a null QImage and is still appended.
        picture.loadFromData(buffer, "BMP");
        imgLst.append(picture);
        rows.next();
    }

    // Image 0 is the logo (the About box also asks for Image(0)), and image 1 is the background.
    imgLogo->setPicture(Image(0));
    imgBackground->setPicture(Image(1));
    // Each listed control starts on the image at its tag; for example, imgCon shows image 20 until
    // SetStateImage replaces it.
    for (ImageControl *control :
         {imgSettings, imgCloseFiles, imgLogFiles, imgAbout, imgClock, imgBat, imgAC, imgCon})
        control->setPicture(Image(control->property(kTag).toInt()));
}

QImage TfMain::Image(int index) const
{
    // Negative tags and indexes past the table's end give an empty picture instead of reaching
    // QList::at out of range.
    if (index < 0 || index >= imgLst.size()) return QImage();
    return imgLst.at(index);
}

QString TfMain::DisplayLine(int line) const
{
    // findBlockByNumber returns an invalid block for a number outside the document, so such a line
    // reads as an empty string.
    const QTextBlock block = display->document()->findBlockByNumber(line);
    return block.isValid() ? block.text() : QString();
}

void TfMain::SetDisplayLine(int line, const QString &text)
{
    if (line < 0 || line >= kDisplayLines) return;
    const QTextBlock block = display->document()->findBlockByNumber(line);
    if (!block.isValid()) return;
    // The cursor is anchored at the start of the block and extended to its end, so insertText
    // replaces only that line's text and keeps the block, its separator and its fixed line height.
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // One line stays one line: a line break in the text would shift the rest.
    cursor.insertText(OneLine(text));
}

ImageControl *TfMain::StateImageControl(StateImage which) const
{
    switch (which) {
    case StateImage::Mains:
        return imgAC;
    case StateImage::Battery:
        return imgBat;
    case StateImage::Link:
        return imgCon;
    }
    // Reached only for a value outside the three cases; callers then do nothing.
    return nullptr;
}

void TfMain::SetStateImage(StateImage which, int index)
{
    if (ImageControl *control = StateImageControl(which)) control->setPicture(Image(index));
}

void TfMain::SetStateHint(StateImage which, const QString &hint)
{
    if (ImageControl *control = StateImageControl(which)) control->setToolTip(hint);
}

void TfMain::ImgMouseEnter(ImageControl *image)
{
    // The hover picture is the tag + 1; for example, imgSettings (tag 2) shows image 3.
    image->setPicture(Image(image->property(kTag).toInt() + 1));
}

void TfMain::ImgMouseLeave(ImageControl *image)
{
    image->setPicture(Image(image->property(kTag).toInt()));
}

UpsState TfMain::LinkState() const
{
    // There are no parts before StartMonitor, or after a failed open; the state is then Unknown.
    PowerStates *states = parts_ ? parts_->States() : nullptr;
    return states ? states->LinkState() : UpsState::Unknown;
}
