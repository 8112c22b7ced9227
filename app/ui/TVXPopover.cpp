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
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    resize(size);
    if (!m_anchorView)
        return;
    const QRect anchor(m_anchorView->mapToGlobal(m_anchorRect.topLeft()), m_anchorRect.size());
    QPoint at;
    auto *margins = static_cast<QVBoxLayout *>(layout());
    if (m_edge == Qt::LeftEdge) {
        at = QPoint(anchor.left() - size.width(), anchor.center().y() - size.height() / 2);
        margins->setContentsMargins(8, 8, ArrowSize + 6, 8);
    } else {
        at = QPoint(anchor.right() + 1, anchor.center().y() - size.height() / 2);
        margins->setContentsMargins(ArrowSize + 6, 8, 8, 8);
    }
    if (const QScreen *screen = m_anchorView->screen()) {
        const QRect area = screen->availableGeometry();
        if (m_edge == Qt::RightEdge && at.x() + size.width() > area.right()) {
            m_edge = Qt::LeftEdge;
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
    int arrowY = height() / 2;
    if (m_anchorView) {
        const QPoint anchorCentre = m_anchorView->mapToGlobal(m_anchorRect.center());
        arrowY = std::clamp(mapFromGlobal(anchorCentre).y(), Radius + ArrowSize, height() - Radius - ArrowSize);
    }
    QPainterPath path;
    if (m_edge == Qt::LeftEdge) {
        body.setRight(body.right() - ArrowSize);
        path.addRoundedRect(body, Radius, Radius);
        QPainterPath arrow;
        arrow.moveTo(body.right() - 1, arrowY - ArrowSize);
        arrow.lineTo(width() - 0.5, arrowY);
        arrow.lineTo(body.right() - 1, arrowY + ArrowSize);
        path = path.united(arrow);
    } else {
        body.setLeft(body.left() + ArrowSize);
        path.addRoundedRect(body, Radius, Radius);
        QPainterPath arrow;
        arrow.moveTo(body.left() + 1, arrowY - ArrowSize);
        arrow.lineTo(0.5, arrowY);
        arrow.lineTo(body.left() + 1, arrowY + ArrowSize);
        path = path.united(arrow);
    }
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
