/*
 * Cleans typed text by keeping the allowed characters and dropping the rest. Each formatter
 * supplies only stringForObjectValue(); validate() and fixup() in the base class are built on it.
 */
#include "PhoneNumberFormatter.h"

namespace {

bool isText(const QVariant &value)
{
    return value.userType() == QMetaType::QString;
}

bool isDecimalDigit(QChar c)
{
    // Goes by Unicode category, so decimal digits of other scripts pass too and are kept
    // unconverted.
    return c.category() == QChar::Number_DecimalDigit;
}

} // namespace

bool CleaningFormatter::getObjectValue(QVariant *value, const QString &string, QString *) const
{
    if (value)
        *value = string;
    return true;
}

QValidator::State CleaningFormatter::validate(QString &input, int &) const
{
    const auto clean = stringForObjectValue(input);
    // Never Invalid, which would block typing. Cleaning must leave clean text unchanged, or text
    // would not become acceptable even after fixup().
    return clean && *clean == input ? Acceptable : Intermediate;
}

void CleaningFormatter::fixup(QString &input) const
{
    input = stringForObjectValue(input).value_or(QString());
}

std::optional<QString> PhoneNumberFormatter::stringForObjectValue(const QVariant &value) const
{
    if (!isText(value))
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    QString result;
    // Only a plus in first place counts: "+49 (0)89" gives "+49089", but "(+49)" gives "49".
    if (trimmed.startsWith(QLatin1Char('+')))
        result += QLatin1Char('+');
    for (const QChar c : trimmed)
        if (isDecimalDigit(c))
            result += c;
    return result;
}

std::optional<QString> DTMFFormatter::stringForObjectValue(const QVariant &value) const
{
    if (!isText(value))
        return std::nullopt;
    static const QString allowed = QStringLiteral("*#ABCD");
    QString result;
    // Upper case comes before the filter, so "a1#x" gives "A1#".
    for (const QChar c : value.toString().toUpper())
        if (isDecimalDigit(c) || allowed.contains(c))
            result += c;
    return result;
}
