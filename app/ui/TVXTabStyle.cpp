#include "TVXTabStyle.h"

#include "TVXTheme.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QWindow>
#include <cmath>

TVXTabStyle::TVXTabStyle()
{
    setObjectName(name());
}

QRect TVXTabStyle::addTabButtonRect(const QRect &barFrame)
{
    const QSize s = addTabButtonSize(barFrame);
    return {barFrame.x() + barFrame.width() - s.width() - 5, 1, s.width(), s.height()};
}

QRect TVXTabStyle::overflowButtonRect(const QRect &barFrame, const QSize &buttonSize)
{
    return {barFrame.width() - buttonSize.width() - 3, barFrame.height() - buttonSize.height(), buttonSize.width(),
            buttonSize.height()};
}

QRect TVXTabStyle::titleRect(const QRect &tabBounds, int titleHeight)
{
    const int vertical = int(std::ceil((tabBounds.height() - titleHeight) / 2.0));
    return tabBounds.adjusted(TitleInset, vertical, -TitleInset, -vertical);
}

QString TVXTabStyle::objectCountText(quint64 count)
{
    return QString::number(count);
}

QColor TVXTabStyle::titleColor(bool windowActive, bool attached)
{
    return windowActive || attached ? tvx_windowTitleColor() : tvx_windowInactiveTitleColor();
}

TVXTabStyle::CloseButtonLook TVXTabStyle::closeButtonLook(int type)
{
    switch (type) {
    case 0:
    case 3:
        return CloseNormal;
    case 1:
    case 4:
        return CloseRollover;
    case 2:
    case 5:
        return ClosePressed;
    default:
        return NoCloseButton;
    }
}

int TVXTabStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_TabBarTabOverlap:
    case PM_TabBarBaseOverlap:
    case PM_TabBarTabShiftVertical:
    case PM_TabBarTabShiftHorizontal:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize TVXTabStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const
{
    if (type == CT_TabBarTab) {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        const int text = tab ? tab->fontMetrics.horizontalAdvance(tab->text) : size.width();
        return {text + 2 * TitleInset, TabHeight};
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void TVXTabStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    if (element == PE_FrameTabBarBase) {
        const QRect b = widget ? widget->rect() : option->rect;
        painter->fillRect(b, tvx_scrollerKnobSlotColor());
        painter->fillRect(QRect(b.left(), b.top(), b.width(), 1), tvx_titleBarSeparatorTopColor());
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TVXTabStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    if (element == CE_TabBarTabShape && tab) {
        const QRect f = tab->rect;
        if (tab->state & State_Selected)
            painter->fillRect(f.translated(0, 1), tvx_windowBackgroundColor());
        painter->fillRect(QRect(f.left(), f.top(), 1, f.height()), tvx_titleBarSeparatorTopColor());
        painter->fillRect(QRect(f.right() + 1, f.top(), 1, f.height()), tvx_titleBarSeparatorTopColor());
        return;
    }
    if (element == CE_TabBarTabLabel && tab) {
        const QWidget *window = widget ? widget->window() : nullptr;
        const bool attached = window && window->windowHandle() && window->windowHandle()->transientParent();
        QFont font = painter->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        painter->save();
        painter->setFont(font);
        painter->setPen(titleColor(window && window->isActiveWindow(), attached || (window && window->parentWidget())));
        const QFontMetrics metrics(font);
        const QRect band = titleRect(tab->rect, metrics.height());
        painter->drawText(band, Qt::AlignCenter, metrics.elidedText(tab->text, Qt::ElideRight, band.width()));
        painter->restore();
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
