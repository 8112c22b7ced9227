// The simulator serves RPC and REST from one model: a change made over one is seen over the other.
#include "../rpc/RpcTestFixture.h"

#include "DefaultAPI.h"
#include "PbxDataFile.h"
#include "PbxRestModel.h"
#include "PbxRestServer.h"
#include "TestSupport.h"
#include "TolvanexAPIClientAPI.h"
#include "YXPConstants.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

// Adds a REST server to the RPC fixture and lets both work on the simulator's data. After SetUp a
// test has an RPC connection and a REST session at the same time, so it can change something on
// one side and read it on the other.
class SharedModelTest : public RpcTest {
protected:
    void SetUp() override
    {
        // The base class goes first: the simulator it provides is handed to the REST model a few
        // lines below.
        RpcTest::SetUp();
        QString certificatePath, keyPath, error;
        ASSERT_TRUE(PbxRestServer::makeCertificate(folder.path(), &certificatePath, &keyPath, &error)) << error.toStdString();
        // The REST model is joined to the simulator before its server starts, so no request can be
        // answered from separate data.
        restModel.share(sim.get());
        ASSERT_TRUE(rest.start({QStringLiteral("127.0.0.1"), 0, certificatePath, keyPath}, &error)) << error.toStdString();
        // The policy captures the certificate by value, because it outlives this function. On an
        // empty chain value(0) gives a null certificate, so the comparison does not read past the
        // end.
        const auto accepted = QSslCertificate::fromPath(certificatePath).value(0);
        // The address is asked for once the server runs, and it has to be set before logIn() below
        // makes the first REST request.
        TolvanexAPIClientAPI::setBasePath(rest.baseURL());
        TolvanexAPIClientAPI::setCustomHeaders({{QStringLiteral("X-Version"), QStringLiteral("2")}});
        TolvanexAPIClientAPI::setServerTrustPolicyManager(
            std::make_shared<ServerTrustPolicyManager>(QMap<QString, ServerTrustPolicy>{
                {QStringLiteral("127.0.0.1"),
                 ServerTrustPolicy::customEvaluation(
                     [accepted](const ServerTrust &trust, const QString &) { return trust.chain.value(0) == accepted; })}}));
        connectClient();
        logIn();
    }
    void TearDown() override
    {
        TolvanexAPIClientAPI::setCustomHeaders({});
        TolvanexAPIClientAPI::setServerTrustPolicyManager(nullptr);
        // The REST server stops before the base class takes down its side, because the REST model
        // works on the simulator that belongs there.
        rest.stop();
        RpcTest::TearDown();
    }

    // Gets a challenge, answers it with the user name and a hash over user, nonce and the
    // password's hash, and keeps the token as a custom header. Later calls through DefaultAPI
    // carry that header without further code. The nonce makes the secret fit this one challenge,
    // so the secret has to be computed inside then().
    void logIn()
    {
        const auto hex = [](const QString &text) {
            return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
        };
        auto token = DefaultAPI::shared().getLogin().then([hex](const Login::Ptr &challenge) {
            const QString user = QStringLiteral("alex");
            challenge->setSecret(user + QLatin1Char(':') + hex(user + challenge->nonce() + hex(QStringLiteral("secret"))));
            return DefaultAPI::shared().login(challenge);
        });
        ASSERT_TRUE(TestSupport::waitFor(token, 30000));
        ASSERT_TRUE(token.isFulfilled());
        TolvanexAPIClientAPI::customHeaders().insert(QStringLiteral("authToken"), (*token.value())->token());
    }

    // Turns the callback of the RPC call into a return value by waiting for it. The callback
    // writes to local variables, which is why the function does not return before the flag is set
    // or the time is up.
    QVariantList rpcPhones()
    {
        QVariantList phones;
        bool done = false;
        module->getFMCPhones([&](const QVariant &result, const Error &error) {
            EXPECT_TRUE(error.isNull());
            phones = result.toList();
            done = true;
        });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }, 30000));
        return phones;
    }

    QTemporaryDir folder;
    // The order of these two matters: the server takes the model's address when it is constructed
    // and has to be destroyed before it. C++ destroys members in reverse order of declaration.
    PbxRestModel restModel;
    PbxRestServer rest{&restModel};
};

TEST_F(SharedModelTest, AMobilePhoneChangedOverRestIsSeenOverRpc)
{
    auto phones = DefaultAPI::shared().getFmcPhones(QStringLiteral("1"));
    ASSERT_TRUE(TestSupport::waitFor(phones, 30000));
    ASSERT_TRUE(phones.isFulfilled());
    ASSERT_EQ(phones.value()->size(), 1u);
    // The change is made on a copy, so the object held by the finished promise stays as the server
    // sent it.
    FmcPhone::Ptr phone = phones.value()->front()->copy();
    EXPECT_EQ(phone->id(), QStringLiteral("fmc1"));
    phone->setNumber(QStringLiteral("+491709999999"));
    auto put = DefaultAPI::shared().putFmcPhone(phone->id(), phone);
    ASSERT_TRUE(TestSupport::waitFor(put, 30000));
    ASSERT_TRUE(put.isFulfilled());

    // No polling is needed, because the PUT has been answered by now and the change must already
    // be in the shared data.
    const auto rpc = rpcPhones();
    ASSERT_EQ(rpc.size(), 1);
    EXPECT_EQ(rpc.first().toMap().value(YXPFMCPhoneKeyFMCID).toString(), QStringLiteral("fmc1"));
    EXPECT_EQ(rpc.first().toMap().value(YXPFMCPhoneKeyNumber).toString(), QStringLiteral("+491709999999"));
    // The phone was sent back whole, so its one schedule has to survive a change that concerned
    // just the number.
    EXPECT_EQ(rpc.first().toMap().value(YXPFMCPhoneKeySchedules).toList().size(), 1);
}

TEST_F(SharedModelTest, AMobilePhoneAddedOverRpcIsSeenOverRest)
{
    // Starting from an existing phone gives the new one a full set of fields. The different ID
    // makes it a second phone, where the old ID would name the phone that is already there.
    QVariantMap added = sim->model().fmcPhones.first().toMap();
    added.insert(YXPFMCPhoneKeyFMCID, QStringLiteral("fmc2"));
    added.insert(YXPFMCPhoneKeyNumber, QStringLiteral("+491700000002"));
    bool saved = false;
    module->saveFMCPhone(added, [&](const Error &error) {
        EXPECT_TRUE(error.isNull());
        saved = true;
    });
    // The REST request below may start only after the save was confirmed, or it could overtake it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return saved; }, 30000));

    auto phone = DefaultAPI::shared().getFmcPhone(QStringLiteral("fmc2"));
    ASSERT_TRUE(TestSupport::waitFor(phone, 30000));
    // The text after << is evaluated only when the assertion fails, and then the promise has ended
    // with an error or is still open.
    ASSERT_TRUE(phone.isFulfilled()) << phone.error()->toString().toStdString();
    EXPECT_EQ((*phone.value())->number(), QStringLiteral("+491700000002"));
    EXPECT_EQ((*phone.value())->fmcSchedule().size(), 1u);
}

// The demo's REST login is the RPC side's user: a login by that name finds the user, with the RPC side's name,
// internal and external numbers and phones.
TEST(SharedUser, TheDemoLoginIsTheRpcSidesUser)
{
    // No server and no network are involved here: the REST model is asked directly through
    // handle(). The simulator has to stay alive as the source of the user that the model adopts.
    PbxSimulator sim;
    const PbxModel &rpc = sim.model();
    PbxRestModel model;
    model.adoptSharedUser(QStringLiteral("demo"), rpc);
    // The password is entered on the REST model separately; without it the login below would have
    // nothing to compare the secret with.
    model.passwords.insert(QStringLiteral("demo"), QStringLiteral("demo-pw"));
    // Builds a request by hand and gives the parsed answer. The header names are in lower case
    // because handle() gets them directly, without a server that reads them from the wire. An
    // empty reply is replaced by the text "null", since parsing empty text would throw.
    const auto call = [&](const char *method, const QStringList &segments, const QByteArray &body = {},
                          const QString &token = {}) {
        PbxRestCall c;
        c.method = QString::fromLatin1(method);
        c.segments = segments;
        c.body = body;
        c.headers.insert(QStringLiteral("x-version"), QStringLiteral("2"));
        if (!token.isEmpty())
            c.headers.insert(QStringLiteral("authtoken"), token);
        const PbxRestReply reply = model.handle(c);
        EXPECT_LT(reply.status, 300) << method << " " << segments.join(QLatin1Char('/')).toStdString();
        return nlohmann::json::parse(reply.body.isEmpty() ? QByteArray("null") : reply.body);
    };
    const auto hex = [](const QString &text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
    };
    // The steps depend on each other: the nonce comes from the GET, the secret is computed from
    // it, and the POST sends both back to receive the token.
    const QString nonce = QString::fromStdString(call("GET", {QStringLiteral("login")})["nonce"].get<std::string>());
    const QString secret = QStringLiteral("demo:") + hex(QStringLiteral("demo") + nonce + hex(QStringLiteral("demo-pw")));
    const nlohmann::json login =
        call("POST", {QStringLiteral("login")},
             QByteArray::fromStdString(nlohmann::json{{"nonce", nonce.toStdString()}, {"secret", secret.toStdString()}}.dump()));
    const QString token = QString::fromStdString(login.value("token", std::string()));
    ASSERT_FALSE(token.isEmpty());

    const nlohmann::json me = call("GET", {QStringLiteral("users"), QStringLiteral("me")}, {}, token);
    EXPECT_EQ(me.value("id", 0), PbxRestModel::SharedUserID);
    EXPECT_EQ(me.value("login", std::string()), "demo");
    EXPECT_EQ(QString::fromStdString(me.value("firstName", std::string()) + " " + me.value("familyName", std::string())),
              rpc.userName());
    const nlohmann::json numbers =
        call("GET", {QStringLiteral("users"), QStringLiteral("1"), QStringLiteral("phonenumberconfig")}, {}, token);
    // The list is compared in order: the external number 1234562001 comes before the internal
    // 2001.
    QStringList signalNumbers;
    for (const auto &n : numbers["possibleSignalnumbers"])
        signalNumbers.append(QString::fromStdString(n.value("number", std::string())));
    EXPECT_EQ(signalNumbers, (QStringList{QStringLiteral("1234562001"), QStringLiteral("2001")}));
    const nlohmann::json keyPhones =
        call("GET", {QStringLiteral("functionkeysets"), QStringLiteral("0"), QStringLiteral("phones")}, {}, token);
    // Two plain texts in braces make a JSON array of two elements here and not an object with one
    // member.
    EXPECT_EQ(keyPhones, (nlohmann::json{"SIP/2001", "SIP/2001-soft"}));
}

namespace {

// A REST request answered by the model itself, with the fixture's session.
nlohmann::json restCall(PbxRestModel &model, const char *method, const QStringList &segments, const nlohmann::json &body = {},
                        int *status = nullptr)
{
    PbxRestCall call;
    call.method = QString::fromLatin1(method);
    call.segments = segments;
    // A null value means a request without a body. An argument written as {} is such a null value
    // too, so it does not send an empty object.
    if (!body.is_null())
        call.body = QByteArray::fromStdString(body.dump());
    call.headers.insert(QStringLiteral("x-version"), QStringLiteral("2"));
    // Uses the first session of the model. Before a login the list is empty and value(0) gives an
    // empty text, so the login requests themselves can go through this function as well.
    call.headers.insert(QStringLiteral("authtoken"), model.tokens().value(0));
    const PbxRestReply reply = model.handle(call);
    if (status)
        *status = reply.status;
    // Exceptions are switched off for the parser: a reply that is not JSON gives a discarded
    // value. The status is written before this, so a caller who needs to know about a failure
    // passes the pointer and tests it.
    return nlohmann::json::parse(reply.body.isEmpty() ? QByteArray("null") : reply.body, nullptr, false);
}

} // namespace

// The key editor's set over REST is the keys the RPC side shows. A save changes what it changed: a renamed key keeps
// its lamp and its colleague's state, an untouched one too, a removed one goes, a key of another kind and a new one
// start at rest; the clients are told of the new keys.
TEST_F(SharedModelTest, TheKeySetOverRestIsTheKeysOverRpcAndASaveKeepsTheOthersLamps)
{
    // The subscription has to be confirmed before anything is saved; an event sent earlier would
    // not reach the delegate and the wait near the end would time out.
    bool subscribed = false;
    module->subscribeEvents(QStringList{QStringLiteral("yxp.v30.events.functionKey")},
                            [&](bool, const Error &) { subscribed = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return subscribed; }));
    const auto rpcKeys = [&] {
        QVariantList keys;
        bool done = false;
        module->getFunctionKeys([&](const QVariant &result, const Error &) {
            keys = result.toList();
            done = true;
        });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return done; }));
        return keys;
    };
    // Picks one field from each key, in key order. Comparing whole lists then covers the number of
    // keys, their order and the values in one expectation.
    const auto field = [](const QVariantList &keys, const char *key) {
        QStringList values;
        for (const QVariant &k : keys)
            values.append(k.toMap().value(QString::fromLatin1(key)).toString());
        return values;
    };
    const QVariantList before = rpcKeys();
    // The expectations below address keys by index, so the number is asserted before going on.
    ASSERT_EQ(before.size(), 7);
    // The empty last segment is what a path ending in a slash gives when it is split at the
    // slashes.
    nlohmann::json set = restCall(restModel, "GET", {QStringLiteral("functionkeysets"), QStringLiteral("0"), QString()});
    ASSERT_TRUE(set.is_array());
    QStringList restIDs, restNames;
    for (const auto &key : set) {
        restIDs.append(QString::fromStdString(key.value("id", std::string())));
        restNames.append(QString::fromStdString(key.value("name", std::string())));
    }
    EXPECT_EQ(restIDs, field(before, "id"));
    EXPECT_EQ(restNames, field(before, "name"));

    // The editor's save: Sam Carter's key renamed, Lee Park's removed, the forwarding key made the busy one, a quick
    // dial added.
    nlohmann::json saved = nlohmann::json::array();
    // The loop works on copies, so the set as it was read stays unchanged. One key is skipped and
    // one is appended after the loop: seven less one plus one is seven again, with the new key at
    // index 6.
    for (auto key : set) {
        const std::string id = key.value("id", std::string());
        if (id == "fk7")
            continue;
        if (id == "fk3")
            key["name"] = "Sam C.";
        if (id == "fk5")
            key["forwardType"] = "BUSY";
        saved.push_back(key);
    }
    saved.push_back({{"id", "-1"},
                     {"functionKeyType", "QUICKDIAL"},
                     {"name", "Pizza"},
                     {"directCallTargetnumber", "0309999"},
                     {"position", 7},
                     {"accountId", "1"}});
    // Calls recorded so far are dropped, so that the count below covers this save alone.
    delegate.calls.clear();
    int status = 0;
    restCall(restModel, "PUT", {QStringLiteral("functionkeysets"), QStringLiteral("0"), QString()}, saved, &status);
    ASSERT_EQ(status, 204);

    const QVariantList after = rpcKeys();
    EXPECT_EQ(field(after, "name"),
              (QStringList{"Robin Miller", "Do not disturb", "Sam C.", "Reception", "Forward to mobile", "Kim Novak", "Pizza"}));
    // Index 2 is the renamed key and stays ACTIVE, index 5 was not touched and stays FLASHY. Index
    // 4 has become a key of another kind and index 6 is new, so both are INACTIVE.
    EXPECT_EQ(field(after, "state"),
              (QStringList{"INACTIVE", "INACTIVE", "ACTIVE", "INACTIVE", "INACTIVE", "FLASHY", "INACTIVE"}));
    // The two interfaces spell the types differently. The forwarding key with forwardType BUSY is
    // FORWARD_CALL_BUSY over RPC, and QUICKDIAL is QUICK_DIAL.
    EXPECT_EQ(field(after, "type"), (QStringList{"BUSY_LAMP_FIELD", "DO_NOT_DISTURB", "BUSY_LAMP_FIELD", "QUICK_DIAL",
                                                 "FORWARD_CALL_BUSY", "BUSY_LAMP_FIELD", "QUICK_DIAL"}));
    // The renamed key still belongs to the same colleague: a new label changes neither the chat ID
    // nor the telephony state that the lamp shows.
    const QVariantMap sam = after.value(2).toMap();
    EXPECT_EQ(sam.value(YXPFunctionKeyKeyChatID).toString(), QStringLiteral("sam@localhost"));
    EXPECT_EQ(sam.value(YXPFunctionKeyKeyUserState).toMap().value(YXPUserStateKeyTelephonyState).toString(),
              QString(YXPTelephonyStateActive));
    EXPECT_EQ(after.value(6).toMap().value(YXPFunctionKeyKeyPhoneNumber).toString(), QStringLiteral("0309999"));
    // The keys of the untouched colleague are as they were.
    EXPECT_EQ(after.value(0).toMap(), before.value(0).toMap());
    EXPECT_EQ(after.value(5).toMap(), before.value(5).toMap());
    // The event arrives on its own, after the REST call has returned, hence the wait. It carries
    // the complete new list, which has to equal what getFunctionKeys gave, so a client need not
    // ask again.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.count(QStringLiteral("functionKeysChanged")) == 1; }));
    EXPECT_EQ(delegate.named(QStringLiteral("functionKeysChanged")).first().argument.toList(), after);
    // And the editor opens what it saved.
    const nlohmann::json reopened =
        restCall(restModel, "GET", {QStringLiteral("functionkeysets"), QStringLiteral("0"), QString()});
    ASSERT_EQ(reopened.size(), 7u);
    EXPECT_EQ(reopened[2].value("name", std::string()), "Sam C.");
}

// One store of users behind both interfaces: every user the directory lists is a user over REST, called on the
// internal number the directory gives (service 1, the user's own aside, whose numbers are its number configuration's);
// the colleagues of the RPC side's busy-lamp keys are among them.
TEST_F(SharedModelTest, EveryUserTheDirectoryListsIsAUserOverRestWithItsNumber)
{
    // Collects the full names of the users found over REST; the busy-lamp keys are compared with
    // them at the end.
    QStringList users;
    for (const auto &account : restCall(restModel, "GET", {QStringLiteral("accounts")})) {
        // The directory has other types of entries too, and just the users among them have a
        // counterpart under users.
        if (account.value("type", std::string()) != "USER")
            continue;
        const qint64 id = account.value("accountId", qint64(0));
        const QString path = QString::number(id);
        int status = 0;
        const nlohmann::json user = restCall(restModel, "GET", {QStringLiteral("users"), path}, {}, &status);
        ASSERT_EQ(status, 200) << account.dump();
        // The field names differ between the two: firstname and lastname in the directory,
        // firstName and familyName in the user.
        EXPECT_EQ(user.value("firstName", std::string()), account.value("firstname", std::string())) << account.dump();
        EXPECT_EQ(user.value("familyName", std::string()), account.value("lastname", std::string())) << account.dump();
        users.append(
            QString::fromStdString(user.value("firstName", std::string()) + " " + user.value("familyName", std::string())));
        // The name has been collected by now, so the user's own entry takes part in the comparison
        // at the end and is left out of the number check alone.
        if (id == PbxRestModel::SharedUserID)
            continue;
        // An assignment holds the ID of a number and not its digits, so a second request fetches
        // each number. Of service 1 there has to be exactly one, equal to the directory's: a
        // missing or doubled assignment changes the list and fails.
        QStringList numbers;
        const nlohmann::json assignments =
            restCall(restModel, "GET",
                     {QStringLiteral("users"), path, QStringLiteral("phonenumberconfig"), QStringLiteral("phonenumbers"), {}});
        for (const auto &assignment : assignments)
            if (assignment.value("serviceId", 0) == 1)
                numbers.append(QString::fromStdString(
                    restCall(restModel, "GET",
                             {QStringLiteral("phonenumbers"), QString::number(assignment.value("phoneNumberId", qint64(0)))})
                        .value("number", std::string())));
        EXPECT_EQ(numbers, QStringList{QString::fromStdString(account.value("primaryInternalPhoneNumber", std::string()))})
            << account.dump();
    }
    // as_const keeps the loop from detaching the shared Qt list, which would copy it. The keys
    // carry a display name and no account ID, so the comparison is by full name.
    for (const QVariant &key : std::as_const(sim->model().functionKeys))
        if (key.toMap().value(YXPFunctionKeyKeyType).toString() == YXPFunctionKeyTypeBusyLampField)
            EXPECT_TRUE(users.contains(key.toMap().value(YXPFunctionKeyKeyName).toString())) << users.join(", ").toStdString();
}

// The REST side reads every user and number from the one store: a group offers exactly the server's users by their
// names, every number assigned to a user is one of that user's numbers, and a user's number configuration and the
// key editor's own numbers are the user's numbers.
TEST_F(SharedModelTest, GroupsAndNumbersNameTheStoresUsersAndTheirNumbers)
{
    // The internal number always comes first and the external one, if there is one, last. The
    // signal number check near the end depends on this order.
    const auto numbersOf = [](const PbxUser &user) {
        QStringList numbers{user.internalNumber};
        if (!user.externalNumber.isEmpty())
            numbers.append(user.externalNumber);
        return numbers;
    };
    for (const auto &listed : restCall(restModel, "GET", {QStringLiteral("groups")})) {
        // The list is used for the IDs; the assignable users are read from the single group.
        const nlohmann::json group =
            restCall(restModel, "GET", {QStringLiteral("groups"), QString::number(listed.value("id", qint64(0)))});
        QStringList offered, users;
        // Both sides are brought to the form "id first last" and compared as lists, so the order
        // has to agree as well. The two names go into one arg() call, which replaces both at once;
        // a percent sign in a first name could otherwise be taken for a placeholder.
        for (const auto &user : group.value("assignableUsers", nlohmann::json::array()))
            offered.append(QStringLiteral("%1 %2 %3")
                               .arg(user.value("id", qint64(0)))
                               .arg(QString::fromStdString(user.value("firstname", std::string())),
                                    QString::fromStdString(user.value("lastname", std::string()))));
        for (const PbxUser &user : restModel.users().all())
            users.append(QStringLiteral("%1 %2 %3").arg(user.id).arg(user.firstName, user.familyName));
        EXPECT_EQ(offered, users) << group.dump();
    }
    int assigned = 0;
    for (const auto &number : restCall(restModel, "GET", {QStringLiteral("phonenumbers")})) {
        // A number that belongs to nobody has no such field and is left out of the count.
        if (!number.contains("assignedUserAccountId"))
            continue;
        ++assigned;
        const PbxUser *user = restModel.users().find(number["assignedUserAccountId"].get<qint64>());
        ASSERT_NE(user, nullptr) << number.dump();
        EXPECT_TRUE(numbersOf(*user).contains(QString::fromStdString(number.value("number", std::string())))) << number.dump();
    }
    // Each user has at least an internal number, so there must be at least as many assigned
    // numbers as users. Without this line the loop above would also pass if no number were
    // assigned at all.
    EXPECT_GE(assigned, restModel.users().all().size());
    for (const PbxUser &user : restModel.users().all()) {
        QStringList signalled;
        const nlohmann::json config =
            restCall(restModel, "GET", {QStringLiteral("users"), QString::number(user.id), QStringLiteral("phonenumberconfig")});
        for (const auto &n : config.value("possibleSignalnumbers", nlohmann::json::array()))
            signalled.append(QString::fromStdString(n.value("number", std::string())));
        // The order does not matter in this comparison, so both lists are sorted first.
        signalled.sort();
        QStringList own = numbersOf(user);
        own.sort();
        EXPECT_EQ(signalled, own) << user.name().toStdString();
    }
    const PbxUser *me = restModel.users().withLogin(QStringLiteral("alex"));
    ASSERT_NE(me, nullptr);
    const nlohmann::json defaults =
        restCall(restModel, "GET", {QStringLiteral("functionkeysets"), QStringLiteral("edit"), QStringLiteral("defaults")});
    // last() is the external number if the user has one and otherwise the internal one, and this
    // is the number the editor has to propose.
    EXPECT_EQ(defaults["editFunctionKeySignalNumber"].value("phoneNumber", std::string()), numbersOf(*me).last().toStdString());
    for (const auto &account : defaults["editFunctionKeyBusyLampField"]["availableAccounts"])
        EXPECT_NE(restModel.users().find(account.value("accountId", qint64(0))), nullptr) << account.dump();
}

// The user's name changed over REST is the name the RPC side gives.
TEST_F(SharedModelTest, TheUsersNameChangedOverRestIsSeenOverRpc)
{
    // The user is read whole, changed in one field and sent back whole, so that the PUT leaves the
    // remaining fields as they were.
    nlohmann::json user = restCall(restModel, "GET", {QStringLiteral("users"), QStringLiteral("me")});
    ASSERT_EQ(user.value("id", 0), PbxRestModel::SharedUserID);
    user["firstName"] = "Alexandra";
    int status = 0;
    restCall(restModel, "PUT", {QStringLiteral("users"), QStringLiteral("1")}, user, &status);
    ASSERT_LT(status, 300);
    QString name;
    // The wait ends when a name has arrived. Only the first name was changed, so the family name
    // "Sample" has to be still there.
    module->getUserName([&](const QVariant &result, const Error &) { name = result.toString(); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !name.isEmpty(); }));
    EXPECT_EQ(name, QStringLiteral("Alexandra Sample"));
}

// The user's picture uploaded over REST is the user's avatar over RPC, announced by its hash; removed, it is gone.
TEST_F(SharedModelTest, TheUsersPictureUploadedOverRestIsTheAvatarOverRpc)
{
    // Subscribed before the upload, because the announcement of the new picture is one of the
    // things waited for.
    bool subscribed = false;
    module->subscribeEvents(QStringList{QStringLiteral("yxp.v30.events.userState")},
                            [&](bool, const Error &) { subscribed = true; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return subscribed; }));
    const QByteArray picture = PbxModel::samplePicture(0x123456);
    // The hash is computed here from the same bytes, as SHA-1 in hex text, and so does not rely on
    // what the model reports.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha1).toHex());
    // Built by hand, because restCall() sends its body as JSON text while a picture is sent as raw
    // bytes with its own content type.
    PbxRestCall upload;
    upload.method = QStringLiteral("PUT");
    upload.segments = QStringList{QStringLiteral("users"), QStringLiteral("1"), QStringLiteral("avatar")};
    upload.body = picture;
    upload.headers.insert(QStringLiteral("x-version"), QStringLiteral("2"));
    upload.headers.insert(QStringLiteral("content-type"), QStringLiteral("image/png"));
    upload.headers.insert(QStringLiteral("authtoken"), restModel.tokens().value(0));
    ASSERT_EQ(restModel.handle(upload).status, 204);
    // The event names the picture by its hash and does not contain it. The bytes are then fetched
    // with that hash and have to equal the uploaded ones.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.count(QStringLiteral("userStateChanged")) == 1; }));
    EXPECT_EQ(
        delegate.named(QStringLiteral("userStateChanged")).first().argument.toMap().value(YXPUserStateKeyAvatarHash).toString(),
        hash);
    QVariantMap image;
    module->getImageOfHash(hash, [&](const QVariant &result, const Error &) { image = result.toMap(); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !image.isEmpty(); }));
    EXPECT_EQ(image.value(YXPImagePropertiesKeyData).toByteArray(), picture);

    int status = 0;
    restCall(restModel, "DELETE", {QStringLiteral("users"), QStringLiteral("1"), QStringLiteral("avatar")}, {}, &status);
    ASSERT_EQ(status, 204);
    // The recorded calls were not cleared after the upload, so the removal is the second event and
    // last() picks it. An empty hash tells the client that there is no picture any more.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate.count(QStringLiteral("userStateChanged")) == 2; }));
    EXPECT_TRUE(delegate.named(QStringLiteral("userStateChanged"))
                    .last()
                    .argument.toMap()
                    .value(YXPUserStateKeyAvatarHash)
                    .toString()
                    .isEmpty());
}

// The server keeps what its users saved from one run to the next: keys saved by the editor and a conference over
// REST, a Mobrix phone and a redirect over RPC. The next run, started on the same data file, serves them, and the lists
// of the run before.
TEST_F(SharedModelTest, WhatTheUserSavedIsTheServersAgainAtItsNextRun)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pbxsim.json"));
    {
        // The inner block ends the life of this data file object before the second one reads the
        // same path.
        PbxDataFile data(path, sim.get(), &restModel);
        // There is no file yet, and loading has to succeed all the same: a first run starts with
        // the data it has.
        ASSERT_TRUE(data.load());
        // Set up before the first change, since saving is triggered by the requests that the
        // server answers. Loading alone must not write a file, which the next expectation
        // confirms.
        data.saveAfterRequests(&rest);
        EXPECT_FALSE(QFile::exists(path)) << "nothing changed yet";

        auto keys = DefaultAPI::shared().getFunctionKeys(QStringLiteral("0"));
        ASSERT_TRUE(TestSupport::waitFor(keys, 30000));
        ASSERT_TRUE(keys.isFulfilled());
        FunctionKey::List renamed = *keys.value();
        ASSERT_FALSE(renamed.empty());
        // Copying the list copies pointers to the same keys. The first one is replaced by a copy
        // before it is renamed, or the key held by the finished promise would change too.
        renamed.front() = renamed.front()->copy();
        renamed.front()->setName(QStringLiteral("Robin (desk)"));
        auto saved = DefaultAPI::shared().updateFunctionKeySet(QStringLiteral("0"), renamed);
        // The last argument is the current time plus 3600000 ms, one hour, so it lies in the
        // future whenever the test runs.
        auto conference = DefaultAPI::shared().postManagedConference(
            1, std::make_shared<ManagedConference>(std::nullopt, QStringLiteral("Join us"), QStringLiteral("Planning"),
                                                   ManagedConference::Occurrence::once, ManagedConferenceParticipant::List{},
                                                   QDateTime::currentMSecsSinceEpoch() + 3600000));
        // Both requests are under way at the same time. They change different things, so it does
        // not matter which is answered first.
        ASSERT_TRUE(TestSupport::waitFor(saved, 30000));
        ASSERT_TRUE(TestSupport::waitFor(conference, 30000));
        ASSERT_TRUE(saved.isFulfilled() && conference.isFulfilled());

        // The phone gets a new ID and so becomes an additional one, while the redirect keeps its
        // identity and is changed in place. That covers an added entry and a changed one.
        QVariantMap phone = sim->model().fmcPhones.first().toMap();
        phone.insert(YXPFMCPhoneKeyFMCID, QStringLiteral("fmc-new"));
        phone.insert(YXPFMCPhoneKeyNumber, QStringLiteral("+491705550199"));
        QVariantMap redirect = sim->model().redirectSettings.first().toMap();
        redirect.insert(YXPRedirectSettingKeyEnabled, true);
        // Either callback may come first, so the answers are counted and not expected in an order.
        int answered = 0;
        module->saveFMCPhone(phone, [&](const Error &error) {
            EXPECT_TRUE(error.isNull());
            ++answered;
        });
        module->setRedirectSetting(redirect, [&](const Error &error) {
            EXPECT_TRUE(error.isNull());
            ++answered;
        });
        ASSERT_TRUE(TestSupport::waitUntil([&] { return answered == 2; }, 30000));
        // Written once the server has answered.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            // The file is read afresh at each attempt, because it is written at some time after
            // the answer. A missing or half-written file just makes this attempt false: the parser
            // does not throw, and kept is tested for being an object before its members are looked
            // up.
            QFile file(path);
            const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            const nlohmann::json kept = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
            return text.contains("Robin (desk)") && text.contains("Planning") && text.contains("+491705550199") &&
                   kept.is_object() &&
                   kept["rpc"]["lists"]["redirectSettings"][0].value(YXPRedirectSettingKeyEnabled.toStdString(), false);
        }));
        // Masks out the read permissions for group and others and expects neither to be set,
        // because the file holds what users have saved.
        EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }

    // The next run: a server of its own, from the sample and the file.
    PbxSimulator next;
    // As in the fixture, the REST model is joined to its simulator first. The data file then loads
    // into a pair that already works on the same data, and both interfaces see what it brings.
    PbxRestModel nextModel;
    nextModel.share(&next);
    PbxDataFile data(path, &next, &nextModel);
    QString error;
    ASSERT_TRUE(data.load(&error)) << error.toStdString();
    const auto hex = [](const QString &text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
    };
    // The new model is asked directly, without a server of its own. The calls further down use the
    // first token of this model, so the login has to be done before them.
    const QString nonce =
        QString::fromStdString(restCall(nextModel, "GET", {QStringLiteral("login")}).value("nonce", std::string()));
    restCall(nextModel, "POST", {QStringLiteral("login")},
             {{"nonce", nonce.toStdString()},
              {"secret",
               (QStringLiteral("alex:") + hex(QStringLiteral("alex") + nonce + hex(QStringLiteral("secret")))).toStdString()}});
    ASSERT_FALSE(nextModel.tokens().isEmpty());

    const nlohmann::json keys = restCall(nextModel, "GET", {QStringLiteral("functionkeysets"), QStringLiteral("0"), QString()});
    ASSERT_FALSE(keys.empty());
    // The renamed key was the first one. It is looked up over REST and, in the next statement, in
    // the RPC side's data, since either could have been restored without the other.
    EXPECT_EQ(keys[0].value("name", std::string()), "Robin (desk)");
    EXPECT_EQ(next.model().functionKeys.value(0).toMap().value(YXPFunctionKeyKeyName).toString(), QStringLiteral("Robin (desk)"));
    QStringList conferences;
    // The conferences are compared by name, as the test does not know the ID that the server gave
    // the new one.
    for (const auto &c :
         restCall(nextModel, "GET", {QStringLiteral("users"), QStringLiteral("1"), QStringLiteral("managedConferences")}))
        conferences.append(QString::fromStdString(c.value("name", std::string())));
    EXPECT_TRUE(conferences.contains(QStringLiteral("Planning"))) << conferences.join(", ").toStdString();
    QStringList phones;
    for (const auto &p : restCall(nextModel, "GET", {QStringLiteral("fmcPhones")}))
        phones.append(QString::fromStdString(p.value("number", std::string())));
    EXPECT_TRUE(phones.contains(QStringLiteral("+491705550199"))) << phones.join(", ").toStdString();
    // The first redirect is the one that was switched on in the earlier run.
    const nlohmann::json redirects = restCall(nextModel, "GET", {QStringLiteral("redirects")});
    ASSERT_FALSE(redirects.empty());
    EXPECT_TRUE(redirects[0].value("enabled", false));
    // Nothing in the first run changed the call list. Loading the file must neither empty it nor
    // add its entries a second time, so the count is that of the sample.
    EXPECT_EQ(next.model().callList.size(), PbxModel::sample().callList.size());
}
