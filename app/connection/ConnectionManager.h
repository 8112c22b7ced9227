#pragma once

#include "ConnectionSettingsKeys.h"

#include "CurrentUserProtocol.h"
#include "Error.h"
#include "Promise.h"
#include "TVXNumberRange.h"
#include "XMPPYXPModule.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <memory>
#include <optional>

class AvatarLoader;
class ContactLookupProtocol;
class QSslSocket;
class QXmppClient;
class QXmppOutgoingClient;
class RemoteControlModuleProtocol;
class Reachability;
class TVXNumberNormaliser;
class XmppStreamTrust;

enum TVXConnectionState {
    TVXConnectionStateNone = 0,
    TVXConnectionStateConnecting = 1,
    TVXConnectionStateConnected = 2,
    TVXConnectionStateDisconnecting = 3,
    TVXConnectionStateInitializing = 4,
};

enum ConnectionManagerErrorCode {
    ConnectionManagerErrorLoginDataMissing = 0, // also: a server port outside 1-65535
    ConnectionManagerErrorPasswordMissing = 1,
    ConnectionManagerErrorConnectTimeout = 3,
    ConnectionManagerErrorConnectionFailed = 4,
    ConnectionManagerErrorCancelled = 5,
    ConnectionManagerErrorNotAuthorized = 6,
};

class ConnectionManager;

// Receives the outcome of each login and every disconnection, synchronously on the main thread.
class ConnectionManagerDelegate {
public:
    virtual ~ConnectionManagerDelegate() = default;
    // error is none for a disconnection without a cause (for example after logout).
    virtual void connectionManagerDidDisconnectWithError(ConnectionManager *manager, const std::optional<Error> &error) = 0;
    virtual void connectionManagerDidLogIn(ConnectionManager *manager) = 0;
    virtual void connectionManagerLogInDidFail(ConnectionManager *manager, const Error &error) = 0;
};

// The application's connection to the telephone server: the one XMPP stream (TLS required) that carries the
// server's RPC interface, login and logout with the connection state, the initialisation chain that fetches
// the user's data after every RPC login, the softphone registration, reconnecting and reachability, and the
// user's data from the server, kept current by the server's events.
//
// Lives on the main thread; the stream, the RPC module and every callback run there.
class ConnectionManager : public QObject,
                          public CurrentUserProtocol,
                          public XMPPYXPModuleDelegate,
                          public YXPUserStateEventsDelegate,
                          public YXPPhoneEventsDelegate,
                          public YXPSystemEventsDelegate,
                          public YXPGroupEventsDelegate,
                          public YXPCallEventsDelegate {
    Q_OBJECT
    Q_PROPERTY(int connectionState READ connectionState NOTIFY connectionStateChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY userNameChanged)
public:
    static constexpr const char *ConnectionStateChangedNotification = "CMConnectionStateChanged";
    static const QString ErrorDomain; // "com.tolvanex.Tolvanex-Client.ConnectionManager"
    static constexpr const char *ResourcePrefix = "Tolvanex_MacClient-";
    static constexpr const char *MinServerVersion = "6.6.0.0";
    static constexpr const char *UserNameKey = ConnectionSettingsKeys::UserName;
    static constexpr const char *ServerNameKey = ConnectionSettingsKeys::ServerName;
    static constexpr const char *ServerPortKey = ConnectionSettingsKeys::ServerPort;
    static constexpr const char *AutoLoginKey = ConnectionSettingsKeys::AutoLogin;
    static constexpr const char *SIPEnabledKey = ConnectionSettingsKeys::SIPEnabled;
    static constexpr const char *SIPNATTypeKey = ConnectionSettingsKeys::SIPNATType;
    static constexpr const char *OpusEnabledKey = ConnectionSettingsKeys::OpusEnabled;
    static constexpr int DefaultServerPort = ConnectionSettingsKeys::DefaultServerPort;
    static constexpr int KeepAliveSeconds = 45;
    // How long a logout waits for the server to close its stream before the socket is closed anyway.
    static constexpr int StreamCloseDeadlineMs = 2000;
    // Stream error domains the manager reports, and the codes that mean "the server cannot be reached".
    static const QString POSIXErrorDomain;
    static const QString NetDBErrorDomain;
    static const QString SSLErrorDomain;
    static constexpr int NetDBHostNotFound = 8;
    static constexpr int SSLBadCertificate = -9825;
    static bool isServerUnreachableError(const Error &error);
    // Names for the log: a QXmppClient::Error ("SocketError", ...) and a stream error's condition
    // (a QXmppStanza::Error::Condition: "conflict", "not-authorized", ...).
    static QString streamErrorKindName(int kind);
    static QString streamErrorConditionName(int condition);
    // A request that the server's RPC endpoint did not answer: no answer in time, or an error stanza in its place.
    static bool isEndpointUnreachableError(const Error &error);

    // The one instance (the service registry's); made on first use.
    static ConnectionManager *sharedConnectionManager();

    explicit ConnectionManager(QObject *parent = nullptr);
    ~ConnectionManager() override;

    TVXConnectionState connectionState() const { return m_connectionState; }
    void setConnectionState(TVXConnectionState state);

    Promise<void> login();
    void logout();
    void reconnect();
    void reconnectFired();

    ConnectionManagerDelegate *delegate() const { return m_delegate; }
    void setDelegate(ConnectionManagerDelegate *delegate) { m_delegate = delegate; }

    // The stream to the server, made on first use (by the first login at the latest): its TLS socket sets up the TLS
    // library, which the start-up does not need before its first window.
    QXmppClient *stream() const;
    // Whether the stream has been made.
    bool hasStream() const { return m_stream; }
    XMPPYXPModule *YXPModule() const { return m_YXPModule; }
    RemoteControlModuleProtocol *remoteControlModule() const;
    Reachability *reachability() const { return m_reachability; }
    QTimer *reconnectTimer() const { return m_reconnectTimer.get(); }
    // The avatar pictures by hash, over this manager's stream (made with it): the one loader of the program.
    AvatarLoader *avatarLoader() const;

    // CurrentUserProtocol
    QString userName() const override { return m_userName; }
    QImage avatarImage() const override { return m_avatarImage; }
    QStringList permissions() const override { return m_permissions; }
    QString jabberID() const override;
    QString primaryPhone() const override { return m_primaryPhone; }

    // Announced by permissionsChanged when they differ.
    void setPermissions(const QStringList &permissions);
    QStringList phones() const { return m_phones; }
    QVariantMap userState() const { return m_userState; }
    void setUserState(const QVariantMap &state);
    uint newMessagesCount() const { return m_newMessagesCount; }
    QVariantList groupSettings() const { return m_groupSettings; }
    QVariantList mailboxes() const { return m_mailboxes; }
    std::optional<QString> serverVersion() const { return m_serverVersion; }
    std::optional<QVariantMap> webServerConfiguration() const { return m_webServerConfiguration; }
    std::shared_ptr<const TVXNumberNormaliser> numberNormaliser() const { return m_numberNormaliser; }
    std::shared_ptr<ContactLookupProtocol> contactLookup() const { return m_contactLookup; }
    QHash<QString, QVariantMap> messageWaitingIndicationInfos() const { return m_messageWaitingIndicationInfos; }
    static QVariantMap unavailableUserState();

    // The initialisation chain and the server-event handlers.
    void initializeConnection();
    static QStringList eventsToSubscribe();
    Promise<void> subscribeEvents();
    Promise<void> unsubscribeEvents();
    void handleGlobalLineConfiguration(const QVariantMap &configuration);
    // The ranges of a line configuration, in the order the normaliser receives them.
    static QList<TVXNumberRange> numberRangesOfGlobalLineConfiguration(const QVariantMap &configuration);

    // Softphone registration.
    Promise<void> connectSoftPhone();
    Promise<bool> requestSoftPhonePermission();
    Promise<void> registerSIPPhone();
    static QVariantMap softPhoneSettings(qint64 natType, bool opusEnabled);

    // Times, settable for tests: the reconnect timer's interval and the connect time-out, in milliseconds.
    void setReconnectInterval(int msec) { m_reconnectIntervalMs = msec; }
    int reconnectInterval() const { return m_reconnectIntervalMs; }
    void setConnectTimeout(int msec) { m_connectTimeoutMs = msec; }

    // XMPPYXPModuleDelegate
    void xmppYXPModuleDidLogIn(XMPPYXPModule *module) override;
    void xmppYXPModuleLoginDidFailWithError(XMPPYXPModule *module, const Error &error) override;
    void xmppYXPModuleKeepAliveDidFail(XMPPYXPModule *module, const Error &error) override;
    // Server events
    void newMessageWaitingIndicationEvent(const QVariantMap &info) override;
    void newSoftPhoneRegisteredEvent(const QVariantMap &registration) override;
    void primaryPhoneChangedEvent(const QString &phoneID) override;
    void phonesChangedEvent(const QVariantList &phoneIDs) override;
    void receiveGlobalLineConfigChange(const QVariantMap &configuration) override;
    void userStateChanged(const QVariantMap &state) override;
    void groupSettingsChanged(const QVariantList &settings) override;

    // How long after the answer to this client's own softphone registration an announcement of it still counts as
    // the server's echo of that registration (milliseconds).
    void setSoftPhoneRegistrationEchoWindow(int msec) { m_softPhoneRegistrationEchoWindowMs = msec; }

signals:
    void connectionStateChanged();
    void userNameChanged();
    void userStateDidChange();
    void avatarImageChanged();
    void loginDataChanged();
    void permissionsChanged();
    // The stream was made; its extensions can be attached.
    void streamMade(QXmppClient *stream);

private:
    QXmppClient *makeStream();
    void showNewSoftPhoneAlert();
    bool isOwnSoftPhoneRegistration();
    void makeReachability();
    void reachabilityDidChange();
    Error makeError(int code, const std::optional<Error> &underlying = std::nullopt, const QVariantMap &userInfo = {}) const;
    // Settles the pending login, once: later calls find nothing pending.
    void settleLogin(const std::optional<Error> &error);
    void logInDidFail(const Error &error);
    // A failed login, in the one order of every path: the pending login is rejected, the delegate hears of it, then
    // the attempt ends (the stream is told to disconnect, or the state becomes 0 where it never connected), so the
    // delegate's disconnect callback always comes after its failure callback.
    enum class AttemptEnd { LogOut, StateNone };
    void loginFailed(const Error &error, AttemptEnd end);
    // The server's RPC endpoint stopped answering while logged in: the connection is closed as lost, and with
    // AutoLogin the reconnect timer logs in again until it answers.
    void connectionLost(const Error &cause);
    // With AutoLogin, a login that failed because the endpoint did not answer is tried again by the reconnect timer.
    void retryWhenEndpointDidNotAnswer(const Error &cause);

    // Stream callbacks.
    void streamSocketConnected();
    void streamSecured();
    void authenticate();
    void streamDidAuthenticate();
    void streamError(int error);
    void streamDidDisconnect();
    void connectDidTimeout();
    void connectRefused(const Error &streamError);
    Error currentStreamError() const;
    // A lost stream is opened again as a fresh session, never resumed (see the definition).
    void forgetStreamResumption();

    TVXConnectionState m_connectionState = TVXConnectionStateNone;
    QXmppClient *m_stream = nullptr;
    QSslSocket *m_socket = nullptr;
    QXmppOutgoingClient *m_outgoing = nullptr; // the client's stream under m_stream
    XMPPYXPModule *m_YXPModule = nullptr;
    XmppStreamTrust *m_trust = nullptr;
    AvatarLoader *m_avatarLoader = nullptr;
    Reachability *m_reachability = nullptr;
    std::unique_ptr<QTimer> m_reconnectTimer;
    QTimer m_connectTimer;
    ConnectionManagerDelegate *m_delegate = nullptr;

    std::optional<Promise<void>> m_loginResolver; // the latest login's promise until it is settled
    bool m_socketConnected = false;
    bool m_closingStream = false; // a logout has sent the closing tag and waits for the server's close
    std::optional<Error> m_streamError;
    bool m_streamErrorWasStreamLevel = false;
    int m_streamRetryMs = 10000;
    quint64 m_connectAttempt = 0; // counts login()'s connects

    QString m_primaryPhone;
    QStringList m_phones;
    QString m_userName;
    QVariantMap m_userState;
    QImage m_avatarImage;
    uint m_newMessagesCount = 0;
    QVariantList m_groupSettings;
    QVariantList m_mailboxes;
    std::optional<QString> m_serverVersion;
    std::optional<QVariantMap> m_webServerConfiguration;
    QStringList m_permissions;
    std::shared_ptr<const TVXNumberNormaliser> m_numberNormaliser;
    std::shared_ptr<ContactLookupProtocol> m_contactLookup;
    QHash<QString, QVariantMap> m_messageWaitingIndicationInfos;

    // This client's own softphone registrations: those in flight, and when the last one was answered.
    int m_softPhoneRegistrationsInFlight = 0;
    QElapsedTimer m_softPhoneRegistrationAnswered;
    int m_softPhoneRegistrationEchoWindowMs = 1000;

    int m_reconnectIntervalMs = 30000;
    int m_connectTimeoutMs = 120000;
};
