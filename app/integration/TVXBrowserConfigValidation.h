#pragma once

#include <QString>
#include <QUrl>

// The editors' checks of a browser configuration's fields.
namespace TVXBrowserConfigValidation {

// Not empty once white space and line ends are trimmed.
bool isValidName(const QString &name);
// An absolute address whose scheme is written exactly "http" or "https" (capitals refused), with a host.
bool isValidURL(const QString &text);
// Empty after trimming, or only of "0123456789*?".
bool isValidCallerIDFilter(const QString &filter);
// The stored form of a valid address.
QString absoluteString(const QString &text);

} // namespace TVXBrowserConfigValidation
