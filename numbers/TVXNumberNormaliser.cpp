/*
 * Parses a phone number into a clean number, a format and any codes in front of it, then builds
 * the dial, canonical or national string from that result. One factory turns the server's
 * configuration map into number ranges and hands over to the other, which looks up the country's
 * calling code and prefixes and then filters the service numbers. Parsing tries the more specific
 * forms first, so the order of its tests decides the format. The source of a number decides
 * whether * and # survive and whether a public access prefix is expected.
 */
#include "TVXNumberNormaliser.h"

#include "Log.h"
#include "TVXNumberNormaliserStrings.h"
#include "VXPhoneNumber.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <limits>

const QString VXGlobalLineConfigurationExternalPrefixKey = QStringLiteral("externalPrefix");
const QString VXGlobalLineConfigurationAreaCodeKey = QStringLiteral("areaCode");
const QString VXGlobalLineConfigurationCountryKey = QStringLiteral("country");
const QString VXGlobalLineConfigurationCountryCodeKey = QStringLiteral("countryCode");
const QString VXGlobalLineConfigurationDepositKey = QStringLiteral("deposit");
const QString VXGlobalLineConfigurationLocalInternalNumberBlocksKey = QStringLiteral("localInternalNumberBlocks");
const QString VXGlobalLineConfigurationFederationInternalNumberBlocksKey = QStringLiteral("federationInternalNumberBlocks");
const QString VXGlobalLineConfigurationServiceNumbersKey = QStringLiteral("serviceNumbers");
const QString VXInternalNumberBlockPrefixKey = QStringLiteral("prefix");
const QString VXInternalNumberBlockRangeStartKey = QStringLiteral("internalNumberRangeStart");
const QString VXInternalNumberBlockRangeEndKey = QStringLiteral("internalNumberRangeEnd");

const QString TVXNumberNormaliser::ErrorDomain = QStringLiteral("com.tolvanex.NumberNormaliser");

namespace {

// The country table: an array of records, the first record with the configured country code wins.
const QString CountryInfosResource = QStringLiteral(":/NumberNormaliser/VXNumberNormaliserCountryInfos.json");
const QString CountryInfoCountryCodeKey = QStringLiteral("VXNumberNormaliserCountryInfoCountryCode");
const QString CountryInfoCountryCallingCodeKey = QStringLiteral("VXNumberNormaliserCountryInfoCountryCallingCode");
const QString CountryInfoZoneKey = QStringLiteral("VXNumberNormaliserCountryInfoZone");

// The dialling convention that a record's zone selects.
struct ZoneConvention {
    const char *internationalCallPrefix;
    const char *longDistanceCallPrefix;
    // A calling code whose parts ("1-876") count as the code itself.
    const char *sharedCallingCode;
};

// A zone without a case of its own, including the 0 that an absent or unreadable zone yields, gets
// the prefixes 00 and 0. The members point at string literals, so the returned struct can be
// copied freely.
ZoneConvention conventionOfZone(qint64 zone)
{
    switch (zone) {
    case 1: // North America
        return {"011", "", "1"};
    case 6: // Australia
        return {"0011", "", "61"};
    case 9: // Japan
        return {"010", "", ""};
    default:
        return {"00", "0", ""};
    }
}

// Applies only when no list is given at all. An empty list from the server is still a list and
// leaves the normaliser without service numbers.
const QStringList DefaultServiceNumbers = {QStringLiteral("110"), QStringLiteral("112"), QStringLiteral("911")};

bool isASCIIDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isDTMFCharacter(char32_t c)
{
    return c == '*' || c == '#';
}

// The complements of the kept characters: each set holds every character except those named.
bool noDTMFDigitsAndBracketsAndPlus(char32_t c)
{
    return !(tvx_isDecimalDigit(c) || isDTMFCharacter(c) || c == '(' || c == ')' || c == '+');
}

// Drops any further plus sign but keeps the brackets, because the international branch of
// parsePhoneNumber() still has to find "(0" after this pass.
bool noDTMFDigitsAndBrackets(char32_t c)
{
    return !(tvx_isDecimalDigit(c) || isDTMFCharacter(c) || c == '(' || c == ')');
}

bool noDTMFDigits(char32_t c)
{
    return !(tvx_isDecimalDigit(c) || isDTMFCharacter(c));
}

bool noDecimalDigits(char32_t c)
{
    return !tvx_isDecimalDigit(c);
}

// An empty prefix never matches.
bool beginsWith(QStringView s, QStringView prefix)
{
    // An empty prefix stands for "not configured"; startsWith() alone would accept it in front of
    // every number.
    return !prefix.isEmpty() && s.startsWith(prefix);
}

// Compares the length before and after removing everything that is not a digit. An empty string
// passes, and so do digits of other scripts, unlike in isValidServiceNumber().
bool consistsOfDecimalDigits(const QString &s)
{
    return tvx_stringByRemovingCharactersInSet(s, noDecimalDigits).size() == s.size();
}

// A service number from the server is matched literally, so only what a phone can dial is accepted.
bool isValidServiceNumber(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s) {
        if (!isASCIIDigit(c) && c != u'*' && c != u'#')
            return false;
    }
    return true;
}

// The integer value of a configuration value: strings by tvx_integerValue, numbers saturated to 64 bits.
qint64 integerValueOf(const QVariant &value)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    switch (value.userType()) {
    case QMetaType::QString:
        return tvx_integerValue(value.toString());
    case QMetaType::QByteArray:
        return tvx_integerValue(QString::fromUtf8(value.toByteArray()));
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Compared as unsigned first, because a value above the signed maximum would turn negative
        // in the conversion.
        return value.toULongLong() > quint64(max) ? max : qint64(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Only NaN differs from itself. It must be caught here, since it would also fail both
        // comparisons below and reach the integer conversion, which is undefined for it.
        if (d != d)
            return 0;
        // The literal is 2 to the power of 63, the first double above the qint64 range. Converting
        // it or anything larger is undefined, so the limits are returned instead.
        if (d >= 9.2233720368547758e18)
            return max;
        if (d <= -9.2233720368547758e18)
            return min;
        return qint64(d);
    }
    default:
        // A missing configuration value ends up here as an invalid variant and reads as 0.
        return value.toLongLong();
    }
}

struct CountryInfo {
    QString callingCode;
    qint64 zone = 0;
};

// The country table, read once per process: the first record of each country code.
const QHash<QString, CountryInfo> &countryInfos()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // result of a failed read is kept as well: with an unopenable or malformed resource the table
    // stays empty for the life of the process and every country is refused.
    static const QHash<QString, CountryInfo> infos = [] {
        QHash<QString, CountryInfo> result;
        QFile file(CountryInfosResource);
        if (!file.open(QIODevice::ReadOnly))
            return result;
        // array() returns by value, so the loop keeps its own array after the temporary document
        // is gone.
        for (const QJsonValue &value : QJsonDocument::fromJson(file.readAll()).array()) {
            const QJsonObject record = value.toObject();
            const QString country = record.value(CountryInfoCountryCodeKey).toString();
            // The zone may be stored as a string or as a number; both forms are accepted below.
            const QJsonValue zone = record.value(CountryInfoZoneKey);
            if (!result.contains(country))
                result.insert(country, {record.value(CountryInfoCountryCallingCodeKey).toString(),
                                        zone.isString() ? tvx_integerValue(zone.toString()) : qint64(zone.toInt())});
        }
        return result;
    }();
    return infos;
}

Error invalidArgument(const QString &reason)
{
    return Error(TVXNumberNormaliser::ErrorDomain, TVXNumberNormaliser::InvalidArgumentError, reason);
}

} // namespace

// On failure the result is null and *error is set if the caller passed one; on success *error is
// left as it was.
std::shared_ptr<const TVXNumberNormaliser> TVXNumberNormaliser::converterWithPublicAccessPrefix(
    const QString &publicAccessPrefix, const QString &areaCode, const QString &countryCode,
    const QList<TVXNumberRange> &internalNumberRanges, const std::optional<QStringList> &serviceNumbers, Error *error)
{
    // The constructor has to be public for make_shared, while the private Key type keeps code
    // outside the class from calling it.
    auto normaliser = std::make_shared<TVXNumberNormaliser>(Key());
    // Null becomes empty here and for the area code, so their getters never return a null string.
    normaliser->m_publicAccessPrefix = publicAccessPrefix.isNull() ? QLatin1String("") : publicAccessPrefix;
    normaliser->m_areaCode = areaCode.isNull() ? QLatin1String("") : areaCode;
    normaliser->m_countryCode = countryCode;
    normaliser->m_internalNumberRanges = internalNumberRanges;
    if (!normaliser->setupCountryInfo(error))
        return nullptr;
    normaliser->setupServiceNumbers(serviceNumbers);
    // Has to follow setupCountryInfo(), which would otherwise put the prefix back. Without an area
    // code a leading 0 belongs to the number: with calling code 39, a contact's 0612345 stays
    // whole as a local number and becomes +390612345.
    if (normaliser->m_areaCode.isEmpty())
        normaliser->m_longDistanceCallPrefix = QLatin1String("");
    return normaliser;
}

// Collects the ranges first, because a configuration without any is refused, and leaves the
// country check and the service number filter to converterWithPublicAccessPrefix().
std::shared_ptr<const TVXNumberNormaliser>
TVXNumberNormaliser::converterWithGlobalLineConfiguration(const QVariantMap &configuration, Error *error)
{
    QList<TVXNumberRange> ranges;
    // A missing bound reads as 0, so a block with neither bound covers just the number 0.
    const auto rangeOf = [](const QVariantMap &block, const QString &prefix) {
        return TVXNumberRange(prefix, quint64(integerValueOf(block.value(VXInternalNumberBlockRangeStartKey))),
                              quint64(integerValueOf(block.value(VXInternalNumberBlockRangeEndKey))));
    };
    for (const QVariant &item : configuration.value(VXGlobalLineConfigurationLocalInternalNumberBlocksKey).toList()) {
        const QVariantMap block = item.toMap();
        const QVariant prefix = block.value(VXInternalNumberBlockPrefixKey);
        const bool hasPrefix = prefix.userType() == QMetaType::QString && !prefix.toString().isEmpty();
        TVXNumberRange range = rangeOf(block, hasPrefix ? prefix.toString() : QString());
        ranges.append(range);
        // Local numbers are internal both with and without their prefix.
        if (hasPrefix) {
            // With prefix 8 and the range 100 to 199, both 8150 and 150 are then recognised as
            // internal.
            range.setPrefix(QString());
            ranges.append(range);
        }
    }
    for (const QVariant &item : configuration.value(VXGlobalLineConfigurationFederationInternalNumberBlocksKey).toList()) {
        const QVariantMap block = item.toMap();
        // Added once, with its prefix: the bare number of another site must not pass for one of
        // our own extensions through this block.
        ranges.append(rangeOf(block, block.value(VXInternalNumberBlockPrefixKey).toString()));
    }

    const QVariant areaCode = configuration.value(VXGlobalLineConfigurationAreaCodeKey);
    const QVariant country = configuration.value(VXGlobalLineConfigurationCountryKey);
    // Only a missing or null area code is refused. An empty one passes and means that there are no
    // area codes.
    if (areaCode.isNull() || country.isNull() || ranges.isEmpty()) {
        if (error)
            *error = invalidArgument(QStringLiteral("GlobalLineConfiguration is missing necessary information"));
        return nullptr;
    }

    std::optional<QStringList> serviceNumbers;
    const QVariant services = configuration.value(VXGlobalLineConfigurationServiceNumbersKey);
    // A null entry leaves the optional unset, which selects the default numbers; a present but
    // empty list does not.
    if (!services.isNull()) {
        serviceNumbers.emplace();
        for (const QVariant &entry : services.toList())
            serviceNumbers->append(entry.toString());
    }
    return converterWithPublicAccessPrefix(configuration.value(VXGlobalLineConfigurationExternalPrefixKey).toString(),
                                           areaCode.toString(), country.toString(), ranges, serviceNumbers, error);
}

// Fills the calling code and both dialling prefixes from the country table. On failure none of
// them is set and the factory discards the object.
bool TVXNumberNormaliser::setupCountryInfo(Error *error)
{
    const auto info = countryInfos().constFind(m_countryCode);
    if (info == countryInfos().constEnd()) {
        if (error)
            *error = invalidArgument(QStringLiteral("Country info not available for country code \"%1\".").arg(m_countryCode));
        return false;
    }
    const ZoneConvention convention = conventionOfZone(info->zone);
    m_internationalCallPrefix = QLatin1String(convention.internationalCallPrefix);
    m_longDistanceCallPrefix = QLatin1String(convention.longDistanceCallPrefix);
    // "1-876" and the like name a part of a shared calling code.
    const QLatin1String shared(convention.sharedCallingCode);
    const QString &callingCode = info->callingCode;
    // The hyphen is part of the test, so in zone 1 "1-876" is reduced to "1" while a plain "1" is
    // simply kept.
    const bool isPartOfShared = !shared.isEmpty() && callingCode.startsWith(QString(shared) + u'-');
    m_countryCallingCode = isPartOfShared ? QString(shared) : callingCode;
    return true;
}

void TVXNumberNormaliser::setupServiceNumbers(const std::optional<QStringList> &serviceNumbers)
{
    // The set drops duplicates, and a rejected entry does not keep the others from being used.
    for (const QString &number : serviceNumbers.value_or(DefaultServiceNumbers)) {
        if (isValidServiceNumber(number))
            m_serviceNumbers.insert(number);
        else
            TVX_LOG_ERROR("Ignoring service number \"{}\": only the digits 0-9, \"*\" and \"#\" are allowed", number);
    }
}

bool TVXNumberNormaliser::externalNumberContainsPublicAccessPrefix(TVXPhoneNumberSource source) const
{
    // Without a configured prefix no source can carry one, and parsePhoneNumber() then treats all
    // numbers as written without it.
    return !m_publicAccessPrefix.isEmpty() && (source == TVXPhoneNumberSourceServer || source == TVXPhoneNumberSourceDialField ||
                                               source > TVXPhoneNumberSourceContact);
}

bool TVXNumberNormaliser::isServiceNumber(const QString &number) const
{
    return !number.isEmpty() && m_serviceNumbers.contains(number);
}

// Looks first for a range whose prefix the number begins with, then for a range without a prefix.
// With prefix 8 and the range 100 to 199, 8150 is split into 8 and 150 and matches; a bare 150
// needs a range without a prefix.
bool TVXNumberNormaliser::isInternalNumber(QStringView number) const
{
    if (number.isEmpty())
        return false;
    for (const TVXNumberRange &range : m_internalNumberRanges) {
        // beginsWith() rejects empty prefixes, so ranges without one are left to the second loop.
        if (number.size() >= 2 && beginsWith(number, range.prefix()) &&
            range.contains(quint64(tvx_integerValue(number.mid(range.prefix().size())))))
            return true;
    }
    // The integer value loses leading zeros: 0150 would be read as 150 and match the range 100 to
    // 199. Prefixed ranges were tested before this, so a prefix may itself begin with 0.
    if (number.startsWith(u'0'))
        return false;
    const quint64 value = quint64(tvx_integerValue(number));
    for (const TVXNumberRange &range : m_internalNumberRanges) {
        if (range.prefix().isEmpty() && range.contains(value))
            return true;
    }
    return false;
}

// Works through exact service numbers, letter and star codes, leading line-selection codes, the
// plus form and finally plain digits, returning at the first match. Input without anything to dial
// gives TVXPhoneNumberFormatNone and null strings.
VXPhoneNumber TVXNumberNormaliser::parsePhoneNumber(const QString &number, TVXPhoneNumberSource source) const
{
    VXPhoneNumber result;
    result.source = source;
    // Nothing left to dial is no number at all, whatever the input looked like.
    const auto finish = [&result](const QString &cleanNumber, TVXPhoneNumberFormat format) {
        if (cleanNumber.isEmpty()) {
            result.lineSelectionOrPrivateCallPrefix = QString();
            return result;
        }
        result.cleanNumber = cleanNumber;
        result.detectedFormat = format;
        return result;
    };

    const bool keepsDTMF = source != TVXPhoneNumberSourceExternalText;
    const QString trimmed = number.trimmed();
    if (trimmed.isEmpty())
        return result;
    // Tested on the trimmed input before any character is removed, so that a service number
    // containing * or # is not taken for a code.
    if (isServiceNumber(trimmed))
        return finish(trimmed, TVXPhoneNumberFormatService);
    if (keepsDTMF) {
        // The letter is kept apart because the filters further down would remove it. "a 12 3"
        // becomes "a123".
        if (trimmed.startsWith(u'a') || trimmed.startsWith(u'e'))
            return finish(trimmed.left(1) + tvx_stringByRemovingWhitespace(trimmed.mid(1)), TVXPhoneNumberFormatLetterCode);
        // "**" and "*2" are excluded because they can open a prefix that the loop below splits
        // off. Any other star code is passed on as typed.
        if (trimmed.startsWith(u'*') && !trimmed.startsWith(QLatin1String("**")) && !trimmed.startsWith(QLatin1String("*2")))
            return finish(trimmed, TVXPhoneNumberFormatStarCode);
    }

    const QString kept = tvx_stringByRemovingCharactersInSet(trimmed, noDTMFDigitsAndBracketsAndPlus);
    // A view into kept, which therefore has to stay alive and unchanged until parsing ends.
    QStringView rest(kept);
    QString prefix;
    // Codes may follow one another in any order. "**1**20301" gives the prefix "**1**2", taken as
    // "**1*" and then "*2", and leaves 0301. External text recognises only the "**1*" kind.
    for (;;) {
        if (rest.size() >= 4 && rest.startsWith(QLatin1String("**")) && isASCIIDigit(rest[2]) && rest[3] == u'*') {
            prefix += rest.left(4);
            rest = rest.mid(4);
        } else if (keepsDTMF && rest.startsWith(QLatin1String("*2"))) {
            prefix += rest.left(2);
            rest = rest.mid(2);
        } else {
            break;
        }
    }
    if (!prefix.isEmpty())
        result.lineSelectionOrPrivateCallPrefix = prefix;
    const TVXCharacterSet notDialled = keepsDTMF ? noDTMFDigits : noDecimalDigits;

    if (rest.startsWith(u'+')) {
        // Skips the plus and an international call prefix wrongly typed after it, whatever the own
        // country uses: +0049301234 leaves 49301234. "+0011" must be tested before "+00", or its
        // 11 would stay in the number.
        qsizetype marker = 1;
        if (rest.startsWith(QLatin1String("+0011")))
            marker = 5;
        else if (rest.startsWith(QLatin1String("+011")) || rest.startsWith(QLatin1String("+010")))
            marker = 4;
        else if (rest.startsWith(QLatin1String("+00")))
            marker = 3;
        QString international = tvx_stringByRemovingCharactersInSet(rest.mid(marker).toString(), noDTMFDigitsAndBrackets);
        // Removes the trunk zero that is written in brackets but not dialled from abroad. +49
        // (0)30 1234567 is 49(0)301234567 here, then 49)301234567, and the last filter leaves
        // 49301234567. Brackets must not be removed any earlier.
        international.remove(QLatin1String("(0"));
        return finish(tvx_stringByRemovingCharactersInSet(international, notDialled), TVXPhoneNumberFormatInternationalPlus);
    }

    const QString dialled = tvx_stringByRemovingCharactersInSet(rest.toString(), notDialled);
    const QString &access = m_publicAccessPrefix;
    const QString &international = m_internationalCallPrefix;
    const QString &longDistance = m_longDistanceCallPrefix;
    const auto after = [&dialled](qsizetype length) { return dialled.mid(int(length)); };

    if (externalNumberContainsPublicAccessPrefix(source)) {
        // For example, with access prefix 0, area code 30 and calling code 49, a dialled
        // 00301234567 loses the access 0 and the long-distance 0. It is the national number
        // 301234567, whose canonical form is +49301234567.
        const bool hasAccess = beginsWith(dialled, access);
        if (hasAccess && isServiceNumber(after(access.size())))
            return finish(after(access.size()), TVXPhoneNumberFormatService);
        // Comes before the external forms because an extension may begin with the access prefix.
        // With prefix 9 and the range 9000 to 9999, 9150 is an extension and not an outside call
        // to 150.
        if (isInternalNumber(dialled))
            return finish(dialled, TVXPhoneNumberFormatInternal);
        // Tested before the long-distance prefix, because 00 also begins with 0 and an
        // international number would otherwise count as national.
        if (hasAccess && QStringView(dialled).mid(access.size()).startsWith(international))
            return finish(after(access.size() + international.size()), TVXPhoneNumberFormatInternational);
        // An empty long-distance prefix matches here, so everything after the access prefix is
        // then national. In zone 1 with access prefix 9, 92125550123 gives 2125550123.
        if (hasAccess && QStringView(dialled).mid(access.size()).startsWith(longDistance))
            return finish(after(access.size() + longDistance.size()), TVXPhoneNumberFormatNational);
        if (hasAccess)
            return finish(after(access.size()), TVXPhoneNumberFormatLocal);
        // An outside number would carry the access prefix, so plain digits without it are taken as
        // internal even when no configured range contains them.
        return finish(dialled,
                      consistsOfDecimalDigits(dialled) ? TVXPhoneNumberFormatInternal : TVXPhoneNumberFormatUnrecognised);
    }

    // From here on the number is taken to carry no access prefix, so none is looked for or
    // removed.
    if (isInternalNumber(dialled))
        return finish(dialled, TVXPhoneNumberFormatInternal);
    if (beginsWith(dialled, international))
        return finish(after(international.size()), TVXPhoneNumberFormatInternational);
    if (!consistsOfDecimalDigits(dialled))
        return finish(dialled, TVXPhoneNumberFormatUnrecognised);
    // Unlike the branch above, beginsWith() never matches an empty long-distance prefix, and the
    // number goes on to the local case.
    if (beginsWith(dialled, longDistance))
        return finish(after(longDistance.size()), TVXPhoneNumberFormatNational);
    return finish(dialled, TVXPhoneNumberFormatLocal);
}

// Star and letter codes go out as parsed, and unrecognised input keeps its digits behind its
// codes. The other formats use the canonical form: a contact's **1*0301234567 with calling code 49
// is dialled as **1*+49301234567. The public access prefix is not put back.
QString TVXNumberNormaliser::dialStringForPhoneNumber(const VXPhoneNumber &number) const
{
    switch (number.detectedFormat) {
    case TVXPhoneNumberFormatStarCode:
    case TVXPhoneNumberFormatLetterCode:
        return number.cleanNumber.isEmpty() ? QString() : number.cleanNumber;
    case TVXPhoneNumberFormatUnrecognised:
        return number.cleanNumber.isEmpty() ? QString() : number.lineSelectionOrPrivateCallPrefix + number.cleanNumber;
    default: {
        // The canonical form behind the line-selection or private-call codes.
        const QString canonical = canonicalPhoneNumberForPhoneNumber(number);
        return canonical.isNull() ? QString() : number.lineSelectionOrPrivateCallPrefix + canonical;
    }
    }
}

// Adds whatever the format says is missing. With calling code 49 and area code 30, the local
// number 1234567 becomes +49301234567. Internal and service numbers get no plus, as they mean
// nothing outside the PBX or the country.
QString TVXNumberNormaliser::canonicalPhoneNumberForPhoneNumber(const VXPhoneNumber &number) const
{
    const QString &clean = number.cleanNumber;
    if (clean.isEmpty())
        return QString();
    switch (number.detectedFormat) {
    case TVXPhoneNumberFormatInternationalPlus:
    case TVXPhoneNumberFormatInternational:
        return u'+' + clean;
    case TVXPhoneNumberFormatInternal:
    case TVXPhoneNumberFormatService:
        return clean;
    case TVXPhoneNumberFormatNational:
        return u'+' + m_countryCallingCode + clean;
    case TVXPhoneNumberFormatLocal:
        return u'+' + m_countryCallingCode + m_areaCode + clean;
    default:
        return QString();
    }
}

// The counterpart of the canonical form for display or dialling within the country: with calling
// code 49 and long-distance prefix 0, 49301234567 becomes 0301234567.
QString TVXNumberNormaliser::nationalPhoneNumberForPhoneNumber(const VXPhoneNumber &number) const
{
    const QString &clean = number.cleanNumber;
    if (clean.isEmpty())
        return QString();
    switch (number.detectedFormat) {
    case TVXPhoneNumberFormatInternationalPlus:
    case TVXPhoneNumberFormatInternational:
        // The leading digits go as if they were our own calling code; nothing left means no national form.
        if (clean.size() <= m_countryCallingCode.size())
            return QString();
        return m_longDistanceCallPrefix + clean.mid(m_countryCallingCode.size());
    case TVXPhoneNumberFormatInternal:
    case TVXPhoneNumberFormatService:
        return clean;
    case TVXPhoneNumberFormatNational:
        return m_longDistanceCallPrefix + clean;
    case TVXPhoneNumberFormatLocal:
        return m_longDistanceCallPrefix + m_areaCode + clean;
    default:
        return QString();
    }
}

QString TVXNumberNormaliser::dialStringForPhoneNumber(const QString &number, TVXPhoneNumberSource source) const
{
    return dialStringForPhoneNumber(parsePhoneNumber(number, source));
}

QString TVXNumberNormaliser::canonicalPhoneNumberForPhoneNumber(const QString &number, TVXPhoneNumberSource source) const
{
    return canonicalPhoneNumberForPhoneNumber(parsePhoneNumber(number, source));
}

QString TVXNumberNormaliser::nationalPhoneNumberForPhoneNumber(const QString &number, TVXPhoneNumberSource source) const
{
    return nationalPhoneNumberForPhoneNumber(parsePhoneNumber(number, source));
}

// Input that leaves nothing to dial reports TVXPhoneNumberFormatNone.
TVXPhoneNumberFormat TVXNumberNormaliser::formatOfPhoneNumber(const QString &number, TVXPhoneNumberSource source) const
{
    return parsePhoneNumber(number, source).detectedFormat;
}
