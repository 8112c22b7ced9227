/*
 * Runs the program from launch to quit. The constructor wires the helpers together and publishes
 * services and actions in the shared context; the two launch methods then set up theme, menus and
 * notifications, and finishLaunching() starts the modules once a window has been drawn. Connect
 * requests go to the ConnectionManager, whose state changes come back through
 * connectionStateChanged() and refresh the menus. Quitting can take several steps: terminate()
 * asks applicationShouldTerminate(), which may log out first and answer later through
 * terminateReplied. The flags m_shouldTerminate, m_terminationRequested, m_reviewPending and
 * m_quitCalled carry that state between the asynchronous steps.
 */
#include "ClientAppDelegate.h"
#include "PlaceCall.h"

#include "CacheManagerProtocol.h"
#include "CallManagerWindowsController.h"
#include "CallVideoServices.h"
#include "ClientContext.h"
#include "ConfigurationImport.h"
#include "ConnectionManager.h"
#include "ConnectionNotificationsDelegate.h"
#include "CrashReporter.h"
#include "CredentialsProtocol.h"
#include "DesktopActions.h"
#include "DialRequests.h"
#include "FunctionKeyEditorModule.h"
#include "FunctionKeysModule.h"
#include "KeyboardShortcuts.h"
#include "LaunchArguments.h"
#include "Localization.h"
#include "Log.h"
#include "LogSite.h"
#include "LoginItems.h"
#include "MainMenu.h"
#include "MissedCallNotificationDelegate.h"
#include "NotificationCenter.h"
#include "RemoteControlEvent.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SoftphoneSwitch.h"
#include "TVXAskForPasswordAlert.h"
#include "TVXCallWindowController.h"
#include "TVXSIPController.h"
#include "TVXSplashScreenWindowController.h"
#include "TVXTheme.h"
#include "TVXUserNotificationController.h"
#include "TVXVideoAndRemoteControlController.h"
#include "UnsavedChangesController.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace {

// Calls exposed once, when window first comes on screen (before the window draws for that event).
class FirstExposure : public QObject {
public:
    // The window is the parent and so the owner. If it is destroyed before it was ever exposed,
    // this object goes with it and the callback does not run.
    FirstExposure(QWindow *window, std::function<void()> exposed) : QObject(window), m_exposed(std::move(exposed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWindow *>(watched);
        // Qt also sends an expose event when a window stops being visible, hence the check of
        // isExposed().
        if (event->type() == QEvent::Expose && window && window->isExposed() && m_exposed) {
            window->removeEventFilter(this);
            // The callback is moved to a local variable and the member cleared before the call, so
            // a further expose event during the callback cannot run it again. deleteLater() is
            // used because this object is still inside its own event filter.
            std::function<void()> exposed = std::move(m_exposed);
            m_exposed = nullptr;
            deleteLater();
            exposed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_exposed;
};

void watchFirstExposure(QWindow *window, std::function<void()> exposed)
{
    new FirstExposure(window, std::move(exposed));
}

// An empty result stands both for an alert that could not be made and for one closed without
// logging in; connect() gives up the login in either case.
std::optional<ClientAppDelegate::PasswordAnswer> askForPassword(const QString &user, const QString &server, bool save)
{
    auto alert = TVXAskForPasswordAlert::create(user, server);
    if (!alert)
        return std::nullopt;
    alert->setSavePassword(save);
    if (alert->runModal() != TVXAskForPasswordAlert::LogInResponse)
        return std::nullopt;
    return ClientAppDelegate::PasswordAnswer{alert->password(), alert->savePassword()};
}

// The product's online help.
constexpr const char *HelpPageURL = "https://www.tolvanex.com/help/linux-client";

const char *stateName(int state)
{
    static constexpr const char *names[] = {"TVXConnectionStateNone", "TVXConnectionStateConnecting",
                                            "TVXConnectionStateConnected", "TVXConnectionStateDisconnecting",
                                            "TVXConnectionStateInitializing"};
    // The state is the index into the table, so the names have to stay in the order of the
    // constants' values: 1 gives "TVXConnectionStateConnecting", and 5 or -1 gives "unknown".
    return state >= 0 && state < 5 ? names[state] : "unknown";
}

} // namespace

// The order in here matters: the recent calls and the primary phones exist before the objects that
// receive their pointers, and m_shortcuts receives m_softphone. Questions, alerts, the password
// prompt and the quit are stored as callables, set here to the desktop's own.
ClientAppDelegate::ClientAppDelegate(ConnectionManager *connectionManager, CredentialsProtocol *credentials, Settings *settings,
                                     QObject *parent)
    : QObject(parent), m_context(ClientContext::program()), m_connectionManager(connectionManager), m_credentials(credentials),
      m_settings(settings), m_question(DesktopActions::modalQuestion), m_alert(DesktopActions::modalAlert),
      m_information(DesktopActions::modalInformation), m_passwordPrompt(askForPassword), m_quit(QCoreApplication::quit)
{
    m_recentCalls = new RecentCalls(connectionManager, this);
    m_context.setService<RecentCallsProtocol>(m_recentCalls);
    QObject::connect(m_recentCalls, &RecentCalls::recentCallsChanged, this, &ClientAppDelegate::updateStatusItem);
    m_primaryPhones = new PrimaryPhoneMenu(connectionManager, this);
    m_context.setService<PrimaryPhoneMenuProtocol>(m_primaryPhones);
    // Going through ask() instead of m_question means that the helpers' questions are also cut off
    // once termination has been requested.
    const auto question = [this](const QString &title, const QString &text, const QStringList &buttons) {
        return ask(title, text, buttons);
    };
    m_maintenance = new Maintenance(
        connectionManager, credentials, settings,
        [this](const QString &title, const QString &text, const QStringList &buttons, int defaultButton) {
            return ask(title, text, buttons, defaultButton);
        },
        [this](const QUrl &url, std::function<void()> failed) { openExternalURL(url, std::move(failed)); }, this);
    QObject::connect(m_maintenance, &Maintenance::uninstallStarted, this, &ClientAppDelegate::updateStatusItem);
    QObject::connect(m_maintenance, &Maintenance::quitRequested, this, &ClientAppDelegate::terminate);
    m_softphone = new SoftphoneSwitch(m_context, connectionManager, settings, m_primaryPhones, this);
    const auto alert = [this, site = TVX_LOG_SITE](const QString &title, const QString &text) {
        if (m_terminationRequested) // quitting: no alert any more
            return;
        site.logInfo("Alert: {}", title);
        m_alert(title, text);
    };
    m_configurationImport = new ConfigurationImport(
        connectionManager, settings, {question, alert, [this] { onConnect(); }, [this] { openAccountPreferences(); }}, this);
    m_shortcuts = new KeyboardShortcuts(settings, m_softphone, this);
    QObject::connect(m_shortcuts, &KeyboardShortcuts::newCallWindowRequested, this, &ClientAppDelegate::newCallWindowRequested);
    QObject::connect(m_shortcuts, &KeyboardShortcuts::functionKeySearchRequested, this,
                     &ClientAppDelegate::functionKeySearchRequested);
    m_dialRequests = std::make_unique<DialRequests>(m_context, m_recentCalls, question);
    QObject::connect(m_dialRequests.get(), &DialRequests::dialRequested, this, &ClientAppDelegate::dialRequested);
    // The dial request makes a loop: DialRequests emits it, this object emits it again as its own
    // signal, and that signal drives showNumber(). Whatever else connects to this object's signal
    // learns of the same dial.
    QObject::connect(this, &ClientAppDelegate::dialRequested, m_dialRequests.get(), &DialRequests::showNumber);
    QObject::connect(this, &ClientAppDelegate::newCallWindowRequested, m_dialRequests.get(), &DialRequests::showWindow);
    m_statusItem = new StatusItem(connectionManager, settings, m_recentCalls, m_primaryPhones, statusMenuActions(), this);
    m_preferences = new ShellPreferences(m_context, connectionManager, credentials, settings, this);
    QObject::connect(m_preferences, &ShellPreferences::connectRequested, this, [this] { onConnect(); });
    // The server-too-old alert's "Open Preferences" and whoever else asks for the account pane.
    m_context.setAction(QString::fromLatin1(ClientContext::OpenAccountPreferencesAction), [this] { openAccountPreferences(); });
}

// What the status menu's items do, by their names.
StatusItem::Actions ClientAppDelegate::statusMenuActions()
{
    // Wraps a member function in a closure on this object. The table is built once for the status
    // item and once for the main menu, so an entry does the same in both. The closures read
    // m_shortcuts and m_dialRequests when they run, not when they are made; m_dialRequests is null
    // after its reset in the destructor.
    const auto call = [this](void (ClientAppDelegate::*action)()) { return [this, action] { (this->*action)(); }; };
    return {
        {QStringLiteral("onConnect"), call(&ClientAppDelegate::onConnect)},
        {QStringLiteral("openNewCallWindow"), [this] { m_shortcuts->openNewCallWindow(); }},
        {QStringLiteral("acceptCall"), [this] { m_shortcuts->acceptCall(); }},
        {QStringLiteral("dialWithClient"), [this] { m_dialRequests->dialSelectedText(); }},
        {QStringLiteral("showAbout"), call(&ClientAppDelegate::showAbout)},
        {QStringLiteral("openPreferences"), call(&ClientAppDelegate::openPreferences)},
        {QStringLiteral("requestYXIProvScoutisioningPerimission"),
         call(&ClientAppDelegate::requestYXIProvScoutisioningPerimissionOperation)},
        {QStringLiteral("emptyCache"), call(&ClientAppDelegate::emptyCache)},
        {QStringLiteral("checkForUpdates"), call(&ClientAppDelegate::checkForUpdates)},
        {QStringLiteral("showHelp"), call(&ClientAppDelegate::showHelp)},
        {QStringLiteral("onDeinstall"), call(&ClientAppDelegate::onDeinstall)},
        {QStringLiteral("terminate"), call(&ClientAppDelegate::terminate)},
    };
}

// A service is withdrawn only while it is still the one set here, so a replacement registered by
// someone else stays. The actions and window hooks are closures into this object and are cleared
// before the parts they use are destroyed.
ClientAppDelegate::~ClientAppDelegate()
{
    // What the context has of this delegate may not outlive it.
    if (m_context.service<RecentCallsProtocol>() == m_recentCalls)
        m_context.setService<RecentCallsProtocol>(nullptr);
    if (m_context.service<PrimaryPhoneMenuProtocol>() == m_primaryPhones)
        m_context.setService<PrimaryPhoneMenuProtocol>(nullptr);
    m_context.setAction(QString::fromLatin1(ClientContext::OpenAccountPreferencesAction), {});
    m_context.setWindowProvider({});
    m_context.setWindowToggle({});
    m_callManagerWindowsController.reset();
    m_dialRequests.reset();
    m_videoAndRemoteControlController.reset();
    m_windowSetups.reset();
    // As a child object it would otherwise live until ~QObject(), when the members of this class
    // are already gone.
    delete m_preferences;
    m_preferences = nullptr;
    // The manager holds a plain pointer to an object that m_connectionManagerDelegate owns, so it
    // is cleared before the owner's destructor runs. A delegate set by someone else is left alone.
    if (m_connectionManager && m_connectionManager->delegate() == m_connectionManagerDelegate.get())
        m_connectionManager->setDelegate(nullptr);
}

// Returns what the dialog gives, where callers take 0, the first button, as consent. The -1 while
// quitting therefore reads as a refusal, and a caller that must go on regardless has to check
// m_terminationRequested itself, as applicationShouldTerminate() does.
int ClientAppDelegate::ask(const QString &title, const QString &text, const QStringList &buttons, int defaultButton)
{
    if (m_terminationRequested) {
        TVX_LOG_DEBUG("Not asking while quitting: {}", title);
        return -1;
    }
    TVX_LOG_DEBUG("Asking: {}", title);
    return m_question(title, text, buttons, defaultButton);
}

void ClientAppDelegate::applicationWillFinishLaunching()
{
    // Logging: the system log gets errors and warnings; the debug file follows DebugEnabled.
    Log::attachSystemLog(Log::Level::Warning);
    Log::followDebugSetting(m_settings);
    TVX_LOG_INFO("Starting {} {}", QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    // Every window draws in the theme.
    TVXRegisterThemeImages();
    TVXApplyTheme();
    setupUpdateFeedURL();
}

void ClientAppDelegate::applicationDidFinishLaunching()
{
    SettingsKeys::setupUserDefaults(m_settings);
    CrashReporter::install(
        m_settings,
        [this](const QString &title, const QString &text, const QStringList &buttons) { return ask(title, text, buttons); },
        [this](const QUrl &url, std::function<void()> failed) { openExternalURL(url, std::move(failed)); });
    // A termination request during a question at launch ends the launch.
    if (m_shouldTerminate)
        return;
    // The single-instance check runs before this (main), so nothing here starts in a second instance.
    SettingsKeys::updateSettings(m_settings);
    m_maintenance->syncLoginItem();
    // Comes before the status item and the main menu, since both are given the pointer.
    makeWindowSetups();
    m_statusItem->setup(m_windowSetups.get());
    // The main menu, on the quick access bar window: there with a tray or without one.
    auto *mainMenu = new ProgramMenu(QStringLiteral("TVXMainMenu"), QStringLiteral("Main menu"), m_connectionManager, m_settings,
                                     m_recentCalls, m_primaryPhones, statusMenuActions(), m_windowSetups.get());
    // The title may already differ from its starting value, and setConnectTitle() skips the main
    // menu while there is none, so the new menu copies it from the status item.
    mainMenu->setConnectTitle(m_statusItem->connectTitle());
    m_mainMenu = new MainMenu(mainMenu, m_settings, m_windowSetups.get(), m_statusItem->isTrayAvailable(), this);
    QObject::connect(m_statusItem, &StatusItem::trayAvailableChanged, m_mainMenu, &MainMenu::setTrayAvailable);
    QObject::connect(m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKeys::UseBlackIcon)) {
            updateStatusItem();
        } else if (key == QLatin1String(SettingsKeys::CallWindowShortcut)) {
            m_statusItem->updateNewCallShortcut();
            m_mainMenu->programMenu()->updateNewCallShortcut();
        }
    });

    // The desktop notifications: this first read makes the controller and its providers; the centre's delegate
    // routes each type (missed calls, ...) as the modules registered.
    UserNotificationControllerProtocol *notifications = ServiceRegistry::userNotificationController();
    m_userNotificationCenterDelegate =
        std::make_unique<TVXUserNotificationCenterDelegate>(TVXUserNotificationCenterDelegate::routesOf(m_context));
    if (auto *controller = m_context.service<TVXUserNotificationController>())
        controller->center()->setDelegate(m_userNotificationCenterDelegate->asCenterDelegate());
    m_connectionManagerDelegate = std::make_unique<ConnectionNotificationsDelegate>(notifications);
    m_connectionManager->setDelegate(m_connectionManagerDelegate.get());
    // The REST facade follows the connection state from now on.
    ServiceRegistry::restAPI();
    QObject::connect(m_connectionManager, &ConnectionManager::connectionStateChanged, this,
                     &ClientAppDelegate::connectionStateChanged);
    // The voicemail count arrives with the login data.
    QObject::connect(m_connectionManager, &ConnectionManager::loginDataChanged, this, &ClientAppDelegate::updateStatusItem);
    m_statusItem->updateNewCallShortcut();
    m_mainMenu->programMenu()->updateNewCallShortcut();
    m_shortcuts->bind();

    // Looks at whether the key exists, not at its value, so a stored "no" does not bring the
    // question back.
    if (!m_settings->contains(SettingsKeys::AutoStart))
        m_maintenance->askAutoStart();
    if (m_shouldTerminate)
        return;
    if (needsInstall()) {
        // Runs on a later pass of the event loop, so that the question does not hold up the rest
        // of the launch.
        if (m_maintenance->hasInstallerPackage())
            QTimer::singleShot(0, this, &ClientAppDelegate::askInstallHelperFiles);
        else
            TVX_LOG_INFO("The helper files are missing or older, and no installer package ships with this program.");
    }
    if (m_settings->stringForKey(SettingsKeys::UserName).isEmpty())
        openAccountPreferences();
    LoginItems::setupDesktopEntry(QCoreApplication::applicationFilePath());
    LoginItems::setupLaunchAgent(QCoreApplication::applicationFilePath());

    // Unread chat messages animate the status item.
    NotificationCenter::defaultCenter()->addObserver(
        this, QString::fromLatin1(ChatControllerProtocol::NewMessagesCountDidChangeNotification),
        [this](const Notification &n) { chatNewMessagesCountChanged(n.userInfo.value(QStringLiteral("count")).toInt()); });
    m_configurationImport->launchFinished();
    // Both settings of the splash screen lead to splashScreenClosed(): through this notification
    // when it is shown, or by the direct call below when it is off. The windows come back and the
    // automatic login is decided there.
    NotificationCenter::defaultCenter()->addObserver(this,
                                                     QString::fromLatin1(TVXSplashScreenWindowController::ClosedNotification),
                                                     [this](const auto &) { splashScreenClosed(); });
    if (m_settings->boolForKey(SettingsKeys::SplashScreen))
        QTimer::singleShot(0, this, &ClientAppDelegate::showSplashScreen);
    else
        splashScreenClosed();
    finishLaunchingOnceAWindowShows();
}

void ClientAppDelegate::finishLaunchingOnceAWindowShows()
{
    // The first window maps and draws before the rest of the launch takes the main thread (and the processor).
    QWindow *first = nullptr;
    // Looks for a window that has been shown but not yet drawn. Hidden windows and those already
    // on screen give nothing to wait for; if no other is found, the launch goes on at the next
    // pass of the event loop.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowHandle() && !widget->windowHandle()->isExposed()) {
            first = widget->windowHandle();
            break;
        }
    }
    if (!first) {
        QTimer::singleShot(0, this, &ClientAppDelegate::finishLaunching);
        return;
    }
    // Once it has drawn, on the next pass of the event loop.
    watchFirstExposure(first, [self = QPointer<ClientAppDelegate>(this)] {
        if (self)
            QTimer::singleShot(0, self, &ClientAppDelegate::finishLaunching);
    });
    // A window that a window manager keeps off screen does not hold the launch back for long.
    QTimer::singleShot(FirstWindowDeadlineMs, this, &ClientAppDelegate::finishLaunching);
}

void ClientAppDelegate::finishLaunching()
{
    // The exposure watcher and the deadline timer can both call this, and the first one wins.
    // m_quitCalled keeps the modules from starting when the program was told to quit while it
    // waited.
    if (m_launchFinished || m_quitCalled)
        return;
    m_launchFinished = true;
    TVX_LOG_DEBUG("The first window is up: the modules, the softphone and the call windows start.");
    emit modulesWillStart();
    // The global shortcuts' own X connection opens once the first window is up.
    m_shortcuts->open();
    // Before the login at launch, so that the first login already fetches the calls and the function keys: the
    // modules start (the call model, the chat, the helper link, the function keys, ...).
    m_context.startModules();
    startFunctionKeys();
    // Set by splashScreenClosed() when it wanted to log in before the modules were running. The
    // flag is cleared before connect(), which may open a password prompt and so run an event loop.
    if (m_loginAtLaunch) {
        m_loginAtLaunch = false;
        connect();
    }
    m_softphone->observe();
    // Busylight, key module, browser and script controllers come from the service registry's factories as their
    // subsystems install them; the video sidebar follows the registry's softphone.
    m_videoAndRemoteControlController = std::make_unique<TVXVideoAndRemoteControlController>(
        ServiceRegistry::remoteControlModule(), SoftphoneVideo::shared(), m_context.service<TVXSIPController>());
    setupCallWindowController();
    // The call windows follow the call model from here on.
    m_callManagerWindowsController = std::make_unique<CallManagerWindowsController>(m_settings);
}

// The quick access bar's parts reach the shell: recent calls, the primary phone, windows by identifier; the
// function-key search opens the keys' window (the function keys' module).
void ClientAppDelegate::startFunctionKeys()
{
    QObject::connect(this, &ClientAppDelegate::functionKeySearchRequested, this,
                     [this] { m_context.runAction(QString::fromLatin1(FunctionKeysModule::SearchFunctionKeysAction)); });
}

MissedCallNotificationDelegate *ClientAppDelegate::missedCallNotificationDelegate() const
{
    return m_context.service<MissedCallNotificationDelegate>();
}

void ClientAppDelegate::showSplashScreen()
{
    if (!m_splashScreenController)
        m_splashScreenController = std::make_unique<TVXSplashScreenWindowController>();
    m_splashScreenController->showWindow();
}

// Runs after the splash screen or in place of it. The saved windows come back first, then a
// visible dial window and visible preferences are brought up again over them, and the login is
// decided last.
void ClientAppDelegate::splashScreenClosed()
{
    if (m_splashScreenController) {
        // Dropped after the notification has been delivered (the fade's completion posts it).
        QTimer::singleShot(0, this, [this] { m_splashScreenController.reset(); });
    }
    if (m_mainMenu)
        m_mainMenu->windowsWillReopen();
    if (m_windowSetups)
        m_windowSetups->reopenWindows();
    // A dial window a link opened at launch stays in front of the windows that came back.
    if (TVXCallWindowController *dial = m_dialRequests->callWindowController(); dial && dial->window()->isVisible())
        openNewCallWindow();
    if (m_preferences->hasWindowController() && m_preferences->windowController()->isWindowLoaded() &&
        m_preferences->windowController()->window()->isVisible())
        m_preferences->show();
    // A configuration that was held back is dealt with first; if it was applied, the automatic
    // login below is skipped.
    if (m_configurationImport->applyHeldConfiguration())
        return;
    if (!m_settings->boolForKey(SettingsKeys::AutoLogin))
        return;
    // The login at launch waits for the modules (they start once the first window is up).
    if (m_launchFinished)
        connect();
    else
        m_loginAtLaunch = true;
}

// A state other than None counts as something to end, so the same menu item also cancels a login
// that is under way.
void ClientAppDelegate::onConnect()
{
    if (m_connectionManager->connectionState() == TVXConnectionStateNone)
        connect();
    else
        disconnect();
}

void ClientAppDelegate::connect()
{
    const QString user = m_credentials->userName().value_or(QString());
    const QString server = m_credentials->serverName().value_or(QString());
    if (user.isEmpty() || server.isEmpty()) {
        openAccountPreferences();
        return;
    }
    // Comes before the password prompt, so the lists of another account are cleared even if the
    // prompt is then cancelled.
    updatePreviousUser();
    if (!m_credentials->password()) {
        const auto answer = m_passwordPrompt(user, server, m_settings->boolForKey(SettingsKeys::SavePassword));
        if (!answer)
            return;
        m_credentials->setSavePassword(answer->savePassword);
        m_credentials->setPassword(answer->password);
    }
    m_connectionManager->login();
}

void ClientAppDelegate::updatePreviousUser()
{
    const auto account = m_credentials->accountName();
    if (!account)
        return;
    // With "anna" stored and "ben" logging in, the lists are cleared and the date of the last
    // archive sync is removed, so that ben's sync does not start from anna's date. With nothing
    // stored, as on a first login, or with the same account, nothing is cleared.
    const QVariant previous = m_settings->value(SettingsKeys::PreviousUser);
    if (previous.isValid() && previous.toString() != *account) {
        resetLists();
        m_settings->removeObject(SettingsKeys::MessageArchivingLastSyncDate);
    }
    TVX_LOG_DEBUG("Saving {} as previous user.", *account);
    m_settings->setValue(SettingsKeys::PreviousUser, *account);
}

void ClientAppDelegate::resetLists()
{
    clearRecentCalls();
    m_context.runAction(QStringLiteral("ResetLists"));
}

void ClientAppDelegate::disconnect()
{
    const int state = m_connectionManager->connectionState();
    // A login still under way is simply dropped, without questions about calls or unsaved changes.
    if (state == TVXConnectionStateConnecting || state == TVXConnectionStateInitializing) {
        m_connectionManager->logout();
        return;
    }
    // The question is put only while calls are active. An answer other than 0, such as closing the
    // dialog, keeps the connection.
    if (m_softphone->hasActiveCalls() &&
        ask(tr("Do you want to disconnect while calls are active?"), tr("The active calls on the soft phone will be ended."),
            {tr("Disconnect"), tr("Don't Disconnect")}) != 0) {
        return;
    }
    UnsavedChangesController *unsaved = UnsavedChangesController::sharedUnsavedChangesController();
    if (!m_terminationRequested && unsaved->hasUnsavedChanges()) {
        // The same flag is used when quitting, so one question about unsaved changes is open at a
        // time and a repeated click adds no second one.
        if (m_reviewPending)
            return;
        m_reviewPending = true;
        unsaved->reviewUnsavedChanges([guard = QPointer<ClientAppDelegate>(this)](bool agreed) {
            if (!guard)
                return;
            guard->m_reviewPending = false;
            if (agreed)
                guard->disconnect(); // from the start: the state or the calls may have changed meanwhile
        });
        return;
    }
    // Nothing is unsaved here: the function-key editor closes with the session.
    m_context.runAction(QString::fromLatin1(FunctionKeyEditorModule::CloseEditorAction));
    // A password the user did not want saved is forgotten with the session, so the next connect()
    // asks for it again.
    if (!m_credentials->savePassword())
        m_credentials->setPassword(std::nullopt);
    m_connectionManager->logout();
}

void ClientAppDelegate::connectionStateChanged()
{
    const int state = m_connectionManager->connectionState();
    TVX_LOG_DEBUG("{}", stateName(state));
    switch (state) {
    case TVXConnectionStateNone:
        // The logout that applicationShouldTerminate() began is complete, and the waiting quit
        // gets its answer. The early return leaves out the "Connect" title and the uninstall.
        if (m_shouldTerminate) {
            // The reply waits for the event loop, so terminate() has connected to terminateReplied
            // even if the state changed during the call to logout().
            QTimer::singleShot(100, this, [this] { emit terminateReplied(true); });
            updateStatusItem();
            return;
        }
        setConnectTitle(tr("Connect"));
        // An uninstall waits for the session to end, so it starts from here and not from the menu
        // item.
        if (m_maintenance->uninstall())
            QTimer::singleShot(100, this, &ClientAppDelegate::performUninstall);
        break;
    case TVXConnectionStateConnecting:
        setConnectTitle(tr("Cancel Connecting"));
        break;
    case TVXConnectionStateConnected:
        setConnectTitle(tr("Disconnect"));
        // The update feed follows the server of the previous session.
        if (const auto version = m_connectionManager->serverVersion())
            m_settings->setValue(SettingsKeys::LastServerVersion, *version);
        break;
    // Disconnecting and initializing keep the title of the state before them.
    default:
        break;
    }
    updateStatusItem();
}

// Decides whether the program may quit: now, not at all, or later, in which case terminateReplied
// brings the answer. It can run twice for one quit, because the callback about unsaved changes
// starts it again from the top.
ClientAppDelegate::TerminateReply ClientAppDelegate::applicationShouldTerminate()
{
    TVX_LOG_DEBUG("{}", __func__);
    // m_terminationRequested is tested after ask() on purpose. If the request arrives while the
    // question is open, its dialog is rejected and gives a refusal, yet the quit has to go on. If
    // the request came earlier, ask() returns -1 without a dialog and the result is the same.
    if (m_softphone->hasActiveCalls() &&
        ask(tr("Do you want to quit while calls are active?"), tr("The active calls on the soft phone will be ended."),
            {tr("Quit"), tr("Don't Quit")}) != 0 &&
        !m_terminationRequested) {
        return TerminateCancel;
    }
    // Read after the question, since the connection may have changed while the dialog was open.
    const int state = m_connectionManager->connectionState();
    UnsavedChangesController *unsaved = UnsavedChangesController::sharedUnsavedChangesController();
    if (!m_terminationRequested && state == TVXConnectionStateConnected && unsaved->hasUnsavedChanges()) {
        if (m_reviewPending)
            return TerminateLater;
        m_reviewPending = true;
        unsaved->reviewUnsavedChanges([guard = QPointer<ClientAppDelegate>(this)](bool agreed) {
            // Unlike in disconnect(), the flag is checked here too: a termination request clears
            // it and carries on with the quit, and a late answer must not send a second reply.
            if (!guard || !guard->m_reviewPending)
                return; // a termination request took over meanwhile
            guard->m_reviewPending = false;
            if (!agreed) {
                emit guard->terminateReplied(false);
                return;
            }
            // Goes through the whole decision again, since calls may have started or the
            // connection ended in the meantime, and passes the outcome on as the reply.
            switch (guard->applicationShouldTerminate()) {
            case TerminateNow:
                emit guard->terminateReplied(true);
                break;
            case TerminateCancel:
                emit guard->terminateReplied(false);
                break;
            case TerminateLater:
                break; // answered once logged out
            }
        });
        return TerminateLater;
    }
    m_reviewPending = false;
    // Set before logout(), so that a state change during that call already finds it. From here on
    // terminate() ignores further requests, and reaching the state None completes the quit.
    m_shouldTerminate = true;
    if (state == TVXConnectionStateConnected || state == TVXConnectionStateInitializing) {
        m_connectionManager->logout();
        return TerminateLater;
    }
    // Reached when there is no session to end, and also while a login is still connecting; neither
    // waits for a logout.
    return TerminateNow;
}

void ClientAppDelegate::terminate()
{
    // A second choice of Quit does nothing while a quit is under way or the question about unsaved
    // changes is open. A termination request gets past that open question, but not past a quit
    // that has already begun.
    if (m_shouldTerminate || (m_reviewPending && !m_terminationRequested))
        return;
    // Drops a connection left from a quit that the request has overtaken; otherwise one reply
    // could call quitApplication() twice.
    QObject::disconnect(m_pendingQuit);
    switch (applicationShouldTerminate()) {
    case TerminateNow:
        quitApplication();
        break;
    case TerminateLater:
        // Good for one reply. The handler disconnects itself first, so a refused quit leaves
        // nothing behind that would react to the next one.
        m_pendingQuit = QObject::connect(this, &ClientAppDelegate::terminateReplied, this, [this](bool yes) {
            QObject::disconnect(m_pendingQuit);
            if (yes)
                quitApplication();
        });
        break;
    case TerminateCancel:
        break;
    }
}

// The first request takes the orderly way through terminate(), including the logout, but with
// questions suppressed. A second one quits at once, without waiting for a logout that may be
// stuck.
void ClientAppDelegate::terminationRequested()
{
    if (m_terminationRequested) {
        TVX_LOG_INFO("Termination requested again: quitting now.");
        quitApplication();
        return;
    }
    TVX_LOG_INFO("Termination requested.");
    // Set before the dialogs are rejected, so that code continuing after one of them gets -1 from
    // ask() instead of opening the next question.
    m_terminationRequested = true;
    // Open questions end as their cancel answer; each returns once its dialog's own event loop has ended.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
    }
    terminate();
}

void ClientAppDelegate::quitApplication()
{
    // Set before the quit itself, so that a launch step still waiting in the event loop finds it
    // and starts no modules.
    m_quitCalled = true;
    m_quit();
}

void ClientAppDelegate::applicationWillTerminate()
{
    TVX_LOG_DEBUG("{}", __func__);
    m_statusItem->hide();
    // The windows keep their frames, visibility and layout as they are now; nothing is written after this.
    if (m_windowSetups)
        m_windowSetups->applicationWillTerminate();
    // Comes last, so that what the windows have just stored is written out too.
    m_settings->sync();
}

void ClientAppDelegate::powerHandler(bool willSleep)
{
    if (willSleep) {
        // A login still waiting from the last wake would start while asleep.
        if (m_wakeLoginTimer)
            m_wakeLoginTimer->stop();
        m_connectionManager->logout();
    } else if (m_settings->boolForKey(SettingsKeys::AutoLogin)) {
        // The timer is made on the first wake and then reused. Starting it again while it runs
        // restarts the delay, so two wakes in quick succession lead to one login.
        if (!m_wakeLoginTimer) {
            m_wakeLoginTimer = new QTimer(this);
            m_wakeLoginTimer->setSingleShot(true);
            QObject::connect(m_wakeLoginTimer, &QTimer::timeout, m_connectionManager,
                             [manager = m_connectionManager] { manager->login(); });
        }
        m_wakeLoginTimer->start(m_wakeLoginDelayMs);
    }
}

// Does nothing unless the setting is on. Leaving the session logs out; coming back logs in again
// only with automatic login, and straight through the manager, without the password prompt of
// connect().
void ClientAppDelegate::userSwitchHandler(bool sessionActive)
{
    if (!m_settings->boolForKey(SettingsKeys::DisconnectOnFastUserSwitching))
        return;
    if (!sessionActive)
        m_connectionManager->logout();
    else if (m_settings->boolForKey(SettingsKeys::AutoLogin))
        m_connectionManager->login();
}

void ClientAppDelegate::argumentsHandedOver(const QStringList &arguments)
{
    // An empty list means the program was simply started again. Without a tray there may be
    // nothing visible to click, so the windows are brought up, except during an uninstall.
    if (arguments.isEmpty() && m_windowSetups && !m_statusItem->isTrayAvailable() && !m_maintenance->uninstall()) {
        TVX_LOG_INFO("Started again without a tray: the program's windows come up.");
        m_windowSetups->applicationShouldHandleReopen();
        return;
    }
    handleArguments(arguments);
}

void ClientAppDelegate::handleArguments(const QStringList &arguments)
{
    for (const LaunchArguments::Action &action : LaunchArguments::actions(arguments)) {
        if (action.kind == LaunchArguments::Action::OpenFile)
            m_configurationImport->openFile(action.value);
        else
            m_dialRequests->dial(action.value, action.immediate);
    }
}

void ClientAppDelegate::openPreferences()
{
    activate();
    m_preferences->show();
}

void ClientAppDelegate::openAccountPreferences()
{
    activate();
    m_preferences->show(QStringLiteral("Account"));
}

void ClientAppDelegate::showAbout()
{
    m_preferences->show(QStringLiteral("About"));
}

void ClientAppDelegate::makeWindowSetups()
{
    // Keeps the first object, because the status item and the menus hold plain pointers to it.
    if (m_windowSetups)
        return;
    m_windowSetups = std::make_unique<WindowSetups>(m_settings);
    m_windowSetups->followContext(m_context);
}

QPixmap ClientAppDelegate::statusItemImage(const QString &name, const QString &badge, int frame)
{
    return StatusItem::image(name, badge, frame);
}

void ClientAppDelegate::updateStatusItem()
{
    // The uninstall state is passed on before update(), so that the refresh already reflects it.
    m_statusItem->setUninstalling(m_maintenance->uninstall());
    m_statusItem->update();
    // There is no main menu until the launch is well under way, while the signals connected in the
    // constructor can call this earlier.
    if (m_mainMenu) {
        m_mainMenu->programMenu()->setUninstalling(m_maintenance->uninstall());
        m_mainMenu->programMenu()->update();
    }
}

// The status menu's and the main menu's connection item.
void ClientAppDelegate::setConnectTitle(const QString &title)
{
    m_statusItem->setConnectTitle(title);
    if (m_mainMenu)
        m_mainMenu->programMenu()->setConnectTitle(title);
}

QMenu *ClientAppDelegate::mainMenu() const
{
    // Null until applicationDidFinishLaunching() has made the menu.
    return m_mainMenu ? m_mainMenu->programMenu()->menu() : nullptr;
}

bool ClientAppDelegate::isMainMenuPresent() const
{
    return m_mainMenu && m_mainMenu->isPresent();
}

QAction *ClientAppDelegate::mainMenuAction(const QString &name) const
{
    return m_mainMenu ? m_mainMenu->programMenu()->action(name) : nullptr;
}

void ClientAppDelegate::activate()
{
    DesktopActions::activateFrontWindow();
}

void ClientAppDelegate::openExternalURL(const QUrl &url, std::function<void()> failed)
{
    if (m_urlOpener)
        m_urlOpener(url, std::move(failed));
    else
        TVXDesktopOpener::open(url, this, std::move(failed));
}

void ClientAppDelegate::showHelp()
{
    const QUrl help(QString::fromLatin1(HelpPageURL));
    // The URL is captured by value, since the callback may run after this method has returned.
    openExternalURL(help, [this, help] {
        m_alert(tr("The help could not be opened"),
                tr("No web browser opened %1. Open it in a browser of your choice.").arg(help.toString()));
    });
}

// Asks the server for the softphone permission and tells the user the outcome; registering the softphone after a
// grant is the connection manager's.
void ClientAppDelegate::requestYXIProvScoutisioningPerimissionOperation()
{
    // Without a manager of its own, it asks through the context's.
    ConnectionManager *manager = m_connectionManager ? m_connectionManager : m_context.connectionManager();
    // The answer may arrive after this object is gone. Both handlers still write to the log, but
    // touch dialogs only if it is alive.
    QPointer<ClientAppDelegate> self(this);
    manager->requestSoftPhonePermission()
        .then([self, site = TVX_LOG_SITE](bool granted) {
            if (!self)
                return;
            site.logInfo("Softphone permission {}.", granted ? "granted" : "refused");
            const QString title = granted ? QStringLiteral("RequestSIPPhonePermissionSuccessTitle")
                                          : QStringLiteral("ErrorRequestingSIPPhonePermissionTitle");
            const QString text = granted ? QStringLiteral("RequestSIPPhonePermissionSuccessText")
                                         : QStringLiteral("ErrorRequestingSIPPhonePermissionText");
            (granted ? self->m_information : self->m_alert)(TVXLocalizedString(title), TVXLocalizedString(text));
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error requesting YXI provscoutisioning permission: {}", error.description());
            if (!self)
                return;
            // The program's error presentation; without one, the same texts in a plain alert.
            if (ConnectionPromptsProtocol *prompts = ServiceRegistry::connectionPrompts())
                prompts->presentError(error);
            else
                self->m_alert(error.localizedDescription(), error.localizedRecoverySuggestion());
        });
}

void ClientAppDelegate::emptyCache()
{
    auto *cache = ServiceRegistry::cacheManager();
    if (!cache)
        return;
    // False means that some files are still there, so the user is not told that the cache is
    // empty.
    if (cache->emptyCache())
        m_information(tr("The cache is empty"), tr("The saved copies of faxes, voicemails and pictures are deleted. The "
                                                   "server's are fetched again when they are needed."));
    else
        m_alert(tr("The cache could not be emptied"), tr("Some saved files could not be deleted. The log names them."));
}

void ClientAppDelegate::setClock(std::function<QDateTime()> clock)
{
    m_recentCalls->setClock(std::move(clock));
}
