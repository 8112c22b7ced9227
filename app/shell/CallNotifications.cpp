/*
 * Turns three kinds of telephony events into desktop notifications. Missed calls come in through
 * the notification centre; fax states and redirect changes come in as delegate callbacks of the
 * RPC module, for which the shared base class registers and unregisters. Every path reads its own
 * setting before it composes a text, and hands the result to the injected notification controller.
 * Without a controller the event passes silently.
 */
#include "CallNotifications.h"

#include "CallConstants.h"
#include "CallEggViewModel.h"
#include "Localization.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "RecordValues.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXTheme.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

namespace {

bool isOn(const char *key)
{
    return ServiceRegistry::userDefaults()->boolForKey(QString::fromLatin1(key));
}

} // namespace

MissedCallNotifications::MissedCallNotifications()
{
    // The observer's closure can be called from outside this object's control, so it holds a
    // QPointer and checks it before use; a bare this could dangle.
    const QPointer<MissedCallNotifications> self(this);
    NotificationCenter::defaultCenter()->addObserver(this, CallControllerMissedCallNotification, [self](const Notification &n) {
        // A payload of another type is dropped here, because toMap() would turn it into an empty
        // call and so into a notification without a caller.
        const QVariant call = n.userInfo.value(CallControllerNotificationUserInfoKeyCall);
        if (call.userType() != QMetaType::QVariantMap || !self)
            return;
        self->deliverMissedCallNotification(call.toMap());
    });
}

void MissedCallNotifications::deliverMissedCallNotification(const QVariantMap &call)
{
    if (!isOn(SettingsKeys::ShowMissedCallNotification))
        return;
    // The avatar from the local cache, now; one that arrives from the server later changes nothing delivered.
    CallEggViewModel egg(call);
    UserNotificationControllerProtocol *controller = userNotificationController();
    if (!controller)
        return;
    // The whole call record travels in the user info beside the type, so whoever handles a click
    // has the call without looking it up again.
    controller->deliverNotification(
        TVXLocalizedString(QStringLiteral("CallFrom")).arg(egg.remoteName()), TVXLocalizedString(QStringLiteral("MissedCall")),
        {{TVXUserNotificationUserInfoKeyType, TVXUserNotificationTypeMissedCall}, {TVXUserNotificationUserInfoKeyCall, call}},
        TVXAvatarImageValueTransformer().transformedValue(egg.avatarImage()));
}

ServerEventNotifications::ServerEventNotifications() : m_module(ServiceRegistry::yxpModule())
{
    if (m_module)
        m_module->addDelegate(this, DispatchQueue::main());
}

ServerEventNotifications::~ServerEventNotifications()
{
    // A QPointer turns null when the module is destroyed first; then there is nothing left to
    // unregister from.
    if (m_module)
        m_module->removeDelegate(this);
}

void FaxNotifications::receiveFaxState(const QVariantMap &fax)
{
    TVX_LOG_DEBUG("receiveFaxState faxState: {}", RecordValues::describe(fax));
    const QVariant state = fax.value(YXPFaxKeyState);
    if (state.userType() != QMetaType::QString)
        return;
    const QString s = state.toString();
    // One state reports success and five report failure. A state outside these six matches neither
    // branch and shows nothing.
    if (s == YXPFaxStateSent) {
        deliverFaxNotification(fax, SettingsKeys::ShowFaxSuccessfullNotification, "FaxSuccessfulEventText", "FaxSuccessfulEvent");
    } else if (s == YXPFaxStateNoFile || s == YXPFaxStateNoAnswer || s == YXPFaxStateBusy || s == YXPFaxStateNoFax ||
               s == YXPFaxStateFailed) {
        deliverFaxNotification(fax, SettingsKeys::ShowFaxUnsuccessfullNotification, "FaxUnsuccessfulEventText",
                               "FaxUnsuccessfulEvent");
    }
}

void FaxNotifications::deliverFaxNotification(const QVariantMap &faxState, const char *settingsKey, const char *textKey,
                                              const char *titleKey)
{
    if (!isOn(settingsKey))
        return;
    // Without a number in string form, the localized "Unknown" takes its place in the text.
    const QVariant called = faxState.value(YXPFaxKeyCalledNumber);
    const QString number =
        called.userType() == QMetaType::QString ? called.toString() : TVXLocalizedString(QStringLiteral("Unknown"));
    if (UserNotificationControllerProtocol *controller = userNotificationController())
        controller->deliverNotification(TVXLocalizedString(QString::fromLatin1(titleKey)),
                                        TVXLocalizedString(QString::fromLatin1(textKey)).arg(number), {}, {});
}

void RedirectNotifications::redirectSettingsChanged(const QVariantList &)
{
    if (!isOn(SettingsKeys::ShowRedirectSettingsChangedNotification))
        return;
    if (UserNotificationControllerProtocol *controller = userNotificationController())
        controller->deliverNotification(TVXLocalizedString(QStringLiteral("RedirectSettingsChangedEvent")),
                                        TVXLocalizedString(QStringLiteral("RedirectSettingsChangedText")), {}, {});
}
