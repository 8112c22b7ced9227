// The function-keys window's and the quick access bar's view models against the loopback server and the simulator,
// without a widget.
#include "AvatarLoader.h"
#include "CallController.h"
#include "ClientContext.h"
#include "FunctionKeyServerFixture.h"
#include "FunctionKeysSettingsKeys.h"
#include "NotificationCenter.h"
#include "PlaceCall.h"
#include "Settings.h"
#include "TVXCacheManager.h"
#include "TVXDragAndDrop.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeysViewModel.h"
#include "TVXQuickAccessBarViewModels.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace {

// Request names under which the simulator files what it receives. The tests look them up with
// sim->requests(), so they check what reached the server and not just what the model says about
// itself.
const QString PressKey = QStringLiteral("yxp.v30.requests.functionKey.pressKey");
const QString Terminate = QStringLiteral("yxp.v30.requests.functionKey.terminateSearchRequest");

// Adds two things to the inherited server fixture: a place-call service that only records, and a
// settings store in a file under cacheDir. The controller, manager, simulator, chat and call
// objects that the tests use come from the base class.
class ViewModelTest : public FunctionKeyServerTest {
protected:
    void SetUp() override
    {
        FunctionKeyServerTest::SetUp();
        // The program-wide context is handed the address of a fixture member, so the registration
        // must not outlive the fixture. TearDown takes it back.
        ClientContext::program().setService<PlaceCallProtocol>(&placing);
        settings = std::make_unique<Settings>(cacheDir.filePath(QStringLiteral("bar.conf")));
    }
    void TearDown() override
    {
        // The view models of a test are gone before the services they use.
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty()) << "a view-model test makes no widget";
        // Unregistered while placing still exists. Otherwise the context would hold a pointer to a
        // destroyed object when the next test starts.
        ClientContext::program().setService<PlaceCallProtocol>(nullptr);
        FunctionKeyServerTest::TearDown();
    }

    RecordingPlaceCall placing;
    std::unique_ptr<Settings> settings;
};

} // namespace

TEST_F(ViewModelTest, KeysSearchAndPlaceholderFollowTheServer)
{
    // The model is built before the connection exists, so the test sees it start out disconnected
    // and then follow the change by itself.
    TVXFunctionKeysViewModel model(controller.get());
    int placeholderChanges = 0;
    QObject::connect(&model, &TVXFunctionKeysViewModel::placeholderTextChanged, [&] { ++placeholderChanges; });
    EXPECT_EQ(model.placeholderText(), "No Connection to Server");
    EXPECT_FALSE(model.isConnected());
    ASSERT_TRUE(connectedWithKeys());
    EXPECT_TRUE(model.isConnected());
    EXPECT_TRUE(model.placeholderText().isEmpty());
    // A lower bound only: the test needs the change to be announced, but does not fix how many
    // announcements connecting may take.
    EXPECT_GE(placeholderChanges, 1);
    EXPECT_EQ(model.arrangedKeyIDs(), (QStringList{"fk1", "fk2", "fk3", "fk4", "fk5", "fk6", "fk7"}));

    // The search rules, one step after another: text, the list offered, whether a search is open.
    struct Step {
        QString text;
        QStringList keys; // empty: none offered (yet)
        bool searching;
    };
    // The rows run on one model and build on each other, so their order matters: "r" opens no
    // search in the first row but keeps the open one in the fifth. The accented letter and the
    // emoji each take two UTF-16 units yet must count as one character, so a plain QString length
    // of 2 may not start a search.
    const Step steps[] = {
        {"r", {}, false},                          // one character: nothing offered, nothing sent
        {QStringLiteral("e\u0301"), {}, false},    // one character, written as a letter and its accent
        {QStringLiteral("\U0001F600"), {}, false}, // one character outside the basic plane
        {"ro", {"fk1"}, true},                     // a server search
        {"r", {}, true},                           // back to one: the search stays open, nothing offered
        {"sa", {"fk3"}, true},                     // the open search follows the new text
        {"", {"fk1", "fk2", "fk3", "fk4", "fk5", "fk6", "fk7"}, false},
    };
    // Filled at "ro", the first row with a search, then compared in the rows "r" and "sa". It is
    // kept after the loop to check which search was terminated.
    std::optional<QString> id;
    for (const Step &s : steps) {
        model.setSearchText(s.text);
        // Checked without waiting, because the search must open or close within setSearchText
        // itself. Only the list of keys below may need a server reply.
        EXPECT_EQ(model.searchID().has_value(), s.searching) << s.text.toStdString();
        if (s.searching) {
            if (!id)
                id = model.searchID();
            EXPECT_EQ(model.searchID(), id) << "one search ID throughout";
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return model.arrangedKeyIDs() == s.keys; })) << s.text.toStdString();
    }
    // The last row emptied the text, which must also end the search on the server, under the same
    // ID that "ro" opened.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(Terminate).isEmpty(); }));
    EXPECT_EQ(sim->requests(Terminate).last().parameters.value(0), *id);
    model.changeSearchType(TVXFunctionKeysSearchTypeJabberID);
    EXPECT_EQ(model.searchPlaceholder(), "Jabber ID");

    // Only busy lamps, sorted by position.
    model.setFilterPredicate([](const YXIFunctionKey &key) { return key.isBLF(); });
    EXPECT_EQ(model.arrangedKeyIDs(), (QStringList{"fk1", "fk3", "fk6", "fk7"}));
    model.setFilterPredicate({});

    // Leaving state 2 ends the open search and empties the text.
    model.setSearchText(QStringLiteral("ki"));
    // Two characters open a search at once, so the logout below has a search to end and a text to
    // clear.
    ASSERT_TRUE(model.searchID());
    int textChanges = 0;
    // Connected after "ki" was set, so the expected count of 1 covers the clearing alone.
    QObject::connect(&model, &TVXFunctionKeysViewModel::searchTextChanged, [&] { ++textChanges; });
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_FALSE(model.searchID());
    EXPECT_TRUE(model.searchText().isEmpty());
    EXPECT_EQ(textChanges, 1);
    EXPECT_FALSE(model.isConnected());
    EXPECT_EQ(model.placeholderText(), "No Connection to Server");
}

TEST_F(ViewModelTest, PressesAndDropsDispatch)
{
    TVXFunctionKeysViewModel model(controller.get());
    ASSERT_TRUE(connectedWithKeys());
    // fk1 idle busy lamp, fk2 do-not-disturb switch, fk3 talking busy lamp, fk4 quick dial, fk5 forwarding.
    struct Press {
        QString key;
        QString placed; // empty: pressed on the server
    };
    // The kind of key does not decide alone: fk1 and fk3 are both busy lamps, but the idle one
    // places a call while the talking one is pressed on the server.
    for (const Press &p :
         {Press{"fk1", "key fk1"}, Press{"fk3", {}}, Press{"fk4", "key fk4"}, Press{"fk2", {}}, Press{"fk5", {}}}) {
        // Both records are emptied before each press, so that the first entry found afterwards
        // belongs to this key and not to an earlier one.
        placing.calls.clear();
        sim->clearRequests();
        model.pressKey(p.key);
        if (p.placed.isEmpty()) {
            EXPECT_TRUE(placing.calls.isEmpty()) << p.key.toStdString();
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(PressKey).isEmpty(); })) << p.key.toStdString();
            EXPECT_EQ(sim->requests(PressKey).at(0).parameters.value(0), p.key);
        } else {
            EXPECT_EQ(placing.calls, QStringList{p.placed});
        }
    }

    // Items are addressed by row in the arranged list, so row 0 is fk1, row 1 is fk2 and row 3 is
    // fk4. A row of -1 is answered with false.
    EXPECT_TRUE(model.canDragItem(0));
    EXPECT_FALSE(model.canDragItem(1));
    EXPECT_FALSE(model.canDragItem(-1));
    // The caller owns the returned mime data, so the smart pointer deletes it.
    std::unique_ptr<QMimeData> drag(model.pasteboardWriterForItem(3));
    ASSERT_TRUE(drag);
    EXPECT_FALSE(drag->formats().isEmpty());

    QTemporaryFile file;
    // Opened first because QTemporaryFile has no file name until then.
    ASSERT_TRUE(file.open());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(file.fileName())});
    const auto validation = model.validateDrop(&files, 0);
    EXPECT_EQ(validation.action, Qt::CopyAction);
    EXPECT_EQ(validation.title, "Send File");
    EXPECT_EQ(model.validateDrop(&files, 3).action, Qt::IgnoreAction); // a quick dial has no chat
    ASSERT_TRUE(model.acceptDrop(&files, 0));
    ASSERT_EQ(chat.sent.size(), 1);
    EXPECT_EQ(chat.sent.at(0).second, "robin@localhost");

    // A call: only with the softphone permission.
    const QString ringing = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    // The drag carries nothing but the call's ID, so the call must be known on the client before a
    // drop can refer to it.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return calls->call(ringing).has_value(); }));
    QMimeData call;
    call.setData(QString::fromLatin1(TVXCallIDPasteboardType), ringing.toUtf8());
    manager->setPermissions({YXPPermissionInstantMessaging});
    EXPECT_EQ(model.validateDrop(&call, 0).action, Qt::IgnoreAction);
    EXPECT_FALSE(model.acceptDrop(&call, 0));
    // Both lists contain the chat permission, so the added one alone turns the refused drop into a
    // redirect.
    manager->setPermissions({YXPPermissionInstantMessaging, YXPPermissionYXIProvScoutisioning});
    EXPECT_EQ(model.validateDrop(&call, 0).title, "Redirect");
    ASSERT_TRUE(model.acceptDrop(&call, 0));
    const QString forward = QStringLiteral("yxp.v30.requests.call.forward");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(forward).isEmpty(); }));
    // The call is forwarded to the key's ID, not to a phone number.
    EXPECT_EQ(sim->requests(forward).at(0).parameters, (QVariantList{ringing, "fk1"}));
}

TEST_F(ViewModelTest, QuickAccessBarModelsFollowTheUserAndSettings)
{
    TVXQABStatusViewModel status(manager.get());
    TVXQABRedirectViewModel redirects(manager.get());
    const QStringList windows{QStringLiteral("VXCallListViewControllerWindow"), QStringLiteral("VXChatWindow")};
    TVXQABButtonsViewModel buttons(windows, settings.get(), manager.get());
    TVXQuickAccessBarViewModel bar({QStringLiteral("VXQABDialViewController")}, settings.get());
    EXPECT_FALSE(status.isConnected());
    EXPECT_FALSE(redirects.isEnabled());
    int connectedChanges = 0;
    QObject::connect(&status, &TVXQABStatusViewModel::connectedChanged, [&] { ++connectedChanges; });
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_TRUE(status.isConnected());
    EXPECT_TRUE(redirects.isEnabled());
    EXPECT_EQ(connectedChanges, 1);
    EXPECT_EQ(status.userName(), sim->model().userName());

    QVariantMap state = PbxModel::userStateRecord(YXPTelephonyStateRinging, YXPChatPresenceAway, true);
    state.insert(YXPUserStateKeyChatPresenceMessage, QStringLiteral("Back at 3"));
    // The simulator's own state and the event carry the same record, so asking and being told give
    // the same answer.
    sim->model().userState = state;
    int nameChanges = 0;
    QObject::connect(&status, &TVXQABStatusViewModel::userNameChanged, [&] { ++nameChanges; });
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), state);
    // One event brings the whole record, so once the message has arrived the other values are
    // checked without waiting.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return status.chatPresenceMessage() == "Back at 3"; }));
    EXPECT_EQ(status.phoneStatusImageName(), "phonestatus_ringing");
    EXPECT_EQ(status.chatPresencePlaceholder(), "Away");
    EXPECT_EQ(status.chatPresenceToolTip(), "Not available for chat");
    EXPECT_TRUE(status.isDoNotDisturb());
    EXPECT_FALSE(status.isAllRedirected());
    EXPECT_EQ(nameChanges, 0) << "only what changed is announced";
    status.setChatPresenceMessage(QStringLiteral("In a meeting"));
    const QString setMessage = QStringLiteral("yxp.v30.requests.userState.setChatPresenceMessage");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(setMessage).isEmpty(); }));
    EXPECT_EQ(sim->requests(setMessage).at(0).parameters.value(0), "In a meeting");

    // The buttons: windows' visibility and the titles from the settings, chat by permission, counts.
    int visibility = -1;
    QObject::connect(&buttons, &TVXQABButtonsViewModel::windowVisibilityChanged, [&](int index) { visibility = index; });
    // Written directly to the store and not through the model, which must notice the change and
    // translate the key back to the window's index.
    settings->setValue(TVXQABButtonsViewModel::visibleKey(windows.at(1)), true);
    EXPECT_EQ(visibility, 1);
    EXPECT_TRUE(buttons.isWindowVisible(1));
    EXPECT_FALSE(buttons.isWindowVisible(0));
    // Only two windows were given, so index 7 must yield false and not read past the list.
    EXPECT_FALSE(buttons.isWindowVisible(7));
    buttons.setShowsText(false);
    EXPECT_FALSE(settings->boolForKey(FunctionKeysSettingsKeys::QABButtonsShowText));
    QStringList toggled;
    // The hook captures a local list by reference, so it is removed below before that list goes
    // out of scope.
    ClientContext::program().setWindowToggle([&](const QString &identifier) {
        toggled << identifier;
        return true;
    });
    buttons.toggleWindow(0);
    // Index 5 has no window and must not reach the hook, which leaves one entry in the list.
    buttons.toggleWindow(5);
    ClientContext::program().setWindowToggle({});
    EXPECT_EQ(toggled, QStringList{windows.at(0)});
    manager->setPermissions({YXPPermissionInstantMessaging});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return buttons.isChatPermitted(); }));
    chat.unread = 3;
    // The new count is set before the notification is posted, since the model is expected to show
    // 3 as soon as post returns.
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(ChatControllerProtocol::NewMessagesCountDidChangeNotification));
    EXPECT_EQ(buttons.unreadChatCount(), 3);

    // The bar's parts hide by their settings key.
    EXPECT_FALSE(bar.isHidden(QStringLiteral("VXQABDialViewController")));
    bar.toggleHidden(QStringLiteral("VXQABDialViewController"));
    EXPECT_TRUE(bar.isHidden(QStringLiteral("VXQABDialViewController")));
    // This identifier was not in the list given to the constructor, so toggling it must change
    // nothing.
    bar.toggleHidden(QStringLiteral("VXQABStatusViewController")); // not hideable
    EXPECT_FALSE(bar.isHidden(QStringLiteral("VXQABStatusViewController")));

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_FALSE(status.isConnected());
    EXPECT_FALSE(redirects.isEnabled());
    EXPECT_EQ(status.chatPresencePlaceholder(), QStringLiteral("Not connected")); // said, not blank
    EXPECT_FALSE(status.isDoNotDisturb());
    // No expectation follows: the check is that the call returns although row 0 does not exist.
    redirects.setRedirectionEnabled(0, true); // no rows, not connected: nothing happens
}
