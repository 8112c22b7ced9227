/*
 * Runs the REST facade over HTTPS against the loopback server and judges it mainly by the requests
 * that arrive there. A test makes a call through api, waits for it with settle() and compares
 * requestLog() with the exact sequence expected; injected faults and edits of restModel provoke
 * the failures. The login token lives in the REST client's process-wide headers and decides
 * whether a call is preceded by a login. Tests that are not about the login therefore log in
 * first, and clear the recorded requests before the call they examine.
 */
#include "RESTFacadeFixture.h"

#include "CertificateTrustDialog.h"
#include "ConnectionPrompts.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "Response.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TolvanexAPIClientAPI.h"
#include "TrustEvaluator.h"
#include "YXPConstants.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

// The token is an entry in the client's custom headers under this name; removing the entry puts
// the client back to not being logged in.
const QString TokenKey = QStringLiteral("authToken");

bool hasToken()
{
    return TolvanexAPIClientAPI::customHeaders().contains(TokenKey);
}

} // namespace

// SetUp() has emptied the base path and the headers, so this first call has to take the port from
// the web-server configuration and get a token before its own request can go out.
TEST_F(RESTFacadeTest, FirstCallSetsUpTheClientAndLogsInThenOnlyTheOperationFollows)
{
    const auto me = settle(api->getCurrentUser());
    ASSERT_TRUE(me.isFulfilled()) << me.error()->toString().toStdString();
    EXPECT_EQ((*me.value())->id(), UserID);
    EXPECT_EQ(requestLog(), (QStringList{"GET /login", "POST /login", "GET /users/me"}));
    EXPECT_EQ(TolvanexAPIClientAPI::basePath(), QStringLiteral("https://localhost:%1/rest").arg(rest->port()));
    EXPECT_TRUE(hasToken());
    // The version header is already on the two login requests, which are sent before there is a
    // token.
    for (const auto &request : rest->requests())
        EXPECT_EQ(request.header(QStringLiteral("X-Version")), QStringLiteral("2"));
    EXPECT_FALSE(rest->requests().last().header(TokenKey).isEmpty());

    // With the token in place, the second call costs one request.
    rest->clearRequests();
    const auto id = settle(api->currentUserID());
    ASSERT_TRUE(id.isFulfilled());
    EXPECT_EQ(*id.value(), UserID);
    EXPECT_EQ(requestLog(), QStringList{"GET /users/me"});
}

TEST_F(RESTFacadeTest, BothSecretRulesLogIn)
{
    QStringList logged;
    // The handler collects messages of all levels from here on, so both logins and the calls after
    // them are covered by the check at the end.
    const int logHandler = Log::addHandler(Log::Level::Verbose, [&](Log::Level, const QString &message, const char *,
                                                                    const char *, int) { logged.append(message); });
    for (const QString &type : {QStringLiteral("Internal"), QStringLiteral("ActiveDirectory")}) {
        // Without this the second round would start with the first round's token, and hasToken()
        // would prove nothing about its login.
        TolvanexAPIClientAPI::customHeaders().remove(TokenKey);
        restModel.loginType = type;
        rest->clearRequests();
        const auto login = settle(api->login());
        ASSERT_TRUE(login.isFulfilled()) << type.toStdString() << ": " << login.error()->toString().toStdString();
        EXPECT_TRUE(hasToken());
        // Request 0 is GET /login, request 1 is the POST /login that carries the secret.
        const QByteArray body = rest->requests().value(1).body;
        EXPECT_EQ(body.contains(QByteArray(Password)), false) << "the password itself travelled";
        EXPECT_TRUE(settle(api->getCurrentUser()).isFulfilled()) << type.toStdString();
    }
    // Nothing secret reaches the log: the password, the secrets sent, the token.
    Log::flush();
    // The handler writes into a local list, so it has to go before the list does, and after the
    // flush, so that messages still pending are in the list.
    Log::removeHandler(logHandler);
    // This is the token from the last round of the loop.
    const QString token = TolvanexAPIClientAPI::customHeaders().value(TokenKey);
    for (const QString &message : logged) {
        EXPECT_FALSE(message.contains(QString::fromLatin1(Password))) << message.toStdString();
        EXPECT_FALSE(message.contains(token)) << message.toStdString();
    }
}

TEST_F(RESTFacadeTest, AGivenPasswordTakesPrecedenceAndARefusedLoginKeepsTheToken)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    const QString token = TolvanexAPIClientAPI::customHeaders().value(TokenKey);
    // The connection's own password would have been accepted, so the 401 shows that the argument
    // was the one used.
    const auto wrong = settle(api->login(QStringLiteral("not-the-password")));
    EXPECT_EQ(statusOf(wrong.error()), 401);
    EXPECT_EQ(TolvanexAPIClientAPI::customHeaders().value(TokenKey), token);
}

TEST_F(RESTFacadeTest, AnExpiredTokenLeadsToOneLoginAndOneRetry)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    // Two ways to the same 401: in the first round the server refuses one request although the
    // token is good, in the second the token really has expired. The facade has to react alike,
    // with the refused request, the two login requests and the request once more.
    for (const bool expire : {false, true}) {
        rest->clearRequests();
        if (expire)
            restModel.expireTokens();
        else
            rest->injectUnauthorizedOnce();
        const auto users = settle(api->getUsers());
        ASSERT_TRUE(users.isFulfilled()) << users.error()->toString().toStdString();
        EXPECT_EQ(users.value()->size(), size_t(restModel.users().all().size()));
        EXPECT_EQ(requestLog(), (QStringList{"GET /users", "GET /login", "POST /login", "GET /users"}));
    }
}

TEST_F(RESTFacadeTest, ASecond401IsPassedOnWithoutAThirdAttempt)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    rest->clearRequests();
    auto fault =
        PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/me"), 401, R"({"message":"expired"})");
    // Two answers cover the first attempt and its repeat. With one, the repeat would succeed and
    // the test would not reach the second 401. The login in between is not touched, since the
    // fault is bound to GET /users/me.
    fault.times = 2;
    rest->injectFault(fault);
    const auto me = settle(api->getCurrentUser());
    EXPECT_EQ(statusOf(me.error()), 401);
    // The sequence is the 401, a login that succeeds, the second 401, and then nothing more.
    EXPECT_EQ(requestLog(), (QStringList{"GET /users/me", "GET /login", "POST /login", "GET /users/me"}));
    EXPECT_TRUE(hasToken()) << "the token of the repeat's login stays";
}

TEST_F(RESTFacadeTest, AFailingLoginDoesNotLoop)
{
    // Without a token: the refused login is tried once more, then passed on.
    restModel.passwords.insert(QString::fromLatin1(User), QStringLiteral("changed-on-the-server"));
    const auto first = settle(api->getAccounts());
    EXPECT_EQ(statusOf(first.error()), 401);
    // GET /accounts is missing because no token was ever obtained. Each attempt at logging in is a
    // GET and a POST, so two attempts make four requests.
    EXPECT_EQ(requestLog(), (QStringList{"GET /login", "POST /login", "GET /login", "POST /login"}));

    // With a stale token: the operation's 401 uses the one retry, whose login fails.
    restModel.passwords.insert(QString::fromLatin1(User), QString::fromLatin1(Password));
    // The right password is back for this one login, to get a token that can then go stale. The
    // order matters: expire the token first, then change the password, so that the operation is
    // refused and the login after it as well.
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    restModel.expireTokens();
    restModel.passwords.insert(QString::fromLatin1(User), QStringLiteral("changed-on-the-server"));
    rest->clearRequests();
    const auto second = settle(api->getAccounts());
    EXPECT_EQ(statusOf(second.error()), 401);
    // One login instead of two: the 401 of the operation has already used up the retry, so the
    // refused login is final.
    EXPECT_EQ(requestLog(), (QStringList{"GET /accounts", "GET /login", "POST /login"}));
}

TEST_F(RESTFacadeTest, OtherFailuresAreNotRetried)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    const QString token = TolvanexAPIClientAPI::customHeaders().value(TokenKey);
    for (const int status : {403, 500}) {
        rest->clearRequests();
        // Removes the fault of the round before, so that the 403 cannot answer in place of the
        // 500.
        rest->clearInjections();
        rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/accounts"), status));
        EXPECT_EQ(statusOf(settle(api->getAccounts()).error()), status);
        EXPECT_EQ(requestLog(), QStringList{"GET /accounts"});
        // A 403 or a 500 says nothing against the token, which has to survive for the calls that
        // follow.
        EXPECT_EQ(TolvanexAPIClientAPI::customHeaders().value(TokenKey), token);
    }
}

TEST_F(RESTFacadeTest, ErrorBodiesGiveTheTextsShown)
{
    // A JSON body with a message is shown as that message alone, under a general description.
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/contacts/c-1"), 404,
                                                   R"({"message":"No such contact"})"));
    const auto contact = settle(api->getContact(QStringLiteral("c-1")));
    ASSERT_EQ(statusOf(contact.error()), 404);
    EXPECT_EQ(contact.error()->localizedDescription(), QStringLiteral("An error occurred"));
    EXPECT_EQ(contact.error()->localizedRecoverySuggestion(), QStringLiteral("No such contact"));

    rest->clearInjections();
    // A body that is not JSON is shown as its text with the status behind it, here "Maintenance
    // (503)".
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/accounts"), 503, "Maintenance",
                                                   QStringLiteral("text/plain")));
    const auto accounts = settle(api->getAccounts());
    EXPECT_EQ(accounts.error()->localizedRecoverySuggestion(), QStringLiteral("Maintenance (503)"));
}

TEST_F(RESTFacadeTest, TheTokenFollowsTheConnectionState)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    // A notification alone must not cost the token: the connection is still up when this one is
    // posted.
    NotificationCenter::defaultCenter()->post(QStringLiteral("CMConnectionStateChanged"));
    EXPECT_TRUE(hasToken()) << "connected: the token stays";

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }, 30000));
    EXPECT_FALSE(hasToken());
    rest->clearRequests();
    // Without a connection, calls are refused with notConnected before anything is sent, an
    // explicit login() included. The empty request log below covers both.
    const auto refused = settle(api->getTags());
    ASSERT_TRUE(refused.isRejected());
    EXPECT_EQ(RESTErrors::from(*refused.error()), RESTError::notConnected);
    EXPECT_EQ(RESTErrors::from(*settle(api->login()).error()), RESTError::notConnected);
    EXPECT_TRUE(requestLog().isEmpty());

    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(settle(api->getTags()).isFulfilled());
    // The earlier token is not brought back by the new connection: the first call logs in to the
    // REST server again.
    EXPECT_EQ(requestLog(), (QStringList{"GET /login", "POST /login", "GET /contacts/tags"}));
}

// The REST client asks the same trust evaluator as the streams. A certificate only the user can accept holds the
// request's handshake until the user has answered (here a while later, as a person would): a refusal fails the
// request and is not remembered; an acceptance lets the request that asked through, and later ones without a
// question. Calls that meet the question while it is open wait for the same answer.
TEST_F(RESTFacadeTest, ServerTrustIsSharedWithTheTrustEvaluator)
{
    // Takes away the trust in the REST certificate alone. The chat server's stays trusted, so the
    // connection made in SetUp() is not affected.
    trustRESTCertificate(false);
    int prompts = 0;
    bool accept = false;
    TrustEvaluator::setPrompt(
        [&](const QList<QSslCertificate> &, const QString &server, const QList<QSslError> &, TrustEvaluator::Result result) {
            ++prompts;
            EXPECT_EQ(server, QStringLiteral("localhost"));
            // The answer is captured by value when the question is asked, so changing accept later
            // affects the next question and not one already open. The delay keeps the question
            // open long enough for a second call to meet it.
            QTimer::singleShot(300, [result, accept] { result(accept); });
        });

    const auto declined = settle(api->getTags());
    // No HTTP status exists because the handshake never finished. For the same reason not even GET
    // /login is in the log.
    EXPECT_EQ(statusOf(declined.error()), ErrorResponse::NoHTTPResponse);
    EXPECT_EQ(prompts, 1);
    EXPECT_TRUE(requestLog().isEmpty());
    EXPECT_FALSE(TrustEvaluator::acceptedCertificatePEM(QStringLiteral("localhost"))) << "a refusal is not remembered";

    accept = true;
    // Both calls are started before either is awaited; awaiting the first here would leave the
    // second with nothing to wait for.
    const auto tags = api->getTags();
    const auto users = api->getUsers();
    const auto acceptedTags = settle(tags);
    const auto acceptedUsers = settle(users);
    EXPECT_TRUE(acceptedTags.isFulfilled()) << acceptedTags.error()->toString().toStdString();
    EXPECT_TRUE(acceptedUsers.isFulfilled()) << acceptedUsers.error()->toString().toStdString();
    // One question from the refused call and one shared by these two.
    EXPECT_EQ(prompts, 2) << "one question for both calls";
    EXPECT_TRUE(TrustEvaluator::acceptedCertificatePEM(QStringLiteral("localhost")).has_value());
    const auto later = settle(api->getTags());
    EXPECT_TRUE(later.isFulfilled()) << later.error()->toString().toStdString();
    EXPECT_EQ(prompts, 2);
}

// The trust question holds a request for as long as the user takes to answer it: the request's time-out (short
// here) stands still while the question is open and runs afresh from the answer on. An acceptance given after the
// time-out has long passed lets the request through; a server that stays silent after the answer still fails it.
TEST_F(RESTFacadeTest, ARequestWaitsForTheUsersTrustAnswerAndItsTimeOutRunsFromTheAnswer)
{
    // Short for a test, and long enough for a loaded machine to connect, shake hands and answer within it: the
    // time-out also runs before the question and after the answer.
    constexpr int TimeoutMs = 3000;
    ConnectionPrompts prompts;
    const int savedTimeout = TolvanexAPIClientAPI::transferTimeoutMs();
    // Serves as a scope guard: a shared_ptr made with a deleter runs it even for a null pointer,
    // whichever way the test is left. It is declared after prompts and so runs before prompts is
    // destroyed, which takes the pointer out of the registry in time.
    const std::shared_ptr<void> restore(nullptr, [this, savedTimeout](void *) {
        rest->clearInjections();
        ServiceRegistry::setConnectionPrompts(nullptr);
        TolvanexAPIClientAPI::setTransferTimeoutMs(savedTimeout);
    });
    TolvanexAPIClientAPI::setTransferTimeoutMs(TimeoutMs);
    ServiceRegistry::setConnectionPrompts(&prompts);
    // An empty prompt leaves the question to the registered ConnectionPrompts, so a real dialog
    // appears that the code below can find and click.
    TrustEvaluator::setPrompt({});
    trustRESTCertificate(false);

    for (const bool silentServer : {false, true}) {
        SCOPED_TRACE(silentServer ? "a silent server" : "a server that answers");
        // A first request to a host not yet judged: fresh connections, a fresh question.
        TrustEvaluator::clearExceptions();
        TolvanexAPIClientAPI::setServerTrustPolicyManager(nullptr);
        // Without a token the call has to begin with GET /login, the request that the silent round
        // holds back.
        TolvanexAPIClientAPI::customHeaders().remove(TokenKey);
        rest->clearInjections();
        if (silentServer) {
            auto silence = PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/login"), 0);
            // Ten minutes are far beyond both the three-second time-out and the thirty seconds
            // that settle() waits, so the answer cannot arrive while the test is looking.
            silence.delayMs = 10 * 60 * 1000;
            silence.times = 1;
            rest->injectFault(silence);
        }
        // The user, while the question holds the request: reads it for longer than the time-out (a timer started
        // when it shows, of twice the interval, ends after the request's own would have: timers end in the order of
        // their ends), then clicks Continue.
        decltype(api->getTags()) tags;
        // Becomes null by itself if the dialog is destroyed. Used as the context of the timer
        // below, it also keeps the click from running on a dialog that is gone; clicked then stays
        // false and the test reports it.
        QPointer<CertificateTrustDialog> question;
        bool failedWhileDeciding = false;
        bool clicked = false;
        QTimer user;
        // Looks for the dialog every 10 ms while the event loop runs, because nothing hands the
        // test a pointer to it. Once found, the timer is stopped, so there is one click per round.
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (question)
                return;
            for (QWidget *window : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<CertificateTrustDialog *>(window); dialog && dialog->isVisible())
                    question = dialog;
            if (!question)
                return;
            user.stop();
            // Six seconds of reading against a time-out of three. If the time-out ran on during
            // the question, the request would have failed by the time this fires.
            QTimer::singleShot(2 * TimeoutMs, question, [&] {
                // Has to be read before the click: afterwards a rejection could also come from the
                // silent server.
                failedWhileDeciding = tags.isRejected();
                QTest::mouseClick(question->acceptButton(), Qt::LeftButton);
                clicked = true;
            });
        });
        user.start(10);
        tags = api->getTags();
        // The thirty seconds allowed by settle() have to hold the six seconds of reading plus the
        // time-out before and after them. Raising TimeoutMs a lot would break this.
        const auto answered = settle(tags);
        EXPECT_TRUE(clicked) << "no trust question";
        EXPECT_FALSE(failedWhileDeciding) << "the request failed while the user was deciding";
        if (silentServer) {
            // The time-out that starts afresh with the answer ends this request, so there is no
            // HTTP status.
            EXPECT_EQ(statusOf(answered.error()), ErrorResponse::NoHTTPResponse);
        } else {
            EXPECT_TRUE(answered.isFulfilled()) << answered.error()->toString().toStdString();
            // Looks at the end of the log alone, since this test does not clear the recorded
            // requests.
            EXPECT_EQ(requestLog().mid(requestLog().size() - 3),
                      (QStringList{"GET /login", "POST /login", "GET /contacts/tags"}));
        }
    }
}

TEST_F(RESTFacadeTest, AllowInvalidCertificatesAcceptsWithoutAsking)
{
    trustRESTCertificate(false);
    int prompts = 0;
    // This prompt counts and refuses. If the setting were ignored, the call would fail and the
    // counter would show why.
    TrustEvaluator::setPrompt(
        [&](const QList<QSslCertificate> &, const QString &, const QList<QSslError> &, TrustEvaluator::Result result) {
            ++prompts;
            result(false);
        });
    // The setting is stored in the program's standard settings; TearDown() removes it again so
    // that later tests do check certificates.
    Settings::standard()->setValue(QString::fromLatin1(TrustEvaluator::AllowInvalidCertificatesKey), true);
    EXPECT_TRUE(settle(api->getTags()).isFulfilled());
    EXPECT_EQ(prompts, 0);
}

namespace {

// Reduces a promise of any type to its error, or to nothing when it succeeded. That lets calls
// with different results share the one function type in the table of cases.
template <typename T>
std::optional<Error> outcome(const Promise<T> &promise)
{
    EXPECT_TRUE(TestSupport::waitFor(promise, 30000));
    return promise.isFulfilled() ? std::nullopt : promise.error();
}

} // namespace

// Every facade call sends its one operation; the query parameters of the list calls are fixed by the facade.
TEST_F(RESTFacadeTest, EachCallSendsItsOperation)
{
    // The login and the two fetches come before the table, so each case shows its own request and
    // nothing else. The contact and the keys fetched here are what the PUT cases send back.
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    const auto contact = settle(api->getContact(QStringLiteral("c-1")));
    ASSERT_TRUE(contact.isFulfilled());
    const auto keys = settle(api->getFunctionKeys(QStringLiteral("0")));
    ASSERT_TRUE(keys.isFulfilled());

    struct Case {
        const char *name;
        std::function<std::optional<Error>()> call;
        const char *request;
    };
    // The cases share one server model, so the order counts: deleteContact comes last because
    // earlier cases read and write the same contact c-1. The search term has two letters because a
    // single letter would send no request.
    const std::vector<Case> cases = {
        {"getTags", [&] { return outcome(api->getTags()); }, "GET /contacts/tags"},
        {"getContacts", [&] { return outcome(api->getContacts(QStringLiteral("t-1"), QStringLiteral("ab"), 2)); },
         "GET /contacts"},
        {"getContact", [&] { return outcome(api->getContact(QStringLiteral("c-1"))); }, "GET /contacts/c-1"},
        {"putContact", [&] { return outcome(api->putContact(*contact.value())); }, "PUT /contacts/c-1"},
        {"getEmptyContact", [&] { return outcome(api->getEmptyContact()); }, "GET /contacts/scheme"},
        {"getUser", [&] { return outcome(api->getUser(1)); }, "GET /users/1"},
        {"getCurrentUser", [&] { return outcome(api->getCurrentUser()); }, "GET /users/me"},
        {"currentUserID", [&] { return outcome(api->currentUserID()); }, "GET /users/me"},
        {"getUsers", [&] { return outcome(api->getUsers()); }, "GET /users"},
        {"listPhoneNumberAssignments", [&] { return outcome(api->listPhoneNumberAssignments(1)); },
         "GET /users/1/phonenumberconfig/phonenumbers/"},
        {"getAccounts", [&] { return outcome(api->getAccounts()); }, "GET /accounts"},
        {"getFunctionKeys", [&] { return outcome(api->getFunctionKeys(QStringLiteral("0"))); }, "GET /functionkeysets/0/"},
        {"updateFunctionKeySet", [&] { return outcome(api->updateFunctionKeySet(QStringLiteral("0"), *keys.value())); },
         "PUT /functionkeysets/0/"},
        {"getPhonesForFunctionKeySet", [&] { return outcome(api->getPhonesForFunctionKeySet(QStringLiteral("0"))); },
         "GET /functionkeysets/0/phones"},
        {"putFunctionKeySetOnPhone",
         [&] { return outcome(api->putFunctionKeySetOnPhone(QStringLiteral("0"), QStringLiteral("SIP/2002"))); },
         "PUT /functionkeysets/0/phone"},
        {"getEditFunctionKeyDefaults", [&] { return outcome(api->getEditFunctionKeyDefaults()); },
         "GET /functionkeysets/edit/defaults"},
        {"deleteContact", [&] { return outcome(api->deleteContact(QStringLiteral("c-1"))); }, "DELETE /contacts/c-1"},
    };
    for (const Case &c : cases) {
        rest->clearRequests();
        const auto error = c.call();
        EXPECT_FALSE(error) << c.name << ": " << error->toString().toStdString();
        // The whole log is compared, so an additional request fails a case just as a wrong one
        // does.
        EXPECT_EQ(requestLog(), QStringList{QString::fromLatin1(c.request)}) << c.name;
    }
}

TEST_F(RESTFacadeTest, ContactSearchParameters)
{
    using Items = QList<QPair<QString, QString>>;
    // Appends the four parameters that go with each contact search sent here; a case lists just
    // what it adds to them.
    const auto fixed = [](Items items) {
        return items + Items{{"page", "0"}, {"pagesize", "50"}, {"sort", "familyname"}, {"sortdirection", "ASC"}};
    };
    // Tag and term differ in how they treat emptiness: an empty tag counts as no tag and is left
    // out, while an empty term is still sent, as "searchTerms=".
    struct Case {
        const char *name;
        std::optional<QString> tag;
        std::optional<QString> term;
        Items items;
    } cases[] = {
        {"tag and two letters", QStringLiteral("t-1"), QStringLiteral("ab"), fixed({{"tags", "t-1"}, {"searchTerms", "ab"}})},
        {"empty term", std::nullopt, QStringLiteral(""), fixed({{"searchTerms", ""}})},
        {"neither", std::nullopt, std::nullopt, fixed({})},
        {"empty tag", QString(), std::nullopt, fixed({})},
    };
    for (const Case &c : cases) {
        rest->clearRequests();
        ASSERT_TRUE(settle(api->getContacts(c.tag, c.term, 0)).isFulfilled()) << c.name;
        auto items = rest->requests().last().queryItems;
        auto expected = c.items;
        // Both lists are sorted because the order of query parameters does not matter here.
        std::sort(items.begin(), items.end());
        std::sort(expected.begin(), expected.end());
        // Joined into one line such as "page=0&pagesize=50", so a mismatch can be read directly in
        // the failure message.
        const auto text = [](const Items &list) {
            QStringList out;
            for (const auto &[key, value] : list)
                out.append(key + QLatin1Char('=') + value);
            return out.join(QLatin1Char('&')).toStdString();
        };
        EXPECT_EQ(text(items), text(expected)) << c.name;
    }

    rest->clearRequests();
    // A term of one letter is answered by the facade itself with an empty page; the empty log
    // shows that the server was not asked.
    const auto one = settle(api->getContacts(std::nullopt, QStringLiteral("a"), 0));
    ASSERT_TRUE(one.isFulfilled());
    EXPECT_TRUE((*one.value())->contacts().empty());
    EXPECT_TRUE(requestLog().isEmpty());
}

// The server finds numbers as numbers: by their digits, whatever they are written with, in national or international
// form, in its address book as the dial field's suggestions ask it (REST) and as the function keys' search asks it
// (RPC): one book behind both. Names and internal numbers are found as before.
TEST_F(RESTFacadeTest, ContactSearchFindsNumbersByTheirDigitsOverRestAndRpc)
{
    // Among the book's contacts: c-3 Hannah Schulz (030 5550300, internal 210), c-4 Bernd Anders (030 5550400),
    // c-5 Fax Only (fax 030 5550500). Each found contact as its ID and number.
    const QString all = QStringLiteral("c-3 030 5550300, c-4 030 5550400, c-5 030 5550500");
    // All three numbers start with the digits 0305550, so a search of just these finds all of
    // them. "0049 30 555 04" stands for 03055504 in national form, which fits 0305550400 alone.
    // The same digits behind +44 belong to another country and find nothing. "210" matches the
    // internal number of c-3, yet the row still shows the contact's first number.
    const struct {
        const char *search;
        QString found;
    } cases[] = {
        {"0305550", all},
        {"+49305550", all},
        {"030 5550", all},
        {"0049 30 555 04", QStringLiteral("c-4 030 5550400")},
        {"(030) 5550-500", QStringLiteral("c-5 030 5550500")},
        {"5550400", QStringLiteral("c-4 030 5550400")},
        {"+44 305550", QString()},
        {"0305551", QString()},
        {"Anders", QStringLiteral("c-4 030 5550400")},
        {"210", QStringLiteral("c-3 030 5550300")},
    };
    // As the dial field's suggestions ask: the page's rows, each with its first number.
    const auto byRest = [&](const QString &search) {
        QStringList found;
        const auto page = settle(api->getContacts(std::nullopt, search, 0));
        EXPECT_TRUE(page.isFulfilled()) << search.toStdString();
        // EXPECT does not end the function, so the return keeps a rejected promise from being
        // read. ASSERT cannot be used here, as it needs a function that returns nothing.
        if (!page.isFulfilled())
            return QString();
        for (const auto &row : (*page.value())->contacts()) {
            QString number;
            // Takes the first number that is not empty. For c-5 this is the fax number, the one
            // number it has.
            for (const QString &value : row->phoneNumberValues())
                if (number.isEmpty() && !value.isEmpty())
                    number = value;
            found.append(row->id() + QLatin1Char(' ') + number);
        }
        // Sorted by ID, so that the order in which the server lists its rows plays no part. The
        // RPC side below does the same, which makes both texts comparable with one expected value.
        found.sort();
        return found.join(QStringLiteral(", "));
    };
    // As the function keys' search asks: the book's contacts among the keys found.
    const auto byRpc = [&](const QString &search) {
        QStringList found;
        bool done = false;
        // The result arrives through a callback that writes into locals by reference, so the
        // function has to wait for done before it returns.
        manager->YXPModule()->searchFuncitonKeys(
            search, QStringLiteral("search-1"), [&](const QVariant &result, const Error &error) {
                EXPECT_TRUE(error.isNull()) << error.toString().toStdString();
                // The result list is a map from key to record; the loop runs over its values.
                for (const QVariant &key : result.toMap().value(YXPFunctionKeySearchResultKeyResultList).toMap()) {
                    const QString id = key.toMap().value(YXPFunctionKeyKeyID).toString();
                    // The search also covers the user's own function keys. Contacts are recognised
                    // by their prefix of eight characters, which is cut off: "contact-c-3" becomes
                    // "c-3".
                    if (id.startsWith(QLatin1String("contact-")))
                        found.append(id.mid(8) + QLatin1Char(' ') + key.toMap().value(YXPFunctionKeyKeyPhoneNumber).toString());
                }
                done = true;
            });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }, 30000)) << search.toStdString();
        found.sort();
        return found.join(QStringLiteral(", "));
    };
    for (const auto &c : cases) {
        EXPECT_EQ(byRest(QString::fromUtf8(c.search)).toStdString(), c.found.toStdString()) << c.search;
        EXPECT_EQ(byRpc(QString::fromUtf8(c.search)).toStdString(), c.found.toStdString()) << c.search;
    }

    // The user's own keys are found by their numbers' digits too (Robin Miller's +49301234002).
    bool done = false;
    QVariantMap keys;
    // The national form with spaces gives 0301234002, the same number as +49301234002. Since all
    // keys found are joined below, a second hit would also fail the test.
    manager->YXPModule()->searchFuncitonKeys(QStringLiteral("030 1234 002"), QStringLiteral("search-2"),
                                             [&](const QVariant &result, const Error &) {
                                                 keys = result.toMap().value(YXPFunctionKeySearchResultKeyResultList).toMap();
                                                 done = true;
                                             });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return done; }, 30000));
    EXPECT_EQ(keys.keys().join(QStringLiteral(", ")).toStdString(), "fk1");
}

// Changes made through the facade are what the server serves afterwards.
TEST_F(RESTFacadeTest, ChangesRoundTripThroughTheServer)
{
    // A user record.
    const auto me = settle(api->getCurrentUser());
    ASSERT_TRUE(me.isFulfilled());
    const User::Ptr changed = (*me.value())->copy();
    // The change is made on a copy and then read back from the server by ID, so the check cannot
    // be met by the local object.
    changed->setFirstName(QStringLiteral("Renamed"));
    ASSERT_FALSE(outcome(api->putUser(changed)));
    EXPECT_EQ((*settle(api->getUser(UserID)).value())->firstName(), QStringLiteral("Renamed"));
    // Without an ID the record goes to the user path with -1, and the server's refusal comes back.
    const User::Ptr idless = changed->copy();
    // A missing ID does not stop the call on this side; the request goes out for user -1, and the
    // caller sees the server's 404.
    idless->setId(std::nullopt);
    rest->clearRequests();
    EXPECT_EQ(statusOf(outcome(api->putUser(idless))), 404);
    EXPECT_EQ(requestLog(), QStringList{"PUT /users/-1"});

    // A new contact from the scheme; the server answers the creation.
    const auto empty = settle(api->getEmptyContact());
    ASSERT_TRUE(empty.isFulfilled());
    EXPECT_TRUE((*empty.value())->isEditable());
    EXPECT_TRUE((*empty.value())->tags().empty());
    // The scheme yields a contact without an ID, which is what marks it as one still to be
    // created.
    EXPECT_FALSE((*empty.value())->id());
    // Counted in the server's own data, since the call's success alone would not show that a
    // contact was stored.
    const std::size_t before = restModel.data["contacts"].size();
    ASSERT_FALSE(outcome(api->postContact(*empty.value())));
    EXPECT_EQ(restModel.data["contacts"].size(), before + 1);

    // A creation answered without a body counts as done.
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("POST"), QStringLiteral("/contacts"), 201, {}));
    EXPECT_FALSE(outcome(api->postContact(*empty.value())));
    // Lifted before the next calls, so that no later creation gets the prepared answer.
    rest->clearInjections();

    // Deleting a contact.
    ASSERT_FALSE(outcome(api->deleteContact(QStringLiteral("c-1"))));
    EXPECT_EQ(statusOf(outcome(api->getContact(QStringLiteral("c-1")))), 404);

    // The function-key set, also emptied.
    const auto keys = settle(api->getFunctionKeys(QStringLiteral("0")));
    ASSERT_TRUE(keys.isFulfilled());
    const FunctionKey::List all = *keys.value();
    // With at least two keys, the shortened set is not empty yet. Shortening and emptying are thus
    // separate cases.
    ASSERT_GE(all.size(), 2u);
    const FunctionKey::List fewer(all.begin(), all.end() - 1);
    ASSERT_FALSE(outcome(api->updateFunctionKeySet(QStringLiteral("0"), fewer)));
    EXPECT_EQ(settle(api->getFunctionKeys(QStringLiteral("0"))).value()->size(), fewer.size());
    rest->clearRequests();
    ASSERT_FALSE(outcome(api->updateFunctionKeySet(QStringLiteral("0"), {})));
    // An empty set has to travel as an empty JSON array; a missing body would not tell the server
    // to clear the set.
    EXPECT_EQ(rest->requests().last().body.trimmed(), QByteArray("[]"));
    EXPECT_TRUE(settle(api->getFunctionKeys(QStringLiteral("0"))).value()->empty());

    // The copy of the set to a phone.
    EXPECT_EQ(*settle(api->getPhonesForFunctionKeySet(QStringLiteral("0"))).value(),
              (QStringList{QStringLiteral("SIP/2001"), QStringLiteral("SIP/2002")}));
    rest->clearRequests();
    ASSERT_FALSE(outcome(api->putFunctionKeySetOnPhone(QStringLiteral("0"), QStringLiteral("SIP/2002"))));
    // The target phone is named in the query, while the path names just the set.
    EXPECT_EQ(rest->requests().last().queryItems, (QList<QPair<QString, QString>>{{"phone", "SIP/2002"}}));
}

TEST_F(RESTFacadeTest, AvatarUploadSendsItsOwnRequestWithoutRetry)
{
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    // Sixteen hex digits give 8 bytes, and with 64 more the upload has 72. They are binary and not
    // text, so any conversion on the way would show in the comparisons.
    const QByteArray image = QByteArray::fromHex("89504e470d0a1a0a") + QByteArray(64, '\x01');
    rest->clearRequests();
    const auto uploaded = outcome(api->uploadAvatar(UserID, image));
    ASSERT_FALSE(uploaded) << uploaded->toString().toStdString();
    ASSERT_EQ(requestLog(), QStringList{QStringLiteral("PUT /users/%1/avatar").arg(UserID)});
    const auto sent = rest->requests().last();
    // The image travels as raw bytes. The Base64 form below is how the server's model stores it,
    // under the user's ID written as text.
    EXPECT_EQ(sent.body, image);
    EXPECT_EQ(QByteArray::fromBase64(
                  QByteArray::fromStdString(restModel.data["avatarImages"][std::to_string(UserID)].get<std::string>())),
              image);
    // The upload builds its own request, so the token and the version header are checked here
    // separately from the other operations.
    EXPECT_EQ(sent.header(QStringLiteral("authToken")), TolvanexAPIClientAPI::customHeaders().value(TokenKey));
    EXPECT_EQ(sent.header(QStringLiteral("X-Version")), QStringLiteral("2"));

    // A 401 fails the upload: no login, no second attempt.
    rest->clearRequests();
    // The same single refusal that makes other calls log in and repeat. Here it ends the upload,
    // and the error has the facade's own upload domain with the HTTP status as its code.
    rest->injectUnauthorizedOnce();
    const auto error = outcome(api->uploadAvatar(UserID, image));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), TVXRESTAPI::UploadErrorDomain);
    EXPECT_EQ(error->code(), 401);
    EXPECT_EQ(requestLog(), QStringList{QStringLiteral("PUT /users/%1/avatar").arg(UserID)});
}

TEST_F(RESTFacadeTest, CreationAfterAStaleTokenAndAnEmptyScheme)
{
    // Changed before the first request, so the scheme is served without blocks. The next test gets
    // the full scheme back, since SetUp() resets the model.
    restModel.data["contactsScheme"]["detailBlocks"] = nlohmann::json::array();
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    rest->clearRequests();
    rest->injectUnauthorizedOnce();
    const auto empty = settle(api->getEmptyContact());
    ASSERT_TRUE(empty.isFulfilled());
    // An empty block list is a valid scheme: the contact is still made, is editable and can be
    // posted below.
    EXPECT_TRUE((*empty.value())->blocks().empty());
    EXPECT_TRUE((*empty.value())->isEditable());
    EXPECT_EQ(requestLog(), (QStringList{"GET /contacts/scheme", "GET /login", "POST /login", "GET /contacts/scheme"}));

    rest->clearRequests();
    // The repeat after a 401 applies to a creation as well, so POST /contacts appears twice, with
    // the login between the two. The first was refused and so created nothing.
    rest->injectUnauthorizedOnce();
    EXPECT_FALSE(outcome(api->postContact(*empty.value())));
    EXPECT_EQ(requestLog(), (QStringList{"POST /contacts", "GET /login", "POST /login", "POST /contacts"}));
}
