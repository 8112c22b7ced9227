// The conference calls of the REST facade and the conference models against the simulator's REST side.
#include "ConferencesServerFixture.h"
#include "ContactSummaryValues.h"

#include "Response.h"
#include "TVXConferenceParticipantViewModel.h"
#include "TVXConferenceParticipantsViewController.h"
#include "TVXConferenceParticipantsViewModel.h"
#include "TVXConferenceViewModel.h"
#include "TVXConferencesViewModel.h"
#include "TVXDragAndDrop.h"
#include "TestSupport.h"

#include <QMimeData>
#include <QSignalSpy>

// Stores a known number of conferences, lets the simulator cut them into pages of a set size and
// compares both the summaries received and the requests it took. The arguments 20 and 100 are the
// page size the client reckons with and the number of summaries after which it asks for no more.
TEST_F(ConferencesTest, SummariesArePagedUntilAShortPageOrTheLimit)
{
    struct Case {
        int stored;
        int pageSize;
        int requests;
        int received;
    };
    // Pages are taken whole, so the limit can be passed: with 150 stored and pages of 30, three
    // pages give 90, which is below 100, and the fourth makes 120. A full page never ends the
    // search by itself: 20 stored in pages of 20 need a second, empty page, while 19 stored end it
    // after one. With pages of 25, four make exactly 100 and a fifth isn't asked for.
    const Case cases[] = {
        {19, 20, 1, 19}, {20, 20, 2, 20}, {140, 20, 5, 100}, {140, 25, 4, 100}, {150, 30, 4, 120}, {0, 20, 1, 0},
    };
    // Logging in before the loop keeps whatever the login requests out of the counts, because the
    // log is cleared again in each round.
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    for (const Case &c : cases) {
        restModel.data["managedConferences"]["7"] = nlohmann::json::array();
        // Starts lie one minute apart, so no two are equal and the order by start time is
        // unambiguous; the conference stored last is the newest.
        for (int i = 0; i < c.stored; ++i)
            storeConference(UserID, i + 1, "c", 1765627200000 + i * 60000);
        // The page size is set on the simulator's side alone. The client has to cope with pages of
        // 25 or 30 although it reckons with 20, and the query check below makes sure it doesn't
        // ask for a size.
        restModel.data["managedConferencePageSize"] = c.pageSize;
        rest->clearRequests();
        const auto summaries = settle(api->getManagedConferenceSummaries(0, {}, 20, 100));
        ASSERT_TRUE(summaries.isFulfilled()) << summaries.error()->toString().toStdString();
        EXPECT_EQ(int(summaries.value()->size()), c.received) << c.stored << "/" << c.pageSize;
        const QStringList lists = requestsTo(QStringLiteral("/users/7/managedConferences"));
        EXPECT_EQ(lists.size(), c.requests) << c.stored << "/" << c.pageSize;
        EXPECT_EQ(requestsTo(QStringLiteral("/users/me")).size(), c.requests) << "the user id is asked before every page";
        // Newest first, no page size asked for.
        for (const auto &request : rest->requests()) {
            if (!request.path.contains(QLatin1String("managedConferences")))
                continue;
            EXPECT_TRUE(request.query.contains(QLatin1String("sort=startTime"))) << request.query.toStdString();
            EXPECT_TRUE(request.query.contains(QLatin1String("sortdirection=DESC"))) << request.query.toStdString();
            EXPECT_FALSE(request.query.contains(QLatin1String("pagesize"))) << request.query.toStdString();
        }
        // An empty list has no front or back to read, and with a single summary both would be the
        // same object and the strict comparison would fail.
        if (c.received > 1) {
            EXPECT_GT(summaries.value()->front()->startTime(), summaries.value()->back()->startTime());
        }
    }
    // A failing page rejects the whole list.
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/7/managedConferences"), 500));
    const auto failed = settle(api->getManagedConferenceSummaries(0, {}, 20, 100));
    EXPECT_EQ(statusOf(failed.error()), 500);
}

// The lookup asks under the connection's user first and fetches the user list only after a 404
// there. It then tries the listed users one after another until one has the conference, so the
// order and the number of requests are part of what is checked.
TEST_F(ConferencesTest, AConferenceOfAnotherUserIsFoundOneUserAtATime)
{
    storeConference(2, 55, "Jonas' round", 1765627200000);
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    rest->clearRequests();
    const auto found = settle(api->getManagedConference(55));
    ASSERT_TRUE(found.isFulfilled()) << found.error()->toString().toStdString();
    EXPECT_EQ((*found.value())->name(), QStringLiteral("Jonas' round"));
    // User 1 answers 404, user 2 has the conference, and nobody after user 2 is asked. The whole
    // log is compared, so a parallel search would fail here even if it found the same conference.
    EXPECT_EQ(requestLog(), (QStringList{"GET /users/me", "GET /users/7/managedConferences/55", "GET /users",
                                         "GET /users/1/managedConferences/55", "GET /users/2/managedConferences/55"}));

    // A 500 stops the search at once.
    rest->clearRequests();
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/1/managedConferences/55"), 500));
    const auto stopped = settle(api->getManagedConference(55));
    EXPECT_EQ(statusOf(stopped.error()), 500);
    EXPECT_FALSE(requestLog().contains(QStringLiteral("GET /users/2/managedConferences/55")));

    // Every user answers 404: the last 404 is the answer.
    rest->clearInjections();
    rest->clearRequests();
    const auto nowhere = settle(api->getManagedConference(56));
    EXPECT_EQ(statusOf(nowhere.error()), 404);
    // The trailing slash in the prefix leaves out the request for the user list itself. The
    // connection's user is asked twice, once before the list and once as a member of it, hence the
    // one added to the number of users.
    EXPECT_EQ(requestsTo(QStringLiteral("/users/")).filter(QStringLiteral("managedConferences/56")).size(),
              1 + restModel.users().all().size())
        << "7 first, then every user, 7 again" << requestLog().join(QLatin1Char(',')).toStdString();

    // No user with an id: the empty-sequence error.
    rest->injectFault(
        PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users"), 200,
                                     R"([{"email": "", "familyName": "X", "firstName": "Y", "language": "de", "login": "y"}])"));
    // The first lookup under user 7 still ends in a 404, but that isn't what the caller sees: with
    // nobody left to ask, the error is the one for an empty sequence.
    const auto none = settle(api->getManagedConference(56));
    ASSERT_TRUE(none.isRejected());
    EXPECT_EQ(none.error()->domain(), TVXRESTAPI::EmptySequenceDomain);
}

// Covers starting, creating and changing a conference, all of which ask for the current user's id
// and put it into the path, and then a save that the validator refuses.
TEST_F(ConferencesTest, WritesGoUnderTheCurrentUserAndStartSendsNoPhone)
{
    storeConference(UserID, 1, "Team sync", 1765627200000);
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    rest->clearRequests();
    ASSERT_TRUE(settle(api->startManagedConference(1)).isFulfilled());
    ASSERT_EQ(requestLog(), (QStringList{"GET /users/me", "PUT /users/7/managedConferences/1/start"}));
    // The start request carries no query at all, which is how the test shows that no phone is
    // named in it.
    EXPECT_TRUE(rest->requests().last().query.isEmpty()) << rest->requests().last().query.toStdString();
    EXPECT_EQ(restModel.data["startedConferences"].size(), 1u);

    // id 0 posts, any other id puts.
    for (const qint64 id : {qint64(0), qint64(1)}) {
        // A fresh record is decoded in each pass, so the id and name set in the first pass don't
        // reach the second. Index 0 still holds a conference after the POST of the first pass,
        // since that adds one and removes none.
        const auto record = ManagedConference::decode(restModel.data["managedConferences"]["7"][0]);
        ASSERT_TRUE(record);
        record->setConferenceID(id);
        auto model = std::make_shared<TVXConferenceViewModel>(record, TVXConferenceParticipantViewModel::List{});
        // Making the view models of the participants is asynchronous, so the conference's model
        // starts with an empty list and gets them once they are ready.
        const auto participants = settle(TVXConferenceViewModel::participantViewModels(*record->participants()));
        ASSERT_TRUE(participants.isFulfilled());
        // The model shares the participant objects with the list here, which is why the address
        // given to the guest afterwards still counts when the model is saved.
        model->participantsViewModel()->setParticipantViewModels(*participants.value());
        // The stored guest has no mail address yet; the validator wants one.
        (*participants.value())[1]->setEmailAddress(QStringLiteral("guest@example.com"));
        model->setName(QStringLiteral("Renamed %1").arg(id));
        rest->clearRequests();
        const auto saved = settle(model->save());
        ASSERT_TRUE(saved.isFulfilled()) << saved.error()->toString().toStdString();
        // Just the last request is compared, as the one for the user id comes before it.
        EXPECT_EQ(requestLog().last(), id == 0 ? QStringLiteral("POST /users/7/managedConferences")
                                               : QStringLiteral("PUT /users/7/managedConferences/1"));
        const auto body = nlohmann::json::parse(rest->requests().last().body.toStdString());
        EXPECT_EQ(body["name"], QStringLiteral("Renamed %1").arg(id).toStdString());
        EXPECT_EQ(body["participants"].size(), 2u);
    }
    // One conference was stored at the start and the POST added another; the PUT replaced an
    // existing one and left the number alone.
    EXPECT_EQ(restModel.data["managedConferences"]["7"].size(), 2u);

    // A name of nothing fails in the validator without a request.
    const auto record = ManagedConference::decode(restModel.data["managedConferences"]["7"][0]);
    TVXConferenceViewModel unnamed(record, {});
    // A missing name reaches the record as an empty string, and the validator then rejects the
    // save before anything is sent.
    unnamed.setName(std::nullopt);
    EXPECT_EQ(record->name(), QString());
    rest->clearRequests();
    const auto refused = settle(unnamed.save());
    ASSERT_TRUE(refused.isRejected());
    EXPECT_EQ(refused.error()->code(), 0);
    EXPECT_TRUE(rest->requests().isEmpty());
}

// Deletes two conferences of which the server refuses one, to show that the refusal neither holds
// back the other request nor undoes its effect.
TEST_F(ConferencesTest, TwoDeletionsRunTogetherAndTheFirstFailureRejects)
{
    storeConference(UserID, 1, "One", 1765627200000);
    storeConference(UserID, 2, "Two", 1765627200000);
    TVXConferencesViewModel model;
    ASSERT_TRUE(settle(model.loadConferences()).isFulfilled());
    ASSERT_EQ(model.conferences().size(), 2u);
    rest->injectFault(
        PbxRestServer::Fault::answer(QStringLiteral("DELETE"), QStringLiteral("/users/7/managedConferences/2"), 500));
    rest->clearRequests();
    // The selection is held in a list of its own, so it doesn't depend on what the model does with
    // its conferences while deleting.
    ManagedConferenceSummary::List both = model.conferences(); // newest first: equal starts keep the server's order
    const auto deleted = settle(model.deleteConferences(both));
    EXPECT_EQ(statusOf(deleted.error()), 500);
    // The rejection can arrive while the other deletion is still on its way, so the test waits
    // until both requests are in the log before it looks at what the server has left.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return requestsTo(QStringLiteral("/users/7/managedConferences/")).size() == 2; }));
    // Conference 1 is gone and conference 2, whose deletion got the 500, remains.
    EXPECT_EQ(restModel.data["managedConferences"]["7"].size(), 1u);
    // Deleting nothing counts as success rather than as an error.
    EXPECT_TRUE(settle(model.deleteConferences({})).isFulfilled());

    // A failed load empties the list.
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/7/managedConferences"), 503));
    ASSERT_TRUE(settle(model.loadConferences()).isFulfilled() == false);
    EXPECT_TRUE(model.conferences().empty());
}

// A conference can be started when it isn't active and its start lies more than 0 and less than
// 300000 ms ahead; both edges are outside. The test replaces the model's clock, so no case depends
// on the time of the run.
TEST_F(ConferencesTest, TheStartWindowIsTheNext300Seconds)
{
    TVXConferencesViewModel model;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765627200000, Qt::UTC);
    model.setClock([now] { return now; });
    struct Case {
        qint64 offsetMs;
        bool active;
        bool canStart;
    };
    // Offsets are counted from the fixed clock to the start. 299000 and 1 are inside the window,
    // 300000 and 0 are its excluded edges, and -60000 has already begun. 60000 would be inside,
    // but that conference is active.
    const Case cases[] = {{299000, false, true},  {300000, false, false}, {1, false, true},      {0, false, false},
                          {-60000, false, false}, {60000, true, false},   {301000, false, false}};
    for (const Case &c : cases) {
        const ManagedConferenceSummary summary(1, c.active, false, false, QStringLiteral("x"),
                                               now.toMSecsSinceEpoch() + c.offsetMs);
        EXPECT_EQ(model.canStartConference(summary), c.canStart) << c.offsetMs << " " << c.active;
    }

    // The next change is the first moment Start turns, from any moment, the window's edges included.
    const qint64 startMs = now.toMSecsSinceEpoch() + 600000;
    const ManagedConferenceSummary summary(1, false, false, false, QStringLiteral("x"), startMs);
    // At 600000, 300001 and 300000 ms before the start the button is still off, and the next
    // change is the moment 299999 ms before it. From 299999, 1500 and 1 the window is open and the
    // next change is the start itself. At 0 no change is left, so there is no value.
    for (const qint64 beforeStartMs : {600000, 300001, 300000, 299999, 1500, 1, 0}) {
        SCOPED_TRACE(beforeStartMs);
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(startMs - beforeStartMs, Qt::UTC);
        // The clock refers to a local of this pass, so it must not be asked after the pass ends;
        // the next pass sets its own clock before it uses the model.
        model.setClock([&at] { return at; });
        const bool open = model.canStartConference(summary);
        const auto change = model.nextStartChange(summary);
        if (beforeStartMs == 0) {
            EXPECT_FALSE(change);
            continue;
        }
        ASSERT_TRUE(change);
        ASSERT_GT(*change, at);
        // One millisecond before the reported change the answer must be the same as at the moment
        // asked, and at the change it must be the opposite. A change reported a millisecond early
        // or late fails one of the two checks.
        const QDateTime justBefore = change->addMSecs(-1);
        model.setClock([&justBefore] { return justBefore; });
        EXPECT_EQ(model.canStartConference(summary), open);
        const QDateTime changed = *change;
        model.setClock([&changed] { return changed; });
        EXPECT_NE(model.canStartConference(summary), open);
    }
}

// Builds the model for a new conference from several answers of the server: the user, the
// accounts, the configuration's mail body and the user's phone numbers. It also checks what is no
// longer requested once the user turns out to have no id.
TEST_F(ConferencesTest, ANewConferenceIsTheUserAsModeratorWithTheConfigurationsMail)
{
    rest->clearRequests();
    const auto made = settle(TVXConferenceViewModel::viewModelForNewConference());
    ASSERT_TRUE(made.isFulfilled()) << made.error()->toString().toStdString();
    const auto &model = *made.value();
    const auto &record = *model->managedConference();
    EXPECT_FALSE(record.conferenceID().has_value());
    EXPECT_EQ(record.name(), QString());
    EXPECT_EQ(record.occurrence().rawValue(), QStringLiteral("ONCE"));
    EXPECT_EQ(record.eMailBody(), QString::fromStdString(restModel.data["conferenceConfiguration"]["eMailBody"]));
    // The default start is 300 seconds after creation. The clock is read here a little later, so
    // the distance can be at most 300000 ms, and the lower bound leaves 10 seconds for the
    // requests in between.
    const qint64 ahead = record.startTime() - nowMillis();
    EXPECT_GT(ahead, 290000);
    EXPECT_LE(ahead, 300000);
    // The single participant has 2001 as its phone number although that isn't among the numbers
    // offered for choice. Those are ordered by length first, so 220 comes before 2000, which plain
    // text order would put the other way round.
    const auto &participants = model->participantsViewModel()->participantViewModels();
    ASSERT_EQ(participants.size(), 1u);
    const auto &me = *participants[0];
    EXPECT_EQ(me.name(), QStringLiteral("Doe, Sam (2001)"));
    EXPECT_EQ(me.phoneNumber(), QStringLiteral("2001"));
    EXPECT_EQ(me.emailAddress(), QStringLiteral("alex.sample@example.com"));
    EXPECT_TRUE(me.isModerator());
    EXPECT_TRUE(me.call());
    EXPECT_EQ(me.userID(), UserID);
    // The user's numbers of service 1, by length then text.
    EXPECT_EQ(me.phoneNumbers(), (QStringList{"110", "220", "2000"}));
    const QStringList log = requestLog();
    EXPECT_LT(log.indexOf(QStringLiteral("GET /accounts")), log.indexOf(QStringLiteral("GET /conferenceConfiguration")));
    // The fixture assigns four numbers to the user, but number 88 belongs to service 2 and isn't
    // looked up, which leaves three requests.
    EXPECT_EQ(log.filter(QStringLiteral("GET /phonenumbers/")).size(), 3);

    // A user record without id: the accounts are read, the configuration is not.
    rest->injectFault(
        PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/users/me"), 200,
                                     R"({"email": "", "familyName": "X", "firstName": "Y", "language": "de", "login": "y"})"));
    rest->clearRequests();
    const auto refused = settle(TVXConferenceViewModel::viewModelForNewConference());
    ASSERT_TRUE(refused.isRejected());
    EXPECT_EQ(refused.error()->domain(), TVXRESTAPI::EmptySequenceDomain);
    // The user and the accounts are both requested before the missing id ends the work, so the log
    // has two entries and no request for the configuration.
    EXPECT_EQ(requestLog(), (QStringList{"GET /users/me", "GET /accounts"}));
}

// Number lookups are all or nothing: one failure rejects the list, and with it the pair of numbers
// and mail address that is built on that list.
TEST_F(ConferencesTest, OneFailingNumberLookupFailsTheParticipant)
{
    // Here 503 is the id of a phone number from the fixture, not a status; the status of the
    // injected answer is 500.
    rest->injectFault(PbxRestServer::Fault::answer(QStringLiteral("GET"), QStringLiteral("/phonenumbers/503"), 500));
    const auto numbers = settle(TVXConferenceParticipantViewModel::phoneNumbers(UserID));
    EXPECT_EQ(statusOf(numbers.error()), 500);
    const auto pair = settle(TVXConferenceParticipantViewModel::phoneNumbersAndEMailAddress(UserID));
    EXPECT_EQ(statusOf(pair.error()), 500);
    rest->clearInjections();
    // Having no assigned numbers is not a failure: the result is an empty list together with the
    // mail address.
    const auto jonas = settle(TVXConferenceParticipantViewModel::phoneNumbersAndEMailAddress(2));
    ASSERT_TRUE(jonas.isFulfilled()) << jonas.error()->toString().toStdString();
    EXPECT_TRUE(jonas.value()->first.isEmpty());
    EXPECT_EQ(jonas.value()->second, QStringLiteral("jonas.kraft@example.com"));
}

// Duplicates a conference that belongs to another user, so it has to be found under that user
// first. The copy loses its conference id, which makes a later save create a new one, and gets a
// new start; name, occurrence and participants stay.
TEST_F(ConferencesTest, DuplicatingKeepsTheConferenceButItsIdAndStart)
{
    storeConference(2, 55, "Jonas' round", 1765627200000);
    TVXConferencesViewModel model;
    const ManagedConferenceSummary summary(55, false, true, false, QStringLiteral("Jonas' round"), 1765627200000);
    const auto duplicate = settle(model.conferenceViewModel(summary, true));
    ASSERT_TRUE(duplicate.isFulfilled()) << duplicate.error()->toString().toStdString();
    const auto &record = *(*duplicate.value())->managedConference();
    EXPECT_FALSE(record.conferenceID().has_value());
    EXPECT_EQ(record.name(), QStringLiteral("Jonas' round"));
    EXPECT_EQ(record.occurrence().rawValue(), QStringLiteral("EVERYWEEK"));
    ASSERT_EQ(record.participants()->size(), 2u);
    // The ids of the participants are carried over even though the conference's own id is dropped.
    EXPECT_EQ((*record.participants())[0]->participantID(), 9001);
    // The start is the default for new conferences, about 300 seconds from now, instead of the
    // stored time.
    EXPECT_GT(record.startTime() - nowMillis(), 290000);

    // The guest was stored without a mail address, so Sam Doe is the one recipient. The name
    // becomes the subject, with its space encoded as %20 and its apostrophe left as it is.
    const auto link = settle(model.mailtoURLForConference(summary));
    ASSERT_TRUE(link.isFulfilled());
    ASSERT_TRUE(link.value()->has_value());
    EXPECT_EQ(link.value()->value().toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:sam.doe@example.com?subject=Jonas'%20round"));
}

// Follows the list of server users from loading through filtering to turning selected rows into
// participants, including the case where a selected user no longer exists.
TEST_F(ConferencesTest, UsersSourceLeavesOutGroupsAndParticipantsAndFiltersFolded)
{
    PbxUser jose;
    jose.id = 31;
    jose.firstName = QString::fromUtf8("José");
    jose.familyName = QString::fromUtf8("Ramírez");
    jose.internalNumber = QStringLiteral("231");
    restModel.users().add(jose);
    // The ids passed in are those already taking part, and they are left out of the offer. Loading
    // runs in the background, hence the wait for the first entries.
    TVXConferenceAddUsersViewModel users({UserID});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return users.entryCount() > 0; }));
    QStringList names;
    for (int i = 0; i < users.entryCount(); ++i)
        names.append(users.entryTitle(i));
    // Every user of the server in the directory's order, without the group and the participant Sam Doe.
    EXPECT_EQ(names, (QStringList{"Berger, Anna (2010)", "Carter, Sam (2003)", "Kraft, Jonas (202)", "Miller, Robin (2002)",
                                  "Novak, Kim (2006)", "Park, Lee (2007)", "Ramírez, José (231)", "Sample, Alex (2001)"}));
    users.setSearchTerm(QStringLiteral("jose"));
    // The filter is asked with positions of the unfiltered list. Case and accents are ignored, so
    // jose matches row 6, Ramírez, José, and not row 0, Berger, Anna.
    EXPECT_FALSE(users.filterAccepts(0));
    EXPECT_TRUE(users.filterAccepts(6));
    users.setSearchTerm(QString());
    // An empty term removes the filter altogether, and every row tested is accepted again.
    EXPECT_FALSE(users.filterPredicate().has_value());
    EXPECT_TRUE(users.filterAccepts(0));

    QSignalSpy canAdd(&users, &TVXConferenceParticipantsSource::canAddChanged);
    // Row 2 is Jonas Kraft. Going from no selection to one turns adding on, which is reported
    // once.
    users.setSelectedEntries({2});
    EXPECT_TRUE(users.canAdd());
    EXPECT_EQ(canAdd.count(), 1);
    const auto chosen = settle(users.selectedParticipants());
    ASSERT_TRUE(chosen.isFulfilled()) << chosen.error()->toString().toStdString();
    ASSERT_EQ(chosen.value()->size(), 1u);
    const auto &jonas = *chosen.value()->front();
    EXPECT_EQ(jonas.name(), QStringLiteral("Kraft, Jonas (202)"));
    EXPECT_EQ(jonas.emailAddresses(), QStringList{"jonas.kraft@example.com"});
    EXPECT_EQ(jonas.userID(), 2);
    // The 202 in his title comes from the user's internal number, but he has no assigned number,
    // so the list is empty and no number is preselected.
    EXPECT_TRUE(jonas.phoneNumbers().isEmpty());
    EXPECT_EQ(jonas.phoneNumber(), QString());
    EXPECT_FALSE(jonas.isModerator());
    EXPECT_TRUE(jonas.call());

    // A user of the server comes with the internal number.
    users.setSelectedEntries({3});
    const auto robin = settle(users.selectedParticipants());
    ASSERT_TRUE(robin.isFulfilled()) << robin.error()->toString().toStdString();
    EXPECT_EQ(robin.value()->front()->phoneNumbers(), QStringList{"2002"});
    EXPECT_EQ(robin.value()->front()->emailAddresses(), QStringList{"robin@example.org"});

    // Two selected, one of them removed from the server meanwhile: nothing is added, and the error names who.
    ASSERT_TRUE(restModel.users().remove(4711));
    // The list was loaded before the removal and still shows user 4711 as row 0. Jonas in row 2
    // could be added, yet the failure of the other one rejects the whole selection.
    users.setSelectedEntries({2, 0});
    const auto failed = settle(users.selectedParticipants());
    ASSERT_TRUE(failed.isRejected());
    EXPECT_EQ(statusOf(failed.error()), 404);
    EXPECT_EQ(failed.error()->description(), QStringLiteral("An error occurred"));
    EXPECT_EQ(failed.error()->localizedRecoverySuggestion(),
              QStringLiteral("Berger, Anna (2010) could not be added (not found)."));
    users.setSelectedEntries({});
    EXPECT_FALSE(users.canAdd());
}

// Typing starts a delayed search, while a direct call searches at once. An answer counts only if
// its term is still the one in the field.
TEST_F(ConferencesTest, AddressBookSearchWaitsForTypingAndDropsStaleAnswers)
{
    TVXConferenceAddAddressBookContactsViewModel book;
    EXPECT_EQ(book.placeholderLabelText(), QStringLiteral("Enter Search Term"));
    ASSERT_TRUE(settle(api->login()).isFulfilled());
    rest->clearRequests();
    // Two terms within 0.1 s: one request, for the second.
    book.setSearchTerm(QStringLiteral("Berg"));
    book.setSearchTerm(QStringLiteral("Berge"));
    // The spy can be set up after the terms, because the delayed search can't finish before the
    // event loop runs in the wait below.
    QSignalSpy finished(&book, &TVXConferenceAddAddressBookContactsViewModel::searchFinished);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(requestsTo(QStringLiteral("/contacts")).size(), 1);
    EXPECT_TRUE(rest->requests().last().query.contains(QLatin1String("searchTerms=Berge")));
    ASSERT_EQ(book.entryCount(), 1);
    EXPECT_EQ(book.entryTitle(0), QStringLiteral("Berger, Anna (Example GmbH)"));
    EXPECT_FALSE(book.hasPlaceholder());

    // A slow answer for "Anna" arrives after the field says "Zz": dropped.
    auto slow = PbxRestServer::Fault();
    slow.method = QStringLiteral("GET");
    slow.path = QStringLiteral("/contacts");
    slow.delayMs = 400;
    // The delay applies to one request. It hits the one for Anna, and the later one for Zz is
    // answered without it and overtakes.
    slow.times = 1;
    rest->injectFault(slow);
    finished.clear();
    book.setSearchTerm(QStringLiteral("Anna"));
    // Searching directly sends the request for Anna now; with the typing delay alone, the next
    // term would replace it before it was sent.
    book.search();
    book.setSearchTerm(QStringLiteral("Zz"));
    // Both searches report their end, the dropped one too, so two signals are expected. Their
    // order isn't assumed: the loop finds Anna's by the term in the first argument and reads from
    // the second whether the answer was used.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return finished.count() == 2; }));
    bool annaDropped = false;
    for (const auto &arguments : finished)
        if (arguments.at(0).toString() == QLatin1String("Anna"))
            annaDropped = !arguments.at(1).toBool();
    EXPECT_TRUE(annaDropped);
    EXPECT_EQ(book.entryCount(), 0);
    EXPECT_EQ(book.placeholderLabelText(), QStringLiteral("No Contacts Found"));

    // One character: no request.
    rest->clearRequests();
    book.setSearchTerm(QStringLiteral("Z"));
    book.search();
    // A term too short to search shows the same prompt as an empty field, not the text for a
    // search without results.
    EXPECT_EQ(book.placeholderLabelText(), QStringLiteral("Enter Search Term"));
    EXPECT_TRUE(requestsTo(QStringLiteral("/contacts")).isEmpty());

    // A chosen contact: its numbers, first address, its account.
    book.setSearchTerm(QStringLiteral("Berger"));
    book.search();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return book.entryCount() == 1; }));
    book.setSelectedEntries({0});
    const auto chosen = settle(book.selectedParticipants());
    ASSERT_TRUE(chosen.isFulfilled()) << chosen.error()->toString().toStdString();
    const auto &anna = *chosen.value()->front();
    EXPECT_EQ(anna.name(), QStringLiteral("Berger, Anna (Example GmbH)"));
    EXPECT_EQ(anna.phoneNumber(), QStringLiteral("2010"));
    EXPECT_EQ(anna.phoneNumbers(), (QStringList{"2010", "+49 171 5550100", "+49 171 5550101"}));
    EXPECT_EQ(anna.userID(), 4711);
    EXPECT_EQ(anna.managedConferenceParticipant()->eMailAddress(), QString());
}

// Dropping works in two stages: the data type decides whether a drop is possible at all, and the
// content decides whether it is accepted. The participant then appears later, after the drop has
// already returned.
TEST_F(ConferencesTest, ADroppedAddressBookRowJoinsAndOtherDataIsRefused)
{
    TVXConferenceParticipantsViewModel participants(
        {std::make_shared<TVXConferenceParticipantViewModel>(std::make_shared<ManagedConferenceParticipant>(
            true, QStringLiteral("Sam"), QStringLiteral("s@x"), true, std::nullopt, QStringLiteral("2001"), UserID))});
    TVXConferenceParticipantsTableModel model(&participants);
    const QString type = QString::fromLatin1(TVXContactSummaryPasteboardType);

    QMimeData refused;
    // The type is right and the property list is well formed, but it doesn't describe a contact,
    // so the drop itself has to refuse it.
    refused.setData(type, QByteArrayLiteral("<plist><dict><key>id</key><integer>1</integer></dict></plist>"));
    EXPECT_FALSE(model.dropMimeData(&refused, Qt::CopyAction, -1, -1, {}));
    QMimeData text;
    // The text equals the id of the contact used below; without the contact type it is refused all
    // the same.
    text.setText(QStringLiteral("c-1"));
    EXPECT_FALSE(model.canDropMimeData(&text, Qt::CopyAction, -1, -1, {}));

    const ContactSummary row({}, QStringLiteral("c-1"), {QStringLiteral("2010")},
                             {QStringLiteral("Anna"), QStringLiteral("Berger")});
    QMimeData dropped;
    dropped.setData(type, ContactSummaryValues::propertyListData(row));
    ASSERT_TRUE(model.dropMimeData(&dropped, Qt::CopyAction, -1, -1, {}));
    // A successful return from the drop means the row was accepted, not that it has joined, so the
    // test waits for the second participant.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return participants.participantViewModels().size() == 2; }));
    EXPECT_EQ(model.rowCount(), 2);
    const auto &anna = *participants.participantViewModels()[1];
    EXPECT_EQ(anna.name(), QStringLiteral("Anna Berger"));
    // The dropped row was built without this user id, so it must have been found through the
    // contact after the drop.
    EXPECT_EQ(anna.userID(), 4711);
    EXPECT_EQ(anna.phoneNumber(), QStringLiteral("2010"));
}
