#include "ClientAppDelegate.h"

#include "AccountPreferences.h"
#include "ConfigurationFile.h"
#include "ConnectionManager.h"
#include "ConnectionNotificationsDelegate.h"
#include "CrashReporter.h"
#include "CredentialsProtocol.h"
#include "Log.h"
#include "LoginItems.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXAskForPasswordAlert.h"
#include "TVXSplashScreenWindowController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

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
      m_question(modalQuestion), m_passwordPrompt(askForPassword), m_connectTitle(tr("Connect"))
{
}

ClientAppDelegate::~ClientAppDelegate()
{
    delete m_accountPreferences;
    if (m_connectionManager && m_connectionManager->delegate() == m_connectionManagerDelegate.get())
        m_connectionManager->setDelegate(nullptr);
}

int ClientAppDelegate::ask(const QString &title, const QString &text, const QStringList &buttons)
{
    return m_question(title, text, buttons);
}

void ClientAppDelegate::applicationWillFinishLaunching()
{
    // Logging: the system log gets errors and warnings; the debug file follows DebugEnabled.
    Log::attachSystemLog(Log::Level::Warning);
    Log::followDebugSetting(m_settings);
    TVX_LOG_INFO("Starting {} {}", QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
}

void ClientAppDelegate::applicationDidFinishLaunching()
{
    SettingsKeys::setupUserDefaults(m_settings);
    CrashReporter::install(m_settings, m_question, m_urlOpener);
    // The single-instance check runs before this (main), so nothing here starts in a second instance.
    SettingsKeys::updateSettings(m_settings);
    syncLoginItem();
    setupStatusItem();

    m_connectionManagerDelegate =
        std::make_unique<ConnectionNotificationsDelegate>(ServiceRegistry::userNotificationController());
    m_connectionManager->setDelegate(m_connectionManagerDelegate.get());
    QObject::connect(m_connectionManager, &ConnectionManager::connectionStateChanged, this,
                     &ClientAppDelegate::connectionStateChanged);

    if (!m_settings->contains(SettingsKeys::AutoStart))
        askAutoStart();
    if (m_settings->stringForKey(SettingsKeys::UserName).isEmpty())
        openAccountPreferences();
    LoginItems::setupDesktopEntry(QCoreApplication::applicationFilePath());

    // Softphone, busylight, key module, browser, video and script controllers come from the service registry's
    // factories as their subsystems install them.
    m_launched = true;
    NotificationCenter::defaultCenter()->addObserver(this,
                                                     QString::fromLatin1(TVXSplashScreenWindowController::ClosedNotification),
                                                     [this](const auto &) { splashScreenClosed(); });
    if (m_settings->boolForKey(SettingsKeys::SplashScreen))
        QTimer::singleShot(0, this, &ClientAppDelegate::showSplashScreen);
    else
        splashScreenClosed();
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
    const bool yes = ask(tr("Would you like to start Tolvanex Client automatically when you log in?"),
                         tr("Click “Open automatically” if you want Tolvanex Client to open automatically every time "
                            "you log in."),
                         {tr("Open Automatically"), tr("Only Open Manually")}) == 0;
    m_settings->setValue(SettingsKeys::AutoStart, yes);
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
        it->callDate = QDateTime::currentDateTime();
    else
        it = m_recentCalls.insert(m_recentCalls.end(), RecentCallsEntry{QDateTime::currentDateTime(), {}, number});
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

void ClientAppDelegate::disconnect()
{
    const int state = m_connectionManager->connectionState();
    if (state == TVXConnectionStateConnecting || state == TVXConnectionStateInitializing) {
        m_connectionManager->logout();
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
        break;
    case TVXConnectionStateConnecting:
        m_connectTitle = tr("Cancel Connecting");
        break;
    case TVXConnectionStateConnected:
        m_connectTitle = tr("Disconnect");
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
    m_shouldTerminate = true;
    const int state = m_connectionManager->connectionState();
    if (state == TVXConnectionStateConnected || state == TVXConnectionStateInitializing) {
        m_connectionManager->logout();
        return TerminateLater;
    }
    return TerminateNow;
}

void ClientAppDelegate::terminate()
{
    if (m_shouldTerminate)
        return;
    switch (applicationShouldTerminate()) {
    case TerminateNow:
        QCoreApplication::quit();
        break;
    case TerminateLater:
        QObject::connect(this, &ClientAppDelegate::terminateReplied, qApp, [](bool yes) {
            if (yes)
                QCoreApplication::quit();
        });
        break;
    case TerminateCancel:
        break;
    }
}

void ClientAppDelegate::applicationWillTerminate()
{
    TVX_LOG_DEBUG("{}", __func__);
    if (m_statusItem)
        m_statusItem->hide();
}

void ClientAppDelegate::powerHandler(bool willSleep)
{
    if (willSleep) {
        m_connectionManager->logout();
    } else if (m_settings->boolForKey(SettingsKeys::AutoLogin)) {
        QTimer::singleShot(m_wakeLoginDelayMs, m_connectionManager, [manager = m_connectionManager] { manager->login(); });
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
    for (const QString &argument : arguments) {
        const QUrl url(argument);
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("tel") || scheme == QLatin1String("callto"))
            openURL(argument);
        else if (!argument.startsWith(QLatin1Char('-')))
            openFile(argument);
    }
}

void ClientAppDelegate::openURL(const QString &urlString)
{
    // tel:NUMBER, callto:NUMBER or callto://NUMBER, with an optional query.
    const QUrl url(urlString);
    QString number = urlString.section(QLatin1Char(':'), 1).section(QLatin1Char('?'), 0, 0);
    if (number.startsWith(QLatin1String("//")))
        number = number.mid(2);
    number = QUrl::fromPercentEncoding(number.toUtf8()).trimmed();
    const QUrlQuery query(url);
    const bool immediate = query.hasQueryItem(QStringLiteral("dial")) || query.hasQueryItem(QStringLiteral("call"));
    TVX_LOG_DEBUG("Trying to dial {}.", number);
    if (number.isEmpty())
        return;
    if (immediate &&
        ask(tr("Call %1?").arg(number), tr("A link asks to call this number right away."), {tr("Call"), tr("Cancel")}) != 0) {
        emit dialRequested(number, false);
        return;
    }
    emit dialRequested(number, immediate);
}

void ClientAppDelegate::openAccountPreferences()
{
    if (!m_accountPreferences) {
        ServerPreferences::ConnectionState connection{[m = m_connectionManager] { return int(m->connectionState()); },
                                                      m_connectionManager};
        m_accountPreferences = new AccountPreferences(m_credentials, connection);
        m_accountPreferences->setAttribute(Qt::WA_DeleteOnClose);
        m_accountPreferences->setWindowTitle(tr("Account"));
        QObject::connect(m_accountPreferences->serverPreferencesViewController(), &ServerPreferences::onConnect, this,
                         [this] { onConnect(); });
    }
    m_accountPreferences->show();
    m_accountPreferences->raise();
}

void ClientAppDelegate::setupStatusItem()
{
    m_statusMenu = std::make_unique<QMenu>();
    m_connectAction = m_statusMenu->addAction(m_connectTitle, this, [this] { onConnect(); });
    m_recentCallsMenu = m_statusMenu->addMenu(tr("Recent Calls"));
    m_recentCallsMenu->setObjectName(QStringLiteral("TVXRecentCalls"));
    QObject::connect(m_recentCallsMenu, &QMenu::aboutToShow, this, [this] { fillRecentCallsMenu(m_recentCallsMenu); });
    m_statusMenu->addAction(tr("Preferences…"), this, [this] { openAccountPreferences(); });
    auto *debug = m_statusMenu->addAction(tr("Debug Log"));
    debug->setCheckable(true);
    debug->setChecked(m_settings->boolForKey(SettingsKeys::DebugEnabled));
    QObject::connect(debug, &QAction::toggled, this, [this](bool on) { m_settings->setValue(SettingsKeys::DebugEnabled, on); });
    m_statusMenu->addSeparator();
    m_statusMenu->addAction(tr("Quit"), this, [this] { terminate(); });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_statusItem = new QSystemTrayIcon(this);
        m_statusItem->setContextMenu(m_statusMenu.get());
        m_statusItem->setToolTip(QCoreApplication::applicationName());
    } else {
        TVX_LOG_INFO("No system tray here: the status item is not shown.");
    }
    updateStatusItem();
}

void ClientAppDelegate::updateStatusItem()
{
    if (m_connectAction)
        m_connectAction->setText(m_connectTitle);
    if (m_recentCallsMenu)
        m_recentCallsMenu->menuAction()->setEnabled(!m_recentCalls.isEmpty());
    if (!m_statusItem)
        return;
    const bool connected = m_connectionManager->connectionState() == TVXConnectionStateConnected;
    m_statusItem->setIcon(
        QApplication::style()->standardIcon(connected ? QStyle::SP_DialogYesButton : QStyle::SP_DialogNoButton));
    m_statusItem->show();
}
