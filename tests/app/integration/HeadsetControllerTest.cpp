// The headset client against the real headset hook service, started on demand over the helper link, with a
// synthetic hidraw tree whose nodes are pseudo-terminals, and a real softphone controller naming the headset by its
// playback device. The service is killed to prove the client brings a restarted one back to its state.
#include "HelperService.h"
#include "HidFixtures.h"
#include "NotificationCenter.h"
#include "Settings.h"
#include "TVXHeadsetController.h"
#include "TVXSIPController.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using TestSupport::waitUntil;
using namespace HidFixtures;

namespace {

const QString Executable = QString::fromLatin1(TVXHeadsetController::ServiceExecutable);

class HeadsetControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(tree.isValid());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        QDir(runtime.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(runtime.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.filePath(QStringLiteral("run")).toUtf8());
        qputenv("TOLVANEX_HIDRAW_SYSFS", tree.sysfs().toLocal8Bit());
        qputenv("TOLVANEX_HIDRAW_DEV", tree.dev().toLocal8Bit());
        headset = tree.add(QStringLiteral("hidraw2"), QStringLiteral("Acme Headset 20"), headsetDescriptor());
        other = tree.add(QStringLiteral("hidraw3"), QStringLiteral("Other Headset"), headsetDescriptor());
        ASSERT_GE(headset, 0);
        ASSERT_GE(other, 0);
        ASSERT_FALSE(HelperServiceConnection::executablePath(Executable).isEmpty());

        TVXSIPEngineOptions options;
        options.dataDir = runtime.filePath(QStringLiteral("softphone"));
        options.bindAddress = QStringLiteral("127.0.0.1");
        options.playFile = runtime.filePath(QStringLiteral("mic.wav"));
        options.recordFile = runtime.filePath(QStringLiteral("speaker.wav"));
        options.settings = &settings;
        sip = std::make_unique<TVXSIPController>(options);
        // The engine's own choice first, then the headset's name. The choice is posted to this thread twice (after
        // the first device refresh, and by the settings' first look), so the engine's queue is drained first: a
        // choice arriving after the headset's name would name another device.
        ASSERT_TRUE(waitUntil([&] { return !sip->playbackDevice().isEmpty(); }));
        bool drained = false;
        sip->scheduleBlock([&drained, sip = sip.get()] {
            QMetaObject::invokeMethod(sip, [&drained] { drained = true; }, Qt::QueuedConnection);
        });
        ASSERT_TRUE(waitUntil([&] { return drained; }));
        sip->setPlaybackDevice(QStringLiteral("Acme Headset 20"));
        NotificationCenter::defaultCenter()->addObserver(&observer,
                                                         QString::fromLatin1(TVXHeadsetControllerHookButtonPressedNotification),
                                                         [this](const Notification &) { ++pressed; });
    }
    void TearDown() override
    {
        controller.reset();
        sip->shutdown();
        for (qint64 pid : servicePids())
            ::kill(pid_t(pid), SIGKILL);
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
        qunsetenv("TOLVANEX_HIDRAW_SYSFS");
        qunsetenv("TOLVANEX_HIDRAW_DEV");
    }

    // The service processes this test started: the executable, run with this test's runtime folder.
    QList<qint64> servicePids() const
    {
        QList<qint64> pids;
        const QString program = QFileInfo(HelperServiceConnection::executablePath(Executable)).canonicalFilePath();
        const QByteArray runtimeEntry = "XDG_RUNTIME_DIR=" + qgetenv("XDG_RUNTIME_DIR");
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != program)
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(runtimeEntry))
                pids.append(pid);
        }
        return pids;
    }
    bool killService()
    {
        const QList<qint64> pids = servicePids();
        for (qint64 pid : pids)
            ::kill(pid_t(pid), SIGKILL);
        return pids.size() == 1;
    }
    // Waits until the lamp reports written to a node, from the last look on, are exactly these (hex).
    bool lampsAre(int master, const QByteArray &expected)
    {
        QByteArray seen;
        const bool ok = waitUntil([&] {
            seen += tree.readWritten(master).toHex();
            return seen.size() >= expected.size();
        });
        if (!ok || seen != expected)
            ADD_FAILURE() << "lamp reports " << seen.constData() << ", expected " << expected.constData();
        return ok && seen == expected;
    }

    QTemporaryDir runtime;
    Tree tree;
    Settings settings{runtime.filePath(QStringLiteral("settings.ini"))};
    std::unique_ptr<TVXSIPController> sip;
    std::unique_ptr<TVXHeadsetController> controller;
    QObject observer;
    int headset = -1, other = -1;
    int pressed = 0;

private:
    QByteArray m_oldRuntime;
};

} // namespace

TEST_F(HeadsetControllerTest, LampsAndHookButtonOfThePlaybackDevicesHeadsetAndStateRestoredAfterTheServiceDies)
{
    // Creating the controller names the headset first: the service chooses and resets it.
    controller = std::make_unique<TVXHeadsetController>(sip.get());
    ASSERT_TRUE(lampsAre(headset, "02000200"));

    controller->setListening(true);
    controller->setRinging(true);
    ASSERT_TRUE(lampsAre(headset, "0202"));
    // Each press of the hook button: exactly one notification.
    ASSERT_TRUE(tree.writeInput(headset, QByteArray::fromHex("0101")));
    ASSERT_TRUE(waitUntil([&] { return pressed == 1; }));
    controller->setOffHook(true);
    ASSERT_TRUE(lampsAre(headset, "0203"));
    ASSERT_TRUE(tree.writeInput(headset, QByteArray::fromHex("0100")));
    ASSERT_TRUE(waitUntil([&] { return pressed == 2; }));
    controller->setOffHook(false);
    ASSERT_TRUE(lampsAre(headset, "0202"));
    EXPECT_EQ(pressed, 2);

    // Listening, ringing, not off hook: the restarted service gets the name (choose and reset), a reset, listening
    // and ringing, and no off-hook state.
    ASSERT_TRUE(killService());
    ASSERT_TRUE(lampsAre(headset, "02000200"
                                  "02000200"
                                  "0202"));
    ASSERT_TRUE(controller->isListening() && controller->isRinging() && !controller->isOffHook());
    ASSERT_TRUE(tree.writeInput(headset, QByteArray::fromHex("0101")));
    ASSERT_TRUE(waitUntil([&] { return pressed == 3; }));

    // After a reset only the name and the reset come back.
    controller->resetHeadset();
    ASSERT_TRUE(lampsAre(headset, "0202"
                                  "0200")); // off-hook lamp off (ring still on), then the ring lamp
    ASSERT_TRUE(killService());
    ASSERT_TRUE(lampsAre(headset, "02000200"
                                  "02000200"));
    controller->setRinging(false);
    ASSERT_TRUE(lampsAre(headset, "0200"));

    // The output device changes: the other headset is chosen (and reset), the first one is left dark.
    sip->setPlaybackDevice(QStringLiteral("Other Headset"));
    ASSERT_TRUE(lampsAre(other, "02000200"));
    EXPECT_TRUE(lampsAre(headset, "02000200"));
    EXPECT_EQ(pressed, 3);
}
