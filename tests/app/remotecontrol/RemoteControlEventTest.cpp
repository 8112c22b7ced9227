// The event element both ways, the reader's refusals, the event types and the logged form.
#include "RemoteControlEvent.h"
#include "Log.h"

#include <QDomDocument>
#include <cmath>
#include <gtest/gtest.h>

namespace {

using Kind = RemoteControlEvent::Kind;
using Button = RemoteControlEvent::Button;
using Command = RemoteControlEvent::CommandName;

// All calls share one document, and setContent replaces what it held, so use an element before
// parsing the next text. The result of setContent is not looked at: a literal has to be
// well-formed XML, or its test exercises the parser instead of the defect or leniency it was
// written for.
QDomElement parse(const QString &xml)
{
    static QDomDocument document; // kept: the elements read belong to it
    // The second argument turns on namespace processing; without it Qt leaves localName() of the
    // parsed elements empty.
    document.setContent(xml, true);
    return document.documentElement();
}

// The element is created by, and appended to, a document of its own, since serializing goes
// through the document. An indent of -1 adds no whitespace between elements and trimmed() drops
// any at the ends, so the result can be compared with a one-line literal.
QString written(const RemoteControlEvent &event)
{
    QDomDocument document;
    document.appendChild(event.xmlElement(document));
    return document.toString(-1).trimmed();
}

std::optional<RemoteControlEvent> read(const QString &xml)
{
    return RemoteControlEvent::fromXmlElement(parse(xml));
}

// The values are put in as plain text, so a test can pass forms that no real event would produce.
// The placeholders follow the order of the XML (action, character, flags), not that of the
// parameters. The three-argument arg() replaces them in one pass, so a value is not searched for
// placeholders itself.
QString keyXml(const QString &character, const QString &flags, const QString &action = QStringLiteral("down"))
{
    return QStringLiteral("<event type=\"key-press\"><key><action>%1</action><character>%2</character>"
                          "<modifierflags>%3</modifierflags></key></event>")
        .arg(action, character, flags);
}

// The coordinates are strings, not numbers, so that signs, spaces, fractions and values beyond 64
// bits reach the reader unchanged.
QString moveXml(const QString &x, const QString &y)
{
    return QStringLiteral("<event type=\"mouse-moved\"><location><x>%1</x><y>%2</y></location></event>").arg(x, y);
}

} // namespace

TEST(RemoteControlEventFormat, WritesEachCaseAndReadsItBack)
{
    const struct {
        RemoteControlEvent event;
        const char *xml;
        // What reading xml must give. It is kept apart from event because rounding loses the
        // fraction: scrollWheel(3.7, -2.2) comes back as scrollWheel(4, -2).
        RemoteControlEvent readBack;
    } cases[] = {
        {RemoteControlEvent::mouse(Kind::MouseDown, {10.5, -2.5}, Button::Right),
         "<event type=\"mouse-button\"><location><x>11</x><y>-3</y></location><button><index>1</index>"
         "<action>down</action></button></event>",
         RemoteControlEvent::mouse(Kind::MouseDown, {11, -3}, Button::Right)},
        {RemoteControlEvent::mouse(Kind::MouseUp, {0, 1080}, Button::Other),
         "<event type=\"mouse-button\"><location><x>0</x><y>1080</y></location><button><index>2</index>"
         "<action>up</action></button></event>",
         RemoteControlEvent::mouse(Kind::MouseUp, {0, 1080}, Button::Other)},
        {RemoteControlEvent::mouse(Kind::MouseMoved, {959.4, 540.6}),
         "<event type=\"mouse-moved\"><location><x>959</x><y>541</y></location></event>",
         RemoteControlEvent::mouse(Kind::MouseMoved, {959, 541})},
        {RemoteControlEvent::scrollWheel(3.7, -2.2),
         "<event type=\"scroll-wheel\"><wheel><deltax>4</deltax><deltay>-2</deltay></wheel></event>",
         RemoteControlEvent::scrollWheel(4, -2)},
        {RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("ab"), RemoteControlEvent::CommandFlag),
         "<event type=\"key-press\"><key><action>down</action><character>0x61,0x62</character>"
         "<modifierflags>0x100000</modifierflags></key></event>",
         RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("ab"), RemoteControlEvent::CommandFlag)},
        {RemoteControlEvent::key(Kind::KeyUp, QString::fromUtf8("é😀"), 0),
         "<event type=\"key-press\"><key><action>up</action><character>0xe9,0x1f600</character>"
         "<modifierflags>0x0</modifierflags></key></event>",
         RemoteControlEvent::key(Kind::KeyUp, QString::fromUtf8("é😀"), 0)},
        {RemoteControlEvent::key(Kind::KeyDown, QString(), RemoteControlEvent::ShiftFlag),
         "<event type=\"key-press\"><key><action>down</action><character/>"
         "<modifierflags>0x20000</modifierflags></key></event>",
         RemoteControlEvent::key(Kind::KeyDown, QString(), RemoteControlEvent::ShiftFlag)},
        {RemoteControlEvent::commandEvent(Command::StopScreenSharing),
         "<event type=\"command\"><name>cancelscreensharing</name></event>",
         RemoteControlEvent::commandEvent(Command::StopScreenSharing)},
        {RemoteControlEvent::commandEvent(Command::SelectScreen), "<event type=\"command\"><name>switchscreen</name></event>",
         RemoteControlEvent::commandEvent(Command::SelectScreen)},
        {RemoteControlEvent::commandEvent(Command::DisableRemoteControl),
         "<event type=\"command\"><name>cancelremotecontrol</name></event>",
         RemoteControlEvent::commandEvent(Command::DisableRemoteControl)},
        // Not finite is 0, beyond 64 bits the nearest 64-bit value.
        {RemoteControlEvent::scrollWheel(std::nan(""), 1e30),
         "<event type=\"scroll-wheel\"><wheel><deltax>0</deltax><deltay>9223372036854775807</deltay></wheel></event>",
         RemoteControlEvent::scrollWheel(0, 9223372036854775807.0)},
    };
    for (const auto &c : cases) {
        // Names the case in each failure below, which otherwise would not tell which row of the
        // table it came from.
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(written(c.event), QString::fromUtf8(c.xml));
        const auto back = read(QString::fromUtf8(c.xml));
        // Must be an ASSERT: the lines below dereference back. It leaves the whole test, so the
        // later cases do not run after a failure here.
        ASSERT_TRUE(back.has_value());
        // Compared before the events themselves because a mismatch here prints both texts, while
        // the EXPECT_TRUE below can only report false.
        EXPECT_EQ(back->description(), c.readBack.description());
        EXPECT_TRUE(*back == c.readBack);
    }
}

TEST(RemoteControlEventFormat, RefusesEveryDefect)
{
    // A template: arg() returns a new string, so each use below fills in its own index and action
    // and leaves this one as it is.
    const QString button = QStringLiteral("<event type=\"mouse-button\"><location><x>1</x><y>2</y></location>"
                                          "<button><index>%1</index><action>%2</action></button></event>");
    // Each entry departs from an accepted form. 9223372036854775808 is one more than a signed
    // 64-bit number holds, and 0x10000000000000000 needs 65 bits. The list of 1000 times "0x61,"
    // has only decodable entries and an empty one at its end, which ReadsLeniently shows to be
    // skipped, so it is its size that is refused. A key without a character element is refused
    // too, although an empty element is accepted.
    const QString refused[] = {
        QStringLiteral("<event type=\"mouse-button\"><button><index>0</index><action>down</action></button></event>"),
        button.arg(QStringLiteral("3"), QStringLiteral("down")),
        button.arg(QStringLiteral("-1"), QStringLiteral("down")),
        button.arg(QStringLiteral("0"), QStringLiteral("Down")),
        button.arg(QStringLiteral("0"), QStringLiteral("")),
        moveXml(QStringLiteral(" 12"), QStringLiteral("1")),
        moveXml(QStringLiteral("12.0"), QStringLiteral("1")),
        moveXml(QStringLiteral("1e3"), QStringLiteral("1")),
        moveXml(QStringLiteral(""), QStringLiteral("1")),
        moveXml(QStringLiteral("9223372036854775808"), QStringLiteral("1")),
        moveXml(QStringLiteral("0x10"), QStringLiteral("1")),
        moveXml(QStringLiteral("1,000"), QStringLiteral("1")),
        QStringLiteral("<event type=\"Mouse-Moved\"><location><x>1</x><y>1</y></location></event>"),
        QStringLiteral("<event><location><x>1</x><y>1</y></location></event>"),
        QStringLiteral("<Event type=\"mouse-moved\"><location><x>1</x><y>1</y></location></Event>"),
        QStringLiteral("<event type=\"mouse-moved\"><location><x>1</x></location></event>"),
        keyXml(QStringLiteral("0x61"), QStringLiteral("100000")),
        keyXml(QStringLiteral("0x61"), QStringLiteral("0X100000")),
        keyXml(QStringLiteral("0x61"), QStringLiteral("0x")),
        keyXml(QStringLiteral("0x61"), QStringLiteral("0x1g")),
        keyXml(QStringLiteral("0x61"), QStringLiteral("0x10000000000000000")),
        keyXml(QStringLiteral("0x61"), QStringLiteral("0x0"), QStringLiteral("pressed")),
        keyXml(QStringLiteral("0x61,").repeated(1000), QStringLiteral("0x0")),
        QStringLiteral("<event type=\"key-press\"><key><action>down</action><modifierflags>0x0</modifierflags></key></event>"),
        QStringLiteral("<event type=\"scroll-wheel\"><wheel><deltax>1</deltax></wheel></event>"),
        QStringLiteral("<event type=\"command\"><name>Switchscreen</name></event>"),
        QStringLiteral("<event type=\"command\"/>"),
    };
    for (const QString &xml : refused)
        EXPECT_FALSE(read(xml).has_value()) << xml.toStdString();
}

// The counterpart of RefusesEveryDefect; a change to the reader has to keep both. Bad characters
// cost only their own entry: in "0x61,junk,0xd800,0x62" the word is no number and 0xd800 is a lone
// surrogate, which leaves "ab". In the second case 0x110000 lies above the last code point,
// 0x10ffff, and the capital prefix of 0X64 is not taken, which leaves "c". A doubled prefix passes
// in characters and flags alike, so 0x0x20000 is read as 0x20000.
TEST(RemoteControlEventFormat, ReadsLeniently)
{
    const struct {
        QString xml;
        RemoteControlEvent event;
    } cases[] = {
        // Undecodable entries of the character list are skipped, the rest kept.
        {keyXml(QStringLiteral("0x61,junk,0xd800,0x62"), QStringLiteral("0x100000")),
         RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("ab"), RemoteControlEvent::CommandFlag)},
        {keyXml(QStringLiteral("0x110000,,0x0x63,0X64"), QStringLiteral("0x0x20000")),
         RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("c"), RemoteControlEvent::ShiftFlag)},
        {keyXml(QString(), QStringLiteral("0x0"), QStringLiteral("up")), RemoteControlEvent::key(Kind::KeyUp, QString(), 0)},
        // Signs, unknown children and attributes, the first of two locations.
        {QStringLiteral("<event type=\"mouse-moved\" extra=\"1\"><junk/><location><x>+5</x><y>-0</y><z>9</z></location>"
                        "<location><x>7</x><y>7</y></location></event>"),
         RemoteControlEvent::mouse(Kind::MouseMoved, {5, 0})},
        {moveXml(QStringLiteral("-9223372036854775808"), QStringLiteral("9223372036854775807")),
         RemoteControlEvent::mouse(Kind::MouseMoved, {-9223372036854775808.0, 9223372036854775807.0})},
    };
    for (const auto &c : cases) {
        const auto event = read(c.xml);
        // Guards the dereference below and prints the XML, as there is no event to describe yet.
        ASSERT_TRUE(event.has_value()) << c.xml.toStdString();
        EXPECT_TRUE(*event == c.event) << event->description().toStdString() << " / " << c.event.description().toStdString();
    }
}

// The number follows from the kind together with the button or the characters. A key event gives
// 12, whether down or up, if it has no characters or just one of 0x10, 0x11, 0x12 and 0x14.
// Otherwise down is 10 and up is 11: 0x13 lies between those values but stays 10, and 0x14
// followed by "a" is 10 because it is no longer alone.
TEST(RemoteControlEventFormat, EventTypes)
{
    const struct {
        RemoteControlEvent event;
        int type;
    } cases[] = {
        {RemoteControlEvent::mouse(Kind::MouseMoved, {}), 0},
        {RemoteControlEvent::mouse(Kind::MouseDown, {}, Button::Left), 1},
        {RemoteControlEvent::mouse(Kind::MouseDown, {}, Button::Right), 3},
        {RemoteControlEvent::mouse(Kind::MouseDown, {}, Button::Other), 25},
        {RemoteControlEvent::mouse(Kind::MouseUp, {}, Button::Left), 2},
        {RemoteControlEvent::mouse(Kind::MouseUp, {}, Button::Right), 4},
        {RemoteControlEvent::mouse(Kind::MouseUp, {}, Button::Other), 26},
        {RemoteControlEvent::scrollWheel(1, 1), 22},
        {RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("a"), 0), 10},
        {RemoteControlEvent::key(Kind::KeyUp, QStringLiteral("a"), 0), 11},
        {RemoteControlEvent::key(Kind::KeyDown, QString(), 0), 12},
        {RemoteControlEvent::key(Kind::KeyUp, QString(), 0), 12},
        {RemoteControlEvent::key(Kind::KeyDown, QString(QChar(0x10)), 0), 12},
        {RemoteControlEvent::key(Kind::KeyDown, QString(QChar(0x11)), 0), 12},
        {RemoteControlEvent::key(Kind::KeyDown, QString(QChar(0x12)), 0), 12},
        {RemoteControlEvent::key(Kind::KeyUp, QString(QChar(0x14)), 0), 12},
        {RemoteControlEvent::key(Kind::KeyDown, QString(QChar(0x14)) + QLatin1Char('a'), 0), 10},
        {RemoteControlEvent::key(Kind::KeyDown, QString(QChar(0x13)), 0), 10},
        {RemoteControlEvent::commandEvent(Command::SelectScreen), 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.event.eventType(), c.type) << c.event.description().toStdString();
}

// Equal: the same case and the values that case carries, floating point compared exactly; what another case carries
// does not count.
TEST(RemoteControlEventFormat, EqualByCaseAndCarriedValues)
{
    RemoteControlEvent keyWithPlace = RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("a"), 0x100000);
    // Set directly on the member, as key() takes no location. A key event does not carry one, so
    // the comparisons below must ignore it.
    keyWithPlace.location = QPointF(5, 5);
    // The differences of 1e-13 and 1e-12 are there on purpose: Qt's fuzzy comparison, which
    // QPointF's own == uses, would take such values for equal. The first row differs only in the
    // button, which a move does not carry.
    const struct {
        RemoteControlEvent a, b;
        bool equal;
    } cases[] = {
        {RemoteControlEvent::mouse(Kind::MouseMoved, {3, 4}, Button::Right), RemoteControlEvent::mouse(Kind::MouseMoved, {3, 4}),
         true},
        {RemoteControlEvent::mouse(Kind::MouseMoved, {3, 4}), RemoteControlEvent::mouse(Kind::MouseMoved, {3 + 1e-13, 4}), false},
        {RemoteControlEvent::mouse(Kind::MouseDown, {3, 4}), RemoteControlEvent::mouse(Kind::MouseUp, {3, 4}), false},
        {RemoteControlEvent::mouse(Kind::MouseDown, {3, 4}), RemoteControlEvent::mouse(Kind::MouseDown, {3, 4}, Button::Other),
         false},
        {RemoteControlEvent::scrollWheel(1, 2), RemoteControlEvent::scrollWheel(1, 2), true},
        {RemoteControlEvent::scrollWheel(1, 2), RemoteControlEvent::scrollWheel(1, 2.000000000001), false},
        {RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("a"), 0x100000), keyWithPlace, true},
        {RemoteControlEvent::key(Kind::KeyDown, QStringLiteral("a"), 0), keyWithPlace, false},
        {RemoteControlEvent::key(Kind::KeyUp, QStringLiteral("a"), 0x100000), keyWithPlace, false},
        {RemoteControlEvent::commandEvent(Command::SelectScreen), RemoteControlEvent::commandEvent(Command::SelectScreen), true},
        {RemoteControlEvent::commandEvent(Command::SelectScreen), RemoteControlEvent::commandEvent(Command::StopScreenSharing),
         false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description().toStdString() << " / " << c.b.description().toStdString();
        // Compared the other way round as well, so that a check made for the case of one side only
        // would show up.
        EXPECT_EQ(c.b == c.a, c.equal) << c.b.description().toStdString() << " / " << c.a.description().toStdString();
    }
}

TEST(RemoteControlEventFormat, LogsCarryNoTypedCharacters)
{
    // Shared with the handler, which captures the pointer by value and so keeps the list alive for
    // as long as it exists itself.
    auto lines = std::make_shared<QStringList>();
    const int handler = Log::addHandler(Log::Level::Verbose, [lines](Log::Level, const QString &message, const char *,
                                                                     const char *, int) { lines->append(message); });
    // Removes the handler on every way out, including the return of a failed ASSERT. A shared_ptr
    // calls its deleter even for a null pointer, which a unique_ptr would not do.
    const std::shared_ptr<void> removeHandler(nullptr, [handler](void *) { Log::removeHandler(handler); });
    // The code points spell "secret". The event is read only after the handler is in place, so
    // that whatever reading logs is collected too.
    const auto event = read(keyXml(QStringLiteral("0x73,0x65,0x63,0x72,0x65,0x74"), QStringLiteral("0x0")));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->loggedDescription(), QStringLiteral("keyDown 6 characters 0x0"));
    // Must come before the list is looked at, so that the checks do not run ahead of messages
    // still on their way to the handler.
    Log::flush();
    // Without a single line the loop below would pass without having checked anything.
    EXPECT_FALSE(lines->isEmpty());
    for (const QString &line : *lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
        // 0x73 is the "s" as the XML carries it: the raw list must stay out of the log just like
        // the decoded text.
        EXPECT_FALSE(line.contains(QStringLiteral("0x73"))) << line.toStdString();
    }
}
