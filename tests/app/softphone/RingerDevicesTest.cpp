// The ringer on the sound server's outputs: the output ranked first for ring tones, the default output when none is,
// and outputs that come, go or become the default while it rings, as the sound server reports them. Against a
// user-mode sound server of this process's own, shared by its tests (the sound system keeps the first server it
// reaches); where a tone plays is read on the server.
#include "LoopbackEngine.h"
#include "PulseAudioServer.h"
#include "Settings.h"
#include "TVXRinger.h"
#include "TVXSIPController.h"
#include "TVXSound.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

constexpr int SoundServerWaitMs = 30000;

class RingerDevices : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pulse = new PulseAudioServer;
        s_started = s_pulse->start(&s_error);
    }
    static void TearDownTestSuite()
    {
        delete s_pulse;
        s_pulse = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_started) << s_error.toStdString();
        // A second of sound: the null sink plays it in real time.
        QFile tone(dir.filePath("Tone.wav"));
        ASSERT_TRUE(tone.open(QIODevice::WriteOnly));
        tone.write(TVXSound::wav(QByteArray(8000 * 2, '\x10'), 8000));
        tone.close();
        TVXRinger::setSoundFolders({dir.path()});
        settings.setValue("RingTone", "Tone");
        settings.setValue("InternalRingTone", "Tone");
    }
    void TearDown() override
    {
        TVXRinger::setSoundFolders({});
        if (!s_started)
            return;
        for (int module : modules)
            pulse().removeDevice(module);
        pulse().pactl({"set-default-sink", "speaker"});
    }

    PulseAudioServer &pulse() { return *s_pulse; }
    // A headset (a null sink) is plugged in; answers its module.
    int plug(const QString &name, const QString &description)
    {
        const int module = pulse().addSink(name, description);
        if (module >= 0)
            modules << module;
        return module;
    }
    void unplug(int module)
    {
        modules.removeAll(module);
        ASSERT_TRUE(pulse().removeDevice(module));
    }
    // Whether a stream plays on the server, every one of them on sink, and one of them began after the stream after
    // (a looping tone plays each round in a stream of its own).
    bool ringsOn(const QString &sink, int after = -1) const
    {
        const auto streams = s_pulse->playingStreams();
        if (!streams || streams->isEmpty())
            return false;
        bool began = false;
        for (const auto &stream : *streams) {
            if (stream.sink != sink)
                return false;
            began = began || stream.index > after;
        }
        return began;
    }
    // The newest stream on the server; -1 with none.
    int lastStream() const
    {
        int last = -1;
        for (const auto &stream : s_pulse->playingStreams().value_or(QList<PulseAudioServer::Stream>()))
            last = std::max(last, stream.index);
        return last;
    }
    bool silent() const
    {
        const auto streams = s_pulse->playingStreams();
        return streams && streams->isEmpty();
    }
    std::string playing() const
    {
        const auto streams = s_pulse->playingStreams();
        if (!streams)
            return "pactl failed";
        QStringList out;
        for (const auto &stream : *streams)
            out << QStringLiteral("#%1 on %2").arg(stream.index).arg(stream.sink);
        return "playing: " + out.join(", ").toStdString();
    }

    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
    QList<int> modules;

    static inline PulseAudioServer *s_pulse = nullptr;
    static inline bool s_started = false;
    static inline QString s_error;
};

} // namespace

// The ring tone follows the default output while it rings: onto a headset that has just come and that the user makes
// the default in the desktop's sound settings, and back, also in the rounds it starts afresh (the sound server moves
// a playing stream to a new default by itself, but not one that asks for the old output). With the sound-effects
// device chosen (the program's default), and with no device ranked.
TEST_F(RingerDevices, ARingingToneMovesWithTheDefaultOutput)
{
    const struct {
        const char *name;
        bool useDefaultRingtoneDevice;
    } cases[] = {{"the sound-effects device", true}, {"nothing ranked", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setValue("UseDefaultRingtoneDevice", c.useDefaultRingtoneDevice);
        TVXRinger ringer(&settings);
        ringer.setState(TVXRinger::External);
        ASSERT_TRUE(waitUntil([&] { return ringsOn("speaker"); }, SoundServerWaitMs)) << playing();

        const int headset = plug("headset", "Test-Headset");
        ASSERT_GE(headset, 0);
        int before = lastStream();
        ASSERT_TRUE(pulse().pactl({"set-default-sink", "headset"}));
        EXPECT_TRUE(waitUntil([&] { return ringsOn("headset", before); }, SoundServerWaitMs)) << playing();
        before = lastStream();
        ASSERT_TRUE(pulse().pactl({"set-default-sink", "speaker"}));
        EXPECT_TRUE(waitUntil([&] { return ringsOn("speaker", before); }, SoundServerWaitMs)) << playing();

        ringer.setState(TVXRinger::Off);
        EXPECT_TRUE(waitUntil([&] { return silent(); }, SoundServerWaitMs)) << playing();
        unplug(headset);
    }
}

// The ranking holds the outputs as the softphone's SIP engine names them, which the softphone stores: the ring tone
// plays on the output ranked first that is there, although it is not the default; it leaves a ranked headset that is
// unplugged and goes back to it when it is plugged in again.
TEST_F(RingerDevices, TheRingToneRingsOnTheOutputRankedFirst)
{
    const int headset = plug("headset", "Test-Headset");
    ASSERT_GE(headset, 0);
    TVXSIPController controller(loopbackEngineOptions(dir, &settings));
    const auto stored = [&] {
        QStringList names;
        for (const QVariant &name : settings.arrayForKey("RingtoneDevices"))
            names << name.toString();
        return names;
    };
    const auto storedName = [&](const QString &part) {
        for (const QString &name : stored()) {
            if (name.contains(part))
                return name;
        }
        return QString();
    };
    ASSERT_TRUE(
        waitUntil([&] { return !storedName("Test-Headset").isEmpty() && !storedName("Speaker").isEmpty(); }, SoundServerWaitMs))
        << stored().join(", ").toStdString();
    // The user drags the headset to the top of the ring-tone devices.
    const QString headsetName = storedName("Test-Headset");
    QStringList ranking = stored();
    ranking.removeAll(headsetName);
    ranking.prepend(headsetName);
    settings.setValue("UseDefaultRingtoneDevice", false);
    settings.setValue("RingtoneDevices", ranking);

    TVXRinger ringer(&settings);
    ringer.setState(TVXRinger::Internal);
    EXPECT_TRUE(waitUntil([&] { return ringsOn("headset"); }, SoundServerWaitMs)) << playing();

    int before = lastStream();
    unplug(headset);
    EXPECT_TRUE(waitUntil([&] { return ringsOn("speaker", before); }, SoundServerWaitMs)) << playing();
    before = lastStream();
    ASSERT_GE(plug("headset", "Test-Headset"), 0);
    EXPECT_TRUE(waitUntil([&] { return ringsOn("headset", before); }, SoundServerWaitMs)) << playing();

    ringer.setState(TVXRinger::Off);
    controller.shutdown();
}

// A ring tone stopped and rung again at once (a call ends as the next one rings) rings again, each time.
TEST_F(RingerDevices, ARingToneStoppedAndRungAgainAtOnceRings)
{
    TVXRinger ringer(&settings);
    ringer.setState(TVXRinger::External);
    ASSERT_TRUE(waitUntil([&] { return ringsOn("speaker"); }, SoundServerWaitMs)) << playing();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int before = lastStream();
        ringer.setState(TVXRinger::Off);
        ringer.setState(TVXRinger::External);
        EXPECT_TRUE(waitUntil([&] { return ringsOn("speaker", before); }, SoundServerWaitMs)) << playing();
    }
    ringer.setState(TVXRinger::Off);
    EXPECT_TRUE(waitUntil([&] { return silent(); }, SoundServerWaitMs)) << playing();
}

// A ringer that does not loop (the preferences' preview) plays its tone once to its end, returns to state 0 by itself
// and leaves the sound server.
TEST_F(RingerDevices, ARingerThatDoesNotLoopReturnsToStateZeroWhenItsToneEnds)
{
    // The sound system has an output: a tone ends by playing, not for want of one.
    ASSERT_TRUE(waitUntil([] { return TVXSound::hasOutput() == true; }, SoundServerWaitMs));
    TVXRinger ringer(&settings);
    ringer.setLoops(false);
    for (const quint64 state : {quint64(TVXRinger::External), quint64(TVXRinger::Internal)}) {
        SCOPED_TRACE(state);
        TVXSound *tone = ringer.ringTone(state - 1);
        ASSERT_NE(tone, nullptr);
        QList<bool> ends;
        const auto connection =
            QObject::connect(tone, &TVXSound::didFinishPlaying, [&](TVXSound *, bool finished) { ends.append(finished); });
        ringer.setState(state);
        EXPECT_EQ(ringer.state(), state);
        EXPECT_TRUE(waitUntil([&] { return ringer.state() == TVXRinger::Off; }, SoundServerWaitMs));
        EXPECT_EQ(ends, QList<bool>{true}) << "played to its end, not stopped";
        EXPECT_FALSE(tone->isPlaying());
        EXPECT_TRUE(waitUntil([&] { return silent(); }, SoundServerWaitMs)) << playing();
        QObject::disconnect(connection);
    }
}
