// The video sidebar and the controller that shows it while the softphone sends a camera or a display, and the screen
// source's mask of the sidebar, against stand-ins of the softphone's video and the remote-control module.
#include "CallVideoServices.h"
#include "RemoteControlEvent.h"
#include "TVXVideoAndRemoteControlController.h"
#include "TVXVideoSidebarWindowController.h"
#include "TestSupport.h"
#include "X11ScreenSource.h"

#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class SendingVideo : public SoftphoneVideo {
public:
    bool sending = false;
    std::optional<TVXVideoCaptureDevice> device;
    bool isSendingVideo() const override { return sending; }
    QList<TVXVideoCaptureDevice> videoCaptureDevices() const override { return {}; }
    std::optional<TVXVideoCaptureDevice> videoCaptureDevice() const override { return device; }
    void setVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &) override {}
    bool isSendingVideo(const QString &) const override { return sending; }
    std::shared_ptr<TVXVideoFrameSink> receivedVideoSink(const QString &) const override { return nullptr; }
    void send(const std::optional<TVXVideoCaptureDevice> &d)
    {
        sending = d.has_value();
        device = d;
        emit videoCaptureDeviceChanged();
        emit sendingVideoChanged();
    }
};

// Records what the controller asks of the remote-control module.
class RemoteControlLog : public RemoteControlModuleProtocol {
public:
    bool enabled = false;
    QStringList calls;
    QSet<QString> enabledJIDs() const override { return {}; }
    void subscribe(const QString &) override {}
    void unsubscribe(const QString &) override {}
    void send(const RemoteControlEvent &, const QString &) override {}
    bool isRemoteControlEnabled() const override { return enabled; }
    void enableRemoteControl(quint32 display) override
    {
        enabled = true;
        calls.append(QStringLiteral("enable %1").arg(display));
    }
    void disableRemoteControl() override
    {
        enabled = false;
        calls.append(QStringLiteral("disable"));
    }
};

} // namespace

TEST(VideoSidebar, FramesAndTheScreenSourcesMask)
{
    const QRect screen(0, 0, 1920, 1080);
    EXPECT_EQ(TVXVideoSidebarWindowController::sidebarFrame(screen, false), QRect(1686, 390, 234, 300));
    EXPECT_EQ(TVXVideoSidebarWindowController::sidebarFrame(screen, true), QRect(1886, 390, 34, 300));
    EXPECT_EQ(TVXVideoSidebarWindowController::sidebarFrame(QRect(1920, 0, 1280, 1024), false), QRect(2966, 362, 234, 300));

    // The source blacks the sidebar out of a monitor's pictures on its own X screen only.
    const QRect monitor(1920, 0, 8, 4);
    std::vector<uint32_t> pixels(8 * 4, 0xffffffff);
    X11ScreenSource::setMaskedArea(QRect(1924, 1, 10, 2), 0);
    X11ScreenSource::maskOut(reinterpret_cast<uint8_t *>(pixels.data()), 8 * 4, monitor, 1);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), 0);
    X11ScreenSource::maskOut(reinterpret_cast<uint8_t *>(pixels.data()), 8 * 4, monitor, 0);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), 8);
    EXPECT_EQ(pixels[1 * 8 + 4], 0u);
    EXPECT_EQ(pixels[1 * 8 + 3], 0xffffffff);
    EXPECT_EQ(pixels[3 * 8 + 4], 0xffffffff);
    X11ScreenSource::setMaskedArea({}, 0);
}

TEST(VideoSidebar, FollowsWhatTheSoftphoneSendsAndKeepsRemoteControlOnTheDisplay)
{
    SendingVideo video;
    RemoteControlLog remote;
    TVXVideoAndRemoteControlController controller(&remote, &video, nullptr);
    EXPECT_EQ(controller.sidebarWindowController(), nullptr);
    EXPECT_EQ(remote.calls, QStringList{QStringLiteral("disable")});

    const TVXVideoCaptureDevice camera{QStringLiteral("V4L2: Camera"), TVXVideoCaptureDevice::Camera, 0};
    const TVXVideoCaptureDevice left{QStringLiteral("X11Screen-1: Left"), TVXVideoCaptureDevice::Screen, 1};
    const TVXVideoCaptureDevice right{QStringLiteral("X11Screen-2: Right"), TVXVideoCaptureDevice::Screen, 2};
    const TVXVideoCaptureDevice testImage{QStringLiteral("Testimage: Test Image"), TVXVideoCaptureDevice::TestImage, 0};

    // A camera: the sidebar, with remote control off and its toggle disabled.
    video.send(camera);
    ASSERT_NE(controller.sidebarWindowController(), nullptr);
    EXPECT_TRUE(controller.sidebarWindowController()->isVisible());
    EXPECT_FALSE(controller.sidebarWindowController()->remoteControlButton()->isEnabled());
    EXPECT_EQ(controller.sidebarWindowController()->stopButton()->text(), QStringLiteral("Stop Video"));
    // A display while remote control is off: it stays off; turned on, it follows the next display.
    video.send(left);
    EXPECT_FALSE(remote.enabled);
    EXPECT_TRUE(controller.sidebarWindowController()->remoteControlButton()->isEnabled());
    controller.sidebarWindowController()->toggleRemoteControl(true);
    EXPECT_EQ(remote.calls.last(), QStringLiteral("enable 1"));
    video.send(right);
    EXPECT_EQ(remote.calls.last(), QStringLiteral("enable 2"));
    // Back to the camera: remote control ends; the test image: no sidebar.
    video.send(camera);
    EXPECT_EQ(remote.calls.last(), QStringLiteral("disable"));
    video.send(testImage);
    EXPECT_EQ(controller.videoCaptureDevice(), std::nullopt);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return controller.sidebarWindowController() == nullptr; }));
    video.send(std::nullopt);
    EXPECT_EQ(remote.calls.last(), QStringLiteral("disable"));
}

TEST(VideoSidebar, CollapsesToItsLatch)
{
    TVXVideoSidebarWindowController sidebar(nullptr, nullptr);
    sidebar.setDevice(TVXVideoCaptureDevice{QStringLiteral("V4L2: Camera"), TVXVideoCaptureDevice::Camera, 0});
    sidebar.show();
    const QRect screen = TVXVideoSidebarWindowController::screenOf(std::nullopt)->first;
    EXPECT_EQ(sidebar.geometry(), TVXVideoSidebarWindowController::sidebarFrame(screen, false));
    sidebar.collapse();
    EXPECT_EQ(sidebar.geometry(), TVXVideoSidebarWindowController::sidebarFrame(screen, true));
    sidebar.uncollapse();
    EXPECT_EQ(sidebar.geometry().width(), 234);
    // Without a display, remote control cannot be turned on.
    sidebar.toggleRemoteControl(true);
    EXPECT_FALSE(sidebar.remoteControlButton()->isChecked());
}
