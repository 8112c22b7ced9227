/*
 * Feeds application-made pictures into a mediastreamer2 capture filter. createReader() stores a
 * size and a producer factory in the filter; when the stream starts, readerPreprocess makes and
 * starts the producer, and readerProcess then copies the newest picture out of its slot at the
 * chosen rate, to the preview sink if one is set and to the filter's output. readerPostprocess
 * stops and drops the producer. The slot's lock is held only for a swap or a copy, so capturing
 * and sending run at their own pace. fitIntoI420() and deviceName() are stateless helpers that
 * prepare pictures and names.
 */
#include "VideoFrameSource.h"

#include "VideoDisplay.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvideo.h>

// The frame is built from m_size, which therefore has to stay declared before m_frame.
VideoFrameSlot::VideoFrameSlot(QSize size) : m_size(size), m_frame(blackFrame())
{
}

std::vector<uint8_t> VideoFrameSlot::blackFrame() const
{
    const size_t luma = size_t(m_size.width()) * m_size.height();
    // Luma 16 with chroma 128 is black in studio range. A 4x2 picture has 8 luma bytes and 2 + 2
    // chroma bytes, 12 in all.
    std::vector<uint8_t> frame(luma + luma / 2, 128);
    std::memset(frame.data(), 16, luma);
    return frame;
}

void VideoFrameSlot::publish(std::vector<uint8_t> &frame)
{
    std::lock_guard lock(m_lock);
    // A buffer of another length is left with the caller and not counted; taking it would make
    // read() run past its end.
    if (frame.size() != m_frame.size())
        return;
    m_frame.swap(frame);
    ++m_count;
}

uint64_t VideoFrameSlot::read(uint8_t *const planes[3], const int strides[3]) const
{
    const int widths[3] = {m_size.width(), m_size.width() / 2, m_size.width() / 2};
    const int heights[3] = {m_size.height(), m_size.height() / 2, m_size.height() / 2};
    std::lock_guard lock(m_lock);
    const uint8_t *source = m_frame.data();
    for (int plane = 0; plane < 3; ++plane) {
        for (int row = 0; row < heights[plane]; ++row) {
            // Copied row by row because the slot's rows are packed while the destination's stride
            // may be wider than the row.
            std::memcpy(planes[plane] + size_t(row) * strides[plane], source, size_t(widths[plane]));
            source += widths[plane];
        }
    }
    // Read under the same lock as the copy, so the count belongs to the picture returned; 0 means
    // it is still the initial black one.
    return m_count;
}

namespace {

std::mutex previewLock;
std::shared_ptr<TVXVideoFrameSink> preview; // guarded by previewLock

std::shared_ptr<TVXVideoFrameSink> previewSink()
{
    // Returns a reference of its own, so the sink stays alive and the conversion in deliver() runs
    // without holding previewLock.
    std::lock_guard lock(previewLock);
    return preview;
}

// The factory outlives each producer, so a filter that is stopped and started again makes a new
// one.
struct ReaderState {
    VideoFrameSource::ProducerFactory makeProducer;
    std::unique_ptr<VideoFrameProducer> producer;
    QSize size;
    float fps = VideoFrameSource::FramesPerSecond;
    uint64_t nextFrameTime = 0;
};

ReaderState *state(MSFilter *f)
{
    return static_cast<ReaderState *>(f->data);
}

void readerInit(MSFilter *f)
{
    f->data = new ReaderState;
}

void readerUninit(MSFilter *f)
{
    delete state(f);
    f->data = nullptr;
}

void readerPreprocess(MSFilter *f)
{
    auto *s = state(f);
    if (!s->producer && s->makeProducer) {
        s->producer = s->makeProducer();
        // A producer of another size would be read out of bounds.
        if (s->producer && s->producer->slot().size() != s->size)
            s->producer.reset();
        if (s->producer)
            s->producer->start();
    }
    // Makes the first picture due on the first tick.
    s->nextFrameTime = f->ticker->time;
}

void readerProcess(MSFilter *f)
{
    auto *s = state(f);
    const uint64_t now = f->ticker->time;
    if (!s->producer || now < s->nextFrameTime)
        return;
    const auto interval = uint64_t(1000 / s->fps);
    // A late tick does not make a burst of frames.
    s->nextFrameTime = now - s->nextFrameTime > interval ? now + interval : s->nextFrameTime + interval;
    MSPicture picture;
    mblk_t *m = ms_yuv_buf_alloc(&picture, s->size.width(), s->size.height());
    // The planes point into m, so this fills the message itself. The preview is served before m is
    // queued, because the queue then owns it.
    s->producer->slot().read(picture.planes, picture.strides);
    if (const auto sink = previewSink())
        sink->deliver(picture.planes, picture.strides, s->size);
    // Video timestamps run at 90 kHz, 90 units for each millisecond of ticker time; the cast lets
    // them wrap at 32 bits.
    mblk_set_timestamp_info(m, uint32_t(now * 90));
    ms_queue_put(f->outputs[0], m);
}

void readerPostprocess(MSFilter *f)
{
    auto *s = state(f);
    // Stopped before it is destroyed, so that its thread is no longer publishing into the slot.
    if (s->producer)
        s->producer->stop();
    s->producer.reset();
}

int readerSetFps(MSFilter *f, void *arg)
{
    const float fps = *static_cast<float *>(arg);
    // Zero and negative rates are ignored, since readerProcess divides by this value. Higher rates
    // are capped at FramesPerSecond.
    if (fps > 0)
        state(f)->fps = std::min(fps, VideoFrameSource::FramesPerSecond);
    return 0;
}

int readerGetFps(MSFilter *f, void *arg)
{
    *static_cast<float *>(arg) = state(f)->fps;
    return 0;
}

// The source keeps its own size; the stack scales what it sends.
int readerSetVideoSize(MSFilter *, void *)
{
    return 0;
}

int readerGetVideoSize(MSFilter *f, void *arg)
{
    auto *size = static_cast<MSVideoSize *>(arg);
    size->width = state(f)->size.width();
    size->height = state(f)->size.height();
    return 0;
}

int readerGetPixFmt(MSFilter *, void *arg)
{
    *static_cast<MSPixFmt *>(arg) = MS_YUV420P;
    return 0;
}

MSFilterMethod readerMethods[] = {
    {MS_FILTER_SET_FPS, readerSetFps},
    {MS_FILTER_GET_FPS, readerGetFps},
    {MS_FILTER_SET_VIDEO_SIZE, readerSetVideoSize},
    {MS_FILTER_GET_VIDEO_SIZE, readerGetVideoSize},
    {MS_FILTER_GET_PIX_FMT, readerGetPixFmt},
    {0, nullptr},
};

MSFilterDesc readerDesc = {
    MS_FILTER_PLUGIN_ID,
    "TVXFrameSource",
    "Pictures captured by the application",
    MS_FILTER_OTHER,
    nullptr,
    0,
    1,
    readerInit,
    readerPreprocess,
    readerProcess,
    readerPostprocess,
    readerUninit,
    readerMethods,
    0,
};

} // namespace

namespace VideoFrameSource {

void setPreviewSink(std::shared_ptr<TVXVideoFrameSink> sink)
{
    // A picture being delivered at this moment still goes to the previous sink, as readerProcess
    // holds its own reference.
    std::lock_guard lock(previewLock);
    preview = std::move(sink);
}

_MSFilter *createReader(_MSFactory *factory, QSize size, ProducerFactory makeProducer)
{
    MSFilter *filter = ms_factory_create_filter_from_desc(factory, &readerDesc);
    if (!filter)
        return nullptr;
    // readerInit has already allocated the state. Size and factory have to be in place before the
    // stream starts, when readerPreprocess uses both.
    auto *s = state(filter);
    s->size = size;
    s->makeProducer = std::move(makeProducer);
    return filter;
}

void fitIntoI420(const uint8_t *pixels, QSize size, int stride, QSize canvas, uint8_t *frame)
{
    const int canvasWidth = canvas.width();
    const int canvasHeight = canvas.height();
    uint8_t *lumaPlane = frame;
    uint8_t *uPlane = frame + size_t(canvasWidth) * canvasHeight;
    uint8_t *vPlane = uPlane + size_t(canvasWidth / 2) * (canvasHeight / 2);
    // The whole canvas is painted black first, which leaves the borders right and gives a full
    // picture even for an empty source.
    std::memset(lumaPlane, 16, size_t(canvasWidth) * canvasHeight);
    std::memset(uPlane, 128, size_t(canvasWidth / 2) * (canvasHeight / 2) * 2);
    if (size.isEmpty())
        return;
    // The largest even-sized rectangle of the picture's aspect that fits, centred on even coordinates.
    const double scale = std::min(double(canvasWidth) / size.width(), double(canvasHeight) / size.height());
    // Even sizes and offsets keep each 2x2 block of pixels on one chroma sample. A 500x333 picture
    // on a 640x480 canvas has scale 1.28, so it becomes 640x426; the top border of 27 is rounded
    // down to 26.
    const int width = std::max(2, std::min(canvasWidth, int(size.width() * scale + 0.5)) & ~1);
    const int height = std::max(2, std::min(canvasHeight, int(size.height() * scale + 0.5)) & ~1);
    const int left = ((canvasWidth - width) / 2) & ~1;
    const int top = ((canvasHeight - height) / 2) & ~1;
    // The source column for each drawn column, worked out once for all rows. Nearest pixels are
    // taken without blending: 8 columns drawn as 4 use 0, 2, 4 and 6.
    std::vector<int> sourceX(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        sourceX[size_t(x)] = std::min(size.width() - 1, int(int64_t(x) * size.width() / width));
    for (int y = 0; y < height; ++y) {
        const int sourceY = std::min(size.height() - 1, int(int64_t(y) * size.height() / height));
        // The stride is in bytes, so the offset is added before the cast to 32-bit pixels.
        const auto *row = reinterpret_cast<const uint32_t *>(pixels + size_t(sourceY) * stride);
        uint8_t *luma = lumaPlane + size_t(top + y) * canvasWidth + left;
        const bool chromaRow = (y & 1) == 0;
        uint8_t *u = uPlane + size_t((top + y) / 2) * (canvasWidth / 2) + left / 2;
        uint8_t *v = vPlane + size_t((top + y) / 2) * (canvasWidth / 2) + left / 2;
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = row[sourceX[size_t(x)]];
            const int r = int((pixel >> 16) & 0xff), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
            // White gives (56100 + 128) >> 8 = 219, plus 16 = 235, and black gives 16, so luma
            // needs no clamp. Chroma likewise stays within 16 to 240.
            luma[x] = uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
            // Chroma comes from the top left pixel of each 2x2 block, not from an average of the
            // four.
            if (chromaRow && (x & 1) == 0) {
                u[x / 2] = uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
                v[x / 2] = uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
            }
        }
    }
}

QByteArray deviceName(const QString &name)
{
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= MaxDeviceNameBytes)
        return utf8;
    // Cut at the start of a character.
    int end = MaxDeviceNameBytes;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back until the first
    // dropped byte starts one. With 62 ASCII bytes followed by a two-byte character, byte 63 is a
    // continuation and the name is cut to 62 bytes.
    while (end > 0 && (uint8_t(utf8[end]) & 0xc0) == 0x80)
        --end;
    return utf8.left(end);
}

} // namespace VideoFrameSource
