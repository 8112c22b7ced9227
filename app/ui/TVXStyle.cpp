/*
 * Draws the application's widgets in the theme's colours and images on top of Qt's Fusion style.
 * Qt calls the virtual methods with an element and an option; the cases handled here paint it
 * themselves or pass an altered copy of the option on, and the rest falls through to QProxyStyle.
 * Metrics, sub-control rectangles and drawing have to agree, as the scroll bar's knob is painted
 * where subControlRect() puts it. The two line edit classes at the end add a search icon and a
 * tinted clear button, and fieldCornerRadius() recognises the search field by its class.
 */
#include "TVXStyle.h"

#include "TVXTheme.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

// Equal to TVXSplitView::DividerThickness, which that view sets on itself; other splitters get
// theirs through PM_SplitterWidth.
constexpr int DividerThickness = 8;
constexpr int ScrollerWidth = 14;

// Whether a header section's right edge is the right edge of the view it is drawn in (a header view draws in its
// viewport). Without a view, the section's position in the header stands in.
bool endsAtRightEdge(const QStyleOptionHeader &header, const QWidget *widget)
{
    if (!widget)
        return header.position == QStyleOptionHeader::End || header.position == QStyleOptionHeader::OnlyOneSection;
    // Header views are scroll areas and their sections are in viewport coordinates, so the
    // viewport's width is the one to compare with.
    const auto *scrollArea = qobject_cast<const QAbstractScrollArea *>(widget);
    const QWidget *view = scrollArea ? scrollArea->viewport() : widget;
    // In a view 300 wide, a section at x = 200 with width 100 ends at the edge. The last column
    // counts as not at the edge when it stops short of it or is scrolled past it.
    return header.rect.x() + header.rect.width() == view->width();
}

void fillRounded(QPainter *painter, const QRectF &rect, qreal radius, const QColor &colour)
{
    // Saved and restored so that the pen, brush and antialiasing set here do not leak into what
    // the caller draws next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRoundedRect(rect, radius, radius);
    painter->restore();
}

// Draws a theme image centred in rect as a square of side, at an opacity.
void drawCentred(QPainter *painter, const QRect &rect, int side, const QImage &image, qreal opacity = 1.0)
{
    // The image is scaled to the square whatever its pixel size. In a rectangle of 20 × 16 at the
    // origin, a side of 16 puts the square at (2, 0).
    const QRect square(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setOpacity(opacity);
    painter->drawImage(square, image);
    painter->restore();
}

// An icon made when it is first drawn or measured; its copies share it.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : m_icon(std::make_shared<Deferred>(std::move(make))) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return icon().availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("TVXDeferredIconEngine"); }
    // The copy shares the same Deferred, so whichever engine needs the icon first makes it for all
    // of them.
    QIconEngine *clone() const override { return new DeferredIconEngine(*this); }

private:
    // Holds the function until the icon is made, and the icon afterwards.
    struct Deferred {
        explicit Deferred(std::function<QIcon()> make) : make(std::move(make)) {}
        std::function<QIcon()> make;
        QIcon icon;
    };
    // Every drawing and measuring call comes through here, so the first of them makes the icon.
    const QIcon &icon() const
    {
        // The function is taken out before it is called, so it runs once and is then released with
        // what it captured. An empty function leaves a null icon.
        if (m_icon->make)
            m_icon->icon = std::exchange(m_icon->make, nullptr)();
        return m_icon->icon;
    }
    std::shared_ptr<Deferred> m_icon;
};

} // namespace

TVXStyle::TVXStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("tvx"));
}

QPalette TVXStyle::standardPalette() const
{
    QPalette p;
    const QColor window = tvx_windowBackgroundColor();
    const QColor content = tvx_windowContentBackgroundColor();
    const QColor label = tvx_labelColor();
    // value() gives an invalid colour instead of failing when the theme's list has fewer than two
    // rows.
    const QList<QColor> rows = tvx_controlAlternatingRowBackgroundColors();
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, label);
    p.setColor(QPalette::Base, rows.value(0));
    p.setColor(QPalette::AlternateBase, rows.value(1));
    p.setColor(QPalette::Text, label);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, label);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, tvx_selectedControlColor());
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, tvx_grayColor(0.4));
    p.setColor(QPalette::ToolTipBase, tvx_toolTipGrayBackgroundColor());
    p.setColor(QPalette::ToolTipText, tvx_lightBackgroundLabelColor());
    p.setColor(QPalette::Light, tvx_grayColor(0.45));
    p.setColor(QPalette::Midlight, tvx_grayColor(0.35));
    p.setColor(QPalette::Mid, tvx_titleBarSeparatorBottomColor());
    p.setColor(QPalette::Dark, content);
    p.setColor(QPalette::Shadow, tvx_grayColor(0.1));
    p.setColor(QPalette::Link, tvx_selectedControlColor());
    p.setColor(QPalette::LinkVisited, tvx_selectedControlColor().darker(120));
    // The calls above set a role for all colour groups at once, so the exceptions for single
    // groups have to come after them.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, tvx_disabledLabelColor());
    // Selected rows in a window that is not active lose the accent and take the window colour.
    p.setColor(QPalette::Inactive, QPalette::Highlight, window);
    return p;
}

void TVXStyle::polish(QPalette &palette)
{
    // The incoming palette is replaced whole, not merged with.
    palette = standardPalette();
}

int TVXStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_SplitterWidth:
        return DividerThickness;
    case PM_ScrollBarExtent:
        return ScrollerWidth;
    case PM_ScrollBarSliderMin:
        return 24;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        // The same sizes as the images PE_IndicatorCheckBox draws: 12 for small boxes, otherwise
        // 16, also when no option is given.
        return option && (option->state & State_Small) ? 12 : 16;
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return 16;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int TVXStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const
{
    switch (hint) {
    // Scroll bars stay visible and take up room of their own instead of floating over the content.
    case SH_ScrollBar_Transient:
        return 0;
    // The selection also covers an item's decoration, not just its text.
    case SH_ItemView_ShowDecorationSelected:
        return 1;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

// The name is looked up with TVXThemeImage(), so it must match a theme image exactly: a small box
// that is on and pressed gives "checkbox_small_on_highlighted".
QString TVXStyle::checkBoxImageName(bool small, bool on, bool highlighted)
{
    if (small)
        return on ? (highlighted ? QStringLiteral("checkbox_small_on_highlighted") : QStringLiteral("checkbox_small_on"))
                  : (highlighted ? QStringLiteral("checkbox_small_off_highlighted") : QStringLiteral("checkbox_small_off"));
    return on ? (highlighted ? QStringLiteral("checkbox_regular_on_highlighted") : QStringLiteral("checkbox_regular_on"))
              : (highlighted ? QStringLiteral("checkbox_regular_off_hightlighted") : QStringLiteral("checkbox_regular_off"));
}

QString TVXStyle::radioButtonImageName(bool on, bool highlighted)
{
    return on ? (highlighted ? QStringLiteral("radiobutton_on_highlighted") : QStringLiteral("radiobutton_on"))
              : (highlighted ? QStringLiteral("radiobutton_off_highlighted") : QStringLiteral("radiobutton_off"));
}

QColor TVXStyle::checkBoxTitleColor(bool enabled, bool on)
{
    if (enabled)
        return on ? tvx_selectedControlColor() : tvx_labelColor();
    if (on) {
        QColor accent = tvx_selectedControlColor();
        // The opacity the disabled box's image is drawn with, so box and title fade alike.
        accent.setAlphaF(0.33);
        return accent;
    }
    return tvx_disabledLabelColor();
}

QColor TVXStyle::buttonColor(bool highlighted, bool enabled)
{
    // Pressed is tested first and wins over disabled.
    if (highlighted)
        return tvx_grayColor(0.28);
    return enabled ? tvx_grayColor(0.8) : tvx_grayColor(0.56);
}

// The small triangle is part of the text and is centred together with the title;
// drawComplexControl() draws no arrow for such a combo box.
QString TVXStyle::popUpButtonTitle(const QString &title)
{
    return title + QStringLiteral(" \u25BE");
}

qreal TVXStyle::fieldCornerRadius(const QWidget *field)
{
    // The walk starts at the field itself, so the search field and any widget inside it get 4. A
    // null field gets 2.
    for (const QWidget *w = field; w; w = w->parentWidget())
        if (qobject_cast<const TVXSearchField *>(w))
            return 4;
    return 2;
}

void TVXStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case PE_PanelLineEdit: {
        // The fill comes before the ring, which would otherwise be covered.
        fillRounded(painter, option->rect, fieldCornerRadius(widget), tvx_windowContentBackgroundColor());
        if (option->state & State_HasFocus) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QColor ring = tvx_selectedControlColor();
            ring.setAlphaF(0.6);
            painter->setPen(QPen(ring, 1));
            painter->setBrush(Qt::NoBrush);
            const qreal radius = fieldCornerRadius(widget);
            // Half a point in, so the ring's one-point line stays within the field on whole
            // pixels.
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            painter->restore();
        }
        return;
    }
    // Nothing to add: the panel has already drawn the field's shape and its focus ring.
    case PE_FrameLineEdit:
        return;
    case PE_PanelScrollAreaCorner:
        // Where the two scroll bars meet: their slot, not the window.
        painter->fillRect(option->rect, tvx_scrollerKnobSlotColor());
        return;
    case PE_IndicatorCheckBox: {
        const bool small = option->state & State_Small;
        // A partially checked box is drawn as on, and CE_CheckBoxLabel colours its title the same
        // way.
        const bool on = option->state & (State_On | State_NoChange);
        const bool enabled = option->state & State_Enabled;
        // Lies under the image, so it is painted first: 10 × 10 points in a 16-point indicator.
        fillRounded(painter, QRectF(option->rect).adjusted(3, 3, -3, -3), 2, tvx_windowBackgroundColor());
        drawCentred(painter, option->rect, small ? 12 : 16,
                    TVXThemeImage(checkBoxImageName(small, on, option->state & State_Sunken)), enabled ? 1.0 : 0.33);
        return;
    }
    case PE_IndicatorRadioButton: {
        // For both kinds of indicator, State_Sunken (held down) selects the highlighted image.
        QImage image = TVXThemeImage(radioButtonImageName(option->state & State_On, option->state & State_Sunken));
        // A null image cannot be painted on, so it is left alone.
        if (!(option->state & State_Enabled) && !image.isNull()) {
            // A format QPainter can paint on that keeps the transparency.
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QPainter darken(&image);
            // Darkens only where the image has pixels, so the transparent area around the button
            // stays clear.
            darken.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            darken.fillRect(image.rect(), QColor::fromRgbF(0, 0, 0, 0.33));
        }
        drawCentred(painter, option->rect, 16, image);
        return;
    }
    case PE_IndicatorHeaderArrow: {
        // The sort indicators in the header's text colour.
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        // Without a sort order there is no arrow to draw.
        if (!header || header->sortIndicator == QStyleOptionHeader::None)
            return;
        // The arrow's place is a narrow band already inset from the header's edges: the triangle takes its width
        // (at most 9 points), half as high.
        const QRectF r = QRectF(option->rect).adjusted(1, 0, -1, 0);
        // A band 12 wide and 6 high gives min(10, 12, 9) = 9: a triangle 9 wide and 4.5 high. In a
        // band only 3 high the height decides, and the side is 6.
        const qreal side = std::min({r.width(), 2 * r.height(), 9.0});
        const QPointF c = r.center();
        QPolygonF triangle;
        // The y axis runs downwards, so the tip at c.y() - side / 4 points up.
        if (header->sortIndicator == QStyleOptionHeader::SortUp)
            triangle << QPointF(c.x() - side / 2, c.y() + side / 4) << QPointF(c.x() + side / 2, c.y() + side / 4)
                     << QPointF(c.x(), c.y() - side / 4);
        else
            triangle << QPointF(c.x() - side / 2, c.y() - side / 4) << QPointF(c.x() + side / 2, c.y() - side / 4)
                     << QPointF(c.x(), c.y() + side / 4);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(tvx_callManagerMenuButtonTitleColor());
        painter->drawPolygon(triangle);
        painter->restore();
        return;
    }
    case PE_PanelButtonCommand:
        if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
            button && (button->features & QStyleOptionButton::Flat))
            return; // borderless buttons draw no bezel
        // Buttons with a bezel get it from the base style.
        break;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TVXStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter, const QWidget *widget) const
{
    switch (element) {
    case CE_CheckBoxLabel: {
        QStyleOptionButton copy = *qstyleoption_cast<const QStyleOptionButton *>(option);
        // Set for all colour groups, so it holds whichever group the base style reads.
        copy.palette.setColor(QPalette::WindowText,
                              checkBoxTitleColor(option->state & State_Enabled, option->state & (State_On | State_NoChange)));
        // Without this the base style would draw the title as disabled and not in the colour just
        // chosen.
        copy.state |= State_Enabled; // the colour above already tells disabled titles apart
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_PushButtonLabel: {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        // Three paths: a disabled button with a bezel changes only its disabled text colour, an
        // enabled one goes to the base style as it is, and a flat one is coloured below.
        if (button && !(button->features & QStyleOptionButton::Flat) && !(option->state & State_Enabled)) {
            // A disabled bezel is nearly the disabled label colour: its title takes the borderless buttons' disabled
            // colour, dim but readable.
            QStyleOptionButton copy = *button;
            // The option keeps its disabled state, so the Disabled group is the one the base style
            // reads.
            copy.palette.setColor(QPalette::Disabled, QPalette::ButtonText, buttonColor(false, false));
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        if (!button || !(button->features & QStyleOptionButton::Flat))
            break;
        // Title and icon share this one colour: dark while pressed, light when enabled, in between
        // when disabled.
        const QColor colour = buttonColor(option->state & State_Sunken, option->state & State_Enabled);
        QStyleOptionButton copy = *button;
        copy.palette.setColor(QPalette::ButtonText, colour);
        if (!copy.icon.isNull()) {
            // Icons of borderless buttons are templates: drawn in the button's colour.
            const QImage image = copy.icon.pixmap(copy.iconSize).toImage();
            // Replaces the icon in the copy only; the button keeps its own untinted one.
            copy.icon = QIcon(QPixmap::fromImage(tvx_tintedImageWithColor(image, colour)));
        }
        // Drawn before the title so that it lies beneath it, one point lower. Its icon is dropped,
        // or the icon would appear twice.
        if (option->state & State_Sunken && !copy.text.isEmpty()) {
            // A soft light shadow under a pressed title.
            QStyleOptionButton glow = copy;
            glow.palette.setColor(QPalette::ButtonText, tvx_grayColor(0.8, 0.8));
            glow.icon = QIcon();
            glow.rect.translate(0, 1);
            QProxyStyle::drawControl(element, &glow, painter, widget);
        }
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_ToolButtonLabel: {
        const auto *button = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        // Auto-raised tool buttons are left to the base style.
        if (button && !(option->state & State_Enabled) && !(option->state & State_AutoRaise)) {
            // As on a bezeled push button: the disabled label colour is nearly the bezel's.
            QStyleOptionToolButton copy = *button;
            copy.palette.setColor(QPalette::Disabled, QPalette::ButtonText, buttonColor(false, false));
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
        break;
    }
    case CE_Splitter: {
        painter->fillRect(option->rect, tvx_windowBackgroundColor());
        const bool sideBySide = option->state & State_Horizontal;
        // A divider between panes side by side, 8 wide and 100 high, loses 3 points left and
        // right, which leaves a groove 2 wide and 100 high; a divider between stacked panes loses
        // them above and below.
        const QRectF groove =
            QRectF(option->rect).adjusted(sideBySide ? 3 : 0, sideBySide ? 0 : 3, sideBySide ? -3 : 0, sideBySide ? 0 : -3);
        painter->save();
        painter->setPen(QPen(tvx_titleBarSeparatorBottomColor(), 1));
        painter->setBrush(Qt::NoBrush);
        // The pen is centred on the path, so moving the path in by half a point keeps the frame
        // inside the groove.
        painter->drawRect(groove.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    case CE_HeaderEmptyArea:
        painter->fillRect(option->rect, tvx_tableHeaderViewBackgroundColor());
        return;
    case CE_HeaderSection: {
        // Sections and the empty area behind them are filled alike, so the header looks like one
        // strip.
        painter->fillRect(option->rect, tvx_tableHeaderViewBackgroundColor());
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (header && header->orientation == Qt::Horizontal && !endsAtRightEdge(*header, widget)) {
            // A separator at the right end of every column but one that ends where the view ends.
            QColor line = tvx_callManagerMenuButtonTitleColor();
            line.setAlphaF(0.2);
            const QRect r = option->rect;
            // QRect::right() is the last column inside the rectangle, so the line belongs to this
            // section: x = 99 for a section from 0 with width 100. It stops 3 points short of top
            // and bottom.
            painter->fillRect(QRect(r.right(), r.top() + 3, 1, r.height() - 6), line);
        }
        return;
    }
    case CE_HeaderLabel: {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (!header)
            break;
        QStyleOptionHeader copy = *header;
        // Room between the label and the section's edges.
        copy.rect.adjust(2, 0, -2, 0);
        // Both text roles are set, so the colour does not depend on which of them the base style
        // reads.
        copy.palette.setColor(QPalette::ButtonText, tvx_callManagerMenuButtonTitleColor());
        copy.palette.setColor(QPalette::WindowText, tvx_callManagerMenuButtonTitleColor());
        QProxyStyle::drawControl(element, &copy, painter, widget);
        return;
    }
    case CE_ComboBoxLabel: {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        // An editable combo box shows its text in a line edit of its own, so it is left to the
        // base style.
        if (!combo || combo->editable)
            break;
        painter->save();
        painter->setPen(option->state & State_Enabled ? tvx_labelColor() : tvx_grayColor(0.4));
        // Centred in the whole combo box, with the triangle that popUpButtonTitle() appends.
        painter->drawText(option->rect, Qt::AlignCenter, popUpButtonTitle(combo->currentText));
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void TVXStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        // The slot fills the whole bar first; if there is nothing to scroll, the knob's rectangle
        // is empty and the slot is all that shows.
        painter->fillRect(option->rect, tvx_scrollerKnobSlotColor());
        QRectF knob = subControlRect(control, option, SC_ScrollBarSlider, widget);
        if (knob.isEmpty())
            return;
        const bool horizontal = option->state & State_Horizontal;
        // In a vertical bar 14 wide the knob is 7 wide, from x = 4 to 11, and one point shorter at
        // either end than the area that takes the mouse.
        knob =
            horizontal ? knob.adjusted(1, 3.5, -1, -3.5).translated(0, 0.5) : knob.adjusted(3.5, 1, -3.5, -1).translated(0.5, 0);
        // A radius of half the thickness makes the ends full semicircles.
        fillRounded(painter, knob, (horizontal ? knob.height() : knob.width()) / 2, tvx_tableHeaderViewBackgroundColor());
        return;
    }
    if (control == CC_ComboBox) {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        // Only the frame is drawn here; the title with its triangle follows in CE_ComboBoxLabel.
        if (combo && !combo->editable) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(tvx_titleBarSeparatorBottomColor(), 1));
            painter->setBrush(option->state & State_Sunken ? tvx_windowContentBackgroundColor() : tvx_scrollerKnobSlotColor());
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            painter->restore();
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

// Also decides where a click on a scroll bar lands, so the knob and the two page areas must meet
// without gaps or overlap.
QRect TVXStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                               const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        // No arrows: the slot is the whole bar.
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (!bar)
            return {};
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const QRect r = bar->rect;
        const int length = horizontal ? r.width() : r.height();
        const int range = bar->maximum - bar->minimum;
        // The knob has the share of the bar that a page has of the whole content: 200 long, range
        // 300 and page 100 give 200 * 100 / 400 = 50. The product is taken in 64 bits because
        // large ranges could overflow an int. Without a range the knob takes the full length.
        int knobLength = range > 0 ? int(qint64(length) * bar->pageStep / (range + bar->pageStep)) : length;
        // Long content still leaves a knob of 24 to grab. On a bar shorter than that the lower
        // bound is the bar's length, since std::clamp requires a lower bound no greater than the
        // upper.
        knobLength = std::clamp(knobLength, std::min(length, pixelMetric(PM_ScrollBarSliderMin, option, widget)), length);
        // The knob travels over what it leaves free: with length 200, knob 50 and position 150 of
        // 0 to 300, it starts at 75.
        const int start =
            sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - knobLength, bar->upsideDown);
        // Turns a stretch along the bar into a rectangle across its full thickness, for either
        // orientation.
        const auto span = [&](int from, int size) {
            return horizontal ? QRect(r.x() + from, r.y(), size, r.height()) : QRect(r.x(), r.y() + from, r.width(), size);
        };
        switch (subControl) {
        case SC_ScrollBarGroove:
            return r;
        case SC_ScrollBarSlider:
            // An empty rectangle tells drawComplexControl() to draw no knob.
            return range > 0 ? span(start, knobLength) : QRect();
        case SC_ScrollBarSubPage:
            // In the example above the page areas are 0 to 75 and 125 to 200, on either side of
            // the knob.
            return span(0, start);
        case SC_ScrollBarAddPage:
            return span(start + knobLength, length - start - knobLength);
        // The arrow buttons end up here and get no room.
        default:
            return {};
        }
    }
    // Only the side insets are set here; without an arrow button the text area can span nearly the
    // full width.
    if (control == CC_ComboBox && subControl == SC_ComboBoxEditField) {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        if (combo && !combo->editable)
            return combo->rect.adjusted(4, 0, -4, 0);
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

QIcon TVXStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    // Only the clear button's icon is deferred; the others are made by the base style at once.
    if (icon != SP_LineEditClearButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    // The direction the field reads in decides the icon; it is taken now.
    QStyleOption direction;
    // Taken from the option, else from the widget, else from the application. Only the direction
    // goes into the function below, as the option and the widget may be gone by the time the icon
    // is made.
    direction.direction = option ? option->direction : widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
    // The icon may outlive the style; the pointer then reads null and the icon stays empty.
    const QPointer<const TVXStyle> style(this);
    return QIcon(new DeferredIconEngine([style, direction] {
        // The qualified call goes straight to the base class. A plain virtual call would come back
        // to this method and return another deferred icon.
        return style ? style->QProxyStyle::standardIcon(SP_LineEditClearButton, &direction) : QIcon();
    }));
}

TVXTextField::TVXTextField(QWidget *parent) : QLineEdit(parent)
{
    setFrame(true);
}

TVXSearchField::TVXSearchField(QWidget *parent) : QLineEdit(parent)
{
    // Creates the clear action, so it has to come before the loop that looks for it by the object
    // name Qt gives it. If no action has that name, the button keeps the style's icon. Asking for
    // a 16-point pixmap there makes a deferred icon at once.
    setClearButtonEnabled(true);
    addAction(QIcon(QPixmap::fromImage(tvx_tintedImageWithColor(TVXThemeImage(QStringLiteral("icon_search")), tvx_labelColor()))),
              QLineEdit::LeadingPosition);
    // The clear button in the label colour.
    for (QAction *action : actions())
        if (action->objectName() == QLatin1String("_q_qlineeditclearaction"))
            action->setIcon(
                QIcon(QPixmap::fromImage(tvx_tintedImageWithColor(action->icon().pixmap(16).toImage(), tvx_labelColor()))));
}
