#include "ConnectionManager.h"

#include "AvatarLoader.h"
#include "CredentialsProtocol.h"
#include "Localization.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "Reachability.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "StreamLoginRules.h"
#include "XMPPJabberRPCModule.h"
#include "XMPPYXPModulePromises.h"
#include "XmppStreamClosing.h"
#include "XmppStreamGuard.h"
#include "XmppStreamTrust.h"

#include <QMetaEnum>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QXmppClient.h>
#include <QXmppConfiguration.h>
#include <QXmppOutgoingClient.h>
#include <QXmppUtils.h>
#include <cerrno>

const QString ConnectionManager::ErrorDomain = QStringLiteral("com.tolvanex.Tolvanex-Client.ConnectionManager");
const QString ConnectionManager::POSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
const QString ConnectionManager::NetDBErrorDomain = QStringLiteral("kCFStreamErrorDomainNetDB");
const QString ConnectionManager::SSLErrorDomain = QStringLiteral("kCFStreamErrorDomainSSL");

namespace {

Settings *settings()
{
    return ServiceRegistry::userDefaults();
}

QString key(const char *k)
{
    return QString::fromLatin1(k);
}

// The stream's socket error as the error domains the rest of the application tells apart.
Error socketError(QAbstractSocket::SocketError error, const QString &text)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return Error(ConnectionManager::POSIXErrorDomain, ECONNREFUSED, text);
    case QAbstractSocket::NetworkError:
        return Error(ConnectionManager::POSIXErrorDomain, ENETUNREACH, text);
    case QAbstractSocket::HostNotFoundError:
        return Error(ConnectionManager::NetDBErrorDomain, ConnectionManager::NetDBHostNotFound, text);
    case QAbstractSocket::SslHandshakeFailedError:
        return Error(ConnectionManager::SSLErrorDomain, ConnectionManager::SSLBadCertificate, text);
    case QAbstractSocket::RemoteHostClosedError:
        return Error(ConnectionManager::POSIXErrorDomain, ECONNRESET, text);
    case QAbstractSocket::SocketTimeoutError:
        return Error(ConnectionManager::POSIXErrorDomain, ETIMEDOUT, text);
    default:
        return Error(ConnectionManager::POSIXErrorDomain, EIO, text);
    }
}

} // namespace

bool ConnectionManager::isServerUnreachableError(const Error &error)
{
    return (error.domain() == POSIXErrorDomain && (error.code() == ECONNREFUSED || error.code() == ENETUNREACH)) ||
           error.is(NetDBErrorDomain, NetDBHostNotFound);
}

bool ConnectionManager::isEndpointUnreachableError(const Error &error)
{
    return error.domain() == XMPPJabberRPCModule::ErrorDomain &&
           (error.code() == XMPPJabberRPCModule::ErrorCodeTimeout || error.code() == XMPPJabberRPCModule::ErrorCodeStanzaError);
}

ConnectionManager *ConnectionManager::sharedConnectionManager()
{
    return ServiceRegistry::connectionManager();
}

QVariantMap ConnectionManager::unavailableUserState()
{
    return {{YXPUserStateKeyAvatarHash, QString()},          {YXPUserStateKeyChatPresence, QString()},
            {YXPUserStateKeyChatPresenceMessage, QString()}, {YXPUserStateKeyDoNotDisturbSetting, false},
            {YXPUserStateKeyRedirectAlwaysActive, false},    {YXPUserStateKeyTelephonyState, YXPTelephonyStateUnavailable}};
}

ConnectionManager::ConnectionManager(QObject *parent) : QObject(parent)
{
    setConnectionState(TVXConnectionStateNone);
    m_permissions = QStringList{YXPPermissionYXIProvScoutisioning, YXPPermissionInstantMessaging};
    setUserState(unavailableUserState());

    NotificationCenter::defaultCenter()->addObserver(this, key(Reachability::ChangedNotification),
                                                     [this](const Notification &) { reachabilityDidChange(); });
    makeReachability();
    connect(settings(), &Settings::valueChanged, this, [this](const QString &changed) {
        if (changed == key(ServerNameKey))
            makeReachability();
    });

    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, &ConnectionManager::connectDidTimeout);

    // The module lives with its client on the main thread (its queue is the main queue); it joins the stream once
    // the stream is made.
    m_YXPModule = new XMPPYXPModule(DispatchQueue::main());
    m_YXPModule->addDelegate(this, DispatchQueue::main());
    m_YXPModule->setMinServerVersion(QString::fromLatin1(MinServerVersion));
}

QXmppClient *ConnectionManager::stream() const
{
    // Made on first use, also through a const reader: the manager itself is never const.
    return m_stream ? m_stream : const_cast<ConnectionManager *>(this)->makeStream();
}

AvatarLoader *ConnectionManager::avatarLoader() const
{
    stream();
    return m_avatarLoader;
}

QXmppClient *ConnectionManager::makeStream()
{
    m_stream = new QXmppClient(this);
    // Before anything takes the stream's socket: the guard becomes it.
    XmppStreamGuard::attach(m_stream);
    m_trust = new XmppStreamTrust(m_stream, this);
    // The user accepted the server's certificate after the handshake ended: the next handshake passes.
    connect(m_trust, &XmppStreamTrust::userAcceptedCertificate, this, [this] {
        if (m_connectionState == TVXConnectionStateNone)
            login();
    });
    m_socket = m_stream->findChild<QSslSocket *>();
    m_outgoing = m_stream->findChild<QXmppOutgoingClient *>();
    if (m_socket) {
        connect(m_socket, &QAbstractSocket::connected, this, &ConnectionManager::streamSocketConnected);
        connect(m_socket, &QSslSocket::encrypted, this, &ConnectionManager::streamSecured);
    }
    connect(m_stream, &QXmppClient::connected, this, &ConnectionManager::streamDidAuthenticate);
    connect(m_stream, &QXmppClient::error, this, [this](QXmppClient::Error e) { streamError(int(e)); });
    connect(m_stream, &QXmppClient::disconnected, this, &ConnectionManager::streamDidDisconnect);
    m_YXPModule->activate(m_stream);
    m_avatarLoader = new AvatarLoader(m_YXPModule, m_stream, this);
    // The library's reconnect module re-opens a lost stream; it is switched on once a stream authenticated.
    TVX_LOG_DEBUG("The XMPP stream is made.");
    emit streamMade(m_stream);
    return m_stream;
}

RemoteControlModuleProtocol *ConnectionManager::remoteControlModule() const
{
    return ServiceRegistry::remoteControlModule();
}

ConnectionManager::~ConnectionManager()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_reachability)
        m_reachability->stopNotifier();
    m_reconnectTimer.reset();
    m_YXPModule->removeDelegate(this);
    if (!m_stream)
        return;
    m_stream->configuration().setAutoReconnectionEnabled(false);
    m_stream->disconnect(this);
    if (m_socket)
        m_socket->disconnect(this);
    m_stream->disconnectFromServer();
}

void ConnectionManager::makeReachability()
{
    const bool notifying = m_reachability && m_reachability->isNotifying();
    delete m_reachability;
    m_reachability = new Reachability(settings()->stringForKey(key(ServerNameKey)), this);
    if (notifying)
        m_reachability->startNotifier();
}

void ConnectionManager::reachabilityDidChange()
{
    if (m_reachability && m_reachability->isReachable() && m_connectionState == TVXConnectionStateNone &&
        settings()->boolForKey(key(AutoLoginKey)))
        login();
}

void ConnectionManager::setPermissions(const QStringList &permissions)
{
    if (permissions == m_permissions)
        return;
    m_permissions = permissions;
    emit permissionsChanged();
}

QString ConnectionManager::jabberID() const
{
    return m_stream ? QXmppUtils::jidToBareJid(m_stream->configuration().jid()) : QString();
}

void ConnectionManager::setConnectionState(TVXConnectionState state)
{
    const TVXConnectionState previous = std::exchange(m_connectionState, state);
    // The one line at the default level that tells when the connection is usable.
    const QString host = m_stream ? m_stream->configuration().host() : QString();
    if (state == TVXConnectionStateConnected && previous != TVXConnectionStateConnected)
        TVX_LOG_INFO("Connected to {} as {}.", host, jabberID());
    else if (previous == TVXConnectionStateConnected && state != TVXConnectionStateConnected)
        TVX_LOG_INFO("No longer connected to {}.", host);
    NotificationCenter::defaultCenter()->post(key(ConnectionStateChangedNotification), this);
    emit connectionStateChanged();
    if (m_connectionState == TVXConnectionStateNone)
        setUserState(unavailableUserState());
}

QString ConnectionManager::streamErrorKindName(int kind)
{
    const char *name = QMetaEnum::fromType<QXmppClient::Error>().valueToKey(kind);
    return name ? QString::fromLatin1(name) : QString::number(kind);
}

QString ConnectionManager::streamErrorConditionName(int condition)
{
    // The conditions' names of RFC 6120, in the order of QXmppStanza::Error::Condition.
    static constexpr const char *names[] = {"bad-request",
                                            "conflict",
                                            "feature-not-implemented",
                                            "forbidden",
                                            "gone",
                                            "internal-server-error",
                                            "item-not-found",
                                            "jid-malformed",
                                            "not-acceptable",
                                            "not-allowed",
                                            "not-authorized",
                                            "payment-required",
                                            "recipient-unavailable",
                                            "redirect",
                                            "registration-required",
                                            "remote-server-not-found",
                                            "remote-server-timeout",
                                            "resource-constraint",
                                            "service-unavailable",
                                            "subscription-required",
                                            "undefined-condition",
                                            "unexpected-request",
                                            "policy-violation"};
    static_assert(std::size(names) == QXmppStanza::Error::PolicyViolation + 1);
    return condition >= 0 && condition < int(std::size(names)) ? QString::fromLatin1(names[condition])
                                                               : QStringLiteral("unknown condition %1").arg(condition);
}

Error ConnectionManager::makeError(int code, const std::optional<Error> &underlying, const QVariantMap &userInfo) const
{
    QVariantMap info = userInfo;
    if (underlying)
        info.insert(Error::UnderlyingErrorKey, QVariant::fromValue(*underlying));
    return Error(ErrorDomain, code, {}, info);
}

void ConnectionManager::settleLogin(const std::optional<Error> &error)
{
    // Taken, so that nothing settles it twice: the first settling of an attempt is its outcome.
    std::optional<Promise<void>> pending = std::exchange(m_loginResolver, std::nullopt);
    if (!pending)
        return;
    if (error)
        pending->reject(*error);
    else
        pending->fulfill();
}

void ConnectionManager::logInDidFail(const Error &error)
{
    if (m_delegate)
        m_delegate->connectionManagerLogInDidFail(this, error);
}

void ConnectionManager::loginFailed(const Error &error, AttemptEnd end)
{
    settleLogin(error);
    logInDidFail(error);
    if (end == AttemptEnd::LogOut)
        logout();
    else
        setConnectionState(TVXConnectionStateNone);
}

Promise<void> ConnectionManager::login()
{
    TVX_LOG_DEBUG("login");
    if (m_connectionState != TVXConnectionStateNone) {
        TVX_LOG_DEBUG("Already connected, connecting or disconnecting. Aborting login.");
        return Promise<void>::fulfilled();
    }
    const QString user = StreamLoginRules::filteredUserNameForUserName(settings()->stringForKey(key(UserNameKey)));
    const QString host = settings()->stringForKey(key(ServerNameKey));
    const qint64 port = settings()->integerForKey(key(ServerPortKey));

    auto refuse = [this, site = TVX_LOG_SITE](const char *message, const QString &description) {
        site.logError("{}", message);
        const Error error(ErrorDomain, ConnectionManagerErrorLoginDataMissing, description);
        Promise<void> refused = Promise<void>::rejected(error);
        logInDidFail(error);
        return refused;
    };
    if (user.isEmpty())
        return refuse("User name missing. Aborting login.", {});
    if (host.isEmpty())
        return refuse("Host missing. Aborting login.", {});
    // A port that does not fit is refused rather than wrapped to some other port.
    if (port < 0 || port > 65535)
        return refuse("Server port out of range. Aborting login.",
                      QStringLiteral("The server port %1 is not between 1 and 65535.").arg(port));

    Promise<void> promise;
    m_loginResolver = promise;

    const QString resource = QString::fromLatin1(ResourcePrefix) + StreamLoginRules::resourceSuffix();
    QXmppConfiguration config;
    config.setHost(host);
    config.setPort(port == 0 ? DefaultServerPort : quint16(port));
    config.setDomain(host);
    config.setUser(user);
    config.setResource(resource);
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setKeepAliveInterval(KeepAliveSeconds);
    config.setAutoReconnectionEnabled(false);

    m_socketConnected = false;
    m_streamError.reset();
    ++m_connectAttempt;
    setConnectionState(TVXConnectionStateConnecting);
    m_connectTimer.start(m_connectTimeoutMs);
    stream()->connectToServer(config);
    if (m_reachability)
        m_reachability->startNotifier();
    return promise;
}

void ConnectionManager::connectRefused(const Error &streamError)
{
    m_connectTimer.stop();
    TVX_LOG_ERROR("Error connecting XMPP stream: {}", streamError);
    if (settings()->boolForKey(key(AutoLoginKey)))
        reconnect();
    loginFailed(makeError(ConnectionManagerErrorConnectionFailed, streamError), AttemptEnd::StateNone);
}

void ConnectionManager::streamSocketConnected()
{
    TVX_LOG_DEBUG("xmppStreamDidConnect");
    m_socketConnected = true;
    // Every stream is a fresh session (forgetStreamResumption()): the stanzas the server had not acknowledged on an
    // earlier one are stale here (a request its caller gave up, the last session's unsubscriptions), and the library
    // would send them again once the new session enables stream management (XEP-0198).
    if (m_outgoing)
        m_outgoing->resetPacketCache();
    // Small request/answer stanzas: send each at once rather than waiting for the previous one's ACK.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void ConnectionManager::streamSecured()
{
    TVX_LOG_DEBUG("streamSecured");
    // The server has opened its stream and secured it: the connect attempt is over.
    m_connectTimer.stop();
    authenticate();
}

void ConnectionManager::authenticate()
{
    TVX_LOG_DEBUG("authenticate");
    const CredentialsProtocol *credentials = ServiceRegistry::credentials();
    const std::optional<QString> password = credentials ? credentials->password() : std::nullopt;
    if (!password || password->isEmpty()) {
        TVX_LOG_ERROR("Password missing. Aborting login.");
        loginFailed(makeError(ConnectionManagerErrorPasswordMissing), AttemptEnd::LogOut);
        return;
    }
    // The library authenticates with the configuration's password once the secured stream offers SASL.
    QXmppConfiguration &config = m_stream->configuration();
    config.setPassword(
        StreamLoginRules::passwordForAuthentication(config.user(), *password, settings()->stringForKey(key(UserNameKey))));
}

void ConnectionManager::streamDidAuthenticate()
{
    TVX_LOG_DEBUG("xmppStreamDidAuthenticate");
    setConnectionState(TVXConnectionStateInitializing);
    m_reconnectTimer.reset();
    // From now on a lost stream is re-opened by the library.
    m_stream->configuration().setAutoReconnectionEnabled(true);
}

Error ConnectionManager::currentStreamError() const
{
    return socketError(m_stream->socketError(), m_stream->socketErrorString());
}

void ConnectionManager::streamError(int e)
{
    const auto kind = QXmppClient::Error(e);
    if (kind == QXmppClient::XmppStreamError)
        TVX_LOG_DEBUG("streamError error: {} condition: {}", streamErrorKindName(e),
                      streamErrorConditionName(int(m_stream->xmppStreamError())));
    else
        TVX_LOG_DEBUG("streamError error: {}", streamErrorKindName(e));
    if (kind == QXmppClient::SocketError && !m_socketConnected && m_connectionState == TVXConnectionStateConnecting) {
        connectRefused(currentStreamError());
        return;
    }
    if (kind == QXmppClient::XmppStreamError && m_stream->xmppStreamError() == QXmppStanza::Error::NotAuthorized &&
        m_connectionState == TVXConnectionStateConnecting) {
        TVX_LOG_DEBUG("xmppStreamDidNotAuthenticate errorElement: not-authorized");
        loginFailed(makeError(ConnectionManagerErrorNotAuthorized, std::nullopt,
                              {{QStringLiteral("errorElement"), QStringLiteral("not-authorized")}}),
                    AttemptEnd::LogOut);
        return;
    }
    // The server closing the connection is how a logout's close ends.
    if (kind == QXmppClient::SocketError && m_closingStream && m_stream->socketError() == QAbstractSocket::RemoteHostClosedError)
        return;
    if (kind == QXmppClient::SocketError)
        m_streamError = currentStreamError();
    else if (kind == QXmppClient::KeepAliveError)
        m_streamError = Error(POSIXErrorDomain, ETIMEDOUT, QStringLiteral("The server stopped answering."));
    else
        m_streamError = Error(POSIXErrorDomain, ECONNRESET, QStringLiteral("The server closed the stream."));
    m_streamErrorWasStreamLevel =
        kind == QXmppClient::XmppStreamError && m_stream->xmppStreamError() != QXmppStanza::Error::Conflict;
}

void ConnectionManager::streamDidDisconnect()
{
    const std::optional<Error> error = m_streamError;
    m_streamError.reset();
    m_socketConnected = false;
    m_closingStream = false;
    m_connectTimer.stop();
    forgetStreamResumption();
    TVX_LOG_DEBUG("xmppStreamDidDisconnect error: {}", error ? error->toString() : QStringLiteral("none"));
    if (error)
        TVX_LOG_ERROR("XMPP stream did disconnect with error: {}", *error);
    // A server that cannot be reached is the attempt's outcome itself; any other loss while logging in is code 4.
    if (error && isServerUnreachableError(*error))
        settleLogin(*error);
    else if (m_connectionState == TVXConnectionStateConnecting || m_connectionState == TVXConnectionStateInitializing)
        settleLogin(makeError(ConnectionManagerErrorConnectionFailed, error));
    setConnectionState(TVXConnectionStateNone);
    if (m_delegate)
        m_delegate->connectionManagerDidDisconnectWithError(this, error);

    // The library re-opens a lost stream after socket errors only; a stream error while it re-opens one (a
    // server still starting) would end its attempts, so the attempt is repeated here in the same rhythm.
    const bool streamLevel = std::exchange(m_streamErrorWasStreamLevel, false);
    if (error && streamLevel && m_stream->configuration().autoReconnectionEnabled()) {
        QTimer::singleShot(m_streamRetryMs, this, [this] {
            if (m_connectionState == TVXConnectionStateNone && m_stream->configuration().autoReconnectionEnabled() &&
                m_stream->state() == QXmppClient::DisconnectedState)
                m_stream->connectToServer(m_stream->configuration());
        });
    }
}

// The library asks to resume a lost stream (XEP-0198) with a <resume/> that lacks the stream-management namespace
// and the stream's id: the server answers with a stream error, not <failed/>, and only the retry after that binds a
// session, a whole retry interval later. Closing the closed stream once more clears the library's resumption state
// (and sends nothing), so that its first retry binds a fresh session.
void ConnectionManager::forgetStreamResumption()
{
    if (m_outgoing)
        m_outgoing->disconnectFromHost();
}

void ConnectionManager::connectDidTimeout()
{
    TVX_LOG_DEBUG("xmppStreamConnectDidTimeout");
    loginFailed(makeError(ConnectionManagerErrorConnectTimeout), AttemptEnd::StateNone);
    // Closed after the time-out is reported, so the closing cannot report the attempt as lost instead.
    m_stream->configuration().setAutoReconnectionEnabled(false);
    disconnectXmppStream(m_stream);
}

void ConnectionManager::xmppYXPModuleDidLogIn(XMPPYXPModule *)
{
    TVX_LOG_DEBUG("xmppYXPModuleDidLogIn");
    initializeConnection();
}

void ConnectionManager::xmppYXPModuleKeepAliveDidFail(XMPPYXPModule *, const Error &error)
{
    TVX_LOG_DEBUG("xmppYXPModuleKeepAliveDidFail error: {}", error);
    // A keep-alive the endpoint answered (false, or with a fault) only needs the module's login again.
    if (isEndpointUnreachableError(error) &&
        (m_connectionState == TVXConnectionStateConnected || m_connectionState == TVXConnectionStateInitializing))
        connectionLost(error);
}

void ConnectionManager::connectionLost(const Error &cause)
{
    TVX_LOG_ERROR("The telephone server stopped answering: {}", cause);
    // Reported as the disconnection's error: the user learns that the connection was lost.
    m_streamError = makeError(ConnectionManagerErrorConnectionFailed, cause);
    m_streamErrorWasStreamLevel = false;
    if (m_reachability)
        m_reachability->stopNotifier();
    m_connectTimer.stop();
    m_stream->configuration().setAutoReconnectionEnabled(false);
    // Nothing is unsubscribed: the endpoint does not answer.
    setConnectionState(TVXConnectionStateDisconnecting);
    disconnectXmppStream(m_stream);
    if (SIPControllerProtocol *sip = ServiceRegistry::sipController())
        sip->disconnect();
    retryWhenEndpointDidNotAnswer(cause);
}

void ConnectionManager::retryWhenEndpointDidNotAnswer(const Error &cause)
{
    if (isEndpointUnreachableError(cause) && settings()->boolForKey(key(AutoLoginKey)))
        reconnect();
}

void ConnectionManager::xmppYXPModuleLoginDidFailWithError(XMPPYXPModule *, const Error &moduleError)
{
    TVX_LOG_DEBUG("xmppYXPModuleLoginDidFailWithError error: {}", moduleError);
    if (m_connectionState == TVXConnectionStateConnected && isEndpointUnreachableError(moduleError)) {
        // Logging in again after a reset or a not-connected answer, the endpoint went away.
        connectionLost(moduleError);
        return;
    }
    TVX_LOG_ERROR("Error logging in: {}", moduleError);
    // The module's error is the real cause: the pending login learns it rather than the cancellation.
    loginFailed(makeError(ConnectionManagerErrorConnectionFailed,
                          moduleError.isNull() ? std::nullopt : std::optional<Error>(moduleError)),
                AttemptEnd::LogOut);
    retryWhenEndpointDidNotAnswer(moduleError);
}

void ConnectionManager::logout()
{
    TVX_LOG_DEBUG("logout");
    // Asked to end the connection: no login again by the timer.
    m_reconnectTimer.reset();
    if (m_connectionState == TVXConnectionStateConnecting || m_connectionState == TVXConnectionStateInitializing)
        settleLogin(makeError(ConnectionManagerErrorCancelled));
    if (m_reachability)
        m_reachability->stopNotifier();
    m_connectTimer.stop();
    // Never logged in: there is no stream to close.
    if (m_stream) {
        m_stream->configuration().setAutoReconnectionEnabled(false);
        if (m_stream->state() == QXmppClient::ConnectingState) {
            if (m_connectionState != TVXConnectionStateNone)
                setConnectionState(TVXConnectionStateDisconnecting);
            m_stream->disconnectFromServer();
        } else if (m_stream->state() == QXmppClient::ConnectedState) {
            if (m_connectionState != TVXConnectionStateNone) {
                setConnectionState(TVXConnectionStateDisconnecting);
                unsubscribeEvents();
            }
            // Closed once the requests queued before (the unsubscriptions among them) are written, and the socket once
            // the server has read them.
            m_YXPModule->moduleQueue()->async([self = QPointer<ConnectionManager>(this), attempt = m_connectAttempt] {
                if (!self || self->m_connectAttempt != attempt)
                    return;
                self->m_closingStream = true;
                closeXmppStream(self->m_stream, StreamCloseDeadlineMs,
                                [self, attempt] { return self && self->m_connectAttempt == attempt; });
            });
        }
    }
    if (SIPControllerProtocol *sip = ServiceRegistry::sipController())
        sip->disconnect();
}

void ConnectionManager::reconnect()
{
    TVX_LOG_DEBUG("reconnect");
    m_reconnectTimer = std::make_unique<QTimer>();
    connect(m_reconnectTimer.get(), &QTimer::timeout, this, &ConnectionManager::reconnectFired);
    m_reconnectTimer->start(m_reconnectIntervalMs);
}

void ConnectionManager::reconnectFired()
{
    TVX_LOG_DEBUG("reconnectFired");
    login();
}

void ConnectionManager::setUserState(const QVariantMap &state)
{
    m_userState = state;
    emit userStateDidChange();
    const QString hash = state.value(YXPUserStateKeyAvatarHash).toString();
    if (hash.isEmpty()) {
        m_avatarImage = QImage();
        emit avatarImageChanged();
        return;
    }
    // Shown only while the hash is the current one; a late answer is still cached by the loader.
    const auto show = [this, hash](const QImage &image) {
        if (image.isNull() || m_userState.value(YXPUserStateKeyAvatarHash).toString() != hash)
            return;
        m_avatarImage = image;
        emit avatarImageChanged();
    };
    if (m_avatarLoader)
        show(m_avatarLoader->load(hash, this, show));
}

void ConnectionManager::showNewSoftPhoneAlert()
{
    const QString title = TVXLocalizedString(QStringLiteral("NewSoftPhoneRegisterdTitle"));
    const QString text = TVXLocalizedString(QStringLiteral("NewSoftPhoneRegisterdText"));
    if (ConnectionPromptsProtocol *prompts = ServiceRegistry::connectionPrompts())
        prompts->runAlert(ConnectionPromptsProtocol::AlertStyle::Warning, title, text);
}
