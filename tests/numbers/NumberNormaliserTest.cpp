/*
 * Checks how a normaliser classifies phone numbers and which dial, canonical and national strings
 * it derives from them. Most tests create an instance, list inputs with their expected results as
 * Case rows and pass both to expectCases, which runs each row for one source or for all of them
 * through expectCase. The source decides how a leading access prefix, stars, hashes and letters
 * are read, so the same input can appear with several sources and different results. The last
 * tests cover very long input, broken surrogates and use from several threads.
 */
#include "TVXNumberNormaliser.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <thread>

// Stands in the global namespace because googletest finds PrintTo through the namespace of the
// argument type, and QString is global. Null is printed without quotes, so a failure message tells
// it from an empty string.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << (s.isNull() ? std::string("null") : '"' + s.toStdString() + '"');
}

namespace {

// Marks an expected null string in the tables, as opposed to an empty one.
constexpr const char *None = nullptr;

struct Case {
    const char *input;
    int source; // -1: every source
    TVXPhoneNumberFormat format;
    // Keeps line selection and private call codes in front, as in "**1*+49221221345"; the
    // canonical form of the same number drops them.
    const char *dialString;
    const char *canonical;
    // For an external number, this is the canonical form without "+" and without as many digits as
    // the normaliser's own calling code has, behind its own long-distance prefix. With Germany's
    // 49, "+1212555" loses two digits and gives "012555". Service and internal numbers stay as
    // they are.
    const char *national;
};

// Found through the namespace of Case, so it has to stay beside that type. PrintToString uses it
// for the trace in expectCases.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << '"' << c.input << "\" source " << c.source;
}

QString text(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Public access prefix "0", area code "221", Germany (calling code 49, "00" and "0"), the ranges 100-199
// without prefix and with prefix "8", and the default service numbers.
std::shared_ptr<const TVXNumberNormaliser> lineConfiguration()
{
    Error error;
    auto n = TVXNumberNormaliser::converterWithPublicAccessPrefix(
        "0", "221", "DE", {TVXNumberRange(QString(), 100, 199), TVXNumberRange("8", 100, 199)}, std::nullopt, &error);
    // The ASSERT macros work only in functions that return void, so a failure is recorded here and
    // the null pointer is still returned. Callers therefore assert the pointer again before they
    // use it.
    EXPECT_TRUE(n) << error.toString().toStdString();
    return n;
}

// Runs one row for one source. Format and strings are asked for in separate calls, so the row also
// checks that the four answers agree with each other.
void expectCase(const TVXNumberNormaliser &n, const Case &c, TVXPhoneNumberSource source)
{
    const QString input = QString::fromUtf8(c.input);
    SCOPED_TRACE(testing::Message() << "source " << source);
    EXPECT_EQ(n.formatOfPhoneNumber(input, source), c.format);
    const QString dial = n.dialStringForPhoneNumber(input, source);
    const QString canonical = n.canonicalPhoneNumberForPhoneNumber(input, source);
    const QString national = n.nationalPhoneNumberForPhoneNumber(input, source);
    EXPECT_EQ(dial, text(c.dialString));
    // QString's == treats null and empty strings as equal, so nullness is compared on its own;
    // otherwise an empty string would pass where null is expected.
    EXPECT_EQ(dial.isNull(), c.dialString == nullptr);
    EXPECT_EQ(canonical, text(c.canonical));
    EXPECT_EQ(canonical.isNull(), c.canonical == nullptr);
    EXPECT_EQ(national, text(c.national));
    EXPECT_EQ(national.isNull(), c.national == nullptr);
}

void expectCases(const TVXNumberNormaliser &n, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        // A row with a source of its own runs once. With -1 it runs for the seven sources 0 to 6,
        // and the trace in expectCase names the one that failed.
        if (c.source >= 0) {
            expectCase(n, c, TVXPhoneNumberSource(c.source));
            continue;
        }
        for (int source = 0; source <= 6; ++source)
            expectCase(n, c, TVXPhoneNumberSource(source));
    }
}

} // namespace

TEST(NumberNormaliser, ExampleLineConfiguration)
{
    const auto n = lineConfiguration();
    ASSERT_TRUE(n);
    // These three values are the building blocks of the expected strings below: 49 follows the
    // "+", while "00" and "0" are recognised at the start of a number.
    EXPECT_EQ(n->countryCallingCode(), "49");
    EXPECT_EQ(n->internationalCallPrefix(), "00");
    EXPECT_EQ(n->longDistanceCallPrefix(), "0");

    // For source 3 the zeros are read from the left. In "0 221 345" the 0 is the access prefix and
    // 221345 is local. In "00221 345" the second 0 is the long-distance prefix, so 221 is the area
    // code. In "000 44 20 794" the access prefix is followed by "00", so 44 is a calling code.
    // Source 4 carries no access prefix, so "0221 345" is national at once. A number without the
    // access prefix is internal for source 1, even 345, which lies outside 100-199.
    const std::vector<Case> cases = {
        {"   \t\n", 3, TVXPhoneNumberFormatNone, None, None, None},
        {"112", -1, TVXPhoneNumberFormatService, "112", "112", "112"},
        {"0 112", 3, TVXPhoneNumberFormatService, "112", "112", "112"},
        {"150", 3, TVXPhoneNumberFormatInternal, "150", "150", "150"},
        {"8 150", 3, TVXPhoneNumberFormatInternal, "8150", "8150", "8150"},
        {"345", 1, TVXPhoneNumberFormatInternal, "345", "345", "345"},
        {"0 221 345", 3, TVXPhoneNumberFormatLocal, "+49221221345", "+49221221345", "0221221345"},
        {"00221 345", 3, TVXPhoneNumberFormatNational, "+49221345", "+49221345", "0221345"},
        {"000 44 20 794", 3, TVXPhoneNumberFormatInternational, "+4420794", "+4420794", "020794"},
        {"0221 345", 4, TVXPhoneNumberFormatNational, "+49221345", "+49221345", "0221345"},
        {"(0221) 34-5", 0, TVXPhoneNumberFormatNational, "+49221345", "+49221345", "0221345"},
        {"+49 (0)221 345", 4, TVXPhoneNumberFormatInternationalPlus, "+49221345", "+49221345", "0221345"},
        {"+0049 221 345", 4, TVXPhoneNumberFormatInternationalPlus, "+49221345", "+49221345", "0221345"},
        {"**1*0221 345", 3, TVXPhoneNumberFormatLocal, "**1*+49221221345", "+49221221345", "0221221345"},
        {"*31#", 3, TVXPhoneNumberFormatStarCode, "*31#", None, None},
        {"*21#", 3, TVXPhoneNumberFormatUnrecognised, "*21#", None, None},
        {"*21#", 0, TVXPhoneNumberFormatLocal, "+4922121", "+4922121", "022121"},
        {"a12 34", 3, TVXPhoneNumberFormatLetterCode, "a1234", None, None},
        {"a123", 0, TVXPhoneNumberFormatInternal, "123", "123", "123"},
    };
    // Star, hash and letter rows depend on the source: source 3 keeps "*21#" as it is, while
    // source 0 drops the signs and reads 21 as a local number.
    expectCases(*n, cases);
}

TEST(NumberNormaliser, PrefixesAndMarkers)
{
    const auto n = lineConfiguration();
    ASSERT_TRUE(n);
    // In the first row the codes up to "2*2" stay in front, the next 0 is the access prefix, "00"
    // marks an international number and 4420 is left. For source 0 the star of "*2" is dropped but
    // its 2 stays a digit, so 20221345 is dialled behind 49 and 221. Likewise source 4 keeps the
    // star and hash of "12*3#", and source 0 reduces it to 123.
    const std::vector<Case> cases = {
        // Line selection and private call codes stack in input order; source 0 knows no private calls.
        {"**1**2*2 0 0044 20", 3, TVXPhoneNumberFormatInternational, "**1**2*2+4420", "+4420", "020"},
        {"**1*+44 20", 4, TVXPhoneNumberFormatInternationalPlus, "**1*+4420", "+4420", "020"},
        {"*2 0221 345", 0, TVXPhoneNumberFormatLocal, "+4922120221345", "+4922120221345", "022120221345"},
        {"**12*5", 3, TVXPhoneNumberFormatUnrecognised, "**12*5", None, None},
        // The international markers "+00", "+011", "+010" and "+0011"; a second "+" and "(0" go.
        {"+011 44 20", 4, TVXPhoneNumberFormatInternationalPlus, "+4420", "+4420", "020"},
        {"+010 44 20", 4, TVXPhoneNumberFormatInternationalPlus, "+4420", "+4420", "020"},
        {"+0011 44 20", 4, TVXPhoneNumberFormatInternationalPlus, "+4420", "+4420", "020"},
        {"+44 (0) 20 +7", 4, TVXPhoneNumberFormatInternationalPlus, "+44207", "+44207", "0207"},
        {"+49 30 12*3#", 4, TVXPhoneNumberFormatInternationalPlus, "+493012*3#", "+493012*3#", "03012*3#"},
        {"+49 30 12*3#", 0, TVXPhoneNumberFormatInternationalPlus, "+4930123", "+4930123", "030123"},
        // A number no longer than the calling code has no national form.
        {"+49", 4, TVXPhoneNumberFormatInternationalPlus, "+49", "+49", None},
        {"+4", 4, TVXPhoneNumberFormatInternationalPlus, "+4", "+4", None},
        // External numbers that carry the access prefix.
        {"0 345 678", 1, TVXPhoneNumberFormatLocal, "+49221345678", "+49221345678", "0221345678"},
        {"0 0 30 1234", 5, TVXPhoneNumberFormatNational, "+49301234", "+49301234", "0301234"},
        {"0 00 1 212 555", 6, TVXPhoneNumberFormatInternational, "+1212555", "+1212555", "012555"},
        {"0 110", 6, TVXPhoneNumberFormatService, "110", "110", "110"},
        {"345#", 3, TVXPhoneNumberFormatUnrecognised, "345#", None, None},
        // A star or hash ends the number that the internal ranges see: 150*3 is tested as 150.
        {"150*3", 3, TVXPhoneNumberFormatInternal, "150*3", "150*3", "150*3"},
        {"8150#", 4, TVXPhoneNumberFormatInternal, "8150#", "8150#", "8150#"},
        {"0150", 4, TVXPhoneNumberFormatNational, "+49150", "+49150", "0150"},
        // Only lower-case letters start letter codes.
        {"e 1 2", 4, TVXPhoneNumberFormatLetterCode, "e12", None, None},
        {"A12", 4, TVXPhoneNumberFormatLocal, "+4922112", "+4922112", "022112"},
    };
    expectCases(*n, cases);
}

// The results must be null and not just empty, so that a caller can tell that there is nothing to
// dial. This holds for each source, although "0" gets there in two ways: as a lone access prefix
// or as a lone long-distance prefix.
TEST(NumberNormaliser, InputsWithoutDialableDigitsGiveNothing)
{
    const auto n = lineConfiguration();
    ASSERT_TRUE(n);
    // The last entry is a narrow no-break space, which counts as white space although it is not
    // ASCII. "abc" and "x 0" are letter codes for some sources, which the loop skips.
    const char *inputs[] = {"", " ", "-", "()", "+", "+00", "+(0)", "**1*", "abc", "0", "x 0", "\xE2\x80\xAF"};
    for (const char *input : inputs) {
        for (int source = 0; source <= 6; ++source) {
            SCOPED_TRACE(testing::Message() << '"' << input << "\" source " << source);
            const QString number = QString::fromUtf8(input);
            const TVXPhoneNumberSource s = TVXPhoneNumberSource(source);
            const TVXPhoneNumberFormat format = n->formatOfPhoneNumber(number, s);
            // Letter codes keep their letter; everything else has no clean number left.
            if (format == TVXPhoneNumberFormatLetterCode)
                continue;
            // From here on the format must be None, and all three strings must agree with it.
            EXPECT_EQ(format, TVXPhoneNumberFormatNone);
            EXPECT_TRUE(n->dialStringForPhoneNumber(number, s).isNull());
            EXPECT_TRUE(n->canonicalPhoneNumberForPhoneNumber(number, s).isNull());
            EXPECT_TRUE(n->nationalPhoneNumberForPhoneNumber(number, s).isNull());
        }
    }
}

TEST(NumberNormaliser, OneCharacterNumbers)
{
    // 0-9 internal without prefix, 5-7 internal behind prefix "5": a one-character number is never tested
    // against the prefixed range.
    const auto n = TVXNumberNormaliser::converterWithPublicAccessPrefix(
        "9", "30", "DE", {TVXNumberRange("5", 0, 9), TVXNumberRange(QString(), 2, 4)}, std::nullopt);
    ASSERT_TRUE(n);
    // The range without prefix holds 2 to 4, and prefix "5" is followed by 0 to 9, so 55 is
    // internal as 5 and 5. A lone 5 is outside 2 to 4 and thus local for source 0, while source 3
    // takes it as internal because the access prefix 9 is missing. The Arabic-Indic three counts
    // as 3 in the range test, but the strings keep the character as it was typed.
    expectCases(*n,
                {
                    {"3", 3, TVXPhoneNumberFormatInternal, "3", "3", "3"},
                    {"5", 0, TVXPhoneNumberFormatLocal, "+49305", "+49305", "0305"},
                    {"55", 0, TVXPhoneNumberFormatInternal, "55", "55", "55"},
                    {"5", 3, TVXPhoneNumberFormatInternal, "5", "5", "5"},
                    {"9", 3, TVXPhoneNumberFormatNone, None, None, None},
                    {"0", 0, TVXPhoneNumberFormatNone, None, None, None},
                    {"*", 3, TVXPhoneNumberFormatStarCode, "*", None, None},
                    {"#", 3, TVXPhoneNumberFormatUnrecognised, "#", None, None},
                    {"#", 0, TVXPhoneNumberFormatNone, None, None, None},
                    {"a", 3, TVXPhoneNumberFormatLetterCode, "a", None, None},
                    {"\xD9\xA3", 0, TVXPhoneNumberFormatInternal, "\xD9\xA3", "\xD9\xA3", "\xD9\xA3"}, // ARABIC-INDIC DIGIT THREE
                });
}

TEST(NumberNormaliser, EmptyPublicAccessPrefixAndRangePrefix)
{
    // No access prefix: no source carries one, so a leading 0 is the long-distance prefix everywhere.
    // A range whose prefix is the empty string is a range without prefix.
    const auto n =
        TVXNumberNormaliser::converterWithPublicAccessPrefix("", "89", "DE", {TVXNumberRange("", 20, 29)}, std::nullopt);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->publicAccessPrefix(), "");
    // With an access prefix, source 3 would take 123 as internal because the prefix is missing;
    // here it is local. In "0 112" the 0 is the long-distance prefix, so 112 is the rest of a
    // national number and not a service number.
    const std::vector<Case> cases = {
        {"25", -1, TVXPhoneNumberFormatInternal, "25", "25", "25"},
        {"089 123", -1, TVXPhoneNumberFormatNational, "+4989123", "+4989123", "089123"},
        {"0044 1", -1, TVXPhoneNumberFormatInternational, "+441", "+441", "01"},
        {"123", -1, TVXPhoneNumberFormatLocal, "+4989123", "+4989123", "089123"},
        {"0 112", 3, TVXPhoneNumberFormatNational, "+49112", "+49112", "0112"},
    };
    expectCases(*n, cases);

    // A null prefix behaves like the empty one.
    const auto nullPrefix = TVXNumberNormaliser::converterWithPublicAccessPrefix(QString(), QString(), "DE", {}, std::nullopt);
    ASSERT_TRUE(nullPrefix);
    EXPECT_EQ(nullPrefix->publicAccessPrefix(), "");
    EXPECT_EQ(nullPrefix->areaCode(), "");
    // With no area code and no ranges, nothing stands between the calling code and the number: 49
    // and 25.
    EXPECT_EQ(nullPrefix->dialStringForPhoneNumber("25", TVXPhoneNumberSourceDialField), "+4925");
}

TEST(NumberNormaliser, SpacedServiceNumbers)
{
    // Ranges that do not hold 110 or 112, so what is left of a spaced service number is an ordinary number.
    const auto n = TVXNumberNormaliser::converterWithPublicAccessPrefix("0", "221", "DE", {TVXNumberRange(QString(), 200, 299)},
                                                                        std::nullopt);
    ASSERT_TRUE(n);
    // A number without the access prefix is compared with the service numbers as typed, apart from
    // white space at its ends, so "1 1 2" does not match. It then turns local for sources 0 and 4,
    // and internal for source 3 because the access prefix is missing. For source 4 the 0 in "0
    // 110" is the long-distance prefix, which makes the number national.
    const std::vector<Case> cases = {
        {" 112\n", -1, TVXPhoneNumberFormatService, "112", "112", "112"},
        {"1 1 2", 0, TVXPhoneNumberFormatLocal, "+49221112", "+49221112", "0221112"},
        {"1 1 2", 4, TVXPhoneNumberFormatLocal, "+49221112", "+49221112", "0221112"},
        {"1 1 2", 3, TVXPhoneNumberFormatInternal, "112", "112", "112"},
        // With the access prefix, the service test runs on the cleaned digits.
        {"0 1 1 0", 3, TVXPhoneNumberFormatService, "110", "110", "110"},
        {"0-911", 1, TVXPhoneNumberFormatService, "911", "911", "911"},
        {"0 110", 4, TVXPhoneNumberFormatNational, "+49110", "+49110", "0110"},
    };
    expectCases(*n, cases);
}

// Shows that the dialling prefixes follow from the calling code, not from the country itself:
// Jamaica behaves like the US and Christmas Island like Australia.
TEST(NumberNormaliser, ZoneConventions)
{
    struct Zone {
        const char *country;
        const char *areaCode;
        const char *callingCode;
        const char *international;
        const char *longDistance;
    };
    // North America dials "011" abroad, Australia and its territories "0011", Japan "010", each without a
    // long-distance prefix; everyone else "00" and "0". "1-xxx" and "61-xxx" calling codes count as 1 and 61.
    const Zone zones[] = {
        {"US", "212", "1", "011", ""}, {"JM", "876", "1", "011", ""}, {"AU", "2", "61", "0011", ""},
        {"CX", "8", "61", "0011", ""}, {"JP", "3", "81", "010", ""},  {"GB", "20", "44", "00", "0"},
    };
    // Without a long-distance prefix, whatever follows the access prefix is national, so "9 212
    // 555 0100" gets only the 1 in front. A number from source 0 has no access prefix and gets the
    // area code too: "555 0100" becomes 1, 212, 5550100, and the 0 of "0 555" stays an ordinary
    // digit. In the US the national form drops one digit, as 1 is one digit long, so "+49301"
    // gives "9301".
    const std::vector<std::pair<QString, Case>> cases = {
        {"US", {"9 011 49 30 1", 3, TVXPhoneNumberFormatInternational, "+49301", "+49301", "9301"}},
        {"US", {"9 212 555 0100", 3, TVXPhoneNumberFormatNational, "+12125550100", "+12125550100", "2125550100"}},
        {"US", {"555 0100", 0, TVXPhoneNumberFormatLocal, "+12125550100", "+12125550100", "2125550100"}},
        {"US", {"0 555", 0, TVXPhoneNumberFormatLocal, "+12120555", "+12120555", "2120555"}},
        {"US", {"+1 (212) 555", 4, TVXPhoneNumberFormatInternationalPlus, "+1212555", "+1212555", "212555"}},
        {"AU", {"9 0011 49 30", 3, TVXPhoneNumberFormatInternational, "+4930", "+4930", "30"}},
        {"AU", {"0011 64 9", 0, TVXPhoneNumberFormatInternational, "+649", "+649", "9"}},
        {"AU", {"9876 5432", 0, TVXPhoneNumberFormatLocal, "+61298765432", "+61298765432", "298765432"}},
        {"AU", {"+61 2 9876", 4, TVXPhoneNumberFormatInternationalPlus, "+6129876", "+6129876", "29876"}},
        {"JP", {"9 010 1 212", 3, TVXPhoneNumberFormatInternational, "+1212", "+1212", "12"}},
        {"JP", {"3 1234", 0, TVXPhoneNumberFormatLocal, "+81331234", "+81331234", "331234"}},
        {"GB", {"9 020 7946", 3, TVXPhoneNumberFormatNational, "+44207946", "+44207946", "0207946"}},
    };
    for (const Zone &zone : zones) {
        SCOPED_TRACE(zone.country);
        const auto n = TVXNumberNormaliser::converterWithPublicAccessPrefix("9", zone.areaCode, zone.country,
                                                                            {TVXNumberRange(QString(), 100, 199)}, std::nullopt);
        ASSERT_TRUE(n);
        // For JM and CX these getters are the whole check, since no row below names them.
        EXPECT_EQ(n->countryCode(), zone.country);
        EXPECT_EQ(n->countryCallingCode(), zone.callingCode);
        EXPECT_EQ(n->internationalCallPrefix(), zone.international);
        EXPECT_EQ(n->longDistanceCallPrefix(), zone.longDistance);
        for (const auto &[country, c] : cases) {
            // Each row is meant for one country, because the same digits give other results under
            // another prefix or area code.
            if (country == zone.country)
                expectCases(*n, {c});
        }
    }
}

TEST(NumberNormaliser, NoAreaCodeMeansNoLongDistancePrefix)
{
    const auto n =
        TVXNumberNormaliser::converterWithPublicAccessPrefix("0", "", "DE", {TVXNumberRange(QString(), 100, 199)}, std::nullopt);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->longDistanceCallPrefix(), "");
    // Without a long-distance prefix a number that does not carry the access prefix is never national.
    const std::vector<Case> cases = {
        {"030 1234", 4, TVXPhoneNumberFormatLocal, "+490301234", "+490301234", "0301234"},
        {"0 30 1234", 3, TVXPhoneNumberFormatNational, "+49301234", "+49301234", "301234"},
    };
    // The source 4 number keeps its 0 as an ordinary digit: 49, no area code, 0301234. Behind the
    // access prefix, 301234 is national, and its national form has no 0 because there is no
    // long-distance prefix to add.
    expectCases(*n, cases);
}

TEST(NumberNormaliser, HugeAndUnusualInputs)
{
    const auto n = lineConfiguration();
    ASSERT_TRUE(n);
    // A megabyte of digits: an ordinary (if long) local number.
    const QString digits(1 << 20, u'7');
    // The value of these digits is far beyond 64 bits. It must not wrap round into 100-199, which
    // would make the number internal.
    EXPECT_EQ(n->formatOfPhoneNumber(digits, TVXPhoneNumberSourceExternalText), TVXPhoneNumberFormatLocal);
    EXPECT_EQ(n->dialStringForPhoneNumber(digits, TVXPhoneNumberSourceExternalText), "+49221" + digits);
    EXPECT_EQ(n->formatOfPhoneNumber("+" + digits, TVXPhoneNumberSourceContact), TVXPhoneNumberFormatInternationalPlus);

    // Digits beyond the Basic Multilingual Plane count as digits; lone surrogates are dropped.
    const QString mathDigits = QString::fromUtf8("\xF0\x9D\x9F\x8F\xF0\x9D\x9F\x93\xF0\x9D\x9F\x8E"); // 1 5 0
    // The three characters read as 150 and fall into 100-199, yet the dial string returns them
    // unchanged and not as ASCII digits.
    EXPECT_EQ(n->formatOfPhoneNumber(mathDigits, TVXPhoneNumberSourceDialField), TVXPhoneNumberFormatInternal);
    EXPECT_EQ(n->dialStringForPhoneNumber(mathDigits, TVXPhoneNumberSourceDialField), mathDigits);
    const QChar loneSurrogate(0xD835);
    // The surrogate is followed by an ordinary 0 that does not complete a pair, so only the
    // surrogate may go and the 0 has to stay.
    EXPECT_EQ(n->dialStringForPhoneNumber(QString("15") + loneSurrogate + "0", TVXPhoneNumberSourceDialField), "150");
    // Here the two halves stand in the wrong order, second before first, so they form no pair and
    // both are dropped. The 1 is left and becomes 49, 221, 1.
    EXPECT_EQ(n->dialStringForPhoneNumber(QString("1") + QChar(0xDFCF) + loneSurrogate, TVXPhoneNumberSourceContact), "+492211");

    // Numbers beyond 64 bits saturate; a range at the top still holds them.
    const auto top = TVXNumberNormaliser::converterWithPublicAccessPrefix(
        "0", "221", "DE", {TVXNumberRange(QString(), 9223372036854775807ULL, 18446744073709551615ULL)}, std::nullopt);
    ASSERT_TRUE(top);
    // The value stops at 9223372036854775807, the largest signed 64-bit number, which is also the
    // first number of the range. The next check is one below that and falls outside.
    EXPECT_EQ(top->formatOfPhoneNumber("99999999999999999999999", TVXPhoneNumberSourceContact), TVXPhoneNumberFormatInternal);
    EXPECT_EQ(top->formatOfPhoneNumber("9223372036854775806", TVXPhoneNumberSourceContact), TVXPhoneNumberFormatLocal);
}

// One const instance is shared by all threads without a lock, so looking up a number must not
// change state that another thread could see.
TEST(NumberNormaliser, ConcurrentUseOfOneInstance)
{
    const auto n = lineConfiguration();
    ASSERT_TRUE(n);
    const QStringList inputs = {"0 221 345", "+49 (0)221 345", "**1*0221 345", "150", "8 150", "0 112", "*31#", "a12 34"};
    // Worked out on one thread before the others start, so the threads have fixed results to
    // compare with and only read this list.
    QStringList expected;
    for (const QString &input : inputs)
        expected << n->dialStringForPhoneNumber(input, TVXPhoneNumberSourceDialField);

    std::vector<std::thread> threads;
    // Atomic because four threads count into it; the total is compared once, after they have
    // ended.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // 5000 rounds over eight inputs give each thread 625 calls per input, and all threads
            // walk the list in the same order, so equal inputs often meet.
            for (int i = 0; i < 5000; ++i) {
                const int k = i % inputs.size();
                if (n->dialStringForPhoneNumber(inputs[k], TVXPhoneNumberSourceDialField) != expected[k])
                    ++mismatches;
            }
        });
    }
    // The lambdas hold references to local variables, so every thread must have ended before the
    // count is read and the test returns. Destroying a std::thread that is still joinable would
    // end the program.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}
