#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <cstdint>
#include <memory>

struct _MSFactory;

// What shows a sink's pictures (the application's render views): each picture's size, then its pixels, 32 bits
// in the order blue, green, red, ignored, rows packed top to bottom, to copy before setBuffer returns.
//
// Main thread only.
class TVXVideoFrameReceiver {
public:
    virtual ~TVXVideoFrameReceiver() = default;
    virtual void setVideoSize(const QSizeF &size) = 0;
    virtual void setBuffer(const uchar *pixels) = 0;
};

// Where a call's received video goes: the stack's display filter of the call hands every picture here on its media
// thread; it is converted to 32-bit pixels at once and the main thread takes the latest one as the sink's frame and
// tells its views. Pictures that arrive before the main thread took the last one replace it. No widget of its own:
// the user interface makes the views that show it.
//
// Lives on the main thread; deliver() from any thread.
class TVXVideoFrameSink : public QObject, public std::enable_shared_from_this<TVXVideoFrameSink> {
    Q_OBJECT
public:
    // Made on any thread; it moves to the main thread.
    static std::shared_ptr<TVXVideoFrameSink> create();
    ~TVXVideoFrameSink() override;

    // Any thread: a picture in I420 (three planes with their strides).
    void deliver(const uint8_t *const planes[3], const int strides[3], QSize size);
    // Main thread: the latest frame's size (empty before the first) and pixels (null before the first; valid until
    // the next framePresented).
    QSize frameSize() const { return m_shownSize; }
    const uchar *frameBuffer() const;
    // Main thread: hands the latest frame, if any, to a receiver.
    void presentTo(TVXVideoFrameReceiver *receiver) const;
    // The window ID the display filter is given for this sink.
    void *windowID() { return this; }
    // The sink a window ID names while it lives; none otherwise.
    static std::shared_ptr<TVXVideoFrameSink> fromWindowID(void *windowID);
    // Main thread: pictures shown so far.
    quint64 presentedFrames() const { return m_presented; }

signals:
    // Main thread: a new frame is the latest.
    void framePresented();

private:
    TVXVideoFrameSink();
    void present();

    QMutex m_mutex; // guards the pending picture
    QByteArray m_pending;
    QSize m_pendingSize;
    bool m_posted = false;
    QByteArray m_shown; // main thread
    QSize m_shownSize;  // main thread
    quint64 m_presented = 0;
};

namespace VideoDisplay {

// The display filter's name for the stack.
inline constexpr const char *FilterName = "TVXDisplay";
void registerWith(_MSFactory *factory);

// I420 to blue, green, red, 255 (BT.601, studio range); even sizes. Any thread.
void convertI420ToBGRA(const uint8_t *const planes[3], const int strides[3], QSize size, uint8_t *out);

} // namespace VideoDisplay
