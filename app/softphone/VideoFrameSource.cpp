#include "VideoFrameSource.h"

#include <cstring>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>
#include <mediastreamer2/msvideo.h>

VideoFrameSlot::VideoFrameSlot(QSize size) : m_size(size), m_frame(blackFrame())
{
}

std::vector<uint8_t> VideoFrameSlot::blackFrame() const
{
    const size_t luma = size_t(m_size.width()) * m_size.height();
    std::vector<uint8_t> frame(luma + luma / 2, 128);
    std::memset(frame.data(), 16, luma);
    return frame;
}

void VideoFrameSlot::publish(std::vector<uint8_t> &frame)
{
    std::lock_guard lock(m_lock);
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
            std::memcpy(planes[plane] + size_t(row) * strides[plane], source, size_t(widths[plane]));
            source += widths[plane];
        }
    }
    return m_count;
}

namespace {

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
    s->producer->slot().read(picture.planes, picture.strides);
    mblk_set_timestamp_info(m, uint32_t(now * 90));
    ms_queue_put(f->outputs[0], m);
}

void readerPostprocess(MSFilter *f)
{
    auto *s = state(f);
    if (s->producer)
        s->producer->stop();
    s->producer.reset();
}

int readerSetFps(MSFilter *f, void *arg)
{
    const float fps = *static_cast<float *>(arg);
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

_MSFilter *createReader(_MSFactory *factory, QSize size, ProducerFactory makeProducer)
{
    MSFilter *filter = ms_factory_create_filter_from_desc(factory, &readerDesc);
    if (!filter)
        return nullptr;
    auto *s = state(filter);
    s->size = size;
    s->makeProducer = std::move(makeProducer);
    return filter;
}

} // namespace VideoFrameSource
