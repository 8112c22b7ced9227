// The key controller against the loopback server and the simulator: loading, retries, state events, avatars and
// searches.
#include "AvatarLoader.h"
#include "ClientContext.h"
#include "ConnectionTestFixture.h"
#include "TVXCacheManager.h"
#include "TVXContactDetailFunctionKeys.h"
#include "TVXContactDetailViewModel.h"
#include "TVXFunctionKeyController.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The simulator's injectDelay, injectFault and requests take these full method names as plain
// text, so a misspelt one would match no traffic and still compile.
const QString GetFunctionKeys = QStringLiteral("yxp.v30.requests.functionKey.getFunctionKeys");
const QString GetImageForKey = QStringLiteral("yxp.v30.requests.functionKey.getImageForKey");
const QString SearchByName = QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeys");
const QString SearchByChat = QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeysByJabberId");
const QString StateEvent = QStringLiteral("yxp.v30.events.functionKey.receiveFunctionKeyState");

// Holds what every test shares: an avatar cache in a temporary folder, the controller and a count
// of its didChange signals. Each test calls makeController itself, so that it can fill the cache
// or the simulator's key list beforehand, as the avatar test does.
class FunctionKeyControllerTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        ASSERT_TRUE(cacheDir.isValid());
        cache = std::make_unique<TVXCacheManager>(cacheDir.path());
    }
    void TearDown() override
    {
        // The controller was given a bare pointer to the manager, so it is destroyed before the
        // base fixture takes the connection down.
        controller.reset();
        ConnectionTest::TearDown();
    }
    void makeController()
    {
        // The cache is handed over before the controller exists, so that the first load can
        // already find stored avatars. The fixture keeps ownership; the loader gets a bare
        // pointer.
        manager->avatarLoader()->setCacheManager(cache.get());
        controller = std::make_unique<TVXFunctionKeyController>(manager.get());
        // Short delays let retries and avatar requests happen within the time waitUntil allows.
        controller->setRetryDelay(50);
        controller->setImageDelay(20);
        QObject::connect(controller.get(), &TVXFunctionKeyController::didChange, [this] { ++didChange; });
    }
    bool loaded(int count)
    {
        // Both conditions matter: the count tells that the expected list is there, and isLoading
        // that no request is still out. Returns false when the wait runs out, so callers wrap it
        // in ASSERT_TRUE.
        return TestSupport::waitUntil([&] { return controller->functionKeys().size() == count && !controller->isLoading(); });
    }
    YXIFunctionKeyRef key(const QString &id) const
    {
        // Gives the controller's own shared object, so tests can compare identity as well as
        // values. An unknown ID yields a null reference, which callers dereference unchecked; wait
        // for loaded() first.
        for (const auto &k : controller->functionKeys())
            if (k->ID() == id)
                return k;
        return {};
    }

    // Members are destroyed in reverse order, so the folder, declared first, is removed only after
    // the cache that works in it.
    QTemporaryDir cacheDir;
    std::unique_ptr<TVXCacheManager> cache;
    std::unique_ptr<TVXFunctionKeyController> controller;
    int didChange = 0;
};

} // namespace

TEST_F(FunctionKeyControllerTest, LoadsOnceWhileARequestIsOutAndEmptiesOnLogout)
{
    makeController();
    EXPECT_TRUE(controller->functionKeys().isEmpty());
    // Holds back the first answer only, which leaves time to see isLoading and to report the
    // connection a second time before the list arrives.
    sim->injectDelay(GetFunctionKeys, 300, 1);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->isLoading(); }));
    manager->setConnectionState(TVXConnectionStateConnected); // reported twice while the first request is out
    ASSERT_TRUE(loaded(PbxModel::sampleFunctionKeys().size()));
    // The second report of the connected state must not have sent a second request.
    EXPECT_EQ(sim->requests(GetFunctionKeys).size(), 1);
    EXPECT_EQ(key(QStringLiteral("fk3"))->state(), YXPFunctionKeyStateActive);
    EXPECT_GE(didChange, 1);

    // Taken before the logout, so that the difference counts only what the disconnection posts.
    const int before = didChange;
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_TRUE(controller->functionKeys().isEmpty());
    EXPECT_EQ(didChange, before + 1); // emptied once; later states of an empty list post nothing
}

TEST_F(FunctionKeyControllerTest, FailedRequestsRetryOnlyWhileConnected)
{
    makeController();
    // Two faults hit the first request and the first retry; the second retry succeeds, which makes
    // the three requests counted below.
    sim->injectFault(GetFunctionKeys, QStringLiteral("busy"), 2);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(loaded(PbxModel::sampleFunctionKeys().size()));
    EXPECT_EQ(sim->requests(GetFunctionKeys).size(), 3);

    // A failure leaves the list empty and one retry pending, which sends only while connected.
    sim->injectFault(GetFunctionKeys, QStringLiteral("busy"));
    // So long a delay keeps the timer from firing by itself; from here on the test calls
    // retryFired by hand. The delay must be set before the failure that starts the timer.
    controller->setRetryDelay(60000);
    // With no request out, reporting the connected state again starts a new load, and this one
    // meets the injected fault.
    manager->setConnectionState(TVXConnectionStateConnected);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->retryTimer()->isActive(); }));
    EXPECT_TRUE(controller->functionKeys().isEmpty());
    EXPECT_FALSE(controller->isLoading());
    const int requests = sim->requests(GetFunctionKeys).size();
    // Stopping the timer first means that the next wait for isActive can only be met by a timer
    // started after the new failure.
    controller->retryTimer()->stop();
    controller->retryFired();
    EXPECT_TRUE(controller->isLoading()); // sent again
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller->retryTimer()->isActive(); }));
    // Exactly one more request: the injected fault was used up by the request before, yet the
    // timer ran again only if this one failed or was answered as a failure too.
    EXPECT_EQ(sim->requests(GetFunctionKeys).size(), requests + 1);
    manager->setConnectionState(TVXConnectionStateInitializing);
    controller->retryTimer()->stop();
    controller->retryFired();
    EXPECT_FALSE(controller->isLoading()); // not connected: nothing sent
}

TEST_F(FunctionKeyControllerTest, StateEventsMatchByIDAndPosition)
{
    makeController();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(loaded(PbxModel::sampleFunctionKeys().size()));
    // Held across all cases to show that an event updates the existing object instead of putting a
    // new one in the list.
    const YXIFunctionKeyRef robin = key(QStringLiteral("fk1"));

    struct Case {
        QString id;
        int position;
        QString expectedState;
    };
    // The cases run in order on one controller. The two mismatches come first, while Robin is
    // still inactive; after the matching case he is flashy and a wrongly accepted mismatch could
    // no longer be told apart.
    const Case cases[] = {
        {QStringLiteral("fk2"), 0, YXPFunctionKeyStateInactive}, // position matches, ID not: nothing changes
        {QStringLiteral("fk1"), 3, YXPFunctionKeyStateInactive}, // ID matches, position not
        {QStringLiteral("fk1"), 0, YXPFunctionKeyStateFlashy},
    };
    for (const Case &c : cases) {
        const int before = didChange;
        // Starts from Robin's full record, so that only the ID, the position and the state decide
        // the outcome.
        QVariantMap record = PbxModel::sampleFunctionKeys().at(0).toMap();
        record.insert(YXPFunctionKeyKeyID, c.id);
        record.insert(YXPFunctionKeyKeyPosition, c.position);
        record.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateFlashy);
        sim->broadcastEvent(StateEvent, record);
        // The controller announces a change even for an event that matches no key. Waiting for
        // that signal proves the event was handled, so an unchanged state below is a result and
        // not just an early look.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return didChange == before + 1; })) << c.id.toStdString();
        EXPECT_EQ(robin->state(), c.expectedState) << c.id.toStdString() << " " << c.position;
        EXPECT_EQ(robin, key(QStringLiteral("fk1"))); // changed in place
    }
}

TEST_F(FunctionKeyControllerTest, AvatarsComeFromTheCacheOrOnceFromTheServer)
{
    // Robin's avatar is cached; Sam's is not, and a second key shares Sam's hash.
    QImage cached(8, 8, QImage::Format_ARGB32);
    cached.fill(Qt::blue);
    QByteArray png;
    {
        // The inner scope destroys the buffer, and with it the link to png, before the bytes are
        // used.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        cached.save(&buffer, "PNG");
    }
    cache->setImageData(png, QStringLiteral("avatar-robin"));
    // Logging in waits until the cache can really answer for this hash; otherwise the controller
    // might ask the server for Robin's picture and spoil the request count.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !cache->imageForHash(QStringLiteral("avatar-robin")).isNull(); }));
    QVariantList keys = PbxModel::sampleFunctionKeys();
    // Copies Sam's record, fk3, including its image hash, and changes only the ID and the
    // position: fk8 goes to position 7, behind the sample keys.
    QVariantMap twin = keys.at(2).toMap();
    twin.insert(YXPFunctionKeyKeyID, QStringLiteral("fk8"));
    twin.insert(YXPFunctionKeyKeyPosition, 7);
    keys.append(twin);
    // The simulator must have the longer list before the login, because that is when the
    // controller loads its keys.
    sim->model().functionKeys = keys;

    makeController();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(loaded(keys.size()));
    EXPECT_FALSE(key(QStringLiteral("fk1"))->image().isNull()); // at once
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !key(QStringLiteral("fk8"))->image().isNull(); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !key(QStringLiteral("fk3"))->image().isNull(); }));
    // Equal cache keys mean that both keys share one QImage's data, not two separately decoded
    // copies of the same picture.
    EXPECT_EQ(key(QStringLiteral("fk3"))->image().cacheKey(), key(QStringLiteral("fk8"))->image().cacheKey());
    // One for the picture the two keys lack (asked as one key's), none for the cached one.
    ASSERT_EQ(sim->requests(GetImageForKey).size(), 1);
    const QVariantList asked = sim->requests(GetImageForKey).at(0).parameters;
    // Which of the two keys the request names is left open; the answer serves both.
    EXPECT_TRUE(asked == QVariantList{QStringLiteral("fk3")} || asked == QVariantList{QStringLiteral("fk8")}) << asked.size();
    // The fetched picture must also land in the cache under its hash.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !cache->imageForHash(QStringLiteral("avatar-sam")).isNull(); }));

    // An event keeping the hash leaves the image; one emptying it removes it.
    const qint64 image = key(QStringLiteral("fk3"))->image().cacheKey();
    QVariantMap record = keys.at(2).toMap();
    record.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateInactive);
    int before = didChange;
    sim->broadcastEvent(StateEvent, record);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return didChange > before; }));
    EXPECT_EQ(key(QStringLiteral("fk3"))->image().cacheKey(), image);
    // The same record with an empty hash stands for a user whose picture was removed.
    record.insert(YXPFunctionKeyKeyImageHash, QString());
    before = didChange;
    sim->broadcastEvent(StateEvent, record);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return didChange > before; }));
    EXPECT_TRUE(key(QStringLiteral("fk3"))->image().isNull());
}

TEST_F(FunctionKeyControllerTest, SearchResultsShareTheOwnKeysAndEndWithTheConnection)
{
    makeController();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(loaded(PbxModel::sampleFunctionKeys().size()));
    QStringList announced;
    QObject::connect(controller.get(), &TVXFunctionKeyController::searchResultsChanged,
                     [&](const QString &id) { announced.append(id); });

    // Each search gets an ID of its own, under which its results are kept and announced; the three
    // differ in the kind of text they look for.
    const QString byName = controller->search(QStringLiteral("robin"), TVXFunctionKeysSearchTypeNameOrNumber);
    const QString byMail = controller->search(QStringLiteral("sam@example.org"), TVXFunctionKeysSearchTypeEmail);
    const QString byChat = controller->search(QStringLiteral("kim@localhost"), TVXFunctionKeysSearchTypeJabberID);
    EXPECT_TRUE(controller->hasSearch(byName));
    // The answer can only be handled once the event loop runs, so the open search still has an
    // empty list here.
    EXPECT_TRUE(controller->searchResults(byName).isEmpty()); // until the server answers
    ASSERT_TRUE(TestSupport::waitUntil([&] { return announced.size() == 3; }));
    ASSERT_EQ(controller->searchResults(byName).size(), 1);
    // Sharing the object means that a state event for fk1 shows in the search result too, with no
    // second copy to update.
    EXPECT_EQ(controller->searchResults(byName).at(0), key(QStringLiteral("fk1"))); // the very same object
    ASSERT_EQ(controller->searchResults(byMail).size(), 1);
    EXPECT_EQ(controller->searchResults(byMail).at(0)->ID(), "fk3");
    ASSERT_EQ(controller->searchResults(byChat).size(), 1);
    EXPECT_EQ(controller->functionKeyWithJabberID(QStringLiteral("kim@localhost")), controller->searchResults(byChat).at(0));

    // A search answered after it was terminated stores its list again.
    announced.clear();
    // The delay lets terminateSearch run while the answer to updateSearch is still on its way.
    sim->injectDelay(SearchByName, 300, 1);
    // Reuses the existing ID with a new text, so the late answer comes back under byName.
    controller->updateSearch(QStringLiteral("lee"), byName, TVXFunctionKeysSearchTypeNameOrNumber);
    controller->terminateSearch(byName);
    EXPECT_FALSE(controller->hasSearch(byName));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return announced.contains(byName); }));
    ASSERT_EQ(controller->searchResults(byName).size(), 1);
    EXPECT_EQ(controller->searchResults(byName).at(0)->ID(), "fk7");

    // Disconnecting: each open search is announced empty, then all are gone.
    QHash<QString, int> sizesAnnounced;
    announced.clear();
    // Reads the results inside the signal, at the moment listeners are told. The first connection
    // still fills announced, so that list counts signals while this hash keeps the size last seen
    // for each ID.
    QObject::connect(controller.get(), &TVXFunctionKeyController::searchResultsChanged,
                     [&](const QString &id) { sizesAnnounced.insert(id, controller->searchResults(id).size()); });
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    // The count is three although byName was terminated, because its late answer put it back among
    // the open searches.
    EXPECT_EQ(announced.size(), 3);
    for (const QString &id : {byName, byMail, byChat}) {
        // The default of -1 separates a search that was never announced from one announced with 0
        // results.
        EXPECT_EQ(sizesAnnounced.value(id, -1), 0);
        EXPECT_FALSE(controller->hasSearch(id));
    }
}

TEST_F(FunctionKeyControllerTest, PressSendsTheKeyWithoutParameters)
{
    makeController();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    // Sent right after the login without waiting for the key list; a press needs only the ID.
    controller->pressKey(QStringLiteral("fk5"));
    const QString press = QStringLiteral("yxp.v30.requests.functionKey.pressKey");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(press).isEmpty(); }));
    // The second argument is an empty list, not left out: the server receives "fk5" followed by a
    // list with no entries.
    EXPECT_EQ(sim->requests(press).at(0).parameters, (QVariantList{QStringLiteral("fk5"), QVariantList{}}));
}

// The contact detail's telephone state comes from the key library's search by chat address (type 103): the first
// key found, followed as its state changes; a chat address without a key, or a stopped search, shows none.
TEST_F(FunctionKeyControllerTest, ContactDetailFollowsTheKeyOfTheContactsChatAddress)
{
    makeController();
    // The controller is registered before the installation, and the assertion below checks that a
    // key search service is then present.
    ClientContext::program().setService<TVXFunctionKeyController>(controller.get());
    TVXInstallContactDetailFunctionKeys();
    ASSERT_TRUE(ClientContext::program().service<ContactDetailKeySearchProtocol>());
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(loaded(PbxModel::sampleFunctionKeys().size()));

    // Builds the smallest contact the test needs: an ID, a chat address and a first name. The
    // result can be empty if decoding fails, which is why the loop asserts on it before use.
    const auto contactWithChat = [](const char *id, const char *jabberID) {
        return Contact::decode(nlohmann::json{
            {"id", id},
            {"editable", true},
            {"jabberId", jabberID},
            {"tags", nlohmann::json::array()},
            {"blocks",
             nlohmann::json::array(
                 {{{"name", "Name"}, {"attributes", {{{"displayKey", "NAME"}, {"name", "firstname"}, {"value", "Robin"}}}}}})}});
    };
    struct Case {
        const char *jabberID;
        QString status;
    };
    for (const Case &c : {Case{"robin@localhost", QStringLiteral("phonestatus_available")},
                          Case{"sam@localhost", QStringLiteral("phonestatus_active")},
                          Case{"nobody@localhost", QStringLiteral("phonestatus_unavailable")}}) {
        // A new view model for each case starts without the status of the contact before it.
        TVXContactDetailViewModel detail;
        ASSERT_TRUE(contactWithChat("c-9", c.jabberID));
        // Counted before the contact is set, so the wait below demands exactly one new search for
        // it.
        const int asked = int(sim->requests(SearchByChat).size());
        detail.setContact(contactWithChat("c-9", c.jabberID));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return int(sim->requests(SearchByChat).size()) == asked + 1; })) << c.jabberID;
        EXPECT_EQ(sim->requests(SearchByChat).last().parameters.value(0).toString(), QString::fromLatin1(c.jabberID));
        EXPECT_TRUE(TestSupport::waitUntil([&] { return detail.phoneStatusImageName() == c.status; })) << c.jabberID;
    }

    // Robin rings: the shown state follows his key; once another contact is shown, his changes no longer reach it.
    TVXContactDetailViewModel detail;
    detail.setContact(contactWithChat("c-9", "robin@localhost"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return detail.phoneStatusImageName() == QStringLiteral("phonestatus_available"); }));
    QVariantMap record = PbxModel::sampleFunctionKeys().at(0).toMap();
    record.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateFlashy);
    sim->broadcastEvent(StateEvent, record);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return detail.phoneStatusImageName() == QStringLiteral("phonestatus_ringing"); }));
    // Showing no contact ends the following at once; the next line checks the status without
    // waiting.
    detail.setContact(nullptr);
    EXPECT_EQ(detail.phoneStatusImageName(), QStringLiteral("phonestatus_unavailable"));
    record.insert(YXPFunctionKeyKeyState, YXPFunctionKeyStateActive);
    const int before = didChange;
    sim->broadcastEvent(StateEvent, record);
    // The controller has handled the event once its signal arrives, so the unchanged status below
    // shows that the view model no longer listens to Robin's key.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return didChange == before + 1; }));
    EXPECT_EQ(detail.phoneStatusImageName(), QStringLiteral("phonestatus_unavailable"));
    // The program context holds bare pointers and outlasts this test, so both services are
    // withdrawn before TearDown destroys the controller.
    ClientContext::program().setService<ContactDetailKeySearchProtocol>(nullptr);
    ClientContext::program().setService<TVXFunctionKeyController>(nullptr);
}
