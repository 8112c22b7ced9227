#pragma once

#include "RemoteControlEvent.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Where a poster's events go: the window system's input injection. The X11 one (X11EventPosterBackend) injects
// through XTest; tests give one that records. Lives on the poster's thread.
class EventPosterBackend {
public:
    struct Display {
        QRectF bounds; // on its X screen
        int screen = 0;
    };
    struct MouseEvent {
        int type = 0;   // RemoteControlEvent::EventType: moves, drags, downs and ups
        int button = 0; // 0 left, 1 right, 2 other
        QPointF point;  // on the display's X screen
        int screen = 0;
        qint64 clickState = 1; // the position in a multi-click sequence (downs and ups of a sequence)
        qint64 eventNumber = 0;
    };

    virtual ~EventPosterBackend() = default;
    // The bounds of display number `display` (X11ScreenSource::screens()), none while it does not exist.
    virtual std::optional<Display> display(quint32 display) = 0;
    // Whether a button (0 left, 1 right, 2 other) is held down by an earlier event of this backend.
    virtual bool isButtonPressed(int button) const = 0;
    virtual bool postMouseEvent(const MouseEvent &event) = 0;
    // Wheel deltas in pixels, the vertical one first.
    virtual void postScrollWheelEvent(qint32 wheel1, qint32 wheel2) = 0;
    // type: key down, key up or flags changed; character: one grapheme (empty for a flags change).
    virtual bool postKeyEvent(int type, quint64 modifierFlags, const QString &character) = 0;
    virtual int doubleClickIntervalMs() const = 0;
    // Called with a display's number when the displays may have been reconfigured (begin false: completed).
    virtual void setReconfigurationHandler(std::function<void(quint32 display, bool begin)> handler) = 0;
};

// Posts a call partner's input events on the shared display. Points arrive in the coordinates of the video frame
// the screen was fit into (centred, aspect kept); the poster undoes that fit for the display's current bounds, held
// buttons turn moves into drags, mouse-downs within the double-click interval (of any button) count up one click
// sequence, keys go one grapheme at a time. The remote-control module owns the only poster while this desktop
// accepts control. Main thread.
class EventPoster {
public:
    static constexpr QSizeF defaultVideoSize() { return QSizeF(1920, 1080); }
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    EventPoster(QSizeF videoSize, quint32 display, std::unique_ptr<EventPosterBackend> backend, Clock clock = {});
    ~EventPoster();
    EventPoster(const EventPoster &) = delete;
    EventPoster &operator=(const EventPoster &) = delete;

    quint32 display() const { return m_display; }
    QSizeF videoSize() const { return m_videoSize; }
    QRectF displayBounds() const { return m_displayBounds; }
    double scaleFactor() const { return m_scaleFactor; }
    QPointF displayRectOffset() const { return m_displayRectOffset; }
    qint64 clickCount() const { return m_clickCount; }
    qint64 eventNumber() const { return m_eventNumber; }

    void post(const RemoteControlEvent &event);

    // A video-frame point on the display (its bounds' coordinates), clamped to the display's edges.
    QPointF displayLocation(QPointF location) const;
    // The fit of the display into the frame, undone: the larger ratio and the margin in display units.
    static void scaleFor(QSizeF videoSize, QSizeF displaySize, double *scaleFactor, QPointF *offset);
    // A reconfiguration notice: only a completed one for this poster's display re-reads its bounds.
    void displayReconfigured(quint32 display, bool begin);

    void postMouseEvent(QPointF location, int eventType, int mouseButton);
    void postKeyEvent(int eventType, quint64 modifiers, const QString &character);
    void postScrollWheelEvent(double deltaX, double deltaY);

    // The graphemes of text, in order.
    static QStringList graphemes(const QString &text);

private:
    void updateDisplayBounds();
    void updateScaleFactor();

    QSizeF m_videoSize;
    quint32 m_display = 0;
    QRectF m_displayBounds;
    int m_screen = 0;
    double m_scaleFactor = 0;
    QPointF m_displayRectOffset;
    std::unique_ptr<EventPosterBackend> m_backend;
    Clock m_clock;
    qint64 m_eventNumber = 1;
    std::optional<qint64> m_lastClickTime; // none: the distant past
    qint64 m_clickCount = 1;
};
