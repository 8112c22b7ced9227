#pragma once

#include "TVXUserNotificationController.h"

#include <QObject>
#include <functional>

struct Notification;

// The end of every chat file transfer, incoming or outgoing, as a plain desktop notification: "File Received",
// "File Sent", "File Transmission Rejected", "File Transmission Failed", naming the file and the other party. No
// switch, no image, nothing happens on a click.
//
// Runs on the thread that posts the file-transfer notifications (the main thread); the controller moves any
// delivery to the main thread itself.
class FileTransferNotifications : public QObject,
                                  public TVXUserNotificationProvider,
                                  public UserNotificationControllerInjectable {
    Q_OBJECT
public:
    // nameForJID: the display name of a chat address; none reads the program's chat controller.
    explicit FileTransferNotifications(std::function<QString(const QString &)> nameForJID = {});
    ~FileTransferNotifications() override;

    // The title and text of a posted file-transfer notification; empty for any other name.
    std::pair<QString, QString> textsFor(const Notification &notification) const;
    void handleFileTransferNotification(const Notification &notification);

private:
    std::function<QString(const QString &)> m_nameForJID;
};
