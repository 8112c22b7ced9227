/*
 * Prepares the shared REST client and keeps it logged in. login() checks the connection, sets base
 * path, version header and trust manager, fetches a challenge, answers it with a secret and stores
 * the returned token among the client's custom headers. hasToken() goes by that header entry
 * alone, and both a lost connection and a 401 remove it. Calls made while a token is held skip
 * login() and with it the set-up of the client.
 */
#include "TVXRESTAPI.h"

#include "ConnectionManager.h"
#include "CredentialsProtocol.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "RESTTrustPolicyManager.h"
#include "Response.h"
#include "ServiceRegistry.h"
#include "TolvanexAPIClientAPI.h"
#include "YXPConstants.h"

#include <QCryptographicHash>
#include <QUrl>
#include <atomic>

namespace {

const QString TokenKey = QString::fromLatin1(TVXRESTAPI::TokenHeader);
const QString ActiveDirectory = QStringLiteral("ActiveDirectory");

QString sha512Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
}

// None for an absent, non-numeric or zero value; basePath() then leaves the port out.
std::optional<uint> portValue(const QVariantMap &configuration, const QString &key)
{
    bool ok = false;
    const uint port = configuration.value(key).toUInt(&ok);
    return ok && port != 0 ? std::optional<uint>(port) : std::nullopt;
}

// The reversible secret over plain http is worth one warning per process.
void warnIfSecretTravelsInClear(const QString &loginType)
{
    static std::atomic<bool> warned{false};
    if (loginType != ActiveDirectory || !TolvanexAPIClientAPI::basePath().startsWith(QLatin1String("http:")))
        return;
    if (!warned.exchange(true))
        TVX_LOG_WARNING("The REST login sends the password over a connection that is not encrypted");
    // The log line appears once per process, but the notification goes out at each such login.
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(RESTConnectionNotEncryptedNotification));
}

} // namespace

TVXRESTAPI *TVXRESTAPI::sharedRESTAPI()
{
    // Never deleted, so its observer stays registered until the process ends.
    static TVXRESTAPI *const instance = new TVXRESTAPI;
    return instance;
}

TVXRESTAPI::TVXRESTAPI()
{
    NotificationCenter::defaultCenter()->addObserver(this,
                                                     QString::fromLatin1(ConnectionManager::ConnectionStateChangedNotification),
                                                     [this](const Notification &) { connectionStateDidChange(); });
}

TVXRESTAPI::~TVXRESTAPI()
{
    // The observer's lambda captures this, so it must not outlive the object.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

void TVXRESTAPI::connectionStateDidChange()
{
    // The content of the notification is not used: the state is asked anew, and a change into the
    // connected state leaves the headers alone.
    if (!isConnected())
        TolvanexAPIClientAPI::customHeaders().remove(TokenKey);
}

bool TVXRESTAPI::isConnected()
{
    const ConnectionManager *manager = ServiceRegistry::connectionManager();
    return manager && manager->connectionState() == TVXConnectionStateConnected;
}

bool TVXRESTAPI::hasToken()
{
    // Only presence is tested; a token the server no longer accepts shows up as a 401, which
    // takeRetry() handles.
    return TolvanexAPIClientAPI::customHeaders().contains(TokenKey);
}

// Server name pbx with HTTPS active and port 8443 gives scheme https, host pbx, port 8443 and path
// /rest. Without a configuration the scheme is http and no port is added.
std::optional<QString> TVXRESTAPI::basePath(const std::optional<QString> &serverName,
                                            const std::optional<QVariantMap> &webServerConfiguration)
{
    if (!serverName)
        return std::nullopt;
    QString scheme = QStringLiteral("http");
    std::optional<uint> port;
    if (webServerConfiguration) {
        const QVariant https = webServerConfiguration->value(YXPWebServerConfigurationKeyHTTPSActive);
        // Only a stored bool switches HTTPS on; the number 1 or the text "true" leaves http and
        // its port key.
        const bool httpsActive = https.userType() == QMetaType::Bool && https.toBool();
        scheme = httpsActive ? QStringLiteral("https") : QStringLiteral("http");
        port = portValue(*webServerConfiguration,
                         httpsActive ? YXPWebServerConfigurationKeyHTTPSPort : YXPWebServerConfigurationKeyHTTPPort);
    }
    QString text = scheme + QStringLiteral("://") + *serverName;
    if (port)
        text += QLatin1Char(':') + QString::number(*port);
    text += QLatin1Char('/');
    const QUrl base(text, QUrl::StrictMode);
    if (!base.isValid() || base.host().isEmpty())
        return std::nullopt;
    // The leading slash makes /rest/ replace whatever path the server name brought along; the
    // final slash is then cut off.
    QString path = base.resolved(QUrl(QStringLiteral("/rest/"))).toString();
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// For user ann, nonce n1 and password pw, ActiveDirectory gives the Base64 form of "annn1pw". Any
// other type gives "ann:" and 128 hex digits, the hash of ann, n1 and the hex hash of pw joined.
// The inner hash enters as lower-case hex text, not as raw bytes.
QString TVXRESTAPI::loginSecret(const QString &loginType, const QString &userName, const QString &nonce, const QString &password)
{
    if (loginType == ActiveDirectory)
        return QString::fromLatin1((userName + nonce + password).toUtf8().toBase64());
    return userName + QLatin1Char(':') + sha512Hex(userName + nonce + sha512Hex(password));
}

std::optional<Error> TVXRESTAPI::updateAPIClientIfNeeded()
{
    const CredentialsProtocol *credentials = ServiceRegistry::credentials();
    const ConnectionManager *manager = ServiceRegistry::connectionManager();
    const auto path = basePath(credentials ? credentials->serverName() : std::nullopt,
                               manager ? manager->webServerConfiguration() : std::nullopt);
    if (!path) {
        TVX_LOG_ERROR("Error logging in: basePath is nil");
        return RESTErrors::toError(RESTError::missingBaseURL);
    }
    if (TolvanexAPIClientAPI::basePath() != *path)
        TolvanexAPIClientAPI::setBasePath(*path);
    const QString version = QString::fromLatin1(VersionHeader);
    // A version header or trust manager set earlier is kept.
    if (!TolvanexAPIClientAPI::customHeaders().contains(version))
        TolvanexAPIClientAPI::customHeaders().insert(version, QStringLiteral("2"));
    if (!TolvanexAPIClientAPI::serverTrustPolicyManager())
        TolvanexAPIClientAPI::setServerTrustPolicyManager(std::make_shared<RESTTrustPolicyManager>());
    return std::nullopt;
}

Promise<void> TVXRESTAPI::login(const std::optional<QString> &password)
{
    if (!isConnected())
        return Promise<void>::rejected(RESTErrors::toError(RESTError::notConnected));
    if (const auto error = updateAPIClientIfNeeded())
        return Promise<void>::rejected(*error);
    const CredentialsProtocol *credentials = ServiceRegistry::credentials();
    const std::optional<QString> userName = credentials ? credentials->userName() : std::nullopt;
    if (!userName) {
        TVX_LOG_ERROR("Error logging in: userName missing");
        return Promise<void>::rejected(RESTErrors::toError(RESTError::missingUserName));
    }
    // credentials is not null here, since a user name was found. A password passed in wins even
    // when it is empty.
    const std::optional<QString> secretWord = password ? password : credentials->password();
    if (!secretWord) {
        TVX_LOG_ERROR("Error logging in: password missing");
        return Promise<void>::rejected(RESTErrors::toError(RESTError::missingPassword));
    }
    const QString user = *userName;
    const QString word = *secretWord;
    // The steps may run after this method has returned, so they hold copies of user and password.
    // The challenge received is itself sent back with the secret filled in, and the token is
    // stored only once that second request succeeds.
    return DefaultAPI::shared()
        .getLogin()
        .then([user, word](const Login::Ptr &challenge) {
            const QString type = challenge->loginType().rawValue();
            warnIfSecretTravelsInClear(type);
            challenge->setSecret(loginSecret(type, user, challenge->nonce(), word));
            return DefaultAPI::shared().login(challenge);
        })
        .then([](const AuthToken::Ptr &token) { TolvanexAPIClientAPI::customHeaders().insert(TokenKey, token->token()); });
}

Promise<void> TVXRESTAPI::tokenStep()
{
    if (hasToken())
        return Promise<void>::fulfilled();
    return login();
}

// The mark is shared by the attempts of one call, so a second 401 goes to the caller instead of
// starting a third attempt. The token is removed here because the repeated request() would
// otherwise find it and skip the login.
bool TVXRESTAPI::takeRetry(const Error &error, const RetryMark &mark)
{
    if (*mark)
        return false;
    const auto response = ErrorResponse::from(error);
    if (!response || response->status != 401)
        return false;
    TolvanexAPIClientAPI::customHeaders().remove(TokenKey);
    *mark = true;
    return true;
}
