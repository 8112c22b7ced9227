/*
 * Tells the user how the server connection fares: a disconnect, a failed login and a successful
 * login arrive as delegate calls and end in a notification, a modal prompt or silence.
 * Notifications go through m_userNotificationController and are skipped while it is null; prompts
 * go through the front end found in ServiceRegistry. Connection error texts take a separate path:
 * connectionErrorValue is registered at load and supplies them on request. A connection-lost
 * notification raised by a disconnect is hidden again by the next login.
 */
#include "ConnectionNotificationsDelegate.h"

#include "Localization.h"
#include "Log.h"
#include "ServiceProtocols.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "XMPPYXPModulePromises.h"

namespace {

QString setting(const char *key)
{
    return ServiceRegistry::userDefaults()->stringForKey(QString::fromLatin1(key));
}

// Codes 0 to 4 share one title, but code 1 has its own reason text and so stays out of
// `connecting`. For example, code 3 gives the connection title and a reason naming the server,
// while code 1 gives the same title and asks for the password. Code 6 has its own pair. Another
// code, such as 5, or another key yields an invalid QVariant.
QVariant connectionErrorValue(const Error &error, const QString &key)
{
    const int code = error.code();
    const bool connecting = code == 0 || code == 2 || code == 3 || code == 4;
    if (key == Error::LocalizedDescriptionKey) {
        if (connecting || code == 1)
            return TVXLocalizedString(QStringLiteral("ErrorConnectingToServerTitle"));
        if (code == 6)
            return TVXLocalizedString(QStringLiteral("AuthenticationErrorTitle"));
    } else if (key == Error::LocalizedFailureReasonKey) {
        // The placeholder is rewritten first because arg() fills %1 and ignores %@, which a
        // translated text may contain.
        if (connecting)
            return TVXLocalizedString(QStringLiteral("ErrorConnectingToServerText"))
                .replace(QStringLiteral("%@"), QStringLiteral("%1"))
                .arg(setting(ConnectionManager::ServerNameKey));
        if (code == 1)
            return TVXLocalizedString(QStringLiteral("Please enter your password."));
        if (code == 6)
            return TVXLocalizedString(QStringLiteral("AuthenticationErrorText"));
    }
    return {};
}

// Defined for the side effect of its initializer, which runs during static initialization; the
// value itself is not used.
const bool textsRegistered = [] {
    ConnectionNotificationsDelegate::registerErrorTexts();
    return true;
}();

void presentAlert(const QString &title, const QString &text)
{
    if (ConnectionPromptsProtocol *prompts = ServiceRegistry::connectionPrompts())
        prompts->runAlert(ConnectionPromptsProtocol::AlertStyle::Informational, title, text);
    else
        TVX_LOG_WARNING("No front end to show: {}", title);
}

// The standard error presentation; the option the user chose goes to the error's recovery attempter.
void presentError(const Error &error)
{
    ConnectionPromptsProtocol *prompts = ServiceRegistry::connectionPrompts();
    if (!prompts) {
        TVX_LOG_WARNING("No front end to show: {}", error);
        return;
    }
    const int chosen = prompts->presentError(error);
    const QVariant attempter = error.recoveryAttempter();
    // A negative result selects no option, so no recovery runs. An error whose attempter is of
    // another type, or absent, is just displayed.
    if (chosen >= 0 && attempter.canConvert<TVXOpenPreferencesRecoveryAttempter>())
        attempter.value<TVXOpenPreferencesRecoveryAttempter>().attemptRecoveryFromError(error, chosen);
}

} // namespace

void ConnectionNotificationsDelegate::registerErrorTexts()
{
    Error::setUserInfoValueProvider(ConnectionManager::ErrorDomain, connectionErrorValue);
}

ConnectionNotificationsDelegate::ConnectionNotificationsDelegate(UserNotificationControllerProtocol *userNotificationController)
    : m_userNotificationController(userNotificationController)
{
}

void ConnectionNotificationsDelegate::connectionManagerDidDisconnectWithError(ConnectionManager *manager,
                                                                              const std::optional<Error> &error)
{
    TVX_LOG_DEBUG("connectionManagerDidDisconnectWithError error: {}", error ? error->toString() : QStringLiteral("none"));
    if (!m_userNotificationController)
        return;
    if (error) {
        // A refused certificate: the user has just seen the certificate dialog.
        if (error->is(ConnectionManager::SSLErrorDomain, ConnectionManager::SSLBadCertificate))
            return;
        // An unreachable server is reported under the manager's own domain, so that
        // connectionErrorValue can supply the texts. Other errors count as a lost connection.
        // Neither case consults the ShowConnectionTerminatedNotification setting, which governs
        // the disconnect without an error below.
        if (ConnectionManager::isServerUnreachableError(*error))
            m_userNotificationController->deliverNotificationWithError(
                Error(ConnectionManager::ErrorDomain, ConnectionManagerErrorConnectionFailed));
        else
            m_userNotificationController->showConnectionLostNotification();
        return;
    }
    if (ServiceRegistry::userDefaults()->boolForKey(QString::fromLatin1(ShowConnectionTerminatedNotificationKey)))
        m_userNotificationController->deliverNotificationWithTitle(
            TVXLocalizedString(QStringLiteral("ConnectionDisconnectEvent")),
            TVXLocalizedString(QStringLiteral("ConnectionDisconnectEventText")));
}

void ConnectionNotificationsDelegate::connectionManagerLogInDidFail(ConnectionManager *manager, const Error &error)
{
    TVX_LOG_DEBUG("connectionManagerLogInDidFail error: {}", error);
    const std::optional<Error> underlying = error.underlyingError();
    // The prompt receives the underlying error, so that error's texts and recovery attempter
    // apply. This path works without a notification controller.
    if (underlying && underlying->is(YXPErrorDomain, YXPErrorCodeServerNotSupported)) {
        presentError(*underlying);
        return;
    }
    if (m_userNotificationController)
        m_userNotificationController->deliverNotificationWithError(error);
}

void ConnectionNotificationsDelegate::connectionManagerDidLogIn(ConnectionManager *manager)
{
    TVX_LOG_DEBUG("connectionManagerDidLogIn");
    Settings *defaults = ServiceRegistry::userDefaults();
    if (m_userNotificationController && defaults->boolForKey(QString::fromLatin1(ShowConnectionEstablishedNotificationKey)))
        m_userNotificationController->deliverNotificationWithTitle(
            TVXLocalizedString(QStringLiteral("ConnectionConnectEvent")),
            TVXLocalizedString(QStringLiteral("ConnectionConnectEventText")));
    // Finding the permission clears the remembered server, so losing it later on the same server
    // brings the alert back. manager must not be null here.
    if (manager->permissions().contains(YXPPermissionYXIProvScoutisioning))
        defaults->removeObject(QString::fromLatin1(BasicVersionMessageShownForServerKey));
    else
        showBasicVersionAlert();
    if (m_userNotificationController)
        m_userNotificationController->hideConnectionLostNotification();
}

void ConnectionNotificationsDelegate::showBasicVersionAlert()
{
    const QString server = setting(ConnectionManager::ServerNameKey);
    // One server name is remembered, the last one alerted. Logins without the permission to A, A,
    // B, A show the alert on the first, third and fourth.
    if (server == setting(BasicVersionMessageShownForServerKey))
        return;
    presentAlert(TVXLocalizedString(QStringLiteral("BasicVersionMessageTitle")),
                 TVXLocalizedString(QStringLiteral("BasicVersionMessageText")));
    ServiceRegistry::userDefaults()->setValue(QString::fromLatin1(BasicVersionMessageShownForServerKey), server);
}
