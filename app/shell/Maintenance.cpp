/*
 * Carries out the program's upkeep, putting its questions through the callback given at
 * construction and acting on the index of the chosen button. Login item changes go through the
 * AutoStart setting, which is stored first and then applied. setupUpdateFeedURL() has to come
 * before checkForUpdates(), because it makes the updater and connects its results to questions.
 * Uninstalling takes two steps: onDeinstall() asks and starts a logout or a short timer, and
 * performUninstall() removes everything and ends with quitRequested().
 */
#include "Maintenance.h"

#include "ConnectionManager.h"
#include "Credentials.h"
#include "CredentialsProtocol.h"
#include "HelperFiles.h"
#include "Keychain.h"
#include "Log.h"
#include "LoginItems.h"
#include "Paths.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "SoftwareUpdater.h"
#include "TVXAlertViewController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

Maintenance::Maintenance(ConnectionManager *connectionManager, CredentialsProtocol *credentials, Settings *settings, Question ask,
                         TVXDesktopOpener::Opener openURL, QObject *parent)
    : QObject(parent), m_connectionManager(connectionManager), m_credentials(credentials), m_settings(settings),
      m_ask(std::move(ask)), m_openURL(std::move(openURL))
{
}

int Maintenance::ask(const QString &title, const QString &text, const QStringList &buttons, int defaultButton)
{
    return m_ask(title, text, buttons, defaultButton);
}
void Maintenance::syncLoginItem()
{
    // The path is taken from the running program at each call, so the login item is given the
    // executable in use now.
    LoginItems::followAutoStart(m_settings->boolForKey(SettingsKeys::AutoStart), QCoreApplication::applicationFilePath());
}

void Maintenance::askAutoStart()
{
    const int answer = ask(tr("Would you like to start Tolvanex Client automatically when you log in?"),
                           tr("Click “Open automatically” if you want Tolvanex Client to open automatically every time "
                              "you log in."),
                           {tr("Open Automatically"), tr("Only Open Manually")});
    if (answer < 0)
        return; // not answered (the program is quitting): asked again at the next launch
    // Index 0 is the first button, so “Open Automatically” stores true and “Only Open Manually”
    // (1) stores false. The value is stored first because syncLoginItem() reads it back from the
    // settings.
    m_settings->setValue(SettingsKeys::AutoStart, answer == 0);
    syncLoginItem();
}

bool Maintenance::hasInstallerPackage() const
{
    return QFileInfo::exists(HelperFiles::locations(m_helperFilesRoot).installerPackage);
}

void Maintenance::open(const QUrl &url, const Error &error)
{
    // The opener may report its failure after this object is gone. The guarded pointer is null by
    // then and the report is dropped; the error is captured by value, so it outlives the caller's
    // reference.
    QPointer<Maintenance> self(this);
    m_openURL(url, [self, error] {
        if (self)
            self->ask(error.description(), error.localizedRecoverySuggestion(), {tr("OK")});
    });
}

void Maintenance::setupUpdateFeedURL()
{
    // The updater and its three connections are made once. Later calls only refresh the feed URL;
    // connecting again would put the same question once per call.
    if (!m_updater) {
        m_updater = new SoftwareUpdater(this);
        QObject::connect(m_updater, &SoftwareUpdater::updateFound, this, [this](const SoftwareUpdater::Item &item) {
            const QString title = tr("A new version of Tolvanex BQC Client is available.");
            const QString text = tr("Version %1 is available; you have %2. The release page tells how to install it.")
                                     .arg(item.version, QCoreApplication::applicationVersion());
            // Without a valid page there is nothing to open, so the question has only OK and its
            // answer is ignored.
            if (item.page.isValid()) {
                if (ask(title, text, {tr("Show Release Page"), tr("Later")}) == 0)
                    open(item.page, TVXDesktopOpener::pageNotOpenedError());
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
                         [this](const QString &reason) { ask(tr("Update Error!"), updateErrorText(reason), {tr("OK")}); });
    }
    const QString version = m_settings->stringForKey(SettingsKeys::LastServerVersion);
    // An empty version, or one that yields no feed URL, leaves the updater with whatever feed it
    // had before.
    if (const auto url = version.isEmpty() ? std::nullopt : SoftwareUpdater::feedURLForServerVersion(version)) {
        TVX_LOG_DEBUG("Setting update feed URL: {}", url->toString());
        m_updater->setFeedURL(*url);
    }
}

QString Maintenance::updateErrorText(const QString &reason)
{
    // The reason is wrapped in a generic error with code 0 because the shared failure text takes
    // an Error, not a string.
    return TVXOperationFailureText(tr("check for a newer version"), Error(Error::GenericDomain, 0, reason)) + QLatin1Char(' ') +
           tr("Check the network connection, then choose \u201cCheck for Updates\u2026\u201d again.");
}

void Maintenance::checkForUpdates()
{
    // Does nothing until setupUpdateFeedURL() has made the updater.
    if (m_updater)
        m_updater->checkForUpdates(QCoreApplication::applicationVersion());
}

bool Maintenance::needsInstall() const
{
    return HelperFiles::needsInstall(HelperFiles::locations(m_helperFilesRoot), QCoreApplication::applicationVersion());
}

void Maintenance::askInstallHelperFiles()
{
    const QString package = HelperFiles::locations(m_helperFilesRoot).installerPackage;
    // Both Cancel (1) and no answer (-1) differ from 0, so the package is opened only on an
    // explicit Install.
    if (ask(tr("Install the helper files?"),
            tr("The helper tool and the fax and dialer plug-ins are missing or older than this program. The package "
               "installer can install them now."),
            {tr("Install"), tr("Cancel")}) != 0)
        return;
    open(QUrl::fromLocalFile(package), TVXDesktopOpener::fileNotOpenedError());
}

void Maintenance::onDeinstall()
{
    // The flag is set only after the user agrees, so a cancelled question can be asked again,
    // while a request during a running uninstall is ignored.
    if (m_uninstall)
        return;
    // Nothing can be undone here: Return cancels.
    if (ask(tr("Uninstall Tolvanex BQC Client?"),
            tr("This removes the program's login item, launch agent, helper files, settings, cache, logs and saved "
               "password, and quits."),
            {tr("Uninstall"), tr("Cancel")}, 1) != 0)
        return;
    // Set before the signal and the logout, so code run by either already sees uninstall() as
    // true.
    m_uninstall = true;
    emit uninstallStarted();
    // Only the connected state logs out first. In other states a 100 ms timer starts the removal,
    // so this method returns to its caller before any window closes.
    if (m_connectionManager->connectionState() == TVXConnectionStateConnected)
        m_connectionManager->logout(); // the state observer goes on at state 0
    else
        QTimer::singleShot(100, this, &Maintenance::performUninstall);
}

void Maintenance::performUninstall()
{
    // Both the timer and the observer of the connection state can lead here; the removal and the
    // quit request must happen once.
    if (m_uninstallPerformed)
        return;
    m_uninstallPerformed = true;
    TVX_LOG_INFO("Uninstalling.");
    // Hidden windows and those with a parent are skipped. A close made from code is not
    // spontaneous, so the event filter of the preferences window does not hold it up.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && !window->parentWidget())
            window->close();
    LoginItems::removeFromLoginItems();
    LoginItems::removeDesktopEntry();
    LoginItems::removeLaunchAgent();
    const HelperFiles::Locations helpers = HelperFiles::locations(m_helperFilesRoot);
    // The removal runs only when its script exists, so a program without helper files gets no
    // error. A failure is told to the user, but the steps below still run.
    if (QFileInfo::exists(helpers.removalScript) && !HelperFiles::removeHelperFiles(helpers))
        ask(tr("Error Uninstalling Helper Files"),
            tr("The helper tool and the fax and dialer plug-ins could not be removed; remove them with your system's "
               "package tools. Everything else of the program is removed now."),
            {tr("OK")});
    if (const auto account = m_credentials->accountName())
        Keychain::deletePassword(QString::fromLatin1(Credentials::KeychainService), *account);
    // The file log lives in the log folder: closed before the folder goes.
    Log::setFileLogEnabled(false);
    for (const QString &folder : {Paths::cacheDir(), Paths::dataDir(), Paths::logDir()}) {
        // A QDir made from an empty path stands for the working folder, so the test for emptiness
        // looks at the string and not at dir. A folder that cannot be deleted is logged and the
        // loop goes on with the next one.
        QDir dir(folder);
        if (folder.isEmpty() || dir.isRoot() || !dir.exists())
            continue; // never the working folder or the root
        if (!dir.removeRecursively())
            TVX_LOG_ERROR("Error deleting {}", folder);
    }
    // The settings go; only the quick access bar's visibility is kept for a later installation.
    for (const QString &key : m_settings->keys())
        m_settings->removeObject(key);
    // Written after the loop, which would otherwise remove it with the other keys, and synced
    // before quitRequested() lets the program end.
    m_settings->setValue(SettingsKeys::QuickAccessBarWindowVisible, true);
    m_settings->sync();
    emit quitRequested();
}
