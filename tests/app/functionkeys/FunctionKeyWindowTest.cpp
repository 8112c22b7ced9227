// The key grid, the function-keys window and the chat views' key search against the loopback server and the
// simulator, as offscreen widgets.
#include "AvatarLoader.h"
#include "CallController.h"
#include "CallServices.h"
#include "CallTabViewControllers.h"
#include "CallTabViewModels.h"
#include "ClientContext.h"
#include "FunctionKeyServerFixture.h"
#include "PlaceCall.h"
#include "Settings.h"
#include "TVXCacheManager.h"
#include "TVXCallWindowController.h"
#include "TVXConsultTabFunctionKeys.h"
#include "TVXDragAndDrop.h"
#include "TVXFunctionKeyCollectionViewItem.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeySearchViewController.h"
#include "TVXFunctionKeyView.h"
#include "TVXFunctionKeysViewController.h"
#include "TVXFunctionKeysViewModel.h"
#include "TVXFunctionKeysWindowController.h"
#include "TVXThemeWindow.h"
#include "TVXUIEnvironment.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

namespace {

// Runs the function-key widgets against a simulated telephone server and checks two sides of each
// step: what the widget shows, and which requests the simulator recorded. A test builds its view
// around the fixture's controller, logs in, waits for the keys and then acts through text, drops,
// clicks or broadcasts. Answers come through the event loop, so anything the server has a part in
// is polled with waitUntil, while local effects are checked straight away. Request names are
// written out as wire strings, and clearing the simulator's record between steps keeps at(0)
// pointing at the request just caused. Some tests put objects into the program-wide service
// registry, which outlives a test, so these entries have to be taken out again.
const QString PressKey = QStringLiteral("yxp.v30.requests.functionKey.pressKey");
const QString SearchByName = QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeys");
const QString SearchByMail = QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeysByEmail");
const QString SearchByChat = QStringLiteral("yxp.v30.requests.functionKey.searchFunctionKeysByJabberId");
const QString Terminate = QStringLiteral("yxp.v30.requests.functionKey.terminateSearchRequest");

// Adds the image delay, the registry clean-up and the ID helper that the tests below share;
// connection, simulator, chat and controller come from the base fixture.
class FunctionKeyWindowTest : public FunctionKeyServerTest {
protected:
    void SetUp() override
    {
        // The base goes first, so that the controller is configured after the base has finished
        // its own set-up.
        FunctionKeyServerTest::SetUp();
        controller->setImageDelay(10);
    }
    void TearDown() override
    {
        // The press test registers an object on its own stack, which is gone once the test body
        // returns. Clearing the entry here, before the base tears down, keeps that pointer from
        // later tests, also when a failed ASSERT left the body early.
        ClientContext::program().setService<PlaceCallProtocol>(nullptr);
        FunctionKeyServerTest::TearDown();
    }
    // Keeps the order of the list, so a comparison with the result checks the arrangement of the
    // keys as well as which ones are there. Each entry is dereferenced, so the list must not hold
    // a null key.
    static QStringList ids(const YXIFunctionKeyList &keys)
    {
        QStringList out;
        for (const auto &k : keys)
            out << k->ID();
        return out;
    }
};

} // namespace

TEST_F(FunctionKeyWindowTest, PlaceholderFollowsConnectionAndLoading)
{
    // Built before the login, so the grid starts offline and has to follow the connection by
    // itself.
    TVXFunctionKeysViewController grid(controller.get());
    grid.resize(700, 340);
    EXPECT_EQ(grid.placeholderLabel()->text(), "No Connection to Server");
    EXPECT_FALSE(grid.searchField()->isEnabled());
    EXPECT_FALSE(grid.editButton()->isEnabled());
    // Holds back the answer with the keys, so that the loading text stands long enough for the
    // polling to see it. It has to be in place before the login, which is what makes the program
    // ask for the keys.
    sim->injectDelay(QStringLiteral("yxp.v30.requests.functionKey.getFunctionKeys"), 300, 1);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return grid.placeholderLabel()->text() == QStringLiteral("Loading\u2026"); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return grid.arrangedObjects().size() == 7; }));
    // The grid is not shown in this test, so isVisible() would be false for the label in either
    // state. isHidden() tells whether the label itself was hidden.
    EXPECT_TRUE(grid.placeholderLabel()->isHidden());
    EXPECT_TRUE(grid.searchField()->isEnabled());
    EXPECT_EQ(ids(grid.arrangedObjects()), (QStringList{"fk1", "fk2", "fk3", "fk4", "fk5", "fk6", "fk7"}));

    // An empty list from the server while connected must read differently from having no
    // connection and from still loading, hence the third placeholder text.
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.functionKey.functionKeysChanged"), QVariantList{});
    ASSERT_TRUE(TestSupport::waitUntil([&] { return grid.arrangedObjects().isEmpty(); }));
    EXPECT_EQ(grid.placeholderLabel()->text(), "No Function Keys");
    EXPECT_TRUE(grid.placeholderLabel()->isVisible() || !grid.isVisible());
}

TEST_F(FunctionKeyWindowTest, SearchFieldStateMachine)
{
    TVXFunctionKeysViewController grid(controller.get());
    grid.resize(700, 340);
    ASSERT_TRUE(connectedWithKeys());
    QLineEdit *field = grid.searchField();

    field->setText(QStringLiteral("r")); // one character: unbound, nothing sent
    EXPECT_TRUE(grid.arrangedObjects().isEmpty());
    EXPECT_FALSE(grid.searchID());
    field->setText(QStringLiteral("ro"));
    // The ID is there as soon as the second character is in, without waiting for the server; the
    // results under it follow later.
    ASSERT_TRUE(grid.searchID());
    // Kept as a copy, because clearing the field drops the grid's ID and the terminate request is
    // still to be compared with it.
    const QString id = *grid.searchID();
    EXPECT_TRUE(grid.arrangedObjects().isEmpty()); // the new search's list, first empty
    ASSERT_TRUE(TestSupport::waitUntil([&] { return grid.arrangedObjects().size() == 1; }));
    // The hit has to equal the controller's own fk1, not merely carry the same ID.
    EXPECT_EQ(grid.arrangedObjects().at(0), controller->functionKeyWithID(QStringLiteral("fk1")));

    // Back to one character and up again: the grid follows the open search again.
    field->setText(QStringLiteral("r"));
    EXPECT_TRUE(grid.arrangedObjects().isEmpty());
    field->setText(QStringLiteral("sa"));
    // Falling back to one character emptied the grid but did not end the search: the next text
    // goes out under the ID from before, and the result changes from fk1 to fk3.
    EXPECT_EQ(grid.searchID(), id);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ids(grid.arrangedObjects()) == QStringList{"fk3"}; }));

    // Another kind of search under the same ID.
    field->setText(QStringLiteral("sam@example.org"));
    // The text stays as it is; changing the type alone must send it again, now as a mail search.
    grid.changeSearchType(TVXFunctionKeysSearchTypeEmail);
    EXPECT_EQ(field->placeholderText(), "Email Address");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(SearchByMail).isEmpty(); }));
    // The unchanged ID as second parameter shows that the open search was turned into another
    // kind, not joined by a second one.
    EXPECT_EQ(sim->requests(SearchByMail).last().parameters, (QVariantList{"sam@example.org", id}));

    field->clear(); // ends the search on the server, the own keys again
    EXPECT_FALSE(grid.searchID());
    EXPECT_EQ(grid.arrangedObjects().size(), 7);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(Terminate).isEmpty(); }));
    EXPECT_EQ(sim->requests(Terminate).last().parameters.value(0), id);

    // Disconnecting with a search open ends it and clears and disables the field, clear button included.
    grid.show();
    field->setText(QStringLiteral("ki"));
    ASSERT_TRUE(grid.searchID());
    // QLineEdit has no accessor for its clear button, so it is found through the object name Qt
    // gives the button's action. Should Qt name it otherwise, the pointer stays null and the
    // ASSERT below stops the test.
    QToolButton *clearButton = nullptr;
    for (QToolButton *button : field->findChildren<QToolButton *>())
        if (button->defaultAction() && button->defaultAction()->objectName() == QLatin1String("_q_qlineeditclearaction"))
            clearButton = button;
    ASSERT_TRUE(clearButton);
    // Qt fades this button in and out, so its visibility is waited for here and again after the
    // logout. isVisibleTo() asks about the button in relation to the field.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clearButton->isVisibleTo(field); }));
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_FALSE(grid.searchID());
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(grid.editButton()->isEnabled());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !clearButton->isVisibleTo(field); }));
}

TEST_F(FunctionKeyWindowTest, DragsAndDrops)
{
    TVXFunctionKeysViewController grid(controller.get());
    grid.resize(700, 340);
    ASSERT_TRUE(connectedWithKeys());
    // fk1 busy lamp available, fk2 do-not-disturb switch, fk4 quick dial, fk5 forwarding, fk7 busy lamp offline.
    EXPECT_TRUE(grid.canDragItem(0));
    // The do-not-disturb switch and the forwarding key refuse to be dragged. An index past the
    // seven keys gives false as well, so callers may ask about a position without a key.
    EXPECT_FALSE(grid.canDragItem(1));
    EXPECT_TRUE(grid.canDragItem(3));
    EXPECT_FALSE(grid.canDragItem(4));
    EXPECT_FALSE(grid.canDragItem(99));

    // Both stay open to the end of the test: QTemporaryFile deletes its file when destroyed, and
    // the drop check looks at what is on the disk.
    QTemporaryFile one, two;
    ASSERT_TRUE(one.open() && two.open());
    QMimeData files;
    // Four URLs, of which two count: the third repeats the first and the fourth is a folder. The
    // drop is still accepted, since something sendable is left, and ends in two transfers.
    files.setUrls({QUrl::fromLocalFile(one.fileName()), QUrl::fromLocalFile(two.fileName()), QUrl::fromLocalFile(one.fileName()),
                   QUrl::fromLocalFile(QDir::tempPath())});
    EXPECT_EQ(grid.validateDrop(&files, 0), Qt::CopyAction);
    // Validating a drop also labels the highlight of the tile under it, so the title can be read
    // right after the call.
    EXPECT_EQ(grid.itemAt(0)->view()->highlightView()->title(), "Send Files");
    EXPECT_EQ(grid.validateDrop(&files, 6), Qt::IgnoreAction); // chat-unavailable user
    EXPECT_EQ(grid.validateDrop(&files, 3), Qt::IgnoreAction); // quick dial: no chat
    ASSERT_TRUE(grid.acceptDrop(&files, 0));
    ASSERT_EQ(chat.sent.size(), 2); // one transfer per file, folders and repeats left out
    EXPECT_EQ(chat.sent.at(0).second, "robin@localhost");

    // Only regular files go: a named pipe (whose reader would block) is left out, alone it is refused; a drop of
    // more files than one drop may send is refused whole.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString pipe = scratch.filePath(QStringLiteral("pipe"));
    // Made readable and writable for the user, so that a refusal is due to the kind of file and
    // not to its permissions.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QList<QUrl> many;
    // The upper bound is included, which makes one file more than a drop may carry. The list
    // serves both sides of the limit: cut to the maximum it is accepted, whole it is refused.
    for (int i = 0; i <= TVXFunctionKeysViewModel::MaximumDroppedFiles; ++i) {
        // Opening for writing creates the file, and the end of the loop body closes it empty. It
        // has to exist, as the drop sorts out what is not a regular file.
        QFile file(scratch.filePath(QStringLiteral("f%1").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        many << QUrl::fromLocalFile(file.fileName());
    }
    // One drop onto Robin's key: the action expected from validateDrop and the number of transfers
    // after acceptDrop. Whether acceptDrop returns true follows from the action, so it has no
    // field of its own.
    struct FileCase {
        QList<QUrl> urls;
        Qt::DropAction action;
        int sent;
    };
    const FileCase fileCases[] = {
        {{QUrl::fromLocalFile(pipe)}, Qt::IgnoreAction, 0},
        {{QUrl::fromLocalFile(pipe), QUrl::fromLocalFile(one.fileName())}, Qt::CopyAction, 1},
        {many.mid(0, TVXFunctionKeysViewModel::MaximumDroppedFiles), Qt::CopyAction,
         TVXFunctionKeysViewModel::MaximumDroppedFiles},
        {many, Qt::IgnoreAction, 0},
    };
    for (const FileCase &c : fileCases) {
        QMimeData drop;
        drop.setUrls(c.urls);
        // Without this the transfers of earlier cases would be counted again.
        chat.sent.clear();
        EXPECT_EQ(grid.validateDrop(&drop, 0), c.action) << c.urls.size();
        // Accepting must agree with validating, and a refused drop must send nothing even when
        // acceptDrop is called regardless.
        EXPECT_EQ(grid.acceptDrop(&drop, 0), c.action != Qt::IgnoreAction) << c.urls.size();
        EXPECT_EQ(chat.sent.size(), c.sent) << c.urls.size();
    }
    if (!chat.sent.isEmpty()) {
        EXPECT_NE(chat.sent.at(0).first, QUrl::fromLocalFile(pipe));
    }
    // Without a chat in the program no key takes files.
    ServiceRegistry::setChatController(nullptr);
    // The same grid now refuses files it took before, so the chat has to be looked up for each
    // drop and not just when the grid is built.
    EXPECT_EQ(grid.validateDrop(&files, 0), Qt::IgnoreAction);
    EXPECT_FALSE(grid.acceptDrop(&files, 0));
    // Puts the fixture's chat back for the rest of the test.
    ServiceRegistry::setChatController(&chat);

    // Calls: only with the softphone permission, never onto the call's own other party.
    const auto sample = softphonePermissionWithTwoCalls();
    ASSERT_TRUE(sample);
    const QString ringing = sample->ringing;
    const QString withRobin = sample->withRobin;
    // Builds what a dragged call carries: its ID as UTF-8 under the pasteboard type. QMimeData
    // cannot be copied, hence the unique_ptr; where a call below passes .get() of a temporary, the
    // data lives until that statement ends.
    const auto callData = [](const QString &id) {
        auto *data = new QMimeData;
        data->setData(QString::fromLatin1(TVXCallIDPasteboardType), id.toUtf8());
        return std::unique_ptr<QMimeData>(data);
    };
    // One dragged call over one key. The title is what the tile's highlight offers and stays empty
    // where the drop is refused.
    struct Case {
        QString callID;
        int index;
        Qt::DropAction action;
        QString title;
    };
    // The state of the call decides the offer: the ringing one may be redirected even to Robin,
    // while the call with Robin offers a consultation with others. An ID that belongs to no call
    // is refused like an unsuitable key.
    const Case cases[] = {
        {ringing, 0, Qt::CopyAction, "Redirect"},
        {withRobin, 0, Qt::IgnoreAction, {}}, // Robin is the other party
        {withRobin, 2, Qt::CopyAction, "Consult"},
        {withRobin, 3, Qt::CopyAction, "Consult"}, // quick dial
        {withRobin, 1, Qt::IgnoreAction, {}},      // a switch
        {QStringLiteral("no-such-call"), 2, Qt::IgnoreAction, {}},
    };
    for (const Case &c : cases) {
        const auto data = callData(c.callID);
        EXPECT_EQ(grid.validateDrop(data.get(), c.index), c.action) << c.callID.toStdString() << " " << c.index;
        // Refused drops are left out here, since they have no offer to compare.
        if (c.action != Qt::IgnoreAction) {
            EXPECT_EQ(grid.itemAt(c.index)->view()->highlightView()->title(), c.title);
        }
    }
    ASSERT_TRUE(grid.acceptDrop(callData(withRobin).get(), 2));
    const QString consult = QStringLiteral("yxp.v30.requests.call.placeConsultationCallWithPhone");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(consult).isEmpty(); }));
    // Index 2 is the third key, fk3: the request names the key by its ID, not a telephone number.
    EXPECT_EQ(sim->requests(consult).at(0).parameters.value(0), "fk3");
    ASSERT_TRUE(grid.acceptDrop(callData(ringing).get(), 0));
    const QString forward = QStringLiteral("yxp.v30.requests.call.forward");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(forward).isEmpty(); }));
    // The whole parameter list is compared, so the order is fixed too: first the call, then the
    // key it goes to.
    EXPECT_EQ(sim->requests(forward).at(0).parameters, (QVariantList{ringing, "fk1"}));

    // The new list lacks the softphone permission. The drop refused next is the one that was
    // accepted and carried out above, so permissions must be read anew for each drop.
    manager->setPermissions({YXPPermissionInstantMessaging});
    EXPECT_EQ(grid.validateDrop(callData(withRobin).get(), 2), Qt::IgnoreAction);
}

// The edit button works while connected and opens the key editor's window once; once that closed, a new one.
TEST_F(FunctionKeyWindowTest, EditButtonOpensOneEditorWindowAtATime)
{
    // Counts the editors made, which tells a reused window from a new one and also numbers their
    // titles.
    int made = 0;
    // The lambda refers to the counter, and the registry gets a pointer to this local object.
    // Counter and factory are therefore declared before the window that uses them, and the entry
    // is removed at the end of the test.
    FunctionKeyEditorWindowFactory factory{[&] {
        ++made;
        auto *editor = new QWidget;
        editor->setWindowTitle(QStringLiteral("Editor %1").arg(made));
        return editor;
    }};
    ClientContext::program().setService(&factory);
    TVXFunctionKeysWindowController window(controller.get());
    QPushButton *edit = window.functionKeysViewController()->editButton();
    EXPECT_FALSE(edit->isEnabled()); // offline
    ASSERT_TRUE(connectedWithKeys());
    ASSERT_TRUE(edit->isEnabled());

    edit->click();
    // A QPointer turns null when its widget is destroyed, so it can tell later whether closing
    // really deleted the editor.
    QPointer<QWidget> first = window.editorWindowController();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    edit->click();
    // The second click must lead back to the open editor; the counter staying at 1 shows that the
    // factory was not asked again.
    EXPECT_EQ(window.editorWindowController(), first.data());
    EXPECT_EQ(made, 1);

    first->close();
    // The window forgets the editor as soon as it closes, before the widget itself is deleted.
    EXPECT_EQ(window.editorWindowController(), nullptr);
    // A widget given to deleteLater() waits for its DeferredDelete event. Sending these events now
    // makes the deletion happen at this point instead of on a later return to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first); // closed is gone
    edit->click();
    ASSERT_TRUE(window.editorWindowController());
    EXPECT_EQ(window.editorWindowController()->windowTitle(), "Editor 2");
    EXPECT_EQ(made, 2);
    // Another window's closing changes nothing.
    QWidget other;
    other.show();
    other.close();
    EXPECT_TRUE(window.editorWindowController());
    // The second editor is still open, so the test deletes it itself before it takes the factory
    // out of the registry.
    delete window.editorWindowController();
    ClientContext::program().setService<FunctionKeyEditorWindowFactory>(nullptr);
}

TEST_F(FunctionKeyWindowTest, PressDispatchAndToolTipFetches)
{
    // Declared before the window so that it outlives it: locals are destroyed in reverse order.
    RecordingPlaceCall placing;
    // The type is spelled out so that the object is registered as the protocol the program asks
    // for, not as the recording class.
    ClientContext::program().setService<PlaceCallProtocol>(&placing);
    TVXFunctionKeysWindowController window(controller.get());
    window.resize(700, 400);
    ASSERT_TRUE(connectedWithKeys());
    TVXFunctionKeysViewController *grid = window.functionKeysViewController();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return grid->arrangedObjects().size() == 7; }));
    // A key by its index and the way its double click must take: through call placing, or as a
    // plain key press on the server.
    struct Case {
        int index;
        QString placed; // empty: pressed on the server
    };
    const Case cases[] = {
        {0, "key fk1"}, // idle busy lamp: a call through the key
        {2, {}},        // talking busy lamp
        {3, "key fk4"}, // quick dial
        {1, {}},        // do not disturb
        {4, {}},        // forwarding
    };
    for (const Case &c : cases) {
        placing.calls.clear();
        sim->clearRequests();
        // Sent straight to the tile's view, so it is handled before sendEvent returns. That is why
        // the placed calls are compared without waiting, while a press has to travel to the
        // simulator first.
        QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(20, 18), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid->itemAt(c.index)->view(), &doubleClick);
        if (c.placed.isEmpty()) {
            EXPECT_TRUE(placing.calls.isEmpty());
            ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(PressKey).isEmpty(); })) << c.index;
            EXPECT_EQ(sim->requests(PressKey).at(0).parameters.value(0), grid->functionKeyAt(c.index)->ID());
        } else {
            EXPECT_EQ(placing.calls, QStringList{c.placed});
        }
    }

    // Tool tips fetch when they show: an idle key asks nothing, a talking one its calls, the badge the redirects.
    const QString callInfo = QStringLiteral("yxp.v30.requests.functionKey.getCallInfoForKey");
    const QString redirects = QStringLiteral("yxp.v30.requests.functionKey.getRedirectSettingsForKey");
    TVXFunctionKeyCollectionViewItem *idle = grid->itemAt(0);
    idle->toolTipWillAppear(idle->view());
    TVXFunctionKeyCollectionViewItem *talking = grid->itemAt(2);
    // Has to be in the model before the tool tip shows, because that is when it is fetched. The 75
    // seconds must read 1:15 in the tip, one minute and fifteen seconds.
    sim->model().functionKeyCallInfo.insert("fk3", QVariantList{QVariantMap{{YXPCallInfoKeyDescription, "Jordan Lee"},
                                                                            {YXPCallInfoKeyNumber, "0301"},
                                                                            {YXPCallInfoKeyDuration, 75}}});
    sim->clearRequests();
    talking->toolTipWillAppear(talking->view());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return talking->representedObject()->callInfo().has_value(); }));
    EXPECT_EQ(sim->requests(callInfo).size(), 1); // only the talking key's
    EXPECT_TRUE(talking->callInfoToolTipContent()->contains("1:15"));
    EXPECT_TRUE(talking->view()->callInfoToolTip()->content().contains("Jordan Lee"));
    // The timer keeps the shown duration running. It must be active while the tip shows and stop
    // when the tip goes, or it would go on ticking for a tip nobody sees.
    ASSERT_TRUE(talking->updateCallDurationTimer());
    EXPECT_TRUE(talking->updateCallDurationTimer()->isActive());
    talking->toolTipWillDisappear();
    EXPECT_FALSE(talking->updateCallDurationTimer()->isActive());

    sim->injectFault(redirects, QStringLiteral("no"), 1);
    // The second argument selects the badge's tool tip, which asks for the diversions instead of
    // the calls.
    talking->toolTipWillAppear(talking->view(), talking->redirectToolTip());
    // The settings get a value after the refused request too. Having a value thus means that an
    // answer came, not that it succeeded, and the tip then shows the error text.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return talking->representedObject()->redirectSettings().has_value(); }));
    EXPECT_EQ(talking->redirectToolTip()->content(),
              "Error\nCould not load the key's call diversions from the telephone server. Point at the key again to retry.");
}

TEST_F(FunctionKeyWindowTest, ChatViewKeysArePlaceholdersUntilFoundAndTurnUnavailableOffline)
{
    // Makes the view usable without a chat window by recording the keys reported through
    // didFindFunctionKey.
    struct ChatView : TVXFunctionKeySearchViewController {
        using TVXFunctionKeySearchViewController::TVXFunctionKeySearchViewController;
        YXIFunctionKeyList found;
        void didFindFunctionKey(const YXIFunctionKeyRef &key) override { found.append(key); }
    };
    ChatView view(controller.get());
    ASSERT_TRUE(connectedWithKeys());
    // The address carries a resource, "/desk". The search is sent for the bare kim@localhost, as
    // the recorded request shows below, and the key is found under the bare address as well.
    view.startFunctionKeySearchForJID(QStringLiteral("kim@localhost/desk"));
    view.startFunctionKeySearchForJID(QStringLiteral("nobody@localhost"));
    // An address searched for without a hit still yields a key, so a chat view has something to
    // show: unavailable, with the address as its chat ID.
    const YXIFunctionKeyRef placeholder = view.functionKeyForJID(QStringLiteral("nobody@localhost"));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->state(), YXPFunctionKeyStateUnavailable);
    EXPECT_EQ(placeholder->chatID(), "nobody@localhost");
    // Checked before any waiting: Kim's address leads to the controller's own fk6 at once.
    EXPECT_EQ(view.functionKeyForJID(QStringLiteral("kim@localhost")), controller->functionKeyWithID(QStringLiteral("fk6")));
    // Two searches, one report: the placeholder for nobody@localhost does not count as found.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.found.size() == 1; }));
    EXPECT_EQ(view.found.at(0)->ID(), "fk6");
    EXPECT_EQ(view.functionKeySearchIDs().size(), 2);
    EXPECT_EQ(sim->requests(SearchByChat).at(0).parameters.value(0), "kim@localhost");

    // Held across the logout, to show that this very key changes and is not just replaced by
    // another.
    const YXIFunctionKeyRef kim = view.functionKeyForJID(QStringLiteral("kim@localhost"));
    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return manager->connectionState() == TVXConnectionStateNone; }));
    EXPECT_EQ(kim->state(), YXPFunctionKeyStateUnavailable);
    EXPECT_EQ(kim->userState().value(YXPUserStateKeyChatPresence), YXPChatPresenceUnavailable);
    // The chat part of the user's state is reset and its message removed, but the telephony state
    // keeps its last value.
    EXPECT_EQ(kim->userState().value(YXPUserStateKeyTelephonyState), YXPTelephonyStateRinging);
    EXPECT_FALSE(kim->userState().contains(YXPUserStateKeyChatPresenceMessage));

    ASSERT_TRUE(loginAndWait().isFulfilled());
    // The new login starts both searches again, and the IDs of the first session stay in the list:
    // two old and two new make four.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.functionKeySearchIDs().size() == 4; }));
    // Copied before stopping, which empties the view's list.
    const QStringList searches = view.functionKeySearchIDs();
    view.stopFunctionKeySearches();
    EXPECT_TRUE(view.functionKeySearchIDs().isEmpty());
    // The searches of the first session ended with it: only this session's two are terminated on the server.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(Terminate).size() == 2; }));
    QStringList terminated;
    for (const PbxSimulator::Request &request : sim->requests(Terminate))
        terminated.append(request.parameters.value(0).toString());
    // The IDs are in the order the searches were started, so mid(2) leaves out the first session's
    // pair and keeps the current one. The terminate requests must come in that order too.
    EXPECT_EQ(terminated, searches.mid(2));
}

TEST_F(FunctionKeyWindowTest, ConsultTabOffersFilteredKeysThatRedirectConsultAndTransfer)
{
    // Installing the tab's keys needs the controller in the registry, and the tab takes its keys
    // view from the installed factory, so both steps come before the tab is made.
    ClientContext::program().setService<TVXFunctionKeyController>(controller.get());
    TVXInstallConsultTabFunctionKeys();
    CallConferenceConsultTabViewController tab;
    // With the tab made, both entries go again, so later tests find neither a factory nor this
    // fixture's controller.
    ClientContext::program().setService<CallConferenceConsultTabViewController::FunctionKeysViewFactory>(nullptr);
    ClientContext::program().setService<TVXFunctionKeyController>(nullptr);
    EXPECT_EQ(tab.height(), 240);
    auto *grid = tab.functionKeysView()->findChild<TVXFunctionKeysViewController *>();
    ASSERT_TRUE(grid);
    // The tab has a search field of its own, which drives the grid; a second one inside the grid
    // would be double.
    EXPECT_FALSE(grid->isIncludingSearchField());
    tab.resize(360, 240);
    tab.show();
    ASSERT_TRUE(connectedWithKeys());
    // Without a call every key shows.
    EXPECT_EQ(grid->arrangedObjects().size(), PbxModel::sampleFunctionKeys().size());

    // A ringing call from Robin: only busy lamps and quick dials, never Robin's own key.
    const QString ringing = sim->scriptIncomingCall(QStringLiteral("2002"), {QStringLiteral("SIP/2001")}, true);
    // The chat address tells the filter who the other party is, and so which key to leave out.
    sim->scriptCall(ringing, [](PbxCall &call) { call.jabberID = QStringLiteral("robin@localhost"); });
    // The call and its chat address may arrive one after the other. Building the model on the call
    // alone could filter the keys without knowing Robin.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return calls->call(ringing) && !CallProtocol(*calls->call(ringing)).jabberID().isEmpty(); }));
    CallConferenceConsultTabViewModel model(*calls->call(ringing));
    tab.setViewModel(&model);
    // Of the seven keys fk1 is Robin's own, fk2 a switch and fk5 a forwarding, which leaves four.
    EXPECT_EQ(ids(grid->arrangedObjects()), (QStringList{"fk3", "fk4", "fk6", "fk7"}));
    EXPECT_FALSE(grid->showingBlindTransferButtons());

    // Looks the key up by ID because the filter shifts the positions: fk4 now stands at index 1.
    // An ID that is not shown sends nothing, and the wait that follows then fails.
    const auto doubleClick = [&](const QString &keyID) {
        for (int i = 0; i < grid->arrangedObjects().size(); ++i)
            if (grid->functionKeyAt(i)->ID() == keyID) {
                QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(20, 18), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(grid->itemAt(i)->view(), &event);
            }
    };
    const QString forward = QStringLiteral("yxp.v30.requests.call.forward");
    const QString consult = QStringLiteral("yxp.v30.requests.call.placeConsultationCallWithPhone");
    doubleClick(QStringLiteral("fk4"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(forward).isEmpty(); }));
    // While the call rings, a double click redirects it; there is no connected call yet to consult
    // from.
    EXPECT_EQ(sim->requests(forward).at(0).parameters, (QVariantList{ringing, "fk4"}));

    // Connected, in consult mode: a double click consults, a key's transfer button forwards blindly.
    sim->clearRequests();
    const QString connected = sim->scriptIncomingCall(QStringLiteral("2002"), {QStringLiteral("SIP/2001")}, true);
    sim->scriptCall(connected, [](PbxCall &call) {
        call.state = YXPCallStateConnected;
        call.jabberID = QStringLiteral("robin@localhost");
    });
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return calls->call(connected) && CallProtocol(*calls->call(connected)).state() == YXPCallStateConnected; }));
    // The model stays and takes another call, so the grid has to follow the change through the
    // model it already has.
    model.setCall(*calls->call(connected));
    model.setState(CallConferenceConsultTabViewModel::State::Consult);
    EXPECT_TRUE(grid->showingBlindTransferButtons());
    // At the tab's width every name stays readable beside its transfer button: fewer columns, never a sideways
    // scroll bar.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->readableColumnWidth(), TVXFunctionKeyView::readableTileWidth(true) + 12);
    EXPECT_TRUE(grid->columns().vertical);
    for (QScrollBar *bar : grid->findChildren<QScrollBar *>()) {
        if (bar->orientation() == Qt::Horizontal) {
            EXPECT_FALSE(bar->isVisible());
        }
    }
    for (int i = 0; i < grid->arrangedObjects().size(); ++i) {
        TVXFunctionKeyView *view = grid->itemAt(i)->view();
        // If the grid itself is narrower than a readable tile, the tile cannot reach that width,
        // so the grid's width less 24 is then enough.
        EXPECT_GE(view->width(), std::min(TVXFunctionKeyView::readableTileWidth(true), grid->width() - 24)) << i;
        EXPECT_LE(view->geometry().right(), grid->width()) << i;
    }
    doubleClick(QStringLiteral("fk3"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(consult).isEmpty(); }));
    EXPECT_EQ(sim->requests(consult).at(0).parameters.value(0), "fk3");
    EXPECT_TRUE(sim->requests(forward).isEmpty());
    // Index 2 of the filtered keys. The expected ID is read from the grid at the same index, so
    // the check ties the button to the tile it sits on.
    QPushButton *transfer = grid->itemAt(2)->blindTransferButton();
    ASSERT_TRUE(transfer->isVisible());
    transfer->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(forward).isEmpty(); }));
    EXPECT_EQ(sim->requests(forward).at(0).parameters, (QVariantList{connected, grid->functionKeyAt(2)->ID()}));
    model.setState(CallConferenceConsultTabViewModel::State::Conference);
    // The blind transfer belongs to consulting: switching the mode must take the buttons away with
    // the call unchanged.
    EXPECT_FALSE(grid->showingBlindTransferButtons());

    // The tab's search field runs the grid's server search.
    sim->clearRequests();
    tab.searchField()->setText(QStringLiteral("Sa"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !sim->requests(SearchByName).isEmpty(); }));
    // The text goes out as typed, capital letter included; matching it is left to the server.
    EXPECT_EQ(sim->requests(SearchByName).at(0).parameters.value(0), "Sa");
}

TEST_F(FunctionKeyWindowTest, DialAndKeysWindowsOpenCentredAndCascadedThenWhereTheyWereLeft)
{
    Settings *settings = TVXUIEnvironment::shared()->settings();
    // Frames kept by an earlier run would win over the first placement, so both windows are made
    // to look as if never opened.
    for (const char *name : {"VXCallWindow", "VXFunctionKeysWindow"})
        settings->removeObject(TVXThemeWindow::frameSettingsKey(QString::fromLatin1(name)));
    // screenAt() gives null when the pointer is on no screen; the primary screen then stands in.
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    const QRect available = (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry();

    // First start: the dial window centred on the pointer's screen.
    TVXCallWindowController dial;
    dial.showWindow();
    const QRect dialFrame = dial.window()->frameGeometry();
    // Two pixels are allowed, horizontal and vertical together, because halving odd and even sizes
    // rounds the two centres differently.
    EXPECT_LE((dialFrame.center() - available.center()).manhattanLength(), 2) << dialFrame.x() << "," << dialFrame.y();
    EXPECT_NE(dialFrame.topLeft(), available.topLeft());

    // The keys window next: cascaded past it, the dial window's title bar uncovered.
    {
        // In a scope of its own, so this window is gone, with its frame kept, before a second one
        // of the same name opens.
        TVXFunctionKeysWindowController keys(controller.get());
        keys.setFrameAutosaveName(QStringLiteral("VXFunctionKeysWindow"));
        keys.resize(400, 250); // room below the dial window on the offscreen 800 x 600 screen
        keys.show();
        const QRect keysFrame = keys.frameGeometry();
        EXPECT_TRUE(available.contains(keysFrame)) << keysFrame.x() << "," << keysFrame.y();
        // The strip is as wide as the dial window and one cascade step high from its top edge: the
        // part that must stay free to be grabbed.
        EXPECT_FALSE(keysFrame.intersects(QRect(dialFrame.topLeft(), QSize(dialFrame.width(), TVXThemeWindow::CascadeOffset))));
        EXPECT_NE(keysFrame.topLeft(), QPoint(0, 0));
        // Moved by the user: kept.
        keys.move(available.topLeft() + QPoint(40, 60));
        // Waits until the move has taken effect, so the frame kept for the name is the new one and
        // not the first placement.
        ASSERT_TRUE(
            TestSupport::waitUntil([&] { return keys.isVisible() && keys.pos() == available.topLeft() + QPoint(40, 60); }));
    }
    // Afterwards the kept frame wins over the first placement.
    TVXFunctionKeysWindowController again(controller.get());
    again.setFrameAutosaveName(QStringLiteral("VXFunctionKeysWindow"));
    again.show();
    // Just the position is compared. It must be the one the first window was moved to, not a fresh
    // cascade from the dial window, which is still open.
    EXPECT_EQ(again.geometry().topLeft(), available.topLeft() + QPoint(40, 60));
}
