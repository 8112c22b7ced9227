/*
 * Paints a round picture with an optional overlay and lets the user drag it out. The setters store
 * their value and ask for a repaint; painting and dragging both take the round picture from one
 * cache shared by the views. A left press is only remembered, and becomes a drag once the pointer
 * has moved far enough.
 */
#include "TVXCallManagerAvatarImageView.h"

#include "TVXTheme.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

// The picture as the view shows it: round, the view's width across. Drawn once per picture and size: every window
// of a burst of calls shows the same placeholder, and a picture stays while its call lasts.
QPixmap roundPicture(const QImage &image, const QSize &size, qreal scale)
{
    struct Key {
        // QImage's cache key changes when the image is altered, so an edited picture is drawn
        // afresh instead of matching its old entry.
        qint64 image;
        QSize size;
        qreal scale;
        bool operator==(const Key &other) const
        {
            return image == other.image && size == other.size && qFuzzyCompare(scale, other.scale);
        }
    };
    struct Round {
        Key key;
        QPixmap pixmap;
    };
    static QList<Round> drawn; // the pictures of the windows open at once: a few
    const Key key{image.cacheKey(), size, scale};
    for (const Round &round : std::as_const(drawn))
        if (round.key == key)
            return round.pixmap;
    const QPixmap pixmap = QPixmap::fromImage(tvx_circularImage(image, size.width(), scale));
    // Holds at most 32 pictures: the 33rd drops the one added first, even if it was used recently.
    if (drawn.size() >= 32)
        drawn.removeFirst();
    drawn.append({key, pixmap});
    return pixmap;
}

} // namespace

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
    if (!m_image.isNull())
        painter.drawPixmap(bounds.topLeft(), roundPicture(m_image, size(), devicePixelRatioF()));
    if (m_overlay.isNull())
        return;
    if (!m_overlayIsBadge) {
        painter.drawImage(bounds, m_overlay);
        return;
    }
    // Converts pixels to points: a 32-pixel badge at ratio 2 is 16 wide. In the 56-point view it
    // starts at 56 - 16 + 2 = 42, so its last 2 points lie past the edge.
    const QSizeF badge = QSizeF(m_overlay.size()) / m_overlay.devicePixelRatio();
    painter.drawImage(QRectF(QPointF(bounds.right() - badge.width() + 2, bounds.bottom() - badge.height() + 2), badge),
                      m_overlay);
}

void TVXCallManagerAvatarImageView::mousePressEvent(QMouseEvent *event)
{
    // An ignored press goes on to the parent widget, so a picture without a writer doesn't swallow
    // clicks.
    if (event->button() != Qt::LeftButton || !m_writer) {
        event->ignore();
        return;
    }
    m_pressed = true;
    m_pressPosition = event->pos();
}

void TVXCallManagerAvatarImageView::mouseMoveEvent(QMouseEvent *event)
{
    // Small movements below the desktop's drag distance don't count, so a slightly shaky click
    // starts no drag.
    if (!m_pressed || !m_writer || (event->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        event->ignore();
        return;
    }
    // Cleared before exec(), which runs until the drop, so one press starts only one drag.
    m_pressed = false;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(m_writer->mimeData());
    // The picture as shown, held where it was taken.
    if (!m_image.isNull()) {
        drag->setPixmap(roundPicture(m_image, size(), devicePixelRatioF()));
        drag->setHotSpot(m_pressPosition);
    }
    drag->exec(Qt::CopyAction | Qt::LinkAction);
}
