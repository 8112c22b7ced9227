// The one conversion of values handed to scripts: kinds in order, server numbers by value, nesting.
#include "ScriptValueConverter.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <limits>

using ScriptValueConverter::Origin;

namespace {

// One value, where it comes from, and the value expected.
struct Case {
    const char *name;
    QVariant input;
    Origin origin;
    QVariant expected; // invalid: no value
};

} // namespace

// Compares type and value for each row. The origin decides about numbers: the program's own keep
// their type, the server's are sorted by size and sign.
TEST(ScriptValueConverter, ValuesByKindAndOrigin)
{
    // A date becomes 64-bit milliseconds for both origins, although a plain 64-bit number from the
    // program has no value.
    const QDateTime when(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);
    // For the server, whole numbers from 0 to 4294967295 become unsigned and negative ones down to
    // the int minimum stay int; one step beyond either end there is no value. So 7.0 gives 7u, 2.5
    // gives nothing, and true counts as 1u.
    const Case cases[] = {
        {"application unsigned", QVariant(3u), Origin::Application, QVariant(3u)},
        {"application text", QStringLiteral("x"), Origin::Application, QStringLiteral("x")},
        {"application date", when, Origin::Application, QVariant(when.toMSecsSinceEpoch())},
        {"application int stays i", QVariant(1), Origin::Application, QVariant(1)},
        {"application true stays b", QVariant(true), Origin::Application, QVariant(true)},
        {"application double", QVariant(2.0), Origin::Application, {}},
        {"application 64-bit", QVariant(qint64(5)), Origin::Application, {}},
        {"application data", QVariant(QByteArray("ab")), Origin::Application, {}},
        {"application null", QVariant(), Origin::Application, {}},
        {"server 3", QVariant(3), Origin::Server, QVariant(3u)},
        {"server 0", QVariant(0), Origin::Server, QVariant(0u)},
        {"server -5", QVariant(-5), Origin::Server, QVariant(-5)},
        {"server int32 min", QVariant(std::numeric_limits<int>::min()), Origin::Server,
         QVariant(std::numeric_limits<int>::min())},
        {"server below int32", QVariant(qint64(std::numeric_limits<int>::min()) - 1), Origin::Server, {}},
        {"server 2.5", QVariant(2.5), Origin::Server, {}},
        {"server whole double", QVariant(7.0), Origin::Server, QVariant(7u)},
        {"server 2^32 - 1", QVariant(qint64(4294967295LL)), Origin::Server, QVariant(4294967295u)},
        {"server 2^32", QVariant(qint64(4294967296LL)), Origin::Server, {}},
        {"server above 2^32 double", QVariant(5e9), Origin::Server, {}},
        {"server NaN", QVariant(std::numeric_limits<double>::quiet_NaN()), Origin::Server, {}},
        {"server true", QVariant(true), Origin::Server, QVariant(1u)},
        {"server false", QVariant(false), Origin::Server, QVariant(0u)},
        {"server text", QStringLiteral("RINGING"), Origin::Server, QStringLiteral("RINGING")},
        {"server date", when, Origin::Server, QVariant(when.toMSecsSinceEpoch())},
        {"server data", QVariant(QByteArray("ab")), Origin::Server, {}},
    };
    for (const Case &c : cases) {
        const auto converted = ScriptValueConverter::value(c.input, c.origin);
        // The expected value is tested first, so rows without a value never reach the dereference
        // below.
        if (!c.expected.isValid()) {
            EXPECT_FALSE(converted.has_value()) << c.name;
            continue;
        }
        // ASSERT, because reading an empty optional below would be undefined.
        ASSERT_TRUE(converted.has_value()) << c.name;
        // QVariant compares numbers across types, so 3 equals 3u. Only this check notices a value
        // of the wrong type.
        EXPECT_EQ(converted->userType(), c.expected.userType()) << c.name;
        EXPECT_EQ(*converted, c.expected) << c.name;
    }
}

// Containers use the same rules element by element, and an element without a value is left out
// instead of leaving an invalid one behind.
TEST(ScriptValueConverter, ListsAndRecordsDropWhatHasNoValue)
{
    EXPECT_TRUE(ScriptValueConverter::list({}).isEmpty());
    EXPECT_TRUE(ScriptValueConverter::record({}).isEmpty());
    // No gap where an element had no value.
    EXPECT_EQ(ScriptValueConverter::list({QStringLiteral("a"), QByteArray("x"), QStringLiteral("b")}),
              (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    // A field without a value goes with its label.
    const QVariantMap record = ScriptValueConverter::record({{QStringLiteral("id"), QStringLiteral("17")},
                                                             {QStringLiteral("blob"), QByteArray("x")},
                                                             {QStringLiteral("pages"), 2.5},
                                                             {QStringLiteral("big"), qint64(1) << 33},
                                                             {QStringLiteral("n"), -5}},
                                                            Origin::Server);
    // The 2.5 is not whole, and 1 << 33 is 8589934592, above the unsigned limit. keys() comes
    // sorted from the map, so the order of the fields above does not matter.
    EXPECT_EQ(record.keys(), (QStringList{QStringLiteral("id"), QStringLiteral("n")}));
    EXPECT_EQ(record.value(QStringLiteral("n")).userType(), QMetaType::Int);
    // A record inside a list keeps its own fields, and nested numbers keep the origin.
    const QVariantList nested = ScriptValueConverter::list(
        {QVariantMap{{QStringLiteral("flag"), true}, {QStringLiteral("x"), QVariant()}}, QVariantList{1, 2.5}}, Origin::Server);
    // Neither element is dropped, though each one loses a part; the size is checked before at() is
    // used.
    ASSERT_EQ(nested.size(), 2);
    EXPECT_EQ(nested.at(0).toMap(), (QVariantMap{{QStringLiteral("flag"), QVariant(1u)}}));
    // From 1 and 2.5 only 1 remains, as unsigned: the server origin was passed down into the inner
    // list.
    EXPECT_EQ(nested.at(1).toList(), (QVariantList{QVariant(1u)}));
    // The program's own values keep their kind inside a list.
    const QVariantList own = ScriptValueConverter::list({true, 0, QStringLiteral("connected")});
    // Called without an origin, the list treats its values as the program's own; with the server
    // origin this true would be 1u.
    EXPECT_EQ(own.at(0).userType(), QMetaType::Bool);
    EXPECT_EQ(own.at(1).userType(), QMetaType::Int);
}
