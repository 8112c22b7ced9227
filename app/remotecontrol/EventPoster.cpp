/*
 * Turns remote input events into calls on an EventPosterBackend for one display. post() sorts an
 * event by kind and hands it to the mouse, wheel or key method; mouse points go through
 * displayLocation(), which relies on the scale and offset last computed by updateDisplayBounds().
 * Those are computed at construction and again after a completed reconfiguration of this display.
 * The click count, event number and time of the last press carry over between mouse events, so
 * events must be posted in the order they arrived.
 */
#include "EventPoster.h"

#include "Log.h"

#include <QElapsedTimer>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Truncated toward zero into 32 bits; not finite gives 0.
qint32 wheelValue(double delta)
{
    if (!std::isfinite(delta))
        return 0;
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined behaviour: -3.7 becomes -3, and 1e12 becomes 2147483647.
    const double truncated = std::trunc(delta);
    return qint32(std::clamp(truncated, double(std::numeric_limits<qint32>::min()), double(std::numeric_limits<qint32>::max())));
}

bool isMouseDown(int type)
{
    return type == RemoteControlEvent::LeftMouseDownType || type == RemoteControlEvent::RightMouseDownType ||
           type == RemoteControlEvent::OtherMouseDownType;
}

bool isMouseUp(int type)
{
    return type == RemoteControlEvent::LeftMouseUpType || type == RemoteControlEvent::RightMouseUpType ||
           type == RemoteControlEvent::OtherMouseUpType;
}

} // namespace

EventPoster::EventPoster(QSizeF videoSize, quint32 display, std::unique_ptr<EventPosterBackend> backend, Clock clock)
    : m_videoSize(videoSize), m_display(display), m_backend(std::move(backend)),
      m_clock(clock ? std::move(clock) : Clock(monotonicMs))
{
    // The bounds are read before the handler is installed, so a notice arriving through it finds
    // the scale set. The handler keeps a plain pointer to this object, which is why the destructor
    // takes it back.
    updateDisplayBounds();
    if (m_backend)
        m_backend->setReconfigurationHandler([this](quint32 changed, bool begin) { displayReconfigured(changed, begin); });
}

EventPoster::~EventPoster()
{
    if (m_backend)
        m_backend->setReconfigurationHandler({});
}

void EventPoster::updateDisplayBounds()
{
    // When the backend does not know the display, the last bounds and screen stay in force. Before
    // a first successful read the bounds are empty, which makes the scale 0.
    if (m_backend)
        if (const auto place = m_backend->display(m_display)) {
            m_displayBounds = place->bounds;
            m_screen = place->screen;
        }
    updateScaleFactor();
}

void EventPoster::scaleFor(QSizeF videoSize, QSizeF displaySize, double *scaleFactor, QPointF *offset)
{
    if (videoSize.width() <= 0 || videoSize.height() <= 0) {
        *scaleFactor = 0;
        *offset = {};
        return;
    }
    // A 1600x1200 display in a 1920x1080 frame gives 1200/1080 = 1.111 and 1600/1920 = 0.833. The
    // larger wins and the offset is ((1.111 * 1920 - 1600) / 2, 0) = (266.7, 0): frame x 240,
    // where the picture begins, lands on display x 0, and the frame centre (960, 540) on (800,
    // 600).
    const double scale = std::max(displaySize.height() / videoSize.height(), displaySize.width() / videoSize.width());
    *scaleFactor = scale;
    *offset = QPointF((scale * videoSize.width() - displaySize.width()) * 0.5,
                      (scale * videoSize.height() - displaySize.height()) * 0.5);
}

void EventPoster::updateScaleFactor()
{
    scaleFor(m_videoSize, m_displayBounds.size(), &m_scaleFactor, &m_displayRectOffset);
}

void EventPoster::displayReconfigured(quint32 display, bool begin)
{
    if (begin || display != m_display)
        return;
    updateDisplayBounds();
}

QPointF EventPoster::displayLocation(QPointF location) const
{
    const double width = m_displayBounds.width();
    const double height = m_displayBounds.height();
    // std::clamp would let NaN through, since comparisons with it are false, hence the separate
    // test. Points on the bars beside the picture end on the nearest edge.
    double px = location.x() * m_scaleFactor - m_displayRectOffset.x();
    double py = location.y() * m_scaleFactor - m_displayRectOffset.y();
    // NaN and infinities end on an edge too.
    px = std::isnan(px) ? 0 : std::clamp(px, 0.0, width);
    py = std::isnan(py) ? 0 : std::clamp(py, 0.0, height);
    return QPointF(m_displayBounds.x() + px, m_displayBounds.y() + py);
}

QStringList EventPoster::graphemes(const QString &text)
{
    QStringList parts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int start = 0;
    // The finder starts at position 0 and returns -1 past the last boundary. A letter followed by
    // a combining accent comes out as one part of two units.
    while (finder.toNextBoundary() != -1) {
        const int end = finder.position();
        if (end > start)
            parts.append(text.mid(start, end - start));
        start = end;
    }
    return parts;
}

void EventPoster::post(const RemoteControlEvent &event)
{
    switch (event.kind) {
    case RemoteControlEvent::Kind::MouseMoved: {
        static const int drags[] = {RemoteControlEvent::LeftMouseDraggedType, RemoteControlEvent::RightMouseDraggedType,
                                    RemoteControlEvent::OtherMouseDraggedType};
        // Each held button gets a drag event of its own, so one move with left and right held
        // becomes two events; a plain move is the fallback.
        bool dragged = false;
        for (int button = 0; button < 3; ++button)
            if (m_backend && m_backend->isButtonPressed(button)) {
                postMouseEvent(event.location, drags[button], button);
                dragged = true;
            }
        if (!dragged)
            postMouseEvent(event.location, RemoteControlEvent::MouseMovedEventType, 0);
        break;
    }
    case RemoteControlEvent::Kind::MouseDown:
    case RemoteControlEvent::Kind::MouseUp:
        postMouseEvent(event.location, event.eventType(), int(event.button));
        break;
    case RemoteControlEvent::Kind::ScrollWheel:
        postScrollWheelEvent(event.deltaX, event.deltaY);
        break;
    case RemoteControlEvent::Kind::KeyDown:
    case RemoteControlEvent::Kind::KeyUp: {
        const int type = event.eventType();
        // A flags change goes out once with an empty character. The loop below posts nothing for
        // an event without characters, so it cannot handle this case.
        if (type == RemoteControlEvent::FlagsChangedType) {
            postKeyEvent(type, event.modifierFlags, QString());
            break;
        }
        for (const QString &grapheme : graphemes(event.characters))
            postKeyEvent(type, event.modifierFlags, grapheme);
        break;
    }
    case RemoteControlEvent::Kind::Command:
        break;
    }
}

void EventPoster::postMouseEvent(QPointF location, int eventType, int mouseButton)
{
    EventPosterBackend::MouseEvent event;
    event.type = eventType;
    event.button = mouseButton;
    event.point = displayLocation(location);
    event.screen = m_screen;
    if (!m_backend) {
        TVX_LOG_ERROR("Error creating mouse event.");
        return;
    }
    // An event that cannot be made leaves the click sequence as it was.
    const qint64 clickCount = m_clickCount;
    const qint64 eventNumber = m_eventNumber;
    const std::optional<qint64> lastClickTime = m_lastClickTime;
    if (isMouseDown(eventType)) {
        const qint64 now = m_clock();
        // The interval runs from the previous press, not the first of the sequence. With 400 ms,
        // presses at 0, 300 and 600 ms count 1, 2, 3; one at 1000 ms, exactly 400 later, starts
        // again at 1 with a new event number.
        if (m_lastClickTime && m_backend->doubleClickIntervalMs() > now - *m_lastClickTime) {
            ++m_clickCount;
            event.clickState = m_clickCount;
        } else {
            m_clickCount = 1;
            ++m_eventNumber;
        }
        m_lastClickTime = now;
    } else if (isMouseUp(eventType) && m_clickCount >= 2) {
        event.clickState = m_clickCount;
    }
    event.eventNumber = m_eventNumber;
    TVX_LOG_DEBUG("Posting event: mouse type {} button {} at {},{} click {}", eventType, mouseButton, event.point.x(),
                  event.point.y(), event.clickState);
    if (!m_backend->postMouseEvent(event)) {
        TVX_LOG_ERROR("Error creating mouse event.");
        m_clickCount = clickCount;
        m_eventNumber = eventNumber;
        m_lastClickTime = lastClickTime;
    }
}

void EventPoster::postScrollWheelEvent(double deltaX, double deltaY)
{
    if (m_backend)
        m_backend->postScrollWheelEvent(wheelValue(deltaY), wheelValue(deltaX));
}

void EventPoster::postKeyEvent(int eventType, quint64 modifiers, const QString &character)
{
    // The character itself never reaches the log.
    TVX_LOG_DEBUG("postKeyEvent(eventType:modifiers:character:keyCode:) eventType: {} modifiers: 0x{:x} character: ({} units) "
                  "keyCode: 0",
                  eventType, modifiers, character.size());
    if (!m_backend) {
        TVX_LOG_ERROR("Error creating key event.");
        return;
    }
    TVX_LOG_DEBUG("Posting event: key type {} modifiers 0x{:x}", eventType, modifiers);
    if (!m_backend->postKeyEvent(eventType, modifiers, character))
        TVX_LOG_ERROR("Error creating key event.");
}
