/*
 * Draws a small round play control with a progress ring. The setters store state and schedule a
 * repaint; paintEvent() hands that state to the static paintPlayPause(), which uses only its
 * arguments.
 */
#include "TVXPlayPauseButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

// The highlight colour is read once here; later palette changes do not reach m_color.
TVXPlayPauseButton::TVXPlayPauseButton(QWidget *parent) : QAbstractButton(parent), m_color(palette().color(QPalette::Highlight))
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
}

void TVXPlayPauseButton::setProgress(double progress)
{
    progress = qBound(0.0, progress, 1.0);
    // qFuzzyCompare() is relative and fails near 0, so both sides are shifted by 1.
    if (qFuzzyCompare(progress + 1, m_progress + 1))
        return;
    m_progress = progress;
    update();
}

void TVXPlayPauseButton::setMouseOverRow(bool over)
{
    m_mouseOverRow = over;
    update();
}

void TVXPlayPauseButton::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void TVXPlayPauseButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintPlayPause(&painter, QRectF(rect()), m_progress, m_mouseOverRow, isDown() ? m_color.darker(130) : m_color);
}

void TVXPlayPauseButton::paintPlayPause(QPainter *painter, const QRectF &frame, double progress, bool mouseOver,
                                        const QColor &color, const QPixmap &image)
{
    const QPointF c = frame.center();
    // The painter may belong to a caller that goes on drawing, so its state is put back at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (progress != 0 || mouseOver) {
        // Leaves room for the pen: a height of 17 gives radius 8, and the 1-wide line ends at 8.5.
        const double r = (frame.height() - 1) / 2;
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(color, 1));
        painter->drawEllipse(c, r, r);
        if (progress > 0) {
            painter->setPen(QPen(color, 2.5, Qt::SolidLine, Qt::FlatCap));
            // Angles count in sixteenths of a degree, negative ones clockwise: progress 0.25 spans
            // -1440.
            const QRectF arc(c.x() - (r - 1), c.y() - (r - 1), 2 * (r - 1), 2 * (r - 1));
            // From the top, clockwise on the screen.
            painter->drawArc(arc, 90 * 16, -int(qBound(0.0, progress, 1.0) * 360 * 16));
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        if (progress == 0) {
            QPainterPath play;
            // Reaches further right than left, which puts the triangle's centre of mass near the
            // circle's centre.
            play.moveTo(c + QPointF(-2.5, -4));
            play.lineTo(c + QPointF(4.5, 0));
            play.lineTo(c + QPointF(-2.5, 4));
            play.closeSubpath();
            painter->drawPath(play);
        } else {
            painter->drawRect(QRectF(c - QPointF(2.5, 2.5), QSizeF(5, 5)));
        }
    } else if (!image.isNull()) {
        const QRect target(qRound(c.x() - 8), qRound(c.y() - 8), 16, 16);
        painter->drawPixmap(target, image);
    }
    painter->restore();
}
