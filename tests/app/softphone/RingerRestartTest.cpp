// A sound server that restarts while the ringer rings, in a process of its own: the SIP engine, which the other
// ringer tests start, keeps to the sound server it met first and loses its devices when that one restarts.
#include "RingerFixture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

using RingerRestart = RingerOnSoundServer;

} // namespace

// The sound server restarts while a call rings (it crashed and came back, or the user restarted it): the ringer still
// rings, and its tone plays again on the server that is back, on the output it chooses there; it ends when the call
// stops ringing. With the sound-effects device (the program's default), the output ranked first, and none ranked.
TEST_F(RingerRestart, TheRingToneRingsAgainWhenTheSoundServerComesBack)
{
    const struct {
        const char *name;
        bool useDefaultRingtoneDevice;
        QStringList ranking;
    } cases[] = {
        {"the sound-effects device", true, {}}, {"the output ranked first", false, {"Speaker"}}, {"nothing ranked", false, {}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setValue("UseDefaultRingtoneDevice", c.useDefaultRingtoneDevice);
        settings.setValue("RingtoneDevices", c.ranking);
        TVXRinger ringer(&settings);
        ringer.setState(TVXRinger::External);
        ASSERT_TRUE(waitUntil([&] { return ringsOn("speaker"); }, SoundServerWaitMs)) << playing();

        QString error;
        ASSERT_TRUE(pulse().restart(&error)) << error.toStdString();
        // Every stream of the server that is back is new: one of them is the ring tone.
        EXPECT_TRUE(waitUntil([&] { return ringsOn("speaker"); }, SoundServerWaitMs)) << playing();
        EXPECT_EQ(ringer.state(), quint64(TVXRinger::External));

        ringer.setState(TVXRinger::Off);
        EXPECT_TRUE(waitUntil([&] { return silent(); }, SoundServerWaitMs)) << playing();
    }
}
