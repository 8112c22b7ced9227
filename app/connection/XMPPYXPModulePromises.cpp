#include "XMPPYXPModulePromises.h"

#include "Localization.h"
#include "NotificationCenter.h"
#include "XMPPYXPModule.h"

#include <QMutex>

namespace {

struct ClientErrorTexts {
    const char *description;
    const char *failureReason;
};

// Texts of the client errors 256 to 273; 274 has none.
const ClientErrorTexts ClientErrorTable[] = {
    {"ErrorPlacingCallTitle", "ErrorPlacingCallText"},
    {"ErrorSettingPrimaryPhoneTitle", "ErrorSettingPrimaryPhoneText"},
    {"ErrorRegisteringSIPPhoneTitle", "ErrorRegisteringSIPPhoneText"},
    {"ErrorGettingCallListTitle", "ErrorGettingCallListText"},
    {"ErrorDeletingCallListEntryTitle", "ErrorDeletingCallListEntryText"},
    {"ErrorGettingFaxListTitle", "ErrorGettingFaxListText"},
    {"ErrorLoadingFaxTitle", "ErrorLoadingFaxText"},
    {"ErrorMovingFaxTitle", "ErrorMovingFaxText"},
    {"ErrorDeletingFaxListEntryTitle", "ErrorDeletingFaxListEntryText"},
    {"ErrorGettingVoicemailListTitle", "ErrorGettingVoicemailListText"},
    {"ErrorLoadingVoicemailTitle", "ErrorLoadingVoicemailText"},
    {"ErrorMovingVoicemailTitle", "ErrorMovingVoicemailText"},
    {"ErrorDeletingVoicemailListEntryTitle", "ErrorDeletingVoicemailListEntryText"},
    {"ErrorCallingVoicemailTitle", "ErrorCallingVoicemailText"},
    {"ErrorGettingMonitorListTitle", "ErrorGettingMonitorListText"},
    {"ErrorLoadingMonitorTitle", "ErrorLoadingMonitorText"},
    {"ErrorDeletingMonitorListEntryTitle", "ErrorDeletingMonitorListEntryText"},
    {"ErrorGettingRedirectSettingsTitle", "ErrorGettingRedirectSettingsText"},
};

const ClientErrorTexts *clientErrorTexts(int code)
{
    if (code < YXPClientErrorPlaceCall || code > YXPClientErrorRedirectSettings)
        return nullptr;
    return &ClientErrorTable[code - YXPClientErrorPlaceCall];
}

QVariant yxpErrorValue(const Error &error, const QString &key)
{
    const bool tooOld = error.code() == YXPErrorCodeServerNotSupported;
    const ClientErrorTexts *texts = clientErrorTexts(error.code());
    if (key == Error::LocalizedDescriptionKey) {
        if (tooOld)
            return TVXLocalizedString(QStringLiteral("Tolvanex BQC Client is not compatible with the configured server"));
        if (texts)
            return TVXLocalizedString(QString::fromLatin1(texts->description));
    } else if (key == Error::LocalizedFailureReasonKey) {
        if (texts)
            return TVXLocalizedString(QString::fromLatin1(texts->failureReason));
    } else if (tooOld && key == Error::LocalizedRecoverySuggestionKey) {
        return TVXLocalizedString(QStringLiteral("This client requires Tolvanex %@ or better."))
            .replace(QStringLiteral("%@"), QStringLiteral("6.6.0.0"))
            .replace(QStringLiteral("%1"), QStringLiteral("6.6.0.0"));
    } else if (tooOld && key == Error::LocalizedRecoveryOptionsKey) {
        return QStringList{TVXLocalizedString(QStringLiteral("Open Preferences")), TVXLocalizedString(QStringLiteral("Cancel"))};
    } else if (tooOld && key == Error::RecoveryAttempterKey) {
        return QVariant::fromValue(TVXOpenPreferencesRecoveryAttempter());
    }
    return {};
}

// Registered when the library is loaded, before any error of the domain is shown.
const bool textsRegistered = [] {
    registerYXPErrorTexts();
    return true;
}();

QMutex actionMutex;
std::function<bool()> openAccountPreferencesAction;

// Starts a request with a result completion; the promise takes its value or error.
template <typename Start>
Promise<QVariant> valuePromise(Start start)
{
    Promise<QVariant> promise;
    start([promise](const QVariant &value, const Error &error) {
        if (!error.isNull())
            promise.reject(error);
        else
            promise.fulfill(value);
    });
    return promise;
}

template <typename Start>
Promise<void> donePromise(Start start)
{
    Promise<void> promise;
    start([promise](const Error &error) {
        if (!error.isNull())
            promise.reject(error);
        else
            promise.fulfill();
    });
    return promise;
}

template <typename Start>
Promise<bool> flagPromise(Start start)
{
    Promise<bool> promise;
    start([promise](bool flag, const Error &error) {
        if (!error.isNull())
            promise.reject(error);
        else
            promise.fulfill(flag);
    });
    return promise;
}

// A place-call result must be a call ID.
Promise<QVariant> requireCallID(const Promise<QVariant> &promise)
{
    return promise.then([](const QVariant &callID) -> Promise<QVariant> {
        if (callID.toString().isEmpty())
            return Promise<QVariant>::rejected(Error(YXPErrorDomain, YXPClientErrorPlaceCall));
        return Promise<QVariant>::fulfilled(callID);
    });
}

} // namespace

Error YXPErrorWithCode(int code, const std::optional<Error> &underlying)
{
    QVariantMap userInfo;
    if (underlying)
        userInfo.insert(Error::UnderlyingErrorKey, QVariant::fromValue(*underlying));
    return Error(YXPErrorDomain, code, {}, userInfo);
}

void registerYXPErrorTexts()
{
    Error::setUserInfoValueProvider(YXPErrorDomain, yxpErrorValue);
}

void TVXOpenPreferencesRecoveryAttempter::setOpenAccountPreferencesAction(std::function<bool()> action)
{
    QMutexLocker lock(&actionMutex);
    openAccountPreferencesAction = std::move(action);
}

bool TVXOpenPreferencesRecoveryAttempter::attemptRecoveryFromError(const Error &, int optionIndex) const
{
    if (optionIndex != 0)
        return false;
    std::function<bool()> action;
    {
        QMutexLocker lock(&actionMutex);
        action = openAccountPreferencesAction;
    }
    return action ? action() : false;
}

void XMPPYXPModulePromises::postNotificationWithError(const Error &error) const
{
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(ErrorNotification), m_module,
                                              {{QStringLiteral("error"), QVariant::fromValue(error)}});
}

std::function<Promise<QVariant>(const Error &)> XMPPYXPModulePromises::catchBlockWithErrorCode(int code) const
{
    const XMPPYXPModulePromises self = *this;
    return [self, code](const Error &error) {
        const Error clientError = YXPErrorWithCode(code, error);
        self.postNotificationWithError(clientError);
        return Promise<QVariant>::rejected(clientError);
    };
}

template <typename T>
Promise<T> XMPPYXPModulePromises::withClientError(const Promise<T> &promise, int code) const
{
    const XMPPYXPModulePromises self = *this;
    return promise.recover([self, code](const Error &error) {
        const Error clientError = YXPErrorWithCode(code, error);
        self.postNotificationWithError(clientError);
        return Promise<T>::rejected(clientError);
    });
}

#define TVX_VALUE(call) valuePromise([&, m = m_module](YXPResultCompletion c) { m->call; })
#define TVX_DONE(call) donePromise([&, m = m_module](YXPErrorCompletion c) { m->call; })
#define TVX_FLAG(call) flagPromise([&, m = m_module](YXPFlagCompletion c) { m->call; })

Promise<QVariant> XMPPYXPModulePromises::getUserName() const
{
    return TVX_VALUE(getUserName(c));
}
Promise<QVariant> XMPPYXPModulePromises::getUserState() const
{
    return TVX_VALUE(getUserState(c));
}
Promise<QVariant> XMPPYXPModulePromises::getGlobalLineConfiguration() const
{
    return TVX_VALUE(getGlobalLineConfiguration(c));
}
Promise<QVariant> XMPPYXPModulePromises::getServerVersion() const
{
    return TVX_VALUE(getServerVersion(c));
}
Promise<QVariant> XMPPYXPModulePromises::getWebServerConfiguration() const
{
    return TVX_VALUE(getWebServerConfiguration(c));
}
Promise<QVariant> XMPPYXPModulePromises::getPermissions() const
{
    return TVX_VALUE(getPermissions(QString(), c));
}
Promise<void> XMPPYXPModulePromises::getCurrentMessageWaitingState() const
{
    return TVX_DONE(getCurrentMessageWaitingState(c));
}
Promise<QVariant> XMPPYXPModulePromises::getAvailableServerAddresses() const
{
    return TVX_VALUE(getAvailableServerAddresses(c));
}
Promise<QVariant> XMPPYXPModulePromises::getGroupSettings() const
{
    return TVX_VALUE(getGroupSettings(c));
}
Promise<QVariant> XMPPYXPModulePromises::getMailboxes() const
{
    return TVX_VALUE(getMailboxes(c));
}

Promise<QVariant> XMPPYXPModulePromises::registerSIPPhone(const QVariantMap &settings) const
{
    return withClientError(TVX_VALUE(registerSIPPhone(settings, c)), YXPClientErrorRegisterSIPPhone);
}

Promise<bool> XMPPYXPModulePromises::requestPermission(const QString &permission) const
{
    return TVX_FLAG(requestPermission(permission, c));
}

Promise<bool> XMPPYXPModulePromises::subscribeEvents(const QString &eventDomain) const
{
    return TVX_FLAG(subscribeEvents(eventDomain, c));
}

Promise<void> XMPPYXPModulePromises::unsubscribeEvents(const QString &eventDomain) const
{
    return TVX_DONE(unsubscribeEvents(eventDomain, c));
}

Promise<QVariant> XMPPYXPModulePromises::getImageOfHash(const QString &hash) const
{
    return TVX_VALUE(getImageOfHash(hash, c));
}

Promise<QVariant> XMPPYXPModulePromises::placeCall(const QString &number, const QString &phoneID) const
{
    return withClientError(requireCallID(TVX_VALUE(placeCallWithPhone(number, phoneID, QString(), c))), YXPClientErrorPlaceCall);
}

Promise<QVariant> XMPPYXPModulePromises::placeCallbackCall(const QString &entryID, const QString &phoneID) const
{
    return withClientError(requireCallID(TVX_VALUE(placeCallbackCall(entryID, phoneID, QString(), c))), YXPClientErrorPlaceCall);
}

Promise<QVariant> XMPPYXPModulePromises::getPrimaryPhoneID() const
{
    return TVX_VALUE(getPrimaryPhoneID(c));
}

Promise<void> XMPPYXPModulePromises::setPrimaryPhone(const QString &phoneID) const
{
    return withClientError(TVX_DONE(setPrimaryPhoneID(phoneID, c)), YXPClientErrorSetPrimaryPhone);
}

Promise<QVariant> XMPPYXPModulePromises::getPhoneIDs() const
{
    return TVX_VALUE(getPhoneIDs(c));
}

Promise<QVariant> XMPPYXPModulePromises::getCallListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
                                                                const QString &directionRestriction,
                                                                const QString &resultRestriction, const QString &groupRestriction,
                                                                const QString &orderProperty, const QString &orderDirection,
                                                                int countOffset, int countLimit) const
{
    return withClientError(
        TVX_VALUE(getCallListStartBefore(startBefore, startAfter, directionRestriction, resultRestriction, groupRestriction,
                                         orderProperty, orderDirection, countOffset, countLimit, c)),
        YXPClientErrorGetCallList);
}

Promise<void> XMPPYXPModulePromises::deleteCallListEntry(const QString &entryID) const
{
    return withClientError(TVX_DONE(deleteCallListEntry(entryID, c)), YXPClientErrorDeleteCallListEntry);
}

Promise<QVariant> XMPPYXPModulePromises::getFaxListReceivedBefore(const QDateTime &receivedBefore, const QDateTime &receivedAfter,
                                                                  const QString &folderRestriction,
                                                                  const QString &groupRestriction, const QString &orderProperty,
                                                                  const QString &orderDirection, int countOffset,
                                                                  int countLimit) const
{
    return withClientError(TVX_VALUE(getFaxListReceivedBefore(receivedBefore, receivedAfter, folderRestriction, groupRestriction,
                                                              orderProperty, orderDirection, countOffset, countLimit, c)),
                           YXPClientErrorGetFaxList);
}

Promise<void> XMPPYXPModulePromises::moveFaxListEntry(const QString &entryID, const QString &destinationFolder) const
{
    return withClientError(TVX_DONE(moveFaxListEntry(entryID, destinationFolder, c)), YXPClientErrorMoveFax);
}

Promise<void> XMPPYXPModulePromises::deleteFaxListEntry(const QString &entryID) const
{
    return withClientError(TVX_DONE(deleteFaxListEntry(entryID, c)), YXPClientErrorDeleteFaxListEntry);
}

Promise<QVariant> XMPPYXPModulePromises::getFaxFile(const QString &faxID, const QUrl &directory) const
{
    return withClientError(TVX_VALUE(getFaxFile(faxID, directory, c)), YXPClientErrorLoadFax);
}

Promise<QVariant> XMPPYXPModulePromises::getVoicemailListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
                                                                     const QString &mailboxRestriction,
                                                                     const QString &folderRestriction,
                                                                     const QString &orderProperty, const QString &orderDirection,
                                                                     int countOffset, int countLimit) const
{
    return withClientError(TVX_VALUE(getVoicemailListStartBefore(startBefore, startAfter, mailboxRestriction, folderRestriction,
                                                                 orderProperty, orderDirection, countOffset, countLimit, c)),
                           YXPClientErrorGetVoicemailList);
}

Promise<void> XMPPYXPModulePromises::moveVoicemailListEntry(const QString &entryID, const QString &destinationFolder) const
{
    return withClientError(TVX_DONE(moveVoicemailListEntry(entryID, destinationFolder, c)), YXPClientErrorMoveVoicemail);
}

Promise<void> XMPPYXPModulePromises::deleteVoicemailListEntry(const QString &entryID) const
{
    return withClientError(TVX_DONE(deleteVoicemailListEntry(entryID, c)), YXPClientErrorDeleteVoicemailListEntry);
}

Promise<void> XMPPYXPModulePromises::callVoicemailWithPhone(const QString &entryID, const QString &phoneID) const
{
    return withClientError(TVX_DONE(callVoicemailWithPhone(entryID, phoneID, c)), YXPClientErrorCallVoicemail);
}

Promise<QVariant> XMPPYXPModulePromises::getVoicemailFile(const QString &entryID, const QUrl &directory) const
{
    return withClientError(TVX_VALUE(getVoicemailFile(entryID, directory, c)), YXPClientErrorLoadVoicemail);
}

Promise<QVariant> XMPPYXPModulePromises::getMonitorListStartBefore(const QDateTime &startBefore, const QDateTime &startAfter,
                                                                   const QString &orderProperty, const QString &orderDirection,
                                                                   int countOffset, int countLimit) const
{
    return withClientError(
        TVX_VALUE(getMonitorListStartBefore(startBefore, startAfter, orderProperty, orderDirection, countOffset, countLimit, c)),
        YXPClientErrorGetMonitorList);
}

Promise<void> XMPPYXPModulePromises::deleteMonitorListEntry(const QString &entryID) const
{
    return withClientError(TVX_DONE(deleteMonitorListEntry(entryID, c)), YXPClientErrorDeleteMonitorListEntry);
}

Promise<QVariant> XMPPYXPModulePromises::getMonitorFile(const QString &entryID, const QUrl &directory) const
{
    return withClientError(TVX_VALUE(getMonitorFile(entryID, directory, c)), YXPClientErrorLoadMonitor);
}

Promise<QVariant> XMPPYXPModulePromises::getRedirectSettings(const QString &restriction, const QString &groupRestriction,
                                                             const QString &orderProperty, const QString &orderDirection) const
{
    return withClientError(TVX_VALUE(getRedirectSettings(restriction, groupRestriction, orderProperty, orderDirection, c)),
                           YXPClientErrorRedirectSettings);
}

Promise<void> XMPPYXPModulePromises::setRedirectSetting(const QVariantMap &setting) const
{
    return withClientError(TVX_DONE(setRedirectSetting(setting, c)), YXPClientErrorRedirectSettings);
}

Promise<void> XMPPYXPModulePromises::pressKey(const QString &keyID, const QVariantList &parameters) const
{
    return withClientError(TVX_DONE(pressKey(keyID, parameters, c)), YXPClientErrorPressKey);
}

Promise<QVariant> XMPPYXPModulePromises::getFMCPhones() const
{
    return TVX_VALUE(getFMCPhones(c));
}
Promise<void> XMPPYXPModulePromises::saveFMCPhone(const QVariantMap &phone) const
{
    return TVX_DONE(saveFMCPhone(phone, c));
}
Promise<void> XMPPYXPModulePromises::deleteFMCPhone(const QString &fmcID) const
{
    return TVX_DONE(deleteFMCPhone(fmcID, c));
}
