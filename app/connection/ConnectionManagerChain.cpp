// The initialisation chain after every RPC login, the server-event handlers, and the softphone registration.
#include "ConnectionManager.h"

#include "Localization.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXNumberNormaliser.h"
#include "XMPPYXPModulePromises.h"

#include <QByteArray>

namespace {

// This client kind's softphone identifier, stored as the hexadecimal codes of its 36 characters.
constexpr const char *SoftPhoneIDHex = "37633161346535322d393064332d346237652d613630322d316639633833623065356434";

// The list has no opus entry and starts without a comma, because softPhoneSettings puts "opus,"
// directly in front of it when that codec is switched on.
constexpr const char *DefaultCodecs = "h264,g722,alaw,ulaw";

// Takes a QVariant so that the maps and lists of the event handlers can be passed alike. The
// temporary QDebug writes into text and is destroyed at the end of its statement, so its output is
// complete before text is returned.
QString debugText(const QVariant &value)
{
    QString text;
    QDebug(&text).noquote() << value;
    return text;
}

} // namespace

// subscribeEvents and unsubscribeEvents both walk this one list, which keeps the two in step. A
// domain added here is requested by the next run of the initialisation chain.
QStringList ConnectionManager::eventsToSubscribe()
{
    return {YXPCallEvents,          YXPCCBSCallEvents, YXPConferenceCallEvents, YXPFaxEvents,         YXPCallListEvents,
            YXPVoicemailListEvents, YXPFaxListEvents,  YXPRedirectEvents,       YXPFunctionKeyEvents, YXPUserStateEvents,
            YXPGroupEvents,         YXPPhoneEvents,    YXPSystemEvents,         YXPFMCPhoneEvents,    YXPMonitorListEvents};
}

// Sends the requests for all domains without waiting in between and joins them into one promise,
// which the initialisation chain waits for before its first read.
Promise<void> ConnectionManager::subscribeEvents()
{
    const XMPPYXPModulePromises rpc(m_YXPModule);
    std::vector<Promise<void>> all;
    // The bool answer is dropped so that the promises fit a list of Promise<void>. An answer of
    // false therefore does not count as a failure here; a rejected promise does.
    for (const QString &domain : eventsToSubscribe())
        all.push_back(rpc.subscribeEvents(domain).then([](bool) {}));
    return Promises::all(all);
}

Promise<void> ConnectionManager::unsubscribeEvents()
{
    const XMPPYXPModulePromises rpc(m_YXPModule);
    std::vector<Promise<void>> all;
    for (const QString &domain : eventsToSubscribe())
        all.push_back(rpc.unsubscribeEvents(domain));
    return Promises::all(all);
}

// Runs as one promise chain, so the function returns long before the data is there. Events are
// subscribed before anything is read, so a change made on the server while the chain is still
// reading can arrive as an event. The chain can also run while the state is already Connected; it
// then refreshes the data without reporting a new login.
void ConnectionManager::initializeConnection()
{
    TVX_LOG_DEBUG("initializeConnection");
    // What depends on the previous session is dropped first. Without this, a line configuration
    // that handleGlobalLineConfiguration rejects would leave the former session's normaliser and
    // contact lookup in use.
    m_serverVersion.reset();
    m_numberNormaliser.reset();
    m_contactLookup.reset();
    // The map and the count are cleared together, because the count is the sum over the map.
    m_messageWaitingIndicationInfos.clear();
    m_newMessagesCount = 0;

    const XMPPYXPModulePromises rpc(m_YXPModule);
    // The answers arrive later, when the manager may be gone. The QPointer is null by then, and
    // each step tests it before storing anything.
    QPointer<ConnectionManager> self(this);
    // Each step stores its answer before the next request goes out; a failing step skips the rest.
    subscribeEvents()
        .then([rpc] { return rpc.getServerVersion(); })
        .then([self, rpc](const QVariant &v) {
            if (self)
                self->m_serverVersion = v.toString();
            return rpc.getPhoneIDs();
        })
        .then([self, rpc](const QVariant &v) {
            if (self)
                self->m_phones = v.toStringList();
            return rpc.getPrimaryPhoneID();
        })
        .then([self, rpc](const QVariant &v) {
            if (self)
                self->m_primaryPhone = v.toString();
            return rpc.getUserName();
        })
        .then([self, rpc](const QVariant &v) {
            // Compared first, so that a repeated run of the chain with the same name does not
            // announce a change.
            if (self && self->m_userName != v.toString()) {
                self->m_userName = v.toString();
                emit self->userNameChanged();
            }
            return rpc.getUserState();
        })
        .then([self, rpc](const QVariant &v) {
            if (self)
                self->setUserState(v.toMap());
            return rpc.getGlobalLineConfiguration();
        })
        .then([self, rpc](const QVariant &v) {
            if (self)
                self->handleGlobalLineConfiguration(v.toMap());
            return rpc.getPermissions();
        })
        .then([self](const QVariant &v) -> Promise<void> {
            if (!self)
                return Promise<void>::fulfilled();
            // The permissions are stored before the softphone step, which may replace them with a
            // newer list once its own permission is granted. The chain waits for that step, but
            // connectSoftPhone logs its errors and still fulfils its promise, so a softphone that
            // cannot register does not stop the login.
            self->setPermissions(v.toStringList());
            return self->connectSoftPhone();
        })
        .then([rpc] { return rpc.getCurrentMessageWaitingState(); })
        .then([rpc] { return rpc.getWebServerConfiguration(); })
        .then([self, rpc](const QVariant &v) {
            if (self)
                self->m_webServerConfiguration = v.toMap();
            return rpc.getGroupSettings();
        })
        .then([self, rpc](const QVariant &v) {
            if (self)
                self->m_groupSettings = v.toList();
            return rpc.getMailboxes();
        })
        .then([self](const QVariant &v) {
            if (!self)
                return;
            self->m_mailboxes = v.toList();
            emit self->loginDataChanged();
            // The state may have left Initializing while requests were under way, for example
            // through a logout, or may have been Connected from the start. In both cases the fresh
            // data is announced above, but no login is reported.
            if (self->m_connectionState != TVXConnectionStateInitializing)
                return;
            // The state changes before the promise is settled and the delegate is called, so both
            // find the manager Connected.
            self->setConnectionState(TVXConnectionStateConnected);
            self->settleLogin(std::nullopt);
            if (self->m_delegate)
                self->m_delegate->connectionManagerDidLogIn(self);
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error initializing: {}", error);
            if (!self)
                return;
            // The pending login learns the step's error, not only that it was cancelled.
            if (self->m_connectionState == TVXConnectionStateConnected && isEndpointUnreachableError(error)) {
                // The chain again after a reset: the endpoint went away meanwhile.
                self->connectionLost(error);
                return;
            }
            // Has to come before the logout: settleLogin takes effect once, so whatever the logout
            // would report to the pending login finds nothing left to settle.
            if (self->m_connectionState == TVXConnectionStateInitializing)
                self->settleLogin(self->makeError(ConnectionManagerErrorConnectionFailed, error));
            self->logout();
            self->retryWhenEndpointDidNotAnswer(error);
        });
}

QList<TVXNumberRange> ConnectionManager::numberRangesOfGlobalLineConfiguration(const QVariantMap &configuration)
{
    // A local block with a prefix yields two ranges, one with the prefix and one without. For
    // example, prefix "555" with 100 to 299 gives ("555", 100, 299) and then ("", 100, 299). A
    // block without a prefix gives just the second form, so it is not entered twice.
    QList<TVXNumberRange> ranges;
    for (const QVariant &v : configuration.value(YXPGlobalLineConfigurationKeyLocalInternalNumberBlocks).toList()) {
        const QVariantMap block = v.toMap();
        const QString prefix = block.value(YXPInternalNumberBlockKeyPrefix).toString();
        const quint64 start = block.value(YXPInternalNumberBlockKeyInternalNumberRangeStart).toULongLong();
        const quint64 end = block.value(YXPInternalNumberBlockKeyInternalNumberRangeEnd).toULongLong();
        ranges.append(TVXNumberRange(prefix.isEmpty() ? QString() : prefix, start, end));
        if (!prefix.isEmpty())
            ranges.append(TVXNumberRange(QString(), start, end));
    }
    // Federation blocks follow the local ones and give one range each, with the prefix as
    // received. Their bare internal numbers are not added as a range of their own.
    for (const QVariant &v : configuration.value(YXPGlobalLineConfigurationKeyFederationInternalNumberBlocks).toList()) {
        const QVariantMap block = v.toMap();
        ranges.append(TVXNumberRange(block.value(YXPInternalNumberBlockKeyPrefix).toString(),
                                     block.value(YXPInternalNumberBlockKeyInternalNumberRangeStart).toULongLong(),
                                     block.value(YXPInternalNumberBlockKeyInternalNumberRangeEnd).toULongLong()));
    }
    return ranges;
}

// Used both by the initialisation chain and by the change event. The new normaliser and lookup
// replace the old ones together, after every check has passed; a rejected configuration leaves the
// current pair in place and sends no signal.
void ConnectionManager::handleGlobalLineConfiguration(const QVariantMap &configuration)
{
    TVX_LOG_DEBUG("handleGlobalLineConfiguration globalLineConfiguration: {}", debugText(configuration));
    const QString externalPrefix = configuration.value(YXPGlobalLineConfigurationKeyExternalPrefix).toString();
    const QString areaCode = configuration.value(YXPGlobalLineConfigurationKeyAreaCode).toString();
    const QString country = configuration.value(YXPGlobalLineConfigurationKeyCountry).toString();
    const QList<TVXNumberRange> ranges = numberRangesOfGlobalLineConfiguration(configuration);
    // Stays empty when the key is absent, so the normaliser can tell "no service numbers sent"
    // from an empty list.
    std::optional<QStringList> serviceNumbers;
    if (configuration.contains(YXPGlobalLineConfigurationKeyServiceNumbers))
        serviceNumbers = configuration.value(YXPGlobalLineConfigurationKeyServiceNumbers).toStringList();

    // An empty area code is one: a line without area code still dials through the normaliser.
    const auto present = [&configuration](const QString &key) { return configuration.value(key).isValid(); };
    // Tests whether the keys are there, not whether their text is empty: an area code of ""
    // passes, a missing one does not. At least one number range is needed as well.
    if (!present(YXPGlobalLineConfigurationKeyAreaCode) || !present(YXPGlobalLineConfigurationKeyCountry) || ranges.isEmpty()) {
        TVX_LOG_ERROR("Received globalLineConfiguration is missing necessary information: {}", debugText(configuration));
        return;
    }
    Error error;
    auto normaliser =
        TVXNumberNormaliser::converterWithPublicAccessPrefix(externalPrefix, areaCode, country, ranges, serviceNumbers, &error);
    if (!normaliser) {
        TVX_LOG_ERROR("Error creating number normaliser: {}", error);
        return;
    }
    m_numberNormaliser = normaliser;
    const auto makeLookup = ServiceRegistry::contactLookupFactory();
    // The lookup is built on the same normaliser that was just stored. Without a registered
    // factory it becomes null, so users of contactLookup() must expect that.
    m_contactLookup = makeLookup ? makeLookup(normaliser) : nullptr;
    emit loginDataChanged();
}

void ConnectionManager::newMessageWaitingIndicationEvent(const QVariantMap &info)
{
    TVX_LOG_DEBUG("newMessageWaitingIndicationEvent messageWaitingIndicationInfo: {}", debugText(info));
    const QString box = info.value(YXPMessageWaitingIndicationInfoKeyVoicemailboxID).toString();
    if (box.isEmpty())
        return;
    // Each event replaces the record of its own mailbox, and the total is then summed afresh, so a
    // repeated event is not counted twice. With box A at 2 and box B at 3 the total is 5; a later
    // event with A at 0 brings it to 3.
    m_messageWaitingIndicationInfos.insert(box, info);
    uint total = 0;
    for (const QVariantMap &record : std::as_const(m_messageWaitingIndicationInfos))
        total += record.value(YXPMessageWaitingIndicationInfoKeyNewMessagesCount).toUInt();
    m_newMessagesCount = total;
    emit loginDataChanged();
}

void ConnectionManager::primaryPhoneChangedEvent(const QString &phoneID)
{
    TVX_LOG_DEBUG("primaryPhoneChangedEvent primaryPhone: {}", phoneID);
    m_primaryPhone = phoneID;
    emit loginDataChanged();
}

void ConnectionManager::phonesChangedEvent(const QVariantList &phoneIDs)
{
    TVX_LOG_DEBUG("phonesChangedEvent phones: {}", debugText(phoneIDs));
    // The list goes through a QVariant to turn its elements into strings, the same conversion the
    // chain applies to the answer of getPhoneIDs.
    m_phones = QVariant(phoneIDs).toStringList();
    emit loginDataChanged();
}

void ConnectionManager::receiveGlobalLineConfigChange(const QVariantMap &configuration)
{
    TVX_LOG_DEBUG("receiveGlobalLineConfigChange globalLineConfiguration: {}", debugText(configuration));
    handleGlobalLineConfiguration(configuration);
}

void ConnectionManager::userStateChanged(const QVariantMap &state)
{
    TVX_LOG_DEBUG("userStateChanged state: {}", debugText(state));
    setUserState(state);
}

void ConnectionManager::groupSettingsChanged(const QVariantList &settings)
{
    TVX_LOG_DEBUG("groupSettingsChanged groupSettings: {}", debugText(settings));
    m_groupSettings = settings;
    emit loginDataChanged();
}

// --- Softphone registration ---

QVariantMap ConnectionManager::softPhoneSettings(qint64 natType, bool opusEnabled)
{
    const QString softPhoneID = QString::fromLatin1(QByteArray::fromHex(SoftPhoneIDHex));
    // 1 selects yes and 2 selects no; any other value, such as 0 or 3, keeps the default.
    QString nat = YXPSoftPhoneNATTypeDefault;
    if (natType == 1)
        nat = YXPSoftPhoneNATTypeYes;
    else if (natType == 2)
        nat = YXPSoftPhoneNATTypteNo;
    // With Opus enabled the result is "opus,h264,g722,alaw,ulaw", otherwise "h264,g722,alaw,ulaw".
    const QString codecs = (opusEnabled ? QStringLiteral("opus,") : QString()) + QString::fromLatin1(DefaultCodecs);
    return {{YXPSoftPhoneSettingKeySoftPhoneID, softPhoneID},
            {YXPSoftPhoneSettingKeyNATType, nat},
            {YXPSoftPhoneSettingKeyCodecs, codecs}};
}

// Asks for the permission, then registers. A disabled softphone, a refused permission and an error
// all end in a fulfilled promise, so callers cannot tell from it whether a registration took
// place.
Promise<void> ConnectionManager::connectSoftPhone()
{
    TVX_LOG_DEBUG("connectSoftPhone");
    if (!ServiceRegistry::userDefaults()->boolForKey(QString::fromLatin1(SIPEnabledKey)))
        return Promise<void>::fulfilled();
    QPointer<ConnectionManager> self(this);
    return requestSoftPhonePermission()
        .then([self](bool granted) -> Promise<void> {
            if (!granted || !self)
                return Promise<void>::fulfilled();
            return self->registerSIPPhone();
        })
        .recover([site = TVX_LOG_SITE](const Error &error) { site.logError("Error connecting SIP phone: {}", error); });
}

Promise<bool> ConnectionManager::requestSoftPhonePermission()
{
    TVX_LOG_DEBUG("requestSoftPhonePermission");
    const XMPPYXPModulePromises rpc(m_YXPModule);
    QPointer<ConnectionManager> self(this);
    return rpc.requestPermission(YXPPermissionYXIProvScoutisioning).then([self, rpc](bool granted) -> Promise<bool> {
        if (!granted)
            return Promise<bool>::fulfilled(false);
        // A grant can change the user's permissions, so the list is read again and stored before
        // the caller hears true. If this read fails, the promise is rejected despite the grant,
        // and connectSoftPhone does not go on to register.
        return rpc.getPermissions().then([self](const QVariant &permissions) {
            if (self)
                self->setPermissions(permissions.toStringList());
            return true;
        });
    });
}

Promise<void> ConnectionManager::registerSIPPhone()
{
    TVX_LOG_DEBUG("registerSIPPhone");
    Settings *defaults = ServiceRegistry::userDefaults();
    // The settings are read at each registration, so a changed NAT type or codec choice takes
    // effect with the next one.
    const QVariantMap settings = softPhoneSettings(defaults->integerForKey(QString::fromLatin1(SIPNATTypeKey)),
                                                   defaults->boolForKey(QString::fromLatin1(OpusEnabledKey)));
    const XMPPYXPModulePromises rpc(m_YXPModule);
    QPointer<ConnectionManager> self(this);
    // Raised before the request goes out, because the server's announcement may arrive before its
    // answer; isOwnSoftPhoneRegistration recognises it by this count.
    ++m_softPhoneRegistrationsInFlight;
    // Both requests are in flight at once.
    const Promise<QVariant> configuration = rpc.registerSIPPhone(settings).finally([self] {
        if (!self)
            return;
        --self->m_softPhoneRegistrationsInFlight;
        self->m_softPhoneRegistrationAnswered.start();
    });
    const Promise<QVariant> addresses = rpc.getAvailableServerAddresses();
    // The answers come in the order of this list: 0 is the softphone configuration, 1 the server
    // addresses. The controller is set up when both are there.
    return Promises::all(std::vector<Promise<QVariant>>{configuration, addresses})
        .then([](const std::vector<QVariant> &answers) {
            const QVariantMap config = answers[0].toMap();
            SIPControllerProtocol *sip = ServiceRegistry::sipController();
            if (!sip)
                return;
            sip->setServer(config.value(YXPSoftPhoneConfigKeyRealm).toString());
            sip->setPort(config.value(YXPSoftPhoneConfigKeySIPPort).toUInt());
            // newSoftPhoneRegisteredEvent compares later announcements with this name to see
            // whether they concern this user's softphone.
            sip->setUserName(config.value(YXPSoftPhoneConfigKeySIPUserID).toString());
            sip->setPassword(config.value(YXPSoftPhoneConfigKeySIPPassword).toString());
            sip->setAvailableServerAddresses(answers[1].toStringList());
            // Comes last, once the server, port, credentials and addresses have been handed over.
            sip->connect();
        })
        .recover([site = TVX_LOG_SITE](const Error &error) { site.logError("Error registering SIP phone: {}", error); });
}

void ConnectionManager::newSoftPhoneRegisteredEvent(const QVariantMap &registration)
{
    TVX_LOG_DEBUG("newSoftPhoneRegisteredEvent softPhoneRegistrationInfo: {}", debugText(registration));
    SIPControllerProtocol *sip = ServiceRegistry::sipController();
    // Without a controller, or while it has no user name, there is nothing to compare with, and
    // the announcement is ignored like one for a different SIP user.
    const std::optional<QString> own = sip ? sip->userName() : std::nullopt;
    if (!own || own->isEmpty() || registration.value(YXPSoftPhoneRegistrationInfoKeySIPUserID).toString() != *own)
        return;
    if (isOwnSoftPhoneRegistration()) {
        TVX_LOG_DEBUG("The server announces this client's own softphone registration.");
        return;
    }
    TVX_LOG_INFO("Another client registered this user's softphone: logging out.");
    logout();
    showNewSoftPhoneAlert();
}

// The announcement of a registration that this client has in flight, or has just had answered (once), is the
// server telling this client of its own registration.
bool ConnectionManager::isOwnSoftPhoneRegistration()
{
    // Leaves the time window untouched, so an announcement that comes during the request does not
    // use up the one allowed after the answer.
    if (m_softPhoneRegistrationsInFlight > 0)
        return true;
    // The timer is invalid until a first registration has ended, and again after an echo was
    // accepted. With the default window of 1000 ms, an announcement 400 ms after the answer is an
    // echo; one at exactly 1000 ms is not.
    if (!m_softPhoneRegistrationAnswered.isValid() ||
        m_softPhoneRegistrationAnswered.elapsed() >= m_softPhoneRegistrationEchoWindowMs)
        return false;
    // Uses up the window: after an echo at 400 ms, a second announcement at 600 ms counts as
    // another client's and leads to the logout.
    m_softPhoneRegistrationAnswered.invalidate();
    return true;
}
