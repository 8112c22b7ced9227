#pragma once

#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "AccountPreferences.h"
#include "ConfigurationImport.h"
#include "DialRequests.h"
#include "KeyboardShortcuts.h"
#include "Maintenance.h"
#include "PreferencesWindowController.h"
#include "PrimaryPhoneMenu.h"
#include "RecentCalls.h"
#include "ShellPreferences.h"
#include "StatusItem.h"
#include "WindowSetups.h"
class CallManagerWindowsController;
class ClientContext;
class TVXCallWindowController;
class TVXVideoAndRemoteControlController;
class ConnectionManager;
class ConnectionNotificationsDelegate;
class CredentialsProtocol;
class GlobalShortcuts;
class MainMenu;
class MissedCallNotificationDelegate;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class ServerPreferences;
class SoftwareUpdater;
class TVXSplashScreenWindowController;
class TVXUserNotificationCenterDelegate;

class Maintenance;
class SoftphoneSwitch;
class Settings;

// The spine of the desktop program: start-up in order, login and logout, the reaction to connection states,
// sleep and session switching, and a quit that logs out first. The tray icon and menu (StatusItem), the recent
// calls (RecentCalls), the primary-phone menu (PrimaryPhoneMenu), the upkeep (Maintenance), the configuration file
// (ConfigurationImport), the keyboard shortcuts (KeyboardShortcuts) and the dial requests with the dial window
// (DialRequests) are parts of their own; the subsystems plug in through the program's context (ClientContext) as modules.
//
// Lives on the main thread.
class ClientAppDelegate : public QObject {
    Q_OBJECT
public:
    enum TerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };

    // Modal questions with the button Return presses, replaceable for tests: answers the index of the chosen button.
    using Question = std::function<int(const QString &title, const QString &text, const QStringList &buttons, int defaultButton)>;
    // The password prompt: the typed password and the save switch, or none when cancelled.
    struct PasswordAnswer {
        QString password;
        bool savePassword = false;
    };
    using PasswordPrompt = std::function<std::optional<PasswordAnswer>(const QString &user, const QString &server, bool save)>;

    ClientAppDelegate(ConnectionManager *connectionManager, CredentialsProtocol *credentials, Settings *settings,
                      QObject *parent = nullptr);
    ~ClientAppDelegate() override;

    void setQuestion(Question question) { m_question = std::move(question); }
    // The modal alert with an OK button, replaceable for tests.
    void setAlert(ConfigurationImport::Alert alert) { m_alert = std::move(alert); }
    // The modal notice with an OK button (good or neutral news), replaceable for tests.
    void setInformation(ConfigurationImport::Alert information) { m_information = std::move(information); }
    void setPasswordPrompt(PasswordPrompt prompt) { m_passwordPrompt = std::move(prompt); }
    // Opens the help, release pages and mailto: links (crash reports); the desktop's handler when unset.
    void setURLOpener(TVXDesktopOpener::Opener opener) { m_urlOpener = std::move(opener); }
    // Ends the application's event loop once a quit is agreed (QCoreApplication::quit unless set).
    void setApplicationQuit(std::function<void()> quit) { m_quit = std::move(quit); }
    // Delay before logging in again after wake (10 s), and the timer that waits it out while it runs.
    void setWakeLoginDelay(int msec) { m_wakeLoginDelayMs = msec; }
    QTimer *wakeLoginTimer() const { return m_wakeLoginTimer; }
    // The time recent calls are stamped with (the system clock unless set).
    void setClock(std::function<QDateTime()> clock);
    // Where the helper files are looked for (the system's places unless set).
    void setHelperFilesRoot(const QString &root) { m_maintenance->setHelperFilesRoot(root); }

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void showSplashScreen();
    void splashScreenClosed();
    TVXSplashScreenWindowController *splashScreenController() const { return m_splashScreenController.get(); }

    // Recent calls: kept in memory for the session, unique by number.
    void addRecentCallEntryWithNumber(const QString &number, const QString &name = {})
    {
        m_recentCalls->addRecentCallEntryWithNumber(number, name);
    }
    void addNameToRecentCallListEntryWithNumber(const QString &name, const QString &number)
    {
        m_recentCalls->addNameToRecentCallListEntryWithNumber(name, number);
    }
    void clearRecentCalls() { m_recentCalls->clearRecentCalls(); }
    const QList<RecentCallsEntry> &recentCalls() const { return m_recentCalls->recentCalls(); }
    // Fills the recent-calls submenu (each time it opens).
    void fillRecentCallsMenu(QMenu *menu) { m_recentCalls->fillRecentCallsMenu(menu); }
    // Fills the primary-phone submenu with the user's phones, the primary one checked (each time it opens).
    void fillPrimaryPhoneMenu(QMenu *menu) { m_primaryPhones->fillPrimaryPhoneMenu(menu); }
    // Asks the server to make phoneID the primary phone; a failure is logged.
    void setPrimaryPhoneWithID(const QString &phoneID) { m_primaryPhones->setPrimaryPhoneWithID(phoneID); }

    void onConnect();
    void connect();
    void disconnect();
    void updatePreviousUser();
    void resetLists();

    // Quit: answers now, cancels, or answers later through terminateReplied().
    TerminateReply applicationShouldTerminate();
    // Asks applicationShouldTerminate() and quits the application when (or once) it agrees.
    void terminate();
    // The system asks the program to end (SIGTERM, SIGINT): open questions end as their cancel answer, no
    // question is asked any more, and the program quits once logged out; a second request quits at once.
    void terminationRequested();
    // Whether the application's event loop was told to quit (main() then does not start it).
    bool quitCalled() const { return m_quitCalled; }
    // The launch's second half ran: the modules, the softphone, the dial window and the call windows started
    // once the first window was on screen.
    bool launchFinished() const { return m_launchFinished; }
    void applicationWillTerminate();
    bool shouldTerminate() const { return m_shouldTerminate; }

    // Sleep and wake, session switching (logind).
    void powerHandler(bool willSleep);
    void userSwitchHandler(bool sessionActive);

    // Configuration file (ConfigurationImport).
    bool openFile(const QString &path) { return m_configurationImport->openFile(path); }
    bool replaceConfigurationWithValuesFromDictionary(const QVariantMap &dictionary)
    {
        return m_configurationImport->replaceConfigurationWithValuesFromDictionary(dictionary);
    }
    std::optional<QVariantMap> configOpenedAtApplicationLaunch() const
    {
        return m_configurationImport->configOpenedAtApplicationLaunch();
    }
    // Arguments handed over by a second instance or given at launch: configuration files and tel:/callto: URLs
    // (LaunchArguments).
    void handleArguments(const QStringList &arguments);
    // A second instance handed its arguments over. With none, and no tray to click, it stands for the click on the
    // program's icon: the windows come up (or the quick access bar window with the main menu).
    void argumentsHandedOver(const QStringList &arguments);

    // The preferences window: on the pane it showed last, on the Account pane, on the About pane.
    void openPreferences();
    void openAccountPreferences();
    void showAbout();
    // Made on first use and kept.
    PreferencesWindowController *preferencesWindowController() { return m_preferences->windowController(); }
    // The Account pane once the preferences window is loaded.
    AccountPreferences *accountPreferences() const { return m_preferences->accountPreferences(); }
    // One window per call, from the end of the launch on.
    CallManagerWindowsController *callManagerWindowsController() const { return m_callManagerWindowsController.get(); }
    // The dial window: made at the end of the launch; New Call…, Recent Calls, Dial Selected Text and links end there.
    void setupCallWindowController() { m_dialRequests->setupCallWindowController(); }
    TVXCallWindowController *callWindowController() const { return m_dialRequests->callWindowController(); }
    // Shows the video sidebar while the softphone sends video (made at launch).
    TVXVideoAndRemoteControlController *videoAndRemoteControlController() const
    {
        return m_videoAndRemoteControlController.get();
    }
    // Answers the desktop notifications of missed calls (the call windows' module makes it).
    MissedCallNotificationDelegate *missedCallNotificationDelegate() const;
    // The desktop notification centre's delegate, routing missed calls to the delegate above (made at launch).
    TVXUserNotificationCenterDelegate *userNotificationCenterDelegate() const { return m_userNotificationCenterDelegate.get(); }
    QString connectMenuTitle() const { return m_statusItem->connectTitle(); }
    QString statusItemToolTip() const { return m_statusItem->shownToolTip(); }
    QMenu *statusMenu() const { return m_statusItem->menu(); }
    // The status menu's action with this object name ("onConnect", "openNewCallWindow", ...).
    QAction *statusMenuAction(const QString &name) const { return m_statusItem->action(name); }
    // The main menu on the quick access bar window (made at launch), and whether the bar window carries it now.
    QMenu *mainMenu() const;
    bool isMainMenuPresent() const;
    QAction *mainMenuAction(const QString &name) const;
    // Where the desktop's tray is looked for (tests); before the launch.
    void setTrayProbe(std::function<bool()> probe) { m_statusItem->setTrayProbe(std::move(probe)); }
    // Looks for the tray again now (as the desktop's word of a change does).
    void checkTray() { m_statusItem->checkTray(); }

    // Status item: the image by name ("menu-icon", "menu-icon-orange", "menu-icon-offline") and the badge.
    QString statusItemImageName() const { return m_statusItem->imageName(); }
    QString badgeLabel() const { return m_statusItem->badgeLabel(); }
    QIcon statusItemIcon() const { return m_statusItem->icon(); }
    // The image; a badge label is drawn on it, and an animation frame (1 to 7) adds the chat mark.
    static QPixmap statusItemImage(const QString &name, const QString &badge = {}, int frame = 0);

    // Unread chat messages animate the status item: seven frames every 32 ticks of 0.33 s while any are unread.
    void chatNewMessagesCountChanged(int count) { m_statusItem->chatNewMessagesCountChanged(count); }
    void startDockIconAnimation() { m_statusItem->startAnimation(); }
    void stopDockIconAnimation() { m_statusItem->stopAnimation(); }
    void dockIconAnimationTimerFired() { m_statusItem->animationTimerFired(); }
    bool isDockIconAnimating() const { return m_statusItem->isAnimating(); }
    // 0: the normal image; 1 to 7: an animation frame.
    int dockIconAnimationFrame() const { return m_statusItem->animationFrame(); }

    // Menu and shortcut actions.
    void openNewCallWindow() { m_shortcuts->openNewCallWindow(); }
    void acceptCall() { m_shortcuts->acceptCall(); }
    void hangupCall() { m_shortcuts->hangupCall(); }
    void searchFunctionKeys() { m_shortcuts->searchFunctionKeys(); }
    void dialSelectedText() { m_dialRequests->dialSelectedText(); }
    void showHelp();
    // The tray's "Request Softphone Permission": asks the server, then an alert of the outcome (or the error).
    void requestYXIProvScoutisioningPerimissionOperation();
    void emptyCache();
    void checkForUpdates() { m_maintenance->checkForUpdates(); }
    GlobalShortcuts *globalShortcuts() const { return m_shortcuts->globalShortcuts(); }
    // The feature windows, the quick access bar window and window setups (made at launch).
    WindowSetups *windowSetups() const { return m_windowSetups.get(); }

    // Software update and helper files.
    void setupUpdateFeedURL() { m_maintenance->setupUpdateFeedURL(); }
    SoftwareUpdater *updater() const { return m_maintenance->updater(); }
    bool needsInstall() const { return m_maintenance->needsInstall(); }
    void askInstallHelperFiles() { m_maintenance->askInstallHelperFiles(); }

    // Uninstall: asks, logs out when connected, then removes the program's files and settings and quits.
    void onDeinstall() { m_maintenance->onDeinstall(); }
    void performUninstall() { m_maintenance->performUninstall(); }
    bool uninstall() const { return m_maintenance->uninstall(); }

signals:
    // The pending quit (TerminateLater) is answered.
    void terminateReplied(bool terminate);
    // A tel:/callto: URL asks to dial number; immediate only after the user confirmed an immediate-dial URL.
    void dialRequested(const QString &number, bool immediate);
    // The dial window and the function-key search are asked for (their windows answer).
    void newCallWindowRequested();
    void functionKeySearchRequested();
    // The first window is up: the modules start next (what the first window did not need comes now).
    void modulesWillStart();

private:
    void makeWindowSetups();
    // Runs finishLaunching() once the first window shown is on screen (at the latest after FirstWindowDeadlineMs).
    void finishLaunchingOnceAWindowShows();
    // What the first window does not need: the modules, the login at launch, the softphone, the call windows.
    void finishLaunching();
    void startFunctionKeys();
    void connectionStateChanged();
    void setConnectTitle(const QString &title);
    StatusItem::Actions statusMenuActions();
    void updateStatusItem();
    void activate();
    // Hands url to the desktop (or the opener set for tests); failed() when nothing took it.
    void openExternalURL(const QUrl &url, std::function<void()> failed);
    // The modal question; answers -1 without asking once termination was requested.
    int ask(const QString &title, const QString &text, const QStringList &buttons, int defaultButton = 0);
    void quitApplication();

    ClientContext &m_context;
    ConnectionManager *m_connectionManager;
    CredentialsProtocol *m_credentials;
    Settings *m_settings;
    std::unique_ptr<ConnectionNotificationsDelegate> m_connectionManagerDelegate;
    std::unique_ptr<TVXUserNotificationCenterDelegate> m_userNotificationCenterDelegate;
    std::unique_ptr<CallManagerWindowsController> m_callManagerWindowsController;
    std::unique_ptr<DialRequests> m_dialRequests;
    std::unique_ptr<TVXVideoAndRemoteControlController> m_videoAndRemoteControlController;
    Question m_question;
    ConfigurationImport::Alert m_alert;
    ConfigurationImport::Alert m_information;
    PasswordPrompt m_passwordPrompt;
    TVXDesktopOpener::Opener m_urlOpener;
    std::function<void()> m_quit;
    RecentCalls *m_recentCalls = nullptr;
    PrimaryPhoneMenu *m_primaryPhones = nullptr;
    Maintenance *m_maintenance = nullptr;
    SoftphoneSwitch *m_softphone = nullptr;
    StatusItem *m_statusItem = nullptr;
    MainMenu *m_mainMenu = nullptr;
    int m_wakeLoginDelayMs = 10000;
    QTimer *m_wakeLoginTimer = nullptr;
    bool m_shouldTerminate = false;
    bool m_terminationRequested = false;
    bool m_quitCalled = false;
    static constexpr int FirstWindowDeadlineMs = 1000;
    bool m_launchFinished = false;
    // The login at launch waits for finishLaunching().
    bool m_loginAtLaunch = false;
    ConfigurationImport *m_configurationImport = nullptr;
    KeyboardShortcuts *m_shortcuts = nullptr;
    ShellPreferences *m_preferences = nullptr;
    // A review of unsaved changes started by a quit or a logout is running.
    bool m_reviewPending = false;
    QMetaObject::Connection m_pendingQuit;
    std::unique_ptr<TVXSplashScreenWindowController> m_splashScreenController;
    std::unique_ptr<WindowSetups> m_windowSetups;
};
