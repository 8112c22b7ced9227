// A machine without a sound server (this test's sound server address leads nowhere): the sound system's complaint,
// which it would repeat for every sound, is said once in the log, and no ring tone or alert sound makes a player
// that cannot play.
#include "ClientContext.h"
#include "Log.h"
#include "SoftphoneModule.h"
#include "TVXAlertSound.h"
#include "TVXRinger.h"
#include "TVXSound.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QMutex g_messagesLock;
QStringList g_messages;

void collectMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&g_messagesLock);
    g_messages.append(message);
}

QStringList soundSystemMessages()
{
    QMutexLocker lock(&g_messagesLock);
    QStringList found;
    for (const QString &message : std::as_const(g_messages))
        if (message.contains(QLatin1String("PulseAudioService")) || message.contains(QLatin1String("output device")))
            found.append(message);
    return found;
}

} // namespace

TEST(NoSoundServer, TheSoundSystemsComplaintIsLoggedOnceAndNoSoundMakesAPlayer)
{
    // Before anything in this process reaches for the sound server.
    qputenv("PULSE_SERVER", "unix:/nowhere/pulse/native");
    QTemporaryDir dir;
    for (const char *name : {"One", "Two"}) {
        QFile file(dir.filePath(QStringLiteral("%1.wav").arg(QLatin1String(name))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(TVXSound::wav(QByteArray(800 * 2, '\x10'), 8000));
    }
    TVXRinger::setSoundFolders({dir.path()});
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    QStringList notices;
    const int handler =
        Log::addHandler(Log::Level::Info, [&](Log::Level, const QString &message, const char *, const char *, int) {
            QMutexLocker lock(&g_messagesLock);
            if (message.contains(QLatin1String("sound"), Qt::CaseInsensitive))
                notices.append(message);
        });
    const auto restore = qScopeGuard([&] {
        Log::removeHandler(handler);
        qInstallMessageHandler(previous);
        TVXRinger::setSoundFolders({});
    });

    // The program's alert sounds: played as alerts and as previews, each twice.
    ClientContext context;
    SoftphoneModule module;
    module.install(context);
    module.start(context);
    const TVXAlertSoundLibrary *library = context.service<TVXAlertSoundLibrary>();
    ASSERT_TRUE(library);
    // The started module asks whether sounds can play; the answer comes from the sound outputs' thread.
    ASSERT_TRUE(TestSupport::waitUntil([] { return TVXSound::hasOutput().has_value(); }));
    EXPECT_EQ(TVXSound::hasOutput(), false);
    for (int round = 0; round < 2; ++round) {
        for (const char *name : {"One", "Two"}) {
            // Taken (a chat message is not an error for want of a sound server), not played.
            EXPECT_TRUE(TVXAlertSound(QLatin1String(name), library).tvx_playAsAlert());
            EXPECT_FALSE(TVXAlertSound(QLatin1String(name), library).tvx_playStoppable());
        }
        TestSupport::drainMainQueue();
    }
    // Ring tones, each twice: a play ends at once.
    for (const char *name : {"One", "Two"}) {
        const auto tone = TVXRinger::ringToneNamed(QLatin1String(name));
        ASSERT_TRUE(tone);
        int ends = 0;
        QObject::connect(tone.get(), &TVXSound::didFinishPlaying, [&](TVXSound *, bool finished) { ends += finished; });
        tone->play();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return ends == 1; }));
        tone->play();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return ends == 2; }));
    }
    EXPECT_EQ(TVXAlertSoundLibrary::soundEffectCount(), 0);
    TestSupport::drainMainQueue();
    Log::flush();

    EXPECT_EQ(soundSystemMessages().join(QLatin1Char('\n')).toStdString(), "");
    QMutexLocker lock(&g_messagesLock);
    ASSERT_EQ(notices.size(), 1) << notices.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notices[0].startsWith(QLatin1String("No sound output"))) << notices[0].toStdString();
}
