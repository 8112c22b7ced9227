#pragma once

#include "VideoFrameSource.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <thread>

struct _MSFactory;
struct _XDisplay;
class QSocketNotifier;

// Screen sharing on an X display: every screen of the display is a video source of the stack, driver
// "X11Screen-<screen number>", captured whole with the pointer, scaled to fit a black 1920 x 1080 canvas with its
// aspect kept, 15 times a second.
namespace X11ScreenSource {

inline constexpr int Width = 1920;
inline constexpr int Height = 1080;
inline constexpr const char *DriverPrefix = "X11Screen-";
// The stack's capture devices of every kind, the screens being left out first.
inline constexpr int MaxCaptureDevices = 7;

// The X display that screen capture reads: the one set here, else $DISPLAY.
void setDisplayName(const QString &name);
QString displayName();

struct Screen {
    int number = 0;
    QSize size;
};
// The screens of the display; none, with the reason, when there is no X display to capture.
QList<Screen> screens(QString *reason = nullptr);

// Lists the display's screens among the video sources of a core's media factory; when there are none, a notice in
// the log says why (once per reason).
void registerWith(_MSFactory *factory);

} // namespace X11ScreenSource

// Captures one screen of an X display on a thread of its own between start and stop. When the display is gone the
// last picture stays.
class X11ScreenGrabber : public VideoFrameProducer {
public:
    X11ScreenGrabber(QString display, int screen);
    ~X11ScreenGrabber() override;

    const VideoFrameSlot &slot() const override { return m_slot; }
    void start() override;
    void stop() override;

private:
    void run();
    bool waitForNextFrame(std::chrono::steady_clock::time_point until);

    const QString m_display;
    const int m_screen;
    VideoFrameSlot m_slot{QSize(X11ScreenSource::Width, X11ScreenSource::Height)};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

// Tells when the screens of the X display may have changed: a screen changed size, or the display went away.
// Lives on the thread that made it.
class X11DisplayWatcher : public QObject {
    Q_OBJECT
public:
    explicit X11DisplayWatcher(QObject *parent = nullptr);
    ~X11DisplayWatcher() override;

    bool isWatching() const { return m_display != nullptr; }

signals:
    void screensChanged();

private:
    void readEvents();
    void close();

    _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    std::atomic_bool m_broken{false};
};
