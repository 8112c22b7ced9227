/*
 * Turns a prepared builder into one HTTP exchange on Qt's network classes and hands the result to
 * a completion. execute() refuses what cannot be sent and registers the rest in runningRequests();
 * startRequest() picks the connection pool, builds the request and connects time-out, certificate
 * judgement and credentials; processRequest() waits for the finish. Then whenFinished() releases
 * the registration, reads the reply into an Outcome and lets a handler deliver text, bytes, a
 * saved file or a decoded value. Pools and registry are statics without a lock, so all of this
 * belongs on one thread.
 */
#include "TransportRequestBuilder.h"

#include "CodableHelper.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "OperationRequest.h"
#include "TransferTimeout.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpMultiPart>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTextCodec>
#include <QUuid>

namespace {

const QString NetworkDomain = QStringLiteral("QNetworkReply");
const QString ValidationDomain = QStringLiteral("TolvanexAPIClient.ResponseValidation");
const QString DownloadDomain = QStringLiteral("TolvanexAPIClient.DownloadException");
const QString MultipartDomain = QStringLiteral("TolvanexAPIClient.MultipartEncoding");

// The download failures, in declared order; unsafePath: the request path would leave the documents folder.
enum class DownloadException {
    responseDataMissing,
    responseFailed,
    requestMissing,
    requestMissingPath,
    requestMissingURL,
    unsafePath
};

// The enumerator is both error code and index into names, so the two lists must keep the same
// order: unsafePath is code 5 and the sixth name.
Error downloadError(DownloadException e)
{
    static const char *const names[] = {"responseDataMissing", "responseFailed",    "requestMissing",
                                        "requestMissingPath",  "requestMissingURL", "unsafePath"};
    return Error(DownloadDomain, int(e), QString::fromLatin1(names[int(e)]));
}

// Compares exactly, upper case included, and returns a reference that stays valid because list and
// fallback are static. An unknown method, or "get" in lower case, gives the empty array, which
// startRequest() reports as unsupported.
const QByteArray &knownMethod(const QString &method)
{
    static const QList<QByteArray> methods = {"OPTIONS", "GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "TRACE", "CONNECT"};
    static const QByteArray none;
    for (const auto &m : methods) {
        if (method == QLatin1String(m))
            return m;
    }
    return none;
}

// A running request: the builder is kept alive until its handler has run.
struct Running {
    std::shared_ptr<AnyRequestBuilder> builder;
    QPointer<QNetworkReply> reply;
};

QHash<QString, Running> &runningRequests()
{
    static QHash<QString, Running> running;
    return running;
}

// One keep-alive pool per trust policy manager; a new manager gets fresh connections, so no connection accepted
// under an earlier manager carries its requests.
struct Pool {
    // Compared as an address and never dereferenced. Null marks the pool for requests without a
    // manager.
    const ServerTrustPolicyManager *key;
    std::weak_ptr<ServerTrustPolicyManager> manager;
    QPointer<QNetworkAccessManager> network;
};

// Finds the pool of this manager and clears dead ones met on the way. A replaced manager's pool
// lasts while someone still holds that manager; the sslErrors connection of a running reply does,
// so a pool is not dropped under a request in flight.
QNetworkAccessManager *networkFor(const std::shared_ptr<ServerTrustPolicyManager> &manager)
{
    static std::vector<Pool> pools;
    for (auto it = pools.begin(); it != pools.end();) {
        // Expiry is tested before the address is compared: a new manager may be allocated where a
        // dead one stood and must not inherit its connections. A null key is exempt because its
        // empty weak pointer always counts as expired.
        if (!it->network || (it->key && it->manager.expired())) {
            if (it->network)
                it->network->deleteLater();
            it = pools.erase(it);
        } else if (it->key == manager.get()) {
            return it->network;
        } else {
            ++it;
        }
    }
    auto *network = new QNetworkAccessManager(QCoreApplication::instance());
    // Redirects are not followed: a 302 comes back as the answer, and outcome() turns it into a
    // failure with code 302.
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    pools.push_back({manager.get(), manager, network});
    return network;
}

void deliver(const AnyCompletion &completion, std::optional<AnyResponse> response, std::optional<Error> error)
{
    completion(std::move(response), std::move(error));
}

void fail(const AnyCompletion &completion, const ErrorResponse &error)
{
    completion(std::nullopt, error.toError());
}

// Only the path: a query may hold search terms, and nothing of a request's secrets goes to the log.
QString logTarget(const QUrl &url)
{
    return url.path();
}

} // namespace

const QString TransportDecodableRequestBuilderError::Domain =
    QStringLiteral("TolvanexAPIClient.TransportDecodableRequestBuilderError");

Error TransportDecodableRequestBuilderError::error(Code code)
{
    static const char *const names[] = {"jsonDecoding", "generalError", "emptyDataResponse", "nilHTTPResponse"};
    return Error(Domain, code, QString::fromLatin1(names[code]));
}

TransportRequestBuilder::TransportRequestBuilder(ResultType resultType, QString method, QString URLString,
                                                 std::optional<QVariantMap> parameters, bool isBody, Headers headers)
    : AnyRequestBuilder(resultType, std::move(method), std::move(URLString), std::move(parameters), isBody, std::move(headers))
{
}

AnyRequestBuilder::Headers TransportRequestBuilder::defaultHeaders()
{
    // Built on the first call and then kept, so a later change of the locale does not show. With
    // "de-DE" as first interface language the value is "de-DE, *;q=0.5".
    static const Headers headers = {
        {QStringLiteral("Accept-Language"), QLocale().uiLanguages().value(0, QStringLiteral("en")) + QStringLiteral(", *;q=0.5")},
        {QStringLiteral("User-Agent"), QStringLiteral("TolvanexAPIClient (Qt %1)").arg(QLatin1String(qVersion()))},
    };
    return headers;
}

AnyRequestBuilder::Headers TransportRequestBuilder::buildHeaders() const
{
    Headers result = defaultHeaders();
    for (auto it = headers().constBegin(); it != headers().constEnd(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

std::optional<QString> TransportRequestBuilder::contentTypeForFormPart(const QUrl &) const
{
    return std::nullopt;
}

int TransportRequestBuilder::runningRequestCount()
{
    return runningRequests().size();
}

// May release the last reference to the builder. A caller either holds another one first, as
// whenFinished() does, or touches no member afterwards, as the failing paths of startRequest() do.
void TransportRequestBuilder::cleanUp(const QString &requestID)
{
    runningRequests().remove(requestID);
}

// A refusal recorded in the builder, an encoding error and a missing body are checked in this
// order, each ending the call before anything is registered or sent.
void TransportRequestBuilder::execute(AnyCompletion completion)
{
    // Refusals complete asynchronously too, like every answer: the caller's call returns first.
    const auto refuse = [completion](const Error &error) {
        DispatchQueue::main()->async([completion, error] { completion(std::nullopt, error); });
    };
    if (refusal()) {
        TVX_LOG_WARNING("REST {} refused: {}", method(), refusal()->description());
        refuse(*refusal());
        return;
    }
    if (isBody()) {
        // The encoding error arrives as an entry of the parameters. It is looked at before the
        // test for a missing body, which could otherwise hide the real reason.
        const QVariant encodingError = parameters() ? parameters()->value(QString::fromLatin1(JSONEncodingErrorKey)) : QVariant();
        if (encodingError.isValid()) {
            refuse(RequestBuilderError::error(RequestBuilderError::BodyEncodingFailed,
                                              QStringLiteral("The request body could not be encoded."),
                                              encodingError.value<Error>()));
            return;
        }
        // Two things count as a body: an entry under JSONDataKey, or at least one URL value, which
        // startRequest() sends as a file part.
        bool hasBody = parameters() && parameters()->contains(QString::fromLatin1(JSONDataKey));
        if (parameters()) {
            for (const QVariant &value : *parameters())
                hasBody = hasBody || value.userType() == QMetaType::QUrl;
        }
        if (!hasBody) {
            refuse(RequestBuilderError::error(RequestBuilderError::MissingBody, QStringLiteral("The request has no body.")));
            return;
        }
    }
    const QString requestID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Registered before the start, because startRequest() fills in the reply of this entry or
    // removes it again. The strong reference lets the caller drop its builder right after
    // execute().
    runningRequests().insert(requestID, {shared_from_this(), {}});
    startRequest(requestID, std::move(completion));
}

void TransportRequestBuilder::startRequest(const QString &requestID, AnyCompletion completion)
{
    // Read once, so that pool and certificate judgement use the same manager even if another is
    // installed while the request runs.
    const auto trustManager = TolvanexAPIClientAPI::serverTrustPolicyManager();
    QNetworkAccessManager *network = networkFor(trustManager);

    // Strict parsing rejects a malformed URL instead of repairing it. A relative one such as
    // "/items" is valid to QUrl, hence the separate test for a scheme below.
    const QUrl url = QUrl::fromEncoded(URLString().toUtf8(), QUrl::StrictMode);
    const QByteArray &verb = knownMethod(method());
    if (!url.isValid() || url.scheme().isEmpty() || verb.isEmpty()) {
        cleanUp(requestID);
        const Error error(NetworkDomain, QNetworkReply::ProtocolUnknownError,
                          verb.isEmpty() ? QStringLiteral("Unsupported HTTP method") : QStringLiteral("Invalid URL"));
        DispatchQueue::main()->async([completion, error] {
            fail(completion, {ErrorResponse::NoHTTPResponse, std::nullopt, error});
        });
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const Headers allHeaders = buildHeaders();
    for (auto it = allHeaders.constBegin(); it != allHeaders.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());

    // A single URL value is enough to send all parameters as a multipart form.
    QList<QString> fileKeys;
    if (parameters()) {
        for (auto it = parameters()->constBegin(); it != parameters()->constEnd(); ++it) {
            if (it.value().userType() == QMetaType::QUrl)
                fileKeys.append(it.key());
        }
    }

    QNetworkReply *reply = nullptr;
    auto progress = std::make_shared<Progress>();
    if (!fileKeys.isEmpty()) {
        // Without a parent until a reply exists, so the failing path deletes it by hand; the files
        // opened so far are its children and go with it.
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        std::optional<Error> formError;
        for (auto it = parameters()->constBegin(); it != parameters()->constEnd() && !formError; ++it) {
            QHttpPart part;
            const QString key = it.key();
            if (it.value().userType() == QMetaType::QUrl) {
                const QUrl fileURL = it.value().toUrl();
                auto *file = new QFile(fileURL.toLocalFile(), form);
                if (!fileURL.isLocalFile() || !file->open(QIODevice::ReadOnly)) {
                    formError = Error(MultipartDomain, 1, QStringLiteral("The file of part %1 cannot be read.").arg(key));
                    break;
                }
                const QString name = fileURL.fileName();
                const auto type = contentTypeForFormPart(fileURL);
                part.setHeader(QNetworkRequest::ContentDispositionHeader,
                               QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"").arg(key, name));
                part.setHeader(QNetworkRequest::ContentTypeHeader, type.value_or(QStringLiteral("application/octet-stream")));
                // The part does not take ownership of the device, yet the open file must live
                // until the upload is over; its parent, the form, sees to that.
                part.setBodyDevice(file);
            } else {
                part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(key));
                part.setBody(it.value().toString().toUtf8());
            }
            form->append(part);
        }
        if (formError) {
            delete form;
            cleanUp(requestID);
            const Error error = *formError;
            DispatchQueue::main()->async([completion, error] {
                fail(completion, {ErrorResponse::MultipartEncoding, std::nullopt, error});
            });
            return;
        }
        reply = network->sendCustomRequest(request, verb, form);
        // Only now is there a reply to own the form. It keeps the form and its files alive while
        // the upload reads them and deletes them with itself.
        form->setParent(reply);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [progress](qint64 done, qint64 total) { progress->update(done, total); });
    } else {
        QByteArray body;
        if (isBody())
            JSONDataEncoding::encode(request, body, parameters());
        // A POST, PUT or PATCH without a body still says so: servers may refuse one without a length.
        if (body.isEmpty() && (verb == "POST" || verb == "PUT" || verb == "PATCH"))
            request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
        reply = body.isEmpty() ? network->sendCustomRequest(request, verb) : network->sendCustomRequest(request, verb, body);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                         [progress](qint64 done, qint64 total) { progress->update(done, total); });
    }
    runningRequests()[requestID].reply = reply;
    TransferTimeout::attach(reply, TolvanexAPIClientAPI::transferTimeoutMs());
    TVX_LOG_DEBUG("REST {} {}", method(), logTarget(url));

    // The trust decision for this request's handshake, by the manager installed when it started.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, trustManager](const QList<QSslError> &errors) { judgeServerTrust(reply, trustManager, errors); });
    if (const auto credential = this->credential()) {
        // The signal belongs to the network manager, which serves all requests of its pool, so the
        // connection must answer for its own reply alone. With the reply as context, it ends when
        // the reply is destroyed.
        QObject::connect(network, &QNetworkAccessManager::authenticationRequired, reply,
                         [reply, credential](QNetworkReply *asking, QAuthenticator *authenticator) {
                             if (asking != reply)
                                 return;
                             authenticator->setUser(credential->user);
                             authenticator->setPassword(credential->password);
                         });
    }
    if (onProgressReady())
        onProgressReady()(progress);
    processRequest(reply, requestID, std::move(completion));
}

std::optional<QByteArray> TransportRequestBuilder::Outcome::data() const
{
    // An answer without a body gives empty data, for example a bare 500; no answer and no bytes,
    // as after a refused connection, give nullopt.
    if (hasResponse || !body.isEmpty())
        return body;
    return std::nullopt;
}

// Call it once per reply: readAll() consumes the body. Qt's own error goes first and covers 4xx
// and 5xx, so a 404 arrives in the network domain as ContentNotFoundError; the range test catches
// what Qt lets pass, such as an unfollowed 302.
TransportRequestBuilder::Outcome TransportRequestBuilder::outcome(QNetworkReply *reply)
{
    Outcome o;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    o.hasResponse = status.isValid();
    o.statusCode = status.toInt();
    o.body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        o.failed = true;
        o.error = Error(NetworkDomain, reply->error(), reply->errorString());
    } else if (o.hasResponse && (o.statusCode < 200 || o.statusCode > 299)) {
        o.failed = true;
        o.error =
            Error(ValidationDomain, o.statusCode, QStringLiteral("Response status code was unacceptable: %1.").arg(o.statusCode));
    }
    return o;
}

void TransportRequestBuilder::processRequest(QNetworkReply *reply, const QString &requestID, AnyCompletion completion)
{
    whenFinished(reply, requestID, [this, reply, completion](const Outcome &o) {
        if (resultType().kind == ResultType::Kind::Url)
            download(reply, o, completion);
        else
            handleNonDecoded(reply, o, completion);
    });
}

// Runs the handler once the reply has finished, with the outcome already read. The connection may
// use a bare this because runningRequests() holds the builder until cleanUp(); the handlers' own
// this is covered by self.
void TransportRequestBuilder::whenFinished(QNetworkReply *reply, const QString &requestID,
                                           std::function<void(const Outcome &)> handler)
{
    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [this, reply, requestID, handler = std::move(handler), site = TVX_LOG_SITE] {
                         // Keeps this builder alive through the handler: clean-up releases the store's reference.
                         const auto self = shared_from_this();
                         // Ahead of the handler, so that a completion which asks for
                         // runningRequestCount() no longer finds this request in it.
                         cleanUp(requestID);
                         // Deletes nothing yet: the handler still reads headers and URL from the
                         // reply. If the finish came while the certificate was being judged, the
                         // deletion waits for that too.
                         deleteReplyLater(reply, reply);
                         const Outcome o = outcome(reply);
                         site.logDebug("REST {} {} -> {}", method(), logTarget(reply->url()), o.statusCode);
                         handler(o);
                     });
}

void TransportRequestBuilder::handleNonDecoded(QNetworkReply *reply, const Outcome &o, const AnyCompletion &completion)
{
    if (o.failed) {
        fail(completion, {o.failureStatus(), o.data(), o.error});
        return;
    }
    switch (resultType().kind) {
    case ResultType::Kind::Text: {
        const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        // For "text/plain; charset=ISO-8859-1" the match is at 12 and the name starts at 12 + 8 =
        // 20. No charset, or one Qt has no codec for, means UTF-8.
        const int charset = contentType.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
        QTextCodec *codec = charset >= 0 ? QTextCodec::codecForName(contentType.mid(charset + 8).trimmed().toLatin1()) : nullptr;
        const QString text = codec ? codec->toUnicode(o.body) : QString::fromUtf8(o.body);
        deliver(completion, AnyResponse::fromReply(*reply, text), std::nullopt);
        return;
    }
    case ResultType::Kind::Empty:
        deliver(completion, AnyResponse::fromReply(*reply, {}), std::nullopt);
        return;
    default:
        deliver(completion, AnyResponse::fromReply(*reply, o.body), std::nullopt);
        return;
    }
}

std::optional<QString> TransportRequestBuilder::fileName(const std::optional<QString> &contentDisposition)
{
    if (!contentDisposition)
        return std::nullopt;
    QString first = contentDisposition->split(QLatin1Char(';')).value(0);
    const int at = first.indexOf(QLatin1String("filename="));
    if (at < 0)
        return std::nullopt;
    // 9 is the length of "filename=". The value filename="a/b.pdf" becomes a/b.pdf here and b.pdf
    // below; without a slash lastIndexOf() gives -1, and adding 1 keeps the whole name.
    first.remove(at, 9);
    first.remove(QLatin1Char('"'));
    QString name = first.trimmed();
    // Only the last component of whatever path the server named, and never a name that means a folder.
    name = name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    return name;
}

// Saves the body below the documents folder under the path of the request, followed by the file
// name if fileName() finds one: /reports/7 with a.pdf ends as reports/7/a.pdf, without a name as
// reports/7. The first failed check ends the download, and nothing is created on disk before both
// path checks have passed.
void TransportRequestBuilder::download(QNetworkReply *reply, const Outcome &o, const AnyCompletion &completion)
{
    const auto failDownload = [&](const Error &error) { fail(completion, {ErrorResponse::DownloadFailed, o.data(), error}); };
    if (o.failed)
        return failDownload(downloadError(DownloadException::responseFailed));
    if (o.body.isEmpty())
        return failDownload(downloadError(DownloadException::responseDataMissing));
    const QUrl url = reply->request().url();
    if (!url.isValid())
        return failDownload(downloadError(DownloadException::requestMissingURL));
    // Decoded before the check, so that dots or separators written as percent escapes are seen as
    // what they become on disk.
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // The decoded path becomes folders below the documents folder: it may not climb out of it.
    if (OperationRequest::hasDotSegment(path) || path.contains(QLatin1Char('\\')) || path.contains(QChar(0)))
        return failDownload(downloadError(DownloadException::unsafePath));
    const QVariant disposition = reply->rawHeader("Content-Disposition").isNull()
                                     ? QVariant()
                                     : QVariant(QString::fromUtf8(reply->rawHeader("Content-Disposition")));
    if (const auto name = fileName(disposition.isValid() ? std::optional<QString>(disposition.toString()) : std::nullopt))
        path += QLatin1Char('/') + *name;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString filePath = QDir::cleanPath(documents + QLatin1Char('/') + path);
    // The added slash keeps a sibling folder such as Documents2 from matching. It also refuses an
    // empty path without a file name, which cleans to the documents folder itself.
    if (!filePath.startsWith(QDir::cleanPath(documents) + QLatin1Char('/')))
        return failDownload(downloadError(DownloadException::unsafePath));
    if (!QDir().mkpath(QFileInfo(filePath).absolutePath()))
        return failDownload(Error(DownloadDomain, 100, QStringLiteral("The folder of the download cannot be created.")));
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves an earlier download of this name untouched, while a successful one replaces it.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(o.body) != o.body.size() || !file.commit())
        return failDownload(Error(DownloadDomain, 101, file.errorString()));
    deliver(completion, AnyResponse::fromReply(*reply, QUrl::fromLocalFile(filePath)), std::nullopt);
}

// Text, Empty and Bytes need no decoder and are delivered as they are. For the other kinds,
// failure, empty body and missing HTTP response are ruled out in turn, so the decoder sees only a
// non-empty body of a successful answer.
void TransportDecodableRequestBuilder::processRequest(QNetworkReply *reply, const QString &requestID, AnyCompletion completion)
{
    whenFinished(reply, requestID, [this, reply, completion](const Outcome &o) {
        const auto kind = resultType().kind;
        if (kind == ResultType::Kind::Text || kind == ResultType::Kind::Empty || kind == ResultType::Kind::Bytes)
            return handleNonDecoded(reply, o, completion);
        if (o.failed)
            return fail(completion, {o.failureStatus(), o.data(), o.error});
        if (o.body.isEmpty())
            return fail(completion,
                        {ErrorResponse::EmptyBody, std::nullopt,
                         TransportDecodableRequestBuilderError::error(TransportDecodableRequestBuilderError::emptyDataResponse)});
        if (!o.hasResponse)
            return fail(completion,
                        {ErrorResponse::BodyWithoutResponse, std::nullopt,
                         TransportDecodableRequestBuilderError::error(TransportDecodableRequestBuilderError::nilHTTPResponse)});
        std::optional<Error> error;
        // Without a decoder the bytes themselves become the value. A decoder reports failure
        // through error; its value is then dropped and the error passed on as it is, not wrapped
        // in an ErrorResponse as above.
        std::any value = resultType().decode ? resultType().decode(o.body, error) : std::any(o.body);
        if (error)
            return completion(std::nullopt, error);
        deliver(completion, AnyResponse::fromReply(*reply, std::move(value)), std::nullopt);
    });
}

// The builder must be owned by a shared_ptr, since execute() calls shared_from_this(); hence
// make_shared.
RequestBuilderClass TransportRequestBuilderFactory::getNonDecodableBuilder()
{
    return [](ResultType type, QString method, QString url, std::optional<QVariantMap> parameters, bool isBody,
              AnyRequestBuilder::Headers headers) -> std::shared_ptr<AnyRequestBuilder> {
        return std::make_shared<TransportRequestBuilder>(type, std::move(method), std::move(url), std::move(parameters), isBody,
                                                         std::move(headers));
    };
}

// Same ownership rule, but with the class that runs the result type's decoder.
RequestBuilderClass TransportRequestBuilderFactory::getBuilder()
{
    return [](ResultType type, QString method, QString url, std::optional<QVariantMap> parameters, bool isBody,
              AnyRequestBuilder::Headers headers) -> std::shared_ptr<AnyRequestBuilder> {
        return std::make_shared<TransportDecodableRequestBuilder>(type, std::move(method), std::move(url), std::move(parameters),
                                                                  isBody, std::move(headers));
    };
}
