#include "PulseAudioServer.h"
#include "TVXSound.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A sound server that has stopped answering (it keeps the connection and never replies) holds only the sound
// output's thread: playing and stopping a sound return on the main thread at once, and a ring tone started during
// the stall rings once the server answers again. The sound server is this test process's own and is reached before
// any other sound in it.
TEST(SoundOutput, AStalledSoundServerNeverHoldsTheMainThread)
{
    QString error;
    PulseAudioServer *pulse = PulseAudioServer::ofProcess(&error);
    ASSERT_TRUE(pulse) << error.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Tone.wav"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(TVXSound::wav(QByteArray(8000 * 2, '\x10'), 8000));
    file.close();
    std::unique_ptr<TVXSound> sound = TVXSound::fromFile(path);
    ASSERT_TRUE(sound);
    QList<bool> ends;
    QObject::connect(sound.get(), &TVXSound::didFinishPlaying, [&](TVXSound *, bool finished) { ends.append(finished); });

    // While the server answers, the sound plays to its end.
    sound->play();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sound->progress() > 0; }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !ends.isEmpty(); }));
    EXPECT_EQ(ends, QList<bool>{true});

    pulse->setStopped(true);
    sound->play();
    EXPECT_TRUE(sound->isPlaying());
    sound->stop();
    EXPECT_FALSE(sound->isPlaying());
    EXPECT_EQ(ends, (QList<bool>{true, false}));
    sound->setLoops(true);
    sound->play();
    EXPECT_TRUE(sound->isPlaying());

    pulse->setStopped(false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return sound->progress() > 0; }));
    EXPECT_TRUE(sound->isPlaying());
    sound->stop();
    EXPECT_EQ(ends, (QList<bool>{true, false, false}));
}
