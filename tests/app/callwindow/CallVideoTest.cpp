// The partner's video in a call window: the render views, the content view's remote-control input, the inline area
// and the video window with its toolbar, against stand-ins of the softphone's video and the remote-control module on
// the offscreen platform.
#include "CallVideoServices.h"
#include "CallVideoViewController.h"
#include "CallVideoViewModel.h"
#include "CallWindowTestSupport.h"
#include "ClientContext.h"
#include "NotificationCenter.h"
#include "RemoteControlEvent.h"
#include "RenderView.h"
#include "TVXSIPController.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"
#include "VideoDisplay.h"
#include "VideoRemoteControlToolbar.h"
#include "VideoWindowController.h"
#include "VideoWrapperView.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// The remote-control module as the video parts use it, recording what they ask.
class RecordingRemoteControl : public RemoteControlModuleProtocol {
public:
    QSet<QString> enabled;
    QStringList subscriptions; // "+jid", "-jid"
    QStringList sent;          // "jid: description"
    QSet<QString> enabledJIDs() const override { return enabled; }
    void subscribe(const QString &jid) override { subscriptions.append(QStringLiteral("+") + jid); }
    void unsubscribe(const QString &jid) override { subscriptions.append(QStringLiteral("-") + jid); }
    void send(const RemoteControlEvent &event, const QString &jid) override
    {
        sent.append(jid + QStringLiteral(": ") + event.description());
    }
    bool isRemoteControlEnabled() const override { return false; }
    void enableRemoteControl(quint32) override {}
    void disableRemoteControl() override {}
    void allow(const QSet<QString> &jids)
    {
        enabled = jids;
        NotificationCenter::defaultCenter()->post(QString::fromLatin1(RemoteControlModuleEnabledJIDsDidChangeNotification));
    }
};

// The softphone's video: which calls receive video, with a frame sink each.
class StandInReceivedVideo : public SoftphoneVideo {
public:
    QHash<QString, std::shared_ptr<TVXVideoFrameSink>> sinks;
    QSet<QString> sendingCalls;
    bool isSendingVideo() const override { return !sendingCalls.isEmpty(); }
    QList<TVXVideoCaptureDevice> videoCaptureDevices() const override { return {}; }
    std::optional<TVXVideoCaptureDevice> videoCaptureDevice() const override { return std::nullopt; }
    void setVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &) override {}
    bool isSendingVideo(const QString &sipCallID) const override { return sendingCalls.contains(sipCallID); }
    std::shared_ptr<TVXVideoFrameSink> receivedVideoSink(const QString &sipCallID) const override
    {
        return sinks.value(sipCallID);
    }
    // The partner's video of a call starts (a sink with a frame of size) or stops (none).
    void receive(const QString &sipCallID, std::shared_ptr<TVXVideoFrameSink> sink)
    {
        sinks.insert(sipCallID, std::move(sink));
        NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerVideoStateDidChangeNotification), nullptr,
                                                  {{QStringLiteral("callID"), sipCallID}});
    }
};

// A frame sink with one grey frame of size shown.
std::shared_ptr<TVXVideoFrameSink> sinkWithFrame(QSize size)
{
    const auto sink = TVXVideoFrameSink::create();
    std::vector<uint8_t> y(size_t(size.width()) * size.height(), 128), uv(y.size() / 4, 128);
    const uint8_t *planes[3] = {y.data(), uv.data(), uv.data()};
    const int strides[3] = {size.width(), size.width() / 2, size.width() / 2};
    sink->deliver(planes, strides, size);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sink->presentedFrames() == 1; }));
    return sink;
}

class CallVideoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClientContext::program().setService<SoftphoneVideo>(&video);
        ClientContext::program().setService<RemoteControlModuleProtocol>(&remote);
    }
    void TearDown() override
    {
        ClientContext::program().setService<SoftphoneVideo>(nullptr);
        ClientContext::program().setService<RemoteControlModuleProtocol>(nullptr);
    }
    StandInCallServices services;
    StandInReceivedVideo video;
    RecordingRemoteControl remote;
};

} // namespace

TEST(RenderViews, FramesAreCopiedAndOnlyWholeFramesShow)
{
    RenderViewCoreGraphics view;
    std::vector<uint32_t> pixels(4 * 2, 0xff102030);
    // No size yet: nothing shows, nothing fails.
    view.setBuffer(reinterpret_cast<const uchar *>(pixels.data()));
    EXPECT_TRUE(view.currentFrame().isNull());
    view.setVideoSize(QSizeF(4, 2));
    view.setBuffer(reinterpret_cast<const uchar *>(pixels.data()));
    pixels.assign(pixels.size(), 0xffffffff); // the caller's memory changes after the call
    EXPECT_EQ(view.currentFrame().size(), QSize(4, 2));
    EXPECT_EQ(view.currentFrame().pixel(3, 1), 0xff102030);
    EXPECT_EQ(view.buffer(), nullptr);
    // A null buffer and a 0 x 0 frame keep the last frame.
    view.setBuffer(nullptr);
    view.setVideoSize(QSizeF(0, 0));
    view.setBuffer(reinterpret_cast<const uchar *>(pixels.data()));
    EXPECT_EQ(view.currentFrame().pixel(0, 0), 0xff102030);
    // A new size: the next frame is read with it.
    std::vector<uint32_t> larger(8 * 4, 0xff00ff00);
    view.setVideoSize(QSizeF(8, 4));
    view.setBuffer(reinterpret_cast<const uchar *>(larger.data()));
    EXPECT_EQ(view.currentFrame().size(), QSize(8, 4));
    // Offscreen there is no GL: the factory makes the QPainter view.
    std::unique_ptr<RenderView> made(TVXCreateVideoRenderView({}));
    EXPECT_NE(dynamic_cast<RenderViewCoreGraphics *>(made.get()), nullptr);
}

TEST(RenderViews, ConversionAndLatestFrameWins)
{
    // Studio-range black, white and a red.
    const struct {
        uint8_t y, u, v;
        QRgb bgra;
    } table[] = {{16, 128, 128, qRgb(0, 0, 0)}, {235, 128, 128, qRgb(255, 255, 255)}, {81, 90, 240, qRgb(255, 0, 0)}};
    for (const auto &row : table) {
        std::vector<uint8_t> y(4, row.y), u(1, row.u), v(1, row.v), out(16);
        const uint8_t *planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {2, 1, 1};
        VideoDisplay::convertI420ToBGRA(planes, strides, QSize(2, 2), out.data());
        const QColor got(out[2], out[1], out[0]);
        const QColor want(row.bgra);
        EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) + std::abs(got.blue() - want.blue()), 6)
            << int(row.y);
        EXPECT_EQ(out[3], 255);
    }

    // Three frames before the main thread looks: one is shown, the last.
    const auto sink = TVXVideoFrameSink::create();
    RenderViewCoreGraphics view;
    TVXShowVideoFrames(&view, sink);
    QSignalSpy presented(sink.get(), &TVXVideoFrameSink::framePresented);
    for (uint8_t luma : {16, 128, 235}) {
        std::vector<uint8_t> y(16 * 8, luma), uv(16 * 8 / 4, 128);
        const uint8_t *planes[3] = {y.data(), uv.data(), uv.data()};
        const int strides[3] = {16, 8, 8};
        sink->deliver(planes, strides, QSize(16, 8));
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return presented.size() == 1; }));
    EXPECT_EQ(sink->presentedFrames(), 1u);
    EXPECT_EQ(view.currentFrame().pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(view.videoSize(), QSizeF(16, 8));
    EXPECT_EQ(sink->frameSize(), QSize(16, 8));
    EXPECT_EQ(TVXVideoFrameSink::fromWindowID(sink->windowID()), sink);
    // A view shown with the sink later starts with its latest frame.
    RenderViewCoreGraphics later;
    TVXShowVideoFrames(&later, sink);
    EXPECT_EQ(later.currentFrame().pixel(5, 5), qRgb(255, 255, 255));
}

TEST_F(CallVideoTest, WrapperViewMapsPointsAndTurnsInputIntoEvents)
{
    VideoWindowViewModel window(QStringLiteral("erika@example.com/desk"));
    VideoWrapperView wrapper;
    wrapper.resize(640, 360);
    wrapper.setViewModel(window.videoWrapperViewViewModel());
    auto *render = new RenderViewCoreGraphics;
    wrapper.setVideoView(render);
    wrapper.show();

    // Before the partner allows control nothing goes out.
    QTest::mouseClick(&wrapper, Qt::LeftButton, {}, QPoint(320, 180));
    EXPECT_TRUE(remote.sent.isEmpty());
    window.setRemoteControlEnabled(true);

    // Without a frame size no mouse events; keys and the wheel do go.
    QTest::mouseClick(&wrapper, Qt::LeftButton, {}, QPoint(320, 180));
    // Control-A as X11 gives it: the control character, with the Control modifier.
    QKeyEvent controlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QKeyEvent controlAUp(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QApplication::sendEvent(&wrapper, &controlA);
    QApplication::sendEvent(&wrapper, &controlAUp);
    EXPECT_EQ(remote.sent, (QStringList{QStringLiteral("erika@example.com/desk: keyDown \"a\" 0x40000"),
                                        QStringLiteral("erika@example.com/desk: keyUp \"a\" 0x40000")}));
    remote.sent.clear();

    render->setVideoSize(QSizeF(1920, 1080));
    QTest::mousePress(&wrapper, Qt::LeftButton, {}, QPoint(320, 180));
    QMouseEvent corner(QEvent::MouseButtonRelease, QPointF(0, 0), Qt::RightButton, Qt::NoButton, {});
    QApplication::sendEvent(&wrapper, &corner);
    QMouseEvent drag(QEvent::MouseMove, QPointF(700, -10), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&wrapper, &drag);
    EXPECT_EQ(remote.sent, (QStringList{QStringLiteral("erika@example.com/desk: mouseDown left 960,540"),
                                        QStringLiteral("erika@example.com/desk: mouseUp right 0,0"),
                                        QStringLiteral("erika@example.com/desk: mouseMoved 2100,-30")}));
    remote.sent.clear();

    // Keys: Return, Shift down and up, typed text.
    QTest::keyClick(&wrapper, Qt::Key_Return);
    QKeyEvent shiftDown(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    QKeyEvent shiftUp(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(&wrapper, &shiftDown);
    QApplication::sendEvent(&wrapper, &shiftUp);
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("ab"));
    QApplication::sendEvent(&wrapper, &typed);
    EXPECT_EQ(remote.sent.mid(0, 4), (QStringList{QStringLiteral("erika@example.com/desk: keyDown \"\\u000d\" 0x0"),
                                                  QStringLiteral("erika@example.com/desk: keyUp \"\\u000d\" 0x0"),
                                                  QStringLiteral("erika@example.com/desk: keyDown \"\\u0010\" 0x20000"),
                                                  QStringLiteral("erika@example.com/desk: keyUp \"\\u0010\" 0x0")}));
    EXPECT_EQ(remote.sent.mid(4), (QStringList{QStringLiteral("erika@example.com/desk: keyDown \"a\" 0x0"),
                                               QStringLiteral("erika@example.com/desk: keyUp \"a\" 0x0"),
                                               QStringLiteral("erika@example.com/desk: keyDown \"b\" 0x0"),
                                               QStringLiteral("erika@example.com/desk: keyUp \"b\" 0x0")}));
    remote.sent.clear();

    // The acute dead key, then "e": one composed letter; then "x", which does not combine.
    const auto press = [&](int key, const QString &text, QEvent::Type type = QEvent::KeyPress) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(&wrapper, &event);
    };
    press(Qt::Key_Dead_Acute, QString());
    press(Qt::Key_Dead_Acute, QString(), QEvent::KeyRelease);
    press(Qt::Key_E, QStringLiteral("e"));
    press(Qt::Key_E, QStringLiteral("e"), QEvent::KeyRelease);
    EXPECT_EQ(remote.sent, (QStringList{QStringLiteral("erika@example.com/desk: keyDown \"\u00e9\" 0x0"),
                                        QStringLiteral("erika@example.com/desk: keyUp \"e\" 0x0")}));
    remote.sent.clear();
    press(Qt::Key_Dead_Acute, QString());
    press(Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(remote.sent, (QStringList{QStringLiteral("erika@example.com/desk: keyDown \"\u00b4\" 0x0"),
                                        QStringLiteral("erika@example.com/desk: keyUp \"\u00b4\" 0x0"),
                                        QStringLiteral("erika@example.com/desk: keyDown \"x\" 0x0"),
                                        QStringLiteral("erika@example.com/desk: keyUp \"x\" 0x0")}));
    remote.sent.clear();

    // A plain move over a control of an overlay is not sent; over the overlay's background it is.
    auto *overlay = new QWidget(&wrapper);
    overlay->setGeometry(200, 0, 240, 44);
    auto *button = new QPushButton(QStringLiteral("x"), overlay);
    button->setGeometry(10, 10, 40, 20);
    overlay->show();
    QMouseEvent overButton(QEvent::MouseMove, QPointF(220, 20), Qt::NoButton, Qt::NoButton, {});
    QMouseEvent overBackground(QEvent::MouseMove, QPointF(400, 40), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&wrapper, &overButton);
    QApplication::sendEvent(&wrapper, &overBackground);
    EXPECT_EQ(remote.sent, QStringList{QStringLiteral("erika@example.com/desk: mouseMoved 1200,120")});
}

TEST_F(CallVideoTest, VideoStartsInlineMovesToItsWindowAndBack)
{
    services.calls.softphone.ring(QStringLiteral("c1")); // SIP call "sip-1"
    CallVideoViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateConnected,
                                        {{YXPCallKeyJabberID, QStringLiteral("erika@example.com/desk")}}));
    EXPECT_EQ(remote.subscriptions, QStringList{QStringLiteral("+erika@example.com/desk")});
    CallVideoViewController area;
    area.setViewModel(&model);
    EXPECT_TRUE(area.isHidden());

    // The partner's video starts: inline, 190 points, in a render view of the call's frame sink.
    const auto sink = sinkWithFrame(QSize(1280, 720));
    video.receive(QStringLiteral("sip-1"), sink);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return area.videoSink() == sink.get() && area.videoView(); }));
    QPointer<QWidget> render = area.videoView();
    ASSERT_NE(area.renderView(), nullptr);
    EXPECT_EQ(area.renderView()->currentFrame().size(), QSize(1280, 720));
    EXPECT_FALSE(area.isHidden());
    EXPECT_EQ(area.areaHeight(), 190);
    EXPECT_EQ(render->parentWidget(), &area);

    // Collapsed, then the bar's window button: in the window, the area takes no room.
    area.controlsViewController()->toggleViedeoButton()->click();
    EXPECT_EQ(area.areaHeight(), 20);
    area.controlsViewController()->windowButton()->click();
    ASSERT_NE(area.videoWindowController(), nullptr);
    EXPECT_EQ(area.areaHeight(), 0);
    EXPECT_TRUE(area.videoWindowController()->window()->isVisible());
    EXPECT_EQ(render->parentWidget(), area.videoWindowController()->wrapperView());
    EXPECT_FALSE(area.controlsViewController()->toggleViedeoButton()->isChecked());
    // The window took the video's aspect.
    const QSize content = area.videoWindowController()->wrapperView()->size();
    EXPECT_NEAR(double(content.width()) / content.height(), 16.0 / 9.0, 0.02);

    // Closing the window brings the video back inline.
    area.videoWindowController()->close();
    EXPECT_EQ(render->parentWidget(), &area);
    EXPECT_EQ(area.areaHeight(), 190);

    // The partner allows remote control (a JID differing only by resource): into the window, with the toolbar.
    remote.allow({QStringLiteral("erika@example.com/laptop")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.isRemoteControlEnabled(); }));
    EXPECT_EQ(area.areaHeight(), 0);
    VideoWindowController *window = area.videoWindowController();
    EXPECT_TRUE(window->window()->isVisible());
    ASSERT_NE(window->toolbarViewController(), nullptr);
    // Expanded or collapsed to its latch, the toolbar hangs centred from the top of the video.
    for (const bool collapsed : {true, false}) {
        VideoRemoteControlToolbarViewController *toolbar = window->toolbarViewController();
        collapsed ? toolbar->collapse() : toolbar->expand();
        const QWidget *wrapper = window->wrapperView();
        const QPoint expected = wrapper->mapToGlobal(QPoint((wrapper->width() - toolbar->width()) / 2, 0));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return toolbar->pos() == expected; })) << (collapsed ? "collapsed" : "expanded");
    }
    window->selectScreen();
    window->disableRemoteControl();
    EXPECT_EQ(window->toolbarViewController(), nullptr);
    EXPECT_EQ(remote.sent, (QStringList{QStringLiteral("erika@example.com/desk: command switchscreen"),
                                        QStringLiteral("erika@example.com/desk: command cancelremotecontrol")}));
    // Turned on again: a fresh toolbar; stop screen sharing closes the window and the video comes back inline.
    remote.allow({});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !model.isRemoteControlEnabled(); }));
    remote.allow({QStringLiteral("erika@example.com")});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window->toolbarViewController() != nullptr; }));
    window->disableScreenSharing();
    EXPECT_EQ(remote.sent.last(), QStringLiteral("erika@example.com/desk: command cancelscreensharing"));
    EXPECT_FALSE(window->window()->isVisible());
    EXPECT_EQ(area.areaHeight(), 190);

    // The video stops while in the window: the window closes and the area hides.
    area.moveVideoToWindow();
    video.receive(QStringLiteral("sip-1"), nullptr);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return area.videoView() == nullptr; }));
    EXPECT_TRUE(area.isHidden());
    EXPECT_FALSE(window->window()->isVisible());

    // A new video while collapsed starts expanded.
    area.collapseVideo();
    const auto second = sinkWithFrame(QSize(640, 480));
    video.receive(QStringLiteral("sip-1"), second);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return area.videoSink() == second.get() && area.videoView(); }));
    EXPECT_EQ(area.renderView()->currentFrame().size(), QSize(640, 480));
    EXPECT_EQ(area.areaHeight(), 190);
}

// The partner's video of a softphone call matched to the window's call only after the area was bound (or of the
// call that takes the window's place) shows with the record that brings it, without waiting for a video change.
TEST_F(CallVideoTest, VideoOfALaterMatchedCallShowsWithItsRecord)
{
    const CallRecord call = callRecord(QStringLiteral("c1"), YXPCallStateConnected);
    CallVideoViewModel model(call);
    CallVideoViewController area;
    area.setViewModel(&model);
    const auto sink = sinkWithFrame(QSize(640, 480));
    video.sinks.insert(QStringLiteral("sip-1"), sink);
    EXPECT_EQ(area.videoSink(), nullptr);
    services.calls.softphone.ring(QStringLiteral("c1")); // SIP call "sip-1"
    model.setCall(call);
    EXPECT_EQ(area.videoSink(), sink.get());
}

TEST_F(CallVideoTest, WindowModelFeedsItsWrapperAndSendsOnlyWhenAllowed)
{
    VideoWindowViewModel window(QStringLiteral("a@x"));
    window.setRemoteControlEnabled(true); // before the wrapper model was read
    EXPECT_TRUE(window.videoWrapperViewViewModel()->isRemoteControlEnabled());
    EXPECT_EQ(window.videoWrapperViewViewModel()->jid(), QStringLiteral("a@x"));
    window.setJid(QStringLiteral("b@x"));
    EXPECT_EQ(window.videoWrapperViewViewModel()->jid(), QStringLiteral("b@x"));
    window.setRemoteControlEnabled(false);
    window.sendRemoteControlEvent(RemoteControlEvent::scrollWheel(1, 2));
    EXPECT_TRUE(remote.sent.isEmpty());
    // The modifier table both ways.
    EXPECT_EQ(RemoteControlEvent::modifierFlagsFromQt(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier),
              RemoteControlEvent::ControlFlag | RemoteControlEvent::OptionFlag | RemoteControlEvent::CommandFlag);
    EXPECT_EQ(RemoteControlEvent::qtModifiersFromFlags(RemoteControlEvent::ShiftFlag | RemoteControlEvent::CommandFlag),
              Qt::ShiftModifier | Qt::MetaModifier);
}
