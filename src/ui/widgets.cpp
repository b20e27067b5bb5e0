// Picture control and record-bound widgets of the program's windows.
#include "ui/widgets.h"

#include <QMouseEvent>
#include <QPainter>

ImageControl::ImageControl(QWidget *parent) : QWidget(parent) {}

void ImageControl::setPicture(const QImage &picture)
{
    picture_ = picture;
    // updateGeometry makes layouts read the new sizeHint, and update repaints.
    updateGeometry();
    update();
}

QSize ImageControl::sizeHint() const
{
    // A null picture asks for no space.
    return picture_.isNull() ? QSize(0, 0) : picture_.size();
}

void ImageControl::paintEvent(QPaintEvent *)
{
    if (picture_.isNull()) return;
    QPainter p(this);
    // The image is drawn unscaled, so a picture larger than the widget is cut off at its right and
    // bottom edges.
    p.drawImage(QPoint(0, 0), picture_);
}

void ImageControl::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    emit mouseEntered();
}

void ImageControl::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    emit mouseLeft();
}

void ImageControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) pressed_ = true;
    QWidget::mousePressEvent(event);
}

void ImageControl::mouseReleaseEvent(QMouseEvent *event)
{
    // The same click rule as LabelButton: a left press and release both inside.
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) pressed_ = false;
    QWidget::mouseReleaseEvent(event);
    if (click) emit clicked();
}

DataGrid::DataGrid(QWidget *parent) : QTableWidget(parent)
{
    // Read-only, and only one whole row can be selected at a time.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void DataGrid::setColumnTitles(const QStringList &titles)
{
    // Shrinking the count drops the extra columns together with their cells.
    setColumnCount(static_cast<int>(titles.size()));
    for (int i = 0; i < columnCount(); ++i)
        setHorizontalHeaderItem(i, new QTableWidgetItem(titles.at(i)));
}

QStringList DataGrid::columnTitles() const
{
    QStringList titles;
    for (int i = 0; i < columnCount(); ++i) {
        const QTableWidgetItem *item = horizontalHeaderItem(i);
        // A column without a header item gives an empty title, so the list always has
        // columnCount() entries.
        titles << (item ? item->text() : QString());
    }
    return titles;
}
