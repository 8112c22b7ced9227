#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

struct _XDisplay;

// An X client for tests that records the input reaching its windows: one window per start(), mapped over a part
// of an X screen with the keyboard focus, listening to pointer buttons, motion and keys. Each key is recorded with
// the keysym the keyboard map gives it when it is read. Lives on the thread that made it; events are read by
// events() and waitFor().
class RecordingXClient {
public:
    struct Event {
        int type = 0;        // X event type: KeyPress, KeyRelease, ButtonPress, ButtonRelease, MotionNotify
        unsigned detail = 0; // button or keycode
        unsigned long keysym = 0;
        unsigned state = 0; // modifier and button mask before the event
        QPoint root;
        int screen = 0;
    };

    explicit RecordingXClient(const QString &display);
    ~RecordingXClient();
    RecordingXClient(const RecordingXClient &) = delete;
    RecordingXClient &operator=(const RecordingXClient &) = delete;

    // Maps a window over rect of screen and gives it the keyboard focus; false when the display cannot be reached.
    bool start(int screen, const QRect &rect);
    // What arrived so far, in order.
    const QList<Event> &events();
    bool waitFor(const std::function<bool(const QList<Event> &)> &condition, int timeoutMs = 10000);

private:
    void read();

    _XDisplay *m_display = nullptr;
    QList<unsigned long> m_windows;
    QList<int> m_screens;
    QList<Event> m_events;
};
