// The conference rules that need no server: the validator, the mail link, the readings of REST models, the
// participant's write-through and the typed-in source.
#include "ConferenceSupport.h"
#include "ContactSummaryValues.h"
#include "TVXConferenceParticipantViewModel.h"
#include "TVXConferenceParticipantsViewModel.h"
#include "TVXConferenceViewModel.h"
#include "TVXConferencesViewController.h"
#include "TVXContactSearch.h"
#include "TVXListWindowController.h"
#include "TVXManagedConferenceValidator.h"
#include "TVXRESTAPI.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds a record with no participant ID and with the constructor's leading flag set to true. The
// constructor takes the mail before the number, the reverse of this helper's order. A userID of 0
// is what the tests below expect of someone who was typed in.
ManagedConferenceParticipant::Ptr participant(QString name, QString number, std::optional<QString> mail, bool moderator,
                                              qint64 userID = 0)
{
    return std::make_shared<ManagedConferenceParticipant>(true, std::move(name), std::move(mail), moderator, std::nullopt,
                                                          std::move(number), userID);
}

// The list stays optional so that a test can tell a missing list from an empty one; the validator
// must answer both with code 1.
ManagedConference::Ptr conference(QString name, std::optional<ManagedConferenceParticipant::List> participants)
{
    return std::make_shared<ManagedConference>(std::nullopt, QString(), std::move(name), ManagedConference::Occurrence::once,
                                               std::move(participants), 0);
}

// The library's parse throws on malformed text, so a broken literal ends the test here and never
// reaches a decode call as an empty value.
nlohmann::json parse(const char *text)
{
    return nlohmann::json::parse(text);
}

} // namespace

// Runs one conference per case through the validator and compares the answer, then the error's
// domain, code and texts. The rules have an order, and several cases break more than one rule to
// pin down which is reported.
TEST(ManagedConferenceValidator, ReportsTheFirstFailingRuleWithItsTexts)
{
    // Both lambdas make a new record on each call, so a case that lists complete() twice holds two
    // separate participants and not one shared twice.
    const auto complete = [] { return participant("Anna", "201", QStringLiteral("anna@example.com"), false); };
    const auto moderator = [] { return participant("Ben", "202", QStringLiteral("ben@example.com"), true); };
    struct Case {
        const char *what;
        ManagedConference::Ptr conference;
        int code;              // -1: valid
        const char *named{""}; // code 2: who lacks what, after the suggestion
    };
    // The order shows in the overlaps. The blank name comes with no list, which alone would be
    // code 1, yet 0 is expected. The case with the nameless 203 also has no moderator, yet 2 comes
    // before 3. A field made only of blanks counts as missing.
    const Case cases[] = {
        {"name of blanks and line breaks", conference(QStringLiteral(" \n\t\u2028"), std::nullopt), 0},
        {"no participant list", conference("Sync", std::nullopt), 1},
        {"empty participant list", conference("Sync", ManagedConferenceParticipant::List{}), 1},
        {"moderator without mail",
         conference("Sync", ManagedConferenceParticipant::List{participant("Ben", "202", std::nullopt, true)}), 2,
         "Ben has no email address."},
        {"incomplete before no moderator",
         conference("Sync", ManagedConferenceParticipant::List{complete(), participant("", "203", QStringLiteral("c@x"), false)}),
         2, "203 has no name."},
        {"number of blanks",
         conference("Sync", ManagedConferenceParticipant::List{participant("Ben", "   ", QStringLiteral("b@x"), true)}), 2,
         "Ben has no phone number."},
        {"empty mail",
         conference("Sync", ManagedConferenceParticipant::List{participant("Ben", "202", QStringLiteral(" "), true)}), 2,
         "Ben has no email address."},
        {"every incomplete one named",
         conference("Sync", ManagedConferenceParticipant::List{moderator(), participant("Kim Novak", "2006", std::nullopt, false),
                                                               participant("Lee Park", "2007", std::nullopt, false),
                                                               participant(" ", "", std::nullopt, false)}),
         2,
         "Kim Novak has no email address.\nLee Park has no email address.\n"
         "A participant has no name, phone number or email address."},
        {"no moderator", conference("Sync", ManagedConferenceParticipant::List{complete(), complete()}), 3},
        {"three with one moderator", conference("Sync", ManagedConferenceParticipant::List{complete(), moderator(), complete()}),
         -1},
    };
    for (const Case &c : cases) {
        Error error;
        const bool valid = TVXManagedConferenceValidator::validateManagedConference(c.conference.get(), &error);
        EXPECT_EQ(valid, c.code < 0) << c.what;
        // A valid conference has no error to read, so the checks of its texts are skipped.
        if (c.code < 0)
            continue;
        EXPECT_EQ(error.domain(), QStringLiteral("com.tolvanex.ManagedConferenceValidator")) << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what;
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("The conference could not be saved.")) << c.what;
        const QString suggestion = error.localizedRecoverySuggestion();
        switch (c.code) {
        case 0:
            EXPECT_EQ(suggestion, QStringLiteral("Please enter a name.")) << c.what;
            break;
        case 1:
            EXPECT_TRUE(suggestion.isEmpty()) << c.what;
            break;
        case 2:
            // The fixed sentence is followed by one line per incomplete participant. A participant
            // is called by name, without a name by number ("203 has no name."), and with neither
            // as "A participant", whose line then lists all that is missing.
            EXPECT_EQ(suggestion, QStringLiteral("Please enter a name, phone number and email address for each participant.\n") +
                                      QString::fromUtf8(c.named))
                << c.what;
            break;
        case 3:
            EXPECT_EQ(suggestion, QStringLiteral("Please select at least one moderator.")) << c.what;
            break;
        }
    }
    // Without an error to fill, only the answer.
    EXPECT_FALSE(TVXManagedConferenceValidator::validateParticipant(nullptr));
}

TEST(ConferenceMailLink, EncodesEveryAddressAndTheSubjectSoNothingAddsAHeader)
{
    struct Case {
        QStringList recipients;
        QString subject;
        const char *link;
    };
    // Addresses land in the path and the subject in the query. A question mark in an address
    // becomes %3F, so the text behind it stays part of the address; CR and LF become %0D%0A. In
    // the subject &, = and + are escaped too: "1+1 #2" gives 1%2B1%20%232. An empty subject still
    // leaves "?subject=" in the link.
    const Case cases[] = {
        {{}, "Team sync", "mailto:?subject=Team%20sync"},
        {{"anna@example.com", "ben@example.com"}, "Sync", "mailto:anna@example.com,ben@example.com?subject=Sync"},
        {{"anna berger@example.com"}, "", "mailto:anna%20berger@example.com?subject="},
        {{"x@y.z?bcc=evil@example.com"}, "Hi", "mailto:x@y.z%3Fbcc=evil@example.com?subject=Hi"},
        {{"x@y.z#frag"}, "Hi", "mailto:x@y.z%23frag?subject=Hi"},
        {{"a@b.c\r\nBcc: e@f.g"}, "Hi", "mailto:a@b.c%0D%0ABcc:%20e@f.g?subject=Hi"},
        {{"j\u00f6rg@example.com"}, "\u00dcbung", "mailto:j%C3%B6rg@example.com?subject=%C3%9Cbung"},
        {{"a@b.c"}, "Q&A=body&cc=evil@x", "mailto:a@b.c?subject=Q%26A%3Dbody%26cc%3Devil@x"},
        {{"a@b.c"}, "1+1 #2\nBcc: x", "mailto:a@b.c?subject=1%2B1%20%232%0ABcc:%20x"},
    };
    for (const Case &c : cases) {
        // The link comes as an optional, so the assertion has to stand before the dereferences
        // below.
        const auto url = TVXRESTAPI::mailtoURL(c.recipients, c.subject);
        ASSERT_TRUE(url.has_value()) << c.link;
        // The comparison uses the fully encoded form, because Qt's default text form turns some
        // escapes back into characters and would hide a missing one.
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.link));
        EXPECT_EQ(url->scheme(), QStringLiteral("mailto"));
        // One query item only: the subject.
        EXPECT_FALSE(url->query(QUrl::FullyEncoded).contains(QLatin1Char('&'))) << c.link;
        EXPECT_FALSE(url->path(QUrl::FullyEncoded).contains(QLatin1Char('?'))) << c.link;
    }
}

TEST(ConferenceSupport, NumbersSortByLengthThenTextAndContactsGiveTheirValues)
{
    // Length decides first: 220 has three characters and comes before 2000 with four. In the next
    // call 09 and 10 have equal length and go by text, while "+49 40 1" has eight characters and
    // comes last, although a plus sign sorts before digits.
    EXPECT_EQ(ContactSummaryValues::sortedPhoneNumbers({"2000", "110", "220"}), (QStringList{"110", "220", "2000"}));
    EXPECT_EQ(ContactSummaryValues::sortedPhoneNumbers({"+49 40 1", "9", "10", "09"}),
              (QStringList{"9", "09", "10", "+49 40 1"}));

    // The attributes are spread over two blocks and include an empty mobile number, a fax number
    // and a private number with no value at all, so the readings below have something to leave
    // out.
    const auto contact = Contact::decode(parse(R"({"accountId": 4711, "blocks": [
        {"attributes": [{"displayKey": "NAME", "name": "firstname", "value": "Anna"},
                        {"displayKey": "EMAIL", "name": "mail", "value": "b@example.com"}], "name": "Name"},
        {"attributes": [{"displayKey": "OFFICE_PHONE_NUMBER", "name": "office", "value": "2010"},
                        {"displayKey": "MOBILE_PHONE_NUMBER", "name": "mobile", "value": ""},
                        {"displayKey": "FAX_NUMBER", "name": "fax", "value": "299"},
                        {"displayKey": "PHONE_NUMBER", "name": "phone", "value": "201"},
                        {"displayKey": "EMAIL", "name": "mail2", "value": "a@example.com"},
                        {"displayKey": "PRIVATE_PHONE_NUMBER", "name": "private"}], "name": "Phone"}],
        "editable": true, "id": "c-1", "tags": []})"));
    ASSERT_TRUE(contact);
    // Only 2010 and 201 remain once the fax, the empty and the missing values are dropped, and
    // they come back sorted, not in the order of the blocks.
    EXPECT_EQ(ContactSummaryValues::allPhoneNumbers(*contact), (QStringList{"201", "2010"}));
    // Mail addresses keep the order in which they stand in the contact, across blocks: b comes
    // before a.
    EXPECT_EQ(ContactSummaryValues::allEMailAddresses(*contact), (QStringList{"b@example.com", "a@example.com"}));

    // The schema gives each position in summaryValues its meaning: the first is the first name,
    // the second the surname, the third the company.
    const auto withSchema = ContactList::decode(parse(R"({"contacts": [
        {"id": "c-1", "summaryValues": [" Anna ", "Berger", "Example GmbH"], "phoneNumberValues": [], "additionalValues": {}},
        {"id": "c-2", "summaryValues": ["Ben", "Kraft", ""], "phoneNumberValues": [], "additionalValues": {}}],
        "summaryBlockSchema": {"attributes": [{"displayKey": "NAME", "name": "firstname"},
                                              {"displayKey": "SURNAME", "name": "lastname"},
                                              {"displayKey": "COMPANY", "name": "company"}]}})"));
    ASSERT_TRUE(withSchema);
    // The formatter is made once from the list, whose schema it needs, and then applied to each
    // contact. It trims " Anna ", puts the surname first and adds the company in brackets; the
    // empty company of the second contact leaves no brackets behind.
    const auto title = ContactSummaryValues::summaryTitleFormatter(*withSchema);
    EXPECT_EQ(title(*withSchema->contacts()[0]), QStringLiteral("Berger, Anna (Example GmbH)"));
    EXPECT_EQ(title(*withSchema->contacts()[1]), QStringLiteral("Kraft, Ben"));
    // With no schema the positions have no known meaning, so the values are joined with a blank in
    // the order given.
    const auto plain = ContactList::decode(parse(R"({"contacts": [
        {"id": "c-3", "summaryValues": ["Sales", "Hamburg"], "phoneNumberValues": [], "additionalValues": {}}]})"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(ContactSummaryValues::summaryTitleFormatter(*plain)(*plain->contacts()[0]), QStringLiteral("Sales Hamburg"));

    // Whole seconds on the way back, also before 1970.
    EXPECT_EQ(ConferenceSupport::millisFromDate(QDateTime::fromMSecsSinceEpoch(1765627200999, Qt::UTC)), 1765627200000);
    // The rounding goes toward zero: -1500 gives -1000, where rounding down would give -2000.
    EXPECT_EQ(ConferenceSupport::millisFromDate(QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC)), -1000);
    // A new conference starts 300 s ahead.
    EXPECT_EQ(TVXConferenceViewModel::startTimeForNewConference([] { return QDateTime::fromMSecsSinceEpoch(500, Qt::UTC); }),
              300500);
}

TEST(ConferenceSupport, AccountsOfUsersAndTheFoldedFilter)
{
    // The second entry is the expected answer of isUser as a character, '1' for yes. A remote user
    // counts as a user; groups and fax accounts do not, whether local or remote.
    const char *types[][2] = {{"USER", "1"}, {"REMOTE_USER", "1"}, {"GROUP", "0"}, {"REMOTE_GROUP", "0"}, {"FAX", "0"}};
    for (const auto &type : types) {
        const auto account =
            Account::decode(parse((std::string(R"({"accountId": 1, "displayInformation": "x", "federationname": "",
            "firstname": "", "lastname": "", "local": true, "primaryInternalPhoneNumber": "1", "type": ")") +
                                   type[0] + "\"}")
                                      .c_str()));
        ASSERT_TRUE(account) << type[0];
        EXPECT_EQ(ConferenceSupport::isUser(*account), type[1][0] == '1') << type[0];
    }
    // Folding drops case and accents, so a term can be looked up with a plain contains, provided
    // that the term is in folded form as well.
    EXPECT_TRUE(TVXContactSearch::folded(QStringLiteral("Ramírez, JOSÉ (204)")).contains(QStringLiteral("jose")));
    EXPECT_TRUE(TVXContactSearch::folded(QStringLiteral("Müller, Jürgen")).contains(QStringLiteral("muller")));
    EXPECT_FALSE(TVXContactSearch::folded(QStringLiteral("Berger, Anna")).contains(QStringLiteral("jose")));
    // Whole names: Latin letters one for one, letters that fold to two, and letters beyond Latin.
    const std::pair<const char *, const char *> folds[] = {
        {"Ramírez, JOSÉ (204)", "ramirez, jose (204)"},
        {"\u01C4EMAL \u00D8rsted, \u0130pek", "dzemal \u00F8rsted, ipek"},
        {"\u00C5se \u01C4", "ase dz"},
        {"\u0391\u03BB\u03AD\u03BE\u03B7\u03C2", "\u03B1\u03BB\u03B5\u03BE\u03B7\u03C3"},
        {"\uFB01ne Stra\u00DFe", "fine stra\u00DFe"},
        {"", ""},
    };
    for (const auto &[text, expected] : folds)
        EXPECT_EQ(TVXContactSearch::folded(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

TEST(ConferenceSupport, TheUsersFilterMatchesEachNameOnItsOwn)
{
    // Plain ASCII, Latin letters, letters that fold to two at the start, middle and end, beyond Latin, no name.
    const char *names[] = {"Doe, Sam (2001)",
                           "Ramírez, José (2002)",
                           "\u01C4emal Kraft",
                           "Weiß, Lena",
                           "Gra\uFB01k Kraft \u01C4",
                           "\u0391\u03BB\u03AD\u03BE\u03B7\u03C2",
                           "",
                           "ab",
                           "cd"};
    // The position in this list is the index that filterAccepts takes and that the cases below
    // expect; account IDs run one higher, from 1.
    Account::List accounts;
    for (int i = 0; i < int(std::size(names)); ++i)
        accounts.push_back(std::make_shared<Account>(i + 1, QString::fromUtf8(names[i]), QString(), QString(), QString(), true,
                                                     QString::number(2000 + i), Account::Type::user));
    // A null entry after the nine names. The model has to take it without failing, and no term
    // below may accept index 9.
    accounts.push_back(nullptr);
    TVXConferenceAddUsersViewModel users({});
    users.setEntries(accounts);
    const std::pair<const char *, std::vector<int>> cases[] = {
        {"SAM", {0}},
        {"jose", {1}},
        {"(200", {0, 1}},
        {"dzemal", {2}},
        {"WEISS", {}},
        {"weiß, lena", {3}},
        {"grafik kraft dz", {4}},
        {"kraft", {2, 4}},
        {"\u03B1\u03BB\u03B5", {5}},
        {"bc", {}}, // the end of one name and the start of the next
        {"lena", {3}},
        {"ab", {7}},
    };
    for (const auto &[term, expected] : cases) {
        // The same model takes one term after another, so each new term must fully replace the
        // result of the one before.
        users.setSearchTerm(QString::fromUtf8(term));
        std::vector<int> accepted;
        for (int i = 0; i < users.entryCount(); ++i)
            if (users.filterAccepts(i))
                accepted.push_back(i);
        EXPECT_EQ(accepted, expected) << term;
    }
    // An empty term switches the filter off: even the entry with the empty name is accepted, which
    // no term above did.
    users.setSearchTerm(QString());
    for (int i = 0; i < users.entryCount(); ++i)
        EXPECT_TRUE(users.filterAccepts(i)) << i;
}

// The view model edits the record it was given. Name, number, mail, moderator and call go straight
// into it, while the lists to choose from and the user ID stay in the model.
TEST(ConferenceParticipantViewModel, WritesEditsThroughAndKeepsItsChoices)
{
    auto record = participant(QStringLiteral("Guest"), QStringLiteral("   "), std::nullopt, false);
    record->setParticipantID(9001);
    TVXConferenceParticipantViewModel model(record);
    EXPECT_EQ(model.phoneNumber(), QStringLiteral("   "));
    // The number itself is returned as it stands, blanks included, but a blank number is not
    // offered as a choice, so the list is empty and there is nothing to select.
    EXPECT_TRUE(model.phoneNumbers().isEmpty());
    EXPECT_FALSE(model.canSelectPhoneNumber());
    EXPECT_FALSE(model.emailAddress().has_value());
    EXPECT_TRUE(model.emailAddresses().isEmpty());

    QSignalSpy numbersChanged(&model, &TVXConferenceParticipantViewModel::phoneNumbersChanged);
    QSignalSpy addressesChanged(&model, &TVXConferenceParticipantViewModel::emailAddressesChanged);
    // The encoded record is taken before the setters run, so that the comparison below covers all
    // of its encoded fields at once.
    const QByteArray before = QByteArray::fromStdString(record->encode().dump());
    model.setUserID(7);
    model.setPhoneNumbers({QStringLiteral("201")});
    model.setEmailAddresses({QStringLiteral("a@b.c")});
    EXPECT_EQ(QByteArray::fromStdString(record->encode().dump()), before) << "choices and user id stay out of the record";
    EXPECT_TRUE(model.canSelectPhoneNumber());
    EXPECT_TRUE(model.canSelectEmailAddress());
    EXPECT_EQ(numbersChanged.count(), 1);
    EXPECT_EQ(addressesChanged.count(), 1);

    // Clearing the name is stored as an empty text, since the record's display name is read back
    // as a plain string.
    model.setName(std::nullopt);
    model.setPhoneNumber(QStringLiteral("201"));
    model.setEmailAddress(std::nullopt);
    model.setIsModerator(true);
    model.setCall(false);
    EXPECT_EQ(record->displayName(), QString());
    EXPECT_EQ(record->phoneNumber(), QStringLiteral("201"));
    EXPECT_EQ(record->eMailAddress(), QString()) << "a cleared address is saved as an empty text";
    EXPECT_TRUE(record->isModerator());
    EXPECT_FALSE(record->isCallOnStart());
    EXPECT_EQ(record->participantID(), 9001);
    // The model was given user ID 7 above; the record still holds the 0 it was made with.
    EXPECT_EQ(record->userID(), 0);
}

TEST(ConferenceAddOther, NeedsAllThreeFieldsAndMakesACalledNonModerator)
{
    TVXConferenceAddOtherViewModel other;
    QSignalSpy canAdd(&other, &TVXConferenceParticipantsSource::canAddChanged);
    EXPECT_FALSE(other.canAdd());
    other.setName(QStringLiteral("Guest"));
    other.setPhoneNumber(QStringLiteral("+49 30 555123"));
    other.setEmailAddress(QString());
    EXPECT_FALSE(other.canAdd()) << "an empty mail address";
    other.setEmailAddress(QStringLiteral("guest@example.com"));
    EXPECT_TRUE(other.canAdd());
    // The signal is sent once for each of the four setter calls, although canAdd() turned true
    // only at the last. A listener must therefore ask canAdd() again and not count on a change.
    EXPECT_EQ(canAdd.count(), 4);
    const auto added = other.selectedParticipants();
    // Nothing has to be looked up for typed-in data, so the promise is already fulfilled when it
    // is returned and the test needs no waiting.
    ASSERT_TRUE(added.isFulfilled());
    ASSERT_EQ(added.value()->size(), 1u);
    const auto &record = *added.value()->front()->managedConferenceParticipant();
    EXPECT_EQ(record.displayName(), QStringLiteral("Guest"));
    EXPECT_EQ(record.phoneNumber(), QStringLiteral("+49 30 555123"));
    EXPECT_EQ(record.eMailAddress(), QStringLiteral("guest@example.com"));
    EXPECT_TRUE(record.isCallOnStart());
    EXPECT_FALSE(record.isModerator());
    EXPECT_FALSE(record.participantID().has_value());
    EXPECT_EQ(record.userID(), 0);
}

TEST(ConferenceParticipants, TheLastOneStaysAndTheChooserLeavesOutUsersInTheList)
{
    TVXConferenceParticipantViewModel::List list{
        std::make_shared<TVXConferenceParticipantViewModel>(participant("Sam", "2001", QStringLiteral("s@x"), true, 7))};
    TVXConferenceParticipantsViewModel participants(list);
    EXPECT_FALSE(participants.canRemove());
    // The removal is refused in the model itself, not merely discouraged by canRemove(): the call
    // goes through and the list still holds one.
    participants.removeParticipants({0});
    EXPECT_EQ(participants.participantViewModels().size(), 1u);
    // The spy starts after the refused removal and so counts the addition alone. Two participants
    // added in one call give one signal.
    QSignalSpy changed(&participants, &TVXConferenceParticipantsViewModel::participantViewModelsChanged);
    participants.addParticipants(
        {std::make_shared<TVXConferenceParticipantViewModel>(participant("Guest", "1", QStringLiteral("g@x"), false)),
         std::make_shared<TVXConferenceParticipantViewModel>(participant("Ben", "202", QStringLiteral("b@x"), false, 9))});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(participants.canRemove());
    // The chooser's users source is told to leave out 7 and 9, not the typed-in participant's 0.
    const auto chooser = participants.addParticipantsViewModel();
    EXPECT_EQ(chooser->source(), TVXConferenceAddParticipantsViewModel::Source::users);
    EXPECT_FALSE(chooser->canAdd());
    // Both numbers are positions in the list as it stands before the call. Removing them one by
    // one in rising order would shift the second, so that 2 would point past the end.
    participants.removeParticipants({1, 2});
    EXPECT_EQ(participants.participantViewModels().size(), 1u);
    EXPECT_EQ(participants.participantViewModels()[0]->userID(), 7);
}

TEST(ConferencesFilter, StartEqualToNowIsPastUnlessActive)
{
    // The time lies 400 ms into a second on purpose. The case starting at ...200001 is upcoming
    // although it is earlier than ...200400, because the comparison is made with the full second
    // ...200000; a start equal to that second is past.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765627200400, Qt::UTC);
    const auto upcoming = TVXConferencesViewController::predicateForFilter(TVXConferencesViewController::Upcoming, now);
    const auto past = TVXConferencesViewController::predicateForFilter(TVXConferencesViewController::Past, now);
    // Any filter other than the two known ones yields an empty function, which must not be called.
    EXPECT_FALSE(TVXConferencesViewController::predicateForFilter(2, now));
    struct Case {
        qint64 start;
        bool active;
        bool isUpcoming;
    };
    const Case cases[] = {
        {1765627200000, false, false}, // the filter's own second
        {1765627200000, true, true},   {1765627200001, false, true}, {1700000000000, true, true},
        {1700000000000, false, false}, {1900000000000, false, true},
    };
    for (const Case &c : cases) {
        const ManagedConferenceSummary summary(1, c.active, false, false, QStringLiteral("x"), c.start);
        EXPECT_EQ(upcoming(summary), c.isUpcoming) << c.start << " " << c.active;
        // The two filters complement each other: in every case a conference is in exactly one of
        // the lists.
        EXPECT_EQ(past(summary), !c.isUpcoming) << c.start << " " << c.active;
    }
}

// The window as the program opens it: every action button shows its whole title, inside the window.
TEST(ConferencesWindow, EveryActionButtonShowsItsWholeTitle)
{
    using Action = TVXConferencesViewController::Action;
    // The window takes the view into its widget tree, as the mapTo call below requires, and Qt
    // deletes it with the window. Deleting it here as well would free it twice.
    auto *view = new TVXConferencesViewController;
    TVXListWindowController window(view);
    window.show();
    // Sizes are only final once the window is exposed and its layout has run, so measuring has to
    // wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Action action :
         {Action::Add, Action::Edit, Action::Duplicate, Action::Delete, Action::Start, Action::EmailAllParticipants}) {
        const QPushButton *button = view->button(action);
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_GE(button->width(), button->sizeHint().width());
        // The button's position is relative to its own parent, so its corner is translated into
        // window coordinates before the two rectangles are compared.
        const QRect inWindow(button->mapTo(&window, QPoint()), button->size());
        EXPECT_TRUE(window.rect().contains(inWindow)) << inWindow.right() << " " << window.width();
        // Lying inside the window is not enough: a child is clipped at the edge of its parent, so
        // the button must also fit the view.
        EXPECT_TRUE(view->rect().contains(QRect(button->mapTo(view, QPoint()), button->size())));
    }
}
