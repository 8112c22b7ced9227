// libFuzzer target over tel: and callto: links as the dial window reads them: every line of the input is a link.
#include "DialURLs.h"
#include "FuzzCheck.h"

#include <QStringList>
#include <QUrl>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Splitting keeps empty parts, so an empty input still tests one empty link; invalid UTF-8
    // becomes replacement characters.
    const QStringList lines = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (const auto request = DialURLs::dialRequest(line)) {
            fuzzCheck(!request->number.isEmpty(), "an empty number");
            fuzzCheck(!request->immediate || line.startsWith(QLatin1String("tel:")), "a callto: link dialled at once");
        }
        bool immediate = true;
        const auto number = DialURLs::phoneNumberFromTelURI(QStringLiteral("tel:") + line, &immediate);
        // A missing number is accepted only when a semicolon could have begun parameters; an empty
        // line must still give a number, even if an empty one.
        fuzzCheck(number || line.contains(QLatin1Char(';')), "no number from a link without parameters");
        // Any text, percent-encoded, comes back as it was.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(line));
        // Set to true again because the call above may have cleared it: the check below passes
        // only if this call itself writes false, even for plain digits, which encoding leaves
        // unchanged.
        immediate = true;
        // Encoding hides the semicolon too: 1;2 is passed as 1%3B2 and must come back as 1;2, not
        // be cut at a parameter.
        fuzzCheck(DialURLs::phoneNumberFromTelURI(QStringLiteral("tel:") + encoded, &immediate) ==
                      QUrl::fromPercentEncoding(encoded.toLatin1()),
                  "an encoded number changed");
        fuzzCheck(!immediate, "an encoded number dialled at once");
        const QString decoded = QUrl::fromPercentEncoding(line.toUtf8());
        const auto callto = DialURLs::phoneNumberFromCalltoURI(QStringLiteral("callto:") + line);
        // The plus is looked for after decoding, so %2B49 is held to the same rule as +49: both
        // must give +49.
        if (decoded.startsWith(QLatin1Char('+')) && !line.startsWith(QLatin1String("//")))
            fuzzCheck(callto == decoded, "a callto: number with + changed");
    }
    return 0;
}
