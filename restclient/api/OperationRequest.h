#pragma once

#include "CodableHelper.h"
#include "RequestBuilder.h"

#include <QString>
#include <QVariantMap>
#include <optional>

// The errors with which the library refuses a request before anything is sent.
struct RequestBuilderError {
    static const QString Domain; // "TolvanexAPIClient.RequestBuilderError"
    enum Code {
        InvalidPathParameter = 1, // a path value that is or holds a "." or ".." segment
        BodyEncodingFailed = 2,   // the body could not be encoded (the encoder's error is the underlying error)
        MissingBody = 3,          // a request marked as having a body has none
    };
    static Error error(Code code, const QString &description, std::optional<Error> underlying = std::nullopt);
};

// Describes one operation's request the way every operation does: placeholders filled with percent-encoded
// values, the base path prepended, the query items and body set, the builder class taken from the factory.
class OperationRequest {
public:
    explicit OperationRequest(QString path) : m_path(std::move(path)) {}

    // Replaces every occurrence of placeholder by the value, percent-encoded for a URL path ("/" stays).
    void setPathParameter(const QString &placeholder, const QString &value);
    void setPathParameter(const QString &placeholder, qint64 value);
    // An absent (invalid) value adds no item.
    void addQuery(const QString &name, const QVariant &value) { m_query.insert(name, value); }
    void setHeaders(const QVariantMap &headers) { m_headers = headers; }
    void setBody(std::optional<QVariantMap> parameters)
    {
        m_body = std::move(parameters);
        m_isBody = true;
    }

    // The builder of the factory's getBuilder() class for T.
    template <typename T>
    RequestBuilder<T> builder(const QString &method) const
    {
        return RequestBuilder<T>(make(TolvanexAPIClientAPI::requestBuilderFactory()->getBuilder(), ResultType::of<T>(), method));
    }
    // The builder of the getNonDecodableBuilder() class, for operations without a result.
    RequestBuilder<Void> nonDecodableBuilder(const QString &method) const
    {
        return RequestBuilder<Void>(
            make(TolvanexAPIClientAPI::requestBuilderFactory()->getNonDecodableBuilder(), ResultType::of<Void>(), method));
    }

    // Percent-encodes text for a URL path: letters, digits and @!$&'()*+,-./:=_~ stay, everything else becomes %XX
    // of its UTF-8 bytes.
    static QString encodePathValue(const QString &text);
    // True when a path value is "." or ".." or holds such a segment between slashes.
    static bool hasDotSegment(const QString &text);
    // basePath + path, with the query when there is one; the string unchanged, without query, when it does not
    // parse as a URL.
    static QString URLString(const QString &basePath, const QString &path, const QVariantMap &query);

private:
    std::shared_ptr<AnyRequestBuilder> make(const RequestBuilderClass &builderClass, ResultType resultType,
                                            const QString &method) const;

    QString m_path;
    QVariantMap m_query;
    QVariantMap m_headers;
    std::optional<QVariantMap> m_body;
    bool m_isBody = false;
    std::optional<Error> m_refusal;
};
