/*
 * Filters drags by format as they enter and hands them on to one target widget. Move, leave and
 * drop are forwarded unchecked, since Qt sends them only after an accepted enter.
 */
#include "TVXTabView.h"

#include "TVXDragAndDrop.h"
#include "TVXTheme.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>

TVXTabView::TVXTabView(QWidget *parent) : QStackedWidget(parent)
{
    setAcceptDrops(true);
}

QWidget *TVXTabView::draggingDestination() const
{
    // Looked up for each event, so a pane switched during a drag becomes the target at once.
    return currentWidget() ? currentWidget() : parentWidget();
}

void TVXTabView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), count() > 0 ? tvx_windowBackgroundColor() : tvx_windowContentBackgroundColor());
}

void TVXTabView::dragEnterEvent(QDragEnterEvent *event)
{
    const QStringList formats = event->mimeData()->formats();
    if (!formats.contains(QLatin1String(TVXFunctionKeyIDPasteboardType)) &&
        !formats.contains(QLatin1String(TVXCallIDPasteboardType))) {
        event->ignore();
        return;
    }
    TVXForwardDragEvent(event, draggingDestination());
}

void TVXTabView::dragMoveEvent(QDragMoveEvent *event)
{
    TVXForwardDragEvent(event, draggingDestination());
}

void TVXTabView::dragLeaveEvent(QDragLeaveEvent *event)
{
    TVXForwardDragEvent(event, draggingDestination());
}

void TVXTabView::dropEvent(QDropEvent *event)
{
    TVXForwardDragEvent(event, draggingDestination());
}
