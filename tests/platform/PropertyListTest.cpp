/*
 * Feeds property lists in XML and binary form to the reader and checks the values it returns or
 * the text it refuses them with. The helpers plist() and nested() build XML input and bplist()
 * lays out a binary file, while fixture() loads files written by another program. A result carries
 * a value or an error text, and the refusal tables check both sides, so a failure without a
 * message is caught too. Reading from a path adds checks on the kind and size of the file.
 */
#include "PropertyList.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray plist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// A dictionary whose one entry holds arrays nested so that the innermost string is at depth levels.
QByteArray nested(int levels)
{
    QByteArray body = "<dict><key>k</key>";
    // Counting starts at 2 because the dictionary is level 1 and the string takes the last level:
    // nested(4) has the dictionary, two arrays and the string.
    for (int i = 2; i < levels; ++i)
        body += "<array>";
    body += "<string>deep</string>";
    for (int i = 2; i < levels; ++i)
        body += "</array>";
    return plist(body + "</dict>");
}

} // namespace

TEST(PropertyList, ReadsEveryKind)
{
    // The input also covers an entity, spaces around a number, base64 (aGk= is "hi") and
    // self-closing elements, where an empty string element must read as an empty string and not as
    // an absent value.
    const auto result = PropertyList::read(plist("<dict><key>s</key><string>a &amp; b</string>"
                                                 "<key>i</key><integer> -42 </integer><key>r</key><real>1.5</real>"
                                                 "<key>t</key><true/><key>f</key><false/>"
                                                 "<key>d</key><date>2024-03-01T12:00:00Z</date>"
                                                 "<key>b</key><data>aGk=</data>"
                                                 "<key>a</key><array><string/><dict/></array></dict>"));
    ASSERT_TRUE(result.value) << result.error.toStdString();
    const QVariantMap map = result.value->toMap();
    EXPECT_EQ(map.value("s"), QVariant("a & b"));
    EXPECT_EQ(map.value("i"), QVariant(qlonglong(-42)));
    EXPECT_EQ(map.value("r"), QVariant(1.5));
    EXPECT_EQ(map.value("t"), QVariant(true));
    EXPECT_EQ(map.value("f"), QVariant(false));
    EXPECT_EQ(map.value("d").toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));
    EXPECT_EQ(map.value("b"), QVariant(QByteArray("hi")));
    EXPECT_EQ(map.value("a"), QVariant(QVariantList{QString(""), QVariantMap()}));
}

// Nesting and size are bounded, so a hostile file cannot exhaust the reader's stack or memory.
TEST(PropertyList, DepthAndSizeLimits)
{
    const PropertyList::Limits limits;
    // The size rows subtract the 86 bytes that a document with an empty string takes, so with a
    // limit of 1048576 the filler is 1048490 characters in the accepted row and 1048491 in the
    // refused one.
    const struct {
        const char *name;
        QByteArray data;
        bool accepted;
    } table[] = {
        {"at the depth limit", nested(limits.maxDepth), true},
        {"one level deeper", nested(limits.maxDepth + 1), false},
        {"20000 levels", nested(20000), false},
        {"20000 unclosed levels", plist(QByteArray("<array>").repeated(20000)), false},
        {"dictionaries 20000 deep", plist(QByteArray("<dict><key>k</key>").repeated(20000)), false},
        {"at the size limit",
         plist("<string>" + QByteArray(limits.maxBytes - plist("<string></string>").size(), 'x') + "</string>"), true},
        {"one byte over the size limit",
         plist("<string>" + QByteArray(limits.maxBytes + 1 - plist("<string></string>").size(), 'x') + "</string>"), false},
    };
    for (const auto &row : table) {
        const auto result = PropertyList::read(row.data);
        EXPECT_EQ(bool(result.value), row.accepted) << row.name << ": " << result.error.toStdString();
        EXPECT_EQ(result.error.isEmpty(), row.accepted) << row.name;
    }
    EXPECT_EQ(PropertyList::read(nested(65)).error, QStringLiteral("The property list is nested deeper than 64 levels."));
    // The braces give the byte limit first and the depth second. With a depth of 4, nested(5) is
    // one level too deep and nested(4), below, just fits.
    EXPECT_EQ(PropertyList::read(nested(5), {1 << 20, 4}).error,
              QStringLiteral("The property list is nested deeper than 4 levels."));
    EXPECT_TRUE(PropertyList::read(nested(4), {1 << 20, 4}).value);
}

TEST(PropertyList, ReadsOnlyRegularFilesWithoutBlocking)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.plist");
    const QString big = dir.filePath("big.plist");
    const QString fifo = dir.filePath("fifo");
    {
        // The block closes both files at its end, which flushes buffered data before readFile()
        // opens the paths.
        QFile file(good);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(plist("<dict/>"));
        QFile large(big);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        large.write(plist("<string>" + QByteArray(2 << 20, 'x') + "</string>"));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    EXPECT_TRUE(PropertyList::readFile(good).value);
    const struct {
        QString path;
        QString error;
    } refused[] = {
        {fifo, QStringLiteral("The file is not a regular file.")}, // no writer: opening it must not wait for one
        {QStringLiteral("/dev/zero"), QStringLiteral("The file is not a regular file.")}, // endless
        {dir.path(), QStringLiteral("The file is not a regular file.")},
        {big, QStringLiteral("The file is larger than 1024 KB.")},
        {dir.filePath("missing"), QStringLiteral("No such file or directory")},
    };
    for (const auto &row : refused) {
        const auto result = PropertyList::readFile(row.path);
        EXPECT_FALSE(result.value) << row.path.toStdString();
        EXPECT_EQ(result.error, row.error) << row.path.toStdString();
    }
}

// --- the binary form ---

namespace {

// A binary property list of the given objects (one-byte offsets and references), the top object top.
QByteArray bplist(const QList<QByteArray> &objects, quint64 top = 0, quint64 count = 0)
{
    // The layout is header, objects, offset table and trailer. Objects start at byte 8, right
    // after the header, and refer to one another by their index in the list.
    QByteArray data = "bplist00";
    QList<int> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(data.size());
        data += object;
    }
    const quint64 table = quint64(data.size());
    // Offsets above 255 are clamped, since one byte cannot hold them, so a larger list would point
    // at the wrong place. The longest list in these tests, the 70 nested arrays, ends at byte 149
    // and still fits.
    for (int offset : offsets)
        data += char(qMin(offset, 255));
    // The trailer is 32 bytes: six unused, the width of an offset, the width of a reference, then
    // three 64-bit numbers written high byte first.
    data += QByteArray(6, '\0') + char(1) + char(1);
    // A count of 0 stands for the real number of objects; another value is written as given, so a
    // test can claim 1000 objects where there is one.
    for (quint64 value : {count ? count : quint64(objects.size()), top, table})
        for (int shift = 56; shift >= 0; shift -= 8)
            data += char((value >> shift) & 0xFF);
    return data;
}

QByteArray fixture(const char *name)
{
    QFile file(TestSupport::sourceDir() + QStringLiteral("/fuzz/fixtures/propertylist/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(PropertyListBinary, ReadsWhatAnotherWriterWrote)
{
    // Written by Python's plistlib (fuzz/fixtures/propertylist).
    const auto result = PropertyList::read(fixture("account-binary.bplist"));
    ASSERT_TRUE(result.value) << result.error.toStdString();
    const QVariantMap map = result.value->toMap();
    EXPECT_EQ(map.value("LoginID"), QVariant(QStringLiteral("1234")));
    EXPECT_EQ(map.value("ServerPort"), QVariant(qlonglong(5222)));
    EXPECT_EQ(map.value("SoftPhoneEnabled"), QVariant(true));
    EXPECT_EQ(map.value("Ratio"), QVariant(1.5));
    EXPECT_EQ(map.value("Place"), QVariant(QStringLiteral("Zürich €")));
    EXPECT_EQ(map.value("Blob"), QVariant(QByteArray("\x00\x01\x02", 3)));
    EXPECT_EQ(map.value("When").toDateTime(), QDateTime(QDate(2020, 5, 17), QTime(12, 30), Qt::UTC));
    EXPECT_EQ(map.value("Big"), QVariant(qlonglong(1) << 40));
    EXPECT_EQ(map.value("Negative"), QVariant(qlonglong(-3)));
    const QVariantList codecs = map.value("Codecs").toList();
    ASSERT_EQ(codecs.size(), 3);
    EXPECT_EQ(codecs.at(2).toMap().value("nested"), QVariant(false));

    const auto array = PropertyList::read(fixture("array-binary.bplist"));
    ASSERT_TRUE(array.value);
    EXPECT_EQ(array.value->userType(), QMetaType::QVariantList);
}

TEST(PropertyListBinary, HostileTablesAreRefused)
{
    QByteArray deep; // 70 nested arrays
    QList<QByteArray> nestedObjects;
    for (int i = 0; i < 70; ++i)
        nestedObjects.append(QByteArray("\xa1") + char(i + 1));
    // Object i refers to object i + 1, and this last one, index 70, ends the chain beyond the 64
    // levels allowed by default.
    nestedObjects.append("\x09");
    QList<QByteArray> expanding; // each array twice refers to the next: 2^30 values
    // 30 doublings in a file of 162 bytes and 31 levels stay within the depth and size limits, yet
    // reading them out would make 2^30 values.
    for (int i = 0; i < 30; ++i)
        expanding.append(QByteArray("\xa2") + char(i + 1) + char(i + 1));
    expanding.append("\x09");
    const QByteArray good = bplist({"\xd1\x01\x02", "\x51k", "\x09"});
    // The undamaged list has to be readable first, or the refusals below could come from a mistake
    // in bplist() itself.
    ASSERT_TRUE(PropertyList::read(good).value);
    EXPECT_EQ(PropertyList::read(good).value->toMap().value("k"), QVariant(true));

    // In the row with an offset into the offset table, the single object sits at byte 8 and its
    // offset is stored at byte 9, so changing that stored 8 to 9 makes the offset point at itself.
    const struct {
        const char *name;
        QByteArray data;
    } rows[] = {
        {"a loop", bplist({"\xa1\x00"})},
        {"a loop through a dictionary", bplist({"\xa1\x01", "\xd1\x02\x00", "\x51k"})},
        {"a reference out of the table", bplist({"\xa1\x05"})},
        {"the top object out of the table", bplist({"\x09"}, 3)},
        {"more objects than the table holds", bplist({"\x09"}, 0, 1000)},
        {"an offset into the offset table", bplist({"\x09"}).replace(9, 1, "\x09")},
        {"a string past the object area", bplist({"\x5f\x10\x40", "\x09"})},
        {"a length marker that is no integer", bplist({"\x4f\x51x"})},
        {"a key that is no string", bplist({"\xd1\x01\x01", "\x10\x01"})},
        {"an unknown object", bplist({"\x70"})},
        {"a 16-byte integer", bplist({QByteArray("\x14", 1) + QByteArray(16, '\0')})},
        {"nested too deep", bplist(nestedObjects)},
        {"shared references expanding", bplist(expanding)},
        {"a truncated trailer", good.left(good.size() - 1)},
        {"only a header", "bplist00"},
        {"another version", QByteArray(good).replace(0, 8, "bplist01")},
    };
    for (const auto &row : rows) {
        const auto result = PropertyList::read(row.data);
        EXPECT_FALSE(result.value) << row.name;
        EXPECT_FALSE(result.error.isEmpty()) << row.name;
    }
    // A byte limit holds for the binary form too.
    EXPECT_FALSE(PropertyList::read(good, {good.size() - 1, 64}).value);
}
