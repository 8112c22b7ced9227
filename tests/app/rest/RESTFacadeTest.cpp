// The facade's rules that need no server: errors and their texts, the base path, the login secret, refusals
// while not connected.
#include "RESTError.h"
#include "Response.h"
#include "ServiceRegistry.h"
#include "TVXRESTAPI.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

// Checks the REST layer inside the test process, mostly by running tables of inputs against
// expected results. The error helpers, the base path and the login secret are called as plain
// functions, while the last test builds a TVXRESTAPI and inspects the promises it returns. Two
// static calls change shared state and are not undone here: one installs the error texts, the
// other sets the connection manager to null. Each test that relies on such a call makes it first,
// so the tests can run in any order.
TEST(RESTErrorTest, ErrorObjectsCarryTheDomainAndRawValue)
{
    // The range 0 to 4 is the whole set of raw values, because 5 and -1 are refused below. A new
    // error value means moving both this bound and the check for 5.
    for (int raw = 0; raw <= 4; ++raw) {
        const auto error = RESTErrors::fromRawValue(raw);
        ASSERT_TRUE(error);
        const Error object = RESTErrors::toError(*error);
        EXPECT_EQ(object.domain(), QStringLiteral("Tolvanex_Client.RESTError"));
        EXPECT_EQ(object.code(), raw);
        // Closes the round trip: raw value to enum, enum to Error, and Error back to the same enum
        // value.
        EXPECT_EQ(RESTErrors::from(object), error);
    }
    EXPECT_FALSE(RESTErrors::fromRawValue(5));
    EXPECT_FALSE(RESTErrors::fromRawValue(-1));
    // Code 1 is a valid raw value, so only the foreign domain can cause this refusal.
    EXPECT_FALSE(RESTErrors::from(Error(QStringLiteral("Other"), 1)));
}

// Pins the order in which a text is chosen. With a message present, a known code gives its fixed
// text and anything else gives the message itself. Without a usable message the raw body is shown
// with the status in brackets, even if the code is known: "Service down" with 503 becomes "Service
// down (503)". A missing body or one that is not UTF-8 gives no suggestion.
TEST(RESTErrorTest, RecoverySuggestionFromTheErrorBody)
{
    const QString email = QStringLiteral("The specified email address was not accepted by the server.");
    struct Case {
        const char *name;
        int status;
        // Absent and empty are different inputs: no body yields no suggestion, while an empty body
        // with 502 still yields " (502)", leading space included.
        std::optional<QByteArray> body;
        std::optional<QString> suggestion;
    } cases[] = {
        {"known code", 400, R"({"code":"51438cec-2c5f-4feb-9940-f2a7f7e7c2e7","message":"bad"})", email},
        {"known code in upper case", 400, R"({"code":"51438CEC-2C5F-4FEB-9940-F2A7F7E7C2E7","message":"bad"})", email},
        {"message only", 409, R"({"message":"Already there"})", QStringLiteral("Already there")},
        {"other code", 400, R"({"code":"00000000-0000-0000-0000-000000000001","message":"m"})", QStringLiteral("m")},
        {"code not a UUID", 400, R"({"code":12,"message":"m"})", QStringLiteral("m")},
        {"null code", 400, R"({"code":null,"message":"m"})", QStringLiteral("m")},
        {"known code without message", 400, R"({"code":"51438cec-2c5f-4feb-9940-f2a7f7e7c2e7"})",
         QStringLiteral(R"({"code":"51438cec-2c5f-4feb-9940-f2a7f7e7c2e7"} (400))")},
        {"message not a text", 400, R"({"message":3})", QStringLiteral(R"({"message":3} (400))")},
        {"plain text", 503, QByteArray("Service down"), QStringLiteral("Service down (503)")},
        {"empty body", 502, QByteArray(""), QStringLiteral(" (502)")},
        {"no body", -1, std::nullopt, std::nullopt},
        {"not UTF-8", 500, QByteArray("\xff\xfe", 2), std::nullopt},
    };
    // The row name is printed on failure, and EXPECT lets the remaining rows run.
    for (const Case &c : cases)
        EXPECT_EQ(RESTErrors::recoverySuggestion(c.status, c.body), c.suggestion) << c.name;
}

TEST(RESTErrorTest, ErrorResponsesShowTheirTexts)
{
    // Comes before the first toError(), so the result does not depend on another test having
    // installed the texts.
    RESTErrors::installErrorResponseTexts();
    const Error error = ErrorResponse{404, QByteArray(R"({"message":"No such contact"})"), Error()}.toError();
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("An error occurred"));
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("No such contact"));
    // With no body there is nothing to suggest, so the description stays and the suggestion reads
    // as an empty string.
    const Error bare = ErrorResponse{-2, std::nullopt, Error()}.toError();
    EXPECT_EQ(bare.localizedDescription(), QStringLiteral("An error occurred"));
    EXPECT_TRUE(bare.localizedRecoverySuggestion().isEmpty());
}

TEST(RESTBasePathTest, SchemeAndPortFollowTheWebServerConfiguration)
{
    const QString server = QStringLiteral("pbx.example.com");
    struct Case {
        const char *name;
        // HTTPS is chosen only when the flag is present as a Boolean true; the text "true" leaves
        // the path on http. The port comes from the key of the chosen scheme, so a flag that is
        // off with ports 80 and 443 gives ":80". A missing port, or an HTTPS port of 0, leaves the
        // port out of the path.
        std::optional<QVariantMap> configuration;
        std::optional<QString> path;
    } cases[] = {
        {"https with port",
         QVariantMap{{YXPWebServerConfigurationKeyHTTPSActive, true}, {YXPWebServerConfigurationKeyHTTPSPort, 443}},
         QStringLiteral("https://pbx.example.com:443/rest")},
        {"https without port", QVariantMap{{YXPWebServerConfigurationKeyHTTPSActive, true}},
         QStringLiteral("https://pbx.example.com/rest")},
        {"https port 0", QVariantMap{{YXPWebServerConfigurationKeyHTTPSActive, true}, {YXPWebServerConfigurationKeyHTTPSPort, 0}},
         QStringLiteral("https://pbx.example.com/rest")},
        {"no configuration", std::nullopt, QStringLiteral("http://pbx.example.com/rest")},
        {"https flag missing",
         QVariantMap{{YXPWebServerConfigurationKeyHTTPPort, 80}, {YXPWebServerConfigurationKeyHTTPSPort, 443}},
         QStringLiteral("http://pbx.example.com:80/rest")},
        {"https flag not a Boolean",
         QVariantMap{{YXPWebServerConfigurationKeyHTTPSActive, QStringLiteral("true")},
                     {YXPWebServerConfigurationKeyHTTPPort, 8080}},
         QStringLiteral("http://pbx.example.com:8080/rest")},
        {"https off",
         QVariantMap{{YXPWebServerConfigurationKeyHTTPSActive, false},
                     {YXPWebServerConfigurationKeyHTTPPort, 80},
                     {YXPWebServerConfigurationKeyHTTPSPort, 443}},
         QStringLiteral("http://pbx.example.com:80/rest")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TVXRESTAPI::basePath(server, c.configuration), c.path) << c.name;
    // Without a server name, or with one that cannot serve as a host, the result is no path at all
    // rather than a malformed one.
    EXPECT_FALSE(TVXRESTAPI::basePath(std::nullopt, std::nullopt));
    EXPECT_FALSE(TVXRESTAPI::basePath(QStringLiteral("bad host/with space"), std::nullopt));
}

TEST(RESTLoginSecretTest, BothSecretRules)
{
    const QString ad = TVXRESTAPI::loginSecret(QStringLiteral("ActiveDirectory"), QStringLiteral("anna"), QStringLiteral("n0nce"),
                                               QStringLiteral("pw"));
    // For this type the secret is the Base64 form of user name, nonce and password joined without
    // separators: "anna", "n0nce" and "pw" give "annan0ncepw".
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(ad.toLatin1())), QStringLiteral("annan0ncepw"));

    // The type is compared with case, so "activedirectory" takes the digest rule just as an
    // unknown type does.
    for (const char *type : {"Internal", "activedirectory", "Unknown"}) {
        const QString secret = TVXRESTAPI::loginSecret(QString::fromLatin1(type), QStringLiteral("anna"), QStringLiteral("n0nce"),
                                                       QStringLiteral("pw"));
        ASSERT_TRUE(secret.startsWith(QStringLiteral("anna:"))) << type;
        // Skips the five characters of "anna:"; the remaining 128 hex digits stand for 64 bytes.
        const QString digest = secret.mid(5);
        EXPECT_EQ(digest.size(), 128) << type;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(digest).hasMatch()) << type;
        // Neither "anna:" nor a hex digest can contain "pw" by chance, so a match would mean the
        // password itself was included.
        EXPECT_FALSE(secret.contains(QStringLiteral("pw"))) << type;
    }
}

// Without a connected connection manager every gated call is refused before any request; a one-character search
// still answers an empty page; records without ID are refused as such.
TEST(RESTGateTest, NotConnectedRefusesEveryGatedCall)
{
    // A null manager counts as not connected. It is set before the facade is created and used.
    ServiceRegistry::setConnectionManager(nullptr);
    TVXRESTAPI api;
    const auto makeUser = [](std::optional<qint64> id) {
        return std::make_shared<User>(QString(), QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString(), id,
                                      QStringLiteral("en"), QStringLiteral("anna"));
    };
    const auto makeContact = [](std::optional<QString> id) {
        return std::make_shared<Contact>(std::nullopt, std::vector<std::shared_ptr<Block>>{}, true, id, std::nullopt,
                                         std::nullopt, std::nullopt, std::vector<std::shared_ptr<Tag>>{});
    };
    const auto user = makeUser(3);
    const auto contact = makeContact(QStringLiteral("c-1"));
    // The calls are stored as functions so that each runs only in the loop. They capture by
    // reference, so the facade, user and contact must outlive the table.
    const std::vector<std::pair<const char *, std::function<std::optional<Error>()>>> calls = {
        {"login", [&] { return api.login(QStringLiteral("pw")).error(); }},
        {"getTags", [&] { return api.getTags().error(); }},
        {"getContacts", [&] { return api.getContacts(std::nullopt, QStringLiteral("ab"), 0).error(); }},
        {"getContact", [&] { return api.getContact(QStringLiteral("c-1")).error(); }},
        {"putContact", [&] { return api.putContact(contact).error(); }},
        {"deleteContact", [&] { return api.deleteContact(QStringLiteral("c-1")).error(); }},
        {"getEmptyContact", [&] { return api.getEmptyContact().error(); }},
        {"getUser", [&] { return api.getUser(1).error(); }},
        {"getCurrentUser", [&] { return api.getCurrentUser().error(); }},
        {"putUser", [&] { return api.putUser(user).error(); }},
        {"getUsers", [&] { return api.getUsers().error(); }},
        {"listPhoneNumberAssignments", [&] { return api.listPhoneNumberAssignments(1).error(); }},
        {"getAccounts", [&] { return api.getAccounts().error(); }},
        {"getFunctionKeys", [&] { return api.getFunctionKeys(QStringLiteral("0")).error(); }},
        {"updateFunctionKeySet", [&] { return api.updateFunctionKeySet(QStringLiteral("0"), {}).error(); }},
        {"getPhonesForFunctionKeySet", [&] { return api.getPhonesForFunctionKeySet(QStringLiteral("0")).error(); }},
        {"putFunctionKeySetOnPhone",
         [&] { return api.putFunctionKeySetOnPhone(QStringLiteral("0"), QStringLiteral("p")).error(); }},
        {"getEditFunctionKeyDefaults", [&] { return api.getEditFunctionKeyDefaults().error(); }},
    };
    for (const auto &[name, call] : calls) {
        const auto error = call();
        // The error is read straight after the call without waiting, so a promise that is still
        // pending fails here. Stopping also protects the dereference on the next line.
        ASSERT_TRUE(error) << name << " was not refused at once";
        EXPECT_EQ(RESTErrors::from(*error), RESTError::notConnected) << name;
    }

    // Chained calls settle later.
    const auto postContact = api.postContact(contact);
    const auto currentUserID = api.currentUserID();
    // The errors are dereferenced below, so both promises must have settled first.
    ASSERT_TRUE(TestSupport::waitFor(postContact));
    ASSERT_TRUE(TestSupport::waitFor(currentUserID));
    EXPECT_EQ(RESTErrors::from(*postContact.error()), RESTError::notConnected);
    EXPECT_EQ(RESTErrors::from(*currentUserID.error()), RESTError::notConnected);

    // Length is counted in characters as the user sees them. The last two terms each take two
    // UTF-16 units, so a check on QString::size() would see 2 and send them on to the gate, as
    // happens to "ab" above.
    for (const QString &term : {QStringLiteral("a"), QStringLiteral("e\u0301"), QStringLiteral("\U0001F600")}) {
        const auto page = api.getContacts(std::nullopt, term, 0);
        ASSERT_TRUE(page.isFulfilled()) << term.toStdString();
        EXPECT_TRUE((*page.value())->contacts().empty());
        EXPECT_FALSE((*page.value())->metadata());
    }

    // A contact without an ID is refused before the gate, with a text the user can read.
    for (const auto &refusal : {api.putContact(makeContact(std::nullopt)), api.putContact(makeContact(QString()))}) {
        // A missing ID and a null string are treated alike, and the rejection is there at once.
        ASSERT_TRUE(refusal.isRejected());
        EXPECT_EQ(RESTErrors::from(*refusal.error()), RESTError::unspecified);
        EXPECT_EQ(refusal.error()->localizedDescription(), QStringLiteral("The record has no ID."));
    }
    // A user without an ID meets the gate like any other call.
    const auto idlessUser = api.putUser(makeUser(std::nullopt));
    ASSERT_TRUE(idlessUser.isRejected());
    EXPECT_EQ(RESTErrors::from(*idlessUser.error()), RESTError::notConnected);
}
