// The key-strip service: key frames (cut between reads too), the modules among the serial ports, and the service
// itself over pseudo-terminals standing in for two KM9 modules.
#include "KeyStripService.h"
#include "KM9Pty.h"
#include "KeyFrameReader.h"
#include "KeyStripPorts.h"
#include "KeyStripProtocol.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// The service over pseudo-terminals: each pty a module unless other identifiers are given.
struct ServiceOverPtys {
    explicit ServiceOverPtys(int modules)
    {
        for (int i = 0; i < modules; ++i) {
            ptys.push_back(std::make_unique<KM9Pty>());
            ports.append({ptys.back()->path(), KeyStripPorts::KM9Vendor, KeyStripPorts::KM9Product});
        }
    }
    void start()
    {
        service = std::make_unique<KeyStripService>([this] { return ports; });
        service->setPollInterval(20);
        QObject::connect(service.get(), &KeyStripService::keyPressed, [this](quint64 key) { keys.append(key); });
        QObject::connect(service.get(), &KeyStripService::countDidChange, [this](qint64 count) { counts.append(count); });
    }
    bool found(int count)
    {
        return TestSupport::waitUntil([&] {
            if (service->count() != count)
                return false;
            for (int i = 0; i < count; ++i)
                if (!service->isOpen(i))
                    return false;
            return true;
        });
    }
    // The pty of module m.
    KM9Pty &module(int m)
    {
        for (auto &pty : ptys)
            if (pty->path() == service->modulePaths().value(m))
                return *pty;
        return *ptys.front();
    }

    std::vector<std::unique_ptr<KM9Pty>> ptys;
    QList<KeyStripPortInfo> ports;
    std::unique_ptr<KeyStripService> service;
    QList<quint64> keys;
    QList<qint64> counts;
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

} // namespace

TEST(KeyFrameReader, FramesAsTheyArrive)
{
    struct Case {
        const char *name;
        QList<QByteArray> reads;
        QList<quint8> codes;
    } cases[] = {
        {"one frame", {bytes({0x50, 0x13})}, {0x13}},
        {"cut after the start", {bytes({0x50}), bytes({0x08})}, {0x08}},
        {"two frames in one read", {bytes({0x50, 0x01, 0x50, 0x12})}, {0x01, 0x12}},
        {"a frame and a cut one", {bytes({0x50, 0x01, 0x50}), bytes({0x10, 0x50})}, {0x01, 0x10}},
        {"start byte alone", {bytes({0x50})}, {}},
        {"other bytes", {bytes({0x43, 0x13}), bytes({0x51, 0x00})}, {}},
        {"noise before a frame", {bytes({0x00, 0xFF, 0x50, 0x1F})}, {0x1F}},
        {"empty reads", {QByteArray(), bytes({0x50}), QByteArray(), bytes({0x04})}, {0x04}},
    };
    for (const Case &c : cases) {
        KeyFrameReader reader;
        QList<quint8> codes;
        for (const QByteArray &read : c.reads)
            codes += reader.append(read);
        EXPECT_EQ(codes, c.codes) << c.name;
    }
    struct Key {
        quint8 code;
        int index;
    } keys[] = {{0x00, 0}, {0x08, 8}, {0x10, 9}, {0x13, 12}, {0x18, 17}, {0x0C, 12}, {0x1F, 24}};
    for (const Key &k : keys)
        EXPECT_EQ(KeyFrameReader::keyIndex(k.code), k.index) << int(k.code);
}

TEST(KeyStripPorts, ModulesAreTheKM9PortsGreatestPathFirst)
{
    const QList<KeyStripPortInfo> ports = KeyStripPorts::parsePortList(
        QStringLiteral("/dev/ttyACM1,/dev/ttyUSB0=0403:6001,/dev/ttyACM2=251c:0136,/dev/ttyACM10,/dev/ttyS0=zz:1,relative,"
                       "/dev/ttyACM3=251C:0137"));
    ASSERT_EQ(ports.size(), 6);
    EXPECT_EQ(ports.at(1), (KeyStripPortInfo{QStringLiteral("/dev/ttyUSB0"), 0x0403, 0x6001}));
    EXPECT_EQ(ports.at(4), (KeyStripPortInfo{QStringLiteral("/dev/ttyS0"), -1, -1}));
    QStringList paths;
    for (const KeyStripPortInfo &port : KeyStripPorts::modules(ports))
        paths.append(port.path);
    EXPECT_EQ(paths,
              (QStringList{QStringLiteral("/dev/ttyACM2"), QStringLiteral("/dev/ttyACM10"), QStringLiteral("/dev/ttyACM1")}));
}

// Two modules: the one whose path ends in the greater digit is module 0; each is opened with the start frame, and
// its key frames come out as global key numbers, a frame cut between two reads included.
TEST(KeyStripService, TwoModulesOnPtysReportGlobalKeyNumbers)
{
    ServiceOverPtys ptys(2);
    ASSERT_TRUE(ptys.ptys[0]->isValid() && ptys.ptys[1]->isValid());
    ptys.start();
    EXPECT_EQ(ptys.service->count(), 0); // the first refresh comes 500 ms after the start
    ASSERT_TRUE(ptys.found(2));
    EXPECT_EQ(ptys.counts, (QList<qint64>{2}));
    EXPECT_GT(ptys.service->modulePaths().at(0).toUtf8(), ptys.service->modulePaths().at(1).toUtf8());
    for (int m = 0; m < 2; ++m) {
        ASSERT_TRUE(ptys.module(m).waitForBytes(1)) << m;
        EXPECT_EQ(ptys.module(m).received(), QByteArray(1, 0x43)) << m;
    }

    struct Press {
        int module;
        QByteArray frame;
        quint64 key;
    } presses[] = {
        {1, bytes({0x50, 0x13}), 30}, {0, bytes({0x50, 0x08}), 8},  {0, bytes({0x50, 0x10}), 9},
        {0, bytes({0x50, 0x18}), 17}, {0, bytes({0x50, 0x1F}), 24}, {1, bytes({0x50, 0x00}), 18},
    };
    for (const Press &p : presses) {
        ptys.keys.clear();
        ptys.module(p.module).write(p.frame);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !ptys.keys.isEmpty(); })) << p.key;
        EXPECT_EQ(ptys.keys, (QList<quint64>{p.key}));
    }

    // Cut: the start byte is read alone and waits for the code.
    ptys.keys.clear();
    ptys.module(1).write(bytes({0x50}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ptys.service->waitsForKeyCode(1); }));
    EXPECT_TRUE(ptys.keys.isEmpty());
    ptys.module(1).write(bytes({0x11}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !ptys.keys.isEmpty(); }));
    EXPECT_EQ(ptys.keys, (QList<quint64>{28}));

    // Other bytes press nothing: a later frame is the only key.
    ptys.keys.clear();
    ptys.module(0).write(bytes({0x43, 0x13}));
    ptys.module(0).write(bytes({0x50, 0x02}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !ptys.keys.isEmpty(); }));
    EXPECT_EQ(ptys.keys, (QList<quint64>{2}));
}

// Blocks go to their modules unchanged; what has no module is dropped.
TEST(KeyStripService, BlocksGoToTheirModules)
{
    ServiceOverPtys ptys(2);
    ptys.start();
    ASSERT_TRUE(ptys.found(2));
    for (int m = 0; m < 2; ++m) {
        ASSERT_TRUE(ptys.module(m).waitForBytes(1));
        ptys.module(m).clear();
    }
    QList<QByteArray> keyBlocks;
    for (int i = 0; i < 40; ++i)
        keyBlocks.append(bytes({0x4C, i, 0}));
    ptys.service->setKeyData(keyBlocks);
    QByteArray module0, module1;
    for (int i = 0; i < 18; ++i) {
        module0 += keyBlocks.at(i);
        module1 += keyBlocks.at(18 + i);
    }
    ASSERT_TRUE(ptys.module(0).waitForBytes(module0.size()));
    ASSERT_TRUE(ptys.module(1).waitForBytes(module1.size()));
    EXPECT_EQ(ptys.module(0).received(), module0);
    EXPECT_EQ(ptys.module(1).received(), module1);

    // Three bitmap blocks for two modules, then one: module 1 gets only its first.
    ptys.module(0).clear();
    ptys.module(1).clear();
    const QByteArray a(7689, 'a'), b(7689, 'b'), c(7689, 'c');
    ptys.service->setBitmapAreaData({a, b, c});
    ptys.service->setBitmapAreaData({c});
    ASSERT_TRUE(ptys.module(0).waitForBytes(a.size() + c.size()));
    ASSERT_TRUE(ptys.module(1).waitForBytes(b.size()));
    // The last write to module 0 came after every write to module 1.
    EXPECT_EQ(ptys.module(0).received(), a + c);
    EXPECT_EQ(ptys.module(1).received(), b);
}

// A module that takes nothing is not sent more than the bound; once it reads again, new blocks reach it.
TEST(KeyStripService, AStuckModuleIsNotSentWithoutBound)
{
    ServiceOverPtys ptys(1);
    ptys.start();
    ASSERT_TRUE(ptys.found(1));
    const QByteArray display(7689, 'd');
    for (int i = 0; i < 200; ++i) {
        ptys.service->setBitmapAreaData({display});
        EXPECT_LE(ptys.service->pendingBytes(0), KeyStripService::MaxPendingBytes);
    }
    // The module reads everything it was sent, then a last block.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        ptys.module(0).clear();
        return ptys.service->pendingBytes(0) == 0;
    }));
    ptys.module(0).clear();
    ptys.service->setKeyData({bytes({0x4C, 0x01, 0x05})});
    ASSERT_TRUE(ptys.module(0).waitForBytes(3));
    EXPECT_EQ(ptys.module(0).received(), bytes({0x4C, 0x01, 0x05}));
}

// A port of another USB device is never opened or counted; unplugging module 0 of two leaves the other as module 0.
TEST(KeyStripService, OtherDevicesAndUnplugging)
{
    ServiceOverPtys ptys(2);
    KM9Pty foreign;
    ptys.ports.append({foreign.path(), 0x0403, 0x6001});
    ptys.start();
    ASSERT_TRUE(ptys.found(2));
    EXPECT_FALSE(ptys.service->modulePaths().contains(foreign.path()));
    KM9Pty &first = ptys.module(0);
    KM9Pty &second = ptys.module(1);
    const QString remaining = second.path();
    ASSERT_TRUE(second.waitForBytes(1));
    first.unplug();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ptys.service->count() == 1; }));
    EXPECT_EQ(ptys.counts.last(), 1);
    EXPECT_EQ(ptys.service->modulePaths(), QStringList{remaining});
    ptys.keys.clear();
    second.write(bytes({0x50, 0x13}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !ptys.keys.isEmpty(); }));
    EXPECT_EQ(ptys.keys, (QList<quint64>{12}));
    EXPECT_TRUE(foreign.received().isEmpty());
}

// The link's messages: the count as a call, blocks as base64 texts; malformed ones change nothing.
TEST(KeyStripService, Messages)
{
    ServiceOverPtys ptys(1);
    ptys.start();
    const auto early = ptys.service->handleMessage({{"op", KeyStripProtocol::GetCount}});
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->value(KeyStripProtocol::CountField).toLongLong(), 0);
    ASSERT_TRUE(ptys.found(1));
    EXPECT_EQ(ptys.service->handleMessage({{"op", KeyStripProtocol::GetCount}})->value(KeyStripProtocol::CountField), 1);
    ASSERT_TRUE(ptys.module(0).waitForBytes(1));
    ptys.module(0).clear();

    QList<QByteArray> manyBlocks;
    for (int i = 0; i <= KeyStripProtocol::MaxBlocks; ++i)
        manyBlocks.append("x");
    const QVariantList tooMany = KeyStripProtocol::encodeBlocks(manyBlocks);
    const QVariantMap malformed[] = {
        {{"op", KeyStripProtocol::SetKeyData}, {"blocks", QStringLiteral("TEM=")}},
        {{"op", KeyStripProtocol::SetKeyData}, {"blocks", QVariantList{QStringLiteral("not base64!")}}},
        {{"op", KeyStripProtocol::SetKeyData}, {"blocks", QVariantList{42}}},
        {{"op", KeyStripProtocol::SetBitmapAreaData}, {"blocks", QVariantList{QString(12000, QLatin1Char('A'))}}},
        {{"op", KeyStripProtocol::SetKeyData}, {"blocks", tooMany}},
        {{"op", QStringLiteral("unknown")}, {"blocks", KeyStripProtocol::encodeBlocks({"x"})}},
    };
    for (const QVariantMap &m : malformed)
        EXPECT_FALSE(ptys.service->handleMessage(m).has_value());
    ptys.service->handleMessage(
        {{"op", KeyStripProtocol::SetKeyData}, {"blocks", KeyStripProtocol::encodeBlocks({bytes({0x4C, 0x11, 0x05})})}});
    ASSERT_TRUE(ptys.module(0).waitForBytes(3));
    EXPECT_EQ(ptys.module(0).received(), bytes({0x4C, 0x11, 0x05}));
}
