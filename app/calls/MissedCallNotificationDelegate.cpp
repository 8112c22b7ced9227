/*
 * Decides from the application's active state and a setting whether a notification is shown, and
 * turns its activation into an outgoing call using the call record carried in its user info.
 */
#include "MissedCallNotificationDelegate.h"

#include "CallConstants.h"
#include "CallProtocol.h"
#include "Settings.h"

#include <QGuiApplication>

MissedCallNotificationDelegate::MissedCallNotificationDelegate(QObject *parent)
    : QObject(parent), m_isActive([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; })
{
}

bool MissedCallNotificationDelegate::userNotificationCenterShouldPresentNotification(QObject *, const UserNotification &)
{
    if (!m_isActive())
        return true;
    // Reached only while the application is active; the standard settings serve when none were
    // set.
    return (m_userDefaults ? m_userDefaults : Settings::standard())->boolForKey(CloseCallManagerOnMissedCallKey);
}

void MissedCallNotificationDelegate::userNotificationCenterDidActivateNotification(QObject *,
                                                                                   const UserNotification &notification)
{
    const auto found = notification.userInfo.constFind(CallControllerNotificationUserInfoKeyCall);
    if (found == notification.userInfo.constEnd() || found->userType() != QMetaType::QVariantMap)
        return;
    const QString number = CallProtocol(found->toMap()).callerNumber();
    // A record without a readable caller number, or a delegate without a call placer, makes
    // activation do nothing.
    if (number.isEmpty() || !m_placeCall)
        return;
    m_placeCall->PlaceCall(number, TVXPhoneNumberSourceServer, std::nullopt);
}
