/*
 * Lists the machine's cameras under names that do not depend on their device nodes, and leaves the
 * capturing to the stack's own V4L2 devices. scan() probes the nodes and names() turns the result
 * into distinct labels. detect() publishes those labels; createReader() repeats the scan when a
 * stream opens, to find the node that carries the label at that moment. Both must build labels
 * through names() and VideoFrameSource::deviceName(), or a listed camera would not be found again.
 */
#include "V4L2Cameras.h"

#include "Log.h"
#include "VideoFrameSource.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <mediastreamer2/mscommon.h>
#include <mediastreamer2/mswebcam.h>
#include <optional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::optional<V4L2Cameras::Device> probe(const QString &node)
{
    // Opening does not wait for the device, and the descriptor is not passed on to child programs.
    // A node that cannot be opened for reading and writing is left out.
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability capability{};
    // The result is kept so that the descriptor is closed on both paths.
    const bool ok = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    // capabilities describes the whole physical device, device_caps just this node. A camera's
    // metadata node would otherwise pass as a second capture node.
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps : capability.capabilities;
    const bool captures = caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE);
    const bool converts =
        caps & (V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE | V4L2_CAP_VIDEO_M2M | V4L2_CAP_VIDEO_M2M_MPLANE);
    if (!captures || converts)
        return std::nullopt;
    // The driver's texts are fixed-size arrays; strnlen keeps the read inside them even without a
    // terminating zero.
    const auto text = [](const __u8 *bytes, size_t size) {
        return QString::fromUtf8(reinterpret_cast<const char *>(bytes), int(strnlen(reinterpret_cast<const char *>(bytes), size)))
            .trimmed();
    };
    return V4L2Cameras::Device{node, text(capability.card, sizeof capability.card),
                               text(capability.bus_info, sizeof capability.bus_info)};
}

// The stack's capture reader of the camera that has this name now; a black picture when it is gone.
MSFilter *createReader(MSWebCam *cam)
{
    const QString name = QString::fromUtf8(cam->name);
    const auto devices = V4L2Cameras::scan();
    const QStringList names = V4L2Cameras::names(devices);
    for (int i = 0; i < devices.size(); ++i) {
        if (VideoFrameSource::deviceName(names[i]) != cam->name)
            continue;
        // For example "V4L2: /dev/video2", the id under which the stack lists the node itself.
        const QByteArray stackID = "V4L2: " + QFile::encodeName(devices[i].node);
        if (MSWebCam *stackCam = ms_web_cam_manager_get_cam(cam->wbcmanager, stackID.constData())) {
            // Only an exact id match is opened, so another device returned by the lookup is not
            // used. Without a match the search goes on and may end in the fallback below.
            if (std::string(ms_web_cam_get_string_id(stackCam)) == stackID.constData())
                return ms_web_cam_create_reader(stackCam);
        }
    }
    TVX_LOG_WARNING("Camera {} is not there any more", name);
    // Stands in for the missing camera so that the stream still gets a reader; it never publishes
    // a frame.
    class Black : public VideoFrameProducer {
    public:
        const VideoFrameSlot &slot() const override { return m_slot; }
        void start() override {}
        void stop() override {}

    private:
        VideoFrameSlot m_slot{QSize(320, 240)};
    };
    return VideoFrameSource::createReader(ms_web_cam_get_factory(cam), QSize(320, 240), [] { return std::make_unique<Black>(); });
}

void detect(MSWebCamManager *manager);

MSWebCamDesc g_desc = {V4L2Cameras::Driver, detect, nullptr, createReader, nullptr, nullptr};

void detect(MSWebCamManager *manager)
{
    // Scans afresh on each detection, so a reload of the stack's devices picks up cameras that
    // came or went.
    for (const QString &name : V4L2Cameras::names(V4L2Cameras::scan())) {
        MSWebCam *cam = ms_web_cam_new(&g_desc);
        cam->name = ms_strdup(VideoFrameSource::deviceName(name).constData());
        ms_web_cam_manager_add_cam(manager, cam);
    }
}

} // namespace

namespace V4L2Cameras {

QList<Device> scan(const QString &folder)
{
    // Device nodes are listed through QDir::System; QDir::Files alone would miss them.
    QStringList nodes = QDir(folder).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files | QDir::Readable);
    // video2 before video10.
    std::sort(nodes.begin(), nodes.end(),
              [](const QString &a, const QString &b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    QList<Device> devices;
    for (const QString &node : nodes) {
        if (const auto device = probe(QDir(folder).filePath(node)))
            devices << *device;
    }
    return devices;
}

QStringList names(const QList<Device> &devices)
{
    QStringList out;
    for (const Device &device : devices) {
        if (device.card.isEmpty()) {
            out << device.node;
            continue;
        }
        // The count includes the device itself, so more than 1 means a shared name.
        const auto sameCard =
            std::count_if(devices.begin(), devices.end(), [&](const Device &d) { return d.card == device.card; });
        // Two cameras "Cam" become "Cam (usb-1)" and "Cam (usb-2)"; alone, either is "Cam". The
        // two-argument arg() fills both places in one pass, so a "%2" inside a card name stays as
        // it is.
        out << (sameCard > 1 && !device.busInfo.isEmpty() ? QStringLiteral("%1 (%2)").arg(device.card, device.busInfo)
                                                          : device.card);
    }
    return out;
}

void registerWith(_MSFactory *factory)
{
    ms_web_cam_manager_register_desc(ms_factory_get_web_cam_manager(factory), &g_desc);
}

} // namespace V4L2Cameras
