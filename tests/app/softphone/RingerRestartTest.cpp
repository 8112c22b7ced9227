// A sound server that restarts while the ringer rings, in a process of its own: the SIP engine, which the other
// ringer tests start, keeps to the sound server it met first and loses its devices when that one restarts.
#include "RingerFixture.h"
#include "TestSupport.h"
#include "TestWatchdog.h"

#include <QCoreApplication>
#include <QProcess>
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

// The sound server dies again and again while a ring tone rings, at whatever moment the tone's stream is being written
// (killed, or stopped as a user restarts it): the ringer still rings, and after each death its tone plays again on the
// server that is back. Run by the test below, in a process of its own.
TEST_F(RingerRestart, DISABLED_TheRingToneRingsAgainAfterEachDeathOfTheSoundServer)
{
    constexpr int Deaths = 8;
    TVXRinger ringer(&settings);
    ringer.setState(TVXRinger::External);
    ASSERT_TRUE(waitUntil([&] { return ringsOn("speaker"); }, SoundServerWaitMs)) << playing();
    for (int death = 0; death < Deaths; ++death) {
        SCOPED_TRACE(death);
        QString error;
        const auto ending = death % 2 ? PulseAudioServer::Ending::Stopped : PulseAudioServer::Ending::Killed;
        ASSERT_TRUE(pulse().restart(&error, ending)) << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return ringsOn("speaker"); }, SoundServerWaitMs)) << playing();
        EXPECT_EQ(ringer.state(), quint64(TVXRinger::External));
    }
    ringer.setState(TVXRinger::Off);
    EXPECT_TRUE(waitUntil([&] { return silent(); }, SoundServerWaitMs)) << playing();
}

// The process that rang through the sound server's deaths rang again after each and ends cleanly: it exits by itself,
// with its tests passed, and aborts nowhere on the way out.
TEST(RingerRestartProcess, AProcessWhoseSoundServerDiedWhileItRangEndsCleanly)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child stops itself, printing its stacks, well before this test's own deadline.
    const int deadlineSeconds = TestWatchdog::deadlineSeconds();
    if (deadlineSeconds > 0)
        environment.insert(QStringLiteral("TOLVANEX_TEST_DEADLINE"), QString::number(deadlineSeconds * 3 / 4));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=RingerRestart.DISABLED_TheRingToneRingsAgainAfterEachDeathOfTheSoundServer"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = child.waitForFinished(deadlineSeconds > 0 ? deadlineSeconds * 1000 * 9 / 10 : -1);
    const std::string output = QString::fromLocal8Bit(child.readAll()).toStdString();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}
