/*
 * Sets up a splitter whose widgets do not rely on a background being erased first: it fills what
 * its children leave uncovered, and its handles are painted whole by the style. After each resize
 * it emits resized(), once the base class has handled the event.
 */
#include "TVXSplitView.h"

#include "TVXTheme.h"
#include "TVXViewExtensions.h"

#include <QPaintEvent>
#include <QPainter>

TVXSplitView::TVXSplitView(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    setHandleWidth(DividerThickness);
    setChildrenCollapsible(false);
    setAttribute(Qt::WA_OpaquePaintEvent); // its panes and dividers cover it; paintEvent fills any gap
}

QSplitterHandle *TVXSplitView::createHandle()
{
    QSplitterHandle *handle = QSplitter::createHandle();
    handle->setAttribute(Qt::WA_OpaquePaintEvent); // the style fills the whole divider
    return handle;
}

void TVXSplitView::paintEvent(QPaintEvent *event)
{
    TVXFillUncoveredRegion(this, event->region(), tvx_windowBackgroundColor());
}

void TVXSplitView::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    emit resized();
}

void TVXSplitView::setDividerPosition(int position)
{
    // The divider's own thickness belongs to neither pane. Before the view has a size, or without
    // exactly two panes, the call does nothing and the position is not remembered.
    const int total = (isVertical() ? width() : height()) - handleWidth();
    if (count() != 2 || total <= 0)
        return;
    // In a view 208 points wide the panes share 200, so position 250 becomes 200 and the sizes 200
    // and 0; the splitter then applies the panes' minimum sizes.
    position = std::clamp(position, 0, total);
    setSizes({position, total - position});
}

void TVXScrollViewCorner::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), tvx_scrollerKnobSlotColor());
}
