// Window setups: the registry of feature windows, opening by identifier, the quick access bar window's layout at
// launch, setup files, reopening at launch, the tray items. Small dockable windows stand in for the feature ones.
#include "WindowSetups.h"
#include "ClientAppDelegate.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "CredentialsProtocol.h"
#include "Log.h"
#include "PropertyList.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXDockableWindow.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXUIEnvironment.h"
#include "TVXWindowDockingAreaView.h"
#include "TestSupport.h"
#include "WindowSetupFile.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The identifier is also the stem of the window's settings key: "VXChatWindow" keeps its
// visibility under "VXChatWindowVisible". Tests below write such keys as literals, so changing an
// identifier means changing them too.
const QString KeysId = QStringLiteral("VXFunctionKeysWindow");
const QString CallsId = QStringLiteral("VXCallListViewControllerWindow");
const QString ChatId = QStringLiteral("VXChatWindow");

// The browser subsystem's windows, served by the program's context while it lives.
// User 2001 on "pbx", no password kept.
struct NoPassword : CredentialsProtocol {
    // The setters ignore their argument, so nothing the delegate does during a launch can change
    // the user or server the test started with.
    bool savePassword() const override { return false; }
    void setSavePassword(bool) override {}
    std::optional<QString> userName() const override { return QStringLiteral("2001"); }
    void setUserName(const std::optional<QString> &) override {}
    std::optional<QString> serverName() const override { return QStringLiteral("pbx"); }
    void setServerName(const std::optional<QString> &) override {}
    std::optional<QString> accountName() const override { return std::nullopt; }
    std::optional<QString> password() const override { return std::nullopt; }
    void setPassword(const std::optional<QString> &) override {}
};

// Stands in for the browser while it is in scope: the constructor registers it with the program's
// context and the destructor sets that service back to null. Two alive at once would interfere,
// since the end of either clears the registration for both. What the callback captures by
// reference must be declared before this object.
class RecordingBrowser : public BrowserControllerProtocol {
public:
    explicit RecordingBrowser(std::function<void(const QVariantMap &)> opened) : m_opened(std::move(opened))
    {
        ClientContext::program().setService<BrowserControllerProtocol>(this);
    }
    ~RecordingBrowser() override { ClientContext::program().setService<BrowserControllerProtocol>(nullptr); }
    void openBrowserForConfig(const QVariantMap &, const QString &) override {}
    // Records the window route alone; a request arriving through openBrowserForConfig is dropped
    // and leaves the test's list empty.
    void openBrowserWindow(const QVariantMap &configuration) override { m_opened(configuration); }

private:
    std::function<void(const QVariantMap &)> m_opened;
};

// Returns a window without a parent, so whoever asks for it has to take ownership: the registered
// factories hand it to WindowSetups, and the last test keeps one in a unique_ptr. The explicit
// sizes give docking a real area to work with, whatever the label's size hint.
TVXDockableWindow *makeWindow(const QString &identifier)
{
    auto *window = new TVXDockableWindow;
    window->setTitle(identifier);
    window->setContentView(new QLabel(identifier));
    window->setMinimumSize(120, 100);
    window->resize(300, 200);
    return window;
}

class WindowSetupsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment is one object for the whole process, so a termination announced by an
        // earlier test would otherwise still be in force when this one makes its windows.
        TVXUIEnvironment::shared()->resetTermination();
        // The file lies in the fixture's own temporary directory. Each test gets a new fixture, so
        // it starts without a saved layout and leaves the settings of the person running it alone.
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        SettingsKeys::setupUserDefaults(settings.get());
        setups = std::make_unique<WindowSetups>(settings.get());
        // Failures that would sound a beep are counted instead, which lets a test check that one
        // failure gives exactly one beep.
        setups->setBeep([this] { ++beeps; });
        // The second member of each pair is the stem of the menu action names, as "ChatWindow"
        // gives "openChatWindow" and "toggleChatWindow". The factory takes its own copy of id
        // through an init-capture: a structured binding can't be captured plainly in C++17, and a
        // reference would dangle once the list ends with the loop.
        for (const auto &[id, action] :
             {std::pair{KeysId, "FunctionKeysWindow"}, std::pair{CallsId, "CallListWindow"}, std::pair{ChatId, "ChatWindow"}})
            setups->registerWindow({id, QString::fromLatin1(action), id, [id = id, this] {
                                        // Counts factory runs, so a test can tell a window that
                                        // was brought back from one that was made again.
                                        ++made[id];
                                        return makeWindow(id);
                                    }});
        // The handler captures the fixture, so it must be removed before the fixture goes; the
        // returned number is kept for that.
        errors = Log::addHandler(Log::Level::Error, [this](Log::Level, const QString &message, const char *, const char *, int) {
            logged.append(message);
        });
    }
    // User 2001 launches without a splash screen, a question about starting at login, a login or the bar window.
    void setUpQuietLaunch()
    {
        settings->setValue(SettingsKeys::SplashScreen, false);
        settings->setValue(SettingsKeys::AutoStart, false);
        settings->setValue(SettingsKeys::AutoLogin, false);
        settings->setValue(SettingsKeys::UserName, QStringLiteral("2001"));
        settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, false);
    }
    // The order matters. The log handler goes first, so nothing logged while windows are destroyed
    // reaches the fixture. The setups go while the settings they were given still exist, and the
    // environment drops its settings pointer before the Settings object itself is destroyed with
    // the fixture.
    void TearDown() override
    {
        Log::removeHandler(errors);
        setups.reset();
        TVXUIEnvironment::shared()->setSettings(nullptr);
        TVXUIEnvironment::shared()->resetTermination();
    }

    // Asking through window() makes the window if it doesn't exist yet, so a check that a window
    // was not made has to use existingWindow(). The result is null for a window that isn't
    // dockable.
    TVXDockableWindow *dockable(const QString &id) { return qobject_cast<TVXDockableWindow *>(setups->window(id)); }
    // The controller is null until the bar window has been opened, so call
    // openQuickAccessBarWindow() before using this.
    TVXWindowContainerWindow *container() const { return setups->quickAccessBarWindowController()->window(); }
    // Docks a shown window into the container by the steps a drag runs: from beside the drop zone at a point (global)
    // onto it, and let go there.
    void dock(const QString &id, const QPoint &zone)
    {
        TVXDockableWindow *window = dockable(id);
        window->orderFront();
        // The first step lands half a mark plus 4 pixels below the zone's centre, just off the
        // mark, so the second step is a real entry into the zone, as with a mouse.
        window->dragStep(zone + QPoint(0, TVXDockingDropZones::MarkSize / 2 + 4));
        window->dragStep(zone);
        window->drop();
        // A fatal assertion leaves this helper but not the test that called it; the caller carries
        // on and fails at its own checks.
        ASSERT_TRUE(window->isDocked());
    }
    // A default layout with the given windows docked (the first alone, the rest beside it).
    QString defaultLayoutWith(const QStringList &ids)
    {
        // The container must exist before anything can be docked, and the call does nothing
        // harmful when it is already open. The helper leaves the container open with the windows
        // docked, and the test goes on from there.
        setups->openQuickAccessBarWindow();
        container()->setGeometry(0, 0, 900, 600);
        // The drop zones are computed from the docking area's geometry, which follows the
        // container's new size through the event loop. Measuring before the area has grown would
        // aim the drags at stale positions.
        TestSupport::waitUntil([&] { return container()->windowDockingAreaView()->width() > 800; });
        for (int i = 0; i < ids.size(); ++i) {
            // The first on the zone over the bar (nothing docked), the rest on the zone at the right of the last.
            QWidget *last = i == 0 ? nullptr : dockable(ids[i - 1])->parentWidget();
            // Both branches give a rectangle in global coordinates, as dock() expects. With
            // {KeysId, CallsId}, KeysId goes to the centre mark of the empty area, then CallsId to
            // the right mark of the widget that now holds KeysId.
            const QRect target = last ? QRect(last->mapToGlobal(QPoint(0, 0)), last->size()) : container()->emptyAreaDropFrame();
            dock(ids[i], TVXDockingDropZones::markRect(target, i == 0 ? TVXDockingDropZones::Centre : TVXDockingDropZones::Right)
                             .center());
        }
        const QString path = dir.filePath(QStringLiteral("default.plist"));
        // A fatal assertion can't be used here, since it returns without a value and this function
        // returns a QString.
        EXPECT_TRUE(setups->saveWindowSetup(path));
        return path;
    }

    // Members are destroyed in reverse order, and the order of these three relies on it: the
    // setups go before the settings they point to, and the settings before the directory that
    // holds their file.
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<WindowSetups> setups;
    // Looking up an identifier that was not made yet gives 0, so the counters need no setup.
    std::map<QString, int> made;
    int beeps = 0;
    // Holds the log handler's number for removeHandler, not a count of errors; the messages
    // themselves are in logged.
    int errors = 0;
    QStringList logged;
};

} // namespace

// Follows one identifier through its states (not made, hidden, shown) and then the two that can't
// be opened: an unregistered name and a browser window without a configuration. Both of those are
// reported through the error log.
TEST_F(WindowSetupsTest, OpeningByIdentifier)
{
    setups->openWindowWithIdentifier(CallsId);
    QWidget *calls = setups->existingWindow(CallsId);
    ASSERT_TRUE(calls);
    EXPECT_TRUE(calls->isVisible());
    EXPECT_EQ(made[CallsId], 1);
    calls->hide();
    setups->openWindowWithIdentifier(CallsId); // hidden: brought back, not made again
    EXPECT_TRUE(calls->isVisible());
    setups->openWindowWithIdentifier(CallsId); // shown: nothing
    EXPECT_EQ(made[CallsId], 1);

    setups->openWindowWithIdentifier(QStringLiteral("VXNoSuchWindow"));
    EXPECT_TRUE(logged.contains(QStringLiteral("Unknown window identifier: VXNoSuchWindow")));

    // Browser windows: the bookmarks are looked at before the call-response pages.
    settings->setValue(SettingsKeys::BrowserBookmarks,
                       QVariantList{QVariantMap{{QStringLiteral("ID"), QStringLiteral("7")},
                                                {QStringLiteral("name"), QStringLiteral("Bookmark")}}});
    settings->setValue(SettingsKeys::BrowserCallResponseURLs,
                       QVariantList{QVariantMap{{QStringLiteral("ID"), QStringLiteral("7")},
                                                {QStringLiteral("name"), QStringLiteral("Response")}}});
    // Declared before the browser because its callback writes here by reference.
    QStringList opened;
    RecordingBrowser browser([&](const QVariantMap &config) { opened.append(config.value(QStringLiteral("name")).toString()); });
    // The part after "VXBrowserWindow-" is the ID to look up. Both lists hold a "7", so the single
    // entry "Bookmark" shows that the search stopped at the first match and opened one window.
    setups->openWindowWithIdentifier(QStringLiteral("VXBrowserWindow-7"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("Bookmark")});
    setups->openWindowWithIdentifier(QStringLiteral("VXBrowserWindow-9"));
    EXPECT_TRUE(logged.contains(QStringLiteral("Browser config 9 not found.")));
}

// Builds a layout file with one set of objects, then starts over with new ones as a first launch,
// using that file as the default layout. Saved settings are what separates the two: a launch
// without the DockedWindows key applies the default.
TEST_F(WindowSetupsTest, FirstLaunchAppliesTheDefaultLayoutAndClosesTheOthers)
{
    const QString path = defaultLayoutWith({KeysId, CallsId});
    // The setups hold a plain pointer to the settings, so they have to go before the settings are
    // replaced below.
    setups.reset();
    TVXUIEnvironment::shared()->resetTermination();
    // Another file name is needed here, because docking the windows above has already stored a
    // layout in the fixture's settings file.
    settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("first-launch.conf")));
    SettingsKeys::setupUserDefaults(settings.get());
    made.clear();
    setups = std::make_unique<WindowSetups>(settings.get());
    setups->registerWindow({KeysId, QStringLiteral("FunctionKeysWindow"), KeysId, [] { return makeWindow(KeysId); }});
    setups->registerWindow({CallsId, QStringLiteral("CallListWindow"), CallsId, [] { return makeWindow(CallsId); }});
    setups->registerWindow({ChatId, QStringLiteral("ChatWindow"), ChatId, [] { return makeWindow(ChatId); }});
    setups->setDefaultViewPath(path);
    setups->openWindow(ChatId); // a window that is not in the default layout
    ASSERT_TRUE(setups->existingWindow(ChatId)->isVisible());

    ASSERT_FALSE(settings->contains(SettingsKeys::DockedWindows));
    setups->openQuickAccessBarWindow();
    EXPECT_TRUE(container()->isVisible());
    // KeysId was docked first but comes second here, so the list must not be read as the order of
    // docking.
    EXPECT_EQ(container()->dockedWindowIdentifiers(), (QStringList{CallsId, KeysId}));
    EXPECT_TRUE(dockable(KeysId)->isEmbedded());
    // The windows outside the layout are closed by a delayed call, not inside
    // openQuickAccessBarWindow(), so checking at once would still find the chat window visible.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !setups->existingWindow(ChatId)->isVisible(); })); // 10 ms later
    // Applying the default layout also stores it, so the next launch finds the key and takes the
    // saved layout instead.
    EXPECT_EQ(settings->value(SettingsKeys::DockedWindows).toStringList(), (QStringList{CallsId, KeysId}));
}

// Checks the built-in layout twice: first by parsing the resource directly, which gives a readable
// error if it is malformed, then by opening the bar window with no default path set, where an
// empty error log shows that applying it went without complaint.
TEST_F(WindowSetupsTest, TheShippedDefaultLayoutReads)
{
    QFile resource(QString::fromLatin1(WindowSetups::DefaultViewResource));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const auto result = PropertyList::read(resource.readAll());
    ASSERT_TRUE(result.value) << result.error.toStdString();
    EXPECT_TRUE(WindowSetupFile::fromDictionary(result.value->toMap()));
    setups->openQuickAccessBarWindow();
    EXPECT_TRUE(container()->isVisible());
    EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
}

// The layout saved last, of one docked window or two, comes back at the next launch, which reads the settings file
// from disk (a copy of it, so not this process's cache of the file): there a list of one window is that window's
// identifier alone.
TEST_F(WindowSetupsTest, TheSavedLayoutComesBackAtTheNextLaunch)
{
    for (const QStringList &ids : {QStringList{KeysId}, QStringList{KeysId, CallsId}}) {
        SCOPED_TRACE(ids.join(QLatin1Char(' ')).toStdString());
        logged.clear();
        setups.reset();
        // Each pass has its own file, named after its windows, so the second doesn't start from
        // the layout the first one stored.
        settings = std::make_unique<Settings>(dir.filePath(ids.join(QLatin1Char('-')) + QStringLiteral(".conf")));
        SettingsKeys::setupUserDefaults(settings.get());
        setups = std::make_unique<WindowSetups>(settings.get());
        setups->registerWindow({KeysId, QStringLiteral("FunctionKeysWindow"), KeysId, [] { return makeWindow(KeysId); }});
        setups->registerWindow({CallsId, QStringLiteral("CallListWindow"), CallsId, [] { return makeWindow(CallsId); }});
        defaultLayoutWith(ids);
        const QStringList docked = container()->dockedWindowIdentifiers();
        ASSERT_EQ(docked.size(), ids.size());
        // Pending values have to be on disk before the file is copied, or the copy could lack the
        // layout just made.
        settings->sync();
        const QString nextLaunch = settings->fileName() + QStringLiteral(".next");
        ASSERT_TRUE(QFile::copy(settings->fileName(), nextLaunch));

        setups.reset(); // the next launch
        made.clear();
        settings = std::make_unique<Settings>(nextLaunch);
        SettingsKeys::setupUserDefaults(settings.get());
        setups = std::make_unique<WindowSetups>(settings.get());
        // This factory counts, so the check below can show that restoring the layout makes the
        // window once.
        setups->registerWindow({KeysId, QStringLiteral("FunctionKeysWindow"), KeysId, [this] {
                                    ++made[KeysId];
                                    return makeWindow(KeysId);
                                }});
        setups->registerWindow({CallsId, QStringLiteral("CallListWindow"), CallsId, [] { return makeWindow(CallsId); }});
        // A fallback to the default layout would have to read this absent file, so the restored
        // windows and the empty log together show that the saved layout was used.
        setups->setDefaultViewPath(dir.filePath(QStringLiteral("missing.plist"))); // not needed this time
        setups->openQuickAccessBarWindow();
        EXPECT_EQ(container()->dockedWindowIdentifiers(), docked);
        EXPECT_TRUE(dockable(KeysId)->isEmbedded());
        EXPECT_EQ(made[KeysId], 1);
        EXPECT_EQ(settings->stringArrayForKey(SettingsKeys::DockedWindows), docked); // and kept so
        EXPECT_TRUE(logged.isEmpty()) << logged.join(QLatin1Char('\n')).toStdString();
    }
}

// Loading must be all or nothing: a good file replaces the layout, and a bad one returns false,
// beeps once and leaves the archived layout byte for byte as it was.
TEST_F(WindowSetupsTest, SetupFilesRoundTripAndBadFilesChangeNothing)
{
    const QString path = defaultLayoutWith({KeysId, CallsId});
    const QByteArray saved = container()->archivedWindowDockingArea();
    // Change the layout, then load the file: the layout of the file is back.
    dockable(CallsId)->close();
    ASSERT_EQ(container()->dockedWindowIdentifiers(), QStringList{KeysId});
    ASSERT_TRUE(setups->loadWindowSetup(path));
    EXPECT_EQ(container()->dockedWindowIdentifiers(), (QStringList{CallsId, KeysId}));
    EXPECT_EQ(beeps, 0);

    // Taken after the successful load, so it is the two-window layout that every bad file below
    // has to leave untouched.
    const QByteArray before = container()->archivedWindowDockingArea();
    // Built by the real writer, so the first bad case borrows a valid identifier list and fails
    // for its missing area alone.
    const QVariantMap full = WindowSetupFile::toDictionary({saved, {KeysId, CallsId}});
    // Each case breaks one thing. The damaged area keeps the right type but loses half its bytes,
    // so a type check lets it through and it is the decoding that has to refuse it.
    const struct {
        const char *name;
        QVariant content;
    } bad[] = {
        {"no docking area",
         QVariantMap{{QStringLiteral("DockedWindowIdentifiers"), full.value(QStringLiteral("DockedWindowIdentifiers"))}}},
        {"no identifiers", QVariantMap{{QStringLiteral("WindowDockingAreaView"), saved}}},
        {"area of the wrong type", QVariantMap{{QStringLiteral("WindowDockingAreaView"), QStringLiteral("text")},
                                               {QStringLiteral("DockedWindowIdentifiers"), QVariantList{}}}},
        {"damaged area", QVariantMap{{QStringLiteral("WindowDockingAreaView"), saved.left(saved.size() / 2)},
                                     {QStringLiteral("DockedWindowIdentifiers"), QVariantList{}}}},
        {"not a dictionary", QVariantList{saved}},
    };
    int expectedBeeps = 0;
    for (const auto &b : bad) {
        const QString file = dir.filePath(QStringLiteral("bad.plist"));
        ASSERT_TRUE(PropertyList::writeFile(file, b.content)) << b.name;
        EXPECT_FALSE(setups->loadWindowSetup(file)) << b.name;
        EXPECT_EQ(beeps, ++expectedBeeps) << b.name;
        EXPECT_EQ(container()->archivedWindowDockingArea(), before) << b.name;
    }
    EXPECT_TRUE(logged.contains(QStringLiteral("Error loading window setup. ")));
    EXPECT_FALSE(setups->loadWindowSetup(dir.filePath(QStringLiteral("none.plist"))));
    EXPECT_FALSE(setups->saveWindowSetup(dir.filePath(QStringLiteral("no/such/folder/setup.plist"))));
    // The missing file and the folder that can't be written to add one beep each: five bad files
    // and these two make seven.
    EXPECT_EQ(beeps, expectedBeeps + 2);
}

// KeysId is marked both visible and docked, the case that could bring a window back twice: once
// floating and once with the layout. The second half turns on the bar window and full screen, and
// reopens again with the chat window already there.
TEST_F(WindowSetupsTest, ReopenAtLaunchSkipsDockedWindows)
{
    settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, false);
    settings->setValue(QStringLiteral("VXChatWindowVisible"), true);
    settings->setValue(QStringLiteral("VXFunctionKeysWindowVisible"), true);
    settings->setValue(SettingsKeys::DockedWindows, QStringList{KeysId});
    // Browser windows have a dash before "Visible", unlike the registered windows' keys above.
    settings->setValue(QStringLiteral("VXBrowserWindow-3-Visible"), true);
    settings->setValue(SettingsKeys::BrowserBookmarks, QVariantList{QVariantMap{{QStringLiteral("ID"), QStringLiteral("3")}}});
    QList<QVariantMap> browsers;
    RecordingBrowser browser([&](const QVariantMap &config) { browsers.append(config); });
    setups->reopenWindows();
    EXPECT_EQ(setups->quickAccessBarWindowController(), nullptr);
    ASSERT_TRUE(setups->existingWindow(ChatId));
    EXPECT_TRUE(setups->existingWindow(ChatId)->isVisible());
    EXPECT_FALSE(setups->existingWindow(KeysId)); // docked: it returns with the layout
    EXPECT_FALSE(setups->existingWindow(CallsId));
    EXPECT_EQ(browsers.size(), 1);

    settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
    settings->setValue(SettingsKeys::FullScreen, true);
    setups->reopenWindows();
    ASSERT_TRUE(setups->quickAccessBarWindowController());
    // The window system may switch to full screen after the call returns, hence the wait.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return container()->isInFullScreen(); }));
}

// Opening and toggling write the visibility key at once. At the end the windows are destroyed,
// which must not count as the user closing them, or nothing would reopen at the next launch.
TEST_F(WindowSetupsTest, WindowsKeepTheirVisibilityUntilTermination)
{
    setups->openWindow(ChatId);
    EXPECT_TRUE(settings->boolForKey(QStringLiteral("VXChatWindowVisible")));
    setups->toggleWindow(ChatId);
    EXPECT_FALSE(settings->boolForKey(QStringLiteral("VXChatWindowVisible")));
    setups->toggleWindow(ChatId);
    EXPECT_TRUE(settings->boolForKey(QStringLiteral("VXChatWindowVisible")));
    setups->openQuickAccessBarWindow();
    // Has to come before the setups are destroyed: from here on, windows going away no longer
    // change the stored visibility.
    setups->applicationWillTerminate();
    setups.reset(); // the windows go as the program ends
    EXPECT_TRUE(settings->boolForKey(QStringLiteral("VXChatWindowVisible")));
    EXPECT_TRUE(settings->boolForKey(SettingsKeys::QuickAccessBarWindowVisible));
}

// The bar window's bar comes from the context's provider (the function keys' module in the program); without a
// provider it is the plain bar. The windows made from then on dock into that window.
TEST_F(WindowSetupsTest, TheBarWindowTakesItsBarFromTheContextAndHoldsTheDockableWindows)
{
    WindowSetups plain(settings.get());
    plain.openQuickAccessBarWindow();
    EXPECT_EQ(plain.quickAccessBarWindowController()->quickAccessBarViewController()->objectName(),
              QStringLiteral("TVXQuickAccessBarPlaceholder"));

    struct Bar : TVXQuickAccessBarViewProvider {
        int made = 0;
        QWidget *makeQuickAccessBarView() override
        {
            ++made;
            auto *bar = new QLabel(QStringLiteral("bar"));
            bar->setObjectName(QStringLiteral("ContextBar"));
            return bar;
        }
    };
    ClientContext context;
    auto provider = std::make_unique<Bar>();
    // Ownership moves to the context on the next line, so this plain pointer is kept to read the
    // counter and is good for as long as the context holds the provider.
    Bar *bar = provider.get();
    context.adoptService<TVXQuickAccessBarViewProvider>(std::move(provider));
    TVXDockableWindow *early = dockable(KeysId); // made before the bar window
    // Must precede opening the bar window, since the bar is requested when that window is made.
    // The second opening below reuses the window, so the provider is asked once.
    setups->followContext(context);
    setups->openQuickAccessBarWindow();
    setups->openQuickAccessBarWindow();
    EXPECT_EQ(bar->made, 1);
    QWidget *shown = setups->quickAccessBarWindowController()->quickAccessBarViewController();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->objectName(), QStringLiteral("ContextBar"));
    EXPECT_EQ(shown->window(), container());
    // The window made before the container existed is given it afterwards, so the order in which
    // windows are made doesn't matter for docking.
    EXPECT_EQ(early->containerWindow(), container());
    EXPECT_EQ(dockable(CallsId)->containerWindow(), container());
}

// The return value tells the two cases apart: false when nothing was shown and the call opened the
// bar window itself, true when a window was already visible.
TEST_F(WindowSetupsTest, TrayClickOpensTheQuickAccessBarWhenNothingIsShown)
{
    // Top-level widgets belong to the whole application, so one left visible elsewhere would make
    // the first call return true.
    for (QWidget *window : QApplication::topLevelWidgets())
        window->hide();
    EXPECT_FALSE(setups->applicationShouldHandleReopen());
    ASSERT_TRUE(setups->quickAccessBarWindowController());
    EXPECT_TRUE(container()->isVisible());
    EXPECT_TRUE(setups->applicationShouldHandleReopen());
}

// Drives the tray menu through a real launch. The chat window is registered after the launch has
// finished, so the lookups below also show that the menu picks up late registrations.
TEST_F(WindowSetupsTest, TrayMenuHasEachRegisteredWindow)
{
    ServiceRegistry::setCredentials(nullptr);
    ConnectionManager manager;
    NoPassword credentials;
    setUpQuietLaunch();
    // Declared after the manager and the credentials, so it is destroyed before the objects it was
    // given pointers to.
    ClientAppDelegate delegate(&manager, &credentials, settings.get());
    // Answers any question at once with 1, so the launch can't stop at a dialog waiting for a
    // click.
    delegate.setQuestion([](const QString &, const QString &, const QStringList &, int) { return 1; });
    delegate.applicationDidFinishLaunching();
    WindowSetups *windows = delegate.windowSetups();
    ASSERT_TRUE(windows);
    windows->registerWindow({ChatId, QStringLiteral("ChatWindow"), QStringLiteral("Chat"), [] { return makeWindow(ChatId); }});
    QAction *open = delegate.statusMenuAction(QStringLiteral("openChatWindow"));
    QAction *toggle = delegate.statusMenuAction(QStringLiteral("toggleChatWindow"));
    ASSERT_TRUE(open && toggle);
    EXPECT_EQ(open->text(), QStringLiteral("Chat"));
    ASSERT_TRUE(delegate.statusMenuAction(QStringLiteral("openQuickAccessBarWindow")));
    open->trigger();
    EXPECT_TRUE(windows->existingWindow(ChatId)->isVisible());
    auto *view = delegate.statusMenu()->findChild<QMenu *>(QStringLiteral("TVXViewMenu"));
    ASSERT_TRUE(view);
    // Check marks are brought up to date when the menu is about to open. The test doesn't show the
    // menu, so it sends the signal itself; without it the toggle could still carry its old state.
    emit view->aboutToShow();
    EXPECT_TRUE(toggle->isChecked());
    toggle->trigger();
    EXPECT_FALSE(windows->existingWindow(ChatId)->isVisible());
    delegate.statusMenuAction(QStringLiteral("openQuickAccessBarWindow"))->trigger();
    EXPECT_TRUE(windows->quickAccessBarWindowController()->window()->isVisible());
    // The bar window follows its setting both ways: a later change hides and shows it.
    settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, false);
    EXPECT_FALSE(windows->quickAccessBarWindowController()->window()->isVisible());
    settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
    EXPECT_TRUE(windows->quickAccessBarWindowController()->window()->isVisible());
    for (const char *name : {"saveWindowSetup", "loadWindowSetup", "restoreDefaultView"})
        EXPECT_TRUE(delegate.statusMenuAction(QString::fromLatin1(name))) << name;
}

// Without a tray the bar window opens first at launch, as when it was left open: a window left open at the last quit
// comes back beside it, and the default layout (no layout was saved yet) does not close it.
TEST_F(WindowSetupsTest, WithoutATrayTheBarWindowComesFirstAndKeepsTheWindowsLeftOpen)
{
    const QString floating = QStringLiteral("VXFloatingTestWindow");
    // Registered with the program's context before the delegate exists, so the launch finds it
    // there. The factory copies the identifier because the registration can outlive this test's
    // local variable.
    ClientContext::program().registerWindow({floating, QStringLiteral("FloatingTestWindow"), QStringLiteral("Floating"),
                                             [floating] { return makeWindow(floating); }});
    ServiceRegistry::setCredentials(nullptr);
    ConnectionManager manager;
    NoPassword credentials;
    setUpQuietLaunch();
    settings->setValue(WindowSetups::visibilityKey(floating), true);
    // Open before the launch and named by no layout: the default layout closes it.
    std::unique_ptr<TVXDockableWindow> earlier(makeWindow(QStringLiteral("VXEarlierTestWindow")));
    earlier->show();
    ClientAppDelegate delegate(&manager, &credentials, settings.get());
    delegate.setQuestion([](const QString &, const QString &, const QStringList &, int) { return 1; });
    // Makes the launch believe there is no tray, whatever desktop the test runs on.
    delegate.setTrayProbe([] { return false; });
    delegate.applicationDidFinishLaunching();
    TVXQuickAccessBarWindowController *bar = delegate.windowSetups()->quickAccessBarWindowController();
    ASSERT_TRUE(bar && bar->isWindowLoaded());
    EXPECT_TRUE(bar->window()->isVisible());
    QWidget *window = delegate.windowSetups()->existingWindow(floating);
    ASSERT_TRUE(window);
    // Past the default layout's closing of the windows it does not name.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !earlier->isVisible(); }));
    // Means something only after the wait above: the same delayed closing that hid the earlier
    // window has run by then, and this one was spared.
    EXPECT_TRUE(window->isVisible());
}
