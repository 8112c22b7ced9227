// The poster's geometry, click counting, drags, wheel and keys against a recording backend and a hand-set clock.
#include "EventPoster.h"
#include "Log.h"
#include "RecordingPosterBackend.h"

#include <QHash>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Kind = RemoteControlEvent::Kind;
using Button = RemoteControlEvent::Button;

// Makes a poster over a recording backend. The test holds the same display table and event lists
// as the backend, so it can change a display or read events at any time. The clock callback
// captures this, so a fixture must stay where it was built: a copy or move would leave it reading
// the old object's time.
struct PosterFixture {
    explicit PosterFixture(QRectF bounds, quint32 display = 1)
    {
        // The display goes in before the poster is made, because the poster works with the bounds
        // it has read until a completed reconfiguration makes it read them again.
        displays->insert(display, {bounds, 0});
        makePoster(display);
    }
    void makePoster(quint32 display)
    {
        poster = std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display,
                                               std::make_unique<RecordingPosterBackend>(postedEvents, displays),
                                               [this] { return now; });
    }
    std::shared_ptr<PostedEvents> postedEvents = std::make_shared<PostedEvents>();
    // Bound to what postedEvents points to, so it must be declared after it; members are
    // initialised in declaration order.
    PostedEvents &posted = *postedEvents;
    RecordingPosterBackend::Displays displays = std::make_shared<QHash<quint32, EventPosterBackend::Display>>();
    // Milliseconds, moved by hand. The backend's double-click interval is 400, so adding 150 stays
    // within a click sequence and adding 1000 ends it.
    qint64 now = 100000;
    std::unique_ptr<EventPoster> poster;
};

} // namespace

// The frame is scaled by the larger of the two side ratios, centred on the display and clamped to
// its edges. On 2560 x 1600 the ratios are 1.333 and 1.481, so frame x 960 becomes 1422.2, less
// the offset 142.2, which is 1280. Frame x 0 would land at -142.2 and is clamped to 0.
TEST(EventPoster, MapsFramePointsOntoTheDisplay)
{
    const struct {
        QRectF display;
        QPointF frame;
        QPointF expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {100, 200}, {100, 200}},     {{1920, 0, 1920, 1080}, {100, 200}, {2020, 200}},
        {{0, 0, 2560, 1600}, {960, 540}, {1280, 800}},    {{0, 0, 2560, 1600}, {0, 0}, {0, 0}},
        {{0, 0, 2560, 1600}, {1920, 1080}, {2560, 1600}}, {{0, 0, 1280, 1024}, {0, 540}, {0, 512}},
        {{0, 0, 1280, 1024}, {1920, 540}, {1280, 512}},   {{0, 0, 3840, 2160}, {100, 100}, {200, 200}},
        {{0, 0, 1920, 1080}, {-5e18, 5e18}, {0, 1080}},
    };
    for (const auto &c : cases) {
        PosterFixture f(c.display);
        const QPointF at = f.poster->displayLocation(c.frame);
        EXPECT_NEAR(at.x(), c.expected.x(), 1e-6) << c.display.width() << "x" << c.display.height();
        EXPECT_NEAR(at.y(), c.expected.y(), 1e-6) << c.display.width() << "x" << c.display.height();
    }
    PosterFixture f({0, 0, 2560, 1600});
    EXPECT_NEAR(f.poster->scaleFactor(), 1600.0 / 1080.0, 1e-9);
    // The scaled frame is 1920 * 1600 / 1080 = 2844.44 wide, 284.44 more than the display, and
    // half of that hangs over on each side.
    EXPECT_NEAR(f.poster->displayRectOffset().x(), 142.222, 1e-3);
    EXPECT_NEAR(f.poster->displayRectOffset().y(), 0, 1e-9);
}

TEST(EventPoster, FollowsOnlyCompletedReconfigurationsOfItsDisplay)
{
    PosterFixture f({0, 0, 1920, 1080});
    (*f.displays)[1] = {QRectF(0, 0, 3840, 2160), 0};
    // True marks a change still under way and the next call names another display. Neither may
    // make the poster read the new size, though the table already holds it.
    f.poster->displayReconfigured(1, true);
    f.poster->displayReconfigured(2, false);
    EXPECT_EQ(f.poster->scaleFactor(), 1.0);
    f.poster->displayReconfigured(1, false);
    EXPECT_EQ(f.poster->scaleFactor(), 2.0);
    EXPECT_EQ(f.poster->displayLocation({100, 100}), QPointF(200, 200));
}

TEST(EventPoster, CountsClicksAcrossButtonsWithinTheInterval)
{
    PosterFixture f({0, 0, 1920, 1080});
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {10, 10}, Button::Left));
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseUp, {10, 10}, Button::Left));
    f.now += 150;
    // The right button within the interval continues the left one's sequence.
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {10, 10}, Button::Right));
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseUp, {10, 10}, Button::Right));
    f.now += 1000;
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {10, 10}, Button::Left));
    const auto &m = f.posted.mouse;
    ASSERT_EQ(m.size(), 5);
    // Types 1 and 2 are left down and up, 3 and 4 right down and up. An up repeats its down's
    // click state, and the event number rises only when a new sequence starts, so the first four
    // events share 2.
    const int types[] = {1, 2, 3, 4, 1};
    const qint64 states[] = {1, 1, 2, 2, 1};
    const qint64 numbers[] = {2, 2, 2, 2, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(m[i].type, types[i]) << i;
        EXPECT_EQ(m[i].clickState, states[i]) << i;
        EXPECT_EQ(m[i].eventNumber, numbers[i]) << i;
    }
}

// A mouse-down that cannot be made (its display went away) counts no click: the next one starts no double click.
TEST(EventPoster, AnUnmadeMouseEventLeavesTheClickSequence)
{
    PosterFixture f({0, 0, 1920, 1080});
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {10, 10}, Button::Left));
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseUp, {10, 10}, Button::Left));
    const QHash<quint32, EventPosterBackend::Display> displays = *f.displays;
    // With the table empty the backend's postMouseEvent returns false and records nothing.
    f.displays->clear();
    // Past the interval, so this down would start a new sequence if it could be made; count and
    // number must stay as the first click left them.
    f.now += 1000;
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {10, 10}, Button::Left));
    EXPECT_EQ(f.poster->clickCount(), 1);
    EXPECT_EQ(f.poster->eventNumber(), 2);
    *f.displays = displays;
    // Only 100 ms after the failed down but 1100 after the last one posted. Had the failed one
    // counted, this would be click state 2.
    f.now += 100;
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {10, 10}, Button::Left));
    ASSERT_EQ(f.posted.mouse.size(), 3);
    EXPECT_EQ(f.posted.mouse[2].clickState, 1) << "no double click with the event that was never made";
    EXPECT_EQ(f.posted.mouse[2].eventNumber, 3);
}

// A move is posted once for each held button, as that button's drag type, and as a plain move (5)
// when none is held. The move to (5, 5) therefore gives both 6 and 27, and seven inputs make eight
// events.
TEST(EventPoster, MovesWhileAButtonIsHeldAreDrags)
{
    PosterFixture f({0, 0, 1920, 1080});
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseMoved, {1, 1}));
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {1, 1}, Button::Left));
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {1, 1}, Button::Other));
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseMoved, {5, 5}));
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseUp, {5, 5}, Button::Left));
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseUp, {5, 5}, Button::Other));
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseMoved, {6, 6}));
    QList<int> types;
    for (const auto &event : f.posted.mouse)
        types.append(event.type);
    EXPECT_EQ(types, (QList<int>{5, 1, 25, 6, 27, 2, 26, 5}));
}

TEST(EventPoster, WheelKeysAndCommands)
{
    PosterFixture f({0, 0, 1920, 1080});
    f.poster->post(RemoteControlEvent::scrollWheel(3.7, -2.2));
    f.poster->post(RemoteControlEvent::scrollWheel(std::nan(""), 1e12));
    ASSERT_EQ(f.posted.wheels.size(), 2);
    // The vertical amount comes first, and fractions are cut toward zero: -2.2 becomes -2 and 3.7
    // becomes 3.
    EXPECT_EQ(f.posted.wheels[0], qMakePair(qint32(-2), qint32(3)));
    // NaN becomes 0, and a value beyond 32 bits is held at the largest qint32.
    EXPECT_EQ(f.posted.wheels[1], qMakePair(qint32(2147483647), qint32(0)));

    f.poster->post(RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("ab"), RemoteControlEvent::ShiftFlag));
    // One grapheme of two code points, and one outside the first plane.
    f.poster->post(RemoteControlEvent::key(Kind::KeyUp, QString::fromUtf8("e\u0301😀"), 0));
    f.poster->post(RemoteControlEvent::key(Kind::KeyDown, QString(), RemoteControlEvent::ControlFlag));
    f.poster->post(RemoteControlEvent::key(Kind::KeyUp, QString(QChar(RemoteControlEvent::ShiftKey)), 0));
    f.poster->post(RemoteControlEvent::commandEvent(RemoteControlEvent::CommandName::StopScreenSharing));
    const auto &k = f.posted.keys;
    // Text is posted one grapheme at a time: two from "ab", two from the accented e and the emoji.
    // The empty text and the lone Shift key give one modifier change (type 12) each, and the
    // command posts nothing.
    ASSERT_EQ(k.size(), 6);
    EXPECT_EQ(k[0].type, 10);
    EXPECT_EQ(k[0].character, QStringLiteral("a"));
    EXPECT_EQ(k[0].flags, RemoteControlEvent::ShiftFlag);
    EXPECT_EQ(k[1].character, QStringLiteral("b"));
    EXPECT_EQ(k[2].type, 11);
    EXPECT_EQ(k[2].character, QString::fromUtf8("e\u0301"));
    EXPECT_EQ(k[3].character, QString::fromUtf8("😀"));
    EXPECT_EQ(k[4].type, 12);
    EXPECT_EQ(k[4].character, QString());
    EXPECT_EQ(k[4].flags, RemoteControlEvent::ControlFlag);
    EXPECT_EQ(k[5].type, 12);
    EXPECT_TRUE(f.posted.mouse.isEmpty());
}

// Every event posted is logged at debug level ("Posting event: "), a key's without its character.
TEST(EventPoster, PostedEventsAreLoggedWithoutTypedCharacters)
{
    auto lines = std::make_shared<QStringList>();
    const int handler = Log::addHandler(Log::Level::Debug, [lines](Log::Level, const QString &message, const char *, const char *,
                                                                   int) { lines->append(message); });
    // A shared_ptr runs its deleter even for a null pointer, so the handler is removed however the
    // test ends. It is declared before the fixture and so outlives the poster.
    const std::shared_ptr<void> removeHandler(nullptr, [handler](void *) { Log::removeHandler(handler); });
    PosterFixture f({0, 0, 1920, 1080});
    f.poster->post(RemoteControlEvent::mouse(Kind::MouseDown, {10, 10}, Button::Left));
    f.poster->post(RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("secret"), 0));
    // Flushed before the list is read, so that lines still on their way to the handler are
    // counted.
    Log::flush();
    // One mouse event and six key events, one for each letter of the typed word.
    EXPECT_EQ(lines->filter(QStringLiteral("Posting event: ")).size(), 7) << lines->join('\n').toStdString();
    for (const QString &line : *lines)
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}
