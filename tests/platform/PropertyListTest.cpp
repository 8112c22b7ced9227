#include "PropertyList.h"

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
