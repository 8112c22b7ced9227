// The rules the editor adds to the REST key: kinds and edit options, validation, default names, construction and
// the display texts of accounts and numbers.
#include "EditInformation.h"
#include "FunctionKeyConstruction.h"
#include "FunctionKeyEditorTestSupport.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeyNames.h"
#include "FunctionKeyValidation.h"
#include "ManagedConferenceParticipant.h"

#include <gtest/gtest.h>

using namespace FunctionKeyEditorTest;
using Kind = FunctionKey::FunctionKeyType;
using ValidationError = FunctionKeyValidation::ValidationError;

namespace {

// Builds a phone number from the fields the display texts depend on and leaves the rest empty. The
// argument order is easy to mix up: `local` is the area part and `national` the country part, so
// "20" and "44" with the digits "7946" read as "+44 20 7946" in the construction test.
PhoneNumber::Ptr number(qint64 id, const QString &digits, const PhoneNumber::Type &type,
                        const std::optional<QString> &local = std::nullopt, const std::optional<QString> &national = std::nullopt)
{
    return std::make_shared<PhoneNumber>(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, id, local,
                                         national, digits, std::nullopt, type);
}

// Lays the given fields over a minimal key and sends the result through the real decoder, so the
// tests can tell an absent field from an empty one. A failed decode is reported with EXPECT,
// because gtest's ASSERT macros cannot be used in a function that returns a value; the caller then
// receives a null pointer.
FunctionKey::Ptr keyFromJSON(const nlohmann::json &fields)
{
    nlohmann::json json{{"accountId", ""}, {"id", "k"}, {"name", ""}, {"position", 0}};
    // update() overwrites fields of the same name, so a case may also replace one of the four
    // defaults above.
    json.update(fields);
    FunctionKey::Ptr key = FunctionKey::decode(json);
    EXPECT_TRUE(key) << json.dump();
    return key;
}

} // namespace

// Pins both the number of kinds and their order, since the palette test also finds a kind's row by
// its index in this list.
TEST(FunctionKeyKindsTest, FifteenKindsInTheEditorsOrder)
{
    const QList<Kind> kinds = FunctionKeyKinds::allCases();
    ASSERT_EQ(kinds.size(), 15);
    EXPECT_EQ(kinds.first().rawValue(), "BUSYLAMPFIELD");
    EXPECT_EQ(kinds.at(1).rawValue(), "QUICKDIAL");
    EXPECT_EQ(kinds.at(6).rawValue(), "COMPLETIONOFCALLSTOBUSYSUBSCRIBER");
    EXPECT_EQ(kinds.last().rawValue(), "SEPARATOR");
    // A kind built from its raw text equals the named constant, which is what lets decoded keys be
    // compared with constants such as Kind::quickdial.
    EXPECT_EQ(Kind(QStringLiteral("QUICKDIAL")), Kind::quickdial);
    // A raw text outside the fifteen kinds is still a usable kind value, and its display name
    // falls back to the raw text itself.
    EXPECT_EQ(FunctionKeyKinds::displayName(Kind(QStringLiteral("HOTDESK"))), "HOTDESK");
}

TEST(FunctionKeyKindsTest, ParticipantIsAUserWhenItHasAUserID)
{
    // Zero alone stands for "no user": the negative id -4 still counts as a user, so a test for id
    // > 0 would be wrong here.
    for (qint64 id : {0, 1, -4}) {
        const ManagedConferenceParticipant participant(false, QStringLiteral("P"), std::nullopt, false, std::nullopt,
                                                       QStringLiteral("201"), id);
        EXPECT_EQ(isUser(participant), id != 0);
    }
}

TEST(EditInformationTest, ListsFromTheEditDefaultsWithTheNoDisplayEntryLast)
{
    // Defaults decoded from an empty object still give a usable result: the lists are empty,
    // except for the signal numbers, which hold the one "no display" entry with id 0 and an
    // invalid type.
    const EditInformation empty = EditInformation::make(EditFunctionKey::decode(nlohmann::json::object()), {});
    EXPECT_TRUE(empty.forwardTypes.isEmpty());
    EXPECT_TRUE(empty.groupSettings.empty());
    ASSERT_EQ(empty.signalNumbers.size(), 1u);
    EXPECT_EQ(empty.signalNumbers[0]->id(), 0);
    EXPECT_EQ(empty.signalNumbers[0]->type(), PhoneNumber::Type::invalid);

    // The sample holds two awkward inputs: a null between two forward types, and a server number
    // whose id 0 is the same as that of the "no display" entry.
    const auto defaults = EditFunctionKey::decode(nlohmann::json::parse(R"({
        "editFunctionKeyForwardCall": {"forwardType": "ALWAYS", "forwardTypes": ["ALWAYS", null, "TIMEOUT"], "name": "F"},
        "editFunctionKeyPhoneContact": {"addressbookRequest": "CONTACTLIST", "addressbookRequests": ["CONTACTLIST"],
                                        "folders": ["Company"], "name": "C", "selectedFolder": "Company"},
        "editFunctionKeySignalNumber": {"name": "S", "phoneNumber": "", "phoneNumberId": 0,
                                        "possibleSignalnumbers": [{"id": 0, "number": "9", "type": "EXTERNAL"}]}})"));
    ASSERT_TRUE(defaults);
    const EditInformation info = EditInformation::make(defaults, {});
    EXPECT_EQ(info.forwardTypes, (QStringList{"ALWAYS", "", "TIMEOUT"})) << "a null element reads as an empty text";
    EXPECT_EQ(info.addressBookFolders, QStringList{"Company"});
    // The server's entry is kept although its id collides with the added one. Both have id 0, so
    // the order and the number text, "9" against an empty text, are what tells them apart.
    ASSERT_EQ(info.signalNumbers.size(), 2u);
    EXPECT_EQ(info.signalNumbers[0]->number(), "9") << "the server's number with id 0 comes first";
    EXPECT_EQ(info.signalNumbers[1]->number(), "");
}

TEST(FunctionKeyValidationTest, EachKindNeedsItsValue)
{
    // Each row gives a key's fields and the error expected for them, where nullopt means that the
    // key is complete. Text made up of white space counts as missing, including the Unicode line
    // separator U+2028. A display number id of 0 is a valid choice, unlike an absent id, and an
    // absent list gives the same error as an empty one.
    const struct {
        nlohmann::json key;
        std::optional<ValidationError> error;
    } cases[] = {
        {{{"functionKeyType", "QUICKDIAL"}, {"directCallTargetnumber", " \n"}}, ValidationError::missingNumber},
        {{{"functionKeyType", "QUICKDIAL"}, {"directCallTargetnumber", " 12 "}}, std::nullopt},
        {{{"functionKeyType", "QUICKDIAL"}, {"directCallTargetnumber", "\u2028"}}, ValidationError::missingNumber},
        {{{"functionKeyType", "SIGNALNUMBER"}, {"displayNumberId", 0}}, std::nullopt},
        {{{"functionKeyType", "SIGNALNUMBER"}}, ValidationError::emptySelection},
        {{{"functionKeyType", "PARKANDORBIT"}}, ValidationError::emptySelection},
        {{{"functionKeyType", "BUSYLAMPFIELD"}}, ValidationError::emptySelection},
        {{{"functionKeyType", "GROUPLOGIN"}, {"groupIds", nlohmann::json::array()}}, ValidationError::emptyList},
        {{{"functionKeyType", "GROUPLOGIN"}}, ValidationError::emptyList},
        {{{"functionKeyType", "MODULEACTIVATION"}, {"activateModuleIds", {"night"}}}, std::nullopt},
        {{{"functionKeyType", "FORWARDNUMBER"}}, ValidationError::emptyList},
        {{{"functionKeyType", "PHONEDTMF"}, {"dtmf", "\t"}}, ValidationError::missingValue},
        {{{"functionKeyType", "PHONEGENERICURL"}}, ValidationError::missingValue},
        {{{"functionKeyType", "FORWARD"}}, std::nullopt},
        {{{"functionKeyType", "HOTDESK"}}, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto key = keyFromJSON(c.key);
        // Stops the test before the dereference below if the fields could not be decoded.
        ASSERT_TRUE(key);
        EXPECT_EQ(FunctionKeyValidation::validate(*key), c.error) << c.key.dump();
    }
    // The value " 12 " passes the check above, and here it must come back with both spaces, so
    // validation may trim a copy but must leave the key alone.
    const auto quickDial = keyFromJSON({{"functionKeyType", "QUICKDIAL"}, {"directCallTargetnumber", " 12 "}});
    EXPECT_EQ(*quickDial->directCallTargetnumber(), " 12 ") << "the check does not trim the value";
    const Error error = FunctionKeyValidation::toError(ValidationError::missingNumber);
    EXPECT_EQ(error.localizedDescription(), "You cannot create a function key with these settings.");
    EXPECT_EQ(error.localizedRecoverySuggestion(), "Please enter a number.");
    // The conversion has to work both ways: a validation error wrapped as a general Error can be
    // recovered from it, so a caller can still tell which rule failed.
    EXPECT_EQ(FunctionKeyValidation::from(error), ValidationError::missingNumber);
}

TEST(FunctionKeyValidationTest, DuplicatesByKind)
{
    // The two texts look alike but differ as stored: the composed form has four UTF-16 units, the
    // decomposed one five, because its accent is a separate combining character. A plain
    // comparison would call them different, while the duplicate rule must call them equal.
    const QString composed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    // Each row is a pair of keys and whether they count as duplicates. Lists are compared in
    // order, so {3, 5} and {5, 3} differ, and text is compared with its case. Separators and
    // unknown kinds may repeat freely, whereas two do-not-disturb keys clash although they carry
    // no value.
    const struct {
        const char *what;
        nlohmann::json a, b;
        bool duplicate;
    } cases[] = {
        {"ids in another order",
         {{"functionKeyType", "FORWARDNUMBER"}, {"redirectNumberIds", {3, 5}}},
         {{"functionKeyType", "FORWARDNUMBER"}, {"redirectNumberIds", {5, 3}}},
         false},
        {"same ids",
         {{"functionKeyType", "FORWARDNUMBER"}, {"redirectNumberIds", {3, 5}}},
         {{"functionKeyType", "FORWARDNUMBER"}, {"redirectNumberIds", {3, 5}}},
         true},
        {"absent is not an empty list",
         {{"functionKeyType", "GROUPLOGIN"}},
         {{"functionKeyType", "GROUPLOGIN"}, {"groupIds", nlohmann::json::array()}},
         false},
        {"composed and decomposed folder",
         {{"functionKeyType", "ADDRESSBOOK"}, {"addressBookFolderName", composed.toStdString()}},
         {{"functionKeyType", "ADDRESSBOOK"}, {"addressBookFolderName", decomposed.toStdString()}},
         true},
        {"same action, other folder",
         {{"functionKeyType", "ADDRESSBOOK"}, {"addressbookRequest", "CONTACTLIST"}, {"addressBookFolderName", "A"}},
         {{"functionKeyType", "ADDRESSBOOK"}, {"addressbookRequest", "CONTACTLIST"}, {"addressBookFolderName", "B"}},
         false},
        {"same action, no folders",
         {{"functionKeyType", "ADDRESSBOOK"}, {"addressbookRequest", "CONTACTLIST"}},
         {{"functionKeyType", "ADDRESSBOOK"}, {"addressbookRequest", "CONTACTLIST"}},
         true},
        {"two do-not-disturb keys", {{"functionKeyType", "DONOTDISTURB"}}, {{"functionKeyType", "DONOTDISTURB"}}, true},
        {"two separators", {{"functionKeyType", "SEPARATOR"}}, {{"functionKeyType", "SEPARATOR"}}, false},
        {"two unknown kinds", {{"functionKeyType", "HOTDESK"}}, {{"functionKeyType", "HOTDESK"}}, false},
        {"kinds differ", {{"functionKeyType", "DONOTDISTURB"}}, {{"functionKeyType", "SEPARATOR"}}, false},
        {"quick dial is case-sensitive",
         {{"functionKeyType", "PHONEDTMF"}, {"dtmf", "a"}},
         {{"functionKeyType", "PHONEDTMF"}, {"dtmf", "A"}},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto a = keyFromJSON(c.a);
        const auto b = keyFromJSON(c.b);
        EXPECT_EQ(FunctionKeyValidation::isDuplicate(*a, *b), c.duplicate);
        // The rule has to be symmetric, so each pair is also checked with its sides swapped.
        EXPECT_EQ(FunctionKeyValidation::isDuplicate(*b, *a), c.duplicate);
        // The list check agrees with the pairwise rule (complete keys only).
        if (!FunctionKeyValidation::validate(*a) && !FunctionKeyValidation::validate(*b)) {
            // An incomplete key would make the list check return that key's own error, which is
            // why the group login pair without ids is skipped by the condition above. For pairs
            // that do not clash the list check yields no value, and comparing that with
            // ValidationError::duplicate gives false, which matches the table.
            EXPECT_EQ(FunctionKeyValidation::validate(FunctionKey::List{a, b}) == ValidationError::duplicate, c.duplicate);
        }
    }
}

TEST(FunctionKeyValidationTest, CompletenessComesBeforeDuplicates)
{
    const auto dnd1 = keyFromJSON({{"functionKeyType", "DONOTDISTURB"}});
    const auto dnd2 = keyFromJSON({{"functionKeyType", "DONOTDISTURB"}});
    const auto incomplete = keyFromJSON({{"functionKeyType", "PHONEDTMF"}});
    // The clashing pair stands first in the list, yet the error is that of the incomplete third
    // key, so the whole list is checked for completeness before any pair is compared.
    EXPECT_EQ(FunctionKeyValidation::validate(FunctionKey::List{dnd1, dnd2, incomplete}), ValidationError::missingValue);
    const auto blf1 = keyFromJSON({{"functionKeyType", "BUSYLAMPFIELD"}});
    const auto blf2 = keyFromJSON({{"functionKeyType", "BUSYLAMPFIELD"}});
    // These two are equal as well as incomplete, and the missing selection is what gets reported.
    EXPECT_EQ(FunctionKeyValidation::validate(FunctionKey::List{blf1, blf2}), ValidationError::emptySelection);
    EXPECT_EQ(FunctionKeyValidation::validate(FunctionKey::List{}), std::nullopt);
}

TEST(FunctionKeyNamesTest, DefaultNames)
{
    // The default name is worked out from the key's kind and the value passed beside it; these new
    // keys have not been given the value themselves.
    const auto po = FunctionKeyConstruction::makeNewKey(Kind::parkandorbit);
    const auto quickDial = FunctionKeyConstruction::makeNewKey(Kind::quickdial);
    const auto dnd = FunctionKeyConstruction::makeNewKey(Kind::donotdisturb);
    const auto blf = FunctionKeyConstruction::makeNewKey(Kind::busylampfield);
    const auto group = FunctionKeyConstruction::makeNewKey(Kind::grouplogin);
    const auto book = FunctionKeyConstruction::makeNewKey(Kind::addressbook);
    // An empty text is a value and not the absence of one: it leaves empty brackets here, whereas
    // makeParkAndOrbitKey without an orbit gives plain "P+O". The busy lamp and address book keys
    // return no name at all when there is no value.
    EXPECT_EQ(FunctionKeyNames::defaultName(*po, QString()), "P+O []");
    EXPECT_EQ(FunctionKeyNames::defaultName(*quickDial, QString()), "");
    EXPECT_EQ(FunctionKeyNames::defaultName(*blf, std::nullopt), std::nullopt);
    EXPECT_EQ(FunctionKeyNames::defaultName(*dnd, std::nullopt), "DND");
    EXPECT_EQ(FunctionKeyNames::defaultName(*group, QStringList{"a", "b"}), "Group [a, b]");
    EXPECT_EQ(FunctionKeyNames::defaultName(*group, QStringList{"a"}), "Group [a]");
    EXPECT_EQ(FunctionKeyNames::defaultName(*book, QStringLiteral("Company")), "Company");
    EXPECT_EQ(FunctionKeyNames::defaultName(*book, std::nullopt), std::nullopt);
    // The request changes the form of the name: without it the folder alone is the name, with it
    // the folder moves into brackets behind the request's text.
    book->setAddressbookRequest(FunctionKey::AddressbookRequest::contactsearch);
    EXPECT_EQ(FunctionKeyNames::defaultName(*book, QStringLiteral("Company")), "Contact search [Company]");
}

TEST(FunctionKeyNamesTest, NamesFollowTheirValue)
{
    // A name follows its value in one of two ways. A name with brackets has its bracket part
    // replaced whatever it held, and text after the bracket goes too: "My [a] key" with the new
    // value "b" becomes "My [b]". A name equal to the old value is replaced whole, so "100"
    // becomes "200". "Parking" fits neither and stays, and an empty name takes the default for the
    // new value.
    const struct {
        Kind kind;
        const char *name;
        std::optional<QString> oldValue, newValue;
        const char *result;
    } cases[] = {
        {Kind::parkandorbit, "P+O [12]", "12", "14", "P+O [14]"},
        {Kind::parkandorbit, "Parking [12]", "12", "14", "Parking [14]"},
        {Kind::parkandorbit, "Parking", "12", "14", "Parking"},
        {Kind::parkandorbit, "My [a] key", "12", "b", "My [b]"},
        {Kind::parkandorbit, "My [a] key", "12", std::nullopt, "My "},
        {Kind::parkandorbit, "", "99", "14", "P+O [14]"},
        {Kind::quickdial, "100", "100", "200", "200"},
        {Kind::busylampfield, "Jonas", "Jonas", std::nullopt, ""},
    };
    for (const auto &c : cases) {
        const auto k = FunctionKeyConstruction::makeNewKey(c.kind);
        k->setName(QString::fromUtf8(c.name));
        FunctionKeyNames::updateName(*k, c.oldValue, c.newValue);
        EXPECT_EQ(k->name(), QString::fromUtf8(c.result)) << c.name;
    }
    // Here whole default names are compared. "Mine [a, b]" shares its bracket part with the old
    // default, so that part alone changes and gives "Mine [c]". If the new default has no
    // brackets, as in the third row, a name the user changed is left as it is. A name equal to the
    // old default is replaced whole, and an empty one is filled in.
    const struct {
        const char *name;
        std::optional<QString> oldDefault;
        QString newDefault;
        const char *result;
    } defaults[] = {
        {"Group [a, b]", "Group [a, b]", "Group", "Group"},
        {"Mine [a, b]", "Group [a, b]", "Group [c]", "Mine [c]"},
        {"Mine [a]", "Display number [a]", "Display number", "Mine [a]"},
        {"Display number [a]", "Display number [a]", "Display number", "Display number"},
        {"", std::nullopt, "DND", "DND"},
    };
    for (const auto &c : defaults) {
        // The kind is the same for every row, including those with "Display number" texts, so the
        // results here come from the three texts.
        const auto k = FunctionKeyConstruction::makeNewKey(Kind::grouplogin);
        k->setName(QString::fromUtf8(c.name));
        FunctionKeyNames::updateNameForDefaultName(*k, c.oldDefault, c.newDefault);
        EXPECT_EQ(k->name(), QString::fromUtf8(c.result)) << c.name;
    }
}

TEST(FunctionKeyConstructionTest, NewKeysAndDisplayTexts)
{
    // Without an account the key is still created, with an empty name and no watched account.
    // Position -1 marks it as not yet placed in a slot.
    const auto blf = FunctionKeyConstruction::makeBusyLampFieldKey(nullptr);
    EXPECT_EQ(blf->functionKeyType(), Kind::busylampfield);
    EXPECT_EQ(blf->name(), "");
    EXPECT_EQ(blf->blfAccountID(), std::nullopt);
    EXPECT_EQ(blf->position(), -1);
    EXPECT_TRUE(FunctionKeyConstruction::isNewFunctionKey(*blf));
    const auto account = std::make_shared<Account>(1021, QStringLiteral("Kraft, Jonas (202)"), QString(), QString(), QString(),
                                                   true, QString(), Account::Type::user);
    // The account supplies both the key's name and the watched id; the name is the display text,
    // with the internal number already in it.
    const auto watched = FunctionKeyConstruction::makeBusyLampFieldKey(account);
    EXPECT_EQ(watched->name(), "Kraft, Jonas (202)");
    EXPECT_EQ(watched->blfAccountID(), 1021);
    EXPECT_EQ(FunctionKeyConstruction::description(*account), "Kraft, Jonas (202)");

    EXPECT_EQ(FunctionKeyConstruction::makeParkAndOrbitKey(QStringLiteral("12"))->name(), "P+O [12]");
    EXPECT_EQ(FunctionKeyConstruction::makeParkAndOrbitKey(std::nullopt)->name(), "P+O");
    // The "no display" entry is a real choice with id 0, so the key stores 0 and its name carries
    // the entry's text. A null number, by contrast, leaves the name without brackets.
    const auto noDisplay = FunctionKeyConstruction::makeSignalNumberKey(EditInformation::noDisplayEntry());
    EXPECT_EQ(noDisplay->displayNumberID(), 0);
    EXPECT_EQ(noDisplay->name(), "Display number [No display]");
    EXPECT_EQ(FunctionKeyConstruction::makeSignalNumberKey(nullptr)->name(), "Display number");

    // Another negative number, an empty id and an id that merely ends in "-1" must not be mistaken
    // for the id of a new key.
    for (const char *id : {"-2", "", "k-1"}) {
        const auto k = FunctionKeyConstruction::makeNewKey(Kind::separator);
        k->setId(QString::fromLatin1(id));
        EXPECT_FALSE(FunctionKeyConstruction::isNewFunctionKey(*k)) << id;
    }

    // The area and country parts count for external numbers only. The country part needs the area
    // part: without "20" the "44" is dropped and the bare digits remain, while "20" without "44"
    // gives "20 7946". Empty digits read as "No display" even if both parts are set.
    const struct {
        PhoneNumber::Ptr number;
        const char *text;
    } texts[] = {
        {number(1, "7946", PhoneNumber::Type::internal, "20", "44"), "7946"},
        {number(2, "", PhoneNumber::Type::external, "20", "44"), "No display"},
        {number(3, "7946", PhoneNumber::Type::external, std::nullopt, "44"), "7946"},
        {number(4, "7946", PhoneNumber::Type::external, "20", "44"), "+44 20 7946"},
        {number(5, "7946", PhoneNumber::Type::external, "20"), "20 7946"},
    };
    for (const auto &c : texts)
        EXPECT_EQ(FunctionKeyConstruction::description(*c.number), c.text);
    // Refers to the fourth row of the table by its index, so a row inserted before it would change
    // the expected name.
    EXPECT_EQ(FunctionKeyConstruction::makeSignalNumberKey(texts[3].number)->name(), "Display number [+44 20 7946]");
}
