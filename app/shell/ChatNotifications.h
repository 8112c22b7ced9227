#pragma once

#include "TVXUserNotificationController.h"

#include <QObject>
#include <QPointer>

class QDomElement;
class QXmppMessage;
class TVXChatWindowController;

// Desktop notifications of chat messages: one per chat (the partner, or the room), showing the latest message,
// titled "Message from <author>" with the author's key avatar; removed when the chat is read. Carbons are
// unwrapped (only the own account's); the user's own messages (sent carbons, the room's echo) stay silent. Reads
// ShowNewChatMessageNotification at each message.
//
// Main thread: it sees the chat stream's stanzas as they arrive, before any manager consumes them.
class ChatMessageNotifications : public QObject, public TVXUserNotificationProvider, public UserNotificationControllerInjectable {
    Q_OBJECT
public:
    // chat: the program's chat controller; none gives a provider that only removes read chats' notifications
    // until setChat() gives it one.
    explicit ChatMessageNotifications(TVXChatWindowController *chat = nullptr);
    ~ChatMessageNotifications() override;
    // Sees chat's stream from now on (before the stream connects); the first chat given stays.
    void setChat(TVXChatWindowController *chat);

    // The stream's message callback, on the stanza as it came.
    void handleMessage(const QDomElement &message);
    // The chat's author of a message: the occupant's JID in rooms (none when the nickname names none), else the
    // bare sender.
    static QString senderJabberID(const QXmppMessage &message);
    // The author's name as the chat shows it.
    QString senderName(const QXmppMessage &message, const QString &author) const;
    QImage avatarImage(const QString &jabberID) const;

private:
    QPointer<TVXChatWindowController> m_chat;
    QPointer<QObject> m_tap;
};
