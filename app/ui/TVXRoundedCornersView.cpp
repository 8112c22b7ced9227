/*
 * Paints a rounded rectangle in the palette's window colour over the whole widget and leaves the
 * corners outside the curve unpainted; changing the radius schedules a repaint.
 */
#include "TVXRoundedCornersView.h"

#include <QPainter>

TVXRoundedCornersView::TVXRoundedCornersView(QWidget *parent) : QWidget(parent)
{
}

void TVXRoundedCornersView::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void TVXRoundedCornersView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
}
