#pragma once

#include "RequestBuilder.h"

#include <QNetworkRequest>

class QNetworkAccessManager;
class QNetworkReply;
class QHttpMultiPart;

// The errors of the decoding builder. Only emptyDataResponse and nilHTTPResponse are produced here.
struct TransportDecodableRequestBuilderError {
    static const QString Domain; // "TolvanexAPIClient.TransportDecodableRequestBuilderError"
    enum Code { jsonDecoding = 0, generalError = 1, emptyDataResponse = 2, nilHTTPResponse = 3 };
    static Error error(Code code);
};

// Runs a request over HTTP (QNetworkAccessManager) and turns the outcome into a Response or an error:
// text results as text, results without a body as nothing, raw bytes as bytes, and a URL result as a file
// written below the user's documents folder. Requests go through one keep-alive connection pool per trust
// policy manager, so each request carries exactly its builder's headers and is judged by the manager that was
// installed when it started. Started and completed on the main thread.
class TransportRequestBuilder : public AnyRequestBuilder {
public:
    TransportRequestBuilder(ResultType resultType, QString method, QString URLString, std::optional<QVariantMap> parameters,
                            bool isBody, Headers headers = {});

    void execute(AnyCompletion completion) override;

    // The HTTP client's default headers overlaid with the builder's headers.
    virtual Headers buildHeaders() const;
    // The MIME type of a file part of a multipart form; none lets the client choose.
    virtual std::optional<QString> contentTypeForFormPart(const QUrl &fileURL) const;

    // Headers the HTTP client adds to every request unless the builder sets them.
    static Headers defaultHeaders();
    // Requests started and not yet completed (for tests).
    static int runningRequestCount();

    // The file name a Content-Disposition header names in its first piece, reduced to a safe base name.
    static std::optional<QString> fileName(const std::optional<QString> &contentDisposition);

protected:
    // Attaches the result handling to a started request.
    virtual void processRequest(QNetworkReply *reply, const QString &requestID, AnyCompletion completion);
    // The outcome of a finished request, shared by the handlers.
    struct Outcome {
        bool failed = false;
        bool hasResponse = false;
        int statusCode = 0;
        QByteArray body;
        Error error;
        std::optional<QByteArray> data() const;
        int failureStatus() const { return hasResponse ? statusCode : ErrorResponse::NoHTTPResponse; }
    };
    static Outcome outcome(QNetworkReply *reply);
    // Runs handler with the outcome once reply has finished, after the clean-up.
    void whenFinished(QNetworkReply *reply, const QString &requestID, std::function<void(const Outcome &)> handler);
    void handleNonDecoded(QNetworkReply *reply, const Outcome &outcome, const AnyCompletion &completion);
    // Removes the request from the running ones; every handler does it first.
    static void cleanUp(const QString &requestID);

private:
    void startRequest(const QString &requestID, AnyCompletion completion);
    void download(QNetworkReply *reply, const Outcome &outcome, const AnyCompletion &completion);
};

// The builder for results decoded from JSON (models, lists, texts lists, URLs).
class TransportDecodableRequestBuilder : public TransportRequestBuilder {
public:
    using TransportRequestBuilder::TransportRequestBuilder;

protected:
    void processRequest(QNetworkReply *reply, const QString &requestID, AnyCompletion completion) override;
};

// The default factory: TransportRequestBuilder for results not decoded, TransportDecodableRequestBuilder otherwise.
class TransportRequestBuilderFactory : public RequestBuilderFactory {
public:
    RequestBuilderClass getNonDecodableBuilder() override;
    RequestBuilderClass getBuilder() override;
};
