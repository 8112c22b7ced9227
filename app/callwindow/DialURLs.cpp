/*
 * Takes the phone number out of a link. dialRequest() picks the parser by scheme and turns both a
 * refused link and an empty number into none, so its callers get a request only with a number in
 * it. The parsers cut off the scheme by length without checking it, which makes the check in
 * dialRequest() their precondition.
 */
#include "DialURLs.h"

#include "Log.h"

#include <QStringList>
#include <QUrl>

namespace DialURLs {
namespace {

const QString TelScheme = QStringLiteral("tel:");
const QString CalltoScheme = QStringLiteral("callto:");

QString percentDecoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QString withoutSlashes(const QString &text)
{
    return text.startsWith(QLatin1String("//")) ? text.mid(2) : text;
}

} // namespace

std::optional<QString> phoneNumberFromTelURI(const QString &url, bool *immediate)
{
    // Reset first, so the caller's flag is defined on every path, including links without
    // parameters.
    if (immediate)
        *immediate = false;
    // Split before decoding, so an encoded semicolon stays part of the number: "tel:12%3B3;ext=4"
    // gives "12;3".
    const QStringList parts = withoutSlashes(url.mid(TelScheme.size())).split(QLatin1Char(';'));
    std::optional<QString> number = percentDecoded(parts.first());
    for (int i = 1; i < parts.size(); ++i) {
        const QString parameter = percentDecoded(parts.at(i));
        const QStringList pieces = parameter.split(QLatin1Char('='));
        // More than one "=" makes a parameter malformed; it is skipped and the number stands.
        if (pieces.size() > 2) {
            TVX_LOG_DEBUG("tel URL: invalid parameter ignored: {}", parameter);
            continue;
        }
        const QString &name = pieces.first();
        // Empty for a parameter without "=". That is enough for x-immediate, whose value is not
        // looked at, but a bare phone-context ends up in the domain name case and voids the
        // number.
        const QString value = pieces.value(1);
        if (name == QLatin1String("phone-context")) {
            // A number that is already global keeps its form. This also covers a second
            // phone-context after a first one was put in front.
            if (number->startsWith(QLatin1Char('+'))) {
                TVX_LOG_DEBUG("tel URL: invalid: {}", url);
            } else if (value.startsWith(QLatin1Char('+'))) {
                // "tel:1234;phone-context=+49-89" gives "+49-89-1234"; the hyphens stay in.
                number = value + QLatin1Char('-') + *number;
            } else {
                TVX_LOG_DEBUG("tel URL: domain name context not supported: {}", url);
                number.reset();
                // Needed as well as the reset: a further phone-context would read the number,
                // which is now gone.
                break;
            }
        } else if (name == QLatin1String("ext")) {
            TVX_LOG_DEBUG("tel URL: extension ignored: {}", parameter);
        } else if (name == QLatin1String("isub")) {
            TVX_LOG_DEBUG("tel URL: ISDN subaddress ignored: {}", parameter);
        } else if (name == QLatin1String("x-immediate")) {
            if (immediate)
                *immediate = true;
        } else {
            TVX_LOG_DEBUG("tel URL: unknown parameter ignored: {}", parameter);
        }
    }
    TVX_LOG_DEBUG("number from tel URI: {}", number.value_or(QString()));
    return number;
}

std::optional<QString> phoneNumberFromCalltoURI(const QString &url)
{
    // Decoded before the split, unlike a tel: link, so "%2B" counts as "+" both at the start and
    // between parameters.
    const QString rest = percentDecoded(withoutSlashes(url.mid(CalltoScheme.size())));
    QString number = rest;
    if (!rest.startsWith(QLatin1Char('+'))) {
        const QStringList pieces = rest.split(QLatin1Char('+'));
        number = pieces.first();
        for (int i = 1; i < pieces.size(); ++i) {
            const QStringList parameter = pieces.at(i).split(QLatin1Char('='));
            // "callto:1234+type=phone" gives 1234, while "+type=fax" and a bare "+type" void the
            // link. Parameters of other names are merely logged.
            if (parameter.first() == QLatin1String("type") &&
                (parameter.size() != 2 || parameter.at(1) != QLatin1String("phone"))) {
                TVX_LOG_DEBUG("callto URL ignored: bogus type parameter: {}", url);
                return std::nullopt;
            }
            TVX_LOG_DEBUG("callto URL: parameter ignored: {}", pieces.at(i));
        }
    }
    TVX_LOG_DEBUG("number from callto URI: {}", number);
    return number;
}

std::optional<DialRequest> dialRequest(const QString &url)
{
    TVX_LOG_DEBUG("url: {}", url);
    DialRequest request;
    std::optional<QString> number;
    if (url.startsWith(TelScheme))
        number = phoneNumberFromTelURI(url, &request.immediate);
    else if (url.startsWith(CalltoScheme))
        number = phoneNumberFromCalltoURI(url);
    if (!number || number->isEmpty())
        return std::nullopt;
    request.number = *number;
    return request;
}

} // namespace DialURLs
