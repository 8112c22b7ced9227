/*
 * Turns failed REST work into words for the user. Errors travel as a domain and a code, and their
 * texts are produced on demand by providers registered per domain: one for the facade's refusals,
 * registered by the first toError(), and one for ErrorResponse, registered by
 * installErrorResponseTexts(). The second provider reads status and body back out of the error and
 * passes them to failureReason() and recoverySuggestion(). A key without a text is answered with
 * an invalid QVariant.
 */
#include "RESTError.h"

#include "Localization.h"
#include "Response.h"

#include <QUuid>
#include <nlohmann/json.hpp>

namespace RESTErrors {

namespace {

// The server's code for an e-mail address it refused.
const QUuid EmailNotAccepted(QStringLiteral("51438cec-2c5f-4feb-9940-f2a7f7e7c2e7"));

// The server's JSON error body: "message" required, "code" read leniently.
struct ServerError {
    // Stays empty when the field is absent, not a string or not a UUID; the message still counts
    // then.
    std::optional<QUuid> code;
    QString message;
};

std::optional<ServerError> decodeServerError(const QByteArray &body)
{
    // The last argument turns exceptions off: malformed text gives a discarded value, which fails
    // the is_object() test below.
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto message = json.find("message");
    if (message == json.end() || !message->is_string())
        return std::nullopt;
    ServerError error{std::nullopt, QString::fromStdString(message->get<std::string>())};
    const auto code = json.find("code");
    if (code != json.end() && code->is_string()) {
        const QUuid uuid(QString::fromStdString(code->get<std::string>()));
        if (!uuid.isNull())
            error.code = uuid;
    }
    return error;
}

} // namespace

namespace {

// The facade's own refusals say why in a few words too (registered on first use of toError()).
void registerFacadeTexts()
{
    Error::setUserInfoValueProvider(Domain, [](const Error &error, const QString &key) -> QVariant {
        if (key != Error::LocalizedFailureReasonKey)
            return {};
        switch (fromRawValue(error.code()).value_or(RESTError::unspecified)) {
        case RESTError::unspecified:
            return TVXLocalizedString(QStringLiteral("the record has no ID"));
        case RESTError::notConnected:
            return TVXLocalizedString(QStringLiteral("not connected to the telephone server"));
        case RESTError::missingBaseURL:
            return TVXLocalizedString(QStringLiteral("the server gave no web address"));
        case RESTError::missingUserName:
            return TVXLocalizedString(QStringLiteral("no user name is set"));
        case RESTError::missingPassword:
            return TVXLocalizedString(QStringLiteral("no password is saved"));
        }
        return {};
    });
}

} // namespace

Error toError(RESTError error)
{
    // The initializer of the static runs the registration once, on the first call, even when
    // threads race to it.
    static const bool registered = (registerFacadeTexts(), true);
    Q_UNUSED(registered);
    // This case brings a text of its own; the others consist of domain and code, and the provider
    // supplies their reason.
    if (error == RESTError::unspecified)
        return Error(Domain, 0, TVXLocalizedString(QStringLiteral("The record has no ID.")));
    return Error(Domain, int(error));
}

// The range test relies on the cases being contiguous with missingPassword last; a case added
// after it needs the bound moved.
std::optional<RESTError> fromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > int(RESTError::missingPassword))
        return std::nullopt;
    return RESTError(rawValue);
}

// Codes of other domains may also lie in 0..4, so the domain is compared first.
std::optional<RESTError> from(const Error &error)
{
    if (error.domain() != Domain)
        return std::nullopt;
    return fromRawValue(error.code());
}

// A JSON body whose message is "Busy" gives "Busy". The plain body Busy with status 503 gives
// "Busy (503)"; JSON without a string message takes this second way too and is shown as it came.
std::optional<QString> recoverySuggestion(int status, const std::optional<QByteArray> &body)
{
    if (!body)
        return std::nullopt;
    if (const auto server = decodeServerError(*body)) {
        if (server->code && *server->code == EmailNotAccepted)
            return TVXLocalizedString(QStringLiteral("The specified email address was not accepted by the server."));
        return server->message;
    }
    // Bytes that do not decode become replacement characters, so encoding the text again no longer
    // yields the same bytes.
    const QString text = QString::fromUtf8(*body);
    if (text.toUtf8() != *body) // not valid UTF-8
        return std::nullopt;
    return text + QStringLiteral(" (") + QString::number(status) + QLatin1Char(')');
}

// The order of the tests decides: 503 finds its own words in the table before the test for 500 and
// above, while 502 is not in the table and falls through to that test. A status matched nowhere is
// shown as a number.
QString failureReason(int status, bool hasBody)
{
    struct Reason {
        int status;
        const char *text;
    };
    static constexpr Reason Reasons[] = {
        {400, "the server refused the request"},
        {401, "the server did not accept your sign-in"},
        {403, "you are not allowed to do this"},
        {404, "not found"},
        {408, "the server did not answer in time"},
        {409, "it was changed meanwhile"},
        {413, "too large"},
        {429, "too many requests, try again later"},
        {503, "the server is not available"},
        {504, "the server did not answer in time"},
    };
    if (status == ErrorResponse::NoHTTPResponse && !hasBody)
        return TVXLocalizedString(QStringLiteral("the server could not be reached"));
    for (const Reason &reason : Reasons)
        if (reason.status == status)
            return TVXLocalizedString(QString::fromLatin1(reason.text));
    if (status >= 500)
        return TVXLocalizedString(QStringLiteral("server error %1")).arg(status);
    if (status == ErrorResponse::EmptyBody || status == ErrorResponse::BodyWithoutResponse)
        return TVXLocalizedString(QStringLiteral("the server's answer was incomplete"));
    return TVXLocalizedString(QStringLiteral("error %1")).arg(status);
}

void installErrorResponseTexts()
{
    Error::setUserInfoValueProvider(ErrorResponse::Domain, [](const Error &error, const QString &key) -> QVariant {
        if (key == Error::LocalizedDescriptionKey)
            return TVXLocalizedString(QStringLiteral("An error occurred"));
        if (key == Error::LocalizedFailureReasonKey) {
            const auto response = ErrorResponse::from(error);
            return response ? QVariant(failureReason(response->status, response->data.has_value())) : QVariant();
        }
        if (key == Error::LocalizedRecoverySuggestionKey) {
            const auto response = ErrorResponse::from(error);
            if (!response)
                return {};
            const auto text = recoverySuggestion(response->status, response->data);
            // A missing suggestion is passed on as an invalid QVariant, not as an empty string.
            return text ? QVariant(*text) : QVariant();
        }
        return {};
    });
}

} // namespace RESTErrors
