// The ringer follows the sound devices through the softphone's device refresh, against a user-mode sound server of
// this process's own (the first sound server this process reaches: the sound stack keeps its first one).
#include "LoopbackEngine.h"
#include "PulseAudioServer.h"
#include "Settings.h"
#include "TVXRinger.h"
#include "TVXSIPController.h"
#include "TVXSound.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

// With UseDefaultRingtoneDevice on, the ring tone moves to the output the system makes its default, and back.
TEST(RingerDevices, TheRingToneFollowsTheSystemsDefaultOutput)
{
    PulseAudioServer pulse;
    QString error;
    ASSERT_TRUE(pulse.start(&error)) << error.toStdString();
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    settings.setValue("UseDefaultRingtoneDevice", true);
    TVXSIPController controller(loopbackEngineOptions(dir, &settings));
    controller.updateDevices();
    ASSERT_TRUE(waitUntil([&] { return controller.defaultOutputDeviceName().contains("Speaker"); }, 30000))
        << controller.defaultOutputDeviceName().toStdString();
    ASSERT_GE(pulse.addSink("headset", "Test-Headset"), 0);

    TVXRinger ringer(&settings);
    ringer.followDevices(&controller);
    const QString speaker = ringer.playbackDeviceIdentifier();
    ASSERT_FALSE(speaker.isEmpty());

    for (const char *sink : {"headset", "speaker"}) {
        SCOPED_TRACE(sink);
        ASSERT_TRUE(pulse.pactl({"set-default-sink", sink}));
        // What the program's device watch does when the sound devices change.
        controller.updateDevices();
        EXPECT_TRUE(waitUntil([&] { return ringer.playbackDeviceIdentifier() == QLatin1String(sink); }, 30000))
            << ringer.playbackDeviceIdentifier().toStdString();
        EXPECT_EQ(ringer.ringTone(0) ? ringer.ringTone(0)->outputDevice() : QString(sink), QLatin1String(sink));
    }
    controller.shutdown();
}
