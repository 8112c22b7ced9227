#include "TVXPopover.h"

#include "TVXTheme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {
constexpr int ArrowSize = 9;
constexpr int Radius = 6;
} // namespace

TVXPopover::TVXPopover(QWidget *parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(ArrowSize + 6, 8, 8, 8);
}

TVXPopover::~TVXPopover() = default;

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
    m_anchorView = view;
    m_anchorRect = rect;
    m_edge = edge;
    QWidget *window = view ? view->window() : nullptr;
    if (m_watchedWindow != window) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window;
        if (window)
            qApp->installEventFilter(this);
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
    auto *margins = static_cast<QVBoxLayout *>(layout());
    switch (m_edge) {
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
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    resize(size);
    if (!m_anchorView)
        return;
    const QRect anchor(m_anchorView->mapToGlobal(m_anchorRect.topLeft()), m_anchorRect.size());
    QPoint at;
    switch (m_edge) {
    case Qt::LeftEdge:
        at = QPoint(anchor.left() - size.width(), anchor.center().y() - size.height() / 2);
        break;
    case Qt::TopEdge:
        at = QPoint(anchor.center().x() - size.width() / 2, anchor.top() - size.height());
        break;
    case Qt::BottomEdge:
        at = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1);
        break;
    default:
        at = QPoint(anchor.right() + 1, anchor.center().y() - size.height() / 2);
    }
    if (const QScreen *screen = m_anchorView->screen()) {
        const QRect area = screen->availableGeometry();
        // No room on the preferred edge: the opposite one.
        const Qt::Edge flipped = m_edge == Qt::RightEdge && at.x() + size.width() > area.right()      ? Qt::LeftEdge
                                 : m_edge == Qt::BottomEdge && at.y() + size.height() > area.bottom() ? Qt::TopEdge
                                                                                                      : m_edge;
        if (flipped != m_edge) {
            m_edge = flipped;
            place();
            return;
        }
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    }
    move(at);
    update();
}

void TVXPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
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
    if (event->key() == Qt::Key_Escape) {
        if (popoverShouldClose())
            close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TVXPopover::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    emit didClose();
}

// Semi-transient: a press in the showing window, outside the popover, closes it (the press still counts there).
bool TVXPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && isVisible() && m_watchedWindow) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == m_watchedWindow && !isAncestorOf(widget) && widget != this && popoverShouldClose())
            close();
    }
    return QWidget::eventFilter(watched, event);
}
