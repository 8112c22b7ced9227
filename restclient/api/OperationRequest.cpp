/*
 * Builds an operation's request from a path template. Path values are checked, percent-encoded and
 * substituted into the template, then make joins base path, path and query and passes the result
 * with body and headers to a builder class. A refused path value does not stop this: the error is
 * stored and handed to the builder. Path values must be set before make, which reads the path as
 * it stands.
 */
#include "OperationRequest.h"

#include "APIHelper.h"

#include <QUrl>

const QString RequestBuilderError::Domain = QStringLiteral("TolvanexAPIClient.RequestBuilderError");

Error RequestBuilderError::error(Code code, const QString &description, std::optional<Error> underlying)
{
    QVariantMap userInfo;
    if (underlying)
        userInfo.insert(Error::UnderlyingErrorKey, QVariant::fromValue(*underlying));
    return Error(Domain, code, description, userInfo);
}

QString OperationRequest::encodePathValue(const QString &text)
{
    static const QByteArray keep = QByteArrayLiteral("@!$&'()*+,-./:=_~");
    // Works on UTF-8 bytes, so one character can give several escapes: "é" is C3 A9 and becomes
    // %C3%A9.
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || keep.contains(c)) {
            out.append(c);
        } else {
            out.append('%');
            out.append(hex[u >> 4]);
            out.append(hex[u & 0xF]);
        }
    }
    return QString::fromLatin1(out);
}

bool OperationRequest::hasDotSegment(const QString &text)
{
    const auto segments = text.split(QLatin1Char('/'));
    for (const auto &segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return true;
    }
    return false;
}

void OperationRequest::setPathParameter(const QString &placeholder, const QString &value)
{
    // Checks the raw value, because encoding keeps "." and "/" and so "a/../b" would reach the URL
    // intact. Only the first refusal is kept.
    if (hasDotSegment(value) && !m_refusal) {
        m_refusal = RequestBuilderError::error(RequestBuilderError::InvalidPathParameter,
                                               QStringLiteral("A path value may not be or hold a \".\" or \"..\" segment."));
    }
    m_path.replace(placeholder, encodePathValue(value));
}

void OperationRequest::setPathParameter(const QString &placeholder, qint64 value)
{
    // A number yields only digits and perhaps a minus sign, so it needs neither encoding nor the
    // segment check.
    m_path.replace(placeholder, QString::number(value));
}

QString OperationRequest::URLString(const QString &basePath, const QString &path, const QVariantMap &query)
{
    const QString urlString = basePath + path;
    const QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid())
        return urlString;
    // No items means no "?" is appended.
    const auto items = APIHelper::mapValuesToQueryItems(query);
    if (!items)
        return urlString;
    return urlString + QLatin1Char('?') + APIHelper::queryString(*items);
}

std::shared_ptr<AnyRequestBuilder> OperationRequest::make(const RequestBuilderClass &builderClass, ResultType resultType,
                                                          const QString &method) const
{
    auto builder = builderClass(resultType, method, URLString(TolvanexAPIClientAPI::basePath(), m_path, m_query), m_body,
                                m_isBody, APIHelper::rejectNilHeaders(m_headers));
    // The refusal travels on the builder because make has no error result of its own.
    if (m_refusal)
        builder->setRefusal(*m_refusal);
    return builder;
}
