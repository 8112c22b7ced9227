// The preferences window (its panes, selection and close check) and the review of unsaved edits at logout and quit,
// as real widgets (offscreen).
#include "AskShouldSaveAlert.h"
#include "BrowserPreferences.h"
#include "ChatPreferences.h"
#include "ClientAppDelegate.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "CredentialsProtocol.h"
#include "PreferencesTabViewController.h"
#include "PreferencesWindowController.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SoftPhonePreferences.h"
#include "TVXAlertWindow.h"
#include "TVXEditBrowserConfigWindowControllers.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"
#include "UnsavedChangesController.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using Pane = PreferencesWindowController::Pane;

namespace {

// A pane with an editor that asks the save question on its window, as the user-data editor does.
class EditorPane : public QWidget, public Editable {
public:
    // The window title doubles as the pane's tab label, so it has to match the Account pane's
    // name.
    EditorPane() { setWindowTitle(QStringLiteral("Account")); }
    bool edited = false;
    // Counts Save answers, which tells them from Don't Save; both of them let the window close.
    int saves = 0;
    // Call this once the pane sits in its window: window() is then the preferences window, and its
    // modified mark is the one set.
    void edit()
    {
        edited = true;
        window()->setWindowModified(true);
    }
    bool isEdited() const override { return edited; }
    // With nothing edited the completion runs before this returns. Otherwise it runs when the
    // question is answered, so a caller must cope with both.
    void shouldClose(std::function<void(bool)> completion) override
    {
        if (!edited) {
            completion(true);
            return;
        }
        // The alert object is a temporary and is gone after this statement, long before the
        // answer. The handler therefore holds its own copy of the completion.
        AskShouldSaveAlert(QStringLiteral("your user data"))
            .beginSheetModal(window(), [this, completion](AskShouldSaveAlert::Response response) {
                // Cancel leaves both the edits and the modified mark in place, so the next attempt
                // to close asks again.
                if (response == AskShouldSaveAlert::Response::cancel) {
                    completion(false);
                    return;
                }
                // Save and Don't Save differ in this count alone; after either one the pane is no
                // longer edited.
                if (response == AskShouldSaveAlert::Response::save)
                    ++saves;
                edited = false;
                window()->setWindowModified(false);
                completion(true);
            });
    }
};

// Makes General, Account (an EditorPane), SoftPhone and About; the other panes are not in this build.
QWidget *makePane(Pane pane)
{
    switch (pane) {
    case Pane::account:
        return new EditorPane;
    case Pane::general:
    case Pane::softPhone:
    case Pane::about: {
        auto *view = new QWidget;
        // Titled with the pane's raw value, so tab labels and selection names can be compared
        // directly.
        view->setWindowTitle(PreferencesWindowController::rawValue(pane));
        return view;
    }
    default:
        // Null means there is no such pane: the controller gives it no tab, and selecting it by
        // name ends on General.
        return nullptr;
    }
}

} // namespace

TEST(PreferencesWindow, PanesInTheirOrderAndSelectionByName)
{
    PreferencesWindowController controller(makePane);
    // The list names all eight panes, although the factory makes four of them.
    EXPECT_EQ(controller.panesArray().size(), 8);
    EXPECT_EQ(controller.selectePreferencePane(), QStringLiteral("General"));
    // Asking for the selection must not load the window as a side effect.
    EXPECT_FALSE(controller.isWindowLoaded());

    // The first opening on the Account pane shows Account, not General.
    controller.setSelectePreferencePane(QStringLiteral("Account"));
    // Selecting a pane loads the window but does not show it; showWindow comes later.
    ASSERT_TRUE(controller.isWindowLoaded());
    EXPECT_EQ(controller.selectePreferencePane(), QStringLiteral("Account"));
    QStringList labels;
    for (int i = 0; i < controller.contentViewController()->childViewControllers().size(); ++i)
        labels.append(controller.contentViewController()->label(i));
    // The panes that were made keep their order, and those the factory declined leave no gap.
    EXPECT_EQ(labels, (QStringList{"General", "Account", "SoftPhone", "About"}));
    controller.showWindow();
    EXPECT_EQ(controller.window()->title(), QStringLiteral("Account"));
    // The place of the modified mark, so marking the window edited warns of nothing.
    EXPECT_TRUE(controller.window()->windowTitle().endsWith(QStringLiteral("[*]")));

    // The rows run in turn on one window. Chat is asked for while SoftPhone is showing, so General
    // is a real move there and not just the pane that was already selected.
    const struct {
        const char *name;
        const char *selected;
    } table[] = {
        {"About", "About"}, {"SoftPhone", "SoftPhone"}, {"Chat", "General"}, {"Nonsense", "General"}, {"Account", "Account"}};
    for (const auto &row : table) {
        controller.setSelectePreferencePane(QString::fromLatin1(row.name));
        EXPECT_EQ(controller.selectePreferencePane(), QString::fromLatin1(row.selected)) << row.name;
    }
}

TEST(PreferencesWindow, ReadingTheSelectionRightAfterLoadingGivesGeneral)
{
    PreferencesWindowController controller(makePane);
    // Loads the window without any pane having been chosen before.
    controller.window();
    EXPECT_EQ(controller.selectePreferencePane(), QStringLiteral("General"));
}

TEST(PreferencesWindow, ClosingWithUnsavedEditsAsksFirst)
{
    // One way of closing: the button pressed, whether the window goes, and how many saves the pane
    // counts.
    struct Row {
        const char *answer; // null: nothing edited, no question
        bool closes;
        int saves;
    };
    for (const Row &row : {Row{nullptr, true, 0}, Row{"Cancel", false, 0}, Row{"Don't Save", true, 0}, Row{"Save", true, 1}}) {
        // A text for the failure messages, as a null answer has none of its own.
        const char *name = row.answer ? row.answer : "not edited";
        PreferencesWindowController controller(makePane);
        controller.setSelectePreferencePane(QStringLiteral("Account"));
        controller.showWindow();
        TVXThemeWindow *window = controller.window();
        // The cast holds because the factory makes an EditorPane for Account and for no other
        // pane.
        auto *pane = static_cast<EditorPane *>(controller.paneViewController(Pane::account));
        if (row.answer) {
            pane->edit();
            EXPECT_TRUE(controller.isEdited()) << name;
        }
        // Takes the path of the close button, which asks first. The window must still be there
        // while the sheet is up.
        window->performClose();
        if (row.answer) {
            EXPECT_TRUE(window->isVisible()) << name << ": open while the question is up";
            ASSERT_TRUE(TestSupport::answerSheet(window, QString::fromLatin1(row.answer))) << name;
        }
        // Waits for the window to reach the expected state. After Cancel closes is false and the
        // window is still visible, so the condition holds at once.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return window->isVisible() != row.closes; })) << name;
        EXPECT_EQ(pane->saves, row.saves) << name;
        // The edits are gone exactly when the window may close; after Cancel they are still there.
        EXPECT_EQ(controller.isEdited(), !row.closes) << name;
    }
}

TEST(PreferencesWindow, AskingTheControllerClosesNothing)
{
    PreferencesWindowController controller(makePane);
    controller.setSelectePreferencePane(QStringLiteral("Account"));
    controller.showWindow();
    // Empty until the completion runs, so a missing answer can be told from a refusal.
    std::optional<bool> answer;
    controller.shouldClose([&](bool mayClose) { answer = mayClose; });
    EXPECT_EQ(answer, true); // not edited: at once
    // Cleared for the second question, or the first answer would satisfy the wait below.
    answer.reset();
    static_cast<EditorPane *>(controller.paneViewController(Pane::account))->edit();
    controller.shouldClose([&](bool mayClose) { answer = mayClose; });
    ASSERT_TRUE(TestSupport::answerSheet(controller.window(), QStringLiteral("Don't Save")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    // The controller only passes on the answer. Closing is left to whoever asked.
    EXPECT_TRUE(controller.window()->isVisible());
}

TEST(PreferencesWindow, AReviewClosesTheWindowOfAControllerThatAgrees)
{
    struct Row {
        const char *answer; // null: nothing edited, no question
        bool agreed;
    };
    for (const Row &row : {Row{nullptr, true}, Row{"Don't Save", true}, Row{"Cancel", false}}) {
        const char *name = row.answer ? row.answer : "not edited";
        // A registry of its own for each row, declared before the controller so that it is
        // destroyed after it.
        UnsavedChangesController registry;
        PreferencesWindowController controller(makePane);
        EXPECT_EQ(controller.controlledWindow(), nullptr) << name << ": no window before it loads";
        EXPECT_FALSE(controller.isEdited()) << name;
        // Loads the window, and from here on the controller has one to report to the registry.
        controller.setSelectePreferencePane(QStringLiteral("Account"));
        controller.showWindow();
        TVXThemeWindow *window = controller.window();
        ASSERT_EQ(controller.controlledWindow(), window) << name;
        // The registry takes the controller, not the pane; the controller reports the edits of its
        // Account pane as its own.
        registry.addObject(&controller);
        if (row.answer)
            static_cast<EditorPane *>(controller.paneViewController(Pane::account))->edit();
        EXPECT_EQ(registry.hasUnsavedChanges(), row.answer != nullptr) << name;
        std::optional<bool> result;
        // The result may come before this returns or after the sheet is answered, which is why it
        // is waited for below.
        registry.reviewUnsavedChanges([&](bool agreed) { result = agreed; });
        if (row.answer) {
            ASSERT_TRUE(TestSupport::answerSheet(window, QString::fromLatin1(row.answer))) << name;
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return result.has_value(); })) << name;
        EXPECT_EQ(*result, row.agreed) << name;
        // Here the review closes the window after a yes, unlike a direct question to the
        // controller. A refusal leaves it open.
        EXPECT_EQ(window->isVisible(), !row.agreed) << name;
        // The controller stays registered and is asked again in a later review.
        EXPECT_EQ(registry.objects(), (QList<QObject *>{&controller})) << name;
    }
}

namespace {

// An editor in the shared registry whose answer the test sets.
class RegisteredEditor : public QObject, public Editable {
public:
    // Joins the shared registry as soon as it is made, so a test just declares one to have it
    // asked.
    RegisteredEditor() { registerForUnsavedChangesReview(); }
    // Starts with edits and, by the next field, refuses to close: the case that must stop a logout
    // or a quit.
    bool edited = true;
    bool agrees = false;
    int asked = 0;
    bool isEdited() const override { return edited; }
    // Answers within the call and counts every question. Agreeing also clears the edits, so a
    // later review has nothing to ask this editor about.
    void shouldClose(std::function<void(bool)> completion) override
    {
        ++asked;
        if (agrees)
            edited = false;
        completion(agrees);
    }
};

// Credentials in memory: a logout that goes ahead drops the password (it is not saved).
class MemoryCredentials : public CredentialsProtocol {
public:
    // Starts with a password; once it is empty, the logout has gone ahead.
    std::optional<QString> secret = QStringLiteral("pw");
    // With saving off, a logout has to drop the password, and the tests take that as its visible
    // effect.
    bool savePassword() const override { return false; }
    void setSavePassword(bool) override {}
    std::optional<QString> userName() const override { return QStringLiteral("2001"); }
    void setUserName(const std::optional<QString> &) override {}
    std::optional<QString> serverName() const override { return QStringLiteral("localhost"); }
    void setServerName(const std::optional<QString> &) override {}
    std::optional<QString> accountName() const override { return QStringLiteral("2001@localhost"); }
    std::optional<QString> password() const override { return secret; }
    void setPassword(const std::optional<QString> &p) override { secret = p; }
};

class ReviewTest : public ::testing::Test {
protected:
    // The standard settings are shared by the whole process, so they are emptied and given their
    // defaults before each test. The switches come after the defaults, which might set them
    // otherwise, and before the delegate, which is built on these settings.
    void SetUp() override
    {
        settings = Settings::standard();
        for (const QString &key : settings->keys())
            settings->removeObject(key);
        SettingsKeys::setupUserDefaults(settings);
        settings->setValue(SettingsKeys::SplashScreen, false);
        settings->setValue(SettingsKeys::AutoStart, false);
        // No login by itself: the tests set the connection state by hand.
        settings->setValue(SettingsKeys::AutoLogin, false);
        delegate = std::make_unique<ClientAppDelegate>(&manager, &credentials, settings);
        // Counts the quits instead of ending the test program.
        delegate->setApplicationQuit([this] { ++quits; });
    }
    void TearDown() override
    {
        // The delegate goes first, so it does not see the state change on the next line, which
        // would otherwise look to it like a lost connection or the end of a quit.
        delegate.reset();
        manager.setConnectionState(TVXConnectionStateNone);
    }
    // The logout went ahead.
    bool loggedOut()
    {
        // Waits, as a review can put the logout off until the editors have answered.
        return TestSupport::waitUntil([&] { return !credentials.secret; });
    }

    Settings *settings = nullptr;
    ConnectionManager manager;
    MemoryCredentials credentials;
    std::unique_ptr<ClientAppDelegate> delegate;
    int quits = 0;
};

} // namespace

TEST_F(ReviewTest, LogoutAsksTheEditorsFirst)
{
    RegisteredEditor editor;
    manager.setConnectionState(TVXConnectionStateConnected);
    delegate->disconnect();
    // The review does not have to ask within the call to disconnect, so the question is waited
    // for.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return editor.asked == 1; }));
    // The condition never holds, so this waits out its whole limit. A logout that wrongly went
    // ahead gets time to show before the password is checked.
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_TRUE(credentials.secret) << "a refusal keeps the user logged in";

    editor.agrees = true;
    delegate->disconnect();
    EXPECT_TRUE(loggedOut());
    // One question for the refused logout and one for this one.
    EXPECT_EQ(editor.asked, 2);

    // Nothing edited: the logout goes on at once, without asking.
    credentials.secret = QStringLiteral("pw");
    delegate->disconnect();
    // No wait here: the editor gave up its edits when it agreed, so the logout must be through
    // when disconnect returns.
    EXPECT_FALSE(credentials.secret);
    EXPECT_EQ(editor.asked, 2);
}

TEST_F(ReviewTest, QuitAsksTheEditorsOnlyWhileConnected)
{
    // With a user name set, the launch does not open the preferences window on Account.
    settings->setValue(SettingsKeys::UserName, QStringLiteral("2001"));
    delegate->applicationDidFinishLaunching(); // the connection-state observer completes the quit
    RegisteredEditor editor;
    // Records the reply that comes after TerminateLater; its argument says whether the quit goes
    // on.
    QSignalSpy replies(delegate.get(), &ClientAppDelegate::terminateReplied);
    manager.setConnectionState(TVXConnectionStateConnected);
    // Connected and with an edited editor, so the decision is put off until the review has
    // answered.
    EXPECT_EQ(delegate->applicationShouldTerminate(), ClientAppDelegate::TerminateLater);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return replies.size() == 1; }));
    EXPECT_EQ(replies[0][0].toBool(), false) << "a refusing editor cancels the quit";
    // The refusal also takes back the pending quit, and the connection is left alone.
    EXPECT_FALSE(delegate->shouldTerminate());
    EXPECT_EQ(manager.connectionState(), TVXConnectionStateConnected);

    // Agreeing: the quit check runs again and logs out; the quit completes once the state is 0.
    editor.agrees = true;
    delegate->terminate();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delegate->shouldTerminate(); }));
    EXPECT_EQ(editor.asked, 2);
    // Agreement alone does not end the program: the manager still reports a connection.
    EXPECT_EQ(quits, 0);
    // Plays the server's part in the logout. The observer set up at launch sees the state and
    // finishes the quit.
    manager.setConnectionState(TVXConnectionStateNone);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return quits == 1; }));
}

TEST_F(ReviewTest, QuitWhileNotConnectedSkipsTheReview)
{
    RegisteredEditor editor;
    // The editor has edits and would refuse, yet the answer is to quit at once, because nothing is
    // connected.
    EXPECT_EQ(delegate->applicationShouldTerminate(), ClientAppDelegate::TerminateNow);
    // Gives a review that was started by mistake time to reach the editor before the count is
    // checked.
    TestSupport::waitUntil([] { return false; }, 50);
    EXPECT_EQ(editor.asked, 0);
}

TEST_F(ReviewTest, TrayItemsOpenTheWindowOnTheirPanes)
{
    delegate->applicationDidFinishLaunching();
    QAction *preferences = delegate->statusMenuAction(QStringLiteral("openPreferences"));
    ASSERT_TRUE(preferences);
    EXPECT_EQ(preferences->text(), QStringLiteral("Preferences…"));
    // Account has no tray item of its own; the lookup gives null for it.
    EXPECT_FALSE(delegate->statusMenuAction(QStringLiteral("openAccountPreferences")));
    // No user name: the launch opened the window on the Account pane.
    PreferencesWindowController *controller = delegate->preferencesWindowController();
    // SetUp emptied the settings, so there is no user name and the launch itself loaded the
    // window.
    ASSERT_TRUE(controller->isWindowLoaded());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->selectePreferencePane(), QStringLiteral("Account"));
    ASSERT_TRUE(delegate->accountPreferences());
    EXPECT_TRUE(delegate->accountPreferences()->isVisible());
    controller->window()->close();
    // The window was closed and not destroyed, so the same controller shows it again with its last
    // selection.
    preferences->trigger();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(controller->selectePreferencePane(), QStringLiteral("Account")) << "the pane it showed last";
}

// The program's preferences window with its eight panes (the SoftPhone and Chat panes as their modules register them,
// without an engine or an archive) keeps the width and the top edge it first shows with across every pane: it is
// sized for its widest pane and its row of tabs before it shows.
TEST_F(ReviewTest, ThePreferencesWindowKeepsItsWidthAcrossEveryPane)
{
    // This context is shared by the whole process, so what is registered here has to be taken out
    // again at the end.
    ClientContext &context = ClientContext::program();
    context.registerPreferencesPane(QStringLiteral("SoftPhone"),
                                    [this] { return new SoftPhonePreferences(settings, nullptr, &manager); });
    context.registerPreferencesPane(QStringLiteral("Chat"), [this] { return new ChatPreferences(settings, nullptr, nullptr); });
    // An account is set up: the window first opens from the menu, on General.
    settings->setValue(SettingsKeys::UserName, QStringLiteral("2001"));
    delegate->applicationDidFinishLaunching();
    delegate->openPreferences();
    PreferencesWindowController *controller = delegate->preferencesWindowController();
    EXPECT_EQ(controller->selectePreferencePane(), QStringLiteral("General"));
    QWidget *window = controller->window();
    // The geometry is taken as the reference once the window is really on screen and its first
    // layout is done.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // All eight have a tab now, the two registered above included.
    EXPECT_EQ(controller->contentViewController()->childViewControllers().size(), 8);
    const QRect first = window->geometry();
    PreferencesTabViewController *tabs = controller->contentViewController();
    // General stands at both ends, so the way back from the last pane is checked as well.
    for (const Pane pane : {Pane::general, Pane::account, Pane::event, Pane::callManager, Pane::softPhone, Pane::chat,
                            Pane::browser, Pane::about, Pane::general}) {
        controller->setSelectePreferencePane(PreferencesWindowController::rawValue(pane));
        // A change of pane may resize the window in steps, and a measurement taken midway would
        // mean nothing.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !tabs->isResizing(); }));
        EXPECT_EQ(window->width(), first.width()) << PreferencesWindowController::rawValue(pane).toStdString();
        // Height is left out on purpose, as it may follow the pane. pos() includes a window frame
        // and geometry() does not, so the two agree for a window with no frame around it.
        EXPECT_EQ(window->pos(), first.topLeft()) << PreferencesWindowController::rawValue(pane).toStdString();
    }
    controller->window()->close();
    // An empty function takes the registration back. The two factories capture this fixture and
    // must not be called after it is gone.
    context.registerPreferencesPane(QStringLiteral("SoftPhone"), {});
    context.registerPreferencesPane(QStringLiteral("Chat"), {});
}

// The Browser pane's editors are sheets of the preferences window: a double click on a bookmark or a call-response URL
// hangs its editor from the window's title bar, with no frame of the window manager's, and the window grows while it
// shows so the whole editor, its Save and Cancel too, lies on the window; Cancel gives the window its frame back.
TEST(PreferencesWindow, TheBrowserPanesEditorsAreSheetsOfTheWindow)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    settings.setValue(SettingsKeys::BrowserBookmarks, QVariantList{QVariantMap{{"ID", "6F1C2A52-0C55-4E0B-9F57-3A7D1B9E0A11"},
                                                                               {"name", "Company Wiki"},
                                                                               {"URL", "https://wiki.example.com/"},
                                                                               {"isRurerure", 0}}});
    settings.setValue(SettingsKeys::BrowserCallResponseURLs,
                      QVariantList{QVariantMap{{"ID", "0B7A9C1E-3D2F-4A5B-8C6D-7E8F9A0B1C2D"},
                                               {"name", "Customer Record"},
                                               {"URL", "https://crm.example.com/"},
                                               {"callResponseURL", "https://crm.example.com/find?number=$(callerid)"},
                                               {"callState", 1},
                                               {"callDirection", 1},
                                               {"callerIDFilter", ""},
                                               {"showInMenu", 1},
                                               {"openInBrowser", 0}}});
    // Filled in by the factory below when the controller makes its panes, so it is null until the
    // window loads.
    BrowserPreferences *browser = nullptr;
    PreferencesWindowController controller([&](Pane pane) -> QWidget * {
        if (pane != Pane::browser)
            return makePane(pane);
        return browser = new BrowserPreferences(&settings);
    });
    controller.setSelectePreferencePane(QStringLiteral("Browser"));
    controller.showWindow();
    TVXThemeWindow *window = controller.window();
    ASSERT_TRUE(browser);
    // Both conditions matter: the rows must be laid out to be clicked, and the window must be at
    // rest before its frame is measured.
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return browser->isVisible() && !controller.contentViewController()->isResizing(); }));

    // Two editors with the same demands. The table is built after the pane exists, because it
    // reads the pane's widgets.
    const struct {
        const char *what;
        QTableView *table;
        QDialog *editor;
    } cases[] = {
        {"a bookmark", browser->bookmarksTableView(), browser->editBookmarkWindowController()},
        {"a call-response URL", browser->callResponseURLsTableView(), browser->editCallResponseURLWindowController()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Measured anew for each case; the first case must have given the frame back for the
        // second to start from the same one.
        const QRect before = window->frameGeometry();
        const QRect row = c.table->visualRect(c.table->model()->index(0, 0));
        // A double click: the row pressed and let go, then the second press.
        QTest::mouseClick(c.table->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(c.table->viewport(), Qt::LeftButton, {}, row.center());
        ASSERT_TRUE(TestSupport::waitUntil([&] { return c.editor->isVisible(); }));
        EXPECT_TRUE(c.editor->windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(c.editor->windowModality(), Qt::WindowModal);
        // The top edge must be where the window would place a sheet of this size.
        EXPECT_EQ(c.editor->frameGeometry().top(), window->sheetRect(c.editor->frameGeometry()).top());
        // Waited for, as the window may grow after the editor shows. The message gives top and
        // height of both, which tells which one is off.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return window->frameGeometry().contains(c.editor->frameGeometry()); }))
            << "window " << window->frameGeometry().y() << "+" << window->frameGeometry().height() << ", editor "
            << c.editor->frameGeometry().y() << "+" << c.editor->frameGeometry().height();
        auto *buttons = c.editor->findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
        // The button's corner is mapped to screen coordinates, the ones frameGeometry uses for a
        // window. A Cancel button outside the window's frame would fail here.
        EXPECT_TRUE(window->frameGeometry().contains(QRect(cancel->mapToGlobal(QPoint(0, 0)), cancel->size())));
        QTest::mouseClick(cancel, Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !c.editor->isVisible(); }));
        // The whole frame is compared, so the window must return to its place as well as its size.
        EXPECT_TRUE(TestSupport::waitUntil([&] { return window->frameGeometry() == before; }));
    }
}
