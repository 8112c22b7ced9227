/*
 * Carries received pictures from a mediastreamer2 display filter to a Qt object on the main
 * thread. The filter is given a window ID, which the registry turns into a sink; on each run it
 * hands its newest queued picture to deliver(), which converts it under the sink's mutex and
 * queues present(). That call swaps the converted buffer into place and emits framePresented().
 * The media thread writes only the pending buffer, so the shown one can be read on the main thread
 * without a lock.
 */
#include "VideoDisplay.h"

#include "Log.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msinterfaces.h>
#include <mediastreamer2/msvideo.h>

namespace {

// Guards the registry, which is used from whichever threads create, look up and release sinks. Its
// weak pointers do not keep a sink alive.
QMutex registryMutex;
QHash<void *, std::weak_ptr<TVXVideoFrameSink>> &registry()
{
    static QHash<void *, std::weak_ptr<TVXVideoFrameSink>> sinks;
    return sinks;
}

inline uint8_t clamp255(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

} // namespace

std::shared_ptr<TVXVideoFrameSink> TVXVideoFrameSink::create()
{
    std::shared_ptr<TVXVideoFrameSink> sink(new TVXVideoFrameSink, [](TVXVideoFrameSink *s) {
        // Deleted on the main thread, where its views are told of its frames.
        QCoreApplication *app = QCoreApplication::instance();
        // Without an application object there is no event loop to post to, so the sink is deleted
        // in place.
        if (!app || QThread::currentThread() == app->thread())
            delete s;
        else
            QMetaObject::invokeMethod(
                app, [s] { delete s; }, Qt::QueuedConnection);
    });
    QMutexLocker lock(&registryMutex);
    registry().insert(sink.get(), sink);
    return sink;
}

TVXVideoFrameSink::TVXVideoFrameSink()
{
    // Queued calls run in the thread the object belongs to, so this move is what makes present()
    // run on the main thread.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
}

TVXVideoFrameSink::~TVXVideoFrameSink()
{
    // The weak pointer has already expired here, so a concurrent lookup gets null rather than a
    // sink being destroyed. Removing the entry before the memory is freed keeps a new sink at the
    // same address from losing its own entry.
    QMutexLocker lock(&registryMutex);
    registry().remove(this);
}

std::shared_ptr<TVXVideoFrameSink> TVXVideoFrameSink::fromWindowID(void *windowID)
{
    QMutexLocker lock(&registryMutex);
    // The ID is only compared as a key and not dereferenced, so an unknown or outdated one gives
    // null.
    return registry().value(windowID).lock();
}

void TVXVideoFrameSink::deliver(const uint8_t *const planes[3], const int strides[3], QSize size)
{
    // The low bit of the OR is set when either side is odd. The converter writes pixels in pairs
    // and would run past the end of an odd row.
    if (size.isEmpty() || (size.width() | size.height()) & 1)
        return;
    QMutexLocker lock(&m_mutex);
    m_pending.resize(size.width() * size.height() * 4);
    VideoDisplay::convertI420ToBGRA(planes, strides, size, reinterpret_cast<uint8_t *>(m_pending.data()));
    m_pendingSize = size;
    // The present() already queued will pick up the picture just written, so at most one call
    // waits however fast pictures arrive.
    if (m_posted)
        return;
    m_posted = true;
    QMetaObject::invokeMethod(this, &TVXVideoFrameSink::present, Qt::QueuedConnection);
}

void TVXVideoFrameSink::present()
{
    {
        QMutexLocker lock(&m_mutex);
        // Cleared under the same lock as the swap, so a picture delivered afterwards queues a new
        // call.
        m_posted = false;
        // The previously shown buffer becomes the next one to fill, which saves an allocation
        // while the size stays the same.
        m_shown.swap(m_pending);
        m_shownSize = m_pendingSize;
    }
    ++m_presented;
    // Emitted after the lock is released, so slots do not hold up deliver().
    emit framePresented();
}

const uchar *TVXVideoFrameSink::frameBuffer() const
{
    return m_shownSize.isEmpty() ? nullptr : reinterpret_cast<const uchar *>(m_shown.constData());
}

void TVXVideoFrameSink::presentTo(TVXVideoFrameReceiver *receiver) const
{
    if (!receiver || m_shownSize.isEmpty())
        return;
    receiver->setVideoSize(QSizeF(m_shownSize));
    receiver->setBuffer(frameBuffer());
}

namespace VideoDisplay {

void convertI420ToBGRA(const uint8_t *const planes[3], const int strides[3], QSize size, uint8_t *out)
{
    const int width = size.width();
    const int height = size.height();
    for (int y = 0; y < height; ++y) {
        const uint8_t *luma = planes[0] + size_t(y) * strides[0];
        const uint8_t *u = planes[1] + size_t(y / 2) * strides[1];
        const uint8_t *v = planes[2] + size_t(y / 2) * strides[2];
        uint8_t *row = out + size_t(y) * width * 4;
        for (int x = 0; x < width; x += 2) {
            // Fixed-point arithmetic scaled by 256, with 128 added for rounding. Luma 81, u 90, v
            // 240 gives c = 19370 and sums of 65306 for red, 2 for green and -110 for blue;
            // shifted, these are 255, 0 and -1, and the clamp turns -1 into 0.
            const int d = u[x / 2] - 128;
            const int e = v[x / 2] - 128;
            const int red = 409 * e + 128;
            const int green = -100 * d - 208 * e + 128;
            const int blue = 516 * d + 128;
            for (int i = 0; i < 2; ++i) {
                const int c = 298 * (luma[x + i] - 16);
                uint8_t *pixel = row + (x + i) * 4;
                pixel[0] = clamp255((c + blue) >> 8);
                pixel[1] = clamp255((c + green) >> 8);
                pixel[2] = clamp255((c + red) >> 8);
                pixel[3] = 255;
            }
        }
    }
}

} // namespace VideoDisplay

namespace {

struct DisplayState {
    std::shared_ptr<TVXVideoFrameSink> sink;
    void *windowID = nullptr;
};

DisplayState *state(MSFilter *f)
{
    return static_cast<DisplayState *>(f->data);
}

void displayInit(MSFilter *f)
{
    f->data = new DisplayState;
}

void displayUninit(MSFilter *f)
{
    delete state(f);
    f->data = nullptr;
}

// The newest picture of the partner goes to the sink; older ones and the local preview input are dropped.
void displayProcess(MSFilter *f)
{
    DisplayState *s = state(f);
    if (f->inputs[0]) {
        if (mblk_t *last = ms_queue_peek_last(f->inputs[0]); last && s->sink) {
            // The planes point into the queued message, so deliver() has to finish converting
            // before the flush below frees it.
            MSPicture picture;
            if (ms_yuv_buf_init_from_mblk(&picture, last) == 0)
                s->sink->deliver(picture.planes, picture.strides, QSize(picture.w, picture.h));
        }
        ms_queue_flush(f->inputs[0]);
    }
    if (f->desc->ninputs > 1 && f->inputs[1])
        ms_queue_flush(f->inputs[1]);
}

int displaySetWindowID(MSFilter *f, void *arg)
{
    void *id = *static_cast<void **>(arg);
    state(f)->windowID = id;
    // The filter shares ownership of the sink until it gets another ID or is uninitialised. An ID
    // without a live sink leaves this null, and displayProcess then drops the pictures.
    state(f)->sink = TVXVideoFrameSink::fromWindowID(id);
    TVX_LOG_DEBUG("Video display {} shows in {}", static_cast<void *>(f), id);
    return 0;
}

int displayGetWindowID(MSFilter *f, void *arg)
{
    *static_cast<void **>(arg) = state(f)->windowID;
    return 0;
}

// Accepts the size and pixel format without using them: each picture brings its own size.
int displayIgnore(MSFilter *, void *)
{
    return 0;
}

MSFilterMethod displayMethods[] = {
    {MS_VIDEO_DISPLAY_SET_NATIVE_WINDOW_ID, displaySetWindowID},
    {MS_VIDEO_DISPLAY_GET_NATIVE_WINDOW_ID, displayGetWindowID},
    {MS_FILTER_SET_VIDEO_SIZE, displayIgnore},
    {MS_FILTER_SET_PIX_FMT, displayIgnore},
    {0, nullptr},
};

MSFilterDesc displayDesc = {
    MS_FILTER_PLUGIN_ID,
    VideoDisplay::FilterName,
    "The partner's pictures for the application's views",
    MS_FILTER_OTHER,
    nullptr,
    2,
    0,
    displayInit,
    nullptr,
    displayProcess,
    nullptr,
    displayUninit,
    displayMethods,
    0,
};

} // namespace

namespace VideoDisplay {

void registerWith(_MSFactory *factory)
{
    ms_factory_register_filter(factory, &displayDesc);
}

} // namespace VideoDisplay
