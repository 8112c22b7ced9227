#pragma once

#include "Promise.h"
#include "Response.h"
#include "TolvanexAPIClientAPI.h"

#include <QMap>
#include <QString>
#include <QVariantMap>
#include <any>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkRequest;

// The callback of an operation's completion form: the result or an error, never both.
template <typename T>
using Completion = std::function<void(const std::optional<T> &value, const std::optional<Error> &error)>;

// Units done and total of a running transfer; updated on the main thread while it runs.
class Progress {
public:
    qint64 completedUnitCount() const { return m_completed; }
    qint64 totalUnitCount() const { return m_total; }
    void update(qint64 completed, qint64 total)
    {
        m_completed = completed;
        m_total = total;
    }

private:
    std::atomic<qint64> m_completed{0};
    std::atomic<qint64> m_total{-1};
};

// The result type of a request as the untyped transport sees it: how the answer is handled, and for results
// decoded from JSON the decoder (it returns the value in a std::any, or sets error).
struct ResultType {
    enum class Kind { Text, Url, Empty, Bytes, Decodable };
    using Decode = std::any (*)(const QByteArray &data, std::optional<Error> &error);
    Kind kind = Kind::Empty;
    Decode decode = nullptr;

    // Defined in CodableHelper.h, which the code that creates builders includes.
    template <typename T>
    static ResultType of();
};

using AnyCompletion = std::function<void(std::optional<AnyResponse> response, std::optional<Error> error)>;

// A request an operation has described: method, complete URL, headers and body parameters. Created through the
// factory's builder class with the five arguments below, optionally configured, executed once. This is the untyped
// base; RequestBuilder<T> is the typed handle operations return. Lives on the main thread.
class AnyRequestBuilder : public std::enable_shared_from_this<AnyRequestBuilder> {
public:
    using Headers = QMap<QString, QString>;

    // Stores the arguments, then lays TolvanexAPIClientAPI::customHeaders() over the headers.
    AnyRequestBuilder(ResultType resultType, QString method, QString URLString, std::optional<QVariantMap> parameters,
                      bool isBody, Headers headers = {});
    virtual ~AnyRequestBuilder();

    const ResultType &resultType() const { return m_resultType; }
    const std::optional<URLCredential> &credential() const { return m_credential; }
    void setCredential(std::optional<URLCredential> credential) { m_credential = std::move(credential); }
    const Headers &headers() const { return m_headers; }
    void setHeaders(Headers headers) { m_headers = std::move(headers); }
    const std::optional<QVariantMap> &parameters() const { return m_parameters; }
    bool isBody() const { return m_isBody; }
    const QString &method() const { return m_method; }
    const QString &URLString() const { return m_URLString; }

    using ProgressReady = std::function<void(const std::shared_ptr<Progress> &progress)>;
    const ProgressReady &onProgressReady() const { return m_onProgressReady; }
    void setOnProgressReady(ProgressReady callback) { m_onProgressReady = std::move(callback); }

    // Sets each entry, replacing equal names.
    virtual void addHeaders(const Headers &headers);
    // Runs the request and calls completion exactly once. The base does nothing and never calls it.
    virtual void execute(AnyCompletion completion);
    // Sets the header unless value is empty.
    virtual AnyRequestBuilder &addHeader(const QString &name, const QString &value);
    // Copies TolvanexAPIClientAPI::credential() into the builder.
    virtual AnyRequestBuilder &addCredential();

    // A refusal found while the request was described (a path parameter that would re-target it): execute then
    // completes with it and sends nothing.
    const std::optional<Error> &refusal() const { return m_refusal; }
    void setRefusal(Error error) { m_refusal = std::move(error); }

private:
    ResultType m_resultType;
    std::optional<URLCredential> m_credential;
    Headers m_headers;
    std::optional<QVariantMap> m_parameters;
    bool m_isBody;
    QString m_method;
    QString m_URLString;
    ProgressReady m_onProgressReady;
    std::optional<Error> m_refusal;
};

// A builder class: creates a builder for a result type through the five arguments of the required initialiser.
using RequestBuilderClass = std::function<std::shared_ptr<AnyRequestBuilder>(
    ResultType resultType, QString method, QString URLString, std::optional<QVariantMap> parameters, bool isBody,
    AnyRequestBuilder::Headers headers)>;

// Where operations take their builder class.
class RequestBuilderFactory {
public:
    virtual ~RequestBuilderFactory() = default;
    // For results not decoded from JSON (the operations without a result).
    virtual RequestBuilderClass getNonDecodableBuilder() = 0;
    // For every other result.
    virtual RequestBuilderClass getBuilder() = 0;
};

// The typed handle of a builder: what an operation's request-builder form returns, not yet started.
template <typename T>
class RequestBuilder {
public:
    explicit RequestBuilder(std::shared_ptr<AnyRequestBuilder> builder) : d(std::move(builder)) {}

    AnyRequestBuilder &builder() const { return *d; }
    AnyRequestBuilder *operator->() const { return d.get(); }

    RequestBuilder &addHeader(const QString &name, const QString &value)
    {
        d->addHeader(name, value);
        return *this;
    }
    RequestBuilder &addCredential()
    {
        d->addCredential();
        return *this;
    }

    // Completion form: the full Response (status and header fields included) or the error.
    void execute(std::function<void(const std::optional<Response<T>> &, const std::optional<Error> &)> completion) const
    {
        d->execute([completion = std::move(completion)](std::optional<AnyResponse> response, std::optional<Error> error) {
            if (error || !response) {
                completion(std::nullopt, error ? error : std::optional<Error>(Error(ErrorResponse::Domain, 0)));
                return;
            }
            std::optional<T> body;
            if (response->body.has_value()) {
                if (const T *value = std::any_cast<T>(&response->body))
                    body = *value;
            }
            completion(Response<T>(response->statusCode, std::move(response->header), std::move(body)), std::nullopt);
        });
    }

    // Promise form.
    Promise<Response<T>> execute() const
    {
        Promise<Response<T>> promise;
        execute([promise](const std::optional<Response<T>> &response, const std::optional<Error> &error) {
            if (error)
                promise.reject(*error);
            else
                promise.fulfill(*response);
        });
        return promise;
    }

private:
    std::shared_ptr<AnyRequestBuilder> d;
};
