// The video sidebar and the controller that shows it while the softphone sends a camera or a display, and the screen
// source's mask of the sidebar, against stand-ins of the softphone's video and the remote-control module.
#include "CallVideoServices.h"
#include "CallWindowSettingsKeys.h"
#include "CallWindowTestSupport.h"
#include "NotificationCenter.h"
#include "RemoteControlEvent.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXMouseOverButton.h"
#include "TVXSelectVideoCaptureDeviceViewController.h"
#include "TVXTheme.h"
#include "TVXVideoAndRemoteControlController.h"
#include "TVXVideoSidebarWindowController.h"
#include "TestSupport.h"
#include "VideoRemoteControlToolbar.h"
#include "X11ScreenSource.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Records what the controller asks of the remote-control module.
class RemoteControlLog : public QObject, public RemoteControlModuleProtocol {
public:
    // Both methods below write this flag and isRemoteControlEnabled() reads it back, so the
    // controller sees the effect of its own calls.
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
        // The display number goes into the text, so a test can tell "enable 1" from "enable 2".
        // Calls are logged even when the flag does not change, which is how a "disable" shows up
        // for a module that was already off.
        calls.append(QStringLiteral("enable %1").arg(display));
    }
    void disableRemoteControl() override
    {
        enabled = false;
        calls.append(QStringLiteral("disable"));
    }
};

} // namespace

// Checks two pure geometry rules: where the sidebar sits on a screen, and which pixels of a
// monitor's picture its mask covers.
TEST(VideoSidebar, FramesAndTheScreenSourcesMask)
{
    const QRect screen(0, 0, 1920, 1080);
    // The sidebar sits flush with the right edge and is centred vertically: x = 1920 - 234 = 1686
    // and y = (1080 - 300) / 2 = 390. Collapsed, only the width changes, so x = 1920 - 34 = 1886.
    EXPECT_EQ(TVXVideoSidebarWindowController::sidebarFrame(screen, false), QRect(1686, 390, 234, 300));
    EXPECT_EQ(TVXVideoSidebarWindowController::sidebarFrame(screen, true), QRect(1886, 390, 34, 300));
    // The screen's own offset counts too: x = 1920 + 1280 - 234 = 2966 and y = (1024 - 300) / 2 =
    // 362.
    EXPECT_EQ(TVXVideoSidebarWindowController::sidebarFrame(QRect(1920, 0, 1280, 1024), false), QRect(2966, 362, 234, 300));

    // The source blacks the sidebar out of a monitor's pictures on its own X screen only.
    const QRect monitor(1920, 0, 8, 4);
    // One white 32-bit value for each pixel of the 8 by 4 monitor. A row is 8 pixels of 4 bytes,
    // which gives the 32 bytes passed to maskOut.
    std::vector<uint32_t> pixels(8 * 4, 0xffffffff);
    // The mask is in desktop coordinates and reaches past the monitor. It covers x 1924 to 1933
    // and y 1 to 2, of which the monitor, x 1920 to 1927, holds the last four columns of rows 1
    // and 2, so 4 * 2 = 8 pixels.
    X11ScreenSource::setMaskedArea(QRect(1924, 1, 10, 2), 0);
    // The mask was set for X screen 0, so a picture of X screen 1 has to come back untouched.
    X11ScreenSource::maskOut(reinterpret_cast<uint8_t *>(pixels.data()), 8 * 4, monitor, 1);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), 0);
    X11ScreenSource::maskOut(reinterpret_cast<uint8_t *>(pixels.data()), 8 * 4, monitor, 0);
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0u), 8);
    // Column 4 of row 1 is the first masked pixel, because 1924 - 1920 = 4. The next two checks
    // look just left of the mask and just below it.
    EXPECT_EQ(pixels[1 * 8 + 4], 0u);
    EXPECT_EQ(pixels[1 * 8 + 3], 0xffffffff);
    EXPECT_EQ(pixels[3 * 8 + 4], 0xffffffff);
    // The masked area is static and outlives this test, so it is emptied here to keep it out of
    // later pictures.
    X11ScreenSource::setMaskedArea({}, 0);
}

// Drives one controller through camera, display, second display, camera, test image and nothing.
// The order matters, because each step starts from the remote-control state that the previous one
// left.
TEST(VideoSidebar, FollowsWhatTheSoftphoneSendsAndKeepsRemoteControlOnTheDisplay)
{
    StandInVideo video;
    RemoteControlLog remote;
    TVXVideoAndRemoteControlController controller(&remote, &video, nullptr);
    EXPECT_EQ(controller.sidebarWindowController(), nullptr);
    // Construction alone switches remote control off, once, and makes no sidebar until the
    // softphone sends something.
    EXPECT_EQ(remote.calls, QStringList{QStringLiteral("disable")});

    const TVXVideoCaptureDevice camera{QStringLiteral("V4L2: Camera"), TVXVideoCaptureDevice::Camera, 0};
    // The last value is the display number that the module receives, so the two displays need
    // different ones for the calls to show which is controlled.
    const TVXVideoCaptureDevice left{QStringLiteral("X11Screen-1: Left"), TVXVideoCaptureDevice::Screen, 1};
    const TVXVideoCaptureDevice right{QStringLiteral("X11Screen-2: Right"), TVXVideoCaptureDevice::Screen, 2};
    const TVXVideoCaptureDevice testImage{QStringLiteral("Testimage: Test Image"), TVXVideoCaptureDevice::TestImage, 0};

    // A camera: the sidebar, with remote control off and its toggle disabled.
    video.send(camera);
    ASSERT_NE(controller.sidebarWindowController(), nullptr);
    EXPECT_TRUE(controller.sidebarWindowController()->isVisible());
    EXPECT_FALSE(controller.sidebarWindowController()->remoteControlButton()->isEnabled());
    // Fetches the stop button afresh on each call and compares both its normal and its mouse-over
    // picture with the theme. The null check matters because two missing images would compare
    // equal and let the test pass with nothing to show.
    const auto stopShows = [&](const char *image) {
        const TVXMouseOverButton *stop = controller.sidebarWindowController()->stopButton();
        return stop && !stop->defaultImage().isNull() &&
               stop->defaultImage().toImage() == TVXThemeImage(QString::fromLatin1(image) + QStringLiteral("_normal")) &&
               stop->mouseOverImage().toImage() == TVXThemeImage(QString::fromLatin1(image) + QStringLiteral("_over"));
    };
    EXPECT_TRUE(stopShows("sidebar_Icon_change stop_video"));
    // A display while remote control is off: it stays off; turned on, it follows the next display.
    video.send(left);
    // Sending a display only makes the toggle available. Remote control begins when the user asks
    // for it.
    EXPECT_FALSE(remote.enabled);
    EXPECT_TRUE(controller.sidebarWindowController()->remoteControlButton()->isEnabled());
    EXPECT_TRUE(stopShows("sidbar_icon_stop Streensharing"));
    controller.sidebarWindowController()->toggleRemoteControl(true);
    EXPECT_EQ(remote.calls.last(), QStringLiteral("enable 1"));
    // Remote control is on at this point, so the change of display moves it from 1 to 2 without
    // another toggle.
    video.send(right);
    EXPECT_EQ(remote.calls.last(), QStringLiteral("enable 2"));
    // Back to the camera: remote control ends; the test image: no sidebar.
    video.send(camera);
    EXPECT_EQ(remote.calls.last(), QStringLiteral("disable"));
    video.send(testImage);
    // The test image counts as no device for the controller, although the softphone is sending it.
    EXPECT_EQ(controller.videoCaptureDevice(), std::nullopt);
    // The sidebar may go away a little after the change of source, so this waits instead of
    // checking at once.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return controller.sidebarWindowController() == nullptr; }));
    video.send(std::nullopt);
    EXPECT_EQ(remote.calls.last(), QStringLiteral("disable"));
}

TEST(VideoSidebar, CollapsesToItsLatch)
{
    TVXVideoSidebarWindowController sidebar(nullptr, nullptr);
    sidebar.setDevice(TVXVideoCaptureDevice{QStringLiteral("V4L2: Camera"), TVXVideoCaptureDevice::Camera, 0});
    sidebar.show();
    // The expected frames are worked out from the screen the sidebar picks when no display is
    // given, so the test holds on any screen size.
    const QRect screen = TVXVideoSidebarWindowController::screenOf(std::nullopt)->first;
    EXPECT_EQ(sidebar.geometry(), TVXVideoSidebarWindowController::sidebarFrame(screen, false));
    sidebar.collapse();
    EXPECT_EQ(sidebar.geometry(), TVXVideoSidebarWindowController::sidebarFrame(screen, true));
    sidebar.uncollapse();
    EXPECT_EQ(sidebar.geometry().width(), 234);
    // Without a display, remote control cannot be turned on.
    sidebar.toggleRemoteControl(true);
    // The device is a camera, so the request is refused and the button falls back to unchecked.
    EXPECT_FALSE(sidebar.remoteControlButton()->isChecked());
}

namespace {

// The picker the sidebar's button opened, once it is on screen.
TVXSelectVideoCaptureDeviceViewController *openPicker()
{
    TVXSelectVideoCaptureDeviceViewController *picker = nullptr;
    // Polls the top-level widgets, since the picker is a window of its own and is not reached
    // through the sidebar. If none shows up in time the result is null, which the caller has to
    // check.
    TestSupport::waitUntil([&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<TVXSelectVideoCaptureDeviceViewController *>(window); shown && shown->isVisible())
                picker = shown;
        return picker != nullptr;
    });
    return picker;
}

// Returns the first button whose text matches exactly, including the ellipsis character, or null
// when there is none.
QPushButton *buttonNamed(QWidget *window, const QString &text)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// Each row opens the picker from the sidebar with one source in use, picks a source, and then
// checks three things: the setting of the picked type, the setting of the other type, and whether
// the softphone was asked to switch.
TEST(VideoSidebar, AChosenSourceIsRememberedOrForgottenAndTheSourceInUseChangesNothing)
{
    const TVXVideoCaptureDevice desk{QStringLiteral("V4L2Camera: Desk"), TVXVideoCaptureDevice::Camera, 0};
    const TVXVideoCaptureDevice room{QStringLiteral("V4L2Camera: Room"), TVXVideoCaptureDevice::Camera, 0};
    const TVXVideoCaptureDevice left{QStringLiteral("X11Screen-1: Left"), TVXVideoCaptureDevice::Screen, 1};
    const TVXVideoCaptureDevice right{QStringLiteral("X11Screen-2: Right"), TVXVideoCaptureDevice::Screen, 2};
    const QString cameraKey = QString::fromLatin1(CallWindowSettingsKeys::SelectedCameraDevice);
    const QString screenKey = QString::fromLatin1(CallWindowSettingsKeys::SelectedScreenCaptureDevice);
    struct Row {
        const char *name;
        TVXVideoCaptureDevice sent; // in use when the picker opens
        TVXVideoCaptureDevice picked;
        bool save;
        const char *button;
        // The setting for the picked source's type, and the one for the other type, which must
        // survive.
        QString key, otherKey;
        // False when the picked source is the one already being sent.
        bool asksSoftphone;
    };
    const Row rows[] = {
        {"another camera, remembered", desk, room, true, "Camera…", cameraKey, screenKey, true},
        {"another camera, not remembered", desk, room, false, "Camera…", cameraKey, screenKey, true},
        {"the camera in use, not remembered", desk, desk, false, "Camera…", cameraKey, screenKey, false},
        {"the camera in use, remembered", room, room, true, "Camera…", cameraKey, screenKey, false},
        {"another display, remembered", left, right, true, "Display…", screenKey, cameraKey, true},
        {"the display in use, not remembered", right, right, false, "Display…", screenKey, cameraKey, false},
        {"a display while a camera is sent", desk, left, false, "Display…", screenKey, cameraKey, true},
    };
    Settings *defaults = ServiceRegistry::userDefaults();
    for (const Row &row : rows) {
        // Both settings start with an earlier value, so an unticked row proves that the stored
        // choice is removed and not merely left unset. Picking Desk while Desk is sent still
        // forgets "Earlier camera", though the softphone is not asked.
        defaults->setValue(cameraKey, QStringLiteral("Earlier camera"));
        defaults->setValue(screenKey, QStringLiteral("Earlier display"));
        StandInVideo video;
        video.devices = {desk, room, left, right};
        TVXVideoAndRemoteControlController controller(nullptr, &video, nullptr);
        video.send(row.sent);
        ASSERT_NE(controller.sidebarWindowController(), nullptr) << row.name;
        QPushButton *button = buttonNamed(controller.sidebarWindowController(), QString::fromUtf8(row.button));
        ASSERT_NE(button, nullptr) << row.name;
        button->click();
        TVXSelectVideoCaptureDeviceViewController *picker = openPicker();
        ASSERT_NE(picker, nullptr) << row.name;
        // The index has to come from the picker's own list, which need not have the order of
        // video.devices.
        const int index = picker->devices().indexOf(row.picked);
        ASSERT_GE(index, 0) << row.name;
        // The box must be set before the selection, because selecting an item closes the picker.
        picker->saveSelectionCheckBox()->setChecked(row.save);
        picker->selectItemAt(index);
        EXPECT_TRUE(TestSupport::waitUntil([&] { return !picker->isVisible(); })) << row.name;

        if (row.save)
            EXPECT_EQ(defaults->stringForKey(row.key), row.picked.name) << row.name;
        else
            EXPECT_FALSE(defaults->contains(row.key)) << row.name;
        EXPECT_EQ(defaults->stringForKey(row.otherKey), row.otherKey == cameraKey ? "Earlier camera" : "Earlier display")
            << row.name << ": the other type's choice stays";
        if (row.asksSoftphone)
            EXPECT_EQ(video.chosen, (QList<std::optional<TVXVideoCaptureDevice>>{row.picked})) << row.name;
        else
            EXPECT_TRUE(video.chosen.isEmpty()) << row.name << ": the source in use is not set again";
    }
    // The settings object is shared through the registry, so the keys are removed to leave nothing
    // for other tests.
    defaults->removeObject(cameraKey);
    defaults->removeObject(screenKey);
}

TEST(VideoSidebar, TheStopCommandIsHeardFromTheRemoteControlModuleOnly)
{
    // The controller observes the module as the sender; without a module there is nothing to observe.
    const QString name = QString::fromLatin1(RemoteControlModuleDidReceiveStopScreenSharingCommandNotification);
    // Counts are compared with this starting value, since other objects in the process may be
    // observing as well.
    const int before = NotificationCenter::defaultCenter()->observerCount();
    {
        StandInVideo video;
        TVXVideoAndRemoteControlController withoutModule(nullptr, &video, nullptr);
        EXPECT_EQ(NotificationCenter::defaultCenter()->observerCount(), before);
    }
    RemoteControlLog remote;
    StandInVideo video;
    {
        TVXVideoAndRemoteControlController controller(&remote, &video, nullptr);
        EXPECT_EQ(NotificationCenter::defaultCenter()->observerCount(), before + 1);
    }
    EXPECT_EQ(NotificationCenter::defaultCenter()->observerCount(), before) << "removed with the controller";
}

namespace {

// Allows a difference of up to 11 in each channel, which absorbs small blending differences. Alpha
// is compared too, so a transparent corner does not pass for an opaque black one.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 && std::abs(a.blue() - b.blue()) < 12 &&
           std::abs(a.alpha() - b.alpha()) < 12;
}

} // namespace

TEST(VideoSidebar, DrawsTheBackgroundExpandedAndTheLatchCollapsed)
{
    TVXVideoSidebarWindowController sidebar(nullptr, nullptr);
    sidebar.setDevice(TVXVideoCaptureDevice{QStringLiteral("V4L2: Camera"), TVXVideoCaptureDevice::Camera, 0});
    sidebar.show();
    const QColor clear(0, 0, 0, 0);
    const QColor background = tvx_windowBackgroundColor();
    const QColor accent = tvx_selectedControlColor();
    // One pixel to look at in one of the two states. Negative coordinates keep a probe tied to the
    // right or bottom edge.
    struct Probe {
        const char *name;
        bool collapsed;
        int x, y; // negative: from the right or bottom edge
        QColor colour;
    };
    const Probe probes[] = {
        {"expanded: rounded top-left corner", false, 0, 0, clear},
        {"expanded: rounded bottom-left corner", false, 0, -1, clear},
        {"expanded: flush top-right corner", false, -1, 0, background},
        {"expanded: flush bottom-right corner", false, -1, -1, background},
        {"expanded: left edge, half way down", false, 1, 150, background},
        {"collapsed: accent stripe on the tab's left edge", true, 1, 16, accent},
        {"collapsed: tab beside the stripe", true, 4, 28, background},
        {"collapsed: rounded top-left corner of the tab", true, 0, 0, clear},
        {"collapsed: below the tab, left of the strip", true, 3, 150, clear},
        {"collapsed: the strip down the right edge", true, -2, 150, background},
        {"collapsed: the strip's flush bottom-right corner", true, -1, -1, background},
        {"collapsed: the strip's rounded bottom-left corner", true, -8, -1, clear},
    };
    for (const bool collapsed : {false, true}) {
        collapsed ? sidebar.collapse() : sidebar.uncollapse();
        // grab() paints the widget into a picture of its own, so whatever lies behind the window
        // on screen does not show through the clear corners.
        const QImage picture = sidebar.grab().toImage();
        // The probes are placed for these widths, so a wrong width stops the test before pixels
        // are read.
        ASSERT_EQ(picture.width(), collapsed ? 34 : 234);
        for (const Probe &probe : probes) {
            if (probe.collapsed != collapsed)
                continue;
            // For example, -2 on the collapsed picture becomes 34 - 2 = 32, and -1 on the expanded
            // one becomes 234 - 1 = 233.
            const int x = probe.x < 0 ? picture.width() + probe.x : probe.x;
            const int y = probe.y < 0 ? picture.height() + probe.y : probe.y;
            const QColor seen = picture.pixelColor(x, y);
            EXPECT_TRUE(near(seen, probe.colour)) << probe.name << ": " << seen.name(QColor::HexArgb).toStdString();
        }
    }
}

TEST(RemoteControlToolbar, CollapsesToAPaintedLatchThatKeepsItsClicks)
{
    VideoRemoteControlToolbarViewController toolbar;
    toolbar.show();
    toolbar.expand(); // already expanded: stays so
    EXPECT_FALSE(toolbar.isCollapsed());
    EXPECT_EQ(toolbar.backgroundView()->height(), VideoRemoteControlToolbarViewController::ToolbarHeight);
    EXPECT_TRUE(toolbar.latchView()->isHidden());
    toolbar.collapse();
    EXPECT_TRUE(toolbar.isCollapsed());
    EXPECT_TRUE(toolbar.backgroundView()->isHidden());
    // The latch must really be showing before it is grabbed and clicked below.
    ASSERT_TRUE(toolbar.latchView()->isVisible());

    const QImage latch = toolbar.latchView()->grab().toImage();
    const int w = latch.width(), h = latch.height();
    // Positions follow the latch's own size. This one is the row just above the last, in the
    // middle.
    EXPECT_TRUE(near(latch.pixelColor(w / 2, h - 2), tvx_selectedControlColor())) << "the accent line along the bottom";
    EXPECT_TRUE(near(latch.pixelColor(4, h / 2), tvx_windowBackgroundColor())) << "the latch's fill";
    // The outline only has to be more than 8 lightness steps darker than the fill: with a fill of
    // 240 it must lie below 232.
    EXPECT_LT(latch.pixelColor(w / 2, 0).lightness(), tvx_windowBackgroundColor().lightness() - 8) << "the faint outline";

    // A click on the latch expands the toolbar and reaches nothing under it.
    toolbar.latchView()->click();
    EXPECT_FALSE(toolbar.isCollapsed());
    EXPECT_TRUE(toolbar.latchView()->isHidden());
}
