/*
 * Paints a tile in layers: the background by position, the egg by style, then the separator and
 * the button socket. The setters store a value and schedule a repaint only when it differs, and
 * paintEvent() reads what they stored. The rectangle functions serve both the painting here and
 * the placing of labels and buttons on top, so a change to one of them moves both together.
 */
#include "CallEggView.h"

#include "CallWindowDrawing.h"
#include "TVXTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// The egg artwork's round ends, in points.
constexpr qreal EggCapWidth = 34;

// Turns pixels into points, the unit of the layout: an image of 88 by 88 pixels with a device
// pixel ratio of 2 gives 44 by 44.
QSize pointSize(const QImage &image)
{
    return (QSizeF(image.size()) / image.devicePixelRatio()).toSize();
}

} // namespace

CallEggView::CallEggView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(Height);
}

void CallEggView::setStyle(int style)
{
    if (m_style == style)
        return;
    m_style = style;
    update();
}

void CallEggView::setPosition(int position)
{
    if (m_position == position)
        return;
    m_position = position;
    update();
}

void CallEggView::setSmallButtonHidden(bool hidden)
{
    if (m_smallButtonHidden == hidden)
        return;
    m_smallButtonHidden = hidden;
    update();
}

void CallEggView::setBigButtonHidden(bool hidden)
{
    if (m_bigButtonHidden == hidden)
        return;
    m_bigButtonHidden = hidden;
    update();
}

QString CallEggView::imageNameForStyle(int style)
{
    switch (style) {
    case CallEggStyleActive:
        return QStringLiteral("call_egg_active");
    case CallEggStylePassive:
        return QStringLiteral("call_egg_passive");
    // The style is a plain int, so a value outside the enum also ends here.
    default:
        return QStringLiteral("call_egg_inc");
    }
}

// The drawing rules count y upwards from the tile's bottom edge; each rectangle below is turned over.
QRect CallEggView::separatorRect() const
{
    // The pair socket takes more room than the single one: a tile 360 wide has a separator of 180
    // with the small button and 208 without it. Its top is at 74 - 23 - 1 = 50.
    const int w = width();
    return {80, Height - 23 - 1, w - (m_smallButtonHidden ? 152 : 180), 1};
}

QRect CallEggView::pairSocketRect() const
{
    const QSize size = pointSize(callWindowImage(QStringLiteral("callm_callbutton_socket_pair")));
    // The socket's lower edge stays 11 points above the tile's, whatever the image's height.
    return {QPoint(width() - 93, Height - 11 - size.height()), size};
}

QRect CallEggView::singleSocketRect() const
{
    const QSize size = pointSize(callWindowImage(QStringLiteral("callm_callbutton_socket_single")));
    return {QPoint(width() - 64, Height - 10 - size.height()), size};
}

void CallEggView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal w = width();
    const qreal h = Height;

    // The background by the tile's place.
    QPainterPath rounded;
    switch (m_position) {
    case CallEggPositionTop:
        painter.fillRect(rect(), tvx_callManagerTitleBackgroundColor());
        // A frame one point larger above and below: only its side lines fall inside.
        painter.setPen(QPen(tvx_callManagerTitleBorderColor(), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(0.5, -0.5, w - 1, h + 1));
        // 110 is the tile's 74 plus the corner radius of 36, so the lower round corners fall
        // wholly below the tile and only the upper ones show.
        rounded.addRoundedRect(QRectF(0, 0, w, 110), 36, 36);
        painter.fillPath(rounded, tvx_windowBackgroundColor());
        break;
    case CallEggPositionMiddle:
        painter.fillRect(rect(), tvx_windowBackgroundColor());
        break;
    case CallEggPositionBottom:
        // The same shape moved up: it starts at 74 - 110 = -36, which leaves the upper round
        // corners above the tile.
        rounded.addRoundedRect(QRectF(0, h - 110, w, 110), 36, 36);
        painter.fillPath(rounded, tvx_windowBackgroundColor());
        break;
    }

    // A margin of 3 points on every side: 3 + 68 + 3 makes the tile's 74.
    drawStretchedImage(painter, QRectF(3, 3, w - 6, 68), callWindowImage(imageNameForStyle(m_style)), EggCapWidth);

    if (m_hasSeparatorLine)
        painter.fillRect(separatorRect(), tvx_windowTitleColor());

    if (!m_smallButtonHidden)
        painter.drawImage(pairSocketRect().topLeft(), callWindowImage(QStringLiteral("callm_callbutton_socket_pair")));
    else if (!m_bigButtonHidden)
        painter.drawImage(singleSocketRect().topLeft(), callWindowImage(QStringLiteral("callm_callbutton_socket_single")));
}
