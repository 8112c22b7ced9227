#include "TVXDockableWindow.h"

#include "Log.h"
#include "TVXWindowContainerWindow.h"
#include "TVXWindowDockingAreaView.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <utility>

namespace {

QList<TVXDockableWindow *> &windows()
{
    static QList<TVXDockableWindow *> list;
    return list;
}

} // namespace

TVXDockableWindow::TVXDockableWindow(QWidget *parent) : TVXThemeWindow(parent, ContentPlacement::ByHand)
{
    setMovable(false); // the window moves itself while dragged
    windows().append(this);
}

TVXDockableWindow::~TVXDockableWindow()
{
    windows().removeAll(this);
}

TVXWindowContainerWindow *TVXDockableWindow::containerWindow() const
{
    return m_container;
}

void TVXDockableWindow::setContainerWindow(TVXWindowContainerWindow *container)
{
    m_container = container;
}

QList<TVXDockableWindow *> TVXDockableWindow::allWindows()
{
    return windows();
}

TVXDockableWindow *TVXDockableWindow::windowWithIdentifier(const QString &identifier)
{
    for (TVXDockableWindow *window : windows())
        if (window->identifier() == identifier)
            return window;
    return nullptr;
}

void TVXDockableWindow::setDocked(bool docked)
{
    const bool changed = docked != m_docked;
    // Its size as a window of its own, for when it leaves the container again (a window laid into a pane from a
    // layout still has the size it was made with).
    if (docked && changed && isWindow() && !m_dragging)
        m_floatingSize = size();
    m_docked = docked;
    TVXWindowContainerWindow *c = containerWindow();
    const QString suffix = QString::fromLatin1(DockedSuffix);
    if (docked) {
        if (!frameAutosaveName().isEmpty() && !frameAutosaveName().endsWith(suffix))
            setFrameAutosaveName(frameAutosaveName() + suffix, false);
        setStyleMask(DockedStyleMask);
        if (c) {
            if (!m_dragging)
                if (TVXWindowDockingAreaView *area = c->windowDockingAreaView())
                    area->updateWindowFrames();
            c->activateForDockedWindow();
        }
    } else {
        const bool wasActive = isActiveWindow();
        setStyleMask(StandardStyleMask);
        if (isEmbedded())
            becomeTopLevel();
        if (frameAutosaveName().endsWith(suffix))
            setFrameAutosaveName(frameAutosaveName().chopped(suffix.size()), false);
        if (changed)
            takeFloatingFrame();
        if (wasActive)
            activateWindow();
    }
    if (c)
        c->saveContainers();
    if (changed)
        emit dockedChanged(docked);
}

void TVXDockableWindow::becomeTopLevel()
{
    const QRect global(mapToGlobal(QPoint(0, 0)), size());
    const bool shown = !isHidden();
    setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    setGeometry(global);
    if (shown) {
        show();
        raise();
    }
}

QRect TVXDockableWindow::floatingFrame(const QRect &current) const
{
    QString name = frameAutosaveName();
    if (name.endsWith(QLatin1String(DockedSuffix)))
        name.chop(int(qstrlen(DockedSuffix)));
    const QRect saved = name.isEmpty() ? QRect() : savedFrame(name);
    if (saved.isValid())
        return saved;
    return QRect(current.topLeft(), m_floatingSize.isValid() ? m_floatingSize : current.size());
}

void TVXDockableWindow::takeFloatingFrame()
{
    if (!isWindow())
        return;
    const QRect frame = floatingFrame(geometry());
    if (!m_dragging) {
        setGeometry(frameInsideUsableArea(frame, minimumSize()));
        return;
    }
    // Under the pointer, taken at the same share of its width and as far down as before; it is kept inside the
    // screen where it is let go.
    m_grabOffset = QPoint(width() > 0 ? m_grabOffset.x() * frame.width() / width() : 0,
                          std::min(m_grabOffset.y(), std::max(0, frame.height() - 1)));
    m_undockedByDrag = true;
    setGeometry(QRect(m_pointer - m_grabOffset, frame.size()));
}

void TVXDockableWindow::showDocked(bool activate)
{
    TVXWindowContainerWindow *c = containerWindow();
    const auto plain = [this, activate] {
        if (activate)
            TVXThemeWindow::makeKeyAndOrderFront();
        else
            TVXThemeWindow::orderFront();
    };
    if (c && !c->isContainerRestorationEnabled() && !identifier().isEmpty()) {
        // A layout naming this window is being read: it places the window and shows it in its pane.
        if (isEmbedded())
            show();
        return;
    }
    if (!m_docked || !c || identifier().isEmpty()) {
        plain();
        return;
    }
    if (isEmbedded())
        show();
    if (!c->isVisible())
        c->orderFront();
    if (!c->restoreContainer(identifier())) {
        setDocked(false); // no saved layout with this window: a window of its own
        plain();
        return;
    }
    if (activate)
        c->makeKeyAndOrderFront();
}

void TVXDockableWindow::makeKeyAndOrderFront()
{
    showDocked(true);
}

void TVXDockableWindow::orderFront()
{
    showDocked(false);
}

void TVXDockableWindow::setFrame(const QRect &frame)
{
    m_shouldStartDragging = false;
    TVXThemeWindow::setFrame(frame);
}

void TVXDockableWindow::orderChildWindowFront()
{
    if (isEmbedded())
        raise();
}

bool TVXDockableWindow::pressArmsDrag(bool doubleClick, bool onTitlebarButton, bool onInteractiveView, bool fullScreen)
{
    return !doubleClick && !onTitlebarButton && !onInteractiveView && !fullScreen;
}

bool TVXDockableWindow::isTitlebarButton(const QPoint &pos, const TVXThemeWindow *window)
{
    const TVXThemeWindowTitlebar *bar = window->titlebar();
    return bar->isVisible() && bar->buttonAt(pos) != TVXThemeWindowTitlebar::NoButton; // the bar lies at the window's origin
}

bool TVXDockableWindow::isInteractiveView(const QWidget *hit, const QWidget *window)
{
    for (const QWidget *view = hit; view && view != window; view = view->parentWidget()) {
        if (qobject_cast<const QAbstractButton *>(view) || qobject_cast<const QAbstractSlider *>(view) ||
            qobject_cast<const QAbstractSpinBox *>(view) || qobject_cast<const QComboBox *>(view) ||
            qobject_cast<const QLineEdit *>(view) || qobject_cast<const QTextEdit *>(view) ||
            qobject_cast<const QPlainTextEdit *>(view) || qobject_cast<const QAbstractItemView *>(view) ||
            qobject_cast<const QHeaderView *>(view) || qobject_cast<const QTabBar *>(view) ||
            qobject_cast<const QAbstractScrollArea *>(view) || view->inherits("TVXFunctionKeyView") ||
            view->inherits("QWebEngineView"))
            return true;
    }
    return false;
}

void TVXDockableWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QWidget *hit = childAt(event->pos());
        if (pressArmsDrag(false, isTitlebarButton(event->pos(), this), isInteractiveView(hit, this), isInFullScreen())) {
            m_shouldStartDragging = true;
            m_pressPos = event->globalPos();
            m_grabOffset = event->globalPos() - mapToGlobal(QPoint(0, 0));
            event->accept();
            return;
        }
    }
    TVXThemeWindow::mousePressEvent(event);
}

void TVXDockableWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    TVXThemeWindow::mouseDoubleClickEvent(event); // a double click never arms a drag
}

void TVXDockableWindow::mouseMoveEvent(QMouseEvent *event)
{
    if ((m_shouldStartDragging || m_dragging) && (event->buttons() & Qt::LeftButton)) {
        // A drag starts only past the drag distance: a click that slips a little moves (and docks) nothing.
        if (m_dragging || (event->globalPos() - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            dragStep(event->globalPos());
        event->accept();
        return;
    }
    TVXThemeWindow::mouseMoveEvent(event);
}

void TVXDockableWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && (m_dragging || m_shouldStartDragging)) {
        // Let go where no move was seen: the zone under the pointer there counts, not the one of the last move.
        if (m_dragging && event->globalPos() != m_pointer)
            dragStep(event->globalPos());
        drop();
    }
    TVXThemeWindow::mouseReleaseEvent(event);
}

void TVXDockableWindow::resizeEvent(QResizeEvent *event)
{
    TVXThemeWindow::resizeEvent(event);
    if (isWindow() && !m_docked && !m_dragging)
        m_floatingSize = size();
}

void TVXDockableWindow::moveWithPointer(const QPoint &globalPos)
{
    if (isWindow())
        move(globalPos - m_grabOffset);
}

void TVXDockableWindow::dragStep(const QPoint &globalPos)
{
    m_pointer = globalPos;
    if (m_shouldStartDragging) {
        m_dragging = true;
        m_shouldStartDragging = false;
        m_undockedByDrag = false;
        TVX_LOG_DEBUG("{} dragged.", identifier());
        if (isEmbedded())
            becomeTopLevel(); // a docked window leaves its pane while it is dragged
        raise();
        grabMouse();
    }
    TVXWindowContainerWindow *c = containerWindow();
    TVXWindowDockingAreaView *area = c ? c->windowDockingAreaView() : nullptr;
    if (hasSheet() || !c) {
        moveWithPointer(globalPos);
        return;
    }
    if (c->hasSheet()) {
        if (area)
            area->endDrop();
        if (!m_docked)
            moveWithPointer(globalPos);
        return;
    }
    const QPoint point = area ? area->mapFromGlobal(globalPos) : QPoint();
    // Off the pane (or empty area) whose drop zones are shown: the pane the window waits over goes first, its own or
    // the one made for a zone, so the zones that follow are those of the layout without it.
    if (area && m_potentialContainer && !area->isOverDropTarget(point)) {
        m_potentialContainer->setHightlighted(false);
        area->removeContainer(m_potentialContainer);
        m_potentialContainer = nullptr;
    }
    // A pane only on a drop zone (or over its own pane): a window lying over the area is moved, not docked.
    TVXWindowContainerView *pane = area ? area->windowContainerForDrop(point, this) : nullptr;
    if (pane) {
        pane->setHightlighted(true);
        if (m_potentialContainer && m_potentialContainer != pane)
            area->removeContainer(m_potentialContainer); // collapses the split made for it
        m_potentialContainer = pane;
    } else {
        if (m_potentialContainer) {
            m_potentialContainer->setHightlighted(false);
            if (area)
                area->removeContainer(m_potentialContainer);
            m_potentialContainer = nullptr;
        }
        setDocked(false); // dragged out: undocked at once
    }
    moveWithPointer(globalPos);
}

void TVXDockableWindow::drop()
{
    m_dragging = false;
    if (mouseGrabber() == this)
        releaseMouse();
    if (TVXWindowContainerWindow *c = containerWindow(); c && c->windowDockingAreaView())
        c->windowDockingAreaView()->endDrop();
    if (TVXWindowContainerView *pane = m_potentialContainer) {
        m_potentialContainer = nullptr;
        const int ownHeight = height(); // what it fills of an area it is the first window of
        pane->setDockedWindow(this);
        pane->setObjectName(TVXWindowContainerView::identifierForWindow(identifier()));
        if (TVXWindowContainerWindow *c = containerWindow())
            c->fitToDockedWindows(ownHeight);
        setDocked(true);
        pane->setHightlighted(false);
        m_undockedByDrag = false;
        TVX_LOG_DEBUG("{} dropped into a pane.", identifier());
    } else {
        TVX_LOG_DEBUG("{} dropped off the drop zones.", identifier());
        if (std::exchange(m_undockedByDrag, false) && isWindow())
            setGeometry(frameInsideUsableArea(geometry(), minimumSize()));
        // The drag may have taken the window out of its pane, which nothing saved while it ran.
        if (TVXWindowContainerWindow *c = containerWindow())
            c->saveContainers();
    }
}

void TVXDockableWindow::closeEvent(QCloseEvent *event)
{
    TVXWindowContainerWindow *c = containerWindow();
    if (m_docked && c && !c->isContainerSavingDisabled()) {
        c->saveContainers();
        if (TVXWindowDockingAreaView *area = c->windowDockingAreaView())
            area->removeContainerForWindow(this);
        c->saveContainers();
    }
    TVXThemeWindow::closeEvent(event);
}

bool TVXDockableWindow::event(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        m_shouldStartDragging = false; // resigned key
    return TVXThemeWindow::event(event);
}
