// Every operation against the simulator's HTTPS server: the request as it arrived on the wire, and the answer.
#include "RestServerFixture.h"

#include "TolvanexAPIClientAPI.h"
#include "TransportRequestBuilder.h"

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

// Drops the value of an operation's promise, so that calls answering with a user, a list, a URL or
// nothing all fit the one std::function type in OperationCase. The table test therefore sees only
// whether a call succeeded; AnswersAreDecodedIntoTheirModels looks at the values themselves.
template <typename T>
Promise<void> done(const Promise<T> &promise)
{
    // The branch has to be chosen at compile time: for void, the lambda parameter const T & would
    // be a reference to void, which does not compile. With if constexpr the branch not taken is
    // never instantiated.
    if constexpr (std::is_void_v<T>)
        return promise;
    else
        return promise.then([](const T &) {});
}

// Turns a JSON record into a model object through the model's own decode(). A failure is reported
// with the decoder's description, but the function still returns, because gtest's ASSERT macros
// cannot be used in a function that returns a value. Callers go on to call encode() and other
// members on the result, so pass only JSON that this model can decode.
template <typename M>
typename M::Ptr record(const json &value)
{
    DecodingError error;
    auto decoded = M::decode(value, &error);
    EXPECT_TRUE(decoded) << error.debugDescription.toStdString();
    return decoded;
}

// The list counterpart of record(). When decoding fails, the expectation is reported and an empty
// list comes back. Code that indexes the result, such as keys[0] in the table, needs sample data
// with at least one element.
template <typename M>
typename M::List records(const json &value)
{
    auto decoded = M::decodeList(value);
    EXPECT_TRUE(decoded);
    return decoded.value_or(typename M::List{});
}

// One row of the table: how to start an operation, and what must then arrive at the server. The
// call is stored as a function rather than as a promise, so nothing is sent while the table is
// being built and each request can be matched to its own row.
struct OperationCase {
    std::string name;
    std::function<Promise<void>()> call;
    QString method;
    // The loop puts PbxRestServer::BasePath in front before comparing. A trailing slash counts:
    // "/functionkeysets/0/" and "/functionkeysets/0" are different expectations.
    QString path;      // below the base path, as sent
    // Items are in their encoded form, so a space is written %20, as in
    // "searchTerm=Kraft%20Jonas", while the slash in "phone=SIP/2002" and the comma in "tags=a,b"
    // are expected unescaped.
    QStringList query; // items as sent, in any order
    // Empty means the request must have no body at all. That differs from json::array(), which
    // demands a body holding an empty list.
    std::optional<json> body;
};

// Takes its argument by value, so the caller's list keeps its order. Sorting both sides makes the
// query comparison independent of the order of items, yet a missing, additional or repeated item
// still shows.
QStringList sorted(QStringList items)
{
    items.sort();
    return items;
}

} // namespace

class OperationsTest : public RestServerTest {};

// Runs the rows one after another in a single session against the same simulator data. Rows that
// delete something come after the rows that still need it, for example getContact and putContact
// on c-1 before deleteContact on c-1. Keep that in mind when adding or moving rows.
TEST_F(OperationsTest, EveryOperationSendsItsRequestAndDecodesItsAnswer)
{
    // Everything below needs the session's token: answer() passes it to the model and each row
    // expects it in the request header. Without a login there is no point in going on, hence
    // ASSERT.
    ASSERT_TRUE(logIn());
    auto &api = DefaultAPI::shared();
    // This is a reference to the simulator's data, not a copy. The records below are decoded from
    // it, and the expected bodies encoded, before the first row runs, so changes made by earlier
    // rows cannot alter what later rows expect.
    const json &d = model->data;
    const auto user = record<User>(model->userRecord(1));
    const auto contact = record<Contact>(d["contacts"][0]);
    const auto tag = record<Tag>(d["tags"][0]);
    const auto keys = records<FunctionKey>(d["functionKeys"]["0"]);
    const auto conference = record<ManagedConference>(d["managedConferences"]["1"][0]);
    const auto configuration = record<ConferenceConfiguration>(d["conferenceConfiguration"]);
    // What the server derives from its users, as it answers it.
    const auto answer = [&](const QString &path) {
        // Asks the model directly instead of going through the REST client, so the records
        // obtained this way do not depend on the operations under test.
        PbxRestCall call;
        call.method = QStringLiteral("GET");
        // The split keeps empty parts: "users/1/phonenumberconfig/phonenumbers/" becomes users, 1,
        // phonenumberconfig, phonenumbers and a final empty segment. Paths are given here without
        // a leading slash, which would add an empty segment at the front.
        call.segments = path.split(QLatin1Char('/'));
        call.headers.insert(QStringLiteral("x-version"), QStringLiteral("2"));
        call.headers.insert(QStringLiteral("authtoken"),
                            TolvanexAPIClientAPI::customHeaders().value(QStringLiteral("authToken")));
        const PbxRestReply reply = model->handle(call);
        EXPECT_EQ(reply.status, 200) << path.toStdString();
        // The last argument turns exceptions off, so a reply that is not JSON yields a discarded
        // value instead of throwing. Parsing from begin to end pointer uses exactly the bytes of
        // the body.
        return json::parse(reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
    };
    const auto redirection = record<Redirection>(answer(QStringLiteral("redirects"))[0]);
    const auto numberConfig = record<PhoneNumberConfig>(answer(QStringLiteral("users/1/phonenumberconfig")));
    const auto assignments = records<PhoneNumberAssignment>(answer(QStringLiteral("users/1/phonenumberconfig/phonenumbers/")));
    const auto group = record<Group>(d["groups"][0]);
    const auto voicemailbox = record<Voicemailbox>(d["voicemailboxes"][0]);
    const auto fmcPhone = record<FmcPhone>(d["fmcPhones"]["1"][0]);
    const QString avatar = QStringLiteral("https://pbx.example.com/avatars/new.png");

    // Each row gives name, call, method, path, query and body. A final {} stands for no body,
    // json::array() for the body [], and json{14} for the list [14], since braces around a value
    // make a JSON array. Rows with QString("") check that an empty but present argument is sent as
    // "searchTerm=", whereas an omitted one leaves the item out. The lambdas capture the locals
    // above by reference, so the table must not outlive this function.
    const std::vector<OperationCase> cases = {
        // Users, accounts, permissions
        {"usersMeGet", [&] { return done(api.usersMeGet()); }, "GET", "/users/me", {}, {}},
        {"getUser", [&] { return done(api.getUser(1)); }, "GET", "/users/1", {}, {}},
        {"getUsers", [&] { return done(api.getUsers()); }, "GET", "/users", {}, {}},
        {"getUsers term",
         [&] { return done(api.getUsers(QStringLiteral("Kraft Jonas"))); },
         "GET",
         "/users",
         {"searchTerm=Kraft%20Jonas"},
         {}},
        {"getUsers empty term", [&] { return done(api.getUsers(QString(""))); }, "GET", "/users", {"searchTerm="}, {}},
        {"postUser", [&] { return done(api.postUser(user)); }, "POST", "/users", {}, user->encode()},
        {"putUser", [&] { return done(api.putUser(2, user)); }, "PUT", "/users/2", {}, user->encode()},
        {"getAccountsList", [&] { return done(api.getAccountsList()); }, "GET", "/accounts", {}, {}},
        {"putAvatar",
         [&] { return done(api.putAvatar(1, QUrl(avatar))); },
         "PUT",
         "/users/1/avatar",
         {},
         json(avatar.toStdString())},
        {"getAvatar", [&] { return done(api.getAvatar(1)); }, "GET", "/users/1/avatar", {}, {}},
        {"deleteAvatar", [&] { return done(api.deleteAvatar(1)); }, "DELETE", "/users/1/avatar", {}, {}},
        {"getPermissions", [&] { return done(api.getPermissions()); }, "GET", "/permissions", {}, {}},
        {"putUserPermissions",
         [&] { return done(api.putUserPermissions(2, {14})); },
         "PUT",
         "/permissions/users/2",
         {},
         json{14}},
        {"getUserPermissions", [&] { return done(api.getUserPermissions(2)); }, "GET", "/permissions/users/2", {}, {}},
        {"getUsersWithPermission", [&] { return done(api.getUsersWithPermission(14)); }, "GET", "/permissions/14/users", {}, {}},
        {"updatePermissionForUsers",
         [&] { return done(api.updatePermissionForUsers(14, false, {})); },
         "PUT",
         "/permissions/14/users",
         {"granted=false"},
         json::array()},
        // Contacts and tags
        {"getContactList", [&] { return done(api.getContactList()); }, "GET", "/contacts", {}, {}},
        {"getContactList all",
         [&] {
             // Gives every optional argument at once, so each must appear under its wire name. The
             // two tags become the single item "tags=a,b", not two items.
             return done(api.getContactList(QStringLiteral("1"), QStringList{"a", "b"}, QStringLiteral("Berger"), 2, 50,
                                            QStringLiteral("familyname"), QStringLiteral("ASC")));
         },
         "GET",
         "/contacts",
         {"userId=1", "tags=a,b", "searchTerms=Berger", "page=2", "pagesize=50", "sort=familyname", "sortdirection=ASC"},
         {}},
        {"getContact", [&] { return done(api.getContact(QStringLiteral("c-1"))); }, "GET", "/contacts/c-1", {}, {}},
        {"postContact",
         [&] { return done(api.postContact(contact, QStringLiteral("1"))); },
         "POST",
         "/contacts",
         {"userId=1"},
         contact->encode()},
        {"putContact",
         [&] { return done(api.putContact(QStringLiteral("c-1"), contact)); },
         "PUT",
         "/contacts/c-1",
         {},
         contact->encode()},
        {"deleteContact", [&] { return done(api.deleteContact(QStringLiteral("c-1"))); }, "DELETE", "/contacts/c-1", {}, {}},
        {"getScheme", [&] { return done(api.getScheme()); }, "GET", "/contacts/scheme", {}, {}},
        {"getScheme lang", [&] { return done(api.getScheme(QStringLiteral("de"))); }, "GET", "/contacts/scheme", {"lang=de"}, {}},
        {"getTagList", [&] { return done(api.getTagList()); }, "GET", "/contacts/tags", {}, {}},
        {"getTag",
         [&] { return done(api.getTag(QStringLiteral("t-1"), QStringLiteral("1"))); },
         "GET",
         "/contacts/tags/t-1",
         {"userId=1"},
         {}},
        {"postTag", [&] { return done(api.postTag(tag)); }, "POST", "/contacts/tags", {}, tag->encode()},
        {"putTag", [&] { return done(api.putTag(QStringLiteral("t-1"), tag)); }, "PUT", "/contacts/tags/t-1", {}, tag->encode()},
        {"deleteTag", [&] { return done(api.deleteTag(QStringLiteral("t-1"))); }, "DELETE", "/contacts/tags/t-1", {}, {}},
        // Function keys
        {"getFunctionKeySets", [&] { return done(api.getFunctionKeySets()); }, "GET", "/functionkeysets", {}, {}},
        {"getFunctionKeySets onBehalf",
         [&] { return done(api.getFunctionKeySets(QStringLiteral("jkraft"))); },
         "GET",
         "/functionkeysets",
         {"actOnBehalfOf=jkraft"},
         {}},
        {"getFunctionKeys", [&] { return done(api.getFunctionKeys(QStringLiteral("0"))); }, "GET", "/functionkeysets/0/", {}, {}},
        {"createFunctionKey",
         [&] { return done(api.createFunctionKey(QStringLiteral("0"), keys[0])); },
         "POST",
         "/functionkeysets/0/",
         {},
         keys[0]->encode()},
        {"updateFunctionKeySet",
         [&] { return done(api.updateFunctionKeySet(QStringLiteral("0"), keys)); },
         "PUT",
         "/functionkeysets/0/",
         {},
         FunctionKey::encodeList(keys)},
        {"getFunctionKey",
         [&] { return done(api.getFunctionKey(QStringLiteral("0"), QStringLiteral("k-1"))); },
         "GET",
         "/functionkeysets/0/k-1",
         {},
         {}},
        {"updateFunctionKey",
         [&] { return done(api.updateFunctionKey(QStringLiteral("0"), QStringLiteral("k-1"), keys[0])); },
         "PUT",
         "/functionkeysets/0/k-1",
         {},
         keys[0]->encode()},
        {"getEditFunctionKey",
         [&] { return done(api.getEditFunctionKey(QStringLiteral("0"), QStringLiteral("k-1"))); },
         "GET",
         "/functionkeysets/0/edit/k-1",
         {},
         {}},
        {"getEditFunctionKeyDefaults",
         [&] { return done(api.getEditFunctionKeyDefaults()); },
         "GET",
         "/functionkeysets/edit/defaults",
         {},
         {}},
        {"getPhonesForFunctionKeySet",
         [&] { return done(api.getPhonesForFunctionKeySet(QStringLiteral("0"))); },
         "GET",
         "/functionkeysets/0/phones",
         {},
         {}},
        {"putFunctionKeySetOnPhone",
         [&] { return done(api.putFunctionKeySetOnPhone(QStringLiteral("0"), QStringLiteral("SIP/2002"))); },
         "PUT",
         "/functionkeysets/0/phone",
         {"phone=SIP/2002"},
         {}},
        {"deleteFunctionKey",
         [&] { return done(api.deleteFunctionKey(QStringLiteral("0"), QStringLiteral("k-2"), QStringLiteral("alex"))); },
         "DELETE",
         "/functionkeysets/0/k-2",
         {"actOnBehalfOf=alex"},
         {}},
        // Managed conferences and configuration
        {"getManagedConferenceList",
         [&] { return done(api.getManagedConferenceList(1)); },
         "GET",
         "/users/1/managedConferences",
         {},
         {}},
        {"getManagedConferenceList page 0",
         [&] {
             // Page 0 is a real value and must be sent as "page=0"; only the std::nullopt after
             // it, the page size, is left out. Three query items remain from the four optional
             // arguments.
             return done(api.getManagedConferenceList(1, 0, std::nullopt, QStringLiteral("startTime"), QStringLiteral("DESC")));
         },
         "GET",
         "/users/1/managedConferences",
         {"page=0", "sort=startTime", "sortdirection=DESC"},
         {}},
        {"postManagedConference",
         [&] { return done(api.postManagedConference(1, conference)); },
         "POST",
         "/users/1/managedConferences",
         {},
         conference->encode()},
        {"getManagedConference",
         [&] { return done(api.getManagedConference(1, 1)); },
         "GET",
         "/users/1/managedConferences/1",
         {},
         {}},
        {"putManagedConference",
         [&] { return done(api.putManagedConference(1, 1, conference)); },
         "PUT",
         "/users/1/managedConferences/1",
         {},
         conference->encode()},
        {"startManagedConference",
         [&] { return done(api.startManagedConference(1, 1)); },
         "PUT",
         "/users/1/managedConferences/1/start",
         {},
         {}},
        {"startManagedConference phone",
         [&] { return done(api.startManagedConference(1, 1, QStringLiteral("SIP/2001"))); },
         "PUT",
         "/users/1/managedConferences/1/start",
         {"phoneName=SIP/2001"},
         {}},
        {"deleteManagedConference",
         [&] { return done(api.deleteManagedConference(1, 1)); },
         "DELETE",
         "/users/1/managedConferences/1",
         {},
         {}},
        {"getConferenceConfiguration",
         [&] { return done(api.getConferenceConfiguration()); },
         "GET",
         "/conferenceConfiguration",
         {},
         {}},
        {"putConferenceConfiguration",
         [&] { return done(api.putConferenceConfiguration(1, configuration)); },
         "PUT",
         "/conferenceConfiguration",
         {"userId=1"},
         configuration->encode()},
        {"getDefaultTexts", [&] { return done(api.getDefaultTexts()); }, "GET", "/conferenceConfiguration/defaults", {}, {}},
        {"getDefaultTexts locale",
         [&] { return done(api.getDefaultTexts(QStringLiteral("de_DE"))); },
         "GET",
         "/conferenceConfiguration/defaults",
         {"locale=de_DE"},
         {}},
        // Redirects and call services
        {"getRedirects", [&] { return done(api.getRedirects()); }, "GET", "/redirects", {}, {}},
        {"redirectsRedirectIdGet",
         [&] { return done(api.redirectsRedirectIdGet(QStringLiteral("r-n0-busy"))); },
         "GET",
         "/redirects/r-n0-busy",
         {},
         {}},
        {"redirectsRedirectIdPut",
         [&] { return done(api.redirectsRedirectIdPut(QStringLiteral("r-n0-busy"), redirection)); },
         "PUT",
         "/redirects/r-n0-busy",
         {},
         redirection->encode()},
        {"getCallServices",
         [&] { return done(api.getCallServices(QStringLiteral("PICKUP"))); },
         "GET",
         "/callservices",
         {"type=PICKUP"},
         {}},
        {"getCallService", [&] { return done(api.getCallService(3)); }, "GET", "/callservices/3", {}, {}},
        // Phone and number configuration
        {"getPhoneConfig", [&] { return done(api.getPhoneConfig(1)); }, "GET", "/users/1/phoneconfig", {}, {}},
        {"putPhoneConfig", [&] { return done(api.putPhoneConfig(1)); }, "PUT", "/users/1/phoneconfig", {}, {}},
        {"listAssignedPhones", [&] { return done(api.listAssignedPhones(1)); }, "GET", "/users/1/phoneconfig/phones", {}, {}},
        {"assignPhone", [&] { return done(api.assignPhone(1)); }, "POST", "/users/1/phoneconfig/phones", {}, {}},
        {"getPhoneAssignment",
         [&] { return done(api.getPhoneAssignment(1, 12)); },
         "GET",
         "/users/1/phoneconfig/phones/12",
         {},
         {}},
        {"getNumbersForAssignedPhone",
         [&] { return done(api.getNumbersForAssignedPhone(1, 12)); },
         "GET",
         "/users/1/phoneconfig/phones/12/numbers",
         {},
         {}},
        {"updateNumbersForAssignedPhones",
         [&] { return done(api.updateNumbersForAssignedPhones(1, 12)); },
         "PUT",
         "/users/1/phoneconfig/phones/12/numbers",
         {},
         {}},
        {"deletePhoneAssignment",
         [&] { return done(api.deletePhoneAssignment(1, 12)); },
         "DELETE",
         "/users/1/phoneconfig/phones/12",
         {},
         {}},
        {"getPhoneNumberConfig", [&] { return done(api.getPhoneNumberConfig(1)); }, "GET", "/users/1/phonenumberconfig", {}, {}},
        {"putPhoneNumberConfig",
         [&] { return done(api.putPhoneNumberConfig(1, numberConfig)); },
         "PUT",
         "/users/1/phonenumberconfig",
         {},
         numberConfig->encode()},
        {"listPhoneNumberAssignment",
         [&] { return done(api.listPhoneNumberAssignment(1)); },
         "GET",
         "/users/1/phonenumberconfig/phonenumbers/",
         {},
         {}},
        {"assignPhoneNumber",
         [&] { return done(api.assignPhoneNumber(1, assignments)); },
         "POST",
         "/users/1/phonenumberconfig/phonenumbers/",
         {},
         PhoneNumberAssignment::encodeList(assignments)},
        {"updatePhoneNumberAssignments",
         [&] { return done(api.updatePhoneNumberAssignments(1, assignments)); },
         "PUT",
         "/users/1/phonenumberconfig/phonenumbers",
         {},
         PhoneNumberAssignment::encodeList(assignments)},
        {"getPhoneNumberAssignment",
         [&] { return done(api.getPhoneNumberAssignment(1, 89)); },
         "GET",
         "/users/1/phonenumberconfig/phonenumbers/89",
         {},
         {}},
        {"deletePhoneNumberAssignments",
         [&] { return done(api.deletePhoneNumberAssignments(1, {})); },
         "POST",
         "/users/1/phonenumberconfig/phonenumbers/delete",
         {},
         json::array()},
        {"deletePhoneNumberAssignment",
         [&] { return done(api.deletePhoneNumberAssignment(1, 89)); },
         "DELETE",
         "/users/1/phonenumberconfig/phonenumbers/89",
         {},
         {}},
        {"getPhoneNumbers", [&] { return done(api.getPhoneNumbers()); }, "GET", "/phonenumbers", {}, {}},
        {"getPhoneNumbers filtered",
         [&] { return done(api.getPhoneNumbers(QString(""), false)); },
         "GET",
         "/phonenumbers",
         {"type=", "assigned=false"},
         {}},
        {"getPhoneNumber", [&] { return done(api.getPhoneNumber(88)); }, "GET", "/phonenumbers/88", {}, {}},
        // Groups, voicemail boxes, mobile phones
        {"getGroups", [&] { return done(api.getGroups()); }, "GET", "/groups", {}, {}},
        {"createGroup", [&] { return done(api.createGroup(group)); }, "POST", "/groups", {}, group->encode()},
        {"saveGroup", [&] { return done(api.saveGroup(group)); }, "PUT", "/groups", {}, group->encode()},
        {"getGroup", [&] { return done(api.getGroup(1)); }, "GET", "/groups/1", {}, {}},
        {"deleteGroup", [&] { return done(api.deleteGroup(1)); }, "DELETE", "/groups/1", {}, {}},
        {"getVoicemailboxes",
         [&] { return done(api.getVoicemailboxes(QStringLiteral("x"))); },
         "GET",
         "/voicemailboxes",
         {"searchTerm=x"},
         {}},
        {"createVoicemailbox",
         [&] { return done(api.createVoicemailbox(voicemailbox)); },
         "POST",
         "/voicemailboxes",
         {},
         voicemailbox->encode()},
        {"saveVoicemailbox",
         [&] { return done(api.saveVoicemailbox(voicemailbox)); },
         "PUT",
         "/voicemailboxes",
         {},
         voicemailbox->encode()},
        {"getVoicemailbox", [&] { return done(api.getVoicemailbox(1)); }, "GET", "/voicemailboxes/1", {}, {}},
        {"deleteVoicemailbox", [&] { return done(api.deleteVoicemailbox(1)); }, "DELETE", "/voicemailboxes/1", {}, {}},
        {"getFmcPhones", [&] { return done(api.getFmcPhones(QStringLiteral("1"))); }, "GET", "/fmcPhones", {"userId=1"}, {}},
        {"postFmcPhone", [&] { return done(api.postFmcPhone(fmcPhone)); }, "POST", "/fmcPhones", {}, fmcPhone->encode()},
        {"getFmcPhone", [&] { return done(api.getFmcPhone(QStringLiteral("fmc-1"))); }, "GET", "/fmcPhones/fmc-1", {}, {}},
        {"putFmcPhone",
         [&] { return done(api.putFmcPhone(QStringLiteral("fmc-2"), fmcPhone, QStringLiteral("1"))); },
         "PUT",
         "/fmcPhones/fmc-2",
         {"userId=1"},
         fmcPhone->encode()},
        {"deleteFmcPhone",
         [&] { return done(api.deleteFmcPhone(QStringLiteral("fmc-2"))); },
         "DELETE",
         "/fmcPhones/fmc-2",
         {},
         {}},
        // The session ends last.
        {"logout", [&] { return done(api.logout(QStringLiteral("ignored"))); }, "DELETE", "/login", {}, {}},
    };

    // Read once before the loop, so the logout row is still compared with the token of the session
    // it ends, whatever logging out does to the custom headers.
    const QString token = TolvanexAPIClientAPI::customHeaders().value(QStringLiteral("authToken"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the login request and those of earlier rows, so that the count below belongs to
        // this row alone.
        server->clearRequests();
        // settle() waits for the promise and hands back its error, or nothing on success. An
        // answer with an error status or one that cannot be decoded is expected to surface here,
        // as the value has been dropped by done().
        const auto error = settle(c.call());
        EXPECT_FALSE(error) << error->toString().toStdString();
        const auto requests = server->requests();
        // Exactly one: a repeated request is as wrong as a missing one. It is an ASSERT because
        // first() below needs an element; a failure ends the whole test, and the remaining rows
        // are not run.
        ASSERT_EQ(requests.size(), 1);
        const auto &r = requests.first();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.path, QLatin1String(PbxRestServer::BasePath) + c.path);
        // An empty query needs its own case, because splitting an empty string gives a list with
        // one empty item, which would not equal the row's empty list. Otherwise
        // "page=0&sort=startTime&sortdirection=DESC" splits into three items.
        EXPECT_EQ(sorted(r.query.isEmpty() ? QStringList() : r.query.split(QLatin1Char('&'))), sorted(c.query));
        EXPECT_EQ(r.header(QStringLiteral("authToken")), token);
        EXPECT_EQ(r.header(QStringLiteral("X-Version")), QStringLiteral("2"));
        // The token belongs in the header and must not turn up in the request target as well. An
        // empty token fails here too, since every string contains the empty one.
        EXPECT_FALSE(r.target.contains(token));
        // Tests whether the row has a body, not what it holds: a row with json::array() takes this
        // branch.
        if (c.body) {
            EXPECT_EQ(r.header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
            // Compares parsed values, so white space and the order of object members do not
            // matter. A body that is not JSON becomes a discarded value, which equals nothing, and
            // so fails the expectation without throwing.
            EXPECT_EQ(json::parse(r.body.toStdString(), nullptr, false), *c.body);
            // Line breaks can only be expected where indenting produces them. [14] is spread over
            // three lines, but an empty list stays [] and the avatar's plain string stays on one
            // line, so both are left out.
            if (c.body->is_object() || (c.body->is_array() && !c.body->empty())) {
                EXPECT_TRUE(r.body.contains('\n')) << "bodies are sent pretty-printed";
            }
        } else {
            // Holds for PUT and POST as well: putPhoneConfig(1) and assignPhone(1) are called
            // without their optional record and must send nothing in its place.
            EXPECT_TRUE(r.body.isEmpty());
        }
    }
    // Depends on logout being the last row and on the login at the top being the only session.
    EXPECT_TRUE(model->tokens().isEmpty()) << "logout ends the session";
}

TEST_F(OperationsTest, AnswersAreDecodedIntoTheirModels)
{
    ASSERT_TRUE(logIn());
    auto &api = DefaultAPI::shared();
    // All five calls are made before the first one is awaited, so their requests may overlap. Each
    // promise must still end up with its own answer, whichever arrives first.
    auto me = api.usersMeGet();
    auto list = api.getContactList(std::nullopt, std::nullopt, std::nullopt, 0, 50);
    auto phones = api.getPhonesForFunctionKeySet(QStringLiteral("0"));
    auto avatar = api.getAvatar(1);
    auto keys = api.getFunctionKeys(QStringLiteral("0"));
    // These are ASSERTs because the values are dereferenced below, and a failed promise has none
    // to read.
    ASSERT_FALSE(settle(me));
    ASSERT_FALSE(settle(list));
    ASSERT_FALSE(settle(phones));
    ASSERT_FALSE(settle(avatar));
    ASSERT_FALSE(settle(keys));
    // Two steps: value() gives access to the promise's result, which is itself a pointer to the
    // model.
    EXPECT_EQ((*me.value())->login(), QStringLiteral("alex"));
    // The number comes from the simulator's data rather than being fixed here. It relies on the
    // requested page of 50 having room for all sample contacts; with more than that, this
    // comparison would need several pages.
    EXPECT_EQ((*list.value())->contacts().size(), model->data["contacts"].size());
    EXPECT_EQ((*list.value())->metadata()->pagesize(), 50);
    EXPECT_EQ(*phones.value(), (QStringList{"SIP/2001", "SIP/2002"}));
    EXPECT_EQ(*avatar.value(), QUrl(QStringLiteral("https://pbx.example.com/avatars/1.png")));
    // Checked first because at(1) below needs a second element. That index also pins the order:
    // k-2 has to come second, not merely be in the list.
    ASSERT_EQ(keys.value()->size(), 3u);
    EXPECT_EQ(keys.value()->at(1)->id(), QStringLiteral("k-2"));
}

// Follows one contact through create, fetch and delete, each step using the id the server gave
// out, and ends by checking that the deleted contact can no longer be fetched.
TEST_F(OperationsTest, ChangesAreStoredByTheServer)
{
    ASSERT_TRUE(logIn());
    auto &api = DefaultAPI::shared();
    const auto contact = record<Contact>(model->data["contacts"][0]);
    // The sample's contacts are c-1 to c-N: the new one is the next.
    const QString next = QStringLiteral("c-%1").arg(model->data["contacts"].size() + 1);
    // The expected id was worked out from the count before this request: with 4 contacts, 4 + 1
    // gives c-5. Read afterwards, the count could already include the new one. The posted record
    // is an existing sample contact, so the server has to assign a fresh id rather than keep the
    // one it was sent.
    auto created = api.postContact(contact);
    ASSERT_FALSE(settle(created));
    // The id is optional in the model. Falling back to an empty string turns a missing id into an
    // ordinary mismatch on the next line.
    const QString id = (*created.value())->id().value_or(QString());
    EXPECT_EQ(id, next);
    auto fetched = api.getContact(id);
    ASSERT_FALSE(settle(fetched));
    // The tags are a nested list, so their number shows that more than the top-level members
    // survived being posted, stored and read back.
    EXPECT_EQ((*fetched.value())->tags().size(), contact->tags().size());
    ASSERT_FALSE(settle(api.deleteContact(id)));
    // Here the error is the wanted outcome, so the result of settle() is kept instead of being
    // asserted empty.
    const auto gone = settle(api.getContact(id));
    ASSERT_TRUE(gone);
    // Only an error that carries a server response can be unwrapped this way, so this is checked
    // before the status is read. The 404 then shows that the server answered, as opposed to the
    // request failing on its way.
    ASSERT_TRUE(ErrorResponse::from(*gone));
    EXPECT_EQ(ErrorResponse::from(*gone)->status, 404);
}

TEST_F(OperationsTest, CompletionFormReturnsBeforeTheAnswerAndCallsOnce)
{
    ASSERT_TRUE(logIn());
    int calls = 0;
    // Two levels: the optional says whether a result was passed, and the pointer inside it could
    // still be null. The check at the end covers both before dereferencing.
    std::optional<User::Ptr> result;
    DefaultAPI::shared().getUser(1, [&](const std::optional<User::Ptr> &user, const std::optional<Error> &error) {
        // A counter rather than a flag, so that a second call can be noticed. The lambda writes to
        // locals of this test by reference, which is why the test waits for the call before it
        // goes on.
        ++calls;
        result = user;
        EXPECT_FALSE(error);
    });
    // A completion run from inside getUser() would already have made this 1.
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls > 0; }, 30000));
    // A second request's answer: a second call of the first completion would have come before it.
    ASSERT_FALSE(settle(DefaultAPI::shared().getUser(1)));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->id(), 1);
}

TEST_F(OperationsTest, BuilderFormStartsNothingAndExecuteGivesTheFullResponse)
{
    ASSERT_TRUE(logIn());
    // Removes the login request from the record, so the count below covers only what the builder
    // sends.
    server->clearRequests();
    // Nothing may be sent at this point. The later count of 1 proves it: had building the request
    // sent one too, there would be 2 after execute().
    const auto builder = DefaultAPI::shared().getUserWithRequestBuilder(1);
    auto response = builder.execute();
    ASSERT_FALSE(settle(response));
    EXPECT_EQ(server->requests().size(), 1) << "only execute() sent a request";
    // Unlike the plain call, which yields just the decoded model, execute() yields a response
    // object with status, headers and decoded body side by side.
    EXPECT_EQ(response.value()->statusCode(), 200);
    EXPECT_EQ(response.value()->header().value(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_EQ((*response.value()->body())->login(), QStringLiteral("alex"));
    // The count is kept for the class as a whole, not per builder, so it returns to 0 only when a
    // finished request is taken off it and no other request is still running.
    EXPECT_EQ(TransportRequestBuilder::runningRequestCount(), 0);
}
