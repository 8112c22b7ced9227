#pragma once

#include <QString>

// Notification names, user-info keys and settings keys of call control.
inline const QString CallControllerCallsDidChangeNotification = QStringLiteral("CallControllerCallsDidChangeNotification");
inline const QString CallControllerMissedCallNotification = QStringLiteral("CallControllerMissedCallNotification");
inline const QString ConferenceCallControllerConferenceCallsDidChangeNotification =
    QStringLiteral("ConferenceCallControllerConferenceCallsDidChangeNotification");
inline const QString CCBSCallControllerCCBSCallsDidChangeNotification =
    QStringLiteral("CCBSCallControllerCCBSCallsDidChangeNotification");

// CallController.NotificationUserInfoKey: the call record of a missed-call notification.
inline const QString CallControllerNotificationUserInfoKeyCall = QStringLiteral("call");
// The user-info entry of TVXWillPlaceCallNotification.
inline const QString WillPlaceCallPhoneIDKey = QStringLiteral("phoneID");

inline const QString OpenCallManagerForCallsOnLaunchKey = QStringLiteral("OpenCallManagerForCallsOnLaunch");
inline const QString SIPEnabledKey = QStringLiteral("SIPEnabled");
inline const QString CloseCallManagerOnMissedCallKey = QStringLiteral("CloseCallManagerOnMissedCall");

// The softphone's phone ID is this prefix followed by its SIP user name.
inline const QString SoftPhoneIDPrefix = QStringLiteral("SIP/");
