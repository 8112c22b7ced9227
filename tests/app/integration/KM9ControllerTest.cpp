// The key-module client: lamp frames, the labels' bitmap and its packing, and the frames of every module sent over
// the key-strip service to pseudo-terminals standing in for two modules.
#include "KM9Pty.h"
#include "KM9ServiceLink.h"
#include "KeyStripProtocol.h"
#include "KeyStripService.h"
#include "Settings.h"
#include "TVXFunctionKeyController.h"
#include "TVXKM9Controller.h"
#include "TVXKM9ViewController.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The user state goes in only when it isn't empty, so a key without one differs from a key whose
// do-not-disturb is off; LampFrames checks both.
QVariantMap keyRecord(const QString &id, const QString &name, const QString &state,
                      const QString &type = YXPFunctionKeyTypeQuickDial, const QVariantMap &userState = {})
{
    QVariantMap record{
        {YXPFunctionKeyKeyID, id}, {YXPFunctionKeyKeyName, name}, {YXPFunctionKeyKeyState, state}, {YXPFunctionKeyKeyType, type}};
    if (!userState.isEmpty())
        record.insert(YXPFunctionKeyKeyUserState, userState);
    return record;
}

// Each record is an inactive quick-dial key, whose lamp stays dark, so a test that changes one
// record knows which lamp must light.
QVariantList keyRecords(int count)
{
    QVariantList records;
    for (int i = 0; i < count; ++i) {
        QVariantMap record =
            keyRecord(QStringLiteral("fk%1").arg(i), QStringLiteral("Key %1").arg(i), YXPFunctionKeyStateInactive);
        record.insert(YXPFunctionKeyKeyPosition, i);
        records.append(record);
    }
    return records;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The packing done the long way: the 1-bit picture turned clockwise (column y, row 159 - x), then read backwards
// with each byte's bits reversed.
QByteArray packTheLongWay(const QImage &view)
{
    // 160 rows of 48 bytes, one bit for each of 384 columns, give 7680 bytes. The view's pixel (0,
    // 0) lands in row 159, at byte 159 * 48 = 7632, as bit 0x80.
    QByteArray bitmap(7680, '\0');
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 160; ++x)
            if (qGray(view.pixel(x, y)) < 128)
                bitmap[(159 - x) * 48 + y / 8] = char(bitmap[(159 - x) * 48 + y / 8] | (0x80 >> (y % 8)));
    QByteArray out(7680, '\0');
    // Reversing the bytes and the bits within them turns the picture by 180 degrees, so pixel (x,
    // y) ends in row x, column 383 - y. Pixel (0, 0), in byte 7632 as 0x80, comes out in byte 7679
    // - 7632 = 47 as 0x01.
    for (int i = 0; i < 7680; ++i) {
        quint8 b = quint8(bitmap[7679 - i]);
        quint8 r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (b & (1 << bit))
                r |= quint8(0x80 >> bit);
        out[i] = char(r);
    }
    return out;
}

// The controllers in the tests take plain pointers to keys and settings; as locals of the test
// bodies they are destroyed before these members. dir is declared ahead of settings, so the folder
// outlives the Settings object using it.
class KM9ControllerTest : public ::testing::Test {
protected:
    void SetUp() override { settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("tolvanex.conf"))); }
    void setKeys(const QVariantList &records) { keys.functionKeysChanged(records); }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    TVXFunctionKeyController keys{static_cast<XMPPYXPModule *>(nullptr)};
};

} // namespace

TEST_F(KM9ControllerTest, LampFrames)
{
    KeyStripService service([] { return QList<KeyStripPortInfo>(); });
    TVXKM9Controller controller(&keys, settings.get(), std::make_unique<KM9ServiceLink>(&service));
    const QVariantMap dnd{{YXPUserStateKeyDoNotDisturbSetting, true}};
    const QVariantMap noDnd{{YXPUserStateKeyDoNotDisturbSetting, false}};
    struct Case {
        const char *name;
        QVariantMap record; // empty: no key
        // On for the plain inactive and unavailable keys too, whose lamps must stay dark: in these
        // cases the setting lights only an inactive busy lamp field that is not in do-not-disturb.
        bool alwaysOn;
        // The frame's second byte is column * 16 + key: key 8 of column 1 gives 0x18. The third is
        // the lamp: 5 for active and queue pause, 7 for flashy, 6 for the inactive busy lamp field
        // with the setting on, 0 for dark.
        int key, column;
        QByteArray frame;
    } cases[] = {
        {"active at position 10", keyRecord("a", "A", YXPFunctionKeyStateActive), false, 1, 1, bytes({0x4C, 0x11, 0x05})},
        {"flashy at position 3", keyRecord("f", "F", YXPFunctionKeyStateFlashy), false, 3, 0, bytes({0x4C, 0x03, 0x07})},
        {"queue pause", keyRecord("q", "Q", YXPFunctionKeyStateQueuePause), false, 8, 1, bytes({0x4C, 0x18, 0x05})},
        {"no key", {}, true, 0, 0, bytes({0x4C, 0x00, 0x00})},
        {"inactive", keyRecord("i", "I", YXPFunctionKeyStateInactive), true, 2, 0, bytes({0x4C, 0x02, 0x00})},
        {"unavailable", keyRecord("u", "U", YXPFunctionKeyStateUnavailable), true, 2, 0, bytes({0x4C, 0x02, 0x00})},
        {"inactive lamp, setting on", keyRecord("b", "B", YXPFunctionKeyStateInactive, YXPFunctionKeyTypeBusyLampField), true, 4,
         1, bytes({0x4C, 0x14, 0x06})},
        {"inactive lamp, no dnd, setting on",
         keyRecord("b", "B", YXPFunctionKeyStateInactive, YXPFunctionKeyTypeBusyLampField, noDnd), true, 4, 1,
         bytes({0x4C, 0x14, 0x06})},
        {"inactive lamp, setting off", keyRecord("b", "B", YXPFunctionKeyStateInactive, YXPFunctionKeyTypeBusyLampField), false,
         4, 1, bytes({0x4C, 0x14, 0x00})},
        {"inactive lamp in dnd, setting on",
         keyRecord("b", "B", YXPFunctionKeyStateInactive, YXPFunctionKeyTypeBusyLampField, dnd), true, 4, 1,
         bytes({0x4C, 0x14, 0x00})},
        {"active lamp in dnd", keyRecord("b", "B", YXPFunctionKeyStateActive, YXPFunctionKeyTypeBusyLampField, dnd), true, 5, 0,
         bytes({0x4C, 0x05, 0x05})},
    };
    for (const Case &c : cases) {
        // All cases share one settings object, so each writes its own value; the controller
        // already exists and has to see the change.
        settings->setValue(QString::fromLatin1(TVXKM9Controller::InactiveFunctionKeyAlwaysOnKey), c.alwaysOn);
        YXIFunctionKeyRef key;
        if (!c.record.isEmpty()) {
            key = YXIFunctionKey::make();
            key->fill(c.record);
        }
        EXPECT_EQ(controller.commandForKeyNumber(c.key, c.column, key.data()), c.frame) << c.name;
    }
}

TEST_F(KM9ControllerTest, BitmapPacking)
{
    // White is all zeros; the view's top left pixel is the last bit of the first row.
    QImage white(160, 384, QImage::Format_Grayscale8);
    white.fill(255);
    EXPECT_EQ(TVXKM9Controller::packBitmap(white), QByteArray(7680, '\0'));
    // Pixel (x, y) belongs in byte x * 48 + (383 - y) / 8, at bit 0x80 >> ((383 - y) % 8). For
    // (10, 300) the column is 83: 83 / 8 = 10 and 83 % 8 = 3, hence byte 10 * 48 + 10 and bit
    // 0x10. (1, 7) and (1, 8) sit on either side of a byte boundary.
    struct Pixel {
        int x, y;
        int byte;
        quint8 value;
    } pixels[] = {{0, 0, 47, 0x01},      {0, 383, 0, 0x80},     {159, 0, 159 * 48 + 47, 0x01},
                  {1, 7, 48 + 47, 0x80}, {1, 8, 48 + 46, 0x01}, {10, 300, 10 * 48 + 10, 0x10}};
    for (const Pixel &p : pixels) {
        QImage view = white;
        view.setPixelColor(p.x, p.y, QColor(127, 127, 127)); // a grey of 127 is dark
        const QByteArray packed = TVXKM9Controller::packBitmap(view);
        QByteArray expected(7680, '\0');
        expected[p.byte] = char(p.value);
        EXPECT_EQ(packed, expected) << p.x << "," << p.y;
    }
    // A grey of 128 is light.
    QImage light = white;
    light.setPixelColor(3, 3, QColor(128, 128, 128));
    EXPECT_EQ(TVXKM9Controller::packBitmap(light), QByteArray(7680, '\0'));

    // Noise, and the drawn labels, packed as the long way does.
    QImage noise(160, 384, QImage::Format_Grayscale8);
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    QRandomGenerator random(38);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 160; ++x)
            noise.scanLine(y)[x] = uchar(random.bounded(256));
    EXPECT_EQ(TVXKM9Controller::packBitmap(noise), packTheLongWay(noise));
    TVXKM9ViewController view;
    setKeys(keyRecords(18));
    view.setRepresentedObject(keys.functionKeys());
    const QImage drawn = view.image();
    EXPECT_EQ(TVXKM9Controller::packBitmap(drawn), packTheLongWay(drawn));
    // Only black and white: the labels are drawn without anti-aliasing.
    bool twoTones = true, dark = false;
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 160; ++x) {
            // This reads one byte per pixel, so the view's image has to be an 8-bit one. The flags
            // are checked after the loop so that a wrong picture fails once, not up to 61440
            // times; dark keeps a blank picture from passing.
            const uchar g = drawn.constScanLine(y)[x];
            twoTones = twoTones && (g == 0 || g == 255);
            dark = dark || g == 0;
        }
    EXPECT_TRUE(twoTones);
    EXPECT_TRUE(dark);
}

TEST_F(KM9ControllerTest, LabelsInTheStacksOrder)
{
    TVXKM9ViewController view;
    // The two records left still have positions 18 and 19, yet they fill labels 0 and 1: labels
    // follow the place in the list handed over, not the position field.
    setKeys(keyRecords(20).mid(18));
    view.setRepresentedObject(keys.functionKeys());
    // Key 0, key 9, key 1, key 10, ...: labels 0 and 1 carry names, the rest are empty.
    EXPECT_EQ(view.stackView().at(0).text, QStringLiteral("Key 18"));
    EXPECT_EQ(view.stackView().at(2).text, QStringLiteral("Key 19"));
    for (int i = 2; i < 18; ++i)
        EXPECT_TRUE(view.lableForFunctionKeyAtIndex(i).text.isEmpty()) << i;
    // The stack alternates the two columns: label 4 is at 2 * 4 = 8, label 9 at 2 * 9 - 17 = 1,
    // label 17 at 17. Addresses are compared because most labels share the same empty text.
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(&view.lableForFunctionKeyAtIndex(i), &view.stackView().at(i < 9 ? 2 * i : 2 * i - 17)) << i;
    // Stacked from the top, inside the view.
    for (int i = 1; i < 18; ++i)
        EXPECT_EQ(view.stackView().at(i).frame.top(), view.stackView().at(i - 1).frame.bottom() + 1);
    EXPECT_EQ(view.stackView().at(17).frame.bottom(), 383);
}

// Twenty keys and two modules: every frame of both modules reaches their ptys, module 1 carrying keys 18 and 19.
TEST_F(KM9ControllerTest, FramesOfTwoModulesOverTheService)
{
    KM9Pty pty0, pty1;
    QList<KeyStripPortInfo> ports{{pty0.path(), KeyStripPorts::KM9Vendor, KeyStripPorts::KM9Product},
                                  {pty1.path(), KeyStripPorts::KM9Vendor, KeyStripPorts::KM9Product}};
    // The lambda reads the port list by reference, so the list is declared before the service and
    // outlives it.
    KeyStripService service([&] { return ports; });
    service.setPollInterval(20);
    QVariantList records = keyRecords(20);
    // Key 19 alone is active, so module 1 has one lit lamp: 19 - 18 = 1, key 1 of column 0.
    QVariantMap active = records[19].toMap();
    active.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateActive);
    records[19] = active;
    setKeys(records);
    auto link = std::make_unique<KM9ServiceLink>(&service);
    // The link moves into the controller, which then owns it; this pointer still reaches its
    // counters while the controller keeps the link.
    KM9ServiceLink *rawLink = link.get();
    TVXKM9Controller controller(&keys, settings.get(), std::move(link));
    EXPECT_EQ(controller.count(), 0);
    EXPECT_EQ(rawLink->keyCalls, 0); // nothing is sent while there is no module
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller.count() == 2; }));

    // The service orders modules by path, not by their place in the port list, so each module's
    // pty is looked up.
    KM9Pty &module0 = service.modulePaths().at(0) == pty0.path() ? pty0 : pty1;
    KM9Pty &module1 = &module0 == &pty0 ? pty1 : pty0;
    // 7689 is 9 header bytes and 7680 pixel bytes, and a lamp frame takes 3, so the sum is 1 +
    // 7689 + 54 = 7744.
    const int perModule = 1 + 7689 + 18 * 3; // the start frame, the display, 18 lamps
    ASSERT_TRUE(module0.waitForBytes(perModule));
    ASSERT_TRUE(module1.waitForBytes(perModule));
    const QByteArray sent1 = module1.received();
    EXPECT_EQ(sent1.left(1), QByteArray(1, 0x43));
    // Read in pairs, high byte first, 0x009F is 159 and 0x017F is 383, each one less than a side
    // of the picture, and 0x1E00 is 7680, the number of pixel bytes that follow.
    EXPECT_EQ(sent1.mid(1, 9), bytes({0x41, 0x00, 0x00, 0x00, 0x9F, 0x01, 0x7F, 0x1E, 0x00}));
    YXIFunctionKeyList slice = keys.functionKeys().mid(18);
    EXPECT_EQ(sent1.mid(10, 7680), controller.dataForBimapAreaWithFunctionKeys(slice));
    QByteArray lamps1;
    for (int column = 0; column < 2; ++column)
        for (int k = 0; k < 9; ++k)
            lamps1 += bytes({0x4C, column * 16 + k, column == 0 && k == 1 ? 5 : 0});
    EXPECT_EQ(sent1.mid(1 + 7689, 54), lamps1);
    // The labels of module 1: keys 18 and 19 named, the rest empty.
    EXPECT_EQ(controller.viewController()->lableForFunctionKeyAtIndex(1).text, QStringLiteral("Key 19"));
    EXPECT_TRUE(controller.viewController()->lableForFunctionKeyAtIndex(2).text.isEmpty());

    // A key-state change sends everything again.
    module0.clear();
    module1.clear();
    QVariantMap flashy = records[0].toMap();
    flashy.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateFlashy);
    keys.receiveFunctionKeyState(flashy);
    // No start frame comes this time, as the port is already open, so the display begins at byte 0
    // and the first lamp at 7689.
    ASSERT_TRUE(module0.waitForBytes(7689 + 54));
    EXPECT_EQ(module0.received().mid(7689, 3), bytes({0x4C, 0x00, 0x07}));

    // After an interruption the count is asked again.
    rawLink->interrupt();
    EXPECT_EQ(controller.count(), 2);
}

TEST_F(KM9ControllerTest, NothingIsSentWithoutModules)
{
    KeyStripService service([] { return QList<KeyStripPortInfo>(); });
    auto link = std::make_unique<KM9ServiceLink>(&service);
    KM9ServiceLink *rawLink = link.get();
    TVXKM9Controller controller(&keys, settings.get(), std::move(link));
    setKeys(keyRecords(5));
    controller.updateFunctionKeys();
    EXPECT_EQ(rawLink->keyCalls + rawLink->bitmapCalls, 0);
    // A press whose number has no key does nothing (and needs no server).
    controller.keyPressed(30);

    // Counts from the service are bounded: none below 0, no more modules than a message can carry.
    controller.countDidChange(-5);
    EXPECT_EQ(controller.count(), 0);
    EXPECT_EQ(rawLink->keyCalls, 0);
    controller.countDidChange(1000000);
    EXPECT_EQ(controller.count(), KeyStripProtocol::MaxModules);
    // The lamp frames of all modules travel in one call, so keyCalls rises by one however many
    // modules there are.
    EXPECT_EQ(rawLink->keyCalls, 1);
}
