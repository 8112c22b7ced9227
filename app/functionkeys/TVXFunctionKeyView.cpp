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
    static std::once_flag once;
    std::call_once(once, initFunctionKeyResources);
    return TVXThemeImage(name);
}

bool TVXSendPressFunctionKey(QWidget *sender)
{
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
    drawThreePartImage(painter, rect, functionKeyImage(names.value(0)), functionKeyImage(names.value(1)),
                       functionKeyImage(names.value(2)));
}

} // namespace

TVXFunctionKeyView::TVXFunctionKeyView(QWidget *parent)
    : TVXCustomToolTipView(parent), m_type(YXPFunctionKeyTypeBusyLampField), m_callInfoToolTip(new TVXCustomToolTip(this)),
      m_callGrabbingToolTip(new TVXCustomToolTip(this))
{
    m_callInfoToolTip->setTitle(tr("In Conversation with:"));
    m_callInfoToolTip->setDrawsSeparators(true);
    m_callInfoToolTip->setBackgroundColor(tvx_toolTipGrayBackgroundColor());
    m_callGrabbingToolTip->setTitle(tr("Grab Call from:"));
    m_callGrabbingToolTip->setBackgroundColor(QColor::fromRgbF(1.0, 0.86, 0.033, 1.0));
    setAttribute(Qt::WA_Hover);
}

TVXFunctionKeyView::~TVXFunctionKeyView()
{
    stopRingingAnimation();
    if (m_callInfoToolTipTag)
        removeCustomToolTip(m_callInfoToolTipTag);
}

void TVXFunctionKeyView::setType(const QString &type)
{
    if (m_type == type)
        return;
    m_type = type;
    setState(m_state);
}

bool TVXFunctionKeyView::isBLF() const
{
    return m_type.isNull() || m_type == YXPFunctionKeyTypeBusyLampField;
}

bool TVXFunctionKeyView::isQuickDial() const
{
    return m_type == YXPFunctionKeyTypeQuickDial;
}

void TVXFunctionKeyView::setStyle(int style)
{
    m_style = style;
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
    m_ringingAnimationTimer->stop();
    m_ringingAnimationTimer->deleteLater();
    m_ringingAnimationTimer = nullptr;
    m_ringingAnimationCounter = 0;
}

void TVXFunctionKeyView::ringingAnimationTimerFired()
{
    ++m_ringingAnimationCounter;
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
    if (m_state == TVXFunctionKeyViewStateInactive)
        return tr("Available for call");
    if (m_state == TVXFunctionKeyViewStateUnavailable || m_state == TVXFunctionKeyViewStateDoNotDisturb)
        return tr("Not available for call");
    return {};
}

QStringList TVXFunctionKeyView::imageNames() const
{
    const bool chat = m_style == ChatBubbleStyle;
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
            const QRectF source((m_ringingAnimationCounter % 8) * 8 * scale, 0, 8 * scale, 12 * scale);
            painter.drawImage(QRectF(RingingRect), strip, source);
        }
        if (m_mouseOver)
            drawParts(painter, rect(), names.mid(3, 3));
        return;
    }
    painter.setPen(tvx_windowBackgroundColor());
    painter.drawRect(QRect(-2, 0, width() + 3, height() - 1));
    const QRectF body(0, 6, width(), 24);
    drawParts(painter, body, names.mid(0, 3));
    int icon = 3;
    if (m_mouseOver) {
        drawParts(painter, body, names.mid(3, 3));
        icon = 6;
    }
    if (names.size() > icon)
        painter.drawImage(QRectF(14, 10, 16, 16), functionKeyImage(names.at(icon)));
}

void TVXFunctionKeyView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        TVXSendPressFunctionKey(this);
        return;
    }
    TVXCustomToolTipView::mouseDoubleClickEvent(event);
}

void TVXFunctionKeyView::setMouseOver(bool over)
{
    if (m_mouseOver == over)
        return;
    m_mouseOver = over;
    update();
    emit mouseOverChanged();
}

void TVXFunctionKeyView::enterEvent(QEvent *event)
{
    TVXCustomToolTipView::enterEvent(event);
    if (rect().contains(mapFromGlobal(QCursor::pos())))
        setMouseOver(true);
}

void TVXFunctionKeyView::leaveEvent(QEvent *event)
{
    TVXCustomToolTipView::leaveEvent(event);
    setMouseOver(false);
}

bool TVXFunctionKeyView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = LampRect.contains(help->pos()) ? stringForToolTip() : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this, LampRect);
        return true;
    }
    return TVXCustomToolTipView::event(event);
}

TVXBLFFunctionKeyDNDView::TVXBLFFunctionKeyDNDView(QWidget *parent) : QWidget(parent)
{
    setToolTip(tr("Do not disturb"));
}

void TVXBLFFunctionKeyDNDView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), functionKeyImage(QStringLiteral("icon_dnd")));
}

TVXBLFFunctionKeyRedirectView::TVXBLFFunctionKeyRedirectView(QWidget *parent) : TVXCustomToolTipView(parent)
{
    auto *toolTip = new TVXCustomToolTip(this);
    toolTip->setTitle(tr("Call Diversion"));
    toolTip->setDrawsSeparators(true);
    toolTip->setBackgroundColor(tvx_toolTipGrayBackgroundColor());
    setCustomToolTip(toolTip);
}

void TVXBLFFunctionKeyRedirectView::paintEvent(QPaintEvent *event)
{
    TVXCustomToolTipView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), functionKeyImage(QStringLiteral("icon_redirect")));
}

void TVXBLFFunctionKeyChatPresenceView::setState(const QString &state)
{
    if (m_state == state)
        return;
    m_state = state;
    update();
}

TVXChatPresenceKind TVXChatPresenceKindOf(const QString &presence)
{
    if (presence == YXPChatPresenceAvailable || presence == YXPChatPresenceFreeForChat)
        return TVXChatPresenceKind::Available;
    if (presence == YXPChatPresenceAway || presence == YXPChatPresenceExtendedAway)
        return TVXChatPresenceKind::Away;
    if (presence == YXPChatPresenceDoNotDisturb)
        return TVXChatPresenceKind::DoNotDisturb;
    return TVXChatPresenceKind::None;
}

QString TVXBLFFunctionKeyChatPresenceView::imageName(const QString &state)
{
    switch (TVXChatPresenceKindOf(state)) {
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

void TVXBLFFunctionKeyChatPresenceView::paintEvent(QPaintEvent *)
{
    const QString name = imageName(m_state);
    if (name.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), functionKeyImage(name));
}
