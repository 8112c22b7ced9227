#include "TVXCallManagerAvatarImageView.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TVXCallManagerAvatarImageView::TVXCallManagerAvatarImageView(QWidget *parent) : QWidget(parent)
{
    setFixedSize(56, 56);
}

void TVXCallManagerAvatarImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void TVXCallManagerAvatarImageView::setOverlayImage(const QImage &overlay)
{
    m_overlay = overlay;
    update();
}

void TVXCallManagerAvatarImageView::setOverlayIsBadge(bool badge)
{
    m_overlayIsBadge = badge;
    update();
}

void TVXCallManagerAvatarImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    if (!m_image.isNull()) {
        // The picture's largest centred square, clipped to a circle.
        const QSizeF size = QSizeF(m_image.size());
        const qreal side = std::min(size.width(), size.height());
        const QRectF source((size.width() - side) / 2, (size.height() - side) / 2, side, side);
        QPainterPath circle;
        circle.addEllipse(bounds);
        painter.save();
        painter.setClipPath(circle);
        painter.drawImage(bounds, m_image, source);
        painter.restore();
    }
    if (m_overlay.isNull())
        return;
    if (!m_overlayIsBadge) {
        painter.drawImage(bounds, m_overlay);
        return;
    }
    const QSizeF badge = QSizeF(m_overlay.size()) / m_overlay.devicePixelRatio();
    painter.drawImage(QRectF(QPointF(bounds.right() - badge.width() + 2, bounds.bottom() - badge.height() + 2), badge),
                      m_overlay);
}

void TVXCallManagerAvatarImageView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_writer) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_pressPosition = event->pos();
}

void TVXCallManagerAvatarImageView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !m_writer || (event->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        event->ignore();
        return;
    }
    m_pressed = false;
    auto *drag = new QDrag(this);
    drag->setMimeData(m_writer->mimeData());
    if (!m_image.isNull())
        drag->setPixmap(QPixmap::fromImage(m_image.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    drag->exec(Qt::CopyAction | Qt::LinkAction);
}
