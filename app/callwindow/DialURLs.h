#pragma once

#include <QString>
#include <optional>

// The numbers in tel: and callto: links. Pure functions: any thread; what they skip or refuse is logged at debug
// level.
namespace DialURLs {

// A tel: URL ("tel:" in exact case, then an optional "//"): the percent-decoded number before the first ";", with
// a global phone-context put in front; none after a domain-name context. immediate is set when the URL carries an
// x-immediate parameter.
std::optional<QString> phoneNumberFromTelURI(const QString &url, bool *immediate);

// A callto: URL: the percent-decoded rest; unless it begins with "+", "+"-separated parameters follow the number,
// and a type other than "phone" voids the URL.
std::optional<QString> phoneNumberFromCalltoURI(const QString &url);

struct DialRequest {
    QString number;
    bool immediate = false; // only a tel: URL asks for it
};

// The number of a "tel:" or "callto:" URL (exact case); none for any other text and for an empty number.
std::optional<DialRequest> dialRequest(const QString &url);

} // namespace DialURLs
