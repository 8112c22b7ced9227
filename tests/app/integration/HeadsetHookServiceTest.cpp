// The headset hook service's device side: the report-descriptor reader, and the service object over a synthetic
// hidraw tree whose nodes are pseudo-terminals.
#include "HeadsetHookService.h"
#include "HidFixtures.h"
#include "HidReportDescriptor.h"
#include "HidrawDevice.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

using namespace HidFixtures;

TEST(HidReportDescriptor, FindsTheLampsNestedTwoCollectionsDownAndSizesTheReports)
{
    const auto descriptor = HidReportDescriptor::parse(headsetDescriptor());
    ASSERT_TRUE(descriptor);
    EXPECT_TRUE(descriptor->usesReportIDs());
    ASSERT_EQ(descriptor->elements().size(), 1u);
    const HidElement &application = descriptor->elements().front();
    EXPECT_TRUE(application.isCollection);
    EXPECT_EQ(application.usagePage, 0x0B);
    EXPECT_EQ(application.usageID, 0x05);

    struct Case {
        quint16 usage;
        int bitOffset;
        quint8 reportID;
        HidReportType type;
    };
    const Case cases[] = {{0x17, 0, 2, HidReportType::Output}, {0x18, 1, 2, HidReportType::Output}};
    for (const Case &c : cases) {
        const HidElement *lamp = HidReportDescriptor::findElement(descriptor->elements(), 0x08, c.usage);
        ASSERT_NE(lamp, nullptr) << c.usage;
        EXPECT_FALSE(lamp->isCollection);
        EXPECT_EQ(lamp->bitOffset, c.bitOffset);
        EXPECT_EQ(lamp->bitSize, 1);
        EXPECT_EQ(lamp->reportID, c.reportID);
        EXPECT_TRUE(lamp->type == c.type);
    }
    // The lamps sit in a collection inside a collection inside the application.
    ASSERT_EQ(application.children.size(), 3u);
    EXPECT_TRUE(application.children[2].isCollection);
    EXPECT_TRUE(application.children[2].children.at(0).isCollection);
    EXPECT_EQ(application.children[2].children.at(0).children.size(), 2u);
    EXPECT_EQ(HidReportDescriptor::findElement(descriptor->elements(), 0x08, 0x19), nullptr);

    EXPECT_EQ(descriptor->reportLength(HidReportType::Input, 1), 1);
    EXPECT_EQ(descriptor->reportLength(HidReportType::Output, 2), 1);
    EXPECT_EQ(descriptor->reportLength(HidReportType::Input, 2), 0);

    const QList<HidUsageValue> values = descriptor->inputValues(QByteArray::fromHex("0101"));
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].usageID, 0x20);
    EXPECT_EQ(values[0].value, 1);
    EXPECT_EQ(values[1].usageID, 0x2F);
    EXPECT_EQ(values[1].value, 0);
    EXPECT_TRUE(descriptor->inputValues(QByteArray::fromHex("03ff")).isEmpty());
    EXPECT_TRUE(descriptor->inputValues(QByteArray::fromHex("01")).isEmpty());
}

TEST(HidReportDescriptor, RefusesMalformedAndUnboundedDescriptors)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"collection never ended", QByteArray::fromHex("050b0905a101")},
        {"end without a collection", QByteArray::fromHex("c0")},
        {"item cut short", QByteArray::fromHex("050b0a05")},
        {"report id 0", QByteArray::fromHex("8500")},
        {"pop without push", QByteArray::fromHex("b4")},
        {"too deep",
         QByteArray(17 * 2, '\0').replace(QByteArray(2, '\0'), QByteArray::fromHex("a102")) + QByteArray(17, char(0xC0))},
        {"field wider than 32 bits", QByteArray::fromHex("0908752195018102")},
        {"report too large", QByteArray::fromHex("0908750896ff0f8102")},
        {"larger than 4 KiB", QByteArray(4097, char(0x00))},
        {"long item cut short", QByteArray::fromHex("fe10")},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(HidReportDescriptor::parse(c.bytes)) << c.name;
    EXPECT_TRUE(HidReportDescriptor::parse(remoteDescriptor()));
    EXPECT_TRUE(HidReportDescriptor::parse(keyboardDescriptor()));
}

namespace {

class HeadsetHookServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid());
        qputenv("TOLVANEX_HIDRAW_SYSFS", tree.sysfs().toLocal8Bit());
        qputenv("TOLVANEX_HIDRAW_DEV", tree.dev().toLocal8Bit());
        headset = tree.add(QStringLiteral("hidraw2"), QStringLiteral("Acme Headset 20"), headsetDescriptor());
        other = tree.add(QStringLiteral("hidraw3"), QStringLiteral("Other Headset"), headsetDescriptor());
        remote = tree.add(QStringLiteral("hidraw5"), QStringLiteral("Remote"), remoteDescriptor());
        keyboard = tree.add(QStringLiteral("hidraw7"), QStringLiteral("Keyboard"), keyboardDescriptor());
        ASSERT_GE(headset, 0);
        ASSERT_GE(other, 0);
        ASSERT_GE(remote, 0);
        ASSERT_GE(keyboard, 0);
        service = std::make_unique<HeadsetHookService>([this] { ++pressed; });
    }
    void TearDown() override
    {
        service.reset();
        qunsetenv("TOLVANEX_HIDRAW_SYSFS");
        qunsetenv("TOLVANEX_HIDRAW_DEV");
    }
    // The lamp reports written to a node since the last look: report id 2, then the lamp bits.
    QByteArray lamps(int master) { return tree.readWritten(master).toHex(); }
    // Waits until the pressed count reaches n, then gives the events a moment to show too many.
    bool pressedReaches(int n)
    {
        return TestSupport::waitUntil([&] { return pressed >= n; });
    }

    Tree tree;
    int headset = -1, other = -1, remote = -1, keyboard = -1;
    int pressed = 0;
    std::unique_ptr<HeadsetHookService> service;
};

} // namespace

TEST_F(HeadsetHookServiceTest, FindsTheDevicesByKind)
{
    QStringList headsets, remotes;
    for (const auto &device : HidrawDevice::headsets())
        headsets << device->name() + QLatin1Char('=') + device->productName();
    for (const auto &device : HidrawDevice::remotes())
        remotes << device->name();
    EXPECT_EQ(headsets, QStringList({QStringLiteral("hidraw2=Acme Headset 20"), QStringLiteral("hidraw3=Other Headset")}));
    EXPECT_EQ(remotes, QStringList({QStringLiteral("hidraw5")}));

    // By product name: equal, else held in a sound server's longer name.
    struct Case {
        const char *name;
        const char *device;
    };
    const Case cases[] = {{"Acme Headset 20", "hidraw2"},
                          {"PulseAudio Unknown: Acme Headset 20 Analog Stereo", "hidraw2"},
                          {"ALSA: other headset", "hidraw3"},
                          {"Acme Headset", ""},
                          {"", ""}};
    for (const Case &c : cases) {
        const auto found = HeadsetHookService::headsetNamed(HidrawDevice::headsets(), QString::fromLatin1(c.name));
        EXPECT_EQ(found ? found->name() : QString(), QString::fromLatin1(c.device)) << c.name;
    }
}

TEST_F(HeadsetHookServiceTest, HookSwitchAgainstTheOffHookStateAndLampsOfTheNamedHeadset)
{
    service->handleMessage({{QStringLiteral("op"), QStringLiteral("setCurrentHeadsetName")},
                            {QStringLiteral("name"), QStringLiteral("Acme Headset 20")}});
    ASSERT_NE(service->currentHeadset(), nullptr);
    EXPECT_EQ(service->currentHeadset()->name(), QStringLiteral("hidraw2"));
    // The reset: both lamps off.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return tree.readWritten(headset).toHex() == "02000200"; }));
    EXPECT_TRUE(lamps(other).isEmpty());

    service->handleMessage({{QStringLiteral("op"), QStringLiteral("startListening")}});
    EXPECT_EQ(service->remoteCount(), 1);
    service->handleMessage({{QStringLiteral("op"), QStringLiteral("setRinging")}, {QStringLiteral("ringing"), true}});
    EXPECT_EQ(lamps(headset), QByteArray("0202"));

    // Lifting the hook while not off hook: one press.
    ASSERT_TRUE(tree.writeInput(headset, QByteArray::fromHex("0101")));
    ASSERT_TRUE(pressedReaches(1));
    service->handleMessage({{QStringLiteral("op"), QStringLiteral("setOffHook")}, {QStringLiteral("offHook"), true}});
    EXPECT_EQ(lamps(headset), QByteArray("0203"));
    // Mute changes, and the hook state off hook as the program knows it, press nothing; laying the hook down does.
    ASSERT_TRUE(tree.writeInput(headset, QByteArray::fromHex("0103")));
    // Two reports in one read, the second split over two writes.
    ASSERT_TRUE(tree.writeInput(headset, QByteArray::fromHex("010201")));
    ASSERT_TRUE(tree.writeInput(headset, QByteArray::fromHex("00")));
    ASSERT_TRUE(pressedReaches(2));
    EXPECT_EQ(pressed, 2);

    service->handleMessage({{QStringLiteral("op"), QStringLiteral("resetHeadset")}});
    EXPECT_EQ(lamps(headset), QByteArray("02020200"));
    EXPECT_TRUE(service->offHookState());
    EXPECT_TRUE(service->ringingState());
}

TEST_F(HeadsetHookServiceTest, RemoteButtonsPressOnReleaseAndOnlyTheirUsages)
{
    service->startListening();
    ASSERT_EQ(service->remoteCount(), 1);
    // Play/pause down: nothing; up: one press. 0x89 the same. The keyboard's play/pause is not listened to.
    ASSERT_TRUE(tree.writeInput(keyboard, QByteArray::fromHex("000100")));
    ASSERT_TRUE(tree.writeInput(remote, QByteArray::fromHex("01")));
    ASSERT_TRUE(tree.writeInput(remote, QByteArray::fromHex("00")));
    ASSERT_TRUE(pressedReaches(1));
    ASSERT_TRUE(tree.writeInput(remote, QByteArray::fromHex("02")));
    ASSERT_TRUE(tree.writeInput(remote, QByteArray::fromHex("00")));
    ASSERT_TRUE(pressedReaches(2));
    service->stopListening();
    EXPECT_EQ(service->remoteCount(), 0);
    EXPECT_EQ(pressed, 2);
}

TEST_F(HeadsetHookServiceTest, ChangingTheHeadsetCarriesListeningAndLampStatesOnlyWhenListening)
{
    // Ringing with no headset is only remembered; choosing one while not listening only resets it.
    service->setRinging(true);
    service->setCurrentHeadsetName(QStringLiteral("Acme Headset 20"));
    EXPECT_EQ(lamps(headset), QByteArray("02000200"));

    service->startListening();
    service->setCurrentHeadsetName(QStringLiteral("Other Headset"));
    // The old headset's lamps go off; the new one is reset, then shows the remembered states, and listens.
    EXPECT_EQ(lamps(headset), QByteArray("02000200"));
    EXPECT_EQ(lamps(other), QByteArray("0200020002000202"));
    ASSERT_TRUE(service->currentHeadset() && service->currentHeadset()->isListening());
    ASSERT_TRUE(tree.writeInput(other, QByteArray::fromHex("0101")));
    ASSERT_TRUE(pressedReaches(1));

    // None: the old headset reset and dropped.
    service->setCurrentHeadsetName(std::nullopt);
    EXPECT_EQ(service->currentHeadset(), nullptr);
    EXPECT_EQ(lamps(other), QByteArray("02020200"));
    // A name no device carries: no headset.
    service->setCurrentHeadsetName(QStringLiteral("Nobody's"));
    EXPECT_EQ(service->currentHeadset(), nullptr);
}

// Exclusive mode, as it is on Linux: while the service listens, the evdev nodes of each headphone remote's HID device
// are grabbed, so that the desktop does not act on its play/pause too, and they are let go after; the headset's and
// the keyboard's nodes are left alone. No evdev device can be made here: a grabber stands in for EVIOCGRAB, and is
// handed the open node.
TEST_F(HeadsetHookServiceTest, RemotesAreHeldAloneWhileListenedTo)
{
    const QString remoteButtons =
        tree.addInputNode(QStringLiteral("hidraw5"), QStringLiteral("input11"), QStringLiteral("event6"));
    const QString remoteKeys = tree.addInputNode(QStringLiteral("hidraw5"), QStringLiteral("input12"), QStringLiteral("event7"));
    ASSERT_FALSE(tree.addInputNode(QStringLiteral("hidraw2"), QStringLiteral("input9"), QStringLiteral("event4")).isEmpty());
    ASSERT_FALSE(tree.addInputNode(QStringLiteral("hidraw7"), QStringLiteral("input13"), QStringLiteral("event8")).isEmpty());
    QSet<QString> held;
    QStringList wrongNodes;
    HidrawDevice::setGrabber([&](int fd, const QString &node, bool grab) {
        if (QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget() != QFileInfo(node).canonicalFilePath())
            wrongNodes << node;
        if (grab)
            held.insert(node);
        else
            held.remove(node);
        return true;
    });
    const std::shared_ptr<void> restore(nullptr, [](void *) { HidrawDevice::setGrabber({}); });

    service->setCurrentHeadsetName(QStringLiteral("Acme Headset 20"));
    service->startListening();
    EXPECT_EQ(held, (QSet<QString>{remoteButtons, remoteKeys}));
    // Held alone, the remote still reports to the service through its hidraw node.
    ASSERT_TRUE(tree.writeInput(remote, QByteArray::fromHex("01")));
    ASSERT_TRUE(tree.writeInput(remote, QByteArray::fromHex("00")));
    ASSERT_TRUE(pressedReaches(1));

    service->stopListening();
    EXPECT_TRUE(held.isEmpty());
    // Listening again holds them again; the service's end lets them go.
    service->startListening();
    EXPECT_EQ(held.size(), 2);
    service.reset();
    EXPECT_TRUE(held.isEmpty());
    EXPECT_TRUE(wrongNodes.isEmpty()) << wrongNodes.join(QLatin1Char(' ')).toStdString();
}

// With the kernel's own grab, a node that is no evdev device refuses it: the remote is listened to all the same.
TEST_F(HeadsetHookServiceTest, ARemoteWhoseNodesCannotBeHeldStillReports)
{
    ASSERT_FALSE(tree.addInputNode(QStringLiteral("hidraw5"), QStringLiteral("input11"), QStringLiteral("event6")).isEmpty());
    service->startListening();
    ASSERT_EQ(service->remoteCount(), 1);
    const auto remotes = HidrawDevice::remotes();
    ASSERT_EQ(remotes.size(), 1);
    EXPECT_EQ(remotes.first()->inputNodes(), QStringList{QDir(tree.dev()).filePath(QStringLiteral("input/event6"))});
    ASSERT_TRUE(tree.writeInput(remote, QByteArray::fromHex("02")));
    ASSERT_TRUE(tree.writeInput(remote, QByteArray::fromHex("00")));
    ASSERT_TRUE(pressedReaches(1));
}
