/*
 * Divides a track evenly among labels and keeps one selected index, or -1. Painting and hit
 * testing both take their geometry from segmentFrame(), so a click lands on the segment that is
 * drawn there. Clicks and callers change the selection through setSelectedSegment(), which
 * announces real changes only; a click also emits activated().
 */
#include "TVXSegmentedControl.h"

#include "TVXTheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

// Room left and right of a label inside its segment: at least, and at the width where labels fit comfortably.
constexpr int LabelInset = 3;
// Used by fittingWidth(); painting cuts a label only when less than LabelInset is left on either
// side.
constexpr int FittingLabelInset = 6;

} // namespace

TVXSegmentedControl::TVXSegmentedControl(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TVXSegmentedControl::TVXSegmentedControl(const QStringList &labels, QWidget *parent) : TVXSegmentedControl(parent)
{
    setLabels(labels);
}

void TVXSegmentedControl::setLabels(const QStringList &labels)
{
    // Stored first, because the range check below counts the new labels. A selection still in
    // range keeps its index even if its label differs; going from four labels to two with segment
    // 3 selected clears it and emits the change.
    m_labels = labels;
    if (m_selected >= segmentCount())
        setSelectedSegment(-1);
    updateGeometry();
    update();
}

void TVXSegmentedControl::setSelectedSegment(int segment)
{
    // An index out of range clears the selection instead of being ignored.
    if (segment < -1 || segment >= segmentCount())
        segment = -1;
    if (segment == m_selected)
        return;
    m_selected = segment;
    update();
    emit selectedSegmentChanged(segment);
}

QSize TVXSegmentedControl::sizeHint() const
{
    int widest = 0;
    for (const QString &label : m_labels)
        widest = std::max(widest, fontMetrics().horizontalAdvance(label));
    // Every segment gets the width of the widest label plus 24; without labels the size is that of
    // one empty segment.
    return {std::max(1, segmentCount()) * (widest + 24), fontMetrics().height() + 8};
}

int TVXSegmentedControl::fittingWidth() const
{
    int widest = 0;
    for (const QString &label : m_labels)
        widest = std::max(widest, fontMetrics().horizontalAdvance(label));
    // The track is inset by one point on either side.
    return std::max(1, segmentCount()) * (widest + 2 * FittingLabelInset) + 2;
}

QRectF TVXSegmentedControl::segmentFrame(int segment) const
{
    if (segment < 0 || segment >= segmentCount())
        return {};
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    // A control 302 points wide with three segments has a track of 300, so each is 100 wide and
    // the last starts at x = 201. The check above also keeps this from dividing by zero.
    const qreal width = track.width() / segmentCount();
    return {track.x() + segment * width, track.y(), width, track.height()};
}

int TVXSegmentedControl::segmentAt(const QPoint &point) const
{
    // QRectF counts its edges as inside, so a point on a shared edge goes to the left segment.
    for (int i = 0; i < segmentCount(); ++i)
        if (segmentFrame(i).contains(point))
            return i;
    return -1;
}

void TVXSegmentedControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), tvx_windowBackgroundColor());
    // Half a point in, so that the one-point outline falls on whole pixels.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath rounded;
    rounded.addRoundedRect(track, 4, 4);
    painter.fillPath(rounded, tvx_grayColor(0.25));
    painter.setPen(QPen(tvx_windowContentBackgroundColor(), 1));
    painter.drawPath(rounded);
    painter.setPen(Qt::NoPen);
    const int last = segmentCount() - 1;
    for (int i = 0; i <= last; ++i) {
        const QRectF frame = segmentFrame(i);
        QColor labelColour = tvx_windowTitleColor();
        if (i == m_selected) {
            const QColor fill = isEnabled() ? tvx_selectedControlColor() : tvx_disabledLabelColor();
            QPainterPath shape;
            // A lone segment is both first and last, and is round at both ends.
            if (last == 0) {
                shape.addRoundedRect(frame, 4, 4);
            } else if (i == 0 || i == last) {
                // Round on the outer end, square where it meets its neighbour.
                shape.addRoundedRect(frame, 4, 4);
                shape.addRect(i == 0 ? QRectF(frame.right() - 4, frame.y(), 4, frame.height())
                                     : QRectF(frame.x(), frame.y(), 4, frame.height()));
                // The square strip overlaps the rounded shape; the default odd-even rule would
                // leave a hole there.
                shape.setFillRule(Qt::WindingFill);
            } else {
                shape.addRect(frame);
            }
            painter.fillPath(shape, fill);
            labelColour = Qt::white;
        }
        if (i != last)
            painter.fillRect(QRectF(frame.right(), frame.y() + 2, 1, frame.height() - 4), tvx_windowContentBackgroundColor());
        painter.setPen(labelColour);
        // A label wider than its segment is cut short, never drawn over its neighbours.
        painter.drawText(frame, Qt::AlignCenter,
                         fontMetrics().elidedText(m_labels[i], Qt::ElideRight, std::max(0, int(frame.width()) - 2 * LabelInset)));
        painter.setPen(Qt::NoPen);
    }
}

void TVXSegmentedControl::mousePressEvent(QMouseEvent *event)
{
    // Other buttons and points outside the segments go to the base class.
    const int segment = event->button() == Qt::LeftButton ? segmentAt(event->pos()) : -1;
    if (segment < 0) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The selection is already updated when activated() is emitted, and a click on the selected
    // segment still emits it.
    setSelectedSegment(segment);
    emit activated(segment);
}
