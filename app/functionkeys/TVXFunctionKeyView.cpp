/*
 * Draws one function key tile and handles its mouse and tool-tip behaviour. Type and state select
 * the key images, the ringing animation and the custom tool tips, while the tile content supplies
 * the name, number, avatar and badges. tileLayout computes the rectangles from the content, type
 * and width, and painting, hit testing and tool tips all use it, so they agree on where a part
 * lies. Since the redirect badge moves with content and width, its tool-tip area has to be
 * registered again after such changes.
 */
#include "TVXFunctionKeyView.h"

#include "CallWindowDrawing.h"
#include "TVXHighlightView.h"
#include "TVXPressFunctionKeyAction.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"
#include "YXPConstants.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>
#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires: the images are compiled into this static library.
static void initFunctionKeyResources()
{
    Q_INIT_RESOURCE(functionkeys_images);
}

QImage functionKeyImage(const QString &name)
{
    // The resources must be registered before the first image lookup; the flag makes later calls
    // skip that step.
    static std::once_flag once;
    std::call_once(once, initFunctionKeyResources);
    return TVXThemeImage(name);
}

bool TVXSendPressFunctionKey(QWidget *sender)
{
    // The search begins with the sender itself and climbs its parents. The nearest responder gets
    // the original sender, not the widget the search has reached, and ends the walk.
    for (QWidget *w = sender; w; w = w->parentWidget())
        if (auto *responder = dynamic_cast<TVXPressFunctionKeyActionProtocol *>(w)) {
            responder->pressFunctionKey(sender);
            return true;
        }
    return false;
}

namespace {

QString lampImage(int state)
{
    switch (state) {
    case TVXFunctionKeyViewStateInactive:
        return QStringLiteral("phone_status_available");
    case TVXFunctionKeyViewStateUnavailable:
        return QStringLiteral("phone_status_offline");
    case TVXFunctionKeyViewStateFlashy:
        return QStringLiteral("phone_status_ringing");
    case TVXFunctionKeyViewStateActive:
        return QStringLiteral("phone_status_active");
    case TVXFunctionKeyViewStateQueuePause:
        return QStringLiteral("phone_status_queue_pause");
    case TVXFunctionKeyViewStateDoNotDisturb:
        return QStringLiteral("phone_status_dnd");
    default:
        return QStringLiteral("phone_status_alien");
    }
}

// The icon word of a switch kind, empty for kinds without icon.
QString iconWord(const QString &type)
{
    if (type == YXPFunctionKeyTypeCompletionOfCallsToBusySubscriber)
        return QStringLiteral("rueckruf");
    if (type == YXPFunctionKeyTypeDoNotDisturb)
        return QStringLiteral("ruhe");
    if (type == YXPFunctionKeyTypeForwardCallBusy || type == YXPFunctionKeyTypeForwardCallNoResponse ||
        type == YXPFunctionKeyTypeForwardCallUnconditional || type == YXPFunctionKeyTypeForwardNumberUnconditional)
        return QStringLiteral("umleitung");
    if (type == YXPFunctionKeyTypeGroupLogin)
        return QStringLiteral("gruppen");
    if (type == YXPFunctionKeyTypeModuleActivation)
        return QStringLiteral("module");
    if (type == YXPFunctionKeyTypeParkAndOrbit)
        return QStringLiteral("park");
    if (type == YXPFunctionKeyTypeSignalNumber)
        return QStringLiteral("rufnummer");
    return {};
}

void drawParts(QPainter &painter, const QRectF &rect, const QStringList &names)
{
    // The names are read in the order head, middle, tail; value() gives an empty name where the
    // list is too short.
    drawThreePartImage(painter, rect, functionKeyImage(names.value(0)), functionKeyImage(names.value(1)),
                       functionKeyImage(names.value(2)));
}

} // namespace

TVXFunctionKeyView::TVXFunctionKeyView(QWidget *parent)
    : TVXCustomToolTipView(parent), m_type(YXPFunctionKeyTypeBusyLampField), m_callInfoToolTip(new TVXCustomToolTip(this)),
      m_callGrabbingToolTip(new TVXCustomToolTip(this)), m_redirectToolTip(new TVXCustomToolTip(this))
{
    m_callInfoToolTip->setTitle(tr("In Conversation with:"));
    m_callInfoToolTip->setDrawsSeparators(true);
    m_callInfoToolTip->setBackgroundColor(tvx_toolTipGrayBackgroundColor());
    m_callGrabbingToolTip->setTitle(tr("Grab Call from:"));
    m_callGrabbingToolTip->setBackgroundColor(QColor::fromRgbF(1.0, 0.86, 0.033, 1.0));
    m_redirectToolTip->setTitle(tr("Call Diversion"));
    m_redirectToolTip->setDrawsSeparators(true);
    m_redirectToolTip->setBackgroundColor(tvx_toolTipGrayBackgroundColor());
    setAttribute(Qt::WA_Hover);
}

TVXFunctionKeyView::~TVXFunctionKeyView()
{
    stopRingingAnimation();
    // A tag of 0 means that no tool tip is registered, here and in the other methods that use the
    // tags.
    if (m_callInfoToolTipTag)
        removeCustomToolTip(m_callInfoToolTipTag);
    if (m_redirectToolTipTag)
        removeCustomToolTip(m_redirectToolTipTag);
}

void TVXFunctionKeyView::setType(const QString &type)
{
    if (m_type == type)
        return;
    m_type = type;
    // The state is applied again although it has not changed, because tool tips and animation
    // depend on the type as well: a ringing busy lamp that becomes another kind must stop its
    // timer and lose its call tool tips.
    setState(m_state);
}

bool TVXFunctionKeyView::isBLF() const
{
    // A null type is treated as a busy lamp, so a view whose type was cleared still behaves like
    // one.
    return m_type.isNull() || m_type == YXPFunctionKeyTypeBusyLampField;
}

bool TVXFunctionKeyView::isQuickDial() const
{
    return m_type == YXPFunctionKeyTypeQuickDial;
}

void TVXFunctionKeyView::setStyle(int style)
{
    m_style = style;
    // sizeHint depends on the style, so the parent layout has to be told before the repaint: the
    // chat bubble style asks for 57 points of width, other styles for 308.
    updateGeometry();
    update();
}

QSize TVXFunctionKeyView::sizeHint() const
{
    return {m_style == ChatBubbleStyle ? 57 : 308, 36};
}

void TVXFunctionKeyView::setState(int state)
{
    m_state = state;
    // The call tool tips and the ringing animation belong to busy lamps, so for other types
    // whatever an earlier type left behind is taken down and only the images change with the
    // state.
    if (!isBLF()) {
        stopRingingAnimation();
        if (m_callInfoToolTipTag) {
            removeCustomToolTip(m_callInfoToolTipTag);
            m_callInfoToolTipTag = 0;
        }
        setCustomToolTip(nullptr);
        update();
        return;
    }
    if (state == TVXFunctionKeyViewStateFlashy) {
        setCustomToolTip(m_callGrabbingToolTip);
        startRingingAnimation();
    } else {
        setCustomToolTip(nullptr);
        stopRingingAnimation();
    }
    if (state == TVXFunctionKeyViewStateActive) {
        // The tag check keeps a repeated active state from registering the same tool tip twice,
        // which would leave the first tag lost and impossible to remove.
        if (!m_callInfoToolTipTag)
            m_callInfoToolTipTag = addCustomToolTip(m_callInfoToolTip, LampRect);
    } else if (m_callInfoToolTipTag) {
        removeCustomToolTip(m_callInfoToolTipTag);
        m_callInfoToolTipTag = 0;
    }
    update();
}

void TVXFunctionKeyView::startRingingAnimation()
{
    // A running timer is left alone, so setting the ringing state again does not disturb the
    // rhythm of the frames.
    if (m_ringingAnimationTimer && m_ringingAnimationTimer->isActive())
        return;
    if (!m_ringingAnimationTimer) {
        m_ringingAnimationTimer = new QTimer(this);
        m_ringingAnimationTimer->setInterval(RingingFrameMs);
        connect(m_ringingAnimationTimer, &QTimer::timeout, this, &TVXFunctionKeyView::ringingAnimationTimerFired);
    }
    m_ringingAnimationTimer->start();
}

void TVXFunctionKeyView::stopRingingAnimation()
{
    if (!m_ringingAnimationTimer)
        return;
    // The timer is stopped at once but deleted later, which also holds when the stop is caused by
    // its own timeout. Clearing the pointer makes the next start create a new timer, and the reset
    // counter lets it begin at the first frame.
    m_ringingAnimationTimer->stop();
    m_ringingAnimationTimer->deleteLater();
    m_ringingAnimationTimer = nullptr;
    m_ringingAnimationCounter = 0;
}

void TVXFunctionKeyView::ringingAnimationTimerFired()
{
    ++m_ringingAnimationCounter;
    // Only the lamp's strip is invalidated; paintEvent compares against this same rectangle to
    // skip the rest of the content.
    update(RingingRect);
}

TVXHighlightView *TVXFunctionKeyView::highlightView()
{
    if (!m_highlightView) {
        m_highlightView = new TVXHighlightView(this);
        m_highlightView->setFontSize(12);
        m_highlightView->setCornerRadius(4);
        constrainAllSidesToView(m_highlightView, this);
    }
    return m_highlightView;
}

QString TVXFunctionKeyView::stringForToolTip() const
{
    if (!isBLF())
        return {};
    // The active and ringing states get no plain text here, since setState gives them custom tool
    // tips.
    if (m_state == TVXFunctionKeyViewStateInactive)
        return tr("Available for call");
    if (m_state == TVXFunctionKeyViewStateUnavailable || m_state == TVXFunctionKeyViewStateDoNotDisturb)
        return tr("Not available for call");
    return {};
}

QStringList TVXFunctionKeyView::imageNames() const
{
    const bool chat = m_style == ChatBubbleStyle;
    // The order is a contract with paintEvent: entries 0 to 2 are head, middle and tail, entries 3
    // to 5 are their mouse-over images if the mouse is over the key, and a switch icon comes last,
    // at index 3 or 6.
    QStringList names;
    if (isBLF()) {
        names << lampImage(m_state) << QStringLiteral("blf_middle")
              << (chat ? QStringLiteral("blf_tail_chat") : QStringLiteral("blf_tail"));
        if (m_mouseOver)
            names << QStringLiteral("blf_head_mo") << QStringLiteral("blf_middle_mo")
                  << (chat ? QStringLiteral("blf_tail_chat_mo") : QStringLiteral("blf_tail_mo"));
        return names;
    }
    if (isQuickDial()) {
        names << QStringLiteral("phone_status_alien") << QStringLiteral("blf_middle") << QStringLiteral("blf_tail");
        if (m_mouseOver)
            names << QStringLiteral("blf_head_mo") << QStringLiteral("blf_middle_mo") << QStringLiteral("blf_tail_mo");
        return names;
    }
    // For switch kinds the ringing state selects the standby head, the active state the "on" head,
    // and other states the "off" head.
    const QString head = m_state == TVXFunctionKeyViewStateFlashy   ? QStringLiteral("functionkey_standby_head")
                         : m_state == TVXFunctionKeyViewStateActive ? QStringLiteral("functionkey_on_head")
                                                                    : QStringLiteral("functionkey_off_head");
    names << head << QStringLiteral("functionkey_middle") << QStringLiteral("functionkey_tail");
    if (m_mouseOver)
        names << QStringLiteral("functionkey_head_mo") << QStringLiteral("functionkey_middle_mo")
              << QStringLiteral("functionkey_tail_mo");
    const QString word = iconWord(m_type);
    if (!word.isEmpty())
        names << (m_state == TVXFunctionKeyViewStateActive ? QStringLiteral("functionkey_icon_on_")
                                                           : QStringLiteral("functionkey_icon_off_")) +
                     word;
    return names;
}

void TVXFunctionKeyView::setTileContent(const TVXFunctionKeyTileContent &content)
{
    if (content == m_content)
        return;
    // The content must be stored before the tool tip is updated, because tileLayout reads it to
    // place the redirect badge.
    m_content = content;
    updateRedirectToolTip();
    update();
}

TVXFunctionKeyView::Layout TVXFunctionKeyView::tileLayout() const
{
    Layout layout;
    const bool busyLamp = m_content.busyLamp;
    const bool quickDial = isQuickDial();
    // Parts are placed from the right edge inwards, and right marks the space still free. At width
    // 308 a busy lamp puts the menu button at x 286 and leaves 282; the presence then takes x 270
    // and leaves 267. Without other parts the text gets 267 - 48 - 2 = 217 points.
    int right = width() - 8;
    if (busyLamp) {
        layout.menuButton = QRect(right - 14, 11, 14, 14);
        right -= 18;
    }
    if (m_content.transferButton) {
        layout.transferButton = QRect(right - 26, 7, 26, 22);
        right -= 30;
    }
    if (busyLamp) {
        // The presence keeps its place when it draws nothing; the other badges only while they show.
        layout.chatPresence = QRect(right - 12, 12, 12, 12);
        right -= 15;
        if (m_content.redirect) {
            layout.redirect = QRect(right - 12, 12, 12, 12);
            right -= 15;
        }
        if (m_content.doNotDisturb) {
            layout.doNotDisturb = QRect(right - 12, 12, 12, 12);
            right -= 15;
        }
        layout.avatar = QRect(14, 4, 28, 28);
    }
    // The text starts behind what is drawn on the left: the avatar ends at 42 and a switch icon at
    // 30, while a quick dial key has neither.
    const int left = busyLamp ? 48 : quickDial ? 16 : 36;
    // Switch kinds never get a number line, even if the content carries a number; their number
    // rectangle stays empty.
    const bool twoLines = !m_content.number.isEmpty() && (busyLamp || quickDial);
    // A narrow tile can leave less than nothing: at width 57 a busy lamp without further badges
    // comes to 16 - 48 - 2 = -34. The clamp makes the rectangles empty, and empty ones are not
    // drawn.
    const int textWidth = std::max(0, right - left - 2);
    layout.name = QRect(left, twoLines ? 4 : 11, textWidth, 14);
    if (twoLines)
        layout.number = QRect(left, 19, textWidth, 13);
    return layout;
}

TVXFunctionKeyView::Part TVXFunctionKeyView::partAt(const QPoint &pos) const
{
    const Layout layout = tileLayout();
    // The first rectangle that contains the point wins, so the order settles overlaps. Parts that
    // were not laid out have a null rectangle, which contains no point.
    const std::pair<QRect, Part> parts[] = {
        {layout.transferButton, Part::TransferButton},
        {layout.menuButton, Part::MenuButton},
        {layout.redirect, Part::Redirect},
        {layout.doNotDisturb, Part::DoNotDisturb},
        {layout.chatPresence, Part::ChatPresence},
        {layout.avatar, Part::Avatar},
        {LampRect, Part::Lamp},
        {layout.name, Part::Name},
        {layout.number, Part::Number},
    };
    if (!rect().contains(pos))
        return Part::None;
    for (const auto &[area, part] : parts)
        if (area.contains(pos))
            return part;
    return Part::None;
}

namespace {

QFont nameFont(QFont font)
{
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

QFont numberFont(QFont font)
{
    font.setPixelSize(11);
    return font;
}

} // namespace

QString TVXFunctionKeyView::displayedName() const
{
    // The font must be the one paintContent draws the name with; otherwise the cut would differ
    // from the one on screen and plainToolTipAt would judge it wrongly.
    return QFontMetrics(nameFont(font())).elidedText(m_content.name, Qt::ElideRight, tileLayout().name.width());
}

QString TVXFunctionKeyView::displayedNumber() const
{
    const QRect area = tileLayout().number;
    return area.isEmpty() ? QString()
                          : QFontMetrics(numberFont(font())).elidedText(m_content.number, Qt::ElideRight, area.width());
}

QString TVXFunctionKeyView::plainToolTipAt(const QPoint &pos) const
{
    switch (partAt(pos)) {
    case Part::Lamp:
        return stringForToolTip();
    case Part::DoNotDisturb:
        return tr("Do not disturb");
    case Part::Name:
        // The full name is offered only when the tile shows it shortened; the number follows the
        // same rule.
        return displayedName() != m_content.name ? m_content.name : QString();
    case Part::Number:
        return displayedNumber() != m_content.number ? m_content.number : QString();
    default:
        return {};
    }
}

QString TVXFunctionKeyView::chatPresenceImageName(const QString &chatPresence)
{
    switch (TVXChatPresenceKindOf(chatPresence)) {
    case TVXChatPresenceKind::Available:
        return QStringLiteral("icon_bubble_available");
    case TVXChatPresenceKind::Away:
        return QStringLiteral("icon_bubble_away");
    case TVXChatPresenceKind::DoNotDisturb:
        return QStringLiteral("icon_bubble_dnd");
    default:
        return {};
    }
}

void TVXFunctionKeyView::updateRedirectToolTip()
{
    const QRect area = tileLayout().redirect;
    // Nothing is done if the rectangle is the same and a tool tip is registered exactly when there
    // is a badge. This makes the method cheap enough to call on every mouse move.
    if (area == m_redirectToolTipRect && (m_redirectToolTipTag != 0) == !area.isEmpty())
        return;
    // The old area goes first, or the tool tip would stay alive where the badge used to be.
    if (m_redirectToolTipTag)
        removeCustomToolTip(m_redirectToolTipTag);
    m_redirectToolTipTag = area.isEmpty() ? 0 : addCustomToolTip(m_redirectToolTip, area);
    m_redirectToolTipRect = area;
}

void TVXFunctionKeyView::paintEvent(QPaintEvent *event)
{
    TVXCustomToolTipView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QStringList names = imageNames();
    if (isBLF() || isQuickDial()) {
        drawParts(painter, rect(), names.mid(0, 3));
        if (isBLF() && m_state == TVXFunctionKeyViewStateFlashy) {
            const QImage strip = functionKeyImage(QStringLiteral("animation_ringing"));
            const qreal scale = strip.devicePixelRatio();
            // The strip holds eight frames side by side, each 8 by 12 points, and the source is
            // given in image pixels. With counter 10 and a ratio of 2, frame 2 starts at x 2 * 8 *
            // 2 = 32 and measures 16 by 24 pixels.
            const QRectF source((m_ringingAnimationCounter % 8) * 8 * scale, 0, 8 * scale, 12 * scale);
            painter.drawImage(QRectF(RingingRect), strip, source);
        }
        if (m_mouseOver)
            drawParts(painter, rect(), names.mid(3, 3));
    } else {
        painter.setPen(tvx_windowBackgroundColor());
        // The rectangle is wider than the view, so its vertical edges fall outside and only the
        // top and bottom lines show.
        painter.drawRect(QRect(-2, 0, width() + 3, height() - 1));
        const QRectF body(0, 6, width(), 24);
        drawParts(painter, body, names.mid(0, 3));
        // The icon follows the three base images, or the six images if the mouse is over the key;
        // kinds without an icon fail the size check below.
        int icon = 3;
        if (m_mouseOver) {
            drawParts(painter, body, names.mid(3, 3));
            icon = 6;
        }
        if (names.size() > icon)
            painter.drawImage(QRectF(14, 10, 16, 16), functionKeyImage(names.at(icon)));
    }
    // Only the ringing lamp's strip repaints on its own; the tile's parts lie elsewhere.
    if (event->rect() == RingingRect)
        return;
    paintContent(painter, tileLayout());
}

void TVXFunctionKeyView::paintContent(QPainter &painter, const Layout &layout)
{
    if (!layout.avatar.isEmpty()) {
        // While the key rings, the mouse over it replaces the avatar with the grab image; if the
        // chosen image is null, the default portrait steps in.
        QImage image = m_content.ringing && m_mouseOver ? functionKeyImage(QStringLiteral("grab_call_but")) : m_content.avatar;
        if (image.isNull())
            image = functionKeyImage(QStringLiteral("portrait_default"));
        // Saving and restoring confines the rounded clip to the avatar; otherwise the badges and
        // texts drawn next would be cut off by it.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(layout.avatar), 4, 4);
        painter.setClipPath(clip);
        painter.drawImage(QRectF(layout.avatar), image);
        painter.restore();
    }
    const auto badge = [&](const QRect &area, const QString &name) {
        if (!area.isEmpty() && !name.isEmpty())
            painter.drawImage(QRectF(area), functionKeyImage(name));
    };
    badge(layout.chatPresence, chatPresenceImageName(m_content.chatPresence));
    badge(layout.redirect, QStringLiteral("icon_redirect"));
    badge(layout.doNotDisturb, QStringLiteral("icon_dnd"));
    if (!layout.menuButton.isEmpty()) {
        const QImage disclosure = functionKeyImage(QStringLiteral("icon_disclosure"));
        const QSizeF size = QSizeF(disclosure.size()) / disclosure.devicePixelRatio();
        const QSizeF area(layout.menuButton.size());
        // A larger image is shrunk with its proportions kept, a smaller one stays at its own size,
        // and both are centred. In the 14 by 14 area an image of 28 by 14 becomes 14 by 7 and sits
        // 3.5 points down; one of 8 by 8 is inset by 3.
        const QSizeF fitted =
            size.scaled(area, size.width() > area.width() || size.height() > area.height() ? Qt::KeepAspectRatio
                                                                                           : Qt::IgnoreAspectRatio)
                .boundedTo(size);
        painter.drawImage(QRectF(QPointF(layout.menuButton.x() + (area.width() - fitted.width()) / 2,
                                         layout.menuButton.y() + (area.height() - fitted.height()) / 2),
                                 fitted),
                          disclosure);
    }
    const auto text = [&](const QRect &area, const QFont &font, const QColor &colour, const QString &value) {
        if (area.isEmpty() || value.isEmpty())
            return;
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(font).elidedText(value, Qt::ElideRight, area.width()));
    };
    // Dark text on the light key body.
    text(layout.name, nameFont(font()), tvx_grayColor(0.15), m_content.name);
    text(layout.number, numberFont(font()), tvx_grayColor(0.4), m_content.number);
}

void TVXFunctionKeyView::mousePressEvent(QMouseEvent *event)
{
    // A left press on the menu button ends here and does not reach the base class; other presses
    // are passed on.
    if (event->button() == Qt::LeftButton && partAt(event->pos()) == Part::MenuButton) {
        emit menuButtonPressed();
        event->accept();
        return;
    }
    TVXCustomToolTipView::mousePressEvent(event);
}

void TVXFunctionKeyView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // The result is ignored, so a double click does nothing when no parent responds to key
        // presses.
        TVXSendPressFunctionKey(this);
        return;
    }
    TVXCustomToolTipView::mouseDoubleClickEvent(event);
}

void TVXFunctionKeyView::setMouseOver(bool over)
{
    // Leaving early keeps mouseOverChanged to real changes, so listeners get no repeated signals.
    if (m_mouseOver == over)
        return;
    m_mouseOver = over;
    update();
    emit mouseOverChanged();
}

void TVXFunctionKeyView::mouseMoveEvent(QMouseEvent *event)
{
    // The badge's area is brought up to date before the base class handles the move.
    updateRedirectToolTip();
    TVXCustomToolTipView::mouseMoveEvent(event);
}

void TVXFunctionKeyView::enterEvent(QEvent *event)
{
    // A hidden view's resizes arrive only when it shows: the badge's rectangle is checked before the mouse uses it.
    updateRedirectToolTip();
    TVXCustomToolTipView::enterEvent(event);
    // The real cursor position is checked, so an enter event delivered while the mouse is
    // elsewhere does not light the key up.
    if (rect().contains(mapFromGlobal(QCursor::pos())))
        setMouseOver(true);
}

void TVXFunctionKeyView::leaveEvent(QEvent *event)
{
    TVXCustomToolTipView::leaveEvent(event);
    setMouseOver(false);
}

void TVXFunctionKeyView::resizeEvent(QResizeEvent *event)
{
    // The badge is placed from the right edge, so a new width moves it and its tool-tip area has
    // to follow.
    TVXCustomToolTipView::resizeEvent(event);
    updateRedirectToolTip();
}

bool TVXFunctionKeyView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = plainToolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            const Layout layout = tileLayout();
            // Qt hides the tip once the mouse leaves this rectangle, so it is narrowed to the part
            // under the mouse. The lamp is the default because it is the one part with a text that
            // the loop does not test.
            QRect area = LampRect;
            for (const QRect &part : {layout.doNotDisturb, layout.name, layout.number})
                if (part.contains(help->pos()))
                    area = part;
            QToolTip::showText(help->globalPos(), text, this, area);
        }
        return true;
    }
    return TVXCustomToolTipView::event(event);
}

TVXChatPresenceKind TVXChatPresenceKindOf(const QString &presence)
{
    // Several protocol values share one kind: free for chat counts as available, extended away as
    // away. Empty, unavailable and unknown values end as None, for which no badge is drawn.
    if (presence == YXPChatPresenceAvailable || presence == YXPChatPresenceFreeForChat)
        return TVXChatPresenceKind::Available;
    if (presence == YXPChatPresenceAway || presence == YXPChatPresenceExtendedAway)
        return TVXChatPresenceKind::Away;
    if (presence == YXPChatPresenceDoNotDisturb)
        return TVXChatPresenceKind::DoNotDisturb;
    return TVXChatPresenceKind::None;
}
