#include "RESTFacadeFixture.h"

#include "NotificationCenter.h"
#include "Response.h"
#include "Settings.h"
#include "TolvanexAPIClientAPI.h"
#include "TrustEvaluator.h"

namespace {

const QString TokenKey = QStringLiteral("authToken");

bool hasToken()
{
    return TolvanexAPIClientAPI::customHeaders().contains(TokenKey);
}

} // namespace

TEST_F(RESTFacadeTest, FirstCallSetsUpTheClientAndLogsInThenOnlyTheOperationFollows)
{
    const auto me = settle(api->getCurrentUser());
    ASSERT_TRUE(me.isFulfilled()) << me.error()->toString().toStdString();
    EXPECT_EQ((*me.value())->id(), UserID);
    EXPECT_EQ(requestLog(), (QStringList{"GET /login", "POST /login", "GET /users/me"}));
    EXPECT_EQ(TolvanexAPIClientAPI::basePath(), QStringLiteral("https://localhost:%1/rest").arg(rest->port()));
    EXPECT_TRUE(hasToken());
    for (const auto &request : rest->requests())
        EXPECT_EQ(request.header(QStringLiteral("X-Version")), QStringLiteral("2"));
    EXPECT_FALSE(rest->requests().last().header(TokenKey).isEmpty());

    rest->clearRequests();
    const auto id = settle(api->currentUserID());
    ASSERT_TRUE(id.isFulfilled());
    EXPECT_EQ(*id.value(), UserID);
    EXPECT_EQ(requestLog(), QStringList{"GET /users/me"});
}

TEST_F(RESTFacadeTest, BothSecretRulesLogIn)
{
    for (const QString &type : {QStringLiteral("Internal"), QStringLiteral("ActiveDirectory")}) {
        TolvanexAPIClientAPI::customHeaders().remove(TokenKey);
        restModel.loginType = type;
        rest->clearRequests();
        const auto login = settle(api->login());
        ASSERT_TRUE(login.isFulfilled()) << type.toStdString() << ": " << login.error()->toString().toStdString();
        EXPECT_TRUE(hasToken());
        const QByteArray body = rest->requests().value(1).body;
        EXPECT_EQ(body.contains(QByteArray(Password)), false) << "the password itself travelled";
        EXPECT_TRUE(settle(api->getCurrentUser()).isFulfilled()) << type.toStdString();
    }
}

TEST_F(RESTFacadeTest, AGivenPasswordTakesPrecedenceAndARefusedLoginKeepsTheToken)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    const QString token = TolvanexAPIClientAPI::customHeaders().value(TokenKey);
    const auto wrong = settle(api->login(QStringLiteral("not-the-password")));
    EXPECT_EQ(statusOf(wrong.error()), 401);
    EXPECT_EQ(TolvanexAPIClientAPI::customHeaders().value(TokenKey), token);
}

TEST_F(RESTFacadeTest, AnExpiredTokenLeadsToOneLoginAndOneRetry)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    for (const bool expire : {false, true}) {
        rest->clearRequests();
        if (expire)
            restModel.expireTokens();
        else
            rest->injectUnauthorizedOnce();
        const auto users = settle(api->getUsers());
        ASSERT_TRUE(users.isFulfilled()) << users.error()->toString().toStdString();
        EXPECT_EQ(users.value()->size(), 3u);
        EXPECT_EQ(requestLog(), (QStringList{"GET /users", "GET /login", "POST /login", "GET /users"}));
    }
}

TEST_F(RESTFacadeTest, ASecond401IsPassedOnWithoutAThirdAttempt)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    rest->clearRequests();
    auto fault =
        PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/me"), 401, R"({"message":"expired"})");
    fault.times = 2;
    rest->injectFault(fault);
    const auto me = settle(api->getCurrentUser());
    EXPECT_EQ(statusOf(me.error()), 401);
    EXPECT_EQ(requestLog(), (QStringList{"GET /users/me", "GET /login", "POST /login", "GET /users/me"}));
    EXPECT_TRUE(hasToken()) << "the token of the repeat's login stays";
}

TEST_F(RESTFacadeTest, AFailingLoginDoesNotLoop)
{
    // Without a token: the refused login is tried once more, then passed on.
    restModel.passwords.insert(QString::fromLatin1(User), QStringLiteral("changed-on-the-server"));
    const auto first = settle(api->getAccounts());
    EXPECT_EQ(statusOf(first.error()), 401);
    EXPECT_EQ(requestLog(), (QStringList{"GET /login", "POST /login", "GET /login", "POST /login"}));

    // With a stale token: the operation's 401 uses the one retry, whose login fails.
    restModel.passwords.insert(QString::fromLatin1(User), QString::fromLatin1(Password));
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    restModel.expireTokens();
    restModel.passwords.insert(QString::fromLatin1(User), QStringLiteral("changed-on-the-server"));
    rest->clearRequests();
    const auto second = settle(api->getAccounts());
    EXPECT_EQ(statusOf(second.error()), 401);
    EXPECT_EQ(requestLog(), (QStringList{"GET /accounts", "GET /login", "POST /login"}));
}

TEST_F(RESTFacadeTest, OtherFailuresAreNotRetried)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    const QString token = TolvanexAPIClientAPI::customHeaders().value(TokenKey);
    for (const int status : {403, 500}) {
        rest->clearRequests();
        rest->clearInjections();
        rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/accounts"), status));
        EXPECT_EQ(statusOf(settle(api->getAccounts()).error()), status);
        EXPECT_EQ(requestLog(), QStringList{"GET /accounts"});
        EXPECT_EQ(TolvanexAPIClientAPI::customHeaders().value(TokenKey), token);
    }
}

TEST_F(RESTFacadeTest, ErrorBodiesGiveTheTextsShown)
{
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/contacts/c-1"), 404,
                                                   R"({"message":"No such contact"})"));
    const auto contact = settle(api->getContact(QStringLiteral("c-1")));
    ASSERT_EQ(statusOf(contact.error()), 404);
    EXPECT_EQ(contact.error()->localizedDescription(), QStringLiteral("An error occurred"));
    EXPECT_EQ(contact.error()->localizedRecoverySuggestion(), QStringLiteral("No such contact"));

    rest->clearInjections();
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/accounts"), 503, "Maintenance",
                                                   QStringLiteral("text/plain")));
    const auto accounts = settle(api->getAccounts());
    EXPECT_EQ(accounts.error()->localizedRecoverySuggestion(), QStringLiteral("Maintenance (503)"));
}

TEST_F(RESTFacadeTest, TheTokenFollowsTheConnectionState)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    NotificationCenter::defaultCenter()->post(QStringLiteral("CMConnectionStateChanged"));
    EXPECT_TRUE(hasToken()) << "connected: the token stays";

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 30000));
    EXPECT_FALSE(hasToken());
    rest->clearRequests();
    const auto refused = settle(api->getTags());
    ASSERT_TRUE(refused.isRejected());
    EXPECT_EQ(RESTErrors::from(*refused.error()), RESTError::notConnected);
    EXPECT_EQ(RESTErrors::from(*settle(api->login()).error()), RESTError::notConnected);
    EXPECT_TRUE(requestLog().isEmpty());

    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(settle(api->getTags()).isFulfilled());
    EXPECT_EQ(requestLog(), (QStringList{"GET /login", "POST /login", "GET /contacts/tags"}));
}

// The REST client asks the same trust evaluator as the streams: a certificate only the user can accept is
// refused for the request at hand and the user is asked once; after an accept the next request passes.
TEST_F(RESTFacadeTest, ServerTrustIsSharedWithTheTrustEvaluator)
{
    trustRESTCertificate(false);
    int prompts = 0;
    bool accept = false;
    TrustEvaluator::setPrompt(
        [&](const QList<QSslCertificate> &, const QString &server, const QList<QSslError> &, TrustEvaluator::Result result) {
            ++prompts;
            EXPECT_EQ(server, QStringLiteral("localhost"));
            result(accept);
        });

    const auto declined = settle(api->getTags());
    EXPECT_EQ(statusOf(declined.error()), ErrorResponse::NoHTTPResponse);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return prompts == 1; }, 30000));
    EXPECT_TRUE(requestLog().isEmpty());
    TestSupport::spin(50);

    accept = true;
    EXPECT_EQ(statusOf(settle(api->getTags()).error()), ErrorResponse::NoHTTPResponse) << "asked again, not passed";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return prompts == 2; }, 30000));
    TestSupport::spin(50);
    const auto accepted = settle(api->getTags());
    EXPECT_TRUE(accepted.isFulfilled()) << accepted.error()->toString().toStdString();
    EXPECT_EQ(prompts, 2);
}

TEST_F(RESTFacadeTest, AllowInvalidCertificatesAcceptsWithoutAsking)
{
    trustRESTCertificate(false);
    int prompts = 0;
    TrustEvaluator::setPrompt(
        [&](const QList<QSslCertificate> &, const QString &, const QList<QSslError> &, TrustEvaluator::Result result) {
            ++prompts;
            result(false);
        });
    Settings::standard()->setValue(QString::fromLatin1(TrustEvaluator::AllowInvalidCertificatesKey), true);
    EXPECT_TRUE(settle(api->getTags()).isFulfilled());
    EXPECT_EQ(prompts, 0);
}
