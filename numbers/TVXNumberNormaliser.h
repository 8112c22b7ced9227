#pragma once

#include "Error.h"
#include "NumberNormaliserProtocol.h"
#include "TVXNumberRange.h"
#include "TVXPhoneNumberTypes.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

struct VXPhoneNumber;

// Keys of the server's global line configuration read by converterWithGlobalLineConfiguration().
extern const QString VXGlobalLineConfigurationExternalPrefixKey;
extern const QString VXGlobalLineConfigurationAreaCodeKey;
extern const QString VXGlobalLineConfigurationCountryKey;
extern const QString VXGlobalLineConfigurationCountryCodeKey;
extern const QString VXGlobalLineConfigurationDepositKey;
extern const QString VXGlobalLineConfigurationLocalInternalNumberBlocksKey;
extern const QString VXGlobalLineConfigurationFederationInternalNumberBlocksKey;
extern const QString VXGlobalLineConfigurationServiceNumbersKey;
extern const QString VXInternalNumberBlockPrefixKey;
extern const QString VXInternalNumberBlockRangeStartKey;
extern const QString VXInternalNumberBlockRangeEndKey;

// Turns phone numbers, as typed, stored or reported by the server, into dial strings, canonical
// international form and national form, by the PBX's line configuration: public access prefix, area code,
// country (its calling code and dialling prefixes come from the country table resource), internal number
// ranges and service numbers.
//
// Immutable once created: every operation is const and safe to call from any thread at the same time.
class TVXNumberNormaliser : public NumberNormaliserProtocol {
    struct Key {
        explicit Key() = default;
    };

public:
    // Creation failures: code InvalidArgumentError, the reason as description.
    static const QString ErrorDomain;
    enum ErrorCode { InvalidArgumentError = 1 };

    // A new normaliser, or none (with *error set) when the country is not in the country table.
    // Null prefix or area code mean none. Without service numbers (std::nullopt) the defaults 110, 112
    // and 911 apply; entries that are not made of digits, "*" and "#" alone are logged and left out.
    static std::shared_ptr<const TVXNumberNormaliser>
    converterWithPublicAccessPrefix(const QString &publicAccessPrefix, const QString &areaCode, const QString &countryCode,
                                    const QList<TVXNumberRange> &internalNumberRanges,
                                    const std::optional<QStringList> &serviceNumbers, Error *error = nullptr);
    // The same from the server's line configuration record. A local block with a prefix makes two ranges,
    // with and without the prefix; a federation block makes one. Refused when area code or country is
    // missing or no range results.
    static std::shared_ptr<const TVXNumberNormaliser> converterWithGlobalLineConfiguration(const QVariantMap &configuration,
                                                                                           Error *error = nullptr);

    explicit TVXNumberNormaliser(Key) {}

    QString dialStringForPhoneNumber(const QString &number, TVXPhoneNumberSource source) const override;
    QString canonicalPhoneNumberForPhoneNumber(const QString &number, TVXPhoneNumberSource source) const;
    QString nationalPhoneNumberForPhoneNumber(const QString &number, TVXPhoneNumberSource source) const;
    TVXPhoneNumberFormat formatOfPhoneNumber(const QString &number, TVXPhoneNumberSource source) const;

    const QString &publicAccessPrefix() const { return m_publicAccessPrefix; }
    const QString &areaCode() const { return m_areaCode; }
    const QString &countryCode() const { return m_countryCode; }
    const QList<TVXNumberRange> &internalNumberRanges() const { return m_internalNumberRanges; }
    const QString &countryCallingCode() const { return m_countryCallingCode; }
    const QString &internationalCallPrefix() const { return m_internationalCallPrefix; }
    const QString &longDistanceCallPrefix() const { return m_longDistanceCallPrefix; }

private:
    bool setupCountryInfo(Error *error);
    void setupServiceNumbers(const std::optional<QStringList> &serviceNumbers);

    VXPhoneNumber parsePhoneNumber(const QString &number, TVXPhoneNumberSource source) const;
    QString dialStringForPhoneNumber(const VXPhoneNumber &number) const;
    QString canonicalPhoneNumberForPhoneNumber(const VXPhoneNumber &number) const;
    QString nationalPhoneNumberForPhoneNumber(const VXPhoneNumber &number) const;

    bool isServiceNumber(const QString &number) const;
    bool isInternalNumber(QStringView number) const;
    bool externalNumberContainsPublicAccessPrefix(TVXPhoneNumberSource source) const;

    QString m_publicAccessPrefix;
    QString m_areaCode;
    QString m_countryCode;
    QList<TVXNumberRange> m_internalNumberRanges;
    QString m_countryCallingCode;
    QString m_internationalCallPrefix;
    QString m_longDistanceCallPrefix;
    QSet<QString> m_serviceNumbers;
};
