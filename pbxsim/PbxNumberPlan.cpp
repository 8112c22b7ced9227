/*
 * Reduces phone numbers to national digits so that differently written numbers can be compared in
 * a search. A plan comes from of() with the model's country code; matches() first asks isNumber()
 * about both texts, then compares what nationalDigits() makes of them.
 */
#include "PbxNumberPlan.h"

#include "PbxModel.h"
#include "YXPConstants.h"

PbxNumberPlan::PbxNumberPlan(const QString &countryCode, const QString &trunkPrefix, const QString &internationalPrefix)
    : m_countryCode(countryCode), m_trunkPrefix(trunkPrefix), m_internationalPrefix(internationalPrefix)
{
}

PbxNumberPlan PbxNumberPlan::of(const PbxModel &model)
{
    PbxNumberPlan plan;
    const QString code = model.lineConfiguration.value(YXPGlobalLineConfigurationKeyCountryCode).toString();
    // An empty code would be a prefix of any number and turn foreign ones into national ones, so
    // the default stays.
    if (!code.isEmpty())
        plan.m_countryCode = code;
    return plan;
}

bool PbxNumberPlan::isNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool digit = false;
    for (int i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = true;
        else if (!(c == QLatin1Char('+') && i == 0) && !QStringLiteral(" ()/-.").contains(c))
            return false;
    }
    // "()" alone is no number; its empty digits would be contained in every number.
    return digit;
}

QString PbxNumberPlan::nationalDigits(const QString &number) const
{
    const QString trimmed = number.trimmed();
    QString digits;
    for (const QChar c : trimmed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    QString international;
    if (trimmed.startsWith(QLatin1Char('+')))
        international = digits;
    else if (!m_internationalPrefix.isEmpty() && digits.startsWith(m_internationalPrefix))
        international = digits.mid(m_internationalPrefix.size());
    else
        return digits;
    // With code 49, "+49 30 555" gives "4930555", then "030555"; "+43 1 555" gives "00431555".
    if (international.startsWith(m_countryCode))
        return m_trunkPrefix + international.mid(m_countryCode.size());
    return m_internationalPrefix + international;
}

bool PbxNumberPlan::matches(const QString &number, const QString &searched) const
{
    if (!isNumber(number) || !isNumber(searched))
        return false;
    return nationalDigits(number).contains(nationalDigits(searched));
}
