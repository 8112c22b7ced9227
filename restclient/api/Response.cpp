#include "Response.h"

#include "ErrorDetails.h"

#include <QNetworkReply>

namespace {
// The user-info key under which the three values travel; not a user-facing text.
const QString PayloadKey = QStringLiteral("TolvanexAPIClient.ErrorResponse.payload");

// "status 400, 52-byte body, from <domain> <code>": what a log says of the failure. The underlying error by domain and
// code only: its text may hold the request's address.
QString debugDescription(const ErrorResponse &response)
{
    QString text = QStringLiteral("status %1").arg(response.status);
    text += response.data ? QStringLiteral(", %1-byte body").arg(response.data->size()) : QStringLiteral(", no body");
    if (!response.error.isNull())
        text += QStringLiteral(", from %1 %2").arg(response.error.domain()).arg(response.error.code());
    return text;
}

} // namespace

const QString ErrorResponse::Domain = QStringLiteral("TolvanexAPIClient.ErrorResponse");

AnyResponse AnyResponse::fromReply(const QNetworkReply &reply, std::any body)
{
    AnyResponse response;
    response.statusCode = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &pair : reply.rawHeaderPairs())
        response.header.insert(QString::fromLatin1(pair.first), QString::fromUtf8(pair.second));
    response.body = std::move(body);
    return response;
}

Error ErrorResponse::toError() const
{
    return Error(Domain, 0, {}, {{PayloadKey, QVariant::fromValue(*this)}, {ErrorDebugDescriptionKey, debugDescription(*this)}});
}

std::optional<ErrorResponse> ErrorResponse::from(const Error &error)
{
    if (error.domain() != Domain)
        return std::nullopt;
    const QVariant payload = error.userInfo().value(PayloadKey);
    if (!payload.canConvert<ErrorResponse>())
        return std::nullopt;
    return payload.value<ErrorResponse>();
}
