// The ringer: which tone plays in which state, tones and devices following the settings, and the sounds it loads.
#include "Paths.h"
#include "Settings.h"
#include "SoundServerWatch.h"
#include "TVXRinger.h"
#include "TVXSound.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray wav(int samples, quint16 format = 1)
{
    return TVXSound::wav(QByteArray(samples * 2, '\x10'), 8000, 1, format);
}

void write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}

struct Ringer : ::testing::Test {
    void SetUp() override
    {
        write(dir.filePath("app/External.wav"), wav(8000));
        write(dir.filePath("app/Internal.wav"), wav(4000));
        write(dir.filePath("app/Other.wav"), wav(2000));
        write(dir.filePath("system/stereo/Both.wav"), wav(100));
        write(dir.filePath("app/Both.wav"), wav(200));
        write(dir.filePath("system/deep/OnlySystem.wav"), wav(300));
        TVXRinger::setSoundFolders({dir.filePath("app"), dir.filePath("system")});
        settings.setValue("RingTone", "External");
        settings.setValue("InternalRingTone", "Internal");
    }
    void TearDown() override { TVXRinger::setSoundFolders({}); }

    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
};

} // namespace

TEST_F(Ringer, StateSelectsTheTone)
{
    TVXRinger ringer(&settings);
    ASSERT_TRUE(ringer.ringTone(0) && ringer.ringTone(1));
    EXPECT_TRUE(ringer.loops());
    EXPECT_TRUE(ringer.ringTone(0)->loops());

    const struct {
        quint64 state;
        bool external, internal;
    } steps[] = {{1, true, false}, {2, false, true}, {2, false, true}, {1, true, false}, {7, false, false}, {0, false, false}};
    for (const auto &step : steps) {
        ringer.setState(step.state);
        EXPECT_EQ(ringer.state(), step.state);
        EXPECT_EQ(ringer.ringTone(0)->isPlaying(), step.external) << step.state;
        EXPECT_EQ(ringer.ringTone(1)->isPlaying(), step.internal) << step.state;
    }
}

TEST_F(Ringer, SameStateDoesNotRestart)
{
    TVXRinger ringer(&settings);
    ringer.setState(1);
    int stops = 0;
    QObject::connect(ringer.ringTone(0), &TVXSound::didFinishPlaying, [&] { ++stops; });
    ringer.setState(1);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(ringer.ringTone(0)->isPlaying());
}

TEST_F(Ringer, TonesFollowTheSettings)
{
    TVXRinger ringer(&settings);
    ringer.setState(1);
    // Changed while ringing: the new tone plays at once with the ringer's looping.
    settings.setValue("RingTone", "Other");
    ASSERT_TRUE(ringer.ringTone(0));
    EXPECT_TRUE(ringer.ringTone(0)->path().endsWith("Other.wav"));
    EXPECT_TRUE(ringer.ringTone(0)->isPlaying());
    EXPECT_TRUE(ringer.ringTone(0)->loops());

    // No tone name: silence for that type.
    settings.setValue("RingTone", "");
    EXPECT_EQ(ringer.ringTone(0), nullptr);
    EXPECT_FALSE(ringer.ringTone(1)->isPlaying());
    EXPECT_EQ(ringer.playbackProgress(), 0);

    ringer.setLoops(false);
    EXPECT_FALSE(ringer.ringTone(1)->loops());
}

TEST_F(Ringer, DeviceFollowsTheSettings)
{
    settings.setValue("RingtoneDevices", QStringList{"Headset that is not there"});
    TVXRinger ringer(&settings);
    // An absent device leaves the system's default output.
    EXPECT_EQ(ringer.playbackDeviceIdentifier(), QString());
    // The sound server's outputs, as the sounds' connection lists them (none without a server).
    ASSERT_TRUE(TestSupport::waitUntil([] { return TVXSound::outputs().has_value(); }));
    settings.setValue("UseDefaultRingtoneDevice", true);
    EXPECT_EQ(ringer.playbackDeviceIdentifier(), TVXRinger::playbackDeviceIdentifierForSoundEffectsDevice());
    const QStringList outputs = TVXSound::outputs()->devices;
    if (!outputs.isEmpty()) {
        settings.setValue("UseDefaultRingtoneDevice", false);
        settings.setValue("RingtoneDevices", QStringList{"Headset that is not there", outputs.last()});
        EXPECT_EQ(ringer.playbackDeviceIdentifier(), outputs.last());
        EXPECT_EQ(ringer.ringTone(0)->outputDevice(), outputs.last());
    }
}

TEST_F(Ringer, RingTonesByName)
{
    // The application's sound wins over a system sound of the same name; system folders are searched deeply.
    EXPECT_TRUE(TVXRinger::ringToneNamed("Both")->path().startsWith(dir.filePath("app")));
    EXPECT_TRUE(TVXRinger::ringToneNamed("OnlySystem"));
    for (const char *bad : {"", "Missing", "../app/External", "app/External", ".hidden"})
        EXPECT_EQ(TVXRinger::ringToneNamed(bad), nullptr) << bad;
}

TEST(Sound, RejectsWhatItCannotPlay)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"not-pcm", wav(100, 3)},
        {"truncated", wav(100).left(50)},
        {"no-riff", QByteArray("hello world, not a sound")},
        {"chunk-past-end", wav(100).left(60)},
    };
    for (const auto &c : cases) {
        write(dir.filePath(c.name), c.data);
        EXPECT_EQ(TVXSound::fromFile(dir.filePath(c.name)), nullptr) << c.name;
    }
    write(dir.filePath("good"), wav(8000));
    const auto good = TVXSound::fromFile(dir.filePath("good"));
    ASSERT_TRUE(good);
    EXPECT_DOUBLE_EQ(good->duration(), 1.0);
}

TEST(RingerTones, TheApplicationShipsItsDefaultTone)
{
    // The application's own folder comes first, before the system's sounds.
    ASSERT_EQ(TVXRinger::soundFolders().value(0), ":/tolvanex/sounds");
    const auto tone = TVXRinger::ringToneNamed("Ringing");
    ASSERT_NE(tone, nullptr);
    EXPECT_TRUE(tone->path().startsWith(":/tolvanex/sounds/"));
    EXPECT_GT(tone->duration(), 1.0);
    EXPECT_LT(tone->duration(), 10.0);
}

// The user's and the system's sound folders are those the desktop names (XDG_DATA_HOME, XDG_DATA_DIRS), in order; the
// standard ones only when it names none.
TEST(RingerTones, SoundFoldersFollowTheDesktopsDataFolders)
{
    struct Saved {
        const char *name;
        bool set;
        QByteArray value;
    } saved[] = {{"XDG_DATA_HOME", qEnvironmentVariableIsSet("XDG_DATA_HOME"), qgetenv("XDG_DATA_HOME")},
                 {"XDG_DATA_DIRS", qEnvironmentVariableIsSet("XDG_DATA_DIRS"), qgetenv("XDG_DATA_DIRS")}};
    const auto restore = qScopeGuard([&] {
        for (const Saved &s : saved)
            s.set ? qputenv(s.name, s.value) : qunsetenv(s.name);
    });
    qputenv("XDG_DATA_HOME", "/home/u/data");
    qputenv("XDG_DATA_DIRS", "/opt/a:relative:/opt/b/");
    EXPECT_EQ(TVXRinger::soundFolders(),
              (QStringList{":/tolvanex/sounds", "/home/u/data/sounds", "/opt/a/sounds", "/opt/b/sounds"}));
    // Unset, the standard system folders stand in: each gives its sounds folder, as a named one does.
    qputenv("XDG_DATA_DIRS", "");
    QStringList standard;
    for (const QString &dir : Paths::systemDataDirs())
        standard.append(dir + QStringLiteral("/sounds"));
    EXPECT_FALSE(standard.isEmpty());
    EXPECT_EQ(TVXRinger::soundFolders().mid(2), standard);
}

// A ranked name names the sound server's output whose name or description it is, also in the SIP engine's form of
// it, as stored rankings hold it; the first output of a description wins.
TEST(SoundServerDevices, RankedNamesNameTheirOutputs)
{
    SoundServerWatch::State server;
    server.connected = true;
    server.sinks = {{"speaker", "Speaker"}, {"usb", "USB Audio: Headset"}, {"twin-a", "Twin"}, {"twin-b", "Twin"}};
    const struct {
        const char *ranked;
        const char *sink;
    } cases[] = {
        {"speaker", "speaker"},
        {"Speaker", "speaker"},
        {"PulseAudio Unknown: Speaker", "speaker"},
        {"PulseAudio Unknown: USB Audio: Headset", "usb"},
        {"USB Audio: Headset", "usb"},
        {"PulseAudio Unknown: Twin", "twin-a"},
        {"PulseAudio Unknown: Headset that is not there", ""},
        {"ALSA Unknown: default device", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server.sinkNamed(c.ranked), QString(c.sink)) << c.ranked;
}
