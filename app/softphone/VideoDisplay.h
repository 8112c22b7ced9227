#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <cstdint>
#include <memory>

struct _MSFactory;
class RenderView;

// Where a call's received video goes: the stack's display filter of the call hands every picture here on its media
// thread; it is converted to 32-bit pixels at once and the main thread shows the latest one in the render view,
// made on first use. Pictures that arrive before the main thread took the last one replace it.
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
    // Main thread: the render view, made by TVXCreateVideoRenderView on first use.
    RenderView *renderView();
    // The window ID the display filter is given for this sink.
    void *windowID() { return this; }
    // The sink a window ID names while it lives; none otherwise.
    static std::shared_ptr<TVXVideoFrameSink> fromWindowID(void *windowID);
    // Main thread: pictures shown so far.
    quint64 presentedFrames() const { return m_presented; }

signals:
    void framePresented();

private:
    TVXVideoFrameSink();
    void present();

    QMutex m_mutex; // guards the pending picture
    QByteArray m_pending;
    QSize m_pendingSize;
    bool m_posted = false;
    QByteArray m_shown; // main thread
    RenderView *m_view = nullptr;
    QPointer<QObject> m_viewObject;
    quint64 m_presented = 0;
};

namespace VideoDisplay {

// The display filter's name for the stack.
inline constexpr const char *FilterName = "TVXDisplay";
void registerWith(_MSFactory *factory);

// I420 to blue, green, red, 255 (BT.601, studio range); even sizes. Any thread.
void convertI420ToBGRA(const uint8_t *const planes[3], const int strides[3], QSize size, uint8_t *out);

} // namespace VideoDisplay
