#pragma once

#include "TVXUserNotificationController.h"

#include <QObject>

// Failures as error notifications, through the controller's error filter. Each provider runs on the thread that
// posts its event; the controller moves deliveries to the main thread.

// Each failed connection of the softphone: one fixed error, its texts read at creation.
class SoftPhoneNotifications : public QObject, public TVXUserNotificationProvider, public UserNotificationControllerInjectable {
    Q_OBJECT
public:
    SoftPhoneNotifications();
    const Error &error() const { return m_error; }

private:
    Error m_error;
};

// Every failed server request that the RPC promise layer announces.
class ErrorNotifications : public QObject, public TVXUserNotificationProvider, public UserNotificationControllerInjectable {
    Q_OBJECT
public:
    ErrorNotifications();
};
