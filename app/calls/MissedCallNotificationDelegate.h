#pragma once

#include "CallServices.h"

#include <QObject>
#include <functional>

class Settings;

// Handles the desktop notification of a missed call: whether it shows while the application is in front, and
// calling the caller back when the user activates it. Main thread.
class MissedCallNotificationDelegate : public QObject {
    Q_OBJECT
public:
    explicit MissedCallNotificationDelegate(QObject *parent = nullptr);

    void setPlaceCall(PlaceCallProtocol *placeCall) { m_placeCall = placeCall; }
    void setUserDefaults(Settings *settings) { m_userDefaults = settings; }
    // Whether the application is the active one; the GUI application's state by default.
    void setApplicationIsActive(std::function<bool()> isActive) { m_isActive = std::move(isActive); }

    bool userNotificationCenterShouldPresentNotification(QObject *center, const UserNotification &notification);
    void userNotificationCenterDidActivateNotification(QObject *center, const UserNotification &notification);

private:
    PlaceCallProtocol *m_placeCall = nullptr;
    Settings *m_userDefaults = nullptr;
    std::function<bool()> m_isActive;
};
