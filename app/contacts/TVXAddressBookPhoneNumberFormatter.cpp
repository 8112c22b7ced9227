/*
 * Cleans a phone number while it is typed and turns the finished text into the value to store.
 * validate() and fixup() both go through filterString(), so the field and the fallback of
 * objectValueForString() follow the same rules.
 */
#include "TVXAddressBookPhoneNumberFormatter.h"

#include "ConnectionManager.h"
#include "ServiceRegistry.h"
#include "TVXNumberNormaliser.h"

QString TVXAddressBookPhoneNumberFormatter::filterString(const QString &string)
{
    QString text = string;
    const bool plus = text.startsWith(QLatin1Char('+'));
    // The sign is taken off before filtering, as the allowed set lacks it, and put back at the
    // end; a "+" further inside is dropped.
    if (plus)
        text.remove(0, 1);
    static const QString allowed = QStringLiteral("0123456789 ()/-");
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (allowed.contains(c))
            kept.append(c);
    // Each replacement is a single pass, so three blanks become two.
    kept.replace(QLatin1String("  "), QLatin1String(" "));
    kept.replace(QLatin1String("()"), QLatin1String("("));
    kept.replace(QLatin1String("--"), QLatin1String("-"));
    const qsizetype slash = kept.indexOf(QLatin1Char('/'));
    // Keeps the first slash: "030/12/3" becomes "030/123".
    if (slash >= 0)
        kept = kept.left(slash + 1) + kept.mid(slash + 1).remove(QLatin1Char('/'));
    return plus ? QLatin1Char('+') + kept : kept;
}

QString TVXAddressBookPhoneNumberFormatter::objectValueForString(const QString &string)
{
    if (string.isEmpty())
        return QString();
    const auto normaliser = ServiceRegistry::connectionManager()->numberNormaliser();
    const QString value =
        normaliser ? normaliser->canonicalPhoneNumberForPhoneNumber(string, TVXPhoneNumberSourceContact) : filterString(string);
    return value.isNull() ? QString() : value;
}

QValidator::State TVXAddressBookPhoneNumberFormatter::validate(QString &input, int &pos) const
{
    const QString filtered = filterString(input);
    if (filtered != input) {
        // The cursor moves back by the number of characters dropped: an "x" typed after "030"
        // gives 4 characters at position 4, filtered to 3, so the cursor lands at 3. The clamp
        // keeps it inside the text.
        pos = std::max(0, std::min<int>(int(filtered.size()), pos - int(input.size() - filtered.size())));
        input = filtered;
    }
    return Acceptable;
}

void TVXAddressBookPhoneNumberFormatter::fixup(QString &input) const
{
    input = filterString(input);
}
