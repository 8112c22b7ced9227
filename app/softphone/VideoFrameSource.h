#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct _MSFactory;
struct _MSFilter;
class TVXVideoFrameSink;

// The newest picture of a capture, in I420 (planes Y, U, V packed one after another), shared between the thread
// that captures and the stack's thread that sends. Starts black.
class VideoFrameSlot {
public:
    explicit VideoFrameSlot(QSize size);

    QSize size() const { return m_size; }
    // A black picture of this size, for a producer's own buffer.
    std::vector<uint8_t> blackFrame() const;
    // Producer: hands over frame (of blackFrame()'s length) as the newest picture and gets the previous buffer back
    // in it, to fill next.
    void publish(std::vector<uint8_t> &frame);
    // Copies the newest picture into planes of the slot's size with the given strides; the number of pictures
    // published so far.
    uint64_t read(uint8_t *const planes[3], const int strides[3]) const;

private:
    const QSize m_size;
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_frame;
    uint64_t m_count = 0;
};

// What captures pictures for a source: runs between start and stop on a thread of its own and publishes into its
// slot.
class VideoFrameProducer {
public:
    virtual ~VideoFrameProducer() = default;
    virtual const VideoFrameSlot &slot() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

namespace VideoFrameSource {

inline constexpr float FramesPerSecond = 15;

using ProducerFactory = std::function<std::unique_ptr<VideoFrameProducer>()>;

// The stack's capture filter of a source: makes a producer when the stream starts and sends its newest picture
// (size, I420) at most FramesPerSecond times a second; it never waits for the producer.
_MSFilter *createReader(_MSFactory *factory, QSize size, ProducerFactory makeProducer);

// The preview of what is sent: while a sink is set, every picture a capture filter sends goes to it as well. Any
// thread; none stops the preview.
void setPreviewSink(std::shared_ptr<TVXVideoFrameSink> sink);

// Draws a picture of 32-bit pixels (blue, green, red, ignored; rows of stride bytes) scaled to fit canvas with its
// aspect kept and centred on black, into frame (I420 of canvas size, planes packed).
void fitIntoI420(const uint8_t *pixels, QSize size, int stride, QSize canvas, uint8_t *frame);

// Device names in the stack hold at most 63 bytes of UTF-8.
inline constexpr int MaxDeviceNameBytes = 63;
QByteArray deviceName(const QString &name);

} // namespace VideoFrameSource
