/*
 * Tracks whether the pointer is over a view, and computes where a quick-access-bar button's image
 * and title go. Enter and leave events set the flag directly; showing and resizing ask for the
 * pointer's position instead.
 */
#include "TVXMouseOverView.h"

#include <QCursor>

TVXMouseOverView::TVXMouseOverView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

void TVXMouseOverView::setMouseOver(bool mouseOver)
{
    const bool changed = mouseOver != m_mouseOver;
    m_mouseOver = mouseOver;
    if (changed)
        emit mouseOverChanged(mouseOver);
}

void TVXMouseOverView::updateTrackingAreas()
{
    setMouseOver(isVisible() && rect().contains(mapFromGlobal(QCursor::pos())));
}

void TVXMouseOverView::enterEvent(QEvent *event)
{
    QWidget::enterEvent(event);
    setMouseOver(true);
}

void TVXMouseOverView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setMouseOver(false);
}

void TVXMouseOverView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTrackingAreas();
}

void TVXMouseOverView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can move an edge past a resting pointer. While hidden there is nothing to ask;
    // showEvent() catches up.
    if (isVisible())
        updateTrackingAreas();
}

QRect TVXQABButtonCell::imageRectForBounds(const QRect &bounds, bool imageOnly)
{
    if (imageOnly) {
        const int side = std::min({32, bounds.width(), bounds.height()});
        // QRect::center() rounds down for even sizes, hence the + 1: in 48 x 48 the centre is 23,
        // and the image starts at 8.
        return {bounds.center().x() - side / 2 + 1, bounds.center().y() - side / 2 + 1, side, side};
    }
    return {bounds.x() + bounds.width() / 2 - 16, bounds.y() + 5, 32, 32};
}

QRect TVXQABButtonCell::titleRectForBounds(const QRect &bounds, bool imageOnly)
{
    if (imageOnly)
        return {};
    // Bounds 60 high leave 19 for the title; below 41 the height stays 0.
    return {bounds.x(), bounds.y() + 41, bounds.width(), std::max(0, bounds.height() - 41)};
}
