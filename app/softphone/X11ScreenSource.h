#pragma once

#include "VideoFrameSource.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <thread>

struct _MSFactory;
struct _XDisplay;
class QSocketNotifier;
class QTimer;

// Screen sharing on an X display: every monitor of the display (a RandR monitor; a whole X screen where RandR
// is missing) is a video source of the stack, driver "X11Screen-<number>", named by the monitor's product name,
// captured at the monitor's place with the pointer, scaled to fit a black 1920 x 1080 canvas with its aspect kept,
// 15 times a second.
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
    int number = 0;  // the source's number: "X11Screen-<number>"
    int screen = 0;  // the X screen it lies on
    QString name;    // the product name of its EDID, else its output's name, else the monitor's own name
    QRect geometry;  // its place on the X screen
    QString monitor; // the RandR monitor's name, by which a capture finds it again; empty for a whole X screen
};
// The monitors of the display, in order; none, with the reason, when there is no X display to capture.
QList<Screen> screens(QString *reason = nullptr);

// The part of X screen `screen` (its coordinates) that captures black out: the video sidebar, which X11 cannot keep
// out of a capture. An empty area for none. Any thread.
void setMaskedArea(const QRect &area, int screen);
// Blacks the masked area out of a picture of monitor (its place on X screen `screen`), 32-bit pixels with stride.
void maskOut(uint8_t *pixels, int stride, const QRect &monitor, int screen);

// The display product name of an EDID block (its descriptor 0xFC), or empty.
QString edidProductName(const QByteArray &edid);

// Lists the display's screens among the video sources of a core's media factory; when there are none, a notice in
// the log says why (once per reason).
void registerWith(_MSFactory *factory);

} // namespace X11ScreenSource

// Captures one monitor of an X display on a thread of its own between start and stop, following the monitor when
// it moves or changes size. When the display or the monitor is gone the last picture stays.
class X11ScreenGrabber : public VideoFrameProducer {
public:
    X11ScreenGrabber(QString display, X11ScreenSource::Screen source);
    ~X11ScreenGrabber() override;

    const VideoFrameSlot &slot() const override { return m_slot; }
    void start() override;
    void stop() override;

private:
    void run();
    bool waitForNextFrame(std::chrono::steady_clock::time_point until);

    const QString m_display;
    const X11ScreenSource::Screen m_source;
    VideoFrameSlot m_slot{QSize(X11ScreenSource::Width, X11ScreenSource::Height)};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
};

// Tells when the monitors of the X display may have changed: a screen changed size, RandR reported a change of
// its screens, outputs or CRTCs, the monitors read differently every pollInterval (a monitor set by a client
// comes without any event), the display went away (told again at the next poll if it is still gone), or a display
// answers again. Lives on the thread that made it.
class X11DisplayWatcher : public QObject {
    Q_OBJECT
public:
    explicit X11DisplayWatcher(QObject *parent = nullptr, int pollInterval = 2000);
    ~X11DisplayWatcher() override;

    bool isWatching() const { return m_display != nullptr; }

signals:
    void screensChanged();

private:
    bool open();
    void readEvents();
    void poll();
    void close();

    _XDisplay *m_display = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_poll = nullptr;
    int m_randrEventBase = -1;
    bool m_hasMonitors = false; // RandR 1.5
    QString m_monitors;         // what the last poll read
    std::atomic_bool m_broken{false};
    bool m_lossToConfirm = false; // lost since the last poll
};
