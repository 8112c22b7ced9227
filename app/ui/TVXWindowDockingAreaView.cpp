/*
 * Lays out docked windows as a tree of split views with panes as leaves, and changes that tree as
 * windows are dragged in, taken out or read from an archive. During a drag, windowContainerForDrop
 * picks a target and a zone and makes an empty pane there; the pane's window is put in by
 * setDockedWindow, and endDrop clears the drag state. Taking a pane out collapses its split view,
 * so the sibling moves up a level. Moved dividers and resizes lead to a save through the container
 * window, but only while each pane holds a window that is not being dragged. Windows are lent to
 * panes as child widgets and must be released before a pane is deleted.
 */
#include "TVXWindowDockingAreaView.h"

#include "TVXDockableWindow.h"
#include "TVXSplitView.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"
#include "TVXWindowContainerWindow.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace {

// Takes a view out of the tree for good: a window still lying in one of its panes leaves first.
void discard(QWidget *view)
{
    if (!view)
        return;
    // findChildren returns descendants only, so a view that is itself a pane needs the separate
    // cast below.
    for (auto *pane : view->findChildren<TVXWindowContainerView *>())
        pane->releaseDockedWindow();
    if (auto *pane = qobject_cast<TVXWindowContainerView *>(view))
        pane->releaseDockedWindow();
    // Deletion waits for the event loop, so callers further up the stack may still hold pointers
    // to the view. With its parent cleared it already counts as out of the tree, which
    // removeContainer and isOverDropTarget test for.
    view->hide();
    view->setParent(nullptr);
    view->deleteLater();
}

// mapTo needs ancestor to be a real ancestor of view, or view itself; it adds up the offsets of
// the levels between, so it also works for panes deep in nested split views.
QRect geometryIn(const QWidget *view, const QWidget *ancestor)
{
    return QRect(view->mapTo(ancestor, QPoint(0, 0)), view->size());
}

// The size a window's content needs at least: its minimum size when it has one, else what its layout asks.
QSize minimumSizeForWindow(const TVXDockableWindow *window)
{
    if (!window)
        return {0, 0};
    const QSize minimum = window->minimumSize();
    // Both sides must be set: a minimum of 300 x 0 falls through to the layout's hint. The hint
    // may be invalid (-1, -1), which expandedTo raises to 0 x 0.
    if (minimum.width() > 0 && minimum.height() > 0)
        return minimum;
    return window->minimumSizeHint().expandedTo(QSize(0, 0));
}

// The side of a pane a window dropped on a zone takes (the area's y axis points up).
TVXWindowDockingAreaView::Edge edgeForZone(TVXDockingDropZones::Zone zone)
{
    switch (zone) {
    case TVXDockingDropZones::Top:
        return TVXWindowDockingAreaView::MaxYEdge;
    case TVXDockingDropZones::Right:
        return TVXWindowDockingAreaView::MaxXEdge;
    case TVXDockingDropZones::Bottom:
        return TVXWindowDockingAreaView::MinYEdge;
    // Left and Centre both leave the switch and end at MinXEdge.
    case TVXDockingDropZones::Left:
    case TVXDockingDropZones::Centre:
        break;
    }
    return TVXWindowDockingAreaView::MinXEdge;
}

} // namespace

TVXWindowContainerView::TVXWindowContainerView(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background before painting, so paintEvent has to fill whatever the
    // docked window leaves uncovered.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TVXWindowContainerView::~TVXWindowContainerView()
{
    // QWidget's destructor deletes child widgets, so the window has to stop being a child before
    // that runs.
    releaseDockedWindow();
}

QString TVXWindowContainerView::identifierForWindow(const QString &windowIdentifier)
{
    return windowIdentifier + QStringLiteral(" Container View");
}

void TVXWindowContainerView::setDockedWindow(TVXDockableWindow *window)
{
    // A null window only clears the record: embedDockedWindow then returns without reparenting
    // anything.
    m_dockedWindow = window;
    embedDockedWindow();
}

void TVXWindowContainerView::embedDockedWindow()
{
    TVXDockableWindow *window = m_dockedWindow;
    // A window already in the pane is left alone, which lets updateWindowFrames call this for the
    // whole tree after each divider move at little cost.
    if (!window || window->parentWidget() == this)
        return;
    // The one-argument setParent drops the top-level window type that releaseDockedWindow gave the
    // window, so it becomes an ordinary child again.
    window->setParent(this);
    window->setGeometry(rect());
    // Into a pane not on screen yet the window comes shown with it, unless it was hidden on purpose: shown now it
    // would lay itself out once more for nothing.
    if (window->isHidden())
        window->show();
}

void TVXWindowContainerView::releaseDockedWindow()
{
    TVXDockableWindow *window = m_dockedWindow;
    // Only a window that still lies in this pane is released. Repeated calls do nothing, so
    // discard and both destructors can all call this, and a window already moved to another pane
    // is not pulled out of it.
    if (!window || window->parentWidget() != this)
        return;
    // Worked out before the reparenting, while the window's position still relates to the pane: a
    // pane at (400, 200) on the screen gives its window back at (400, 200). m_dockedWindow is
    // kept, so the pane still names the window afterwards.
    const QRect global = geometryIn(window, this).translated(mapToGlobal(QPoint(0, 0)));
    window->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setGeometry(global);
}

QSize TVXWindowContainerView::minimumSizeHint() const
{
    TVXDockableWindow *window = m_dockedWindow;
    // A window that was dragged out or hidden asks for no room here, though the pane still names
    // it.
    if (!window || window->parentWidget() != this || window->isHidden())
        return {0, 0};
    return minimumSizeForWindow(window);
}

void TVXWindowContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A pane squeezed to nothing leaves its window as it was.
    TVXDockableWindow *window = m_dockedWindow;
    if (window && window->parentWidget() == this && width() > 0 && height() > 0)
        window->setGeometry(rect());
}

void TVXWindowContainerView::setHightlighted(bool highlighted)
{
    // update only schedules a paint, so the paint sees the value assigned on the next line.
    update();
    m_highlighted = highlighted;
}

QRect TVXWindowContainerView::frameInScreenCoordinateSystem() const
{
    // Empty for a pane taken out of the tree or in a window that is not shown, where a screen
    // position would mean nothing.
    if (!parentWidget() || !window()->isVisible())
        return {};
    return QRect(mapToGlobal(QPoint(0, 0)), size());
}

void TVXWindowContainerView::addMinSizeConstraintsForWindow(TVXDockableWindow *window)
{
    // A null window gives 0 x 0, which lifts the constraint.
    setMinimumSize(minimumSizeForWindow(window));
}

void TVXWindowContainerView::paintEvent(QPaintEvent *event)
{
    if (m_highlighted) {
        QPainter(this).fillRect(rect(), palette().color(QPalette::Active, QPalette::Highlight));
        return;
    }
    // A pane its window covers draws nothing under it.
    TVXFillUncoveredRegion(this, event->region(), tvx_windowContentBackgroundColor());
}

TVXWindowDockingAreaView::TVXWindowDockingAreaView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

TVXWindowDockingAreaView::~TVXWindowDockingAreaView()
{
    // The panes give their windows back before the tree goes.
    for (TVXWindowContainerView *pane : containers())
        pane->releaseDockedWindow();
}

void TVXWindowDockingAreaView::setRootView(QWidget *view)
{
    // The former root is neither deleted nor reparented here: it stays a child of the area until
    // the caller moves it into a split view or discards it. removePane, splitContainer and
    // replaceTree rely on that.
    if (m_root == view)
        return;
    m_root = view;
    if (view) {
        if (view->parentWidget() != this)
            view->setParent(this);
        view->setGeometry(rect());
        // Reparenting hides a widget, so a view that came from elsewhere in the tree has to be
        // shown again.
        if (view->isHidden())
            view->show();
    }
    updateGeometry();
}

QSize TVXWindowDockingAreaView::sizeHint() const
{
    return m_root && !m_root->isHidden() ? m_root->sizeHint() : QWidget::sizeHint();
}

QSize TVXWindowDockingAreaView::minimumSizeHint() const
{
    // A pane made for a drag over the empty area asks for no room: its window gets it when it docks there.
    auto *pane = qobject_cast<TVXWindowContainerView *>(m_root.data());
    if (!m_root || m_root->isHidden() || (pane && !pane->dockedWindow()))
        return QWidget::minimumSizeHint();
    return TVXLeastSize(m_root);
}

// The area has no QLayout, so a child's layout request would stop here; updateGeometry passes it
// on to whatever lays out the area.
bool TVXWindowDockingAreaView::event(QEvent *event)
{
    // The root's size hints changed: so did the area's.
    if (event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(event);
}

void TVXWindowDockingAreaView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_root && m_root->parentWidget() == this)
        m_root->setGeometry(rect());
}

TVXSplitView *TVXWindowDockingAreaView::makeSplitView(Qt::Orientation orientation)
{
    auto *split = new TVXSplitView(orientation);
    // A moved divider saves at once, while a resize goes through queueSave, since one change of
    // the window's size can resize several split views.
    QObject::connect(split, &QSplitter::splitterMoved, this, [this, split] { splitViewDidResizeSubviews(split); });
    // Its resizes lay its panes out anew: saved, while it is in this area.
    QObject::connect(split, &TVXSplitView::resized, this, [this, split] {
        // A split view that has been discarded, or not yet placed in the tree, can still be
        // resized; that must not trigger a save of this area.
        if (isAncestorOf(split))
            queueSave();
    });
    return split;
}

// Walks the tree from the root, children in order, instead of using findChildren: a former root
// that is still a child of the area is left out.
QList<TVXWindowContainerView *> TVXWindowDockingAreaView::containers() const
{
    QList<TVXWindowContainerView *> panes;
    std::function<void(QWidget *)> walk = [&](QWidget *view) {
        if (auto *pane = qobject_cast<TVXWindowContainerView *>(view)) {
            panes.append(pane);
        } else if (auto *split = qobject_cast<TVXSplitView *>(view)) {
            for (int i = 0; i < split->count(); ++i)
                walk(split->widget(i));
        }
    };
    if (m_root)
        walk(m_root);
    return panes;
}

// Takes a point in the area's coordinates and gives one of four results: null outside the area,
// the area itself when it has no root, a split view when the point is on its divider, or else a
// pane.
QWidget *TVXWindowDockingAreaView::hitTest(const QPoint &point) const
{
    if (!rect().contains(point))
        return nullptr;
    if (!m_root)
        return const_cast<TVXWindowDockingAreaView *>(this);
    QWidget *view = m_root;
    while (auto *split = qobject_cast<TVXSplitView *>(view)) {
        QWidget *inside = nullptr;
        for (int i = 0; i < split->count() && !inside; ++i)
            if (geometryIn(split->widget(i), this).contains(point))
                inside = split->widget(i);
        if (!inside)
            return split; // on the divider
        view = inside;
    }
    return view;
}

// Cuts the area into four triangles along its diagonals; e is the height of the rising diagonal at
// the point's x. In a 400 x 200 area, (200, 180) gives y = 20 and e = 100, below both diagonals:
// MinYEdge. At (360, 100), y = 100 and e = 180, below the rising one but above the falling one
// (20): MaxXEdge. The exact centre goes to MinYEdge.
TVXWindowDockingAreaView::Edge TVXWindowDockingAreaView::edgeForPoint(const QPoint &point) const
{
    // Keeps the division below from failing when the area has no width.
    const qreal w = std::max(1, width());
    const qreal h = height();
    const qreal y = h - point.y(); // from the bottom
    const qreal e = h / w * point.x();
    if (y <= e && y <= h - e)
        return MinYEdge;
    if (y <= e)
        return MaxXEdge;
    if (y > h - e)
        return MaxYEdge;
    return MinXEdge;
}

// Despite reading like a lookup this changes the tree: it may make a root pane, split a pane, or
// remove the empty ones when the point is outside the area or on a divider.
TVXWindowContainerView *TVXWindowDockingAreaView::windowContainerForPoint(const QPoint &point, TVXDockableWindow *window)
{
    if (!isVisible())
        return nullptr;
    QWidget *hit = hitTest(point);
    if (!hit) {
        removeUnusedContainers();
        return nullptr;
    }
    if (hit == this)
        return makeRootContainer(window);
    auto *pane = qobject_cast<TVXWindowContainerView *>(hit);
    if (!pane) {
        removeUnusedContainers();
        return nullptr;
    }
    // An empty pane is reused, so repeated calls over the pane made by the last one do not split
    // again.
    if (!pane->dockedWindow() || pane->dockedWindow() == window)
        return pane;
    // Another window's pane: split it, the new pane on the side of the area the point is nearest to.
    return splitContainer(pane, edgeForPoint(point), window);
}

// The window is used only for the minimum size; the pane stays empty until setDockedWindow is
// called on it.
TVXWindowContainerView *TVXWindowDockingAreaView::makeRootContainer(TVXDockableWindow *window)
{
    auto *pane = new TVXWindowContainerView;
    setRootView(pane);
    pane->setMinimumSize(minimumSizeForWindow(window));
    return pane;
}

TVXWindowContainerView *TVXWindowDockingAreaView::splitContainer(TVXWindowContainerView *pane, Edge edge,
                                                                 TVXDockableWindow *window)
{
    // Read before the pane is reparented: the new split view takes over exactly this rectangle.
    const QRect bounds = pane->geometry();
    const bool sideBySide = edge == MinXEdge || edge == MaxXEdge;
    TVXSplitView *split = makeSplitView(sideBySide ? Qt::Horizontal : Qt::Vertical);
    // The split view takes the pane's place first, as root or at the same index in the parent
    // split view, and only then receives the pane as a child. This order keeps the pane's siblings
    // where they are.
    if (pane->parentWidget() == this) {
        setRootView(split);
    } else {
        auto *parent = qobject_cast<TVXSplitView *>(pane->parentWidget());
        parent->replaceWidget(parent->indexOf(pane), split);
    }
    split->setGeometry(bounds);
    auto *added = new TVXWindowContainerView;
    // Split views lay children out from left to right and top to bottom, while the edges count y
    // upwards: the new pane comes second for MaxXEdge (right) and MinYEdge (bottom), first for the
    // other two.
    if (edge == MaxXEdge || edge == MinYEdge) {
        split->addWidget(pane);
        split->addWidget(added);
    } else {
        split->addWidget(added);
        split->addWidget(pane);
    }
    pane->show();
    split->show();
    added->addMinSizeConstraintsForWindow(window);
    // Room left after the divider, halved: 801 pixels with a divider of 1 give 400 each. Clamped
    // at 0 for a pane narrower than the divider.
    const int half = std::max(0, ((sideBySide ? bounds.width() : bounds.height()) - split->handleWidth()) / 2);
    split->setSizes({half, half});
    return added;
}

// Called for each step of a drag. The target is held between steps and only the zone under the
// pointer decides whether a pane is made; a null result means there is no pane to dock into at
// this point.
TVXWindowContainerView *TVXWindowDockingAreaView::windowContainerForDrop(const QPoint &point, TVXDockableWindow *window)
{
    const bool firstStep = std::exchange(m_dragStarting, false);
    if (!isVisible()) {
        endDrop();
        return nullptr;
    }
    // The target's rectangle is kept as it was when chosen, in screen coordinates. Splitting the
    // target shrinks it, and judging by its current size would change the target under a pointer
    // that has hardly moved.
    if (!isOverDropTarget(point)) {
        // A new target: the pane, or the empty area, under the point in the layout as it stands.
        m_dropZone.reset();
        m_dropPane = nullptr;
        QWidget *hit = m_root ? hitTest(point) : emptyDropFrame().contains(mapToGlobal(point)) ? this : nullptr;
        const bool target = hit == this || qobject_cast<TVXWindowContainerView *>(hit);
        m_dropTarget = target ? hit : nullptr;
        m_dropTargetRect = !target       ? QRect()
                           : hit == this ? emptyDropFrame()
                                         : QRect(hit->mapToGlobal(QPoint(0, 0)), hit->size());
    }
    auto *pane = qobject_cast<TVXWindowContainerView *>(m_dropTarget.data());
    if (!m_dropTarget || (pane && pane->dockedWindow() == window)) {
        // Outside the area or over a divider: no pane, as for any point there. Over its own pane: back into it.
        if (m_dropZones)
            m_dropZones->hideZones();
        return m_dropTarget ? pane : windowContainerForPoint(point, window);
    }
    if (!m_dropZones)
        m_dropZones = new TVXDockingDropZones(this);
    // An empty area or pane is taken whole and gets the Middle layout; a pane with another window
    // is to be split and gets the Sides layout.
    const bool fills = !pane || !pane->dockedWindow();
    const QRect target = m_dropTargetRect;
    const TVXDockingDropZones::Layout layout = fills ? TVXDockingDropZones::Middle : TVXDockingDropZones::Sides;
    // Compared before showOver, which takes over the new target and layout.
    const bool appearing = !m_dropZones->isShown() || m_dropZones->target() != target || m_dropZones->layout() != layout;
    m_dropZones->showOver(target, layout);
    std::optional<TVXDockingDropZones::Zone> zone = m_dropZones->zoneAt(mapToGlobal(point));
    // A zone that appears under the pointer as the drag starts was not aimed at: the press was where it shows.
    if (appearing && firstStep)
        m_zoneUnderPointerAtShow = zone;
    // The zone noted at the start stays ignored until the pointer is over another zone or none;
    // then the note is dropped. Starting on Left does nothing, moving to Right counts, and going
    // back to Left counts too.
    if (m_zoneUnderPointerAtShow && zone == m_zoneUnderPointerAtShow)
        zone.reset();
    else
        m_zoneUnderPointerAtShow.reset();
    m_dropZones->setLitZone(zone);
    const bool made = m_dropPane && m_dropPane->parentWidget();
    // Same zone and its pane still in the tree: nothing is rebuilt while the pointer moves within
    // a zone. If the pane was taken out meanwhile, it is made anew below.
    if (zone == m_dropZone && (made || !zone))
        return m_dropPane;
    // Another zone, or none: the pane made for the last one goes before one is made for this one.
    if (made && m_dropPane != pane)
        removeContainer(m_dropPane);
    m_dropZone = zone;
    m_dropPane = nullptr;
    if (!zone)
        return nullptr;
    if (pane && !pane->dockedWindow())
        m_dropPane = pane;
    else if (!pane)
        m_dropPane = makeRootContainer(window);
    else
        m_dropPane = splitContainer(pane, edgeForZone(*zone), window);
    return m_dropPane;
}

QRect TVXWindowDockingAreaView::emptyDropFrame() const
{
    const auto *container = qobject_cast<const TVXWindowContainerWindow *>(window());
    const QRect frame = container ? container->emptyAreaDropFrame() : QRect();
    // Both results are in screen coordinates, to match the mapped point they are compared with.
    return frame.isValid() ? frame : QRect(mapToGlobal(QPoint(0, 0)), size());
}

bool TVXWindowDockingAreaView::isOverDropTarget(const QPoint &point) const
{
    // A pane taken out of the area (its split collapsed) is no target any more.
    const bool inArea = m_dropTarget && (m_dropTarget == this || m_dropTarget->parentWidget());
    return inArea && m_dropTargetRect.contains(mapToGlobal(point));
}

// Only forgets the drag; a pane made for it stays in the tree. Setting m_dragStarting makes the
// next windowContainerForDrop call count as the first step of a new drag.
void TVXWindowDockingAreaView::endDrop()
{
    if (m_dropZones)
        m_dropZones->hideZones();
    m_dropTarget = nullptr;
    m_dropTargetRect = QRect();
    m_dropZone.reset();
    m_dropPane = nullptr;
    m_zoneUnderPointerAtShow.reset();
    m_dragStarting = true;
}

void TVXWindowDockingAreaView::removeContainer(TVXWindowContainerView *container)
{
    // No parent means the pane was already taken out, so removing it twice does no harm.
    if (!container || !container->parentWidget())
        return;
    removePane(container);
    // A window may have left with its pane: the container fits itself to the windows still docked.
    if (auto *owner = qobject_cast<TVXWindowContainerWindow *>(window()))
        owner->fitToDockedWindows();
}

void TVXWindowDockingAreaView::removePane(TVXWindowContainerView *container)
{
    // The pane is the whole tree: the area becomes empty.
    if (container->parentWidget() == this) {
        setRootView(nullptr);
        discard(container);
        return;
    }
    auto *split = qobject_cast<TVXSplitView *>(container->parentWidget());
    if (!split)
        return;
    QWidget *grand = split->parentWidget();
    QWidget *other = nullptr;
    for (int i = 0; i < split->count(); ++i)
        if (split->widget(i) != container)
            other = split->widget(i);
    // The pane was alone in its split view, so the split view goes with it.
    if (!other) {
        if (grand == this)
            setRootView(nullptr);
        discard(split);
        return;
    }
    // The sibling moves into the split view's place before the split view is discarded; otherwise
    // discard would release the sibling's windows and delete it too. With A and B side by side as
    // the root, removing B makes A the root, and B goes with the old split view.
    if (grand == this) {
        setRootView(other);
    } else if (auto *grandSplit = qobject_cast<TVXSplitView *>(grand)) {
        grandSplit->replaceWidget(grandSplit->indexOf(split), other);
        other->show();
    }
    discard(split);
}

void TVXWindowDockingAreaView::removeContainerForWindow(TVXDockableWindow *window)
{
    removeContainerForWindow(window, this);
}

void TVXWindowDockingAreaView::removeUnusedContainers()
{
    // A null window matches the panes that hold none.
    removeContainerForWindow(nullptr, this);
}

void TVXWindowDockingAreaView::removeContainerForWindow(TVXDockableWindow *window, QWidget *view)
{
    if (auto *pane = qobject_cast<TVXWindowContainerView *>(view)) {
        if (pane->dockedWindow() == window)
            removeContainer(pane);
        return;
    }
    // The children are copied first because removing a pane may collapse the split view being
    // walked. The copied pointers stay usable: a sibling merely moves up a level, and discarded
    // views are deleted later.
    QList<QWidget *> children;
    if (view == this) {
        if (m_root)
            children.append(m_root);
    } else if (auto *split = qobject_cast<TVXSplitView *>(view)) {
        for (int i = 0; i < split->count(); ++i)
            children.append(split->widget(i));
    }
    for (QWidget *child : children)
        removeContainerForWindow(window, child);
}

void TVXWindowDockingAreaView::updateWindowFrames()
{
    for (TVXWindowContainerView *pane : containers()) {
        TVXDockableWindow *window = pane->dockedWindow();
        // A window being dragged must not be pulled back into its pane by a layout change.
        if (window && window->isDocked() && !window->isDragging())
            pane->embedDockedWindow();
    }
}

void TVXWindowDockingAreaView::splitViewDidResizeSubviews(TVXSplitView *)
{
    updateWindowFrames();
    // Skips the save while a drop is being tried out, so the trial pane does not end up in the
    // stored layout.
    if (!isSettled())
        return;
    if (auto *container = qobject_cast<TVXWindowContainerWindow *>(window()))
        container->saveContainers();
}

bool TVXWindowDockingAreaView::isSettled() const
{
    const QList<TVXWindowContainerView *> panes = containers();
    const auto waiting = [](const TVXWindowContainerView *pane) {
        return !pane->dockedWindow() || pane->dockedWindow()->isDragging();
    };
    // An area without panes counts as settled.
    return std::none_of(panes.cbegin(), panes.cend(), waiting);
}

void TVXWindowDockingAreaView::queueSave()
{
    // Judged now: a layout laid out in the middle of a drag is not saved once the drag has ended.
    if (m_saveQueued || !isSettled() || !qobject_cast<TVXWindowContainerWindow *>(window()))
        return;
    m_saveQueued = true;
    // At the next turn, behind the paint the resize asked for: the user sees the new layout first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the save, so that a resize caused by it can queue another one. With the
        // area as the timer's context, the call is dropped if the area is destroyed first.
        m_saveQueued = false;
        splitViewDidResizeSubviews(nullptr);
    });
}

DockingLayoutArchive::Node TVXWindowDockingAreaView::dockingLayout() const
{
    using DockingLayoutArchive::Node;
    std::function<Node(QWidget *)> node = [&](QWidget *view) {
        Node n;
        // Relative to the parent view, the form in which build applies it again.
        n.frame = view->geometry();
        if (auto *pane = qobject_cast<TVXWindowContainerView *>(view)) {
            n.kind = Node::ContainerView;
            if (pane->dockedWindow())
                n.dockedWindow = pane->dockedWindow()->identifier();
        } else if (auto *split = qobject_cast<TVXSplitView *>(view)) {
            n.kind = Node::SplitView;
            n.vertical = split->isVertical();
            for (int i = 0; i < split->count(); ++i)
                n.children.push_back(node(split->widget(i)));
        }
        return n;
    };
    Node area;
    area.kind = Node::Area;
    area.frame = QRect(QPoint(0, 0), size());
    if (m_root)
        area.children.push_back(node(m_root));
    return area;
}

QByteArray TVXWindowDockingAreaView::archiveToData() const
{
    return DockingLayoutArchive::encode(dockingLayout());
}

// Returns null when the data cannot be decoded; otherwise the new area has no parent and belongs
// to the caller.
TVXWindowDockingAreaView *TVXWindowDockingAreaView::unarchiveFromData(const QByteArray &data, const WindowOpener &opener)
{
    const auto layout = DockingLayoutArchive::decode(data);
    return layout ? fromLayout(*layout, opener) : nullptr;
}

TVXWindowDockingAreaView *TVXWindowDockingAreaView::fromLayout(const DockingLayoutArchive::Node &layout,
                                                               const WindowOpener &opener)
{
    auto *area = new TVXWindowDockingAreaView;
    area->resize(layout.frame.size());
    if (!layout.children.empty())
        area->setRootView(area->build(layout.children.front(), opener));
    return area;
}

// The new tree is built, and its windows docked, while the old one is still the root. Windows
// named in both move straight to their new panes. The old tree is returned still a child of the
// area, and the caller has to hand it to discardTree, which releases the windows left in it.
QWidget *TVXWindowDockingAreaView::replaceTree(const DockingLayoutArchive::Node &layout, const WindowOpener &opener)
{
    QWidget *old = m_root;
    setRootView(layout.children.empty() ? nullptr : build(layout.children.front(), opener));
    return old;
}

void TVXWindowDockingAreaView::discardTree(QWidget *tree)
{
    discard(tree);
}

QWidget *TVXWindowDockingAreaView::build(const DockingLayoutArchive::Node &node, const WindowOpener &opener)
{
    using DockingLayoutArchive::Node;
    // From the top down: each split view is given its sizes while the views under it are still empty, so their
    // minimum sizes are not worked out through the whole subtree at every level. The windows are opened and
    // docked last, in tree order.
    const auto shell = [this](const Node &n) -> QWidget * {
        // vertical describes the divider: a vertical one puts the children side by side, hence
        // Qt::Horizontal here and widths as the sizes below.
        QWidget *view = n.kind == Node::ContainerView ? static_cast<QWidget *>(new TVXWindowContainerView)
                                                      : makeSplitView(n.vertical ? Qt::Horizontal : Qt::Vertical);
        view->setGeometry(n.frame);
        return view;
    };
    std::vector<std::pair<TVXWindowContainerView *, const Node *>> panes;
    std::function<void(QWidget *, const Node &)> fill = [&](QWidget *view, const Node &n) {
        if (auto *pane = qobject_cast<TVXWindowContainerView *>(view)) {
            // Points into the layout passed in, which outlives this call.
            panes.emplace_back(pane, &n);
            return;
        }
        // Holds because shell makes nothing but panes and these split views.
        auto *split = static_cast<TVXSplitView *>(view);
        QList<int> sizes;
        for (const Node &child : n.children) {
            split->addWidget(shell(child));
            sizes.append(n.vertical ? child.frame.width() : child.frame.height());
        }
        // Set once all children are in, since sizes are matched to them by index: children 300 and
        // 500 wide give {300, 500}.
        split->setSizes(sizes);
        for (size_t i = 0; i < n.children.size(); ++i)
            fill(split->widget(int(i)), n.children[i]);
    };
    QWidget *root = shell(node);
    fill(root, node);
    for (const auto &[pane, n] : panes) {
        if (n->dockedWindow.isEmpty())
            continue;
        if (opener)
            opener(n->dockedWindow);
        // Looked up after the opener has run, as it may just have created the window. If none has
        // this identifier, the pane stays empty.
        if (TVXDockableWindow *window = TVXDockableWindow::windowWithIdentifier(n->dockedWindow)) {
            window->setDocked(true);
            pane->setObjectName(TVXWindowContainerView::identifierForWindow(n->dockedWindow));
            pane->addMinSizeConstraintsForWindow(window);
            pane->setDockedWindow(window);
        }
    }
    return root;
}

void TVXWindowDockingAreaView::paintEvent(QPaintEvent *event)
{
    // Needed because the constructor turned off Qt's own background: this covers an area without a
    // root.
    TVXFillUncoveredRegion(this, event->region(), tvx_windowContentBackgroundColor());
}
