/*
 * Checks how TVXNumberNormaliser instances are created, from single arguments and from a global
 * line configuration map, and which input is refused with an InvalidArgumentError. Two helpers
 * build the maps: block() makes one number block, exampleConfiguration() a full configuration from
 * which tests remove or replace single keys. A created instance is then probed through its getters
 * and through sample numbers, because the format and the dial string show which ranges and service
 * numbers took effect. The last test walks the JSON country table and creates one instance for
 * each record.
 */
#include "LoggedLines.h"
#include "TVXNumberNormaliser.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// The bounds are QVariant because tests pass ints, strings and doubles to see how each is
// converted.
QVariantMap block(const QVariant &prefix, const QVariant &start, const QVariant &end)
{
    QVariantMap b{{VXInternalNumberBlockRangeStartKey, start}, {VXInternalNumberBlockRangeEndKey, end}};
    // An invalid QVariant leaves the prefix key out, while "" is stored as a present but empty
    // prefix; the tests use both.
    if (prefix.isValid())
        b.insert(VXInternalNumberBlockPrefixKey, prefix);
    return b;
}

// Accepted as it stands, so a test that removes one key knows that this key caused the refusal.
// QVariantMap::insert replaces an existing value, so a key can also be overridden.
QVariantMap exampleConfiguration()
{
    return {
        {VXGlobalLineConfigurationExternalPrefixKey, "0"},
        {VXGlobalLineConfigurationAreaCodeKey, "221"},
        {VXGlobalLineConfigurationCountryKey, "DE"},
        {VXGlobalLineConfigurationCountryCodeKey, "49"},
        {VXGlobalLineConfigurationLocalInternalNumberBlocksKey, QVariantList{block("8", 100, 199)}},
    };
}

} // namespace

TEST(NumberNormaliserCreation, UnknownCountryIsRefused)
{
    // The lookup is exact: lower case and a trailing space fail just like an unknown code, and the
    // message repeats the code as it was passed.
    for (const char *country : {"XX", "de", "", "DE "}) {
        SCOPED_TRACE(country);
        Error error;
        EXPECT_FALSE(TVXNumberNormaliser::converterWithPublicAccessPrefix("0", "221", country, {}, std::nullopt, &error));
        EXPECT_TRUE(error.is(TVXNumberNormaliser::ErrorDomain, TVXNumberNormaliser::InvalidArgumentError));
        EXPECT_EQ(error.description(), QString("Country info not available for country code \"%1\".").arg(country));
    }
    // Without an error to fill in, refusing still works.
    EXPECT_FALSE(TVXNumberNormaliser::converterWithPublicAccessPrefix("0", "221", "XX", {}, std::nullopt));
}

TEST(NumberNormaliserCreation, ServiceNumbersAreMatchedLiterallyAndBadOnesLeftOut)
{
    // Must exist before the normaliser is created, because rejected entries are logged during
    // creation.
    TestSupport::LoggedLines log;
    // Two entries are accepted, "*31#" and "99". The other seven are rejected for a space, a dot,
    // a bar, parentheses, emptiness or digits outside ASCII; the last one is 11 in Arabic-Indic
    // digits.
    const QStringList services = {"*31#", "99", "1 1 0", "11.", "1|2", ".*", "", "(1)", "\xD9\xA1\xD9\xA1"};
    const auto n =
        TVXNumberNormaliser::converterWithPublicAccessPrefix("0", "221", "DE", {TVXNumberRange(QString(), 200, 299)}, services);
    ASSERT_TRUE(n);
    const QStringList errors = log.lines();
    EXPECT_EQ(errors.size(), 7) << errors.join('\n').toStdString();
    // Entries are reported in list order, so "1 1 0" comes first. With an empty log, value(0)
    // gives an empty string, and the check fails instead of reading past the end.
    EXPECT_TRUE(errors.value(0).contains("1 1 0"));

    struct Case {
        const char *input;
        TVXPhoneNumberSource source;
        TVXPhoneNumberFormat format;
        const char *dialString;
    } cases[] = {
        {"*31#", TVXPhoneNumberSourceDialField, TVXPhoneNumberFormatService, "*31#"},
        {"99", TVXPhoneNumberSourceExternalText, TVXPhoneNumberFormatService, "99"},
        {"0 99", TVXPhoneNumberSourceServer, TVXPhoneNumberFormatService, "99"},
        // The defaults no longer apply, and rejected entries match nothing, not even as patterns.
        {"112", TVXPhoneNumberSourceExternalText, TVXPhoneNumberFormatLocal, "+49221112"},
        {"1 1 0", TVXPhoneNumberSourceExternalText, TVXPhoneNumberFormatLocal, "+49221110"},
        {"11.", TVXPhoneNumberSourceExternalText, TVXPhoneNumberFormatLocal, "+4922111"},
        {"12", TVXPhoneNumberSourceExternalText, TVXPhoneNumberFormatLocal, "+4922112"},
        {"555", TVXPhoneNumberSourceExternalText, TVXPhoneNumberFormatLocal, "+49221555"},
    };
    // As patterns, "11." would match 112 and ".*" would match 555; both must come out as local
    // numbers, with 49 and 221 put in front. No input lies in 200-299, which keeps the internal
    // range out of the results.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(n->formatOfPhoneNumber(c.input, c.source), c.format);
        EXPECT_EQ(n->dialStringForPhoneNumber(c.input, c.source), c.dialString);
    }
}

// An empty list differs from std::nullopt: nullopt selects the default service numbers, 110 among
// them, while an empty list leaves none, so 110 becomes a local number.
TEST(NumberNormaliserCreation, EmptyServiceListMeansNoServiceNumbers)
{
    const auto n = TVXNumberNormaliser::converterWithPublicAccessPrefix("0", "221", "DE", {TVXNumberRange(QString(), 200, 299)},
                                                                        QStringList());
    ASSERT_TRUE(n);
    EXPECT_EQ(n->formatOfPhoneNumber("110", TVXPhoneNumberSourceContact), TVXPhoneNumberFormatLocal);
    // The access prefix alone is nothing to dial.
    EXPECT_EQ(n->formatOfPhoneNumber("0", TVXPhoneNumberSourceDialField), TVXPhoneNumberFormatNone);
    EXPECT_TRUE(n->dialStringForPhoneNumber("0", TVXPhoneNumberSourceDialField).isNull());
}

TEST(NumberNormaliserCreation, FromGlobalLineConfiguration)
{
    QVariantMap configuration = exampleConfiguration();
    // Bounds may be text or doubles: "4000x" counts as 4000, because reading stops at the x, and
    // 4999.0 as 4999. The bound -1 wraps to the largest quint64, and its block is kept, not
    // refused.
    configuration.insert(VXGlobalLineConfigurationFederationInternalNumberBlocksKey,
                         QVariantList{block("", "300", "399"), block("77", "4000x", 4999.0), block(QVariant(), -1, 10)});
    // Service numbers may be text or integers; 116 is matched as "116". The list replaces the
    // defaults, so 911 ends up as a local number below.
    configuration.insert(VXGlobalLineConfigurationServiceNumbersKey, QVariantList{"115", 116});
    Error error;
    const auto n = TVXNumberNormaliser::converterWithGlobalLineConfiguration(configuration, &error);
    ASSERT_TRUE(n) << error.toString().toStdString();
    EXPECT_EQ(n->publicAccessPrefix(), "0");
    EXPECT_EQ(n->areaCode(), "221");
    EXPECT_EQ(n->countryCode(), "DE");
    // The local block gives two ranges, one behind its prefix 8 and one without it, so both 8150
    // and 150 are internal. A federation block gives one range, so 774500 is internal but 4500
    // alone is not. Order matters here: the local ranges come first, then the federation blocks as
    // listed.
    const QList<TVXNumberRange> expected = {
        TVXNumberRange("8", 100, 199),    TVXNumberRange(QString(), 100, 199),        TVXNumberRange("", 300, 399),
        TVXNumberRange("77", 4000, 4999), TVXNumberRange(QString(), quint64(-1), 10),
    };
    EXPECT_EQ(n->internalNumberRanges(), expected);

    EXPECT_EQ(n->dialStringForPhoneNumber("8 150", TVXPhoneNumberSourceDialField), "8150");
    EXPECT_EQ(n->formatOfPhoneNumber("150", TVXPhoneNumberSourceDialField), TVXPhoneNumberFormatInternal);
    EXPECT_EQ(n->formatOfPhoneNumber("350", TVXPhoneNumberSourceDialField), TVXPhoneNumberFormatInternal);
    EXPECT_EQ(n->formatOfPhoneNumber("774500", TVXPhoneNumberSourceContact), TVXPhoneNumberFormatInternal);
    EXPECT_EQ(n->formatOfPhoneNumber("4500", TVXPhoneNumberSourceContact), TVXPhoneNumberFormatLocal);
    EXPECT_EQ(n->formatOfPhoneNumber("116", TVXPhoneNumberSourceContact), TVXPhoneNumberFormatService);
    EXPECT_EQ(n->formatOfPhoneNumber("0 115", TVXPhoneNumberSourceDialField), TVXPhoneNumberFormatService);
    EXPECT_EQ(n->formatOfPhoneNumber("911", TVXPhoneNumberSourceContact), TVXPhoneNumberFormatLocal);
    // The first 0 is the access prefix. What is left, 221345, has no long-distance 0, so its 221
    // counts as part of a local number and the area code is added in front: 49, 221, 221345.
    EXPECT_EQ(n->dialStringForPhoneNumber("0 221 345", TVXPhoneNumberSourceDialField), "+49221221345");
}

TEST(NumberNormaliserCreation, IncompleteGlobalLineConfigurationIsRefused)
{
    const QString reason = "GlobalLineConfiguration is missing necessary information";
    const auto without = [](const QString &key) {
        QVariantMap c = exampleConfiguration();
        c.remove(key);
        return c;
    };
    // An empty federation list does not make up for the missing local blocks: without a single
    // block the configuration counts as incomplete.
    QVariantMap emptyBlocks = without(VXGlobalLineConfigurationLocalInternalNumberBlocksKey);
    emptyBlocks.insert(VXGlobalLineConfigurationFederationInternalNumberBlocksKey, QVariantList());
    // All keys are present here, so the refusal comes from the country lookup and carries its
    // message: 49 is a calling code, not a country code.
    QVariantMap wrongCountry = exampleConfiguration();
    wrongCountry.insert(VXGlobalLineConfigurationCountryKey, "49");

    const std::pair<QVariantMap, QString> cases[] = {
        {without(VXGlobalLineConfigurationAreaCodeKey), reason},
        {without(VXGlobalLineConfigurationCountryKey), reason},
        {emptyBlocks, reason},
        {QVariantMap(), reason},
        {wrongCountry, "Country info not available for country code \"49\"."},
    };
    for (const auto &[configuration, description] : cases) {
        // A new Error for each case, so that a description left by the case before cannot satisfy
        // the checks.
        Error error;
        EXPECT_FALSE(TVXNumberNormaliser::converterWithGlobalLineConfiguration(configuration, &error));
        EXPECT_TRUE(error.is(TVXNumberNormaliser::ErrorDomain, TVXNumberNormaliser::InvalidArgumentError));
        EXPECT_EQ(error.description(), description);
    }

    // An external prefix is optional; an empty area code is given, not missing.
    QVariantMap minimal = without(VXGlobalLineConfigurationExternalPrefixKey);
    minimal.insert(VXGlobalLineConfigurationAreaCodeKey, "");
    const auto n = TVXNumberNormaliser::converterWithGlobalLineConfiguration(minimal);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->publicAccessPrefix(), "");
    // Germany has the long-distance prefix "0", but an empty area code switches it off.
    EXPECT_EQ(n->longDistanceCallPrefix(), "");
}

TEST(NumberNormaliserCreation, CountryTableCoversEveryCountry)
{
    QFile file(":/NumberNormaliser/VXNumberNormaliserCountryInfos.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray records = QJsonDocument::fromJson(file.readAll()).array();
    // Invalid JSON parses to an empty array, and the loop below would then pass without checking
    // anything.
    ASSERT_GT(records.size(), 240);

    QSet<QString> countries;
    QSet<QString> callingCodes;
    for (const QJsonValue &value : records) {
        const QString country = value.toObject().value("VXNumberNormaliserCountryInfoCountryCode").toString();
        SCOPED_TRACE(country.toStdString());
        EXPECT_FALSE(countries.contains(country));
        countries.insert(country);
        const auto n = TVXNumberNormaliser::converterWithPublicAccessPrefix("0", "1", country, {}, std::nullopt);
        ASSERT_TRUE(n);
        const QString code = n->countryCallingCode();
        EXPECT_FALSE(code.isEmpty());
        EXPECT_NE(code.front(), u'0');
        // The comparison with '0' to '9' keeps out digits of other scripts, which QChar::isDigit
        // would accept.
        for (const QChar c : code)
            EXPECT_TRUE(c >= u'0' && c <= u'9') << code.toStdString();
        callingCodes.insert(code);
        EXPECT_EQ(n->dialStringForPhoneNumber("+" + code + " 123", TVXPhoneNumberSourceContact), "+" + code + "123");
    }
    // Every geographic calling code of the world numbering plan.
    const QStringList required = QString("1 7 20 27 30 31 32 33 34 36 39 40 41 43 44 45 46 47 48 49 51 52 53 54 55 56 57 58 "
                                         "60 61 62 63 64 65 66 81 82 84 86 90 91 92 93 94 95 98 211 212 213 216 218 "
                                         "220 221 222 223 224 225 226 227 228 229 230 231 232 233 234 235 236 237 238 239 "
                                         "240 241 242 243 244 245 246 247 248 249 250 251 252 253 254 255 256 257 258 260 "
                                         "261 262 263 264 265 266 267 268 269 290 291 297 298 299 350 351 352 353 354 355 "
                                         "356 357 358 359 370 371 372 373 374 375 376 377 378 380 381 382 383 385 386 387 "
                                         "389 420 421 423 500 501 502 503 504 505 506 507 508 509 590 591 592 593 594 595 "
                                         "596 597 598 599 670 672 673 674 675 676 677 678 679 680 681 682 683 685 686 687 "
                                         "688 689 690 691 692 850 852 853 855 856 880 886 960 961 962 963 964 965 966 967 "
                                         "968 970 971 972 973 974 975 976 977 992 993 994 995 996 998")
                                     .split(' ');
    // Checked after the loop, because the set of codes is complete only then. The check runs one
    // way: a table with further codes still passes.
    for (const QString &code : required)
        EXPECT_TRUE(callingCodes.contains(code)) << code.toStdString();
}
