/*
 * Checks and normalises the text of single fields without keeping state; each function trims its
 * input itself, so callers can pass raw editor text.
 */
#include "TVXBrowserConfigValidation.h"

namespace TVXBrowserConfigValidation {

bool isValidName(const QString &name)
{
    return !name.trimmed().isEmpty();
}

bool isValidURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    // QUrl folds the scheme to lower case: the text itself decides.
    if (!trimmed.startsWith(QLatin1String("http://")) && !trimmed.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && !url.host().isEmpty();
}

bool isValidCallerIDFilter(const QString &filter)
{
    // Only the ends are trimmed: "12 3" is refused for its inner space.
    for (const QChar c : filter.trimmed())
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('*') && c != QLatin1Char('?'))
            return false;
    return true;
}

QString absoluteString(const QString &text)
{
    return QUrl(text.trimmed(), QUrl::StrictMode).toString(QUrl::FullyEncoded);
}

} // namespace TVXBrowserConfigValidation
