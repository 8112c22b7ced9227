/*
 * Draws a ring of twelve strokes that turns on a timer, and a window-modal dialog that holds only
 * that ring. The dialog's show and hide events start and stop the timer; each tick advances one
 * step counter, from which the next paint derives the opacity of every stroke.
 */
#include "TVXProgressViewController.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

TVXProgressIndicator::TVXProgressIndicator(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    // Twelve steps of 80 ms make one turn in 960 ms.
    m_timer->setInterval(80);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool TVXProgressIndicator::isAnimating() const
{
    return m_timer->isActive();
}

void TVXProgressIndicator::startAnimation()
{
    m_timer->start();
}

void TVXProgressIndicator::stopAnimation()
{
    // m_step is kept, so a later start goes on from the same position.
    m_timer->stop();
}

QSize TVXProgressIndicator::sizeHint() const
{
    return {32, 32};
}

void TVXProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect().center());
    const qreal radius = std::min(width(), height()) / 2.0;
    QColor colour = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        // The stroke at m_step is the faintest (0.15) and the one before it is opaque: with m_step
        // 3, i = 3 gives 0 and i = 2 gives 11 / 11. Adding 12 keeps the left side of % from going
        // negative.
        colour.setAlphaF(0.15 + 0.85 * (((i - m_step + 12) % 12) / 11.0));
        painter.setPen(QPen(colour, radius / 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(30);
    }
}

TVXProgressViewController::TVXProgressViewController(QWidget *parent)
    : QDialog(parent), m_progressIndicator(new TVXProgressIndicator(this))
{
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(m_progressIndicator, 0, Qt::AlignCenter);
}

void TVXProgressViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_progressIndicator->startAnimation();
}

void TVXProgressViewController::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    m_progressIndicator->stopAnimation();
}
