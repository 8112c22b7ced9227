#pragma once

#include "ConnectionManager.h"

class UserNotificationControllerProtocol;

// Turns the connection manager's reports into desktop notifications and the two modal alerts (the server
// grants no softphone permission, once per server; the server is too old for this client), which the front end's
// ConnectionPromptsProtocol shows. Also registers the texts of the manager's error domain.
//
// Lives on the main thread; the manager calls it synchronously there.
class ConnectionNotificationsDelegate : public ConnectionManagerDelegate {
public:
    static constexpr const char *ShowConnectionEstablishedNotificationKey = "ShowConnectionEstablishedNotification";
    static constexpr const char *ShowConnectionTerminatedNotificationKey = "ShowConnectionTerminatedNotification";
    static constexpr const char *BasicVersionMessageShownForServerKey = "BasicVersionMessageShownForServer";

    explicit ConnectionNotificationsDelegate(UserNotificationControllerProtocol *userNotificationController);

    UserNotificationControllerProtocol *userNotificationController() const { return m_userNotificationController; }
    void setUserNotificationController(UserNotificationControllerProtocol *c) { m_userNotificationController = c; }

    void connectionManagerDidDisconnectWithError(ConnectionManager *manager, const std::optional<Error> &error) override;
    void connectionManagerLogInDidFail(ConnectionManager *manager, const Error &error) override;
    void connectionManagerDidLogIn(ConnectionManager *manager) override;
    void showBasicVersionAlert();

    // Registers the texts of ConnectionManager::ErrorDomain (done when the library is loaded).
    static void registerErrorTexts();

private:
    UserNotificationControllerProtocol *m_userNotificationController;
};
