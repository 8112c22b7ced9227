/*
 * Sizes, places and paints horizontal tabs as a proxy style: Qt calls the overrides, and each
 * answers its few cases and passes the rest to QProxyStyle. The drawing and geometry sit in static
 * functions that take plain rectangles, texts and colours, so they need no style object. Inside a
 * tab the parts stand at fixed offsets from the left end, close button, icon, then title, with the
 * count near the right end. When the bar's parent is a TVXTabBarView, that view decides on minimum
 * widths and supplies the counts and their colours.
 */
#include "TVXTabStyle.h"

#include "TVXTabBarView.h"
#include "TVXTheme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace {

// The system's small control size against its regular one (11 and 13 points).
constexpr qreal SmallFontRatio = 11.0 / 13.0;

void registerTabStyle()
{
    TVXTabBarView::registerStyleClass(TVXTabStyle::name(), TVXTabStyle::staticMetaObject);
}

} // namespace

// Runs during static initialisation, before main, so the registration must not need a
// QApplication.
Q_CONSTRUCTOR_FUNCTION(registerTabStyle)

TVXTabStyle::TVXTabStyle()
{
    setObjectName(name());
}

QRect TVXTabStyle::addTabButtonRect(const QRect &barFrame)
{
    const QSize s = addTabButtonSize(barFrame);
    // For a bar at x 0 and 300 wide this gives x 300 - 18 - 5 = 277, which leaves 5 points free at
    // the right.
    return {barFrame.x() + barFrame.width() - s.width() - 5, 1, s.width(), s.height()};
}

QRect TVXTabStyle::overflowButtonRect(const QRect &barFrame, const QSize &buttonSize)
{
    // A button of 20 by 20 in a bar 300 wide and 24 high lands at x 277, y 4: 3 points from the
    // right end and flush with the bottom.
    return {barFrame.width() - buttonSize.width() - 3, barFrame.height() - buttonSize.height(), buttonSize.width(),
            buttonSize.height()};
}

QRect TVXTabStyle::titleRect(const QRect &tabBounds, int titleHeight)
{
    // The same whole number is taken off above and below, so the band stays centred. A title 14
    // high in a tab of 24 gives 5 and a band of 14; an odd difference is rounded up, so a title 15
    // high also gets 5.
    const int vertical = int(std::ceil((tabBounds.height() - titleHeight) / 2.0));
    return tabBounds.adjusted(TitleInset, vertical, -TitleInset, -vertical);
}

QString TVXTabStyle::objectCountText(quint64 count)
{
    // Plain digits without group separators in any locale. Zero gives "0", not an empty text, so
    // whether a badge appears is decided before this is called.
    return QString::number(count);
}

QColor TVXTabStyle::titleColor(bool windowActive, bool attached)
{
    return windowActive || attached ? tvx_windowTitleColor() : tvx_windowInactiveTitleColor();
}

QColor TVXTabStyle::titleColor(const QWidget *widget)
{
    // Without a widget both tests fail and the inactive colour results. A window counts as
    // attached through its widget parent or through its native window's transient parent; the
    // native window may not exist yet, hence the check on windowHandle().
    const QWidget *window = widget ? widget->window() : nullptr;
    const bool attached =
        window && (window->parentWidget() || (window->windowHandle() && window->windowHandle()->transientParent()));
    return titleColor(window && window->isActiveWindow(), attached);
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

QImage TVXTabStyle::closeButtonImage(int type)
{
    static QHash<int, QImage> images; // by look, filled on first use (main thread only)
    const CloseButtonLook look = closeButtonLook(type);
    if (look == NoCloseButton)
        return {};
    // The three looks are loaded together, so once the hash has entries it has all of them and the
    // lookup below cannot miss. Types without a look have returned before this.
    if (images.isEmpty()) {
        images.insert(CloseNormal, TVXThemeImage(QStringLiteral("tab_close_normal")));
        images.insert(CloseRollover, TVXThemeImage(QStringLiteral("tab_close_rollover")));
        images.insert(ClosePressed, TVXThemeImage(QStringLiteral("tab_close_pressed")));
    }
    return images.value(look);
}

QFont TVXTabStyle::titleFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A font set in pixels reports a point size of -1; the application font's size stands in for
    // it then.
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : QApplication::font().pointSizeF();
    // Rounded to half points and held at 7 or more: 13 gives 11, 10 gives 8.46 and so 8.5, and 8
    // gives 6.77 and so 7.
    font.setPointSizeF(std::max<qreal>(7, std::round(size * SmallFontRatio * 2) / 2));
    return font;
}

void TVXTabStyle::drawBarBackground(QPainter *painter, const QRect &bounds)
{
    painter->fillRect(bounds, tvx_scrollerKnobSlotColor());
    // Comes after the fill, which would cover the line.
    painter->fillRect(QRect(bounds.left(), bounds.top(), bounds.width(), 1), tvx_titleBarSeparatorTopColor());
}

void TVXTabStyle::drawTabButtonBackground(QPainter *painter, const QRect &frame, int index, int selectedIndex)
{
    // Moved down by one, a frame 24 high at y 0 is filled from y 1 to 24: the bar's top line stays
    // visible above the selected tab.
    if (index == selectedIndex)
        painter->fillRect(frame.translated(0, 1), tvx_windowBackgroundColor());
    painter->fillRect(QRect(frame.left(), frame.top(), 1, frame.height()), tvx_titleBarSeparatorTopColor());
    // QRect::right() is the last column inside the frame. For x 100 and width 80 it is 179, so
    // this line falls on 180, where the next tab's left line is drawn too: neighbours share one
    // line.
    painter->fillRect(QRect(frame.right() + 1, frame.top(), 1, frame.height()), tvx_titleBarSeparatorTopColor());
}

void TVXTabStyle::drawTitle(QPainter *painter, const QRect &tabBounds, const QString &title, const QColor &colour)
{
    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const QRect band = titleRect(tabBounds, metrics.height());
    // Saved because the caller goes on with the same painter: the count is drawn after the title,
    // towards the right end of the tab, and a clip left at the title's band would cut it away.
    painter->save();
    painter->setFont(font);
    painter->setPen(colour);
    painter->setClipRect(band);
    painter->drawText(band, Qt::AlignCenter, metrics.elidedText(title, Qt::ElideRight, band.width()));
    painter->restore();
}

void TVXTabStyle::drawObjectCount(QPainter *painter, const QRect &tabBounds, const QString &count, const QColor &colour)
{
    if (count.isEmpty())
        return;
    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const int height = metrics.height() + 2;
    // Never narrower than high, so a short count gets a circle: with a badge 16 high, a digit 6
    // wide gives 16 by 16, and a text 12 wide gives a pill of 22 by 16.
    const int width = std::max(height, metrics.horizontalAdvance(count) + 10);
    // The 1 makes up for QRect::center() rounding down. In a tab 24 high at y 0 the centre is 11,
    // so a badge 16 high starts at 11 - 8 + 1 = 4 and leaves 4 points above and below.
    const QRect badge(tabBounds.right() - 6 - width, tabBounds.center().y() - height / 2 + 1, width, height);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(badge), height / 2.0, height / 2.0);
    // An invalid colour stands for no colour of its own and gives the accent.
    painter->fillPath(pill, colour.isValid() ? colour : tvx_selectedControlColor());
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->drawText(badge, Qt::AlignCenter, count);
    painter->restore();
}

int TVXTabStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    // With the button at the left, QTabBar asks for SE_TabBarTabLeftButton, which subElementRect
    // answers.
    if (hint == SH_TabBar_CloseButtonPosition)
        return QTabBar::LeftSide;
    if (hint == SH_TabBar_ElideMode)
        return Qt::ElideNone; // the title is cut to its band when drawn
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int TVXTabStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    // Tabs lie edge to edge and the selected one does not shift. The shared lines of
    // drawTabButtonBackground rely on this.
    case PM_TabBarTabOverlap:
    case PM_TabBarBaseOverlap:
    case PM_TabBarTabShiftVertical:
    case PM_TabBarTabShiftHorizontal:
        return 0;
    case PM_TabCloseIndicatorWidth:
    case PM_TabCloseIndicatorHeight:
        return CloseButtonSize;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QSize TVXTabStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size, const QWidget *widget) const
{
    if (type == CT_TabBarTab) {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        // A bar whose tabs share its width starts them at their minimum width.
        const auto *bar = qobject_cast<const QTabBar *>(widget);
        // Comes before the text is measured: in such a view the title has no say in the width. A
        // bar with another parent, or a view that sizes its buttons to fit, goes on to the title's
        // own width.
        if (auto *view = bar ? qobject_cast<const TVXTabBarView *>(bar->parentWidget()) : nullptr;
            view && !view->sizesButtonsToFit())
            return {view->buttonMinWidth(), TabHeight};
        // Measured in the font drawTitle uses, or the two would disagree about what fits. A title
        // 100 wide gives 100 + 84 = 184; from 196 on the maximum of 280 holds.
        const int text = tab ? QFontMetrics(titleFont()).horizontalAdvance(tab->text) : size.width();
        return {std::min(text + 2 * TitleInset, MaximumTabWidth), TabHeight};
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect TVXTabStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    if (const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option); tab && element == SE_TabBarTabLeftButton) {
        // The button as large as it is, ending left of the icon.
        const QSize size = tab->leftButtonSize.isValid() ? tab->leftButtonSize : QSize(CloseButtonSize, CloseButtonSize);
        // A button 16 wide could start at 22 - 1 - 16 = 5 and is held at 4; one 20 wide starts at
        // 1; from 21 on it starts at 0.
        const int left = std::clamp(IconLeft - 1 - size.width(), 0, CloseButtonLeft);
        return {tab->rect.left() + left, tab->rect.center().y() - size.height() / 2 + 1, size.width(), size.height()};
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

void TVXTabStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                const QWidget *widget) const
{
    if (element == PE_FrameTabBarBase) {
        // With a widget its whole area is filled, not just the rectangle in the option.
        drawBarBackground(painter, widget ? widget->rect() : option->rect);
        return;
    }
    if (element == PE_IndicatorTabClose) {
        // Types 0, 1 and 2: the standard button's normal, rollover and pressed looks.
        const int type = option->state & State_Sunken ? 2 : option->state & State_MouseOver ? 1 : 0;
        const QImage image = closeButtonImage(type);
        if (!image.isNull()) {
            // Only the image's proportions matter here, so its size in pixels will do: 20 by 10 in
            // a place of 16 by 16 becomes 16 by 8 and is then centred.
            const QSize size = image.size().scaled(option->rect.size(), Qt::KeepAspectRatio);
            QRect target(QPoint(), size);
            target.moveCenter(option->rect.center());
            painter->drawImage(target, image);
        }
        // Returns without an image too, so the base style's close button never shows in its place.
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TVXTabStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
    if (element == CE_TabBarTabShape && tab) {
        const bool selected = tab->state & State_Selected;
        // The option tells only whether the tab is selected, so two made-up indexes carry that: 0
        // against 0 matches, 1 against 0 does not.
        drawTabButtonBackground(painter, tab->rect, selected ? 0 : 1, 0);
        return;
    }
    if (element == CE_TabBarTabLabel && tab) {
        // The icon between the close button's place and the title.
        if (!tab->icon.isNull()) {
            const QRect iconRect(tab->rect.left() + IconLeft, tab->rect.center().y() - IconSize / 2 + 1, IconSize, IconSize);
            tab->icon.paint(painter, iconRect);
        }
        drawTitle(painter, tab->rect, tab->text, titleColor(widget));
        // The count of a tab of a tab bar view, while it is to be shown.
        const auto *bar = qobject_cast<const QTabBar *>(widget);
        // The index is found from the tab's centre. Without a tab bar it stays -1 and no count is
        // drawn.
        const int index = bar ? bar->tabAt(tab->rect.center()) : -1;
        if (auto *view = bar ? qobject_cast<const TVXTabBarView *>(bar->parentWidget()) : nullptr;
            view && index >= 0 && view->showsObjectCount(index))
            drawObjectCount(painter, tab->rect, objectCountText(view->objectCount(index)), view->objectCountColor(index));
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
