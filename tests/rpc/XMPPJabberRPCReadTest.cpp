// Reading XML-RPC values from parsed stanzas: dates in the forms the server writes and in the others, nesting bounds,
// parameter lists.
#include "XMPPJabberRPCModule.h"

#include <QDomDocument>
#include <gtest/gtest.h>

namespace {

// Feeds short XML texts through a QDomDocument to the static readers of XMPPJabberRPCModule,
// either one value or a whole params element, and compares the QVariant that comes back. Dates are
// measured against a second, plainer parser kept here, and pooled struct reading against the same
// reader without a pool. The server's time zone is static state of the module, so the date test
// sets it through its fixture and puts the system's zone back afterwards.
QDomDocument parse(const QString &xml)
{
    QDomDocument doc;
    // Malformed XML is recorded as a failure without ending the test, because EXPECT does not
    // return; the caller then goes on with whatever the document holds. The second argument turns
    // namespace processing on.
    EXPECT_TRUE(doc.setContent(xml, true)) << xml.toStdString();
    return doc;
}

QVariant readValue(const QString &xml)
{
    const QDomDocument doc = parse(xml);
    return XMPPJabberRPCModule::readValue(doc.documentElement());
}

// A date as the general parsers read it: ISO 8601, else the compact XML-RPC form; without offset, a wall-clock
// time of the server's zone.
QVariant generalDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The order matters only for which form is tried first: 20270115T08:00:00 has no dashes, fails
    // as ISO and is then read by the compact pattern. With a trailing Z it fits neither, so the
    // result is invalid.
    QDateTime date = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!date.isValid())
        date = QDateTime::fromString(trimmed, QStringLiteral("yyyyMMdd'T'HH:mm:ss"));
    if (!date.isValid())
        return {};
    // Text without an offset parses as local time of the machine running the test. Its date and
    // clock time are kept and moved to the module's zone, so 08:00 stays 08:00 there; text with Z
    // or an offset is returned as parsed.
    return date.timeSpec() == Qt::LocalTime ? QDateTime(date.date(), date.time(), XMPPJabberRPCModule::timeZone()) : date;
}

// Pins the module's zone to a named one, so that a time without offset gets the same expected
// result on each machine, whatever its own zone is.
class ServerZone : public ::testing::Test {
protected:
    void SetUp() override { XMPPJabberRPCModule::setTimeZone(QTimeZone("America/Sao_Paulo")); }
    void TearDown() override { XMPPJabberRPCModule::setTimeZone(QTimeZone::systemTimeZone()); }
};

} // namespace

TEST_F(ServerZone, DatesReadAsTheGeneralParsersReadThem)
{
    // Besides good dates the list has near misses: a day that February lacks, hour 25, a one-digit
    // month, a letter in the year and a non-ASCII digit at the end. The leap day of 2028 has to
    // pass, and surrounding white space has to be trimmed.
    for (const char *text : {"2027-01-15T08:00:00Z", "2027-01-15T08:00:00", "20270115T08:00:00", " 2027-07-01T23:59:59Z\n",
                             "2027-01-15T08:00:00+02:00", "2027-01-15T08:00:00.250Z", "2028-02-29T00:00:00", "20270115T08:00:00Z",
                             "2027-02-30T08:00:00", "2027-01-15T25:00:00", "2027-01-15 08:00:00", "2027-01-15T08:00",
                             "2027-1-15T08:00:00Z", "x027-01-15T08:00:00Z", "2027-01-15T08:00:0\u0663", "", "Z"}) {
        // UTF-8 is needed here for the text that ends in a non-ASCII digit.
        const QString t = QString::fromUtf8(text);
        const QVariant read = readValue(QStringLiteral("<value><dateTime.iso8601>%1</dateTime.iso8601></value>").arg(t));
        const QVariant expected = generalDate(t);
        EXPECT_EQ(read.isValid(), expected.isValid()) << text;
        // Once both sides agree that the text is no date, there is nothing further to compare.
        if (!expected.isValid())
            continue;
        const QDateTime r = read.toDateTime(), e = expected.toDateTime();
        // Equality of QDateTime compares instants only: 08:00 at +02:00 equals 06:00 UTC. The
        // checks of time spec and offset below catch a reader that finds the right instant but
        // loses how it was written.
        EXPECT_EQ(r, e) << text;
        EXPECT_EQ(r.timeSpec(), e.timeSpec()) << text;
        EXPECT_EQ(r.offsetFromUtc(), e.offsetFromUtc()) << text;
        EXPECT_EQ(r.toString(Qt::ISODateWithMs), e.toString(Qt::ISODateWithMs)) << text;
    }
}

TEST(ValueReading, ContainersNestedBeyondTheBoundReadAsInvalid)
{
    // levels containers, structs and arrays taking turns from the inside, around one string.
    const auto nested = [](int levels) {
        QString open, close;
        // Counting down makes i = 0 the innermost container, which is a struct. With two levels
        // the text opens an array and then a struct; the closing tags are prepended, so they come
        // out in the reverse order.
        for (int i = levels - 1; i >= 0; --i) {
            open += i % 2 ? QStringLiteral("<value><array><data>") : QStringLiteral("<value><struct><member><name>m</name>");
            close.prepend(i % 2 ? QStringLiteral("</data></array></value>") : QStringLiteral("</member></struct></value>"));
        }
        return open + QStringLiteral("<value><string>x</string></value>") + close;
    };
    // Peels off containers that hold exactly one element and counts them. It stops at the first
    // value that is something else, an empty container included, and returns that value with the
    // count.
    const auto depthOf = [](QVariant v) {
        int depth = 0;
        for (;; ++depth) {
            if (v.userType() == QMetaType::QVariantList && v.toList().size() == 1)
                v = v.toList().first();
            else if (v.userType() == QMetaType::QVariantMap && v.toMap().size() == 1)
                v = v.toMap().first();
            else
                return std::make_pair(depth, v);
        }
    };
    const int bound = XMPPJabberRPCModule::MaxValueDepth;
    const auto [depth, leaf] = depthOf(readValue(nested(bound)));
    EXPECT_EQ(depth, bound);
    EXPECT_EQ(leaf, QVariant(QStringLiteral("x")));
    const auto [deeper, deeperLeaf] = depthOf(readValue(nested(bound + 1)));
    // The containers up to the bound are still delivered; the one below them is replaced by an
    // invalid value. The depth therefore stays at the bound and only the leaf changes.
    EXPECT_EQ(deeper, bound);
    EXPECT_FALSE(deeperLeaf.isValid());
    // Far beyond the bound the reader stays on its bounded path.
    EXPECT_EQ(depthOf(readValue(nested(2000))).first, bound);
}

TEST(ValueReading, ParamsAndMembersSkipWhatIsOutOfPlace)
{
    // The expected shapes: no param gives an invalid QVariant, one gives its bare value, two or
    // more give a list. A param without a value reads as an empty string, a member without a name
    // is dropped, and a nil in an array keeps its place as an invalid element while unknown
    // elements vanish.
    const struct {
        const char *xml;
        QVariant expected;
    } cases[] = {
        {"<params/>", QVariant()},
        {"<params><param><value><i4>7</i4></value></param></params>", 7},
        {"<params><param><value>a</value></param><param><value><boolean>1</boolean></value></param></params>",
         QVariantList{QStringLiteral("a"), true}},
        {"<params><other/><param><junk/><value><string>s</string></value></param></params>", QStringLiteral("s")},
        {"<params><param/></params>", QStringLiteral("")},
        {"<params><param><value><struct><member><name>b</name><value>2</value></member><member><value>x</value></member>"
         "<member><name>a</name><value><int>1</int></value></member><junk/></struct></value></param></params>",
         QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("2")}}},
        {"<params><param><value><array><data><value>1</value><junk/><value><nil/></value></data></array></value></param>"
         "</params>",
         QVariantList{QStringLiteral("1"), QVariant()}},
        {"<params><param><value><string>a<!-- c -->b</string></value></param></params>", QStringLiteral("ab")},
    };
    for (const auto &c : cases) {
        const QDomDocument doc = parse(QString::fromLatin1(c.xml));
        EXPECT_EQ(XMPPJabberRPCModule::readParams(doc.documentElement()), c.expected) << c.xml;
    }
}

TEST(ValueReading, StructsReadIntoPooledMapsReadAsWithoutThePool)
{
    // One after another through one pool, so that each struct goes into the nodes of an earlier one: the same
    // members, fewer, more, others, out of order, twice, none; nested structs, other values and several params.
    const auto param = [](const QString &value) { return QStringLiteral("<param><value>%1</value></param>").arg(value); };
    // Takes a list of pairs rather than a map, so that member order and repeated names reach the
    // XML as written. Values are pasted in as markup: "1" becomes untyped text, "<int>2</int>" a
    // typed element.
    const auto record = [](std::initializer_list<std::pair<const char *, const char *>> members) {
        QString xml = QStringLiteral("<struct>");
        for (const auto &[name, value] : members)
            xml += QStringLiteral("<member><name>%1</name><value>%2</value></member>")
                       .arg(QString::fromUtf8(name), QString::fromUtf8(value));
        return xml + QStringLiteral("</struct>");
    };
    const QString full = record({{"a", "1"}, {"b", "<int>2</int>"}, {"c", "<boolean>1</boolean>"}, {"d", "x"}});
    // Keys left over from an earlier struct would show up in a later, smaller one; the full record
    // returns between the other shapes so that there is something to be left over.
    const QStringList sequence = {
        param(full),
        param(full),
        param(record({{"a", "9"}, {"b", "<int>8</int>"}})),
        param(full),
        param(record({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}, {"f", "6"}})),
        param(record({{"b", "2"}, {"c", "3"}})),
        param(record({{"d", "4"}, {"a", "1"}, {"c", "3"}})),
        param(record({{"a", "1"}, {"a", "2"}, {"b", "3"}})),
        param(record({})),
        param(full),
        param(
            record({{"a", "<struct><member><name>z</name><value>1</value></member></struct>"}, {"b", "<array><data/></array>"}})),
        param(record({{"a", "1"}, {"b", "2"}})) + param(record({{"a", "1"}, {"b", "2"}, {"c", "3"}})),
        param(QStringLiteral("<string>not a struct</string>")),
        param(full),
    };
    // In the first pass each result is gone before the next read, which leaves its map free for
    // reuse. In the second all results stay alive, so reading into a map still shared with one of
    // them would alter it.
    for (const bool holdResults : {false, true}) {
        XMPPJabberRPCModule::StructPool pool;
        QVector<std::pair<QVariant, QVariant>> held; // read with the pool, read without
        // The pool hands out its kept maps in turn: enough rounds for every one to be read into a few times.
        for (int round = 0; round * sequence.size() < 4 * XMPPJabberRPCModule::StructPool::Capacity; ++round) {
            for (const QString &params : sequence) {
                const QDomDocument doc = parse(QStringLiteral("<params>%1</params>").arg(params));
                // The read without a pool sets the expectation, from the same parsed document, so
                // the pool is the only difference between the two.
                const QVariant expected = XMPPJabberRPCModule::readParams(doc.documentElement());
                const QVariant read = XMPPJabberRPCModule::readParams(doc.documentElement(), &pool);
                EXPECT_EQ(read, expected) << params.toStdString();
                if (holdResults)
                    held.append({read, expected});
            }
        }
        // What a delegate holds on to is never read into again.
        for (const auto &[read, expected] : held)
            EXPECT_EQ(read, expected);
    }
}
