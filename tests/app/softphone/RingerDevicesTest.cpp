// The ringer on the sound server's outputs: the output ranked first for ring tones, the default output when none is,
// and outputs that come, go or become the default while it rings, as the sound server reports them. Against the
// user-mode sound server of this process's own, shared by its tests and their repeated runs (the sound system keeps
// to the address it reached first); where a tone plays is read on the server.
#include "LoggedLines.h"
#include "LoopbackEngine.h"
#include "RingerFixture.h"
#include "SoundServerWatch.h"
#include "TVXSIPController.h"
#include "TestSupport.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

class RingerDevices : public RingerOnSoundServer {
protected:
    // The softphone follows the sound server's default input and output; the default input is set back at the end.
    void followDefaults()
    {
        settings.setValue("UseDefaultInputDevice", true);
        settings.setValue("UseDefaultOutputDevice", true);
        defaultSource = pulse().pactl({"get-default-source"}).value_or(QString()).trimmed();
        ASSERT_FALSE(defaultSource.isEmpty());
    }
    void TearDown() override
    {
        if (s_pulse && !defaultSource.isEmpty())
            pulse().pactl({"set-default-source", defaultSource});
        RingerOnSoundServer::TearDown();
    }

    QString defaultSource;
};

} // namespace

// The ring tone follows the default output while it rings: onto a headset that has just come and that the user makes
// the default in the desktop's sound settings, and back. With the sound-effects device chosen (the program's
// default), and with no device ranked.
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
        ASSERT_TRUE(pulse().pactl({"set-default-sink", "headset"}));
        EXPECT_TRUE(waitUntil([&] { return ringsOn("headset"); }, SoundServerWaitMs)) << playing();
        ASSERT_TRUE(pulse().pactl({"set-default-sink", "speaker"}));
        EXPECT_TRUE(waitUntil([&] { return ringsOn("speaker"); }, SoundServerWaitMs)) << playing();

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

    unplug(headset);
    EXPECT_TRUE(waitUntil([&] { return ringsOn("speaker"); }, SoundServerWaitMs)) << playing();
    ASSERT_GE(plug("headset", "Test-Headset"), 0);
    EXPECT_TRUE(waitUntil([&] { return ringsOn("headset"); }, SoundServerWaitMs)) << playing();

    ringer.setState(TVXRinger::Off);
    controller.shutdown();
}

// The softphone follows the sound server's default output and input when the user has it do so: a change of either,
// made in the desktop's sound settings, is logged and the new default becomes the chosen device.
TEST_F(RingerDevices, TheSoftphoneFollowsANewDefaultDeviceAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(followDefaults());
    const int headset = plug("headset", "Test-Headset");
    ASSERT_GE(headset, 0);
    // The desk's microphone is the default input; the headset's comes beside it.
    for (const auto &[name, description] :
         {std::pair("desk-mic", "Test-Desk-Mic"), std::pair("headset-mic", "Test-Headset-Mic")}) {
        const int module = pulse().addSource(name, description);
        ASSERT_GE(module, 0) << name;
        modules << module;
    }
    ASSERT_TRUE(pulse().pactl({"set-default-source", "desk-mic"}));
    TVXSIPController controller(loopbackEngineOptions(dir, &settings));
    const auto listed = [](const QStringList &names, const QString &part) {
        return std::any_of(names.begin(), names.end(), [&](const QString &name) { return name.contains(part); });
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            return listed(controller.playbackDevices(), "Test-Headset") &&
                   listed(controller.captureDevices(), "Test-Headset-Mic") && !controller.playbackDevice().isEmpty() &&
                   !controller.captureDevice().isEmpty();
        },
        SoundServerWaitMs))
        << controller.devices().join(", ").toStdString();
    ASSERT_FALSE(controller.playbackDevice().contains("Test-Headset"));

    ASSERT_FALSE(controller.captureDevice().contains("Test-Headset-Mic"))
        << controller.captureDevice().toStdString() << " of " << controller.captureDevices().join(", ").toStdString();

    const struct {
        const char *name;
        QStringList pactl;
        const char *changed;
        const char *chosen;
        std::function<QString()> device;
        const char *device_part;
    } cases[] = {
        {"output",
         {"set-default-sink", "headset"},
         "Default output device changed.",
         "New default output device: ",
         [&] { return controller.playbackDevice(); },
         "Test-Headset"},
        {"input",
         {"set-default-source", "headset-mic"},
         "Default input device changed.",
         "New default input device: ",
         [&] { return controller.captureDevice(); },
         "Test-Headset-Mic"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::LoggedLines logged(Log::Level::Debug);
        ASSERT_TRUE(pulse().pactl(c.pactl));
        EXPECT_TRUE(logged.waitFor(QString::fromLatin1(c.changed), SoundServerWaitMs)) << logged.lines().join('\n').toStdString();
        ASSERT_TRUE(logged.waitFor(QString::fromLatin1(c.chosen), SoundServerWaitMs)) << logged.lines().join('\n').toStdString();
        const auto line = logged.startingWith(QString::fromLatin1(c.chosen));
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->second.contains(QLatin1String(c.device_part))) << line->second.toStdString();
        EXPECT_TRUE(waitUntil([&] { return c.device().contains(QLatin1String(c.device_part)); }, SoundServerWaitMs))
            << c.device().toStdString() << "\n"
            << logged.lines().join('\n').toStdString();
    }
    // The user turns following the default off and on again: the choice is the sound server's default again, which
    // the SIP engine's own default need not be.
    for (const auto &[key, c] : {std::pair("UseDefaultOutputDevice", cases[0]), std::pair("UseDefaultInputDevice", cases[1])}) {
        SCOPED_TRACE(key);
        settings.setValue(key, false);
        settings.setValue(key, true);
        EXPECT_TRUE(waitUntil([&] { return c.device().contains(QLatin1String(c.device_part)); }, SoundServerWaitMs))
            << c.device().toStdString();
    }
    controller.shutdown();
}

// A headset that the sound server makes the default as it comes (as a desktop's server does with a device plugged in)
// is the default before the SIP engine lists it: the softphone follows it once the engine's next look at the devices
// finds it, for the output and the input. Plugged in again, the headset is one of the stored devices already, which
// the look does not change.
TEST_F(RingerDevices, TheSoftphoneFollowsADeviceThatIsTheDefaultAsItComes)
{
    ASSERT_NO_FATAL_FAILURE(followDefaults());
    TVXSIPController controller(loopbackEngineOptions(dir, &settings));
    // The softphone has seen the server's defaults and made its first choice.
    ASSERT_TRUE(waitUntil(
        [&] {
            const SoundServerWatch::State server = SoundServerWatch::current();
            return server.connected && server.defaultSink == "speaker" && !controller.playbackDevice().isEmpty() &&
                   !controller.captureDevice().isEmpty();
        },
        SoundServerWaitMs))
        << controller.playbackDevice().toStdString() << " of " << controller.devices().join(", ").toStdString();
    const int switching = pulse()
                              .pactl({"load-module", "module-switch-on-connect", "ignore_virtual=no"})
                              .value_or(QStringLiteral("-1"))
                              .trimmed()
                              .toInt();
    ASSERT_GE(switching, 0);
    modules << switching;

    const struct {
        const char *name;
        std::function<int()> plugIn;
        std::function<QString()> serverDefault;
        const char *serverName;
        std::function<QString()> device;
        const char *devicePart;
    } cases[] = {
        {"output", [&] { return pulse().addSink("headset", "Test-Headset"); },
         [] { return SoundServerWatch::current().defaultSink; }, "headset", [&] { return controller.playbackDevice(); },
         "Test-Headset"},
        {"input", [&] { return pulse().addSource("headset-mic", "Test-Headset-Mic"); },
         [] { return SoundServerWatch::current().defaultSource; }, "headset-mic", [&] { return controller.captureDevice(); },
         "Test-Headset-Mic"},
    };
    for (const auto &c : cases) {
        for (const char *round : {"plugged in", "plugged in again"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + round);
            const int module = c.plugIn();
            ASSERT_GE(module, 0);
            modules << module;
            ASSERT_TRUE(waitUntil([&] { return c.serverDefault() == c.serverName; }, SoundServerWaitMs));
            EXPECT_TRUE(waitUntil([&] { return c.device().contains(QLatin1String(c.devicePart)); }, SoundServerWaitMs))
                << c.device().toStdString() << " of " << controller.devices().join(", ").toStdString();

            // Unplugged, the server's default is another device, which the softphone follows.
            unplug(module);
            ASSERT_TRUE(
                waitUntil([&] { return !c.serverDefault().isEmpty() && c.serverDefault() != c.serverName; }, SoundServerWaitMs));
            EXPECT_TRUE(waitUntil([&] { return !c.device().contains(QLatin1String(c.devicePart)); }, SoundServerWaitMs))
                << c.device().toStdString();
        }
    }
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

// A ring tone rings round after round, on the output it rings on, until the call stops ringing.
TEST_F(RingerDevices, ARingToneRingsRoundAfterRound)
{
    TVXRinger ringer(&settings);
    ringer.setState(TVXRinger::External);
    ASSERT_TRUE(waitUntil([&] { return ringsOn("speaker"); }, SoundServerWaitMs)) << playing();
    TVXSound *tone = ringer.ringTone(TVXRinger::External - 1);
    ASSERT_NE(tone, nullptr);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(waitUntil([&] { return tone->progress() > 0.5; }, SoundServerWaitMs));
        ASSERT_TRUE(waitUntil([&] { return tone->progress() < 0.5; }, SoundServerWaitMs));
        EXPECT_TRUE(tone->isPlaying());
        EXPECT_TRUE(ringsOn("speaker")) << playing();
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
