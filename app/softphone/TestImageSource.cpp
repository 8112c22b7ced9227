/*
 * Adds a driver to the media stack whose one device sends a still picture. registerWith() first
 * notes the picture path for the factory, then registers the driver, which makes the stack call
 * detect() to list the device. When a stream opens the device, createReader() looks the path up by
 * factory and gives VideoFrameSource a maker of StillPicture producers. The picture is loaded,
 * placed on the canvas and converted to I420 when the producer starts.
 */
#include "TestImageSource.h"

#include "Localization.h"
#include "VideoFrameSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <iterator>
#include <map>
#include <mediastreamer2/mscommon.h>
#include <mediastreamer2/mswebcam.h>

namespace TestImageSource {

namespace {

// The picture file each core's test source sends; empty for the application's picture.
std::mutex g_picturesLock;
// One g_desc serves every factory and cannot carry a path, so the path is found by factory.
// Guarded by g_picturesLock.
std::map<MSFactory *, QString> g_pictures;

// Sends one picture: read and drawn on the canvas when the stream starts, so no pixels are kept between streams.
class StillPicture : public VideoFrameProducer {
public:
    explicit StillPicture(QString path) : m_path(std::move(path)) {}
    const VideoFrameSlot &slot() const override { return m_slot; }
    void start() override
    {
        // An empty path and an unreadable file both end as a null image, which selects
        // defaultPicture().
        const QImage file = m_path.isEmpty() ? QImage() : QImage(m_path);
        auto frame = canvasI420(file.isNull() ? defaultPicture() : file);
        m_slot.publish(frame);
    }
    void stop() override {}

private:
    QString m_path;
    // Must have the canvas size, because canvasI420() delivers frames of exactly Width x Height.
    VideoFrameSlot m_slot{QSize(Width, Height)};
};

MSFilter *createReader(MSWebCam *cam)
{
    MSFactory *factory = ms_web_cam_get_factory(cam);
    QString path;
    {
        std::lock_guard lock(g_picturesLock);
        // A factory without an entry gets an empty path here, hence the default picture. The
        // lookup can insert, so it needs the lock as much as a write does.
        path = g_pictures[factory];
    }
    return VideoFrameSource::createReader(factory, QSize(Width, Height), [path] { return std::make_unique<StillPicture>(path); });
}

// Declared ahead because g_desc points to detect() and detect() needs the address of g_desc.
void detect(MSWebCamManager *manager);

MSWebCamDesc g_desc = {Driver, detect, nullptr, createReader, nullptr, nullptr};

void detect(MSWebCamManager *manager)
{
    MSWebCam *cam = ms_web_cam_new(&g_desc);
    // The stack releases the name with its own allocator, so it gets a copy made by ms_strdup.
    cam->name = ms_strdup(VideoFrameSource::deviceName(TVXLocalizedString(QStringLiteral("Test Image"))).constData());
    ms_web_cam_manager_prepend_cam(manager, cam);
}

} // namespace

QImage canvas(const QImage &picture)
{
    QImage out(Width, Height, QImage::Format_RGBA8888_Premultiplied);
    out.fill(Qt::black);
    if (picture.isNull())
        return out;
    // The offsets may be negative: a 1280 x 720 picture lands at (320, 180), a 2560 x 1440 one at
    // (-320, -180).
    QPainter painter(&out);
    // Unscaled and centred; what falls outside the canvas is cut off.
    painter.drawImage(QPoint((Width - picture.width()) / 2, (Height - picture.height()) / 2), picture);
    return out;
}

QString resourceFolder()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/tolvanex"));
}

QImage defaultPicture()
{
    const QImage file(QDir(resourceFolder()).filePath(QStringLiteral("DefaultVideoStream.png")));
    return file.isNull() ? drawnPicture() : file;
}

QImage drawnPicture()
{
    constexpr int width = 1280;
    constexpr int height = 720;
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    const QColor bars[] = {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue, Qt::black};
    constexpr int barCount = int(std::size(bars));
    const int barHeight = height * 2 / 3;
    // Each of the 8 bars is 1280 / 8 = 160 wide and 480 high. The extra pixel column covers
    // rounding gaps if the width does not divide evenly; the next bar paints over it.
    for (int i = 0; i < barCount; ++i)
        painter.fillRect(QRect(i * width / barCount, 0, width / barCount + 1, barHeight), bars[i]);
    QLinearGradient ramp(0, 0, width, 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    painter.fillRect(QRect(0, barHeight, width, height - barHeight), ramp);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 24));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPoint(width / 2, height / 2), height / 3, height / 3);
    return picture;
}

std::vector<uint8_t> canvasI420(const QImage &picture)
{
    const QImage rgb = canvas(picture).convertToFormat(QImage::Format_RGB32);
    // A full brightness plane and two colour planes of a quarter size each: 1920 * 1080 * 3 / 2 =
    // 3110400 bytes.
    std::vector<uint8_t> frame(size_t(Width) * Height * 3 / 2);
    VideoFrameSource::fitIntoI420(rgb.constBits(), rgb.size(), int(rgb.bytesPerLine()), rgb.size(), frame.data());
    return frame;
}

void registerWith(_MSFactory *factory, const QString &picturePath)
{
    {
        std::lock_guard lock(g_picturesLock);
        // Stored before the driver is registered, so that a reader finds it from the first listing
        // on. Registering the same factory again replaces the path.
        g_pictures[factory] = picturePath;
    }
    ms_web_cam_manager_register_desc(ms_factory_get_web_cam_manager(factory), &g_desc);
}

} // namespace TestImageSource
