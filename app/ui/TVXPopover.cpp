#include "TVXPopover.h"

#include "TVXTheme.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int ArrowSize = 9;
constexpr int Radius = 6;

// Whether the display blends translucent windows over what lies below (defined at the end, after Xlib).
bool windowsAreComposited();
} // namespace

TVXPopover::TVXPopover(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setPopoverFrame();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(ArrowSize + 6, 8, 8, 8);
}

void TVXPopover::setPopoverFrame()
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

TVXPopover::~TVXPopover()
{
    // The hiding in QWidget's destructor moves the activation: this part of the object is gone by then.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    qApp->removeEventFilter(this);
}

void TVXPopover::setContentView(QWidget *content)
{
    if (m_content == content)
        return;
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
    }
    m_content = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
        content->show();
    }
    updateContentSize();
}

void TVXPopover::showRelativeTo(QWidget *view, const QRect &rect, Qt::Edge edge)
{
    if (m_detached) {
        // Torn off: it stays where the user put it.
        show();
        raise();
        return;
    }
    if (m_needsPopoverFrame) {
        m_needsPopoverFrame = false;
        setPopoverFrame();
    }
    m_anchorView = view;
    m_anchorRect = rect;
    m_preferredEdge = edge;
    QWidget *window = view ? view->window() : nullptr;
    if (m_watchedWindow != window) {
        m_watchedWindow = window;
        if (window) {
            qApp->installEventFilter(this);
            connect(qApp, &QApplication::focusChanged, this, &TVXPopover::activationChanged, Qt::UniqueConnection);
        }
    }
    place();
    show();
    raise();
}

void TVXPopover::updateContentSize()
{
    if (layout())
        layout()->activate();
    if (isVisible())
        place();
}

void TVXPopover::place()
{
    if (m_detached) {
        adjustSize();
        return;
    }
    if (!m_anchorView) {
        setEdge(m_preferredEdge);
        return;
    }
    const QRect anchor(m_anchorView->mapToGlobal(m_anchorRect.topLeft()), m_anchorRect.size());
    const QScreen *screen = m_anchorView->screen();
    // The asked edge, else the opposite one, else one across (a wide anchor such as a table row leaves no room beside
    // it): the first with room for the popover between the anchor and the screen's edge; none has, the asked edge.
    // Along the anchor it is moved onto the screen.
    const bool beside = m_preferredEdge == Qt::LeftEdge || m_preferredEdge == Qt::RightEdge;
    const Qt::Edge opposite = m_preferredEdge == Qt::LeftEdge    ? Qt::RightEdge
                              : m_preferredEdge == Qt::RightEdge ? Qt::LeftEdge
                              : m_preferredEdge == Qt::TopEdge   ? Qt::BottomEdge
                                                                 : Qt::TopEdge;
    const Qt::Edge order[] = {m_preferredEdge, opposite, beside ? Qt::BottomEdge : Qt::RightEdge,
                              beside ? Qt::TopEdge : Qt::LeftEdge};
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const auto hasRoom = [&area](Qt::Edge edge, const QRect &frame) {
        return edge == Qt::LeftEdge || edge == Qt::RightEdge ? frame.left() >= area.left() && frame.right() <= area.right()
                                                             : frame.top() >= area.top() && frame.bottom() <= area.bottom();
    };
    QRect frame;
    for (const Qt::Edge edge : order) {
        frame = frameOn(edge, anchor);
        if (!screen || hasRoom(edge, frame))
            break;
        frame = {};
    }
    if (frame.isNull())
        frame = frameOn(m_preferredEdge, anchor);
    if (screen)
        frame.moveTo(std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width())),
                     std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height())));
    resize(frame.size());
    move(frame.topLeft());
    updateFrameMask();
    update();
}

void TVXPopover::setEdge(Qt::Edge edge)
{
    m_edge = edge;
    auto *margins = static_cast<QVBoxLayout *>(layout());
    switch (edge) {
    case Qt::LeftEdge:
        margins->setContentsMargins(8, 8, ArrowSize + 6, 8);
        break;
    case Qt::TopEdge:
        margins->setContentsMargins(8, 8, 8, ArrowSize + 6);
        break;
    case Qt::BottomEdge:
        margins->setContentsMargins(8, ArrowSize + 6, 8, 8);
        break;
    default:
        margins->setContentsMargins(ArrowSize + 6, 8, 8, 8);
    }
    margins->activate();
    resize(sizeHint().expandedTo(minimumSizeHint()));
}

// The frame beside anchor (global) on edge, the arrow on that side.
QRect TVXPopover::frameOn(Qt::Edge edge, const QRect &anchor)
{
    setEdge(edge);
    const QSize size = this->size();
    switch (edge) {
    case Qt::LeftEdge:
        return {QPoint(anchor.left() - size.width(), anchor.center().y() - size.height() / 2), size};
    case Qt::TopEdge:
        return {QPoint(anchor.center().x() - size.width() / 2, anchor.top() - size.height()), size};
    case Qt::BottomEdge:
        return {QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1), size};
    default:
        return {QPoint(anchor.right() + 1, anchor.center().y() - size.height() / 2), size};
    }
}

void TVXPopover::updateFrameMask()
{
    if (m_detached || windowsAreComposited()) {
        clearMask();
        return;
    }
    // Only the frame's own pixels: nothing transparent is left to show black.
    QImage shape(size(), QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    QPainter painter(&shape);
    paintFrame(painter);
    painter.end();
    setMask(QBitmap::fromImage(shape.createAlphaMask()));
}

// The frame follows every new size (a content that grows lays the window out anew) and place (the arrow follows the
// anchor).
void TVXPopover::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateFrameMask();
}

void TVXPopover::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    updateFrameMask();
}

void TVXPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_detached) {
        painter.fillRect(rect(), tvx_windowBackgroundColor().lighter(115));
        return;
    }
    paintFrame(painter);
}

void TVXPopover::paintFrame(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF body = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool vertical = m_edge == Qt::TopEdge || m_edge == Qt::BottomEdge;
    // Where the arrow points: the anchor's centre along the popover's side, kept clear of the corners.
    int arrowAt = vertical ? width() / 2 : height() / 2;
    if (m_anchorView) {
        const QPoint centre = mapFromGlobal(m_anchorView->mapToGlobal(m_anchorRect.center()));
        arrowAt = vertical ? std::clamp(centre.x(), Radius + ArrowSize, width() - Radius - ArrowSize)
                           : std::clamp(centre.y(), Radius + ArrowSize, height() - Radius - ArrowSize);
    }
    QPainterPath arrow;
    switch (m_edge) {
    case Qt::LeftEdge:
        body.setRight(body.right() - ArrowSize);
        arrow.moveTo(body.right() - 1, arrowAt - ArrowSize);
        arrow.lineTo(width() - 0.5, arrowAt);
        arrow.lineTo(body.right() - 1, arrowAt + ArrowSize);
        break;
    case Qt::TopEdge:
        body.setBottom(body.bottom() - ArrowSize);
        arrow.moveTo(arrowAt - ArrowSize, body.bottom() - 1);
        arrow.lineTo(arrowAt, height() - 0.5);
        arrow.lineTo(arrowAt + ArrowSize, body.bottom() - 1);
        break;
    case Qt::BottomEdge:
        body.setTop(body.top() + ArrowSize);
        arrow.moveTo(arrowAt - ArrowSize, body.top() + 1);
        arrow.lineTo(arrowAt, 0.5);
        arrow.lineTo(arrowAt + ArrowSize, body.top() + 1);
        break;
    default:
        body.setLeft(body.left() + ArrowSize);
        arrow.moveTo(body.left() + 1, arrowAt - ArrowSize);
        arrow.lineTo(0.5, arrowAt);
        arrow.lineTo(body.left() + 1, arrowAt + ArrowSize);
    }
    QPainterPath path;
    path.addRoundedRect(body, Radius, Radius);
    path = path.united(arrow);
    painter.setPen(QPen(tvx_labelColor().darker(300), 1));
    painter.setBrush(tvx_windowBackgroundColor().lighter(115));
    painter.drawPath(path);
}

void TVXPopover::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && !m_detached) {
        closeFromOutside();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TVXPopover::isShowingWindow(const QWidget *window) const
{
    return window && window == m_watchedWindow;
}

bool TVXPopover::isHelperWindow(const QWidget *window)
{
    return window && (window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) || window->windowType() == Qt::Popup ||
                      window->windowType() == Qt::ToolTip);
}

bool TVXPopover::isOwnWindow(const QWidget *window) const
{
    for (const QWidget *widget = window; widget; widget = widget->parentWidget())
        if (widget == this)
            return true;
    return false;
}

void TVXPopover::closeFromOutside()
{
    if (isVisible() && !m_detached && popoverShouldClose())
        close();
}

void TVXPopover::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !m_detached && popoverShouldDetach()) {
        m_pressAt = event->globalPos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TVXPopover::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressAt && (event->globalPos() - *m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        const QPoint offset = event->globalPos() - *m_pressAt;
        m_pressAt.reset();
        detach(offset);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void TVXPopover::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressAt.reset();
    QWidget::mouseReleaseEvent(event);
}

// A framed window of its own, moved by the drag so far; the window manager moves it from then on.
void TVXPopover::detach(const QPoint &offset)
{
    const QPoint at = pos() + offset;
    m_detached = true;
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    static_cast<QVBoxLayout *>(layout())->setContentsMargins(8, 8, 8, 8);
    clearMask();
    move(at);
    adjustSize();
    show();
    raise();
    emit didDetach();
}

// Another window took the activation from the popover and the window that shows it (looked at once the activation
// has settled, so that a hand-over between the two does not count).
void TVXPopover::activationChanged()
{
    if (!isVisible() || !m_watchedWindow || !popoverClosesForOtherWindows())
        return;
    QTimer::singleShot(0, this, [this] {
        QWidget *active = QApplication::activeWindow();
        if (isVisible() && m_watchedWindow && active && !isOwnWindow(active) && !isShowingWindow(active) &&
            !isHelperWindow(active))
            closeFromOutside();
    });
}

void TVXPopover::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Closed, a torn-off popover is a popover again at its next showing.
    if (m_detached) {
        m_detached = false;
        m_needsPopoverFrame = true;
    }
    emit didClose();
}

// A press outside the popover and its own windows closes it (the press still counts where it went); so does Escape
// in the showing window.
bool TVXPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (!isVisible() || !m_watchedWindow || !watched->isWidgetType())
        return QWidget::eventFilter(watched, event);
    const auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QWidget *window = widget->window();
        if (!isOwnWindow(window) && (isShowingWindow(window) || (popoverClosesForOtherWindows() && !isHelperWindow(window))))
            closeFromOutside();
        break;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && isShowingWindow(widget->window()) &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
            closeFromOutside();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Xlib last: its macros (KeyPress, None, ...) clash with Qt's names.
#include <X11/Xlib.h>

namespace {

// An X server without a compositing manager shows a window's transparent pixels black; other platforms blend themselves
// or have no screen.
bool windowsAreComposited()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    static Display *const display = XOpenDisplay(qgetenv("DISPLAY").constData());
    if (!display)
        return false;
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, selection.constData(), False)) != None;
}

} // namespace
