/*
 * Places and paints the marks a dragged window can be dropped on, and tells which of them a point
 * lies on. The window's bounds, its mask, the painting and the hit test are all derived from
 * markRect(), so they agree with each other. showOver() stores the target and layout that the rest
 * reads; after that, setLitZone() changes just the highlight. As the window takes no input, its
 * user has to pass in the pointer position.
 */
#include "TVXDockingDropZones.h"

#include "TVXTheme.h"

#include <QPainter>
#include <QRegion>

namespace {

constexpr int GlyphSize = 24;

// Where a zone's mark lies from the target's middle, in steps of one mark and its spacing.
QPoint step(TVXDockingDropZones::Zone zone)
{
    switch (zone) {
    case TVXDockingDropZones::Left:
        return {-1, 0};
    case TVXDockingDropZones::Top:
        return {0, -1};
    case TVXDockingDropZones::Right:
        return {1, 0};
    case TVXDockingDropZones::Bottom:
        return {0, 1};
    case TVXDockingDropZones::Centre:
        break;
    }
    return {0, 0};
}

// The part of a pane a window dropped on a zone takes, within a glyph's frame.
QRect takenPart(const QRect &glyph, TVXDockingDropZones::Zone zone)
{
    // For the 24 pixel glyph both halves are 12, so a left zone fills the left 12 x 24 pixels and
    // a right zone the 12 x 24 beside them, without overlap.
    const int halfWidth = glyph.width() / 2;
    const int halfHeight = glyph.height() / 2;
    switch (zone) {
    case TVXDockingDropZones::Left:
        return glyph.adjusted(0, 0, -halfWidth, 0);
    case TVXDockingDropZones::Top:
        return glyph.adjusted(0, 0, 0, -halfHeight);
    case TVXDockingDropZones::Right:
        return glyph.adjusted(halfWidth, 0, 0, 0);
    case TVXDockingDropZones::Bottom:
        return glyph.adjusted(0, halfHeight, 0, 0);
    case TVXDockingDropZones::Centre:
        break;
    }
    return glyph;
}

} // namespace

TVXDockingDropZones::TVXDockingDropZones(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                          Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("TVXDockingDropZones"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // paintEvent() fills each mark whole and the mask cuts away the rest, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    hide();
}

QList<TVXDockingDropZones::Zone> TVXDockingDropZones::zones(Layout layout)
{
    if (layout == Middle)
        return {Centre};
    return {Left, Top, Right, Bottom};
}

QRect TVXDockingDropZones::markRect(const QRect &target, Zone zone)
{
    QRect mark(0, 0, MarkSize, MarkSize);
    // One step is 40 + 8 = 48 pixels: with the target's middle at (500, 300), the left mark is
    // centred on (452, 300) and spans x 433 to 472, eight pixels short of where a middle mark
    // would begin.
    mark.moveCenter(target.center() + step(zone) * (MarkSize + MarkSpacing));
    return mark;
}

QList<std::pair<TVXDockingDropZones::Zone, QRect>> TVXDockingDropZones::localMarks() const
{
    QList<std::pair<Zone, QRect>> marks;
    for (const Zone zone : zones(m_layout))
        marks.append({zone, markRect(m_target, zone).translated(-pos())});
    return marks;
}

void TVXDockingDropZones::showOver(const QRect &target, Layout layout)
{
    // Asked again for what is already shown, it keeps the lit mark and skips the reshaping.
    if (isShown() && target == m_target && layout == m_layout)
        return;
    m_target = target;
    m_layout = layout;
    m_lit.reset();
    QRect bounds;
    for (const Zone zone : zones(layout))
        bounds |= markRect(target, zone);
    // Has to come before localMarks(), which subtracts pos(); the mask would otherwise be cut for
    // the old place.
    setGeometry(bounds);
    QRegion shape;
    for (const auto &mark : localMarks())
        shape += mark.second;
    setMask(shape);
    update();
    if (isHidden())
        show();
    raise(); // above the window being dragged
}

void TVXDockingDropZones::hideZones()
{
    m_lit.reset();
    hide();
}

std::optional<TVXDockingDropZones::Zone> TVXDockingDropZones::zoneAt(const QPoint &global) const
{
    if (!isShown())
        return std::nullopt;
    for (const Zone zone : zones(m_layout))
        if (markRect(m_target, zone).contains(global))
            return zone;
    return std::nullopt;
}

void TVXDockingDropZones::setLitZone(std::optional<Zone> zone)
{
    if (zone == m_lit)
        return;
    m_lit = zone;
    update();
}

void TVXDockingDropZones::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (const auto &[zone, mark] : localMarks()) {
        const bool lit = m_lit == zone;
        painter.fillRect(mark, lit ? tvx_selectedControlColor() : tvx_windowBackgroundColor());
        painter.setPen(lit ? tvx_windowBackgroundColor() : tvx_grayColor(0.5));
        // With a one pixel pen drawRect() reaches one pixel beyond the rectangle's width and
        // height; pulled in, the outline stays inside the mark and the mask.
        painter.drawRect(mark.adjusted(0, 0, -1, -1));
        // A pane with the part the window would take filled in; only a lit mark shows the highlight colour, so an
        // unlit middle mark (its glyph all taken) never looks lit.
        QRect glyph(0, 0, GlyphSize, GlyphSize);
        glyph.moveCenter(mark.center());
        painter.fillRect(takenPart(glyph, zone), lit ? tvx_windowBackgroundColor() : tvx_grayColor(0.5));
        painter.setPen(lit ? tvx_windowBackgroundColor() : tvx_labelColor());
        painter.drawRect(glyph.adjusted(0, 0, -1, -1));
    }
}
