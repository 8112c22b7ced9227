/*
 * Draws the two button kinds of a call window from images instead of the desktop style. Each keeps
 * its own hover flag, set and cleared by the enter and leave events, which also ask for a repaint.
 * Each paint then picks images and text from the enabled, checked and hover states of that moment.
 * The tab button loads its images when built, the menu button when first painted.
 */
#include "TVXCallManagerButtons.h"

#include "CallWindowDrawing.h"
#include "TVXTheme.h"

#include <QPainter>

TVXCallManagerTabButton::TVXCallManagerTabButton(QWidget *parent)
    : QPushButton(parent), m_normal(callWindowImage(QStringLiteral("callm_button_normal"))),
      m_selected(callWindowImage(QStringLiteral("callm_button_selected"))),
      m_mouseOverImage(callWindowImage(QStringLiteral("callm_button_mouseover"))),
      m_inactive(callWindowImage(QStringLiteral("callm_button_inactive")))
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    setPalette(palette);
}

QSize TVXCallManagerTabButton::sizeHint() const
{
    // The image's size in points, not pixels: 80 x 40 pixels at ratio 2 give a hint of 40 x 20.
    return (QSizeF(m_normal.size()) / m_normal.devicePixelRatio()).toSize();
}

QRect TVXCallManagerTabButton::imageRect() const
{
    const QSize icon = iconSize();
    // Centres the icon, then lifts it by one: a 16 x 16 icon in a 40 x 30 button lands at (12, 7)
    // and moves to (12, 6).
    return QRect(QPoint((width() - icon.width()) / 2, (height() - icon.height()) / 2), icon).translated(0, -1);
}

QImage TVXCallManagerTabButton::backgroundImage() const
{
    // The order decides: disabled wins over hovered, and hovered over checked, so a checked tab
    // under the pointer shows the hover image.
    if (!isEnabled())
        return m_inactive;
    if (m_mouseOver)
        return m_mouseOverImage;
    return isChecked() ? m_selected : m_normal;
}

void TVXCallManagerTabButton::enterEvent(QEvent *event)
{
    m_mouseOver = true;
    update();
    QPushButton::enterEvent(event);
}

void TVXCallManagerTabButton::leaveEvent(QEvent *event)
{
    m_mouseOver = false;
    update();
    QPushButton::leaveEvent(event);
}

void TVXCallManagerTabButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), backgroundImage());
    if (!isEnabled())
        return;
    // The title is tested first, so it replaces the icon under the pointer. A tab without an icon
    // shows just its background until then.
    if (showsTitle()) {
        painter.setPen(Qt::white);
        painter.drawText(titleRect(), Qt::AlignCenter, text());
    } else if (!icon().isNull()) {
        icon().paint(&painter, imageRect());
    }
}

TVXCallManagerMenuButton::TVXCallManagerMenuButton(QWidget *parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setCheckable(false);
    QFont bold = font();
    bold.setPointSizeF(12);
    bold.setBold(true);
    setFont(bold);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The fixed rectangles in the header rely on this height: 10 + 16 + 10 for the icon and 6 + 24
    // + 6 for the divider both make 36.
    setFixedHeight(Height);
}

void TVXCallManagerMenuButton::setAlternateTitle(const QString &title)
{
    m_alternateTitle = title;
    update();
}

void TVXCallManagerMenuButton::setupImages()
{
    m_normal = callWindowImage(QStringLiteral("button_popupitem_center"));
    m_normalBorder = callWindowImage(QStringLiteral("button_popupitem_border"));
    m_mouseOverCenter = callWindowImage(QStringLiteral("button_popupitem_center_mouseover"));
    m_mouseOverBorder = callWindowImage(QStringLiteral("button_popupitem_border_mouseover"));
}

void TVXCallManagerMenuButton::enterEvent(QEvent *event)
{
    m_mouseOver = true;
    update();
    QPushButton::enterEvent(event);
}

void TVXCallManagerMenuButton::leaveEvent(QEvent *event)
{
    m_mouseOver = false;
    update();
    QPushButton::leaveEvent(event);
}

void TVXCallManagerMenuButton::paintEvent(QPaintEvent *)
{
    // A null normal image is the sign that loading is still due, so later paints reuse the loaded
    // images.
    if (m_normal.isNull())
        setupImages();
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A disabled row keeps its normal images even under the pointer.
    const bool hovered = m_mouseOver && isEnabled();
    const QImage &center = hovered ? m_mouseOverCenter : m_normal;
    const QImage &border = hovered ? m_mouseOverBorder : m_normalBorder;
    drawThreePartImage(painter, QRectF(rect()), border, center, border);
    // The divider is the border image drawn one point wide, so it changes with the end caps on
    // hover.
    painter.drawImage(QRectF(dividerRect()), border);
    const bool on = isCheckable() && isChecked();
    if (!icon().isNull())
        icon().paint(&painter, imageRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled,
                     on ? QIcon::On : QIcon::Off);
    painter.setPen(isEnabled() ? tvx_callManagerMenuButtonTitleColor() : tvx_disabledLabelColor());
    painter.setFont(font());
    // Without an alternate title, a row that is on keeps its usual text.
    const QString title = on && !m_alternateTitle.isEmpty() ? m_alternateTitle : text();
    // The title starts at 50, so a row 200 wide leaves it 150; longer text ends in an ellipsis.
    painter.drawText(titleRect(rect()), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(title, Qt::ElideRight, titleRect(rect()).width()));
}
