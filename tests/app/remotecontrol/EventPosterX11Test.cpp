// The poster on a virtual X display through XTest: what a recording client of the display receives.
#include "EventPoster.h"
#include "RecordingXClient.h"
#include "X11EventPosterBackend.h"
#include "X11ScreenSource.h"
#include "XvfbServer.h"

#include "TestSupport.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
// After the test framework: X11's macros (None) clash with its names.
#include <X11/X.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

using Kind = RemoteControlEvent::Kind;
using Button = RemoteControlEvent::Button;
using Event = RecordingXClient::Event;
using TestSupport::waitUntil;

std::unique_ptr<EventPoster> posterOn(const XvfbServer &xvfb, quint32 display)
{
    return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display,
                                         std::make_unique<X11EventPosterBackend>(xvfb.displayName()));
}

bool has(const QList<Event> &events, int type, unsigned detail, QPoint root = {-1, -1}, int screen = -1)
{
    return std::any_of(events.begin(), events.end(), [&](const Event &e) {
        return e.type == type && e.detail == detail && (root == QPoint(-1, -1) || e.root == root) &&
               (screen < 0 || e.screen == screen);
    });
}

bool hasKey(const QList<Event> &events, int type, unsigned long keysym)
{
    return std::any_of(events.begin(), events.end(), [&](const Event &e) { return e.type == type && e.keysym == keysym; });
}

} // namespace

// Two RandR monitors side by side on the first X screen and a second X screen: each display's clicks land on it,
// at the frame's point with the capture's fit undone.
TEST(EventPosterOnX, ClicksDragsAndWheelLandOnTheSharedDisplay)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(3840, 1080), QSize(1024, 768)}, &error)) << error.toStdString();
    X11ScreenSource::setDisplayName(xvfb.displayName());
    ASSERT_TRUE(xvfb.setMonitor(QStringLiteral("Left"), QRect(0, 0, 1920, 1080), true));
    ASSERT_TRUE(xvfb.setMonitor(QStringLiteral("Right"), QRect(1920, 0, 1920, 1080), false));
    const auto screens = X11ScreenSource::screens();
    const auto right =
        std::find_if(screens.begin(), screens.end(), [](const auto &s) { return s.monitor == QLatin1String("Right"); });
    const auto second = std::find_if(screens.begin(), screens.end(), [](const auto &s) { return s.screen == 1; });
    ASSERT_NE(right, screens.end());
    ASSERT_NE(second, screens.end());
    RecordingXClient client(xvfb.displayName());
    ASSERT_TRUE(client.start(0, QRect(0, 0, 3840, 1080)));
    ASSERT_TRUE(client.start(1, QRect(0, 0, 1024, 768)));

    auto poster = posterOn(xvfb, quint32(right->number));
    poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {100, 200}, Button::Left));
    poster->post(RemoteControlEvent::mouse(Kind::MouseMoved, {110, 210}));
    poster->post(RemoteControlEvent::mouse(Kind::MouseUp, {120, 220}, Button::Left));
    poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {1920, 1080}, Button::Right));
    poster->post(RemoteControlEvent::mouse(Kind::MouseUp, {1920, 1080}, Button::Right));
    // Two notches up, one to the right: vertical first.
    poster->post(RemoteControlEvent::scrollWheel(-15, 30));
    ASSERT_TRUE(client.waitFor([](const QList<Event> &e) { return has(e, ButtonRelease, 7); })) << client.events().size();
    const QList<Event> events = client.events();
    EXPECT_TRUE(has(events, ButtonPress, 1, QPoint(2020, 200), 0));
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Event &e) {
        return e.type == MotionNotify && e.root == QPoint(2030, 210) && (e.state & Button1Mask);
    }));
    EXPECT_TRUE(has(events, ButtonRelease, 1, QPoint(2040, 220)));
    // The frame's far corner is the monitor's last pixel, not the next monitor.
    EXPECT_TRUE(has(events, ButtonPress, 3, QPoint(3839, 1079)));
    QList<unsigned> wheel;
    for (const Event &e : events)
        if (e.type == ButtonPress && e.detail >= 4)
            wheel.append(e.detail);
    EXPECT_EQ(wheel, (QList<unsigned>{4, 4, 7}));

    // The second X screen, 1024 x 768: the 4:3 picture fills the frame's middle.
    poster = posterOn(xvfb, quint32(second->number));
    poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {960, 540}, Button::Other));
    poster->post(RemoteControlEvent::mouse(Kind::MouseUp, {960, 540}, Button::Other));
    ASSERT_TRUE(client.waitFor([](const QList<Event> &e) { return has(e, ButtonRelease, 2); }));
    EXPECT_TRUE(has(client.events(), ButtonPress, 2, QPoint(512, 384), 1)) << [&] {
        std::string all;
        for (const Event &e : client.events())
            all += std::to_string(e.type) + ":" + std::to_string(e.detail) + "@" + std::to_string(e.root.x()) + "," +
                   std::to_string(e.root.y()) + "/" + std::to_string(e.screen) + " ";
        return all;
    }();

    // The monitor moves: the poster follows the display's new place.
    poster = posterOn(xvfb, quint32(right->number));
    ASSERT_TRUE(xvfb.deleteMonitor(QStringLiteral("Right")));
    ASSERT_TRUE(xvfb.setMonitor(QStringLiteral("Right"), QRect(1920, 0, 960, 540), false));
    ASSERT_TRUE(
        client.waitFor([&](const QList<Event> &) { return poster->displayBounds() == QRectF(1920, 0, 960, 540); }, 20000));
    poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {960, 540}, Button::Left));
    poster->post(RemoteControlEvent::mouse(Kind::MouseUp, {960, 540}, Button::Left));
    ASSERT_TRUE(client.waitFor([](const QList<Event> &e) { return has(e, ButtonPress, 1, QPoint(2400, 270)); }));
}

// Keys by keysym: a letter, a shifted letter, a character the keyboard has no key for (typed through a spare key,
// which is given back when the poster goes), and a change of modifiers alone.
TEST(EventPosterOnX, KeysReachTheFocusedClient)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(1280, 720)}, &error)) << error.toStdString();
    X11ScreenSource::setDisplayName(xvfb.displayName());
    const auto screens = X11ScreenSource::screens();
    ASSERT_FALSE(screens.isEmpty());
    RecordingXClient client(xvfb.displayName());
    ASSERT_TRUE(client.start(0, QRect(0, 0, 1280, 720)));
    auto poster = posterOn(xvfb, quint32(screens.first().number));

    poster->post(RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("a"), 0));
    poster->post(RemoteControlEvent::key(Kind::KeyUp, QStringLiteral("a"), 0));
    poster->post(RemoteControlEvent::key(Kind::KeyDown, QString::fromUtf8("é"), 0));
    poster->post(RemoteControlEvent::key(Kind::KeyUp, QString::fromUtf8("é"), 0));
    poster->post(RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("B"), RemoteControlEvent::ShiftFlag));
    poster->post(RemoteControlEvent::key(Kind::KeyUp, QStringLiteral("B"), RemoteControlEvent::ShiftFlag));
    poster->post(
        RemoteControlEvent::key(Kind::KeyDown, QString(), RemoteControlEvent::ShiftFlag | RemoteControlEvent::ControlFlag));
    poster->post(
        RemoteControlEvent::key(Kind::KeyUp, QString(QChar(RemoteControlEvent::ControlKey)), RemoteControlEvent::ShiftFlag));
    poster->post(RemoteControlEvent::key(Kind::KeyUp, QString(), 0));
    ASSERT_TRUE(client.waitFor([](const QList<Event> &e) { return hasKey(e, KeyRelease, XK_Shift_L); }));
    const QList<Event> events = client.events();
    EXPECT_TRUE(hasKey(events, KeyPress, XK_a));
    EXPECT_TRUE(hasKey(events, KeyRelease, XK_a));
    EXPECT_TRUE(hasKey(events, KeyPress, XK_eacute));
    EXPECT_TRUE(hasKey(events, KeyRelease, XK_eacute));
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const Event &e) { return e.type == KeyPress && e.keysym == XK_B && (e.state & ShiftMask); }));
    EXPECT_TRUE(hasKey(events, KeyPress, XK_Control_L));
    EXPECT_TRUE(hasKey(events, KeyRelease, XK_Control_L));
    EXPECT_TRUE(hasKey(events, KeyPress, XK_Shift_L));

    poster.reset();
    Display *display = XOpenDisplay(xvfb.displayName().toLocal8Bit().constData());
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(XKeysymToKeycode(display, XK_eacute), 0);
    XCloseDisplay(display);
}

// A display that goes away while the poster posts to it, and the screen detection reads it on a thread of its own,
// leaves the process running: Xlib must not end it. The poster lets the display go and drops the partner's events
// after; when a display answers again, it posts there. Each round stops the server at another moment of its work.
TEST(EventPosterOnX, ADisplayThatGoesAwayWhileInUseLeavesTheProcessRunning)
{
    EventPosterBackend::MouseEvent move;
    move.type = RemoteControlEvent::MouseMovedEventType;
    const auto post = [&](X11EventPosterBackend &backend, int i) {
        move.point = QPointF(i % 600, i % 400);
        backend.postMouseEvent(move);
        const QString character(QChar(i % 2 ? u'\u00e9' : u'q'));
        backend.postKeyEvent(RemoteControlEvent::KeyDownType, RemoteControlEvent::ShiftFlag, character);
        backend.postKeyEvent(RemoteControlEvent::KeyUpType, 0, character);
        backend.postScrollWheelEvent(30, 0);
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        XvfbServer xvfb;
        QString error;
        ASSERT_TRUE(xvfb.start({QSize(640, 480)}, &error)) << error.toStdString();
        X11ScreenSource::setDisplayName(xvfb.displayName());
        X11EventPosterBackend backend; // the display screen capture reads
        ASSERT_TRUE(backend.isOpen());
        std::atomic_bool stop{false};
        std::thread detection([&] {
            while (!stop)
                X11ScreenSource::screens();
        });
        int posted = 0;
        for (; posted < round * 40; ++posted)
            post(backend, posted);
        xvfb.stop();
        EXPECT_TRUE(waitUntil(
            [&] {
                post(backend, posted++);
                return !backend.isOpen();
            },
            20000));
        stop = true;
        detection.join();
        post(backend, posted);
        EXPECT_FALSE(backend.isOpen());

        if (round == 0) {
            XvfbServer again;
            ASSERT_TRUE(again.start({QSize(320, 240)}, &error)) << error.toStdString();
            X11ScreenSource::setDisplayName(again.displayName());
            ASSERT_TRUE(waitUntil([&] { return backend.isOpen(); }, 20000));
            EXPECT_EQ(backend.display(0)->bounds, QRectF(0, 0, 320, 240));
            post(backend, posted);
        }
        X11ScreenSource::setDisplayName({});
    }
}
