/*
 * Writes values as property lists and reads them back through the same class, so the checks show
 * that writer and reader agree with each other. A value that cannot be expressed gives no data at
 * all, and writing a file follows the same rule: a refused write leaves the earlier file as it
 * was.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PropertyListWriterTest, WhatIsWrittenReadsBackTheSame)
{
    // The entries cover text that XML must escape, bytes that are no valid text, empty containers,
    // and 0.1, which comes back equal only if enough digits are written.
    const QVariantMap value{
        {QStringLiteral("WindowDockingAreaView"), QByteArray("<archive version=\"1\">\x01\xff</archive>", 31)},
        {QStringLiteral("DockedWindowIdentifiers"), QVariantList{QStringLiteral("VXChatWindow"), QStringLiteral("a & <b>")}},
        {QStringLiteral("Empty"), QVariantMap()},
        {QStringLiteral("Flag"), true},
        {QStringLiteral("Off"), false},
        {QStringLiteral("Port"), qlonglong(5222)},
        {QStringLiteral("Negative"), qlonglong(-7)},
        {QStringLiteral("Ratio"), 0.1},
        {QStringLiteral("When"), QDateTime(QDate(2024, 5, 1), QTime(12, 30, 5), Qt::UTC)},
        {QStringLiteral("Nested"), QVariantMap{{QStringLiteral("List"), QVariantList{qlonglong(1), QVariantList{}}}}},
    };
    const auto data = PropertyList::write(value);
    ASSERT_TRUE(data);
    const auto read = PropertyList::read(*data);
    ASSERT_TRUE(read.value) << read.error.toStdString();
    EXPECT_EQ(read.value->toMap(), value);
    // A string list is written as an array of strings.
    const auto list = PropertyList::read(*PropertyList::write(QStringList{QStringLiteral("x")}));
    EXPECT_EQ(list.value->toList(), QVariantList{QStringLiteral("x")});
}

TEST(PropertyListWriterTest, RefusesWhatItCannotWrite)
{
    EXPECT_FALSE(PropertyList::write(QVariant()));
    // One unsupported value inside refuses the whole dictionary rather than dropping its entry.
    EXPECT_FALSE(PropertyList::write(QVariantMap{{QStringLiteral("x"), QVariant::fromValue(QSize(1, 2))}}));
    // One list wrapped maxDepth + 1 times is maxDepth + 2 lists deep, 66 for a limit of 64.
    QVariant deep = QVariantList{};
    for (int i = 0; i < PropertyList::Limits().maxDepth + 1; ++i)
        deep = QVariantList{deep};
    EXPECT_FALSE(PropertyList::write(deep));
}

TEST(PropertyListWriterTest, FilesAreWrittenWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.plist"));
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("a"), QStringLiteral("first")}}));
    QString error;
    EXPECT_FALSE(PropertyList::writeFile(path, QVariant::fromValue(QSize()), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(PropertyList::readFile(path).value->toMap().value(QStringLiteral("a")), QStringLiteral("first"));
    EXPECT_FALSE(PropertyList::writeFile(dir.filePath(QStringLiteral("missing/folder/x.plist")), QVariantMap(), &error));
}
