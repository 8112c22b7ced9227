// The softphone's sound devices: the stored ranking, merging new devices into it, and the choice it makes.
#include "Settings.h"
#include "TVXSIPController.h"
#include "TestImageSource.h"
#include "TestSupport.h"
#include "V4L2Cameras.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

QStringList stored(Settings &settings, const QString &key)
{
    QStringList out;
    for (const QVariant &v : settings.arrayForKey(key))
        out << v.toString();
    return out;
}

struct Devices : ::testing::Test {
    std::unique_ptr<TVXSIPController> makeController()
    {
        TVXSIPEngineOptions options;
        options.dataDir = dir.filePath("softphone");
        options.bindAddress = "127.0.0.1";
        options.playFile = dir.filePath("mic.wav");
        options.recordFile = dir.filePath("speaker.wav");
        options.settings = &settings;
        return std::make_unique<TVXSIPController>(options);
    }

    QString fileMic() const { return "File: " + dir.filePath("mic.wav"); }
    QString fileSpeaker() const { return "File: " + dir.filePath("speaker.wav"); }

    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
};

} // namespace

TEST(DeviceLists, Merge)
{
    const struct {
        QStringList stored, current;
        std::optional<QStringList> merged;
    } cases[] = {
        {{}, {"A", "B"}, QStringList{"A", "B"}},
        {{"A", "B"}, {"A", "B"}, std::nullopt},
        // New devices join at the bottom; unplugged ones stay; the user's order is kept.
        {{"B", "Gone", "A"}, {"A", "B", "C"}, QStringList{"B", "Gone", "A", "C"}},
        {{"B", "A"}, {"A", "B"}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TVXSIPController::mergedDeviceList(c.stored, c.current), c.merged) << c.stored.join(",").toStdString();
}

// The sound card is told of when it is news: none at the first look, gone, or back; every later refresh that finds
// the same says nothing, and no card with the sound files standing in is no warning.
TEST(DeviceLists, SoundCardIsToldWhenItChanges)
{
    const struct {
        std::optional<bool> had;
        bool has, files;
        std::optional<Log::Level> level; // none: no line
    } cases[] = {
        {std::nullopt, true, false, std::nullopt},
        {std::nullopt, false, false, Log::Level::Warning},
        {false, false, false, std::nullopt},
        {true, true, false, std::nullopt},
        {true, false, false, Log::Level::Warning},
        {false, true, false, Log::Level::Info},
        {std::nullopt, false, true, Log::Level::Debug},
        {false, false, true, std::nullopt},
        {true, false, true, Log::Level::Debug},
        {false, true, true, Log::Level::Info},
    };
    for (const auto &c : cases) {
        const auto notice = TVXSIPController::soundCardNotice(c.had, c.has, c.files);
        const std::string row =
            (c.had ? std::to_string(*c.had) : std::string("-")) + " " + std::to_string(c.has) + " " + std::to_string(c.files);
        ASSERT_EQ(bool(notice), bool(c.level)) << row;
        if (notice) {
            EXPECT_EQ(notice->level, *c.level) << row;
            EXPECT_TRUE(notice->message.contains(QLatin1String("sound card"))) << row;
        }
    }
}

// Refreshing the devices again and again says nothing more of the sound card than the first refresh did.
TEST_F(Devices, RepeatedRefreshesSayTheSoundCardOnce)
{
    QMutex lock;
    QStringList lines;
    const int handler =
        Log::addHandler(Log::Level::Verbose, [&](Log::Level, const QString &message, const char *, const char *, int) {
            QMutexLocker locker(&lock);
            if (message.contains(QLatin1String("sound card")) && !message.startsWith(QLatin1String("The SIP stack")))
                lines.append(message);
        });
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    for (int refresh = 0; refresh < 3; ++refresh)
        controller->updateDevices();
    controller->shutdown();
    Log::flush();
    Log::removeHandler(handler);
    QMutexLocker locker(&lock);
    EXPECT_LE(lines.size(), 1) << lines.join('\n').toStdString();
    for (const QString &line : std::as_const(lines))
        EXPECT_FALSE(line.contains(QLatin1String("no microphone"))) << "the sound files stand in";
}

TEST_F(Devices, FirstRefreshStoresThePresentDevices)
{
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return !stored(settings, "RingtoneDevices").isEmpty(); }));
    EXPECT_TRUE(controller->captureDevices().contains(fileMic()));
    EXPECT_TRUE(controller->playbackDevices().contains(fileSpeaker()));
    EXPECT_EQ(stored(settings, "InputDevices"), controller->captureDevices());
    EXPECT_EQ(stored(settings, "OutputDevices"), controller->playbackDevices());
    EXPECT_EQ(stored(settings, "RingtoneDevices"), controller->playbackDevices());
    EXPECT_TRUE(waitUntil([&] { return controller->captureDevice() == fileMic(); }));
    EXPECT_TRUE(waitUntil([&] { return controller->playbackDevice() == fileSpeaker(); }));
}

TEST_F(Devices, ChoiceFollowsTheRankingAndTheDefaultSwitch)
{
    settings.setValue("InputDevices", QStringList{"USB Headset"});
    settings.setValue("OutputDevices", QStringList{"USB Headset"});
    auto controller = makeController();
    QStringList announced;
    QObject::connect(controller.get(), &TVXSIPController::playbackDeviceChanged, controller.get(),
                     [&](const QString &name) { announced << name; });

    // The absent headset stays on top; the present device joins below it and is chosen.
    ASSERT_TRUE(waitUntil([&] { return stored(settings, "InputDevices").size() > 1; }));
    EXPECT_EQ(stored(settings, "InputDevices").value(0), "USB Headset");
    EXPECT_TRUE(stored(settings, "InputDevices").contains(fileMic()));
    EXPECT_TRUE(waitUntil([&] { return controller->captureDevice() == fileMic(); }));
    EXPECT_TRUE(waitUntil([&] { return announced.contains(fileSpeaker()); }));

    // Following the system's default instead.
    settings.setValue("UseDefaultInputDevice", true);
    EXPECT_TRUE(waitUntil([&] { return controller->captureDevice() == controller->defaultInputDeviceName(); }));
    settings.setValue("UseDefaultInputDevice", false);
    EXPECT_TRUE(waitUntil([&] { return controller->captureDevice() == fileMic(); }));
}

TEST(VideoSources, FromStackDevices)
{
    const auto still = TVXVideoCaptureDevice::fromStackDevice("Testimage: Test Image");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->type, TVXVideoCaptureDevice::TestImage);
    const auto camera = TVXVideoCaptureDevice::fromStackDevice("V4L2Camera: HD Webcam");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->type, TVXVideoCaptureDevice::Camera);
    EXPECT_EQ(camera->name, "V4L2Camera: HD Webcam");
    // The stack's own camera entries name device nodes, which change; ours are offered instead.
    EXPECT_FALSE(TVXVideoCaptureDevice::fromStackDevice("V4L2: /dev/video0"));
    EXPECT_FALSE(TVXVideoCaptureDevice::fromStackDevice("QOpenGL: window"));
    // The stack's own still picture is not one of ours.
    EXPECT_FALSE(TVXVideoCaptureDevice::fromStackDevice("StaticImage: Static picture"));
    EXPECT_NE(*still, *camera);
    const auto screen = TVXVideoCaptureDevice::fromStackDevice("X11Screen-1: Unknown Screen");
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->type, TVXVideoCaptureDevice::Screen);
    EXPECT_EQ(screen->display, 1u);
    EXPECT_NE(*screen, *TVXVideoCaptureDevice::fromStackDevice("X11Screen-0: Unknown Screen"));
    EXPECT_FALSE(TVXVideoCaptureDevice::fromStackDevice("X11Screen-: Unknown Screen"));
    EXPECT_FALSE(TVXVideoCaptureDevice::fromStackDevice("X11Screen: Unknown Screen"));
}

TEST(VideoSources, CameraNamesStayWhenNodesAreRenumbered)
{
    using Device = V4L2Cameras::Device;
    const struct {
        QList<Device> devices;
        QStringList names;
    } cases[] = {
        {{}, {}},
        {{{"/dev/video0", "HD Webcam", "usb-1"}, {"/dev/video2", "Integrated Camera", "usb-3"}},
         {"HD Webcam", "Integrated Camera"}},
        // Renumbered nodes keep the names.
        {{{"/dev/video4", "Integrated Camera", "usb-3"}, {"/dev/video6", "HD Webcam", "usb-1"}},
         {"Integrated Camera", "HD Webcam"}},
        // Two of the same kind: told apart by where they are attached.
        {{{"/dev/video0", "HD Webcam", "usb-1"}, {"/dev/video2", "HD Webcam", "usb-2"}},
         {"HD Webcam (usb-1)", "HD Webcam (usb-2)"}},
        {{{"/dev/video0", "", ""}}, {"/dev/video0"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(V4L2Cameras::names(c.devices), c.names) << c.names.join(",").toStdString();

    // Files that are not devices are no cameras.
    QTemporaryDir dir;
    QFile file(dir.filePath("video0"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(V4L2Cameras::scan(dir.path()).isEmpty());
}

TEST(TestImage, PictureIsCentredUnscaledOnBlack)
{
    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::white);
    QImage canvas = TestImageSource::canvas(small);
    ASSERT_EQ(canvas.size(), QSize(1920, 1080));
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(canvas.pixelColor(910, 515), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(909, 515), QColor(Qt::black));
    EXPECT_EQ(canvas.pixelColor(1009, 564), QColor(Qt::white));
    EXPECT_EQ(canvas.pixelColor(1010, 565), QColor(Qt::black));

    // A larger picture is cropped equally on both sides: its centre stays at the canvas centre.
    QImage large(2020, 1080, QImage::Format_RGB32);
    large.fill(Qt::black);
    for (int y = 0; y < 1080; ++y) {
        large.setPixelColor(20, y, Qt::red); // falls left of the canvas
        large.setPixelColor(1010, y, Qt::green);
    }
    canvas = TestImageSource::canvas(large);
    EXPECT_EQ(canvas.pixelColor(960, 500), QColor(Qt::green));
    EXPECT_EQ(canvas.pixelColor(0, 500), QColor(Qt::black));

    // As sent: white in the middle, black around it.
    const std::vector<uint8_t> sent = TestImageSource::canvasI420(small);
    ASSERT_EQ(sent.size(), size_t(1920 * 1080 * 3 / 2));
    EXPECT_EQ(sent[540 * 1920 + 960], 235);
    EXPECT_EQ(sent[540 * 1920 + 900], 16);

    // The application's own picture, drawn when no file is shipped: smaller than the canvas, so black borders.
    const QImage drawn = TestImageSource::drawnPicture();
    ASSERT_EQ(drawn.size(), QSize(1280, 720));
    canvas = TestImageSource::canvas(drawn);
    EXPECT_EQ(canvas.pixelColor(319, 540), QColor(Qt::black));
    EXPECT_EQ(canvas.pixelColor(330, 200), QColor(Qt::white)); // the first bar
    EXPECT_EQ(canvas.pixelColor(1400, 200), QColor(Qt::blue)); // the seventh bar
    EXPECT_FALSE(TestImageSource::defaultPicture().isNull());
}
