/*
 * Paints a tool button by hand from theme images: each paint picks an image name from the enabled,
 * hover and checked states, then asks the cell for the image and title rectangles. QToolButton's
 * own painting is not called, so its frame and icon do not appear.
 */
#include "TVXQABButton.h"

#include "TVXTheme.h"

#include <QPainter>

QRect TVXQABButtonCell::imageRectForBounds(const QRect &bounds, bool imageOnly)
{
    if (imageOnly) {
        const int side = std::min({32, bounds.width(), bounds.height()});
        // center() rounds down for an even size, hence the + 1: 40 x 40 at the origin gives 19 -
        // 16 + 1 = 4, which leaves 4 on each side.
        return {bounds.center().x() - side / 2 + 1, bounds.center().y() - side / 2 + 1, side, side};
    }
    return {bounds.x() + bounds.width() / 2 - 16, bounds.y() + 5, 32, 32};
}

QRect TVXQABButtonCell::titleRectForBounds(const QRect &bounds, bool imageOnly)
{
    if (imageOnly)
        return {};
    return {bounds.x(), bounds.y() + 41, bounds.width(), std::max(0, bounds.height() - 41)};
}

TVXQABButton::TVXQABButton(const QString &base, QWidget *parent) : QToolButton(parent), m_base(base)
{
    setAutoRaise(true);
    // Has Qt repaint the button when the mouse enters or leaves, which the choice of "_mo" in
    // imageName() depends on.
    setAttribute(Qt::WA_Hover);
    // The plain look, for anything that shows the button's icon elsewhere.
    setIcon(TVXThemeIcon(m_base + QStringLiteral("_inactive")));
    setIconSize(QSize(32, 32));
}

QString TVXQABButton::imageName() const
{
    // Hover wins over checked; a disabled button under the mouse keeps its checked or plain image.
    if (isEnabled() && underMouse())
        return m_base + QStringLiteral("_mo");
    return m_base + (isChecked() ? QStringLiteral("_active") : QStringLiteral("_inactive"));
}

void TVXQABButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool imageOnly = toolButtonStyle() == Qt::ToolButtonIconOnly;
    if (!isEnabled())
        painter.setOpacity(0.5);
    painter.drawImage(TVXQABButtonCell::imageRectForBounds(rect(), imageOnly), TVXThemeImage(imageName()));
    if (imageOnly)
        return;
    // Only the image is dimmed by opacity; a disabled title has a colour of its own.
    painter.setOpacity(1.0);
    painter.setFont(font());
    painter.setPen(isEnabled() ? tvx_labelColor() : tvx_disabledLabelColor());
    const QRect title = TVXQABButtonCell::titleRectForBounds(rect(), false);
    painter.drawText(title, Qt::AlignHCenter | Qt::AlignTop, fontMetrics().elidedText(text(), Qt::ElideRight, title.width()));
}
