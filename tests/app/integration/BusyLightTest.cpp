// The busylight driver against a backend of the test's own (devices plugged and unplugged by the test), and its
// controller with the state transformer and the connection manager's user state.
#include "BusyLight.h"
#include "ConnectionManager.h"
#include "NotificationCenter.h"
#include "TVXBusylightController.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Devices the test plugs in and out, and every report written to them.
struct FakeHid {
    QMutex mutex;
    QList<BusyLightDeviceInfo> devices;
    QList<QPair<QByteArray, QByteArray>> writes; // path, report

    void plug(const QByteArray &path, quint16 vendor, quint16 product)
    {
        QMutexLocker lock(&mutex);
        devices.append({path, vendor, product});
    }
    void unplug(const QByteArray &path)
    {
        QMutexLocker lock(&mutex);
        devices.erase(std::remove_if(devices.begin(), devices.end(), [&](const auto &d) { return d.path == path; }),
                      devices.end());
    }
    QList<QPair<QByteArray, QByteArray>> written()
    {
        QMutexLocker lock(&mutex);
        return writes;
    }
    QByteArray lastReport()
    {
        QMutexLocker lock(&mutex);
        return writes.isEmpty() ? QByteArray() : writes.last().second;
    }
};

class FakeBackend : public BusyLightBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeHid> hid) : m_hid(std::move(hid)) {}
    QList<BusyLightDeviceInfo> enumerate() override
    {
        QMutexLocker lock(&m_hid->mutex);
        return m_hid->devices;
    }
    std::unique_ptr<BusyLightDeviceHandle> open(const QByteArray &path) override
    {
        struct Handle : BusyLightDeviceHandle {
            std::shared_ptr<FakeHid> hid;
            QByteArray path;
            int write(const QByteArray &report) override
            {
                QMutexLocker lock(&hid->mutex);
                hid->writes.append({path, report});
                return int(report.size());
            }
        };
        auto handle = std::make_unique<Handle>();
        handle->hid = m_hid;
        handle->path = path;
        return handle;
    }

private:
    std::shared_ptr<FakeHid> m_hid;
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray newModelReport(const char *rgb, const char *sum, const char *sound = "80")
{
    return hex("1001") + hex(rgb) + hex("ff00") + hex(sound) + QByteArray(51, '\0') + hex("ffffff") + hex(sum);
}

constexpr int PollMs = 20;

// Runs nothing on the driver's thread and waits for it: what was queued there before has run.
void syncWithDriver(BusyLight &driver)
{
    auto *probe = new QObject;
    probe->moveToThread(driver.thread());
    QMetaObject::invokeMethod(
        probe, [probe] { probe->deleteLater(); }, Qt::BlockingQueuedConnection);
}

} // namespace

TEST(BusyLightReports, NewModelReportsCarryColourSoundAndChecksum)
{
    struct Case {
        const char *color;
        qint64 sound, volume;
        QByteArray report;
    };
    const Case cases[] = {
        {"off", 0, 0, newModelReport("000000", "048d")},      {"red", 0, 0, newModelReport("ff0000", "058c")},
        {"f59b00", 0, 0, newModelReport("f59b00", "061d")},   {"white", 0, 0, newModelReport("ffffff", "078a")},
        {"", 0, 0, newModelReport("000000", "048d")},         {"beef", 0, 0, newModelReport("00beef", "063a")},
        {"0x00ff00", 0, 0, newModelReport("00ff00", "058c")}, {"#ff0000", 0, 0, newModelReport("000000", "048d")},
        {"12zz", 0, 0, newModelReport("000012", "049f")},     {"green", 2, 3, newModelReport("00ff00", "059f", "93")},
        {"off", 32, 0, newModelReport("000000", "048d")},     {"ffffffffff", 0, 0, newModelReport("ffffff", "078a")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BusyLight::commandForNewModel(QString::fromLatin1(c.color), c.sound, c.volume).toHex(), c.report.toHex())
            << c.color;
}

TEST(BusyLightReports, OldModelReportsAndColourBytes)
{
    EXPECT_EQ(BusyLight::commandForOldModel(QStringLiteral("blue"), 0, 0).toHex(), QByteArray("00000000ff000080000000000000"));
    EXPECT_EQ(BusyLight::commandForColor(QStringLiteral("red")).toHex(), QByteArray("0000ff0000000000000000000000"));
    EXPECT_EQ(BusyLight::commandForOldModel(QStringLiteral("beef"), 2, 3).toHex(), QByteArray("000000beef000093000000000000"));
    struct Case {
        const char *color;
        quint8 r, g, b;
    };
    const Case cases[] = {{"red", 0xFF, 0, 0},         {"green", 0, 0xFF, 0}, {"blue", 0, 0, 0xFF},
                          {"white", 0xFF, 0xFF, 0xFF}, {"off", 0, 0, 0},      {"f59b00", 0xF5, 0x9B, 0},
                          {"beef", 0, 0xBE, 0xEF},     {"#f59b00", 0, 0, 0},  {"0xbeef", 0, 0xBE, 0xEF},
                          {"purple", 0, 0, 0},         {"7fg", 0, 0, 0x7F}};
    for (const Case &c : cases) {
        quint8 r = 1, g = 1, b = 1;
        BusyLight::decodeColor(QString::fromLatin1(c.color), &r, &g, &b);
        EXPECT_EQ(r, c.r) << c.color;
        EXPECT_EQ(g, c.g) << c.color;
        EXPECT_EQ(b, c.b) << c.color;
    }
    EXPECT_EQ(BusyLight::soundByte(2, 3), 0x93);
    EXPECT_EQ(BusyLight::soundByte(16, 0), 0x00);
    EXPECT_EQ(BusyLight::soundByte(0, 0), 0x80);
}

TEST(BusyLightReports, ModelsByUSBIds)
{
    struct Case {
        quint16 vendor, product;
        int model;
    };
    const Case cases[] = {{0x27BB, 0x3BCA, 1},  {0x27BB, 0x3BCB, 1}, {0x27BB, 0x3BCC, 1},  {0x27BB, 0x3BCD, 1},
                          {0x27BB, 0x3BCE, -1}, {0x04D8, 0xF848, 0}, {0x04D8, 0xF849, -1}, {0x1234, 0x3BCA, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(BusyLight::modelOf(c.vendor, c.product), c.model) << std::hex << c.vendor << ":" << c.product;
}

TEST(BusyLightDriver, ColourSetWithoutALightIsKeptAndSentWhenOneIsPluggedIn)
{
    auto hid = std::make_shared<FakeHid>();
    BusyLight driver(std::make_unique<FakeBackend>(hid));
    driver.start(PollMs);
    // Mixed case is lower-cased on receipt.
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(BusyLight::SetColorNotification), nullptr,
                                              {{QStringLiteral("newColor"), QStringLiteral("BeEf")}});
    EXPECT_EQ(driver.currentColor(), QStringLiteral("beef"));
    EXPECT_TRUE(hid->written().isEmpty());

    int connected = 0;
    QObject owner;
    NotificationCenter::defaultCenter()->addObserver(
        &owner, QString::fromLatin1(BusyLight::DeviceConnectedNotification), &driver, [&](const Notification &n) {
            EXPECT_EQ(n.userInfo.value(QStringLiteral("class")).toString(), QStringLiteral("BusyLight"));
            ++connected;
        });
    hid->plug("/dev/hidraw7", 0x04D8, 0xF848);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !hid->written().isEmpty(); }));
    EXPECT_EQ(hid->written().first().first, QByteArray("/dev/hidraw7"));
    // Report id 0, then the old model's 14 bytes.
    EXPECT_EQ(hid->lastReport().toHex(), QByteArray("00") + QByteArray("000000beef000080000000000000"));
    EXPECT_FALSE(driver.isNewModel());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return connected == 1; }));

    NotificationCenter::defaultCenter()->post(
        QString::fromLatin1(BusyLight::SetColorNotification), nullptr,
        {{QStringLiteral("newColor"), QStringLiteral("red")}, {QStringLiteral("sound"), 2}, {QStringLiteral("volume"), 3}});
    EXPECT_EQ(hid->lastReport().toHex(), QByteArray("00") + QByteArray("0000ff0000000093000000000000"));
}

TEST(BusyLightDriver, WatchesTheHotplugFolderAndRunsNoTimerWithoutALight)
{
    QTemporaryDir devices;
    ASSERT_TRUE(devices.isValid());
    BusyLight driver(BusyLightBackend::makeFolder(devices.path()));
    driver.start(PollMs);
    syncWithDriver(driver);
    EXPECT_FALSE(driver.hasBusylight());
    EXPECT_FALSE(driver.isPolling());
    EXPECT_FALSE(driver.isResending());

    // A light plugged in is found through the folder's change and gets the colour at once.
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(BusyLight::SetColorNotification), nullptr,
                                              {{QStringLiteral("newColor"), QStringLiteral("red")}});
    QFile light(devices.filePath(QStringLiteral("27bb-3bca")));
    ASSERT_TRUE(light.open(QIODevice::WriteOnly));
    light.close();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return driver.hasBusylight(); }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return light.size() == 65; })) << light.size();
    syncWithDriver(driver);
    EXPECT_TRUE(driver.isResending());
    EXPECT_FALSE(driver.isPolling());

    // Unplugged: dropped, and the timers stop again.
    ASSERT_TRUE(light.remove());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !driver.hasBusylight(); }));
    syncWithDriver(driver);
    EXPECT_FALSE(driver.isResending());
    EXPECT_FALSE(driver.isPolling());

    // A backend without a hot-plug folder is polled.
    BusyLight polled(std::make_unique<FakeBackend>(std::make_shared<FakeHid>()));
    polled.start(PollMs);
    syncWithDriver(polled);
    EXPECT_TRUE(polled.isPolling());
    EXPECT_FALSE(polled.isResending());
}

TEST(BusyLightDriver, OnlyTheRemovalOfTheLightItselfDropsIt)
{
    auto hid = std::make_shared<FakeHid>();
    BusyLight driver(std::make_unique<FakeBackend>(hid));
    int disconnected = 0;
    QObject owner;
    NotificationCenter::defaultCenter()->addObserver(&owner, QString::fromLatin1(BusyLight::DeviceDisconnectedNotification),
                                                     &driver, [&](const Notification &) { ++disconnected; });
    // Another vendor's device of the same usage page, and an unknown product of the new model's vendor: ignored.
    hid->plug("/dev/hidraw1", 0x1234, 0x0001);
    hid->plug("/dev/hidraw2", 0x27BB, 0x3BCE);
    hid->plug("/dev/hidraw3", 0x27BB, 0x3BCB);
    driver.start(PollMs);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return driver.hasBusylight(); }));
    EXPECT_TRUE(driver.isNewModel());

    hid->unplug("/dev/hidraw1");
    hid->unplug("/dev/hidraw2");
    // Two further polls at least: the light stays.
    const int before = hid->written().size();
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(BusyLight::SetColorNotification), nullptr,
                                              {{QStringLiteral("newColor"), QStringLiteral("white")}});
    EXPECT_EQ(hid->written().size(), before + 1);
    EXPECT_EQ(hid->lastReport(), QByteArray(1, '\0') + newModelReport("ffffff", "078a"));
    EXPECT_TRUE(driver.hasBusylight());
    EXPECT_EQ(disconnected, 0);

    hid->unplug("/dev/hidraw3");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !driver.hasBusylight(); }));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return disconnected == 1; }));
    for (const auto &write : hid->written())
        EXPECT_EQ(write.first, QByteArray("/dev/hidraw3"));
}

TEST(BusylightStateValueTransformer, ReducesTheUserStateToALightState)
{
    struct Case {
        const char *name;
        QVariant value;
        quint64 state;
        const char *color;
    };
    auto record = [](const QVariant &dnd, const QVariant &telephony) {
        QVariantMap map;
        if (dnd.isValid())
            map.insert(YXPUserStateKeyDoNotDisturbSetting, dnd);
        if (telephony.isValid())
            map.insert(YXPUserStateKeyTelephonyState, telephony);
        return QVariant(map);
    };
    const Case cases[] = {
        {"nil", QVariant(), 0, "off"},
        {"not a record", QVariant(QStringLiteral("ACTIVE")), 0, "off"},
        {"dnd and active", record(true, QStringLiteral("ACTIVE")), 4, "red"},
        {"dnd false and ringing", record(false, QStringLiteral("RINGING")), 2, "F59B00"},
        {"active", record({}, QStringLiteral("ACTIVE")), 1, "red"},
        {"queue pause", record({}, QStringLiteral("QUEUE_PAUSE")), 3, "blue"},
        {"lower case", record({}, QStringLiteral("ringing")), 0, "off"},
        {"available", record(false, QStringLiteral("AVAILABLE")), 0, "off"},
        {"no telephony state", record(false, {}), 0, "off"},
        {"dnd not boolean", record(QStringLiteral("true"), QStringLiteral("RINGING")), 2, "F59B00"},
        {"telephony not text", record({}, 1), 0, "off"},
        {"unavailable record", QVariant(ConnectionManager::unavailableUserState()), 0, "off"},
    };
    TVXBusylightStateValueTransformer transformer;
    EXPECT_FALSE(TVXBusylightStateValueTransformer::allowsReverseTransformation());
    for (const Case &c : cases) {
        const quint64 state = transformer.transformedValue(c.value).toULongLong();
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(TVXBusylightController::colorOf(state), QString::fromLatin1(c.color)) << c.name;
    }
}

TEST(BusylightController, FollowsTheUserStateAnnouncesEveryAssignmentAndTurnsTheLightOffAtItsEnd)
{
    auto hid = std::make_shared<FakeHid>();
    ConnectionManager manager;
    auto controller =
        std::make_unique<TVXBusylightController>(std::make_unique<BusyLight>(std::make_unique<FakeBackend>(hid)), PollMs);
    controller->bind(&manager);
    EXPECT_EQ(controller->state(), 0u);

    QVariantMap ringing = ConnectionManager::unavailableUserState();
    ringing.insert(YXPUserStateKeyTelephonyState, QStringLiteral("RINGING"));
    manager.setUserState(ringing);
    EXPECT_EQ(controller->state(), 2u);
    EXPECT_EQ(controller->driver()->currentColor(), QStringLiteral("f59b00"));

    // The light plugged in while the call rings shows it at once (the driver's re-send is 9 s away).
    hid->plug("/dev/hidraw4", 0x27BB, 0x3BCA);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return hid->written().size() >= 2; }));
    for (const auto &write : hid->written())
        EXPECT_EQ(write.second, QByteArray(1, '\0') + newModelReport("f59b00", "061d"));

    // The same state twice sends the colour twice.
    const int before = hid->written().size();
    manager.setUserState(ringing);
    manager.setUserState(ringing);
    EXPECT_EQ(hid->written().size(), before + 2);

    QVariantMap dnd = ringing;
    dnd.insert(YXPUserStateKeyDoNotDisturbSetting, true);
    manager.setUserState(dnd);
    EXPECT_EQ(hid->lastReport(), QByteArray(1, '\0') + newModelReport("ff0000", "058c"));

    // Logging out resets the user state: off.
    manager.setUserState(ConnectionManager::unavailableUserState());
    EXPECT_EQ(hid->lastReport(), QByteArray(1, '\0') + newModelReport("000000", "048d"));

    manager.setUserState(dnd);
    controller.reset();
    EXPECT_EQ(hid->lastReport(), QByteArray(1, '\0') + newModelReport("000000", "048d"));
}
