/*
 * Checks string helpers that read a leading integer from text and remove characters from a string.
 * Both work on whole Unicode characters, so digits of other scripts and surrogate pairs are tested
 * along with ASCII.
 */
#include "TVXNumberNormaliserStrings.h"

#include <gtest/gtest.h>
#include <limits>

TEST(NumberNormaliserStrings, IntegerValue)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // Reading skips leading white space, takes one sign and stops at the first non-digit, so
    // "42x7" gives 42 and "- 1" gives 0. Values out of range stop at the limit:
    // 9223372036854775808 is one above max and gives max.
    const std::pair<const char *, qint64> cases[] = {
        {"", 0},
        {"abc", 0},
        {"  \t42x7", 42},
        {"12*3", 12},
        {"+17", 17},
        {"-17", -17},
        {"- 1", 0},
        {"0042", 42},
        {"\xD9\xA4\xD9\xA2", 42},                 // Arabic-Indic digits
        {"\xF0\x9D\x9F\x92\xF0\x9D\x9F\x90", 42}, // mathematical bold digits, outside the BMP
        {"9223372036854775807", max},
        {"9223372036854775808", max},
        {"99999999999999999999999999", max},
        {"-9223372036854775808", min},
        {"-99999999999999999999999999", min},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(tvx_integerValue(QString::fromUtf8(input)), expected) << input;
}

TEST(NumberNormaliserStrings, RemovingCharacters)
{
    // The literal is split because a hex escape takes in every hex digit that follows: \x83 and 4
    // in one piece would be read as \x834.
    EXPECT_EQ(tvx_stringByRemovingWhitespace(QString::fromUtf8(" 1\t2\n3\xE2\x80\x83"
                                                               "4\xC2\xA0")),
              "1234");
    const QString unchanged = "1234";
    // With nothing to remove, the result shares its data with the input instead of copying it.
    EXPECT_TRUE(tvx_stringByRemovingWhitespace(unchanged).isSharedWith(unchanged));

    const auto notDigit = [](char32_t c) { return !tvx_isDecimalDigit(c); };
    // A surrogate pair is one character: kept whole when it is a digit, removed whole when not.
    EXPECT_EQ(tvx_stringByRemovingCharactersInSet(QString::fromUtf8("1\xF0\x9D\x9F\x90-\xF0\x9F\x98\x80"
                                                                    "2"),
                                                  notDigit),
              QString::fromUtf8("1\xF0\x9D\x9F\x90"
                                "2"));
    // 0xD835 is the first half of a surrogate pair; alone it is no digit and is removed.
    EXPECT_EQ(tvx_stringByRemovingCharactersInSet(QString("x") + QChar(0xD835), notDigit), "");
}
