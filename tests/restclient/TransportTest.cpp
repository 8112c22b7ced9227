// The transport against the simulator's HTTPS server: login, error mapping, trust, and the safety rules.
#include "RestServerFixture.h"

#include "CodableHelper.h"
#include "Log.h"
#include "OperationRequest.h"
#include "TolvanexAPIClientAPI.h"
#include "TransportRequestBuilder.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

namespace {

// Gives nullopt in two cases: the call succeeded, or ErrorResponse::from() could not convert the
// error. An empty result therefore does not prove success. The tests use it with ASSERT_TRUE,
// which checks in one step that the call failed and that the failure is an ErrorResponse.
std::optional<ErrorResponse> errorResponse(const std::optional<Error> &error)
{
    return error ? ErrorResponse::from(*error) : std::nullopt;
}

} // namespace

// Adds nothing to the fixture and just gives the tests their suite name. The server, the model,
// logIn(), settle(), secret() and trustingManager() used below are inherited.
class TransportTest : public RestServerTest {};

TEST_F(TransportTest, LoginWithBothSecretRules)
{
    for (const char *type : {"Internal", "ActiveDirectory"}) {
        SCOPED_TRACE(type);
        model->loginType = QString::fromLatin1(type);
        // The first pass leaves its token in the shared headers. Removing it means the second
        // login has to earn its own before usersMeGet() is called.
        TolvanexAPIClientAPI::customHeaders().remove(QStringLiteral("authToken"));
        ASSERT_TRUE(logIn(QStringLiteral("jkraft"), QStringLiteral("kraft-pw")));
        auto me = DefaultAPI::shared().usersMeGet();
        // settle() hands back the error of the finished call, so an empty optional means success.
        // The response stays in a named variable because its value is read on the next line.
        ASSERT_FALSE(settle(me));
        EXPECT_EQ((*me.value())->login(), QStringLiteral("jkraft"));
        // The login body carries the secret of the rule, never the password in the clear.
        const auto logins = server->requests();
        // The search runs on a local copy of the recorded requests, so both iterators belong to
        // one container and post stays valid after the server's own list is cleared.
        const auto post = std::find_if(logins.begin(), logins.end(), [](const auto &r) { return r.method == "POST"; });
        ASSERT_NE(post, logins.end());
        EXPECT_FALSE(post->body.contains("kraft-pw"));
        // Without this, the second pass would find the POST of the first pass again and never look
        // at the body sent under the other login rule.
        server->clearRequests();
    }
}

TEST_F(TransportTest, LoginFailuresAreErrorResponses)
{
    for (const char *type : {"Internal", "ActiveDirectory"}) {
        SCOPED_TRACE(type);
        model->loginType = QString::fromLatin1(type);
        EXPECT_FALSE(logIn(QStringLiteral("alex"), QStringLiteral("wrong")));
    }
    // A nonce is good for one attempt.
    auto challenge = DefaultAPI::shared().getLogin();
    // The exchange is done by hand here instead of through logIn(), because the same login object
    // with the same nonce has to be sent twice.
    ASSERT_FALSE(settle(challenge));
    Login::Ptr login = *challenge.value();
    // The secret depends on the nonce, so it can be computed once the challenge has arrived and
    // not before. It is written into the very object that the server returned.
    login->setSecret(secret(login->loginType().rawValue(), QStringLiteral("alex"), login->nonce(), QStringLiteral("secret")));
    // This first use must succeed and spends the nonce. Otherwise the 401 below could come from a
    // wrong secret instead of the replay.
    ASSERT_FALSE(settle(DefaultAPI::shared().login(login)));
    const auto replay = errorResponse(settle(DefaultAPI::shared().login(login)));
    ASSERT_TRUE(replay);
    EXPECT_EQ(replay->status, 401);
}

TEST_F(TransportTest, MissingExpiredAndRefusedTokensGive401WithTheServersBody)
{
    // No login has happened in this test yet, so the request goes out without a token.
    const auto missing = errorResponse(settle(DefaultAPI::shared().usersMeGet()));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 401);
    // The data is checked before it is dereferenced. It holds the server's raw body, which the
    // test parses itself.
    ASSERT_TRUE(missing->data);
    EXPECT_EQ(nlohmann::json::parse(missing->data->toStdString())["message"], "Authentication required");

    ASSERT_TRUE(logIn());
    // The tokens lapse on the simulator while the client goes on sending its old one, so this 401
    // is about a stale token and not a missing one.
    model->expireTokens();
    const auto expired = errorResponse(settle(DefaultAPI::shared().usersMeGet()));
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->status, 401);

    ASSERT_TRUE(logIn());
    // One request is refused although its token is valid. The 401 must reach the caller: a silent
    // retry would succeed and leave once empty. The second call then passes without a new login,
    // which shows that the client kept its token.
    server->injectUnauthorizedOnce();
    const auto once = errorResponse(settle(DefaultAPI::shared().deleteAvatar(1)));
    ASSERT_TRUE(once);
    EXPECT_EQ(once->status, 401);
    EXPECT_FALSE(settle(DefaultAPI::shared().deleteAvatar(1))) << "the token is still good";
}

TEST_F(TransportTest, RequestsWithoutTheInterfaceVersionAreRefused)
{
    ASSERT_TRUE(logIn());
    // The header is removed after the login, so the token is valid and the 400 can be put down to
    // the missing version alone.
    TolvanexAPIClientAPI::customHeaders().remove(QStringLiteral("X-Version"));
    const auto refused = errorResponse(settle(DefaultAPI::shared().usersMeGet()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
}

// What an answer becomes, for a result decoded from JSON and for an operation without a result.
TEST_F(TransportTest, ErrorMapping)
{
    ASSERT_TRUE(logIn());
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QString contentType;
        // Expected for GET /users/1 (decoded): an ErrorResponse status, 0 for a decoding error, 200 for success.
        int decoded;
        // Expected for DELETE /users/2 (no result): the ErrorResponse status, 0 for success.
        int empty;
    };
    // Each answer is tried on both kinds of operation. Take "invalid JSON": GET must decode the
    // body and fails, so decoded is 0, while DELETE has no result to decode and succeeds on the
    // 200, so empty is 0 as well. The same 0 thus means failure in one column and success in the
    // other. From 302 upwards the status is reported for both.
    const Case cases[] = {
        {"204 without body", 204, {}, {}, ErrorResponse::EmptyBody, 0},
        {"200 with an empty JSON body", 200, {}, QStringLiteral("application/json"), ErrorResponse::EmptyBody, 0},
        {"invalid JSON", 200, "{\"id\": ", QStringLiteral("application/json"), 0, 0},
        {"wrong content type", 200, "<html>hello</html>", QStringLiteral("text/html"), 0, 0},
        {"JSON of another shape", 200, "[1, 2]", QStringLiteral("application/json"), 0, 0},
        {"server error with text", 503, "maintenance", QStringLiteral("text/plain"), 503, 503},
        {"not found with error body", 404, "{\"message\": \"gone\"}", QStringLiteral("application/json"), 404, 404},
        {"redirect", 302, {}, {}, 302, 302},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Faults of the previous case must go first, or they could answer in place of the new
        // ones.
        server->clearInjections();
        // Two faults with the same answer are set up, one for each call made below, so the two
        // results differ by the kind of operation alone.
        server->injectFault(
            PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/1"), c.status, c.body, c.contentType));
        server->injectFault(
            PbxRestServer::Fault::answer(QStringLiteral("DELETE"), QStringLiteral("/users/2"), c.status, c.body, c.contentType));
        const auto decoded = settle(DefaultAPI::shared().getUser(1));
        if (c.decoded == 0) {
            // The plain error is examined here, not errorResponse(), because the domain has to be
            // that of the decoder itself.
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->domain(), DecodingError::Domain) << "a decoding error is passed on unwrapped";
        } else {
            const auto e = errorResponse(decoded);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->status, c.decoded);
            // A positive value is an HTTP status, and the body must then come through unchanged.
            // value_or() lets absent data count as an empty body, which the 302 case needs to be
            // indifferent to. For other markers, no data may be present.
            if (c.decoded > 0)
                EXPECT_EQ(e->data.value_or(QByteArray()), c.body);
            else
                EXPECT_FALSE(e->data);
        }
        const auto empty = settle(DefaultAPI::shared().deleteUser(2));
        if (c.empty == 0) {
            EXPECT_FALSE(empty);
        } else {
            ASSERT_TRUE(errorResponse(empty));
            EXPECT_EQ(errorResponse(empty)->status, c.empty);
        }
    }
    // Successes, HTTP errors and decoding errors have all run by now, and each way of ending must
    // have taken its request off the running count.
    EXPECT_EQ(TransportRequestBuilder::runningRequestCount(), 0);
}

TEST_F(TransportTest, TruncatedAndSlowAnswers)
{
    ASSERT_TRUE(logIn());
    PbxRestServer::Fault truncated;
    truncated.method = QStringLiteral("GET");
    truncated.path = QStringLiteral("/users/1");
    truncated.truncateBody = true;
    server->injectFault(truncated);
    const auto cut = errorResponse(settle(DefaultAPI::shared().getUser(1)));
    ASSERT_TRUE(cut);
    // The test asks for some underlying network error without fixing which one, and leaves the
    // reported status open.
    EXPECT_NE(cut->error.code(), 0);

    server->clearInjections();
    PbxRestServer::Fault slow;
    slow.path = QStringLiteral("/users/1");
    // Nothing but the delay is set, so the regular answer follows 400 ms later and must be decoded
    // as usual.
    slow.delayMs = 400;
    server->injectFault(slow);
    auto user = DefaultAPI::shared().getUser(1);
    ASSERT_FALSE(settle(user));
    EXPECT_EQ((*user.value())->id(), 1);
}

TEST_F(TransportTest, ConnectionRefusedIs500WithoutData)
{
    // Listening without a port number lets the system choose a free one. Once the probe is closed
    // nothing listens there, so connecting is refused without hard-coding a port.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    TolvanexAPIClientAPI::setBasePath(QStringLiteral("https://127.0.0.1:%1/rest").arg(port));
    const auto e = errorResponse(settle(DefaultAPI::shared().getLogin()));
    ASSERT_TRUE(e);
    // There was no HTTP answer to take a status from, so the transport supplies its own, and the
    // Qt error code tells the actual cause.
    EXPECT_EQ(e->status, ErrorResponse::NoHTTPResponse);
    EXPECT_FALSE(e->data);
    EXPECT_EQ(e->error.code(), int(QNetworkReply::ConnectionRefusedError));
}

TEST_F(TransportTest, TrustDecidesOnTheTestCertificate)
{
    const auto reject = std::make_shared<ServerTrustPolicyManager>(QMap<QString, ServerTrustPolicy>{
        {QStringLiteral("127.0.0.1"),
         ServerTrustPolicy::customEvaluation([](const ServerTrust &, const QString &) { return false; })}});
    // The default evaluation relies on the system's certificates, which do not vouch for the test
    // certificate.
    const auto systemOnly = std::make_shared<ServerTrustPolicyManager>(
        QMap<QString, ServerTrustPolicy>{{QStringLiteral("127.0.0.1"), ServerTrustPolicy::performDefaultEvaluation()}});
    // This policy would accept anything, but it is filed under "localhost" while the server is
    // addressed as 127.0.0.1. Policies are looked up by the host as written, so it must have no
    // effect.
    const auto otherHost = std::make_shared<ServerTrustPolicyManager>(QMap<QString, ServerTrustPolicy>{
        {QStringLiteral("localhost"),
         ServerTrustPolicy::customEvaluation([](const ServerTrust &, const QString &) { return true; })}});
    struct Case {
        const char *name;
        std::shared_ptr<ServerTrustPolicyManager> manager;
        bool accepted;
    } cases[] = {
        {"no manager: Qt's verification", nullptr, false},
        {"system store only", systemOnly, false},
        {"custom evaluation refuses", reject, false},
        {"a policy for another host", otherHost, false},
        {"custom evaluation accepts the test certificate", trustingManager(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The request counts checked below have to belong to the current case alone.
        server->clearRequests();
        TolvanexAPIClientAPI::setServerTrustPolicyManager(c.manager);
        const auto error = settle(DefaultAPI::shared().getLogin());
        if (c.accepted) {
            EXPECT_FALSE(error);
            EXPECT_EQ(server->requests().size(), 1);
        } else {
            ASSERT_TRUE(errorResponse(error));
            EXPECT_EQ(errorResponse(error)->status, ErrorResponse::NoHTTPResponse);
            EXPECT_EQ(errorResponse(error)->error.code(), int(QNetworkReply::SslHandshakeFailedError));
            // A refused certificate ends the connection during the TLS handshake, so no HTTP
            // request may have arrived at the server.
            EXPECT_TRUE(server->requests().isEmpty());
        }
    }
}

TEST_F(TransportTest, PathValuesCannotRetargetARequest)
{
    ASSERT_TRUE(logIn());
    server->clearRequests();
    auto &api = DefaultAPI::shared();
    // All of these contain a whole segment "." or "..", which URL normalisation would resolve. For
    // example, /rest/contacts/a/../../login would become /rest/login, a different operation from
    // the one called.
    for (const QString &id : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../users"),
                              QStringLiteral("a/../../login"), QStringLiteral("x/.")}) {
        SCOPED_TRACE(id.toStdString());
        const auto error = settle(api.deleteContact(id));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(RequestBuilderError::Domain, RequestBuilderError::InvalidPathParameter));
    }
    EXPECT_TRUE(server->requests().isEmpty());
    // Other values keep their wire form: "/" adds segments, everything else outside the path set is encoded.
    settle(api.getFmcPhone(QStringLiteral("x/y")));
    // A raw "?" or "#" would start the query or the fragment and cut the path short, and a raw "%"
    // would be read as an escape. Results of these calls are ignored because the recorded path is
    // what counts.
    settle(api.getContact(QStringLiteral("a b?#%{}")));
    // Dots are refused as whole segments, not as characters, so this value must pass unchanged.
    settle(api.getContact(QStringLiteral("..a.b.")));
    const auto requests = server->requests();
    // settle() waits for one call before the next starts, so the recorded order is the call order
    // and indexing is reliable once the size is known.
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].path, QStringLiteral("/rest/fmcPhones/x/y"));
    EXPECT_EQ(requests[1].path, QStringLiteral("/rest/contacts/a%20b%3F%23%25%7B%7D"));
    EXPECT_EQ(requests[2].path, QStringLiteral("/rest/contacts/..a.b."));
}

TEST_F(TransportTest, ABodyThatCannotBeEncodedFailsTheCallWithoutARequest)
{
    ASSERT_TRUE(logIn());
    server->clearRequests();
    // An empty URL names no file to upload, and the null user below has nothing to encode. Both
    // must fail locally, before the network is involved.
    const auto error = settle(DefaultAPI::shared().putAvatar(1, QUrl()));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(RequestBuilderError::Domain, RequestBuilderError::BodyEncodingFailed));
    const auto missing = settle(DefaultAPI::shared().postUser(nullptr));
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->is(RequestBuilderError::Domain, RequestBuilderError::BodyEncodingFailed));
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(TransportTest, SecretsNeverReachTheLog)
{
    QStringList lines;
    // The handler listens at the Verbose level to catch the most detailed messages. It holds a
    // reference to lines and therefore has to be removed before that list goes out of scope.
    const int handler = Log::addHandler(Log::Level::Verbose, [&lines](Log::Level, const QString &message, const char *,
                                                                      const char *, int) { lines.append(message); });
    model->loginType = QStringLiteral("ActiveDirectory");
    ASSERT_TRUE(logIn());
    const QString token = TolvanexAPIClientAPI::customHeaders().value(QStringLiteral("authToken"));
    settle(DefaultAPI::shared().getContactList(std::nullopt, std::nullopt, QStringLiteral("findme")));
    settle(DefaultAPI::shared().logout(token));
    // Flushing comes before the handler is removed so that pending messages still reach the list.
    Log::flush();
    Log::removeHandler(handler);
    // With an empty list the loop below would pass without checking anything.
    EXPECT_FALSE(lines.isEmpty());
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("secret"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("findme"))) << line.toStdString();
    }
    // logout() receives the token as an argument, yet it must not show up in a request's URL,
    // where it could be recorded along the way.
    for (const auto &r : server->requests())
        EXPECT_FALSE(r.target.contains(token));
}

TEST_F(TransportTest, DownloadsStayInsideTheDocumentsFolder)
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // On Linux, QStandardPaths derives the documents folder from HOME and from the user-dirs file
    // under XDG_CONFIG_HOME. Both are redirected, since a real configuration could otherwise point
    // outside the temporary home.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops the test before it can write into the user's real documents folder.
    ASSERT_TRUE(documents.startsWith(home.path()));
    ASSERT_TRUE(logIn());

    // Serves fixed bytes for the given path. The fault names no method or path, so it applies to
    // whatever is requested, and the QUrl result type makes the transport store the body in a file
    // and return its location.
    const auto download = [&](const QString &path, const QString &disposition) {
        server->clearInjections();
        PbxRestServer::Fault fault;
        fault.status = 200;
        fault.body = "file bytes";
        fault.contentType = QStringLiteral("application/octet-stream");
        if (!disposition.isEmpty())
            fault.headers.insert(QStringLiteral("Content-Disposition"), disposition);
        server->injectFault(fault);
        auto builder = std::make_shared<TransportRequestBuilder>(ResultType::of<QUrl>(), QStringLiteral("GET"),
                                                                 server->baseURL() + path, std::nullopt, false);
        return RequestBuilder<QUrl>(builder).execute();
    };
    // The first case leaves users/1/avatar behind as a folder, so the cases that expect a file
    // named avatar use users 3 and 2. From "../../../../evil.png" just the last component is kept.
    // A name of ".." is dropped and the URL path names the file, as it also does when the filename
    // is not in the first piece of the header. Decoded, the last path is rest/a/../../../evil,
    // which leaves the documents folder and is refused.
    struct Case {
        const char *name;
        QString path;
        QString disposition;
        QString expected; // relative to the documents folder; empty: refused
    } cases[] = {
        {"file name in the first piece", "/users/1/avatar", "filename=\"my picture.png\"", "rest/users/1/avatar/my picture.png"},
        {"file name that climbs out", "/users/1/avatar", "filename=\"../../../../evil.png\"", "rest/users/1/avatar/evil.png"},
        {"file name that is a folder", "/users/3/avatar", "filename=\"..\"", "rest/users/3/avatar"},
        {"disposition type first", "/users/2/avatar", "attachment; filename=\"x.png\"", "rest/users/2/avatar"},
        {"encoded dot segments in the path", "/a%2F..%2F..%2F..%2Fevil", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto response = download(c.path, c.disposition);
        const auto error = settle(response);
        if (c.expected.isEmpty()) {
            ASSERT_TRUE(errorResponse(error));
            EXPECT_EQ(errorResponse(error)->status, ErrorResponse::DownloadFailed);
            continue;
        }
        ASSERT_FALSE(error) << error->toString().toStdString();
        const QString file = response.value()->body()->toLocalFile();
        // The expected path mirrors the URL path below the documents folder, including the rest
        // prefix from the base URL.
        EXPECT_EQ(file.toStdString(), (documents + QLatin1Char('/') + c.expected).toStdString());
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("file bytes"));
        written.close();
        QFile::remove(file);
    }
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/evil.png")));
    // This is where the encoded path would have landed with a documents folder directly under
    // home: two steps up undo a and rest, the third leaves the folder.
    EXPECT_FALSE(QFile::exists(home.path() + QStringLiteral("/evil")));

    // A failed download reports 400 whatever the server answered.
    server->clearInjections();
    server->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), {}, 401, "{\"message\": \"no\"}"));
    auto failed = RequestBuilder<QUrl>(std::make_shared<TransportRequestBuilder>(ResultType::of<QUrl>(), QStringLiteral("GET"),
                                                                                 server->baseURL() + "/users/1/avatar",
                                                                                 std::nullopt, false))
                      .execute();
    const auto e = errorResponse(settle(failed));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, ErrorResponse::DownloadFailed);
    // The environment belongs to the whole process, so later tests would otherwise see a home that
    // no longer exists.
    qputenv("HOME", oldHome);
    // qgetenv() returns a null array for an unset variable. Restoring that with qputenv() would
    // define the variable as empty, so it is unset instead.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(TransportTest, URLParametersMakeAMultipartUpload)
{
    ASSERT_TRUE(logIn());
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("note.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("uploaded text");
    // Closing writes the buffered text to disk, where the upload will read it.
    file.close();
    server->clearRequests();
    server->injectFault(PbxRestServer::Fault::answer(QStringLiteral("POST"), QStringLiteral("/upload"), 204));
    // The type of the value decides the kind of part: the file URL becomes a part with a file name
    // and the file's content, while the others become plain text fields, 42 being sent as "42".
    const QVariantMap parameters{{QStringLiteral("file"), QUrl::fromLocalFile(file.fileName())},
                                 {QStringLiteral("name"), QStringLiteral("value")},
                                 {QStringLiteral("size"), 42}};
    std::shared_ptr<Progress> progress;
    auto builder = std::make_shared<TransportRequestBuilder>(ResultType::of<Void>(), QStringLiteral("POST"),
                                                             server->baseURL() + "/upload", parameters, true);
    // The callback has to be installed before execute(), and it writes to a local variable that
    // outlives the call.
    builder->setOnProgressReady([&progress](const std::shared_ptr<Progress> &p) { progress = p; });
    ASSERT_FALSE(settle(RequestBuilder<Void>(builder).execute()));
    ASSERT_TRUE(progress);
    const auto requests = server->requests();
    ASSERT_EQ(requests.size(), 1);
    const auto &r = requests.first();
    EXPECT_TRUE(r.header(QStringLiteral("Content-Type")).startsWith(QLatin1String("multipart/form-data")));
    // Counting comes before the map is filled, because parts with the same name would overwrite
    // one another there. The map makes the checks independent of the order of the parts.
    ASSERT_EQ(r.parts.size(), 3);
    QMap<QString, PbxRestServer::Request::Part> parts;
    for (const auto &part : r.parts)
        parts.insert(part.name, part);
    EXPECT_EQ(parts[QStringLiteral("file")].fileName, QStringLiteral("note.txt"));
    EXPECT_EQ(parts[QStringLiteral("file")].content, QByteArray("uploaded text"));
    EXPECT_EQ(parts[QStringLiteral("name")].content, QByteArray("value"));
    EXPECT_TRUE(parts[QStringLiteral("name")].fileName.isEmpty());
    EXPECT_EQ(parts[QStringLiteral("size")].content, QByteArray("42"));

    // A URL that is no readable file cannot be encoded: 415, nothing sent.
    server->clearRequests();
    // The https URL is not a local file, so building the body fails before anything is sent. The
    // address is never contacted.
    auto unreadable = std::make_shared<TransportRequestBuilder>(
        ResultType::of<Void>(), QStringLiteral("POST"), server->baseURL() + "/upload",
        QVariantMap{{QStringLiteral("file"), QUrl(QStringLiteral("https://example.com/x"))}}, true);
    const auto e = errorResponse(settle(RequestBuilder<Void>(unreadable).execute()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, ErrorResponse::MultipartEncoding);
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(TransportTest, ACredentialAnswersTheServersChallenge)
{
    PbxRestServer::Fault challenge;
    challenge.method = QStringLiteral("GET");
    challenge.path = QStringLiteral("/login");
    challenge.status = 401;
    challenge.headers.insert(QStringLiteral("WWW-Authenticate"), QStringLiteral("Basic realm=\"pbx\""));
    // The challenge is given once, so the repeated request gets the normal login answer.
    challenge.times = 1;
    server->injectFault(challenge);
    TolvanexAPIClientAPI::setCredential(URLCredential{QStringLiteral("alex"), QStringLiteral("pw")});
    // The builder variant is needed because a credential is switched on per request with
    // addCredential(). setCredential() alone just makes it available.
    auto builder = DefaultAPI::shared().getLoginWithRequestBuilder();
    builder.addCredential();
    ASSERT_FALSE(settle(builder.execute()));
    const auto requests = server->requests();
    // The first request goes out without the credential and is challenged; the second repeats it
    // with the Base64 form of user and password joined by a colon.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[0].hasHeader(QStringLiteral("Authorization")));
    EXPECT_EQ(requests[1].header(QStringLiteral("Authorization")),
              QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("alex:pw").toBase64()));

    // Without addCredential() the challenge is the answer.
    server->clearRequests();
    // The earlier fault was used up by its single answer and has to be injected again. The shared
    // credential is still set at this point, so the 401 shows that it is not applied unasked.
    server->injectFault(challenge);
    const auto refused = errorResponse(settle(DefaultAPI::shared().getLogin()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
}
