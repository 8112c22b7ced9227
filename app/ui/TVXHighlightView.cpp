/*
 * Paints a rounded panel in the palette's highlight colour with the title on it. Each setter
 * stores its value and schedules a repaint, so paintEvent() reads all its input from the fields.
 */
#include "TVXHighlightView.h"

#include <QPainter>
#include <QPainterPath>

TVXHighlightView::TVXHighlightView(QWidget *parent) : QWidget(parent)
{
    // Mouse events go to the widgets underneath, although the overlay covers them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void TVXHighlightView::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    update();
    emit titleChanged();
}

void TVXHighlightView::setFontSize(qreal size)
{
    m_fontSize = size;
    update();
}

void TVXHighlightView::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void TVXHighlightView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.9);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.fillPath(shape, palette().color(QPalette::Active, QPalette::Highlight));
    QFont font = this->font();
    font.setBold(true);
    font.setPointSizeF(m_fontSize);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
    const QRect text = rect().adjusted(8, 0, -8, 0);
    // The title is elided to the total width of the lines that fit, at least one: an area 184 wide
    // and 40 high with 20-high lines holds two, so 368.
    painter.drawText(text, Qt::AlignCenter | Qt::TextWordWrap,
                     QFontMetrics(font).elidedText(m_title, Qt::ElideRight,
                                                   text.width() * std::max(1, text.height() / QFontMetrics(font).height())));
}
