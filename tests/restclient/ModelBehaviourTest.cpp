// What the fixture tables cannot show: enumerations, constructors, key tables, copies, members outside the key
// tables and hostile JSON text.
#include "TolvanexAPIClientModels.h"

#include <QHash>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <type_traits>

using nlohmann::json;

// EXPECT rather than ASSERT, because a googletest ASSERT can only return from a void function.
// Text that does not parse is reported with the failure, and the test goes on with whatever
// parseJson() left in the value.
static json parsed(std::string_view text)
{
    json j;
    EXPECT_TRUE(parseJson(text, j)) << text;
    return j;
}

TEST(RestModelEnums, KnownAndUnknownValuesCompareByExactRawText)
{
    // A value is its raw text: the named constants and values built from a string are compared by
    // that text alone.
    EXPECT_EQ(Account::Type::user.rawValue(), "USER");
    EXPECT_EQ(Account::Type::remoteGroup.rawValue(), "REMOTE_GROUP");
    EXPECT_EQ(Account::Type(QStringLiteral("USER")), Account::Type::user);
    EXPECT_EQ(Account::Type::user.description(), "USER");

    // PHONE is none of the four constants, yet it is kept as it is and not folded into a common
    // unknown value, so two of them are equal and the text can still be read.
    const Account::Type phone(QStringLiteral("PHONE"));
    for (const auto &known : {Account::Type::user, Account::Type::group, Account::Type::remoteUser, Account::Type::remoteGroup})
        EXPECT_NE(phone, known);
    EXPECT_EQ(phone, Account::Type(QStringLiteral("PHONE")));

    EXPECT_EQ(Attribute::DisplayKey::_description.rawValue(), "DESCRIPTION");
    EXPECT_EQ(Attribute::DisplayKey::postalCode.rawValue(), "POSTAL_CODE");
    // Neither letter case nor underscores are normalised: name does not match the constant name,
    // and further down BUSY_LAMP_FIELD does not match busylampfield.
    EXPECT_NE(Attribute::DisplayKey(QStringLiteral("name")), Attribute::DisplayKey::name);
    EXPECT_EQ(Login::LoginType::activeDirectory.rawValue(), "ActiveDirectory");
    EXPECT_NE(Login::LoginType(QStringLiteral("ACTIVEDIRECTORY")), Login::LoginType::activeDirectory);
    EXPECT_EQ(ConferenceConfiguration::Language::sk.rawValue(), "sk");
    EXPECT_NE(ConferenceConfiguration::Language(QStringLiteral("DE")), ConferenceConfiguration::Language::de);
    EXPECT_EQ(FunctionKey::FunctionKeyType::completionofcallstobusysubscriber.rawValue(), "COMPLETIONOFCALLSTOBUSYSUBSCRIBER");
    EXPECT_NE(FunctionKey::FunctionKeyType(QStringLiteral("BUSY_LAMP_FIELD")), FunctionKey::FunctionKeyType::busylampfield);
    EXPECT_EQ(PhoneNumber::Type::fxo.rawValue(), "FXO");
    EXPECT_EQ(RequestMetadata::Sortdirection::desc.rawValue(), "DESC");
    EXPECT_EQ(FunctionKeySetError::FunctionKeyErrorType::corrupt.rawValue(), "CORRUPT");

    // Usable as hash keys, as the function-key editor does with kinds.
    QHash<FunctionKey::FunctionKeyType, int> byKind;
    // The second insert uses the same raw text as the constant and so replaces its entry, which
    // leaves two keys and the value 2. This needs the hash to be computed from the raw text, as
    // equality is.
    byKind.insert(FunctionKey::FunctionKeyType::quickdial, 1);
    byKind.insert(FunctionKey::FunctionKeyType(QStringLiteral("QUICKDIAL")), 2);
    byKind.insert(FunctionKey::FunctionKeyType(QStringLiteral("NEWKIND")), 3);
    EXPECT_EQ(byKind.size(), 2);
    EXPECT_EQ(byKind.value(FunctionKey::FunctionKeyType::quickdial), 2);

    // Like-named enumerations of different models are different types; values pass by raw text.
    static_assert(!std::is_same_v<FunctionKey::ForwardType, EditFunctionKeyForwardCall::ForwardType>);
    static_assert(
        !std::is_same_v<RedirectMailboxDestination::RedirectDestinationType, RedirectDestination::RedirectDestinationType>);
    EXPECT_EQ(EditFunctionKeyForwardCall::ForwardType(FunctionKey::ForwardType::busy.rawValue()),
              EditFunctionKeyForwardCall::ForwardType::busy);
}

TEST(RestModelNames, OlderCodeReachesEveryModelUnderItsSWGName)
{
    // These names are aliases and not subclasses, so older code and new code can exchange pointers
    // without a cast. The spelling Seperator is the same on both sides.
    static_assert(std::is_same_v<SWGAccount, Account>);
    static_assert(std::is_same_v<SWGContactList, ContactList>);
    static_assert(std::is_same_v<SWGEditFunctionKeySeperator, EditFunctionKeySeperator>);
    static_assert(std::is_same_v<SWGFunctionKeySetError, FunctionKeySetError>);
    static_assert(!std::is_default_constructible_v<Account> && !std::is_copy_constructible_v<Account>);
    SUCCEED();
}

TEST(RestModelKeys, KeyTableLooksUpExactKeysOnly)
{
    // stringValue() goes from a field to its JSON key and codingKey() goes back, giving nullopt
    // for a key outside the table. The two names can differ, as isLocal and "local" do, and the
    // field's own name is then not accepted as a key.
    EXPECT_EQ(Account::stringValue(Account::CodingKeys::isLocal), "local");
    EXPECT_EQ(Account::stringValue(Account::CodingKeys::accountID), "accountId");
    EXPECT_EQ(Account::codingKey(QStringLiteral("local")), Account::CodingKeys::isLocal);
    EXPECT_EQ(Account::codingKey(QStringLiteral("Local")), std::nullopt);
    EXPECT_EQ(Account::codingKey(QStringLiteral("isLocal")), std::nullopt);
    EXPECT_EQ(PermissionInfo::stringValue(PermissionInfo::CodingKeys::_description), "description");
    EXPECT_EQ(User::stringValue(User::CodingKeys::namespace_), "namespace");
    // No rule turns a field's name into its key: isModerator keeps its prefix and isCallOnStart
    // loses it. The key of a new field has to be stated, not derived.
    EXPECT_EQ(ManagedConferenceParticipant::stringValue(ManagedConferenceParticipant::CodingKeys::isModerator), "isModerator");
    EXPECT_EQ(ManagedConferenceParticipant::stringValue(ManagedConferenceParticipant::CodingKeys::isCallOnStart), "callOnStart");
    EXPECT_EQ(FunctionKey::stringValue(FunctionKey::CodingKeys::redirectNumberIDs), "redirectNumberIds");
    EXPECT_EQ(EditFunctionKey::codingKey(QStringLiteral("editFunctionKeyCcbs")),
              EditFunctionKey::CodingKeys::editFunctionKeyCCBS);
    EXPECT_EQ(EditFunctionKey::codingKey(QStringLiteral("editFunctionKeyCCBS")), std::nullopt);
}

// The edit form carries the generic-URL form under its own key, "editFunctionKeyGenericUrl", while the form's URL is
// "genericURL": the same form under the key spelled as the URL field is not the generic-URL form.
TEST(RestModelKeys, TheGenericUrlFormIsReadFromItsOwnKey)
{
    const json form = parsed(R"({"genericURL": "https://intranet.example.com/door", "name": "Door"})");
    auto own = EditFunctionKey::decode(json{{"editFunctionKeyGenericUrl", form}});
    ASSERT_TRUE(own);
    ASSERT_TRUE(own->editFunctionKeyGenericURL());
    EXPECT_EQ(own->editFunctionKeyGenericURL()->genericURL(), QStringLiteral("https://intranet.example.com/door"));
    EXPECT_EQ(own->editFunctionKeyGenericURL()->name(), QStringLiteral("Door"));
    EXPECT_EQ(own->encode(), (json{{"editFunctionKeyGenericUrl", form}}));

    // The first spelling is the field's own name and the other two differ in letter case. Decoding
    // still succeeds, since a form is optional, but the member is dropped and does not reappear in
    // encode().
    for (const char *other : {"editFunctionKeyGenericURL", "EditFunctionKeyGenericUrl", "editfunctionkeygenericurl"}) {
        auto elsewhere = EditFunctionKey::decode(json{{other, form}});
        ASSERT_TRUE(elsewhere) << other;
        EXPECT_FALSE(elsewhere->editFunctionKeyGenericURL()) << other;
        EXPECT_FALSE(elsewhere->encode().contains("editFunctionKeyGenericUrl")) << other;
    }
    // Beside the other forms: each read from its own key.
    auto both = EditFunctionKey::decode(
        json{{"editFunctionKeyGenericUrl", form}, {"editFunctionKeyDtmf", parsed(R"({"dtmf": "*1", "name": "Code"})")}});
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->editFunctionKeyGenericURL());
    ASSERT_TRUE(both->editFunctionKeyDTMF());
    EXPECT_EQ(both->editFunctionKeyDTMF()->dtmf(), QStringLiteral("*1"));
    EXPECT_EQ(EditFunctionKey::codingKey(QStringLiteral("editFunctionKeyGenericUrl")),
              EditFunctionKey::CodingKeys::editFunctionKeyGenericURL);
    EXPECT_EQ(EditFunctionKey::codingKey(QStringLiteral("editFunctionKeyGenericURL")), std::nullopt);
}

TEST(RestModelConstructors, OptionalArgumentsStartAbsentAndAreNotWritten)
{
    // A new key as the function-key editor builds it.
    auto key = std::make_shared<FunctionKey>(QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             FunctionKey::FunctionKeyType::quickdial, std::nullopt, std::nullopt,
                                             QStringLiteral("-1"), QStringLiteral("Reception"), std::nullopt, -1);
    EXPECT_FALSE(key->redirectNumberIDs());
    // Absence is nullopt, not emptiness: accountId is given as an empty string and is written,
    // while the arguments passed as nullopt leave no member, not even a null one.
    EXPECT_EQ(key->encode(),
              parsed(R"({"accountId": "", "functionKeyType": "QUICKDIAL", "id": "-1", "name": "Reception", "position": -1})"));
    key->setDirectCallTargetnumber(QStringLiteral("100"));
    EXPECT_EQ(key->encode()["directCallTargetnumber"], "100");

    // The signal-number editor's placeholder.
    auto placeholder =
        std::make_shared<PhoneNumber>(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt,
                                      std::nullopt, QString(), std::nullopt, PhoneNumber::Type::invalid);
    EXPECT_EQ(placeholder->encode(), parsed(R"({"id": 0, "number": "", "type": "INVALID"})"));

    EXPECT_EQ(Tag(std::nullopt, std::nullopt, QStringLiteral("VIP")).encode(), parsed(R"({"name": "VIP"})"));
    EXPECT_EQ(Group().encode(), json::object());
    EXPECT_EQ(EditFunctionKey().encode(), json::object());
    EXPECT_EQ(EditFunctionKeyBusyLampField(std::nullopt, 5, QString(), QString(), QString()).encode(),
              parsed(R"({"blfAccountId": 5, "blfDisplayInformation": "", "name": "", "number": ""})"));

    // False and absent are different answers: faxCoverPage is set to false and is written, whereas
    // faxEmailJournal was not set and stays out. The password follows only after setPassword().
    User user(QStringLiteral("a@example.com"), QStringLiteral("B"), std::nullopt, false, std::nullopt, std::nullopt,
              QStringLiteral("A"), std::nullopt, QStringLiteral("de"), QStringLiteral("ab"));
    const json written = user.encode();
    EXPECT_EQ(written["faxCoverPage"], false);
    EXPECT_FALSE(written.contains("password"));
    EXPECT_FALSE(written.contains("faxEmailJournal"));
    user.setPassword(QStringLiteral("pw"));
    EXPECT_EQ(user.encode()["password"], "pw");

    // Required flags and numbers are always written, also when false or zero.
    EXPECT_EQ(ManagedConferenceParticipant(false, QStringLiteral("G"), std::nullopt, false, std::nullopt, QStringLiteral("1"), 0)
                  .encode(),
              parsed(R"({"callOnStart": false, "displayName": "G", "isModerator": false, "phoneNumber": "1", "userId": 0})"));
    // An optional list that is present but empty is written as [].
    EXPECT_EQ(
        Voicemailbox(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, VoicemailGroup::List{})
            .encode(),
        parsed(R"({"voicemailGroups": []})"));
}

TEST(RestModelCopy, CopiesAreDeepAndIndependent)
{
    // The input includes an unknown display key, a nested member outside the table, and the
    // largest signed 64-bit number as accountId. That number would become 9223372036854775808 if
    // it passed through a double.
    auto contact = Contact::decode(parsed(R"({"blocks": [{"attributes": [{"displayKey": "NAME", "name": "first", "value": "Anna"},
                                                                          {"displayKey": "X-NEW", "name": "custom", "extra": [1, {"a": null}]}]}],
                                              "editable": true, "tags": [{"name": "VIP"}], "accountId": 9223372036854775807})"));
    ASSERT_TRUE(contact);
    auto copy = contact->copy();
    ASSERT_TRUE(copy);
    // These compare pointers, level by level: the contact, its first block, that block's first
    // attribute and the tag must be new objects, while the encoded content stays equal.
    EXPECT_NE(copy, contact);
    EXPECT_NE(copy->blocks()[0], contact->blocks()[0]);
    EXPECT_NE(copy->blocks()[0]->attributes()[0], contact->blocks()[0]->attributes()[0]);
    EXPECT_NE(copy->tags()[0], contact->tags()[0]);
    EXPECT_EQ(copy->encode(), contact->encode());
    EXPECT_EQ(*copy->accountID(), std::numeric_limits<qint64>::max());

    // Changing the copy through its pointers is the real test of depth, since a shared attribute
    // or tag would show Lea or Changed in the original as well.
    copy->blocks()[0]->attributes()[0]->setValue(QStringLiteral("Lea"));
    copy->tags()[0]->setName(QStringLiteral("Changed"));
    EXPECT_EQ(contact->blocks()[0]->attributes()[0]->value(), QStringLiteral("Anna"));
    EXPECT_EQ(contact->tags()[0]->name(), "VIP");
    EXPECT_EQ(copy->blocks()[0]->attributes()[1]->displayKey().rawValue(), "X-NEW");

    auto redirection =
        Redirection::decode(parsed(R"({"enabled": true, "id": "r", "redirectDestination": {"redirectDestinationType": "MAILBOX"},
                                                      "redirectTrigger": {"redirectTriggerType": "BUSY"}})"));
    ASSERT_TRUE(redirection);
    auto redirectionCopy = redirection->copy();
    // Single child objects are duplicated like those in lists: the copy's trigger becomes always
    // and the original keeps busy.
    redirectionCopy->redirectTrigger()->setRedirectTriggerType(RedirectTrigger::RedirectTriggerType::always);
    EXPECT_EQ(redirection->redirectTrigger()->redirectTriggerType(), RedirectTrigger::RedirectTriggerType::busy);
    EXPECT_FALSE(redirectionCopy->lastMailboxDestination());
    EXPECT_FALSE(redirectionCopy->isGroupNumber());
}

// Members under keys a model's table does not list are read past and never written back: not by encode(), not by
// the text writer, not by a copy; a member whose key differs from a listed one only in letter case is one of them.
TEST(RestModelUnknownMembers, MembersOutsideTheKeyTableAreIgnoredAndNeverWritten)
{
    // Compares the three ways a model leaves memory: encode(), encodeText() parsed again, and
    // encode() of a copy. The ASSERT inside returns from this lambda only, so a null model is
    // reported and the test continues with the next input.
    const auto expectWritten = [](const auto &model, const json &expected) {
        ASSERT_TRUE(model);
        EXPECT_EQ(model->encode(), expected);
        EXPECT_EQ(parsed(model->encodeText()), expected);
        EXPECT_EQ(model->copy()->encode(), expected);
    };
    // Unknown members at the top, inside a block, an attribute and a tag.
    expectWritten(Contact::decode(parsed(R"({"blocks": [{"attributes": [{"displayKey": "NAME", "name": "first",
                                                        "value": "Anna", "verified": true}], "collapsed": false}],
                                            "editable": true, "tags": [{"name": "VIP", "color": "#ff0000"}],
                                            "avatar": {"etag": "x1", "sizes": [32, 64]}})")),
                  parsed(R"({"blocks": [{"attributes": [{"displayKey": "NAME", "name": "first", "value": "Anna"}]}],
                             "editable": true, "tags": [{"name": "VIP"}]})"));
    // "_description" is the field's name, not its key.
    auto permission = PermissionInfo::decode(parsed(R"({"_description": "ignored", "id": 3})"));
    ASSERT_TRUE(permission);
    EXPECT_FALSE(permission->_description());
    expectWritten(permission, parsed(R"({"id": 3})"));
    expectWritten(PermissionInfo::decode(parsed(R"({"_description": "ignored", "description": "known"})")),
                  parsed(R"({"description": "known"})"));
    // The current destination is read as its kind alone, whatever else it carries.
    const json redirection = parsed(R"({"enabled": true, "id": "r1", "redirectTrigger": {"redirectTriggerType": "BUSY"},
                                        "redirectDestination": {"redirectDestinationType": "MAILBOX", "mailboxId": "7"}})");
    json kindOnly = redirection;
    kindOnly["redirectDestination"].erase("mailboxId");
    expectWritten(Redirection::decode(redirection), kindOnly);
    // A form under the field's spelling of its key is not the form.
    const json dnd = parsed(R"({"name": "Do not disturb", "state": "on"})");
    // The right key for the first form is "editFunctionKeyCcbs". Under this spelling it is
    // dropped, while the second form, under its own key, is read but loses the unlisted state
    // member.
    auto form = EditFunctionKey::decode(json{{"editFunctionKeyCCBS", dnd}, {"editFunctionKeyDnd", dnd}});
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->editFunctionKeyCCBS());
    expectWritten(form, parsed(R"({"editFunctionKeyDnd": {"name": "Do not disturb"}})"));
    // An object with nothing the table lists is the empty object.
    expectWritten(GroupListItem::decode(parsed(R"({"groupName": "Sales", "ID": 4})")), json::object());
}

// The text written straight from the fields against dumpJson() of encode(), compact and indented: escapes, texts
// beyond ASCII, map keys that sort apart in UTF-16 and UTF-8, ignored members before, between and after the known
// ones.
TEST(RestModelText, TheTextFromTheFieldsIsTheDumpOfTheEncodedValue)
{
    // encodeText() writes the fields directly and dumpJson() prints the json object built by
    // encode(), so the two must agree byte for byte in member order, escapes and indentation.
    // Whoever adds a field has to keep both in step.
    const auto expectSameText = [](const auto &model) {
        ASSERT_TRUE(model);
        for (const bool pretty : {false, true})
            EXPECT_EQ(model->encodeText(pretty), dumpJson(model->encode(), pretty)) << (pretty ? "indented" : "compact");
    };
    // The map holds two keys whose order depends on the encoding. In UTF-16 the pair D83D DE00
    // sorts before FFFF, but in UTF-8 F0 9F 98 80 sorts after EF BF BF. The json object sorts by
    // bytes, so writing the entries in QMap order would not match.
    expectSameText(ContactSummary::decode(parsed(R"({
        "aaKept": [1, {"nested": {"deep": [true, null, 1.5, "x"]}, "empty": {}, "none": []}],
        "additionalValues": {"\u00e9t\u00e9": "x", "a\u0001": "\"q\" \\ \b\f\n\r\t \u007f \u001f",
                             "\ud83d\ude00": "beyond the basic plane", "\uffff": "end of the basic plane"},
        "id": "\u00fc\u0000id", "idz": {}, "phoneNumberValues": ["", "+49 \u260e"],
        "summaryValues": ["a", "b"], "zzz": "last"})")));
    // Empty maps and lists are a separate case for the indented form, where nlohmann's dump puts
    // no line break between the brackets.
    expectSameText(ContactSummary::decode(parsed(R"({"additionalValues": {}, "id": "", "phoneNumberValues": [],
                                                    "summaryValues": []})")));
    expectSameText(Contact::decode(parsed(R"({"blocks": [{"attributes": [{"displayKey": "NAME", "name": "first",
                                              "value": "Anna", "verified": true}], "collapsed": false}],
                                              "editable": true, "tags": [{"name": "VIP", "color": "#ff0000"}],
                                              "avatar": {"etag": "x1", "sizes": [32, 64]}})")));
    expectSameText(PermissionInfo::decode(parsed(R"({"_description": "ignored", "description": "known"})")));
    // The ignored keys sort on both sides of description, and descriptionz has the known key as
    // its prefix, so a comparison by prefix would take the wrong member.
    expectSameText(PermissionInfo::decode(parsed(R"({"description": "known", "descriptionz": 1, "a": null})")));
    // Texts no JSON answer holds: a lone surrogate and a NUL made in code.
    const auto made = std::make_shared<ContactSummary>(QMap<QString, QString>{{QString(QChar(0xd800)), QStringLiteral("v")}},
                                                       QString(QChar(0xdc00)) + QChar(0) + QStringLiteral("z"),
                                                       QStringList{QString(QChar(0xd83d))}, QStringList());
    // An unpaired surrogate has no valid UTF-8 form, so both writers must deal with it in the same
    // way.
    expectSameText(made);
    // The null entry must come out the same from both list writers, so neither may dereference an
    // element unchecked.
    ContactSummary::List list{made, nullptr, ContactSummary::decode(parsed(R"({"additionalValues": {}, "id": "2",
                                                                              "phoneNumberValues": [], "summaryValues": []})"))};
    for (const bool pretty : {false, true})
        EXPECT_EQ(ContactSummary::encodeListText(list, pretty), dumpJson(ContactSummary::encodeList(list), pretty));
}

TEST(RestModelHostileInput, MalformedDeepOrHugeInputFailsCleanly)
{
    json j;
    DecodingError error;
    EXPECT_FALSE(parseJson("{\"token\": ", j, &error));
    EXPECT_EQ(error.kind, DecodingError::Kind::DataCorrupted);
    EXPECT_FALSE(parseJson("{\"token\": \"\xff\"}", j, &error)) << "invalid UTF-8";
    EXPECT_FALSE(parseJson("{} {}", j, &error));

    // The brackets are balanced, so depth alone is the reason to refuse this text. Code that
    // recursed into so many levels, to parse the value or to destroy it, could run out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(parseJson(deep, j, &error));
    EXPECT_EQ(error.kind, DecodingError::Kind::DataCorrupted);
    const std::string deepObjects = [] {
        std::string s;
        for (int i = 0; i < 50000; ++i)
            s += "{\"a\":";
        return s + "1" + std::string(50000, '}');
    }();
    EXPECT_FALSE(parseJson(deepObjects, j, &error));
    // Brackets inside strings do not count as nesting.
    EXPECT_TRUE(parseJson("{\"token\": \"" + std::string(1000, '[') + "\\\"{\"}", j, &error));
    // The string holds 1000 square brackets, an escaped quote and a brace, and the document still
    // decodes: a depth count must track where strings begin and end.
    EXPECT_TRUE(AuthToken::decode(j));
    // A quote after an even run of backslashes ends its string, after an odd run it does not.
    const std::string tooDeep = std::string(300, '[') + std::string(300, ']');
    // The two backslashes are one escaped backslash, so the following quote closes the string and
    // the 300 brackets after it are real nesting. The next line does the same with four
    // backslashes.
    EXPECT_FALSE(parseJson(R"({"token": "a\\", "x": )" + tooDeep + "}", j, &error));
    EXPECT_FALSE(parseJson(R"({"token": "\\\\", "x": )" + tooDeep + "}", j, &error));
    // Three backslashes and a quote are an escaped backslash and an escaped quote, so the string
    // stays open and the 300 brackets are text. It closes at the quote after the four backslashes
    // that follow them.
    EXPECT_TRUE(parseJson(R"({"token": "\\\")" + tooDeep + R"(\\\\"})", j, &error));
    EXPECT_TRUE(parseJson(R"({"token": "\"\\\")" + tooDeep + "\"}", j, &error));

    // Nested as deep as allowed, the unknown member is read past.
    const std::string allowed = "{\"token\": \"t\", \"x\": " + std::string(150, '[') + std::string(150, ']') + "}";
    // 150 arrays inside the object are accepted and 300 were refused above, so the limit lies
    // between these two.
    ASSERT_TRUE(parseJson(allowed, j));
    auto token = AuthToken::decode(j);
    ASSERT_TRUE(token);
    EXPECT_EQ(dumpJson(token->encode()), R"({"token":"t"})");

    // 9223372036854775808 is one more than the largest signed 64-bit number, and
    // 18446744073709551616 is 2^64. 9007199254740993.0 is 2^53 + 1, which a double rounds to
    // 9007199254740992, so accepting it would silently give another number.
    for (const char *number : {"1e400", "-1e400", "9223372036854775808", "-9223372036854775809", "1.5", "18446744073709551616",
                               "9007199254740993.0"}) {
        // The parser refuses numbers beyond a double; the decoder those beyond 64 bits and fractions.
        if (parseJson(std::string(R"({"serviceId": )") + number + "}", j, &error)) {
            EXPECT_FALSE(CallService::decode(j, &error)) << number;
            EXPECT_EQ(error.kind, DecodingError::Kind::TypeMismatch) << number;
        } else {
            EXPECT_EQ(error.kind, DecodingError::Kind::DataCorrupted) << number;
        }
    }
    // Both ends of the 64-bit range are read exactly. Notation does not decide: 4.0e3 has a point
    // and an exponent but is the whole number 4000, and -0 reads as 0.
    for (const auto &[text, value] :
         std::vector<std::pair<const char *, qint64>>{{"-9223372036854775808", std::numeric_limits<qint64>::min()},
                                                      {"9223372036854775807", std::numeric_limits<qint64>::max()},
                                                      {"-0", 0},
                                                      {"4.0e3", 4000}}) {
        ASSERT_TRUE(parseJson(std::string(R"({"serviceId": )") + text + "}", j)) << text;
        auto service = CallService::decode(j);
        ASSERT_TRUE(service) << text;
        EXPECT_EQ(service->serviceID(), value) << text;
    }

    // Text set by code that is not valid Unicode is written without throwing.
    auto tag = std::make_shared<Tag>(std::nullopt, std::nullopt, QString(QChar(0xD800)));
    // nlohmann's dump throws by default on text that is not valid UTF-8. The check asks only for
    // some output and does not fix what stands in for the surrogate.
    EXPECT_FALSE(dumpJson(tag->encode()).empty());
}

TEST(RestModelErrors, DecodingErrorsBecomeErrorValues)
{
    DecodingError error;
    // blocks may be empty and editable is present, so the missing name of the first tag is what
    // fails; name is required in a tag.
    ASSERT_FALSE(Contact::decode(parsed(R"({"blocks": [], "editable": true, "tags": [{}]})"), &error));
    const Error e = error.toError();
    EXPECT_EQ(e.domain(), DecodingError::Domain);
    // The code is the numeric value of the enumerator, so renumbering the kinds changes the codes
    // that callers see.
    EXPECT_EQ(e.code(), int(DecodingError::Kind::KeyNotFound));
    // The path gives the list with its index first, then the member. Only this prefix is checked,
    // so the wording after it can change.
    EXPECT_TRUE(e.description().startsWith("tags[0].name: ")) << e.description().toStdString();
}
