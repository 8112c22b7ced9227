#pragma once

#include "Error.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <any>
#include <optional>
#include <variant>

class QNetworkReply;

// The empty result of an operation that reads no answer body.
using Void = std::monostate;

// A successful answer: status code, the header fields and the decoded body (absent for operations without a result).
template <typename T>
class Response {
public:
    Response(int statusCode, QMap<QString, QString> header, std::optional<T> body)
        : m_statusCode(statusCode), m_header(std::move(header)), m_body(std::move(body))
    {
    }

    int statusCode() const { return m_statusCode; }
    const QMap<QString, QString> &header() const { return m_header; }
    const std::optional<T> &body() const { return m_body; }

private:
    int m_statusCode;
    QMap<QString, QString> m_header;
    std::optional<T> m_body;
};

// The transport's untyped answer; RequestBuilder<T> turns it into Response<T>.
struct AnyResponse {
    int statusCode = 0;
    QMap<QString, QString> header;
    std::any body; // empty for no body

    // The status and header fields of reply (every field with a text name and value).
    static AnyResponse fromReply(const QNetworkReply &reply, std::any body);
};

// The one error of a failed exchange: the HTTP status (or one of the library's own codes), the answer's body
// bytes as received, and the underlying error. It travels through callbacks and promises as an Error of domain
// ErrorResponse::Domain, code 0; ErrorResponse::from() matches it back.
struct ErrorResponse {
    static const QString Domain; // "TolvanexAPIClient.ErrorResponse"

    // The library's own status codes.
    enum : int {
        NoHTTPResponse = 500,     // the request failed without any HTTP response
        EmptyBody = -1,           // a result was expected but the body was absent or empty
        BodyWithoutResponse = -2, // a body arrived without an HTTP response
        DownloadFailed = 400,     // a file download failed
        MultipartEncoding = 415,  // a multipart body cannot be encoded
    };

    int status = 0;
    std::optional<QByteArray> data;
    Error error;

    Error toError() const;
    // The ErrorResponse inside error, when it is one.
    static std::optional<ErrorResponse> from(const Error &error);
};

Q_DECLARE_METATYPE(ErrorResponse)
