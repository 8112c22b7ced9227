#include "Response.h"

#include <QNetworkReply>

namespace {
// The user-info key under which the three values travel; not a user-facing text.
const QString PayloadKey = QStringLiteral("TolvanexAPIClient.ErrorResponse.payload");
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
    return Error(Domain, 0, {}, {{PayloadKey, QVariant::fromValue(*this)}});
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
