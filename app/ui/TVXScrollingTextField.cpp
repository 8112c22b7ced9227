/*
 * Draws one line of text and moves it left on a timer while it is too wide for the field. The
 * timer lowers the offset and asks for a repaint, and painting places two copies of the text from
 * that offset. Text, visibility, size and font changes all go through updateTimer(), which alone
 * starts and stops the ticking.
 */
#include "TVXScrollingTextField.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <cmath>

TVXScrollingTextField::TVXScrollingTextField(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(TickIntervalMs);
    QObject::connect(m_timer, &QTimer::timeout, this, &TVXScrollingTextField::timerFired);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TVXScrollingTextField::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_x = 0;
    updateGeometry();
    update();
    updateTimer();
    emit textChanged();
}

qreal TVXScrollingTextField::textWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(m_text);
}

QSize TVXScrollingTextField::sizeHint() const
{
    return {int(std::ceil(textWidth())), fontMetrics().height()};
}

void TVXScrollingTextField::timerFired()
{
    // With text 100 points wide the offset runs 0, -0.5, down to -100, and the next step to -100.5
    // puts it back to 0.
    m_x -= StepPerTick;
    if (m_x + textWidth() < 0)
        m_x = 0; // run out completely: start again
    update();
}

void TVXScrollingTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const qreal w = textWidth();
    const QRectF line(0, 0, w, height());
    if (width() > w) {
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, m_text);
        return;
    }
    // The second copy follows directly behind the first. As the text is at least as wide as the
    // field, two copies cover it at every offset, and at the restart the second stands where the
    // first begins.
    painter.drawText(line.translated(m_x, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    painter.drawText(line.translated(m_x + w, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

void TVXScrollingTextField::updateTimer()
{
    // Text that fits stands still: nothing to tick for.
    const bool run = isVisible() && width() <= textWidth();
    // Starting a running QTimer would restart its interval, so it is touched only when the state
    // changes.
    if (run != m_timer->isActive())
        run ? m_timer->start() : m_timer->stop();
}

void TVXScrollingTextField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void TVXScrollingTextField::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void TVXScrollingTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateTimer();
}

void TVXScrollingTextField::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateTimer();
}
