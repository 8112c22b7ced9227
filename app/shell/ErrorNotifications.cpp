/*
 * Passes failures posted to the notification center on to the user notification controller. Both
 * classes subscribe in their constructors and look up the controller at each event, so one
 * injected after construction is still found. The first delivers its own prepared error, the
 * second the one carried by the notification.
 */
#include "ErrorNotifications.h"

#include "Localization.h"
#include "NotificationCenter.h"
#include "TVXSIPController.h"
#include "XMPPYXPModulePromises.h"

#include <QPointer>

SoftPhoneNotifications::SoftPhoneNotifications()
    : m_error(QStringLiteral("com.tolvanex.SIPController"), -1, {},
              {{Error::LocalizedDescriptionKey, TVXLocalizedString(QStringLiteral("ErrorConnectingSIPPhoneTitle"))},
               {Error::LocalizedFailureReasonKey, TVXLocalizedString(QStringLiteral("ErrorConnectingSIPPhoneText"))}})
{
    const QPointer<SoftPhoneNotifications> self(this);
    // Posted on the softphone engine's threads.
    NotificationCenter::defaultCenter()->addObserver(
        this, QString::fromLatin1(TVXSIPControllerConnectionDidFailNotification), [self](const Notification &) {
            if (!self)
                return;
            // Without a controller the event is dropped; nothing is queued for later.
            if (UserNotificationControllerProtocol *controller = self->userNotificationController())
                controller->deliverNotification(self->m_error);
        });
}

ErrorNotifications::ErrorNotifications()
{
    const QPointer<ErrorNotifications> self(this);
    NotificationCenter::defaultCenter()->addObserver(
        this, QString::fromLatin1(XMPPYXPModulePromises::ErrorNotification), [self](const Notification &n) {
            const QVariant error = n.userInfo.value(QStringLiteral("error"));
            // A notification without the "error" entry gives an invalid variant, which cannot be
            // converted and so ends here.
            if (!error.canConvert<Error>() || !self)
                return;
            if (UserNotificationControllerProtocol *controller = self->userNotificationController())
                controller->deliverNotification(error.value<Error>());
        });
}
