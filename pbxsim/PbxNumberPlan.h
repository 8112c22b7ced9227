#pragma once

#include <QString>

struct PbxModel;

// How the simulated server compares phone numbers when it searches: by their digits, whatever blanks, brackets,
// slashes or hyphens they are written with, and in national form, so that "+49 30 5550400", "0049305550400" and
// "030 5550400" are one number. A number search finds every number whose national digits hold the searched ones.
class PbxNumberPlan {
public:
    // The simulated server's country: Germany, trunk prefix 0, international prefix 00.
    PbxNumberPlan() = default;
    PbxNumberPlan(const QString &countryCode, const QString &trunkPrefix, const QString &internationalPrefix);
    // The plan of the server's line configuration (its country code; the country's prefixes).
    static PbxNumberPlan of(const PbxModel &model);

    // A text written as a phone number: digits, at most one leading "+", blanks and ()/-. in between.
    static bool isNumber(const QString &text);
    // The number's digits in national form: "+49" or "0049" and the server's country code become the trunk prefix, a
    // foreign country keeps its code after the international prefix; other text is left as its digits.
    QString nationalDigits(const QString &number) const;
    // Whether number, written as a phone number, holds the number searched for.
    bool matches(const QString &number, const QString &searched) const;

private:
    QString m_countryCode = QStringLiteral("49");
    QString m_trunkPrefix = QStringLiteral("0");
    QString m_internationalPrefix = QStringLiteral("00");
};
