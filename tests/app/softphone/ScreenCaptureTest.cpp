// Screen sharing on a real virtual X server: the screens as video sources, the captured picture, and a display
// that goes away.
#include "Log.h"
#include "TVXSIPController.h"
#include "TestSupport.h"
#include "X11Connections.h"
#include "X11ScreenSource.h"
#include "XvfbServer.h"

#include <QColor>
#include <QCoreApplication>
#include <QRect>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <fcntl.h>
#include <sys/un.h>

using TestSupport::waitUntil;

namespace {

struct Yuv {
    int y, u, v;
};

// BT.601 studio range, as the capture converts.
Yuv yuvOf(QColor c)
{
    const int r = c.red(), g = c.green(), b = c.blue();
    return {((66 * r + 129 * g + 25 * b + 128) >> 8) + 16, ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128,
            ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128};
}

// One pixel of an I420 picture of size canvas, planes packed.
Yuv pixelAt(const std::vector<uint8_t> &frame, QSize canvas, int x, int y)
{
    const size_t luma = size_t(canvas.width()) * canvas.height();
    const size_t chroma = size_t(y / 2) * (canvas.width() / 2) + x / 2;
    return {frame[size_t(y) * canvas.width() + x], frame[luma + chroma], frame[luma + luma / 4 + chroma]};
}

void expectNear(Yuv actual, Yuv expected, const std::string &where)
{
    EXPECT_NEAR(actual.y, expected.y, 3) << where;
    EXPECT_NEAR(actual.u, expected.u, 3) << where;
    EXPECT_NEAR(actual.v, expected.v, 3) << where;
}

const Yuv Black{16, 128, 128};

// Reads the newest picture of a slot into a packed buffer.
std::vector<uint8_t> readSlot(const VideoFrameSlot &slot, uint64_t *count = nullptr)
{
    std::vector<uint8_t> frame = slot.blackFrame();
    const int w = slot.size().width(), h = slot.size().height();
    uint8_t *planes[3] = {frame.data(), frame.data() + size_t(w) * h, frame.data() + size_t(w) * h * 5 / 4};
    const int strides[3] = {w, w / 2, w / 2};
    const uint64_t n = slot.read(planes, strides);
    if (count)
        *count = n;
    return frame;
}

// A display of its own that passes its clients' connections on to a real display and cuts one (both ways, as a server
// that stops does) when its client asks whether the server has a given extension. Listens on the abstract socket that
// clients try first; one connection at a time.
class CuttingDisplay {
public:
    CuttingDisplay(const QString &target, QByteArray extension) : m_extension(std::move(extension))
    {
        m_target = target.mid(1).toInt();
        const int first = 100000 + int(QCoreApplication::applicationPid() % 1200) * 50;
        for (int number = first; number < first + 50 && m_listener < 0; ++number) {
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const auto [address, length] = abstractAddress(number);
            if (bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 && ::listen(fd, 4) == 0) {
                m_listener = fd;
                m_displayName = QStringLiteral(":%1").arg(number);
            } else {
                ::close(fd);
            }
        }
        if (m_listener >= 0 && pipe2(m_stop, O_CLOEXEC) == 0)
            m_thread = std::thread([this] { run(); });
    }
    ~CuttingDisplay()
    {
        if (m_thread.joinable()) {
            (void)!write(m_stop[1], "x", 1);
            m_thread.join();
            ::close(m_stop[0]);
            ::close(m_stop[1]);
        }
        if (m_listener >= 0)
            ::close(m_listener);
    }
    CuttingDisplay(const CuttingDisplay &) = delete;
    CuttingDisplay &operator=(const CuttingDisplay &) = delete;

    // ":N", empty when no socket could be had.
    QString displayName() const { return m_displayName; }
    bool hasCut() const { return m_cut; }

private:
    static std::pair<sockaddr_un, socklen_t> abstractAddress(int number)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const int written = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", number);
        return {address, socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(written))};
    }

    // Waits until some of fds have input (or are closed); false once the test ends this display.
    bool waitFor(std::initializer_list<int> fds, std::vector<int> *ready) const
    {
        std::vector<pollfd> polled{{m_stop[0], POLLIN, 0}};
        for (int fd : fds)
            polled.push_back({fd, POLLIN, 0});
        if (poll(polled.data(), polled.size(), -1) <= 0 || polled[0].revents)
            return false;
        ready->clear();
        for (size_t i = 1; i < polled.size(); ++i) {
            if (polled[i].revents)
                ready->push_back(polled[i].fd);
        }
        return true;
    }

    void run()
    {
        std::vector<int> ready;
        while (waitFor({m_listener}, &ready)) {
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const auto [address, length] = abstractAddress(m_target);
            if (client >= 0 && connect(server, reinterpret_cast<const sockaddr *>(&address), length) == 0)
                relay(client, server);
            ::close(server);
            if (client >= 0)
                ::close(client);
        }
    }

    // Passes the client's requests on whole, so that each can be read; the server's bytes as they come.
    void relay(int client, int server)
    {
        QByteArray pending;
        bool setUp = false;
        std::vector<int> ready;
        char buffer[65536];
        while (waitFor({client, server}, &ready)) {
            for (int from : ready) {
                const ssize_t n = read(from, buffer, sizeof buffer);
                if (n <= 0)
                    return;
                if (from == server) {
                    if (write(client, buffer, size_t(n)) != n)
                        return;
                    continue;
                }
                pending.append(buffer, int(n));
                for (int size; (size = nextMessageSize(pending, setUp)) > 0 && size <= pending.size();) {
                    if (setUp && asksForExtension(pending.left(size))) {
                        m_cut = true;
                        return;
                    }
                    if (write(server, pending.constData(), size_t(size)) != size)
                        return;
                    pending.remove(0, size);
                    setUp = true;
                }
            }
        }
    }

    // The size of the connection's set-up or of the request at the start of data; 0 while unknown. In the byte order
    // of this machine, the client's.
    static int nextMessageSize(const QByteArray &data, bool setUp)
    {
        const auto card = [&](int at, int bytes) {
            int value = 0;
            for (int i = bytes - 1; i >= 0; --i)
                value = value << 8 | uchar(data[at + i]);
            return value;
        };
        if (!setUp)
            return data.size() < 12 ? 0 : 12 + (card(6, 2) + 3) / 4 * 4 + (card(8, 2) + 3) / 4 * 4;
        if (data.size() < 4)
            return 0;
        if (const int words = card(2, 2))
            return words * 4;
        return data.size() < 8 ? 0 : card(4, 4) * 4;
    }

    // QueryExtension for the extension named.
    bool asksForExtension(const QByteArray &request) const
    {
        constexpr char QueryExtension = 98;
        if (request.size() < 8 || request[0] != QueryExtension)
            return false;
        return request.mid(8, uchar(request[4]) | uchar(request[5]) << 8) == m_extension;
    }

    QByteArray m_extension;
    int m_target = 0;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    QString m_displayName;
    std::atomic_bool m_cut{false};
    std::thread m_thread;
};

class ScreenCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(xvfb.start({QSize(1280, 720), QSize(800, 600)}, &error)) << error.toStdString();
        X11ScreenSource::setDisplayName(xvfb.displayName());
    }
    void TearDown() override { X11ScreenSource::setDisplayName({}); }

    TVXSIPEngineOptions engineOptions() const
    {
        TVXSIPEngineOptions options;
        options.dataDir = dir.filePath("softphone");
        options.bindAddress = "127.0.0.1";
        options.playFile = dir.filePath("mic.wav");
        options.recordFile = dir.filePath("speaker.wav");
        return options;
    }

    void paintScreen(int screen, QColor colour) { ASSERT_TRUE(xvfb.paintScreen(screen, colour.rgb())); }

    QTemporaryDir dir;
    XvfbServer xvfb;
};

} // namespace

TEST(ScreenPicture, FitsTheCanvasWithItsAspectKept)
{
    const QSize canvas(1920, 1080);
    const QColor colour(200, 40, 90);
    const struct {
        QSize screen;
        QRect expected; // where the picture lies on the canvas
    } cases[] = {
        {{1920, 1080}, {0, 0, 1920, 1080}}, {{1280, 720}, {0, 0, 1920, 1080}}, // scaled up
        {{800, 600}, {240, 0, 1440, 1080}},                                    // 4:3: black left and right
        {{2560, 800}, {0, 240, 1920, 600}},                                    // wide: black above and below
        {{3840, 2160}, {0, 0, 1920, 1080}},                                    // scaled down
    };
    for (const auto &c : cases) {
        const std::string where = std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height());
        std::vector<uint32_t> pixels(size_t(c.screen.width()) * c.screen.height(), colour.rgb() & 0xffffff);
        std::vector<uint8_t> frame(size_t(canvas.width()) * canvas.height() * 3 / 2, 0);
        VideoFrameSource::fitIntoI420(reinterpret_cast<const uint8_t *>(pixels.data()), c.screen, c.screen.width() * 4, canvas,
                                      frame.data());
        const QRect r = c.expected;
        expectNear(pixelAt(frame, canvas, r.left(), r.top()), yuvOf(colour), where + " top left");
        expectNear(pixelAt(frame, canvas, r.right(), r.bottom()), yuvOf(colour), where + " bottom right");
        expectNear(pixelAt(frame, canvas, r.center().x(), r.center().y()), yuvOf(colour), where + " centre");
        if (r.left() > 0) {
            expectNear(pixelAt(frame, canvas, r.left() - 1, r.center().y()), Black, where + " left border");
            expectNear(pixelAt(frame, canvas, r.right() + 1, r.center().y()), Black, where + " right border");
        }
        if (r.top() > 0) {
            expectNear(pixelAt(frame, canvas, r.center().x(), r.top() - 1), Black, where + " top border");
            expectNear(pixelAt(frame, canvas, r.center().x(), r.bottom() + 1), Black, where + " bottom border");
        }
    }
}

TEST(ScreenPicture, KeepsLeftAndRightApart)
{
    // Red left half, blue right half: the halves stay where they are.
    const QSize screen(640, 480), canvas(1920, 1080);
    std::vector<uint32_t> pixels(size_t(screen.width()) * screen.height());
    for (int y = 0; y < screen.height(); ++y) {
        for (int x = 0; x < screen.width(); ++x)
            pixels[size_t(y) * screen.width() + x] = x < screen.width() / 2 ? 0xff0000 : 0x0000ff;
    }
    std::vector<uint8_t> frame(size_t(canvas.width()) * canvas.height() * 3 / 2);
    VideoFrameSource::fitIntoI420(reinterpret_cast<const uint8_t *>(pixels.data()), screen, screen.width() * 4, canvas,
                                  frame.data());
    expectNear(pixelAt(frame, canvas, 400, 540), yuvOf(Qt::red), "left");
    expectNear(pixelAt(frame, canvas, 1500, 540), yuvOf(Qt::blue), "right");
}

TEST(ScreenSources, NoDisplayMeansNoScreensAndSaysWhy)
{
    const std::optional<QByteArray> display =
        qEnvironmentVariableIsSet("DISPLAY") ? std::optional(qgetenv("DISPLAY")) : std::nullopt;
    const std::optional<QByteArray> wayland =
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? std::optional(qgetenv("WAYLAND_DISPLAY")) : std::nullopt;
    const auto restore = [](const char *name, const std::optional<QByteArray> &value) {
        value ? qputenv(name, *value) : qunsetenv(name);
    };
    const struct {
        const char *name, *display, *wayland, *reason;
    } cases[] = {
        {":65000", "", "", "the X display :65000 cannot be opened"},
        {"", "", "", "there is no X display (DISPLAY is not set)"},
        {"", "", "wayland-0", "this Wayland session has no X display"},
        {"", ":65001", "", "the X display :65001 cannot be opened"},
    };
    for (const auto &c : cases) {
        X11ScreenSource::setDisplayName(c.name);
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        QString reason;
        EXPECT_TRUE(X11ScreenSource::screens(&reason).isEmpty()) << c.reason;
        EXPECT_EQ(reason, c.reason);
    }
    X11ScreenSource::setDisplayName({});
    restore("DISPLAY", display);
    restore("WAYLAND_DISPLAY", wayland);
}

TEST_F(ScreenCapture, ListsTheMonitorOfEveryScreen)
{
    QString reason;
    const auto screens = X11ScreenSource::screens(&reason);
    ASSERT_EQ(screens.size(), 2) << reason.toStdString();
    EXPECT_TRUE(reason.isEmpty());
    // Each screen of this server has one monitor, made by RandR for its one output ("screen", no EDID).
    EXPECT_EQ(screens[0].number, 0);
    EXPECT_EQ(screens[0].screen, 0);
    EXPECT_EQ(screens[0].name, QStringLiteral("screen"));
    EXPECT_EQ(screens[0].geometry, QRect(0, 0, 1280, 720));
    EXPECT_EQ(screens[1].number, 1);
    EXPECT_EQ(screens[1].screen, 1);
    EXPECT_EQ(screens[1].geometry, QRect(0, 0, 800, 600));
}

TEST(ScreenSources, ProductNameOfAnEdid)
{
    QByteArray edid(128, '\0');
    edid.replace(0, 8, QByteArray::fromHex("00ffffffffffff00"));
    const auto descriptor = [&](int at, uchar tag, const QByteArray &text) {
        edid[at + 3] = char(tag);
        edid.replace(at + 5, 13, (text + "\n             ").left(13));
    };
    EXPECT_EQ(X11ScreenSource::edidProductName(edid), QString()); // no descriptor
    descriptor(72, 0xff, "SN12345");                              // a serial number only
    EXPECT_EQ(X11ScreenSource::edidProductName(edid), QString());
    descriptor(90, 0xfc, "DELL U2415");
    EXPECT_EQ(X11ScreenSource::edidProductName(edid), QStringLiteral("DELL U2415"));
    descriptor(90, 0xfc, "ABCDEFGHIJKLMNOP"); // 13 bytes at most, no line feed
    EXPECT_EQ(X11ScreenSource::edidProductName(edid), QStringLiteral("ABCDEFGHIJKLM"));
    EXPECT_EQ(X11ScreenSource::edidProductName(edid.left(100)), QString()); // cut short before the descriptor
}

// Two monitors made on one screen are two sources, named and captured at their place; the list follows when one
// goes.
TEST(ScreenMonitors, OneSourcePerMonitorFollowingChanges)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(1280, 480)}, &error)) << error.toStdString();
    X11ScreenSource::setDisplayName(xvfb.displayName());
    ASSERT_TRUE(xvfb.paintScreen(0, QColor(200, 40, 90).rgb()));
    ASSERT_TRUE(xvfb.paintRect(0, QRect(640, 0, 640, 480), QColor(30, 160, 220).rgb()));
    ASSERT_TRUE(xvfb.setOutputProductName(QStringLiteral("Test Panel")));
    ASSERT_TRUE(xvfb.setMonitor(QStringLiteral("Left"), QRect(0, 0, 640, 480), true));
    ASSERT_TRUE(xvfb.setMonitor(QStringLiteral("Right"), QRect(640, 0, 640, 480), false));

    const auto screens = X11ScreenSource::screens();
    ASSERT_EQ(screens.size(), 2);
    EXPECT_EQ(screens[0].name, QStringLiteral("Test Panel")); // from its output's EDID
    EXPECT_EQ(screens[0].geometry, QRect(0, 0, 640, 480));
    EXPECT_EQ(screens[1].name, QStringLiteral("Right")); // no output: the monitor's own name
    EXPECT_EQ(screens[1].geometry, QRect(640, 0, 640, 480));

    // Each captures its own part: 4:3 fits as 1440 x 1080 in the middle of the canvas.
    const struct {
        int source;
        QColor colour;
    } parts[] = {{0, QColor(200, 40, 90)}, {1, QColor(30, 160, 220)}};
    for (const auto &part : parts) {
        X11ScreenGrabber grabber(xvfb.displayName(), screens[part.source]);
        grabber.start();
        uint64_t count = 0;
        ASSERT_TRUE(waitUntil([&] { return readSlot(grabber.slot(), &count), count >= 2; }, 20000));
        const auto frame = readSlot(grabber.slot());
        expectNear(pixelAt(frame, QSize(1920, 1080), 960, 540), yuvOf(part.colour), "monitor " + std::to_string(part.source));
        expectNear(pixelAt(frame, QSize(1920, 1080), 100, 540), Black, "border");
        grabber.stop();
    }

    // The softphone's sources follow: two screens, then one when the right monitor goes.
    QTemporaryDir dir;
    TVXSIPEngineOptions options;
    options.dataDir = dir.filePath("softphone");
    options.bindAddress = "127.0.0.1";
    options.playFile = dir.filePath("mic.wav");
    options.recordFile = dir.filePath("speaker.wav");
    TVXSIPController controller(options);
    auto screenNames = [&] {
        QStringList names;
        for (const auto &device : controller.videoCaptureDevices()) {
            if (device.type == TVXVideoCaptureDevice::Screen)
                names << device.name;
        }
        return names;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            return screenNames() == QStringList{"X11Screen-0: Test Panel", "X11Screen-1: Right"};
        },
        20000))
        << screenNames().join(", ").toStdString();
    ASSERT_TRUE(xvfb.deleteMonitor(QStringLiteral("Right")));
    EXPECT_TRUE(waitUntil([&] { return screenNames() == QStringList{"X11Screen-0: Test Panel"}; }, 20000))
        << screenNames().join(", ").toStdString();
    X11ScreenSource::setDisplayName({});
}

TEST_F(ScreenCapture, GrabberDeliversTheScreenAndOutlivesTheDisplay)
{
    paintScreen(1, QColor(30, 160, 220));
    const auto screens = X11ScreenSource::screens();
    ASSERT_EQ(screens.size(), 2);
    X11ScreenGrabber grabber(xvfb.displayName(), screens[1]);
    EXPECT_EQ(grabber.slot().size(), QSize(1920, 1080));
    uint64_t count = 0;
    // Black until the first picture.
    expectNear(pixelAt(readSlot(grabber.slot(), &count), QSize(1920, 1080), 960, 540), Black, "before start");
    EXPECT_EQ(count, 0u);

    grabber.start();
    ASSERT_TRUE(waitUntil([&] { return readSlot(grabber.slot(), &count), count >= 3; }, 20000));
    const auto frame = readSlot(grabber.slot());
    // 800 x 600 fits as 1440 x 1080 in the middle.
    expectNear(pixelAt(frame, QSize(1920, 1080), 300, 100), yuvOf(QColor(30, 160, 220)), "screen");
    expectNear(pixelAt(frame, QSize(1920, 1080), 100, 100), Black, "border");

    // The picture follows the screen.
    paintScreen(1, QColor(250, 250, 20));
    EXPECT_TRUE(waitUntil(
        [&] {
            const Yuv p = pixelAt(readSlot(grabber.slot()), QSize(1920, 1080), 300, 100);
            return std::abs(p.y - yuvOf(QColor(250, 250, 20)).y) <= 3;
        },
        20000));

    // The display goes away: the capture ends quietly and the last picture stays.
    std::atomic_bool ended{false};
    const int handler =
        Log::addHandler(Log::Level::Verbose, [&](Log::Level, const QString &message, const char *, const char *, int) {
            if (message.contains("went away"))
                ended = true;
        });
    xvfb.stop();
    readSlot(grabber.slot(), &count);
    EXPECT_TRUE(waitUntil([&] { return ended.load(); }, 20000)) << "the capture thread ended";
    Log::removeHandler(handler);
    uint64_t later = 0;
    const auto last = readSlot(grabber.slot(), &later);
    EXPECT_LE(later, count + 1);
    EXPECT_NEAR(pixelAt(last, QSize(1920, 1080), 300, 100).y, yuvOf(QColor(250, 250, 20)).y, 3);
    grabber.stop();
}

TEST_F(ScreenCapture, ABurstOfScreenChangesGivesOneRefresh)
{
    TVXSIPController controller(engineOptions());
    ASSERT_TRUE(waitUntil([&] { return controller.videoCaptureDevices().size() == 3; }, 20000));
    std::atomic_int refreshes{0};
    const int handler =
        Log::addHandler(Log::Level::Verbose, [&](Log::Level, const QString &message, const char *, const char *, int) {
            if (message.contains("the screens changed"))
                ++refreshes;
        });
    ASSERT_TRUE(xvfb.announceScreenChange(0, 5));
    EXPECT_TRUE(waitUntil([&] { return refreshes >= 1; }));
    // A later change is a refresh of its own, and the second: the burst gave one.
    ASSERT_TRUE(xvfb.announceScreenChange(0));
    EXPECT_TRUE(waitUntil([&] { return refreshes >= 2; }));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(refreshes, 2);
    Log::removeHandler(handler);
}

TEST_F(ScreenCapture, ControllerListsTheScreensAndDropsThemWithTheDisplay)
{
    TVXSIPController controller(engineOptions());
    auto screens = [&] {
        QList<TVXVideoCaptureDevice> out;
        for (const auto &device : controller.videoCaptureDevices()) {
            if (device.type == TVXVideoCaptureDevice::Screen)
                out << device;
        }
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return screens().size() == 2; }, 20000));
    EXPECT_EQ(screens()[0].name, "X11Screen-0: screen");
    EXPECT_EQ(screens()[0].display, 0u);
    EXPECT_EQ(screens()[1].name, "X11Screen-1: screen");
    EXPECT_EQ(screens()[1].display, 1u);
    // The test picture stays the default source.
    ASSERT_TRUE(controller.defaultVideoCaptureDevice());
    EXPECT_EQ(controller.defaultVideoCaptureDevice()->type, TVXVideoCaptureDevice::TestImage);

    controller.setVideoCaptureDevice(screens()[1]);
    ASSERT_TRUE(waitUntil([&] { return controller.videoCaptureDevice() == screens().value(1); }));

    // The display goes away: the watcher notices and the list loses the screens.
    xvfb.stop();
    EXPECT_TRUE(waitUntil([&] { return screens().isEmpty(); }, 20000));
    EXPECT_TRUE(controller.defaultVideoCaptureDevice());
}

// After its display is lost the watcher goes on checking: it tells of the loss, tells once more at its next poll
// that the display is still gone, and tells again when a display answers.
TEST_F(ScreenCapture, WatcherKeepsCheckingAfterTheDisplayIsLost)
{
    X11DisplayWatcher watcher(nullptr, 100);
    ASSERT_TRUE(watcher.isWatching());
    int changes = 0;
    QObject::connect(&watcher, &X11DisplayWatcher::screensChanged, [&] { ++changes; });

    xvfb.stop();
    ASSERT_TRUE(waitUntil([&] { return changes >= 1 && !watcher.isWatching(); }, 20000)) << changes;
    EXPECT_TRUE(waitUntil([&] { return changes == 2; }, 20000)) << changes;
    EXPECT_FALSE(watcher.isWatching());

    XvfbServer again;
    QString error;
    ASSERT_TRUE(again.start({QSize(640, 480)}, &error)) << error.toStdString();
    X11ScreenSource::setDisplayName(again.displayName());
    EXPECT_TRUE(waitUntil([&] { return watcher.isWatching() && changes == 3; }, 20000)) << changes;
}

// A display that comes back after the controller lost it gives back its screens.
TEST_F(ScreenCapture, ControllerFindsTheScreensOfADisplayThatAnswersAgain)
{
    TVXSIPController controller(engineOptions());
    const auto screenCount = [&] {
        int count = 0;
        for (const auto &device : controller.videoCaptureDevices())
            count += device.type == TVXVideoCaptureDevice::Screen;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return screenCount() == 2; }, 20000));
    xvfb.stop();
    ASSERT_TRUE(waitUntil([&] { return screenCount() == 0; }, 20000));

    XvfbServer again;
    QString error;
    ASSERT_TRUE(again.start({QSize(640, 480)}, &error)) << error.toStdString();
    X11ScreenSource::setDisplayName(again.displayName());
    EXPECT_TRUE(waitUntil([&] { return screenCount() == 1; }, 20000)) << screenCount();
}

// A display that goes away while it is being opened, at the first use of each extension that its opening makes, gives
// no screens, and leaves Xlib's lists of displays sound: the display that stays is read rightly after it, and its
// connections close cleanly.
TEST_F(ScreenCapture, ADisplayLostWhileItIsBeingOpenedGivesNoScreens)
{
    for (const char *extension : {"RANDR", "Generic Event Extension", "XFIXES", "MIT-SHM"}) {
        SCOPED_TRACE(extension);
        CuttingDisplay cutting(xvfb.displayName(), extension);
        ASSERT_FALSE(cutting.displayName().isEmpty());
        X11ScreenSource::setDisplayName(cutting.displayName());
        QString reason;
        EXPECT_TRUE(X11ScreenSource::screens(&reason).isEmpty());
        EXPECT_EQ(reason.toStdString(),
                  QStringLiteral("the X display %1 cannot be opened").arg(cutting.displayName()).toStdString());
        EXPECT_TRUE(cutting.hasCut());
        X11ScreenSource::setDisplayName(xvfb.displayName());
        EXPECT_EQ(X11ScreenSource::screens().size(), 2);
    }
}

// A display that goes away while the watcher, the screen detection (on a thread of its own) and a capture all use it
// leaves the process running: Xlib must not end it, nor libXext's lists of displays be left broken (which crashed, or
// made a later walk of a list never end). Each round stops the server at another moment of their work.
TEST(ScreenSources, ADisplayThatGoesAwayWhileInUseLeavesTheProcessRunning)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        XvfbServer xvfb;
        QString error;
        ASSERT_TRUE(xvfb.start({QSize(640, 480), QSize(320, 240)}, &error)) << error.toStdString();
        X11ScreenSource::setDisplayName(xvfb.displayName());
        const auto screens = X11ScreenSource::screens();
        ASSERT_EQ(screens.size(), 2);
        std::atomic_bool stop{false};
        std::atomic_int detections{0};
        std::thread detection([&] {
            while (!stop) {
                X11ScreenSource::screens();
                ++detections;
            }
        });
        X11ScreenGrabber grabber(xvfb.displayName(), screens[round % 2]);
        grabber.start();
        {
            X11DisplayWatcher watcher(nullptr, 5);
            ASSERT_TRUE(watcher.isWatching());
            waitUntil([] { return false; }, 20 + round * 15);
            xvfb.stop();
            EXPECT_TRUE(waitUntil([&] { return !watcher.isWatching(); }, 20000));
        }
        // Detection goes on, and finds no screens now.
        const int before = detections;
        EXPECT_TRUE(waitUntil([&] { return detections > before + 1; }, 20000));
        stop = true;
        detection.join();
        EXPECT_TRUE(X11ScreenSource::screens().isEmpty());
        grabber.stop();
        X11ScreenSource::setDisplayName({});
    }
}

namespace {

// An X server on loopback that answers a client's setup and what XOpenDisplay asks (no extensions, no resources) and
// then goes away: at the first other extension the client asks for, its connection is closed. Serves one client.
class VanishingXServer {
public:
    VanishingXServer()
    {
        // Display N listens on TCP port 6000 + N.
        for (int display = 60; display < 160 && m_listener < 0; ++display) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(uint16_t(6000 + display));
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0) {
                m_listener = fd;
                m_display = display;
            } else {
                ::close(fd);
            }
        }
        if (m_listener >= 0)
            m_thread = std::thread([this] { serve(); });
    }
    ~VanishingXServer()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    QString displayName() const { return m_listener < 0 ? QString() : QStringLiteral("127.0.0.1:%1").arg(m_display); }
    // The extension whose query ended the connection (empty while none did).
    std::string lostAt() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lostAt;
    }

private:
    // Reads exactly size bytes, waiting at most 5 s for each part.
    static bool readAll(int fd, char *data, size_t size)
    {
        while (size > 0) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t n = ::read(fd, data, size);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    static void put16(std::string &out, uint16_t v) { out.append(reinterpret_cast<const char *>(&v), 2); }
    static void put32(std::string &out, uint32_t v) { out.append(reinterpret_cast<const char *>(&v), 4); }
    static std::string reply(uint8_t detail, uint16_t sequence, const std::string &body)
    {
        std::string out{char(1), char(detail)};
        put16(out, sequence);
        put32(out, 0);
        out += body;
        out.resize(32, '\0');
        return out;
    }

    void serve()
    {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        char header[12];
        if (readAll(client, header, sizeof header) && header[0] == 'l') {
            uint16_t nameLength = 0, dataLength = 0;
            std::memcpy(&nameLength, header + 6, 2);
            std::memcpy(&dataLength, header + 8, 2);
            std::string authorisation(size_t((nameLength + 3) / 4 * 4 + (dataLength + 3) / 4 * 4), '\0');
            if (readAll(client, authorisation.data(), authorisation.size()) && writeSetup(client))
                answer(client);
        }
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
    }

    // One screen of 640 x 480 at depth 24, one visual.
    static bool writeSetup(int client)
    {
        std::string data;
        put32(data, 0);          // release
        put32(data, 0x00200000); // resource id base
        put32(data, 0x001FFFFF); // resource id mask
        put32(data, 0);          // motion buffer
        put16(data, 4);          // vendor length
        put16(data, 0xFFFF);     // maximum request length
        data += std::string{char(1), char(1), char(0), char(0), char(32), char(32), char(8), char(char(255))};
        put32(data, 0);
        data += "Fake";
        data += std::string{char(24), char(32), char(32), 0, 0, 0, 0, 0}; // the pixmap format
        put32(data, 0x100);                                               // root
        put32(data, 0x20);                                                // colormap
        put32(data, 0xFFFFFF);
        put32(data, 0);
        put32(data, 0);
        put16(data, 640);
        put16(data, 480);
        put16(data, 170);
        put16(data, 127);
        put16(data, 1);
        put16(data, 1);
        put32(data, 0x21); // root visual
        data += std::string{0, 0, char(24), char(1)};
        data += std::string{char(24), 0};
        put16(data, 1);
        put32(data, 0);
        put32(data, 0x21);
        data += std::string{char(4), char(8)};
        put16(data, 256);
        put32(data, 0xFF0000);
        put32(data, 0xFF00);
        put32(data, 0xFF);
        put32(data, 0);
        std::string out{char(1), 0};
        put16(out, 11);
        put16(out, 0);
        put16(out, uint16_t(data.size() / 4));
        out += data;
        return ::write(client, out.data(), out.size()) == ssize_t(out.size());
    }

    void answer(int client)
    {
        for (uint16_t sequence = 1;; ++sequence) {
            char header[4];
            if (!readAll(client, header, sizeof header))
                return;
            uint16_t length = 0;
            std::memcpy(&length, header + 2, 2);
            std::string body(length > 0 ? size_t(length) * 4 - 4 : 0, '\0');
            if (!readAll(client, body.data(), body.size()))
                return;
            std::string out;
            switch (uint8_t(header[0])) {
            case 98: { // QueryExtension: what XOpenDisplay asks is absent; anything later is where the server goes
                uint16_t nameLength = 0;
                std::memcpy(&nameLength, body.data(), 2);
                const std::string name = body.substr(4, nameLength);
                if (name != "XKEYBOARD" && name != "BIG-REQUESTS") {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_lostAt = name;
                    return;
                }
                out = reply(0, sequence, std::string(24, '\0'));
                break;
            }
            case 20: // GetProperty: none
                out = reply(0, sequence, std::string(24, '\0'));
                break;
            case 43: // GetInputFocus
                out = reply(0, sequence, std::string(24, '\0'));
                break;
            default: // no reply
                continue;
            }
            if (::write(client, out.data(), out.size()) != ssize_t(out.size()))
                return;
        }
    }

    int m_listener = -1;
    int m_display = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::string m_lostAt;
};

} // namespace

// A display whose server goes away after the connection's setup, while the extensions are asked for, does not answer:
// none is handed out (the jump out of Xlib left it half made, and a lost connection that was never reported would
// never be marked broken).
TEST(X11Connections, ADisplayLostWhileItIsOpenedIsNotHandedOut)
{
    const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
    VanishingXServer server;
    ASSERT_FALSE(server.displayName().isEmpty());
    std::atomic_bool broken{false};
    _XDisplay *display = X11Connections::open(server.displayName(), &broken);
    EXPECT_FALSE(server.lostAt().empty()) << "the server went away before the setup";
    // A display handed out anyway is left as it is: closing it is what must never happen.
    EXPECT_EQ(display, nullptr) << "lost at " << server.lostAt() << ", broken " << broken.load();
    std::signal(SIGPIPE, previousPipe);
}
