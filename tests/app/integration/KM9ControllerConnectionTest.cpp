// The key-module client through its link to the real key-strip service (tolvanex-keystrip, started on demand) and
// a pseudo-terminal standing in for a KM9: frames out, key numbers in, and the service started again after it died.
#include "KM9Pty.h"
#include "TVXFunctionKeyController.h"
#include "TVXKM9Controller.h"
#include "TVXKM9ControllerConnection.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// A client that also records the key numbers the service reports.
class RecordingKM9Controller : public TVXKM9Controller {
public:
    using TVXKM9Controller::TVXKM9Controller;
    void keyPressed(quint64 keyNumber) override
    {
        keys.append(keyNumber);
        TVXKM9Controller::keyPressed(keyNumber);
    }
    QList<quint64> keys;
};

// The process ids of the key-strip services running in the runtime folder.
QList<qint64> servicesIn(const QString &runtime)
{
    QList<qint64> pids;
    const QString executable = QFileInfo(QStringLiteral(KEYSTRIP_SERVICE)).canonicalFilePath();
    const QByteArray marker = "XDG_RUNTIME_DIR=" + runtime.toLocal8Bit() + '\0';
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != executable)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().contains(marker))
            pids.append(pid);
    }
    return pids;
}

class KM9ControllerConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        ASSERT_TRUE(module.isValid());
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        for (const char *name : {"XDG_RUNTIME_DIR", "TOLVANEX_KEYSTRIP_PORTS", "TOLVANEX_SERVICES_DIR"})
            saved.append({name, qgetenv(name)});
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        qputenv("TOLVANEX_KEYSTRIP_PORTS", module.path().toLocal8Bit());
        qputenv("TOLVANEX_SERVICES_DIR", QFileInfo(QStringLiteral(KEYSTRIP_SERVICE)).path().toLocal8Bit());
    }
    void TearDown() override
    {
        for (const qint64 pid : servicesIn(runtime.path()))
            ::kill(pid_t(pid), SIGKILL);
        for (const auto &[name, value] : saved)
            qputenv(name, value);
    }

    QTemporaryDir runtime;
    KM9Pty module;
    QList<QPair<const char *, QByteArray>> saved;
};

} // namespace

TEST_F(KM9ControllerConnectionTest, FramesKeysAndARestartedService)
{
    TVXFunctionKeyController keys(static_cast<XMPPYXPModule *>(nullptr));
    QVariantList records;
    for (int i = 0; i < 18; ++i)
        records.append(QVariantMap{{YXPFunctionKeyKeyID, QStringLiteral("fk%1").arg(i)},
                                   {YXPFunctionKeyKeyName, QStringLiteral("Key %1").arg(i)},
                                   {YXPFunctionKeyKeyPosition, i},
                                   {YXPFunctionKeyKeyState, i == 4 ? YXPFunctionKeyStateActive : YXPFunctionKeyStateInactive}});
    keys.functionKeysChanged(records);
    RecordingKM9Controller controller(&keys, nullptr, std::make_unique<TVXKM9ControllerConnection>());

    // Started on demand; the module found, opened and sent every frame.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller.count() == 1; }, 20000));
    ASSERT_TRUE(module.waitForBytes(1 + 7689 + 54));
    const QByteArray sent = module.received();
    EXPECT_EQ(sent.at(0), 0x43);
    EXPECT_EQ(sent.mid(1, 9), QByteArray::fromHex("410000009F017F1E00"));
    EXPECT_EQ(sent.mid(1 + 7689 + 4 * 3, 3), QByteArray::fromHex("4C0405"));

    // A key frame, cut in two, comes back as the key's number.
    module.write(QByteArray::fromHex("50"));
    module.write(QByteArray::fromHex("13"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !controller.keys.isEmpty(); }));
    EXPECT_EQ(controller.keys, (QList<quint64>{12}));

    // The service dies: the count drops to 0, the service is started again and finds the module again.
    const QList<qint64> services = servicesIn(runtime.path());
    ASSERT_EQ(services.size(), 1);
    QList<qint64> counts;
    QObject::connect(&controller, &TVXKM9Controller::countChanged, [&](qint64 count) { counts.append(count); });
    module.clear();
    ::kill(pid_t(services.first()), SIGKILL);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return counts.contains(0) && controller.count() == 1; }, 20000));
    ASSERT_TRUE(module.waitForBytes(1 + 7689 + 54));
    EXPECT_EQ(module.received().at(0), 0x43);
    EXPECT_NE(servicesIn(runtime.path()), services);
}
