#include "TVXSplitView.h"

#include "TVXTheme.h"

#include <QPainter>

TVXSplitView::TVXSplitView(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    setHandleWidth(DividerThickness);
    setChildrenCollapsible(false);
}

void TVXSplitView::setDividerPosition(int position)
{
    const int total = (isVertical() ? width() : height()) - handleWidth();
    if (count() != 2 || total <= 0)
        return;
    position = std::clamp(position, 0, total);
    setSizes({position, total - position});
}

void TVXScrollViewCorner::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), tvx_scrollerKnobSlotColor());
}
