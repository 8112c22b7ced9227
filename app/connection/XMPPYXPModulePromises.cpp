/*
 * Adapts completion-style requests to promises and gives failed ones an error with text for the
 * user. Three helpers start a request and settle a promise from its completion; withClientError()
 * and catchBlockWithErrorCode() then wrap a failure in a client error, post it as a notification
 * and reject with it. The texts are not stored in the error: a provider registered for the error
 * domain looks them up by code and key when asked. For a server that is too old it also supplies
 * recovery options and the object that carries out the chosen one.
 */
#include "XMPPYXPModulePromises.h"

#include "ClientContext.h"
#include "ConnectionManager.h"

#include "Localization.h"
#include "NotificationCenter.h"
#include "XMPPYXPModule.h"

#include <QMutex>

namespace {

struct ClientErrorTexts {
    // Both members are keys for TVXLocalizedString(), not texts to show as they are.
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
    // The range check guards the table access: codes outside it, such as 274 or the too-old-server
    // code, get nullptr and so no title or reason from the table.
    if (code < YXPClientErrorPlaceCall || code > YXPClientErrorRedirectSettings)
        return nullptr;
    // The table is indexed by distance from the first code, so its order must follow the enum: 256
    // gives entry 0, 259 entry 3 and 273 entry 17, the last. A code added in between needs its row
    // at the same place.
    return &ClientErrorTable[code - YXPClientErrorPlaceCall];
}

QVariant yxpErrorValue(const Error &error, const QString &key)
{
    const bool tooOld = error.code() == YXPErrorCodeServerNotSupported;
    const ClientErrorTexts *texts = clientErrorTexts(error.code());
    if (key == Error::LocalizedDescriptionKey) {
        // Tested before the table, so this text wins for the too-old-server code.
        if (tooOld)
            return TVXLocalizedString(QStringLiteral("Tolvanex BQC Client is not compatible with the configured server"));
        if (texts)
            return TVXLocalizedString(QString::fromLatin1(texts->description));
    } else if (key == Error::LocalizedFailureReasonKey) {
        if (texts)
            return TVXLocalizedString(QString::fromLatin1(texts->failureReason));
    } else if (tooOld && key == Error::LocalizedRecoverySuggestionKey) {
        // Both placeholder styles are replaced, so a translation may use either %@ or %1 for the
        // version.
        return TVXLocalizedString(QStringLiteral("This client requires Tolvanex %@ or better."))
            .replace(QStringLiteral("%@"), QString::fromLatin1(ConnectionManager::MinServerVersion))
            .replace(QStringLiteral("%1"), QString::fromLatin1(ConnectionManager::MinServerVersion));
    } else if (tooOld && key == Error::LocalizedRecoveryOptionsKey) {
        // The order is a contract with attemptRecoveryFromError(), which takes index 0 to mean
        // opening the preferences.
        return QStringList{TVXLocalizedString(QStringLiteral("Open Preferences")), TVXLocalizedString(QStringLiteral("Cancel"))};
    } else if (tooOld && key == Error::RecoveryAttempterKey) {
        return QVariant::fromValue(TVXOpenPreferencesRecoveryAttempter());
    }
    // An invalid QVariant stands for a key or code that has no value here.
    return {};
}

// Registered when the library is loaded, before any error of the domain is shown.
const bool textsRegistered = [] {
    registerYXPErrorTexts();
    return true;
}();

// Starts a request with a result completion; the promise takes its value or error.
template <typename Start>
Promise<QVariant> valuePromise(Start start)
{
    Promise<QVariant> promise;
    start([promise](const QVariant &value, const Error &error) {
        // The error alone decides: when one is set, the value passed with it is ignored.
        if (!error.isNull())
            promise.reject(error);
        else
            promise.fulfill(value);
    });
    return promise;
}

// For requests whose completion reports nothing but an error; a null error means success.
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
    // A false flag without an error is a regular answer: it fulfills the promise with false and
    // does not reject it.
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
        // A request that reports success with an empty or invalid value becomes a failure here.
        // This error has no underlying one and is not posted at this point.
        if (callID.toString().isEmpty())
            return Promise<QVariant>::rejected(Error(YXPErrorDomain, YXPClientErrorPlaceCall));
        return Promise<QVariant>::fulfilled(callID);
    });
}

} // namespace

Error YXPErrorWithCode(int code, const std::optional<Error> &underlying)
{
    QVariantMap userInfo;
    // The key is left out when there is no underlying error, so its presence tells that a cause is
    // known.
    if (underlying)
        userInfo.insert(Error::UnderlyingErrorKey, QVariant::fromValue(*underlying));
    return Error(YXPErrorDomain, code, {}, userInfo);
}

void registerYXPErrorTexts()
{
    Error::setUserInfoValueProvider(YXPErrorDomain, yxpErrorValue);
}

bool TVXOpenPreferencesRecoveryAttempter::attemptRecoveryFromError(const Error &, int optionIndex) const
{
    // Any option but the first, Cancel included, runs nothing and reports that no recovery took
    // place.
    if (optionIndex != 0)
        return false;
    // The shell offers the action in the program's context (main thread).
    return ClientContext::program().runAction(QString::fromLatin1(ClientContext::OpenAccountPreferencesAction));
}

void XMPPYXPModulePromises::postNotificationWithError(const Error &error) const
{
    // The module is the sender, which lets observers tell apart the errors of different modules.
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(ErrorNotification), m_module,
                                              {{QStringLiteral("error"), QVariant::fromValue(error)}});
}

std::function<Promise<QVariant>(const Error &)> XMPPYXPModulePromises::catchBlockWithErrorCode(int code) const
{
    // The handler may run long after this call, so it captures a copy and not this. The copy holds
    // the plain module pointer and does not keep the module alive.
    const XMPPYXPModulePromises self = *this;
    return [self, code](const Error &error) {
        const Error clientError = YXPErrorWithCode(code, error);
        self.postNotificationWithError(clientError);
        return Promise<QVariant>::rejected(clientError);
    };
}

// Does for any result type what catchBlockWithErrorCode() does for QVariant, attached to the
// promise directly. Success passes through unchanged. Apply it once per request: a second pass
// would wrap the client error again and post a second notification.
template <typename T>
Promise<T> XMPPYXPModulePromises::withClientError(const Promise<T> &promise, int code) const
{
    const XMPPYXPModulePromises self = *this;
    return promise.recover([self, code](const Error &error) {
        const Error clientError = YXPErrorWithCode(code, error);
        // Posted before the rejection is returned, so the notification goes out even if the caller
        // attaches no failure handler.
        self.postNotificationWithError(clientError);
        return Promise<T>::rejected(clientError);
    });
}

#include "XMPPYXPModulePromiseDefinitions.inc"
