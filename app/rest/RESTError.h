#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <optional>

struct ErrorResponse;

// The facade's own refusals, before any request. As an Error: domain RESTError::Domain, code the raw value.
enum class RESTError : int {
    unspecified = 0, // a record without the ID its request needs
    notConnected = 1,
    missingBaseURL = 2,
    missingUserName = 3,
    missingPassword = 4,
};

namespace RESTErrors {

inline const QString Domain = QStringLiteral("Tolvanex_Client.RESTError");

Error toError(RESTError error);
// The case for a raw value 0..4.
std::optional<RESTError> fromRawValue(int rawValue);
// The case inside error, when it is one of the facade's.
std::optional<RESTError> from(const Error &error);

// The text shown to the user as the recovery suggestion of a failed request: the server's error message (or the
// text of a code the client knows), else the body as text with the status; none without a body.
std::optional<QString> recoverySuggestion(int status, const std::optional<QByteArray> &body);

// A few words on why a request failed, for the end of a sentence: "not found" for 404, "server error 502".
QString failureReason(int status, bool hasBody);

// Gives ErrorResponse errors their texts: the description "An error occurred", the failure reason and the
// suggestion above. What is shown to the user names its operation (TVXErrorForOperation).
void installErrorResponseTexts();

} // namespace RESTErrors
