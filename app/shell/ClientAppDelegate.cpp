#include "ClientAppDelegate.h"

#include "AboutPreferences.h"
#include "AccountPreferences.h"
#include "CacheManagerProtocol.h"
#include "CallController.h"
#include "CallManagerPreferences.h"
#include "CallManagerWindowsController.h"
#include "CallVideoServices.h"
#include "ConfigurationFile.h"
#include "ConnectionManager.h"
#include "ConnectionNotificationsDelegate.h"
#include "CrashReporter.h"
#include "Credentials.h"
#include "CredentialsProtocol.h"
#include "EventPreferences.h"
#include "GeneralPreferences.h"
#include "GlobalShortcuts.h"
#include "HelperFiles.h"
#include "Keychain.h"
#include "LaunchArguments.h"
#include "Log.h"
#include "LoginItems.h"
#include "MissedCallNotificationDelegate.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "PlaceCall.h"
#include "RemoteControlEvent.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SoftPhonePreferences.h"
#include "SoftphoneServices.h"
#include "SoftwareUpdater.h"
#include "TVXAlertSound.h"
#include "TVXAskForPasswordAlert.h"
#include "TVXCallWindowController.h"
#include "TVXDialViewController.h"
#include "TVXConsultTabFunctionKeys.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeysWindowController.h"
#include "TVXQABButtonsViewController.h"
#include "TVXQABStatusViewController.h"
#include "TVXQuickAccessBarWindowController.h"
#include "TVXRinger.h"
#include "TVXSIPCall.h"
#include "TVXSIPController.h"
#include "TVXSplashScreenWindowController.h"
#include "TVXTheme.h"
#include "TVXUserNotificationController.h"
#include "TVXVideoAndRemoteControlController.h"
#include "UnsavedChangesController.h"
#include "UserDataViewController.h"
#include "WindowSetups.h"
#include "XMPPYXPModulePromises.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

namespace {

int modalQuestion(const QString &title, const QString &text, const QStringList &buttons)
{
    QMessageBox box(QMessageBox::Warning, title, title);
    box.setInformativeText(text);
    QList<QAbstractButton *> added;
    for (const QString &button : buttons)
        added.append(box.addButton(button, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.exec();
    return int(added.indexOf(box.clickedButton()));
}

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

// A menu opened by a mouse press (the tray's right-click) ignores the release of that same click: at a screen
// edge the menu can open under the pointer, and the release would choose whatever item landed there.
class OpeningClickGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            m_pending = QGuiApplication::mouseButtons() != Qt::NoButton;
            break;
        case QEvent::Hide:
        case QEvent::MouseButtonPress: // a click of its own inside the menu counts
            m_pending = false;
            break;
        case QEvent::MouseButtonRelease:
            if (m_pending) {
                m_pending = false;
                TVX_LOG_DEBUG("The menu ignores the release of the click that opened it.");
                return true;
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_pending = false;
};

// The product's online help.
constexpr const char *HelpPageURL = "https://www.tolvanex.com/help/linux-client";

const char *stateName(int state)
{
    static constexpr const char *names[] = {"TVXConnectionStateNone", "TVXConnectionStateConnecting",
                                            "TVXConnectionStateConnected", "TVXConnectionStateDisconnecting",
                                            "TVXConnectionStateInitializing"};
    return state >= 0 && state < 5 ? names[state] : "unknown";
}

} // namespace

ClientAppDelegate::ClientAppDelegate(ConnectionManager *connectionManager, CredentialsProtocol *credentials, Settings *settings,
                                     QObject *parent)
    : QObject(parent), m_connectionManager(connectionManager), m_credentials(credentials), m_settings(settings),
      m_question(modalQuestion), m_passwordPrompt(askForPassword), m_quit(QCoreApplication::quit), m_connectTitle(tr("Connect"))
{
}

ClientAppDelegate::~ClientAppDelegate()
{
    // The function keys' hooks call back into this delegate: none may outlive it.
    TVXDialViewController::setRecentCallRecorder({});
    TVXDialViewController::setRedialMenuFiller({});
    TVXQABStatusViewController::setPrimaryPhoneMenuFiller({});
    TVXQABButtonsViewController::setWindowToggler({});
    m_callManagerWindowsController.reset();
    m_callWindowController.reset();
    m_videoAndRemoteControlController.reset();
    m_windowSetups.reset();
    m_preferencesWindowController.reset();
    if (m_connectionManager && m_connectionManager->delegate() == m_connectionManagerDelegate.get())
        m_connectionManager->setDelegate(nullptr);
}

int ClientAppDelegate::ask(const QString &title, const QString &text, const QStringList &buttons)
{
    if (m_terminationRequested) {
        TVX_LOG_DEBUG("Not asking while quitting: {}", title);
        return -1;
    }
    TVX_LOG_DEBUG("Asking: {}", title);
    return m_question(title, text, buttons);
}

void ClientAppDelegate::applicationWillFinishLaunching()
{
    // Logging: the system log gets errors and warnings; the debug file follows DebugEnabled.
    Log::attachSystemLog(Log::Level::Warning);
    Log::followDebugSetting(m_settings);
    TVX_LOG_INFO("Starting {} {}", QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
    // Every window draws in the theme; the chat's alert sounds come from the ringer's sound folders.
    TVXRegisterThemeImages();
    TVXApplyTheme();
    TVXAlertSound::setSoundFolderProvider(TVXRinger::soundFolders);
    setupUpdateFeedURL();
}

void ClientAppDelegate::applicationDidFinishLaunching()
{
    SettingsKeys::setupUserDefaults(m_settings);
    CrashReporter::install(
        m_settings,
        [this](const QString &title, const QString &text, const QStringList &buttons) { return ask(title, text, buttons); },
        m_urlOpener);
    // A termination request during a question at launch ends the launch.
    if (m_shouldTerminate)
        return;
    // The single-instance check runs before this (main), so nothing here starts in a second instance.
    SettingsKeys::updateSettings(m_settings);
    syncLoginItem();
    if (!m_windowSetups)
        m_windowSetups = std::make_unique<WindowSetups>(m_settings);
    setupStatusItem();
    QObject::connect(m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKeys::UseBlackIcon))
            updateStatusItem();
        else if (key == QLatin1String(SettingsKeys::CallWindowShortcut))
            updateNewCallShortcut();
    });

    // The desktop notifications: this first read makes the controller and its providers; the centre's delegate
    // routes missed calls to the delegate that calls back.
    m_missedCallNotificationDelegate = std::make_unique<MissedCallNotificationDelegate>();
    m_missedCallNotificationDelegate->setPlaceCall(CallPlacing::shared());
    UserNotificationControllerProtool *notifications = ServiceRegistry::userNotificationController();
    MissedCallNotificationDelegate *missedCalls = m_missedCallNotificationDelegate.get();
    m_userNotificationCenterDelegate =
        std::make_unique<TVXUserNotificationCenterDelegate>(TVXUserNotificationCenterDelegate::Routes{
            {TVXUserNotificationTypeMissedCall,
             {[missedCalls](const DesktopNotification &n) {
                  return missedCalls->userNotificationCenterShouldPresentNotification(nullptr, n.content());
              },
              [missedCalls](const DesktopNotification &n) {
                  missedCalls->userNotificationCenterDidActivateNotification(nullptr, n.content());
              }}}});
    if (auto *controller = dynamic_cast<TVXUserNotificationController *>(notifications))
        controller->center()->setDelegate(m_userNotificationCenterDelegate->asCenterDelegate());
    m_connectionManagerDelegate = std::make_unique<ConnectionNotificationsDelegate>(notifications);
    m_connectionManager->setDelegate(m_connectionManagerDelegate.get());
    // The REST facade follows the connection state from now on.
    ServiceRegistry::restAPI();
    QObject::connect(m_connectionManager, &ConnectionManager::connectionStateChanged, this,
                     &ClientAppDelegate::connectionStateChanged);
    // The voicemail count arrives with the login data.
    QObject::connect(m_connectionManager, &ConnectionManager::loginDataChanged, this, &ClientAppDelegate::updateStatusItem);
    updateNewCallShortcut();
    bindGlobalShortcuts();

    if (!m_settings->contains(SettingsKeys::AutoStart))
        askAutoStart();
    if (m_shouldTerminate)
        return;
    if (needsInstall()) {
        if (QFileInfo::exists(HelperFiles::locations(m_helperFilesRoot).installerPackage))
            QTimer::singleShot(0, this, &ClientAppDelegate::askInstallHelperFiles);
        else
            TVX_LOG_INFO("The helper files are missing or older, and no installer package ships with this program.");
    }
    if (m_settings->stringForKey(SettingsKeys::UserName).isEmpty())
        openAccountPreferences();
    LoginItems::setupDesktopEntry(QCoreApplication::applicationFilePath());
    LoginItems::setupLaunchAgent(QCoreApplication::applicationFilePath());

    observeSoftphone();
    // Busylight, key module, browser and script controllers come from the service registry's factories as their
    // subsystems install them; the video sidebar follows the registry's softphone.
    auto *softphone = dynamic_cast<SIPControllerServices *>(ServiceRegistry::sipController());
    m_videoAndRemoteControlController = std::make_unique<TVXVideoAndRemoteControlController>(
        RemoteControl::module(), SoftphoneVideo::shared(), softphone ? softphone->controller() : nullptr);
    // Before the login at launch, so that the first login already fetches the calls and the function keys.
    createCallModel();
    startFunctionKeys();
    m_launched = true;
    NotificationCenter::defaultCenter()->addObserver(this,
                                                     QString::fromLatin1(TVXSplashScreenWindowController::ClosedNotification),
                                                     [this](const auto &) { splashScreenClosed(); });
    if (m_settings->boolForKey(SettingsKeys::SplashScreen))
        QTimer::singleShot(0, this, &ClientAppDelegate::showSplashScreen);
    else
        splashScreenClosed();
    setupCallWindowController();
    // The call windows follow the call model from here on.
    m_callManagerWindowsController = std::make_unique<CallManagerWindowsController>(m_settings);
}

void ClientAppDelegate::setupCallWindowController()
{
    if (m_callWindowController)
        return;
    TVXCallWindowController::setDialFieldFactory([] {
        auto *dial = new TVXDialViewController;
        dial->setRedialButtonHidden(true);
        dial->setVerticalOffset(3.5);
        return TVXCallWindowController::DialField{dial, dial->searchField(), [dial] { dial->dial(); }};
    });
    // The call windows' conference and consultation tabs offer the user's function keys.
    TVXInstallConsultTabFunctionKeys();
    m_callWindowController = std::make_unique<TVXCallWindowController>();
    m_callWindowController->setRecentCallRecorder([this](const QString &number) { addRecentCallEntryWithNumber(number); });
    QObject::connect(this, &ClientAppDelegate::dialRequested, m_callWindowController.get(), &TVXCallWindowController::showNumber);
    QObject::connect(this, &ClientAppDelegate::newCallWindowRequested, m_callWindowController.get(),
                     &TVXCallWindowController::showWindow);
}

// The call model lives from launch to the end of the process, whether or not a window shows it: it keeps the
// calls, rings, tracks missed calls and fetches the known calls again after each login.
void ClientAppDelegate::createCallModel()
{
    TVX_LOG_INFO("Starting call control");
    // The call model places its calls (a call back from a missed-call notification, say) the call window's way.
    if (auto *calls = dynamic_cast<CallController *>(ServiceRegistry::callController()))
        calls->setPlaceCall(CallPlacing::shared());
    ServiceRegistry::conferenceCallController();
    ServiceRegistry::ccbsCallController();
}

// The function keys follow the connection from launch on; their window opens from the View menu and for the
// function-key search shortcut, with its search field focused.
void ClientAppDelegate::startFunctionKeys()
{
    TVX_LOG_INFO("Starting function keys");
    TVXFunctionKeyController::shared();
    const QString identifier = QString::fromLatin1(TVXFunctionKeysWindowController::Identifier);
    m_windowSetups->registerWindow({identifier, QStringLiteral("FunctionKeysWindow"), tr("Function Keys"),
                                    [] { return new TVXFunctionKeysWindowController; }});
    QObject::connect(this, &ClientAppDelegate::functionKeySearchRequested, this, [this, identifier] {
        if (auto *window = qobject_cast<TVXFunctionKeysWindowController *>(m_windowSetups->window(identifier))) {
            window->showWithSearchFieldFocused();
            TVX_LOG_INFO("The function-keys window shows with its search field focused.");
        }
    });

    // The quick access bar is the bar window's content; its parts reach the shell through these.
    TVXQuickAccessBarWindowController::setQuickAccessBarViewFactory(&TVXQuickAccessBarViewController::makeBar);
    TVXDialViewController::setRecentCallRecorder(
        [this](const QString &number, const QString &name) { addRecentCallEntryWithNumber(number, name); });
    TVXDialViewController::setRedialMenuFiller([this](QMenu *menu) { fillRecentCallsMenu(menu); });
    TVXQABStatusViewController::setPrimaryPhoneMenuFiller([this](QMenu *menu) { fillPrimaryPhoneMenu(menu); });
    TVXQABButtonsViewController::setWindowToggler([this](const QString &window) {
        for (const WindowSetups::Registration &r : m_windowSetups->registrations())
            if (r.identifier == window) {
                m_windowSetups->toggleWindow(window);
                return;
            }
        TVX_LOG_INFO("The window {} is not part of this build.", window);
    });
}

void ClientAppDelegate::syncLoginItem()
{
    if (m_settings->boolForKey(SettingsKeys::AutoStart))
        LoginItems::addToLoginItems(QCoreApplication::applicationFilePath());
    else
        LoginItems::removeFromLoginItems();
}

void ClientAppDelegate::askAutoStart()
{
    const int answer = ask(tr("Would you like to start Tolvanex Client automatically when you log in?"),
                           tr("Click “Open automatically” if you want Tolvanex Client to open automatically every time "
                              "you log in."),
                           {tr("Open Automatically"), tr("Only Open Manually")});
    if (answer < 0)
        return; // not answered (the program is quitting): asked again at the next launch
    m_settings->setValue(SettingsKeys::AutoStart, answer == 0);
    syncLoginItem();
}

void ClientAppDelegate::showSplashScreen()
{
    if (!m_splashScreenController)
        m_splashScreenController = std::make_unique<TVXSplashScreenWindowController>();
    m_splashScreenController->showWindow();
}

void ClientAppDelegate::splashScreenClosed()
{
    if (m_splashScreenController) {
        // Dropped after the notification has been delivered (the fade's completion posts it).
        QTimer::singleShot(0, this, [this] { m_splashScreenController.reset(); });
    }
    if (m_windowSetups)
        m_windowSetups->reopenWindows();
    if (m_preferencesWindowController && m_preferencesWindowController->isWindowLoaded() &&
        m_preferencesWindowController->window()->isVisible())
        m_preferencesWindowController->showWindow();
    if (m_configOpenedAtLaunch) {
        const QVariantMap config = *m_configOpenedAtLaunch;
        m_configOpenedAtLaunch.reset();
        if (replaceConfigurationWithValuesFromDictionary(config))
            return;
    }
    if (m_settings->boolForKey(SettingsKeys::AutoLogin))
        connect();
}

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
}

void ClientAppDelegate::addRecentCallEntryWithNumber(const QString &number, const QString &name)
{
    if (number.isEmpty())
        return;
    auto it = std::find_if(m_recentCalls.begin(), m_recentCalls.end(),
                           [&](const RecentCallsEntry &entry) { return entry.phoneNumber == number; });
    if (it != m_recentCalls.end())
        it->callDate = m_clock();
    else
        it = m_recentCalls.insert(m_recentCalls.end(), RecentCallsEntry{m_clock(), {}, number});
    if (!name.isEmpty())
        it->name = name;
    updateStatusItem();
}

void ClientAppDelegate::addNameToRecentCallListEntryWithNumber(const QString &name, const QString &number)
{
    if (number.isEmpty() || name.isEmpty())
        return;
    for (RecentCallsEntry &entry : m_recentCalls)
        if (entry.phoneNumber == number)
            entry.name = name;
}

void ClientAppDelegate::clearRecentCalls()
{
    m_recentCalls.clear();
    updateStatusItem();
}

void ClientAppDelegate::fillRecentCallsMenu(QMenu *menu)
{
    menu->clear();
    if (m_recentCalls.isEmpty()) {
        menu->addAction(tr("No Recent Calls"))->setEnabled(false);
        return;
    }
    QList<RecentCallsEntry> sorted = m_recentCalls;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RecentCallsEntry &a, const RecentCallsEntry &b) { return a.callDate > b.callDate; });
    for (const RecentCallsEntry &entry : sorted) {
        const QString title =
            entry.name.isEmpty() ? entry.phoneNumber : QStringLiteral("%1 (%2)").arg(entry.name, entry.phoneNumber);
        menu->addAction(title, this, [this, number = entry.phoneNumber] { emit dialRequested(number, true); });
    }
    menu->addSeparator();
    menu->addAction(tr("Clear Menu"), this, [this] { clearRecentCalls(); });
}

void ClientAppDelegate::fillPrimaryPhoneMenu(QMenu *menu)
{
    menu->clear();
    const QString primary = m_connectionManager->primaryPhone();
    for (const QString &phone : m_connectionManager->phones()) {
        QAction *item = menu->addAction(phone, this, [this, phone] { setPrimaryPhoneWithID(phone); });
        item->setCheckable(true);
        item->setChecked(phone == primary);
    }
    if (menu->isEmpty())
        menu->addAction(tr("No Phones"))->setEnabled(false);
}

void ClientAppDelegate::setPrimaryPhoneWithID(const QString &phoneID)
{
    XMPPYXPModulePromises(ServiceRegistry::yxpModule()).setPrimaryPhone(phoneID).catchError([](const Error &error) {
        TVX_LOG_ERROR("Error setting primary phone: {}", error.description());
    });
}

void ClientAppDelegate::observeSoftphone()
{
    if (auto *softphone = dynamic_cast<SIPControllerServices *>(ServiceRegistry::sipController())) {
        QObject::connect(softphone->controller(), &TVXSIPController::accountStatusChanged, this,
                         &ClientAppDelegate::softphoneAccountStatusChanged, Qt::QueuedConnection);
    }
    QObject::connect(m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKeys::SIPEnabled))
            softphoneSwitchChanged();
    });
    softphoneSwitchChanged();
}

void ClientAppDelegate::softphoneAccountStatusChanged(int status)
{
    if (status != 200 || !m_settings->boolForKey(SettingsKeys::SelectSoftPhoneAsPrimaryPhoneOnLogin))
        return;
    const auto *softphone = dynamic_cast<SIPCallControlProtocol *>(ServiceRegistry::sipController());
    const std::optional<QString> user = softphone ? softphone->userName() : std::nullopt;
    if (user)
        setPrimaryPhoneWithID(QStringLiteral("SIP/") + *user);
}

void ClientAppDelegate::softphoneSwitchChanged()
{
    SIPControllerProtocol *softphone = ServiceRegistry::sipController();
    if (m_settings->boolForKey(SettingsKeys::SIPEnabled)) {
        TVX_LOG_DEBUG("Soft phone enabled.");
        if (m_connectionManager->connectionState() == TVXConnectionStateConnected) {
            m_connectionManager->connectSoftPhone().catchError(
                [](const Error &error) { TVX_LOG_ERROR("Error connecting the soft phone: {}", error.description()); });
        }
        if (auto *services = dynamic_cast<SIPControllerServices *>(softphone))
            services->controller()->updateDevices();
    } else {
        TVX_LOG_DEBUG("Soft phone disabled.");
        if (softphone)
            softphone->disconnect();
    }
}

bool ClientAppDelegate::softphoneHasActiveCalls() const
{
    const auto *softphone = dynamic_cast<SIPCallControlProtocol *>(ServiceRegistry::sipController());
    return softphone && !softphone->activeCalls().isEmpty();
}

void ClientAppDelegate::disconnect()
{
    const int state = m_connectionManager->connectionState();
    if (state == TVXConnectionStateConnecting || state == TVXConnectionStateInitializing) {
        m_connectionManager->logout();
        return;
    }
    if (softphoneHasActiveCalls() &&
        ask(tr("Do you want to disconnect while calls are active?"), tr("The active calls on the soft phone will be ended."),
            {tr("Disconnect"), tr("Don't Disconnect")}) != 0) {
        return;
    }
    UnsavedChangesController *unsaved = UnsavedChangesController::sharedUnsavedChangesController();
    if (!m_terminationRequested && unsaved->hasUnsavedChanges()) {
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
        if (m_shouldTerminate) {
            QTimer::singleShot(100, this, [this] { emit terminateReplied(true); });
            updateStatusItem();
            return;
        }
        m_connectTitle = tr("Connect");
        if (m_uninstall)
            QTimer::singleShot(100, this, &ClientAppDelegate::performUninstall);
        break;
    case TVXConnectionStateConnecting:
        m_connectTitle = tr("Cancel Connecting");
        break;
    case TVXConnectionStateConnected:
        m_connectTitle = tr("Disconnect");
        // The update feed follows the server of the previous session.
        if (const auto version = m_connectionManager->serverVersion())
            m_settings->setValue(SettingsKeys::LastServerVersion, *version);
        break;
    default:
        break;
    }
    updateStatusItem();
}

QString ClientAppDelegate::connectMenuTitle() const
{
    return m_connectTitle;
}

ClientAppDelegate::TerminateReply ClientAppDelegate::applicationShouldTerminate()
{
    TVX_LOG_DEBUG("{}", __func__);
    if (softphoneHasActiveCalls() &&
        ask(tr("Do you want to quit while calls are active?"), tr("The active calls on the soft phone will be ended."),
            {tr("Quit"), tr("Don't Quit")}) != 0 &&
        !m_terminationRequested) {
        return TerminateCancel;
    }
    const int state = m_connectionManager->connectionState();
    UnsavedChangesController *unsaved = UnsavedChangesController::sharedUnsavedChangesController();
    if (!m_terminationRequested && state == TVXConnectionStateConnected && unsaved->hasUnsavedChanges()) {
        if (m_reviewPending)
            return TerminateLater;
        m_reviewPending = true;
        unsaved->reviewUnsavedChanges([guard = QPointer<ClientAppDelegate>(this)](bool agreed) {
            if (!guard || !guard->m_reviewPending)
                return; // a termination request took over meanwhile
            guard->m_reviewPending = false;
            if (!agreed) {
                emit guard->terminateReplied(false);
                return;
            }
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
    m_shouldTerminate = true;
    if (state == TVXConnectionStateConnected || state == TVXConnectionStateInitializing) {
        m_connectionManager->logout();
        return TerminateLater;
    }
    return TerminateNow;
}

void ClientAppDelegate::terminate()
{
    if (m_shouldTerminate || (m_reviewPending && !m_terminationRequested))
        return;
    QObject::disconnect(m_pendingQuit);
    switch (applicationShouldTerminate()) {
    case TerminateNow:
        quitApplication();
        break;
    case TerminateLater:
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

void ClientAppDelegate::terminationRequested()
{
    if (m_terminationRequested) {
        TVX_LOG_INFO("Termination requested again: quitting now.");
        quitApplication();
        return;
    }
    TVX_LOG_INFO("Termination requested.");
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
    m_quitCalled = true;
    m_quit();
}

void ClientAppDelegate::applicationWillTerminate()
{
    TVX_LOG_DEBUG("{}", __func__);
    if (m_statusItem)
        m_statusItem->hide();
    // The windows keep their frames, visibility and layout as they are now; nothing is written after this.
    if (m_windowSetups)
        m_windowSetups->applicationWillTerminate();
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
        if (!m_wakeLoginTimer) {
            m_wakeLoginTimer = new QTimer(this);
            m_wakeLoginTimer->setSingleShot(true);
            QObject::connect(m_wakeLoginTimer, &QTimer::timeout, m_connectionManager,
                             [manager = m_connectionManager] { manager->login(); });
        }
        m_wakeLoginTimer->start(m_wakeLoginDelayMs);
    }
}

void ClientAppDelegate::userSwitchHandler(bool sessionActive)
{
    if (!m_settings->boolForKey(SettingsKeys::DisconnectOnFastUserSwitching))
        return;
    if (!sessionActive)
        m_connectionManager->logout();
    else if (m_settings->boolForKey(SettingsKeys::AutoLogin))
        m_connectionManager->login();
}

bool ClientAppDelegate::openFile(const QString &path)
{
    TVX_LOG_DEBUG("{} filename: {}", __func__, path);
    const auto result = ConfigurationFile::read(path);
    if (!result.dictionary) {
        TVX_LOG_ERROR("Error parsing config file '{}': {}", path, result.error);
        return false;
    }
    if (m_launched)
        replaceConfigurationWithValuesFromDictionary(*result.dictionary);
    else
        m_configOpenedAtLaunch = result.dictionary;
    return true;
}

bool ClientAppDelegate::replaceConfigurationWithValuesFromDictionary(const QVariantMap &dictionary)
{
    if (!m_settings->stringForKey(SettingsKeys::UserName).isEmpty() ||
        !m_settings->stringForKey(SettingsKeys::ServerName).isEmpty()) {
        if (ask(tr("Replace the configuration?"), tr("The account settings will be replaced by those of the configuration file."),
                {tr("Replace Configuration"), tr("Don't Replace")}) != 0)
            return false;
    }
    if (m_connectionManager->connectionState() != TVXConnectionStateNone)
        onConnect();
    ConfigurationFile::apply(dictionary, m_settings);
    openAccountPreferences();
    return true;
}

void ClientAppDelegate::handleArguments(const QStringList &arguments)
{
    for (const LaunchArguments::Action &action : LaunchArguments::actions(arguments)) {
        if (action.kind == LaunchArguments::Action::OpenFile)
            openFile(action.value);
        else
            dial(action.value, action.immediate);
    }
}

void ClientAppDelegate::dial(const QString &number, bool immediate)
{
    // Links given at launch come before the end of the launch.
    setupCallWindowController();
    TVX_LOG_DEBUG("Trying to dial {}.", number);
    if (immediate &&
        ask(tr("Call %1?").arg(number), tr("A link asks to call this number right away."), {tr("Call"), tr("Cancel")}) != 0) {
        emit dialRequested(number, false);
        return;
    }
    emit dialRequested(number, immediate);
}

PreferencesWindowController *ClientAppDelegate::preferencesWindowController()
{
    if (!m_preferencesWindowController)
        m_preferencesWindowController = std::make_unique<PreferencesWindowController>(
            [this](PreferencesWindowController::Pane pane) { return makePreferencesPane(pane); });
    return m_preferencesWindowController.get();
}

QWidget *ClientAppDelegate::makePreferencesPane(PreferencesWindowController::Pane pane)
{
    using Pane = PreferencesWindowController::Pane;
    switch (pane) {
    case Pane::account: {
        ServerPreferences::ConnectionState connection{[m = m_connectionManager] { return int(m->connectionState()); },
                                                      m_connectionManager};
        auto *userData = new UserDataViewController(m_connectionManager, m_credentials);
        auto *account = new AccountPreferences(m_credentials, connection, userData, userData);
        QObject::connect(account->serverPreferencesViewController(), &ServerPreferences::onConnect, this,
                         [this] { onConnect(); });
        return account;
    }
    case Pane::general:
        return new GeneralPreferences(m_settings);
    case Pane::event:
        return new EventPreferences(m_settings);
    case Pane::callManager:
        return new CallManagerPreferences(m_settings);
    case Pane::softPhone:
        ServiceRegistry::sipController(); // the program's softphone, when its subsystem is installed
        return new SoftPhonePreferences(m_settings, SoftphoneServices::sharedController(), m_connectionManager);
    case Pane::about:
        return new AboutPreferences(m_connectionManager);
    default:
        return nullptr; // the panes of subsystems this build does not have yet
    }
}

AccountPreferences *ClientAppDelegate::accountPreferences() const
{
    if (!m_preferencesWindowController)
        return nullptr;
    return qobject_cast<AccountPreferences *>(
        m_preferencesWindowController->paneViewController(PreferencesWindowController::Pane::account));
}

void ClientAppDelegate::openPreferences()
{
    activate();
    preferencesWindowController()->showWindow();
}

void ClientAppDelegate::openAccountPreferences()
{
    activate();
    PreferencesWindowController *preferences = preferencesWindowController();
    preferences->setSelectePreferencePane(QStringLiteral("Account"));
    preferences->showWindow();
}

void ClientAppDelegate::showAbout()
{
    PreferencesWindowController *preferences = preferencesWindowController();
    preferences->setSelectePreferencePane(QStringLiteral("About"));
    preferences->showWindow();
}

QAction *ClientAppDelegate::addStatusMenuAction(const QString &name, const QString &title, void (ClientAppDelegate::*action)())
{
    QAction *item = m_statusMenu->addAction(title, this, action);
    item->setObjectName(name);
    return item;
}

QAction *ClientAppDelegate::addStatusMenuAction(const QString &name, const QString &title, const std::function<void()> &action)
{
    QAction *item = m_statusMenu->addAction(title, this, action);
    item->setObjectName(name);
    return item;
}

void ClientAppDelegate::addWindowMenuItems()
{
    if (!m_windowSetups)
        m_windowSetups = std::make_unique<WindowSetups>(m_settings);
    WindowSetups *setups = m_windowSetups.get();
    addStatusMenuAction(QStringLiteral("openQuickAccessBarWindow"), tr("Quick Access Bar"),
                        [setups] { setups->openQuickAccessBarWindow(); });
    m_viewMenu = m_statusMenu->addMenu(tr("View"));
    m_viewMenu->setObjectName(QStringLiteral("TVXViewMenu"));
    m_viewMenu->menuAction()->setObjectName(QStringLiteral("viewMenu"));
    m_viewMenuSeparator = m_viewMenu->addSeparator();
    const auto viewItem = [this](const char *name, const QString &title, std::function<void()> action) {
        QAction *item = m_viewMenu->addAction(title, this, std::move(action));
        item->setObjectName(QString::fromLatin1(name));
    };
    viewItem("saveWindowSetup", tr("Save Window Setup…"), [setups] { setups->saveWindowSetupWithPanel(); });
    viewItem("loadWindowSetup", tr("Load Window Setup…"), [setups] { setups->loadWindowSetupWithPanel(); });
    viewItem("restoreDefaultView", tr("Restore Default View"), [setups] { setups->restoreDefaultView(); });
    // Each window's toggle item shows whether the window is shown.
    QObject::connect(m_viewMenu, &QMenu::aboutToShow, this, [this, setups] {
        for (const WindowSetups::Registration &r : setups->registrations())
            if (QAction *toggle = statusMenuAction(QStringLiteral("toggle") + r.actionName))
                toggle->setChecked(setups->existingWindow(r.identifier) && setups->existingWindow(r.identifier)->isVisible());
    });
    for (const WindowSetups::Registration &r : setups->registrations())
        addWindowMenuItems(r);
    QObject::connect(setups, &WindowSetups::windowRegistered, this,
                     [this](const WindowSetups::Registration &r) { addWindowMenuItems(r); });
}

void ClientAppDelegate::addWindowMenuItems(const WindowSetups::Registration &registration)
{
    WindowSetups *setups = m_windowSetups.get();
    const QString identifier = registration.identifier;
    auto *open = new QAction(registration.title, m_statusMenu.get());
    open->setObjectName(QStringLiteral("open") + registration.actionName);
    QObject::connect(open, &QAction::triggered, this, [setups, identifier] { setups->openWindow(identifier); });
    m_statusMenu->insertAction(m_viewMenu->menuAction(), open);
    auto *toggle = new QAction(registration.title, m_viewMenu);
    toggle->setObjectName(QStringLiteral("toggle") + registration.actionName);
    toggle->setCheckable(true);
    QObject::connect(toggle, &QAction::triggered, this, [setups, identifier] { setups->toggleWindow(identifier); });
    m_viewMenu->insertAction(m_viewMenuSeparator, toggle);
    updateStatusItem();
}

QAction *ClientAppDelegate::statusMenuAction(const QString &name) const
{
    return m_statusMenu ? m_statusMenu->findChild<QAction *>(name) : nullptr;
}

void ClientAppDelegate::setupStatusItem()
{
    if (m_statusMenu)
        return;
    m_statusMenu = std::make_unique<QMenu>();
    m_statusMenu->setTitle(QStringLiteral("TVXStatus"));
    m_connectAction = addStatusMenuAction(QStringLiteral("onConnect"), m_connectTitle, &ClientAppDelegate::onConnect);
    m_statusMenu->addSeparator();
    addStatusMenuAction(QStringLiteral("openNewCallWindow"), tr("New Call…"), &ClientAppDelegate::openNewCallWindow);
    m_recentCallsMenu = m_statusMenu->addMenu(tr("Recent Calls"));
    m_recentCallsMenu->setObjectName(QStringLiteral("TVXRecentCalls"));
    m_recentCallsMenu->menuAction()->setObjectName(QStringLiteral("recentCalls"));
    QObject::connect(m_recentCallsMenu, &QMenu::aboutToShow, this, [this] { fillRecentCallsMenu(m_recentCallsMenu); });
    m_primaryPhoneMenu = m_statusMenu->addMenu(tr("Primary Phone"));
    m_primaryPhoneMenu->setObjectName(QStringLiteral("TVXPrimaryPhone"));
    m_primaryPhoneMenu->menuAction()->setObjectName(QStringLiteral("primaryPhone"));
    QObject::connect(m_primaryPhoneMenu, &QMenu::aboutToShow, this, [this] { fillPrimaryPhoneMenu(m_primaryPhoneMenu); });
    addStatusMenuAction(QStringLiteral("acceptCall"), tr("Accept Call"), &ClientAppDelegate::acceptCall);
    // The desktop's form of the services entry: dials the text selected in any program.
    addStatusMenuAction(QStringLiteral("dialWithClient"), tr("Dial Selected Text"), &ClientAppDelegate::dialSelectedText);
    m_statusMenu->addSeparator();
    addWindowMenuItems();
    m_statusMenu->addSeparator();
    addStatusMenuAction(QStringLiteral("openPreferences"), tr("Preferences…"), &ClientAppDelegate::openPreferences);
    auto *debug = m_statusMenu->addAction(tr("Debug Log"));
    debug->setObjectName(QStringLiteral("onDebug"));
    debug->setCheckable(true);
    debug->setChecked(m_settings->boolForKey(SettingsKeys::DebugEnabled));
    QObject::connect(debug, &QAction::toggled, this, [this](bool on) { m_settings->setValue(SettingsKeys::DebugEnabled, on); });
    addStatusMenuAction(QStringLiteral("emptyCache"), tr("Empty Cache"), &ClientAppDelegate::emptyCache);
    addStatusMenuAction(QStringLiteral("checkForUpdates"), tr("Check for Updates…"), &ClientAppDelegate::checkForUpdates);
    addStatusMenuAction(QStringLiteral("showHelp"), tr("Help"), &ClientAppDelegate::showHelp);
    addStatusMenuAction(QStringLiteral("onDeinstall"), tr("Uninstall…"), &ClientAppDelegate::onDeinstall);
    m_statusMenu->addSeparator();
    addStatusMenuAction(QStringLiteral("terminate"), tr("Quit"), &ClientAppDelegate::terminate);
    m_statusMenu->installEventFilter(new OpeningClickGuard(this));
    QObject::connect(m_statusMenu.get(), &QMenu::aboutToShow, this, [] { TVX_LOG_DEBUG("Status menu shown."); });
    QObject::connect(m_statusMenu.get(), &QMenu::triggered, this,
                     [](QAction *item) { TVX_LOG_DEBUG("Status menu item {} chosen.", item->objectName()); });
    // Shown once a tray is there: the icon docks itself when a tray starts later.
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setContextMenu(m_statusMenu.get());
    // A click on the icon stands for the click on the application's icon: it brings up the windows, or the quick
    // access bar window when none is shown.
    QObject::connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_windowSetups && !m_uninstall)
            m_windowSetups->applicationShouldHandleReopen();
    });
    m_statusItem->setToolTip(QCoreApplication::applicationName());
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        TVX_LOG_INFO("Waiting for a system tray: the status item appears when one starts.");
        auto *wait = new QTimer(this);
        QObject::connect(wait, &QTimer::timeout, this, [wait] {
            if (!QSystemTrayIcon::isSystemTrayAvailable())
                return;
            TVX_LOG_INFO("A system tray is there: the status item is shown.");
            wait->deleteLater();
        });
        wait->start(2000);
    }
    updateStatusItem();
}

QPixmap ClientAppDelegate::statusItemImage(const QString &name, const QString &badge, int frame)
{
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("menu-icon"), QColor(0x20, 0x20, 0x20)},
        {QStringLiteral("menu-icon-orange"), QColor(0xf0, 0x8a, 0x24)},
        {QStringLiteral("menu-icon-offline"), QColor(0x9a, 0x9a, 0x9a)},
        {QStringLiteral("menu-icon-white"), Qt::white},
    };
    const auto colour = colours.find(name);
    if (colour == colours.end())
        return {}; // an unknown image leaves the item without one
    constexpr int size = 64;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A handset in a ring.
    painter.setPen(QPen(*colour, 6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(5, 5, size - 10, size - 10));
    painter.setPen(Qt::NoPen);
    painter.setBrush(*colour);
    painter.drawRoundedRect(QRectF(18, 28, 28, 9), 4, 4);
    painter.drawRoundedRect(QRectF(14, 24, 11, 16), 4, 4);
    painter.drawRoundedRect(QRectF(39, 24, 11, 16), 4, 4);
    if (frame > 0) {
        // A chat bubble that swells over the frames.
        const qreal radius = 6 + 2 * frame;
        painter.setBrush(QColor(0x2b, 0x7b, 0xd9));
        painter.drawEllipse(QPointF(radius, size - radius), radius, radius);
    }
    if (!badge.isEmpty()) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(badge.size() > 2 ? 18 : 24);
        painter.setFont(font);
        const QRectF badgeRect(size - 38, 0, 38, 30);
        painter.setBrush(QColor(0xd9, 0x2b, 0x2b));
        painter.drawRoundedRect(badgeRect, 14, 14);
        painter.setPen(Qt::white);
        painter.drawText(badgeRect, Qt::AlignCenter, badge);
    }
    return pixmap;
}

QIcon ClientAppDelegate::statusItemIcon() const
{
    return QIcon(statusItemImage(m_statusItemImageName, m_badgeLabel, m_animationFrame));
}

void ClientAppDelegate::chatNewMessagesCountChanged(int count)
{
    if (count != 0)
        startDockIconAnimation();
    else
        stopDockIconAnimation();
}

bool ClientAppDelegate::isDockIconAnimating() const
{
    return m_animationTimer && m_animationTimer->isActive();
}

void ClientAppDelegate::startDockIconAnimation()
{
    if (isDockIconAnimating())
        return; // a running animation goes on undisturbed
    if (!m_animationTimer) {
        m_animationTimer = new QTimer(this);
        m_animationTimer->setInterval(330);
        QObject::connect(m_animationTimer, &QTimer::timeout, this, &ClientAppDelegate::dockIconAnimationTimerFired);
    }
    m_animationTimer->start();
}

void ClientAppDelegate::stopDockIconAnimation()
{
    if (!m_animationTimer)
        return;
    m_animationTimer->stop();
    m_animationCounter = 0;
    m_animationFrame = 0;
    updateStatusItem();
}

void ClientAppDelegate::dockIconAnimationTimerFired()
{
    m_animationCounter = (m_animationCounter + 1) % 32;
    if (m_animationCounter >= 1 && m_animationCounter <= 7)
        m_animationFrame = m_animationCounter;
    else if (m_animationCounter == 8)
        m_animationFrame = 0;
    else
        return;
    updateStatusItem();
}

void ClientAppDelegate::updateStatusItem()
{
    const int state = m_connectionManager->connectionState();
    if (m_connectAction) {
        m_connectAction->setText(m_connectTitle);
        m_connectAction->setEnabled(state != TVXConnectionStateDisconnecting);
    }
    if (m_statusMenu) {
        // During an uninstall only quitting is left; the Connect item keeps its own rule.
        for (QAction *item : m_statusMenu->actions())
            if (item != m_connectAction && !item->isSeparator())
                item->setEnabled(!m_uninstall || item->objectName() == QLatin1String("terminate"));
    }
    if (m_recentCallsMenu)
        m_recentCallsMenu->menuAction()->setEnabled(!m_uninstall && !m_recentCalls.isEmpty());
    if (state == TVXConnectionStateConnected)
        m_statusItemImageName =
            m_settings->boolForKey(SettingsKeys::UseBlackIcon) ? QStringLiteral("menu-icon") : QStringLiteral("menu-icon-orange");
    else
        m_statusItemImageName = QStringLiteral("menu-icon-offline");
    // The badge counts the new voicemail messages.
    const uint messages = m_connectionManager->newMessagesCount();
    m_badgeLabel = messages ? QString::number(messages) : QString();
    if (!m_statusItem)
        return;
    m_statusItem->setIcon(statusItemIcon());
    m_statusItem->setToolTip(
        messages ? tr("%1 – %n new voicemail message(s)", nullptr, int(messages)).arg(QCoreApplication::applicationName())
                 : QCoreApplication::applicationName());
    m_statusItem->show();
}

void ClientAppDelegate::updateNewCallShortcut()
{
    QAction *item = statusMenuAction(QStringLiteral("openNewCallWindow"));
    const QVariant value = m_settings->value(SettingsKeys::CallWindowShortcut);
    if (!item || !value.isValid())
        return; // a removed shortcut leaves the item as it is
    const auto shortcut = SettingsKeys::unarchiveShortcut(value);
    item->setShortcut(shortcut ? GlobalShortcuts::keySequence(*shortcut) : QKeySequence());
}

void ClientAppDelegate::bindGlobalShortcuts()
{
    if (m_globalShortcuts)
        return;
    m_globalShortcuts = new GlobalShortcuts(m_settings, this);
    m_globalShortcuts->bind(QLatin1String(SettingsKeys::CallWindowShortcut), [this] { openNewCallWindow(); });
    m_globalShortcuts->bind(QLatin1String(SettingsKeys::AcceptCallShortcut), [this] { acceptCall(); });
    m_globalShortcuts->bind(QLatin1String(SettingsKeys::HangupCallShortcut), [this] { hangupCall(); });
    m_globalShortcuts->bind(QLatin1String(SettingsKeys::FunctionKeySearchShortcut), [this] { searchFunctionKeys(); });
    m_globalShortcuts->open();
}

void ClientAppDelegate::activate()
{
    QWidget *window = QApplication::activeWindow();
    if (!window)
        for (QWidget *candidate : QApplication::topLevelWidgets())
            if (candidate->isVisible() && candidate->isWindow())
                window = candidate;
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

void ClientAppDelegate::openNewCallWindow()
{
    activate();
    emit newCallWindowRequested();
}

void ClientAppDelegate::searchFunctionKeys()
{
    activate();
    emit functionKeySearchRequested();
}

void ClientAppDelegate::acceptCall()
{
    activate();
    if (auto *softphone = dynamic_cast<SIPControllerServices *>(ServiceRegistry::sipController())) {
        for (const TVXSIPCallPtr &call : softphone->controller()->SIPCalls()) {
            if (call->state() <= TVXSIPCall::Early) {
                softphone->controller()->answerCall(call);
                return;
            }
        }
    }
    QApplication::beep();
}

void ClientAppDelegate::hangupCall()
{
    activate();
    // The focused widget and its parents are asked in turn, the way a responder chain is.
    QTimer::singleShot(0, this, [] {
        for (QObject *responder = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
             responder; responder = responder->parent()) {
            if (responder->metaObject()->indexOfMethod("hangup()") >= 0 &&
                QMetaObject::invokeMethod(responder, "hangup", Qt::DirectConnection))
                return;
        }
        QApplication::beep();
    });
}

void ClientAppDelegate::dialSelectedText()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = (clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : clipboard->text()).trimmed();
    TVX_LOG_DEBUG("{} selection: {}", __func__, text);
    if (text.isEmpty())
        return;
    TVX_LOG_DEBUG("Trying to dial {}.", text);
    emit dialRequested(text, true);
}

bool ClientAppDelegate::openExternalURL(const QUrl &url)
{
    return m_urlOpener ? m_urlOpener(url) : QDesktopServices::openUrl(url);
}

void ClientAppDelegate::showHelp()
{
    openExternalURL(QUrl(QString::fromLatin1(HelpPageURL)));
}

void ClientAppDelegate::emptyCache()
{
    if (auto *cache = ServiceRegistry::cacheManager())
        cache->emptyCache();
}

void ClientAppDelegate::setupUpdateFeedURL()
{
    if (!m_updater) {
        m_updater = new SoftwareUpdater(this);
        QObject::connect(m_updater, &SoftwareUpdater::updateFound, this, [this](const SoftwareUpdater::Item &item) {
            const QString title = tr("A new version of Tolvanex BQC Client is available.");
            const QString text = tr("Version %1 is available; you have %2. The release page tells how to install it.")
                                     .arg(item.version, QCoreApplication::applicationVersion());
            if (item.page.isValid()) {
                if (ask(title, text, {tr("Show Release Page"), tr("Later")}) == 0)
                    openExternalURL(item.page);
            } else {
                ask(title, text, {tr("OK")});
            }
        });
        QObject::connect(m_updater, &SoftwareUpdater::noUpdateFound, this, [this] {
            ask(tr("You’re up to date!"),
                tr("Tolvanex BQC Client %1 is the newest version available.").arg(QCoreApplication::applicationVersion()),
                {tr("OK")});
        });
        QObject::connect(m_updater, &SoftwareUpdater::checkFailed, this,
                         [this](const QString &reason) { ask(tr("Update Error!"), reason, {tr("OK")}); });
    }
    const QString version = m_settings->stringForKey(SettingsKeys::LastServerVersion);
    if (const auto url = version.isEmpty() ? std::nullopt : SoftwareUpdater::feedURLForServerVersion(version)) {
        TVX_LOG_DEBUG("Setting update feed URL: {}", url->toString());
        m_updater->setFeedURL(*url);
    }
}

void ClientAppDelegate::checkForUpdates()
{
    if (m_updater)
        m_updater->checkForUpdates(QCoreApplication::applicationVersion());
}

bool ClientAppDelegate::needsInstall() const
{
    return HelperFiles::needsInstall(HelperFiles::locations(m_helperFilesRoot), QCoreApplication::applicationVersion());
}

void ClientAppDelegate::askInstallHelperFiles()
{
    const QString package = HelperFiles::locations(m_helperFilesRoot).installerPackage;
    if (ask(tr("Install the helper files?"),
            tr("The helper tool and the fax and dialer plug-ins are missing or older than this program. The package "
               "installer can install them now."),
            {tr("Install"), tr("Cancel")}) != 0)
        return;
    openExternalURL(QUrl::fromLocalFile(package));
}

void ClientAppDelegate::onDeinstall()
{
    if (m_uninstall)
        return;
    if (ask(tr("Uninstall Tolvanex BQC Client?"),
            tr("This removes the program's login item, launch agent, helper files, settings, cache, logs and saved "
               "password, and quits."),
            {tr("Uninstall"), tr("Cancel")}) != 0)
        return;
    m_uninstall = true;
    updateStatusItem();
    if (m_connectionManager->connectionState() == TVXConnectionStateConnected)
        m_connectionManager->logout(); // the state observer goes on at state 0
    else
        QTimer::singleShot(100, this, &ClientAppDelegate::performUninstall);
}

void ClientAppDelegate::performUninstall()
{
    if (m_uninstallPerformed)
        return;
    m_uninstallPerformed = true;
    TVX_LOG_INFO("Uninstalling.");
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && !window->parentWidget())
            window->close();
    LoginItems::removeFromLoginItems();
    LoginItems::removeDesktopEntry();
    LoginItems::removeLaunchAgent();
    const HelperFiles::Locations helpers = HelperFiles::locations(m_helperFilesRoot);
    if (QFileInfo::exists(helpers.removalScript) && !HelperFiles::removeHelperFiles(helpers))
        ask(tr("Error Uninstalling Helper Files"), {}, {tr("OK")});
    if (const auto account = m_credentials->accountName())
        Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), *account);
    // The file log lives in the log folder: closed before the folder goes.
    Log::setFileLogEnabled(false);
    for (const QString &folder : {Paths::cacheDir(), Paths::dataDir(), Paths::logDir()}) {
        QDir dir(folder);
        if (folder.isEmpty() || dir.isRoot() || !dir.exists())
            continue; // never the working folder or the root
        if (!dir.removeRecursively())
            TVX_LOG_ERROR("Error deleting {}", folder);
    }
    // The settings go; only the quick access bar's visibility is kept for a later installation.
    for (const QString &key : m_settings->keys())
        m_settings->removeObject(key);
    m_settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
    m_settings->sync();
    terminate();
}
