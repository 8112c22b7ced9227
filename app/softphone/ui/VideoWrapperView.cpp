/*
 * Turns input over the video into remote-control events and hands them to the view model, which
 * decides whether they go out; without a model they are dropped. Mouse events are first mapped to
 * video pixels and dropped when that fails. Modifier keys take their own path by key code, while
 * other keys pass through remoteCharacters(), which undoes the effect of Control and joins a
 * pending dead key with the next character. That pending key is kept between key events. Text
 * committed by an input method skips this step and is sent as complete strokes.
 */
#include "VideoWrapperView.h"

#include "RenderView.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace {

// The dead keys: the combining mark and the accent typed alone.
const struct {
    int key;
    char16_t combining;
    char16_t spacing;
} DeadKeys[] = {
    {Qt::Key_Dead_Grave, 0x0300, u'`'},     {Qt::Key_Dead_Acute, 0x0301, 0x00B4},     {Qt::Key_Dead_Circumflex, 0x0302, u'^'},
    {Qt::Key_Dead_Tilde, 0x0303, u'~'},     {Qt::Key_Dead_Diaeresis, 0x0308, 0x00A8}, {Qt::Key_Dead_Abovering, 0x030A, 0x02DA},
    {Qt::Key_Dead_Cedilla, 0x0327, 0x00B8}, {Qt::Key_Dead_Caron, 0x030C, 0x02C7},
};

const auto *deadKey(int key)
{
    for (const auto &row : DeadKeys)
        if (row.key == key)
            return &row;
    // The cast gives both returns the same type, which the deduced return type requires. Null
    // means that the key is not a dead key.
    return static_cast<decltype(&DeadKeys[0])>(nullptr);
}

RemoteControlEvent::Button buttonOf(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        return RemoteControlEvent::Button::Left;
    if (button == Qt::RightButton)
        return RemoteControlEvent::Button::Right;
    return RemoteControlEvent::Button::Other;
}

quint64 flagsOf(const QInputEvent *event)
{
    return RemoteControlEvent::modifierFlagsFromQt(event->modifiers());
}

// Each grapheme of a text apart.
QStringList graphemes(const QString &text)
{
    // Takes a surrogate pair as one unit, then adds the non-spacing marks that follow. For "e",
    // U+0301, "x" the result is two parts, of lengths 2 and 1.
    QStringList parts;
    for (int i = 0; i < text.size();) {
        int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        while (i + length < text.size() && text.at(i + length).category() == QChar::Mark_NonSpacing)
            ++length;
        parts.append(text.mid(i, length));
        i += length;
    }
    return parts;
}

} // namespace

VideoWrapperView::VideoWrapperView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VideoWrapperView"));
    // Without tracking, Qt reports moves only while a button is held, and the partner's pointer
    // would not follow plain moves.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

void VideoWrapperView::setVideoView(QWidget *view)
{
    m_videoView = view;
    if (!view)
        return;
    if (view->parentWidget() != this)
        view->setParent(this);
    // The render view covers this whole widget, so it has to let the mouse through for the
    // handlers here to get the events.
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setGeometry(rect());
    view->lower();
    // Needed after setParent(), which hides the widget it moves.
    view->show();
}

void VideoWrapperView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_videoView && m_videoView->parentWidget() == this)
        m_videoView->setGeometry(rect());
}

std::optional<QPointF> VideoWrapperView::videoLocation(const QPointF &point) const
{
    const auto *render = dynamic_cast<const RenderView *>(m_videoView.data());
    if (!render || render->videoSize().width() <= 0 || render->videoSize().height() <= 0 || width() <= 0 || height() <= 0)
        return std::nullopt;
    // Each axis is scaled by itself, which fits a picture stretched over the whole view. With a
    // 1920x1080 video in a 960x540 view, (480, 135) becomes (960, 270). Nothing is clamped: a drag
    // that leaves the view gives negative values or values beyond the video's size.
    return QPointF(render->videoSize().width() * (point.x() / width()), render->videoSize().height() * (point.y() / height()));
}

bool VideoWrapperView::isOverOverlayControl(const QPoint &point) const
{
    for (QObject *object : children()) {
        auto *overlay = qobject_cast<QWidget *>(object);
        if (!overlay || overlay == m_videoView || dynamic_cast<RenderView *>(overlay) || !overlay->isVisible() ||
            !overlay->geometry().contains(point))
            continue;
        // Only a child of the overlay counts as a control. Over the overlay's bare background
        // childAt() gives null, and the move is still sent.
        QWidget *hit = overlay->childAt(overlay->mapFrom(this, point));
        if (hit && hit != overlay)
            return true;
    }
    return false;
}

void VideoWrapperView::send(const RemoteControlEvent &event) const
{
    if (m_viewModel)
        m_viewModel->sendRemoteControlEvent(event);
}

void VideoWrapperView::mouseMoveEvent(QMouseEvent *event)
{
    // A drag is never stopped by an overlay.
    if (event->buttons() == Qt::NoButton && isOverOverlayControl(event->pos()))
        return;
    if (const auto location = videoLocation(event->localPos()))
        send(RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseMoved, *location));
}

void VideoWrapperView::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (const auto location = videoLocation(event->localPos()))
        send(RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseDown, *location, buttonOf(event->button())));
}

// Qt delivers the second press of a double click as this event instead of a press. Without
// forwarding it, the partner would get a second release with no press before it.
void VideoWrapperView::mouseDoubleClickEvent(QMouseEvent *event)
{
    mousePressEvent(event);
}

void VideoWrapperView::mouseReleaseEvent(QMouseEvent *event)
{
    if (const auto location = videoLocation(event->localPos()))
        send(RemoteControlEvent::mouse(RemoteControlEvent::Kind::MouseUp, *location, buttonOf(event->button())));
}

void VideoWrapperView::wheelEvent(QWheelEvent *event)
{
    // Pixel deltas are preferred when the device gives them. Angle deltas come in eighths of a
    // degree, so a usual wheel notch of 120 becomes 15.
    const QPointF delta = !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 8.0;
    send(RemoteControlEvent::scrollWheel(delta.x(), delta.y()));
}

QString VideoWrapperView::plainCharacters(QKeyEvent *event) const
{
    const QString characters = event->text();
    if (characters.isEmpty() || characters.at(0).unicode() > 31)
        return characters;
    // A control character: with Control and a letter, the letter; Return, Tab and Escape stay as they are.
    const int key = event->key();
    // Control turns a letter's text into a control code, so the letter is rebuilt from the key:
    // Control+C arrives as U+0003 with Key_C and gives "c", or "C" with Shift.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(u'a' + (key - Qt::Key_A));
        return event->modifiers() & Qt::ShiftModifier ? QString(letter.toUpper()) : QString(letter);
    }
    // For these keys Qt's key code equals the character's code.
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space)
        return QString(QChar(key));
    return characters;
}

QString VideoWrapperView::remoteCharacters(QKeyEvent *event)
{
    const bool press = event->type() == QEvent::KeyPress;
    // With no dead key pending, the text passes through. A dead key pressed without text is
    // remembered and yields nothing yet.
    if (!m_deadKey) {
        const QString plain = plainCharacters(event);
        if (plain.isEmpty() && press && deadKey(event->key()))
            m_deadKey = event->key();
        return plain;
    }
    // Releases, including that of the dead key itself, must not use up the pending accent; it
    // waits for the next press with text.
    if (!press)
        return {};
    const QString plain = plainCharacters(event);
    if (plain.isEmpty())
        return {}; // still waiting (another modifier, say)
    // Looked up before the reset clears the key. The result is not null, because only keys found
    // in the table are ever stored.
    const auto *dead = deadKey(*m_deadKey);
    m_deadKey.reset();
    // The platform's own composition already carries the accent.
    if (plain.normalized(QString::NormalizationForm_D).contains(QChar(dead->combining)))
        return plain;
    const QString composed = (plain + QChar(dead->combining)).normalized(QString::NormalizationForm_C);
    // An equal length means the accent merged into the character: "e" with an acute becomes the
    // single U+00E9. "q" has no such form and stays two units long, so the accent typed alone is
    // put before it.
    if (composed.size() == plain.size())
        return composed;
    return QString(QChar(dead->spacing)) + plain;
}

void VideoWrapperView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr || key == Qt::Key_Meta ||
        key == Qt::Key_CapsLock || key == Qt::Key_Super_L || key == Qt::Key_Super_R) {
        if (m_viewModel)
            m_viewModel->sendModifierKeyEvent(key, true, flagsOf(event));
        return;
    }
    const QString characters = remoteCharacters(event);
    const QStringList parts = graphemes(characters);
    if (parts.isEmpty())
        return;
    const quint64 flags = flagsOf(event);
    if (parts.size() == 1) {
        send(RemoteControlEvent::key(RemoteControlEvent::Kind::KeyDown, characters, flags));
        return;
    }
    // Several characters from one press cannot be held down together, so each is sent as a
    // complete stroke, in order.
    for (const QString &part : parts) {
        send(RemoteControlEvent::key(RemoteControlEvent::Kind::KeyDown, part, flags));
        send(RemoteControlEvent::key(RemoteControlEvent::Kind::KeyUp, part, flags));
    }
}

void VideoWrapperView::keyReleaseEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr || key == Qt::Key_Meta ||
        key == Qt::Key_CapsLock || key == Qt::Key_Super_L || key == Qt::Key_Super_R) {
        if (m_viewModel)
            m_viewModel->sendModifierKeyEvent(key, false, flagsOf(event));
        return;
    }
    // While a key is held, Qt reports releases between the repeats. Only the final one is sent,
    // though the repeated presses do go out.
    if (event->isAutoRepeat())
        return;
    const QString characters = remoteCharacters(event);
    if (!characters.isEmpty())
        send(RemoteControlEvent::key(RemoteControlEvent::Kind::KeyUp, characters, flagsOf(event)));
}

void VideoWrapperView::inputMethodEvent(QInputMethodEvent *event)
{
    // Committed text belongs to no physical key whose release would follow, so each part goes down
    // and up at once, without modifier flags.
    for (const QString &part : graphemes(event->commitString())) {
        send(RemoteControlEvent::key(RemoteControlEvent::Kind::KeyDown, part, 0));
        send(RemoteControlEvent::key(RemoteControlEvent::Kind::KeyUp, part, 0));
    }
    event->accept();
}

QVariant VideoWrapperView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Tells the input method that text can be entered here, which composition needs besides the
    // widget attribute.
    if (query == Qt::ImEnabled)
        return true;
    return QWidget::inputMethodQuery(query);
}
