#pragma once

#include "TVXDragAndDrop.h"
#include "TVXFunctionKeySearchViewController.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QXmppMessage.h>
#include <QXmppMucManager.h>
#include <optional>

class QImage;
class QMimeData;
class QUrl;
class TVXChatWindowController;

// One conversation of the chat window: a chat with one partner, or a room on "chatrooms.<own domain>". It sends
// what the user writes (with XEP-0085 active and composing states in chats), creates, joins and re-joins its room
// (an instant room when the server reports it new), invites the people it was started with once, writes the
// room's joins, leaves and destruction into the archive as info lines, and keeps the tab's title and unread count.
// A chat's title and icon follow the partner's function key (its name and chat presence), which the base class
// searches by the partner's chat address. A function key or a call dropped on the conversation adds that person:
// a chat becomes a new room with both, a room invites them.
//
// Main thread. The view (TVXChatView) binds to it.
class TVXChatViewController : public TVXFunctionKeySearchViewController, public TVXDraggingDelegate {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(int objectCount READ objectCount NOTIFY objectCountChanged)
    Q_PROPERTY(bool showObjectCount READ showObjectCount NOTIFY objectCountChanged)
    Q_PROPERTY(bool inputEnabled READ isInputEnabled NOTIFY inputEnabledChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY iconChanged)
    Q_PROPERTY(bool hasCloseButton READ hasCloseButton CONSTANT)
    Q_PROPERTY(QColor objectCountColor READ objectCountColor CONSTANT)
public:
    enum ChatState { StateNone = 0, StateActive = 1, StateComposing = 2 };

    // A chat with jid, or a room when its domain begins with "chatrooms."; jidsToAdd without a jid starts a new
    // room with a fresh name and invites them once joined.
    TVXChatViewController(TVXChatWindowController *controller, const QString &jid, const QStringList &jidsToAdd = {},
                          QObject *parent = nullptr);
    ~TVXChatViewController() override;

    static bool isRoomJid(const QString &jid);

    QString JID() const { return m_jid; }
    bool isMUC() const { return m_muc; }
    QString title() const { return m_title; }
    QString icon() const { return m_icon; }
    int objectCount() const { return m_objectCount; }
    bool showObjectCount() const { return m_showObjectCount; }
    // Every conversation's tab can be closed; its badge is red.
    bool hasCloseButton() const { return true; }
    QColor objectCountColor() const { return QColor::fromRgbF(1.0, 0.0, 0.0, 0.8); }
    bool isInputEnabled() const { return m_inputEnabled; }
    int chatState() const { return m_chatState; }
    QXmppMucRoom *room() const { return m_room; }
    // The tab icon's image name for a chat presence ("AVAILABLE", ...): grey for none and unknown values.
    static QString chatStatusImageName(const QString &chatPresence);

    // Drops of a function key or a call: the person's chat address and name, or none when refused (not
    // authenticated, no key or call, no chat address, a key of the user's groups).
    struct DroppedPerson {
        QString jabberID;
        QString name;
    };
    std::optional<DroppedPerson> droppedPerson(const QMimeData *data) const;
    // TVXDraggingDelegate: entering sets highlightTitle(); a drop invites into the room, or starts a room with the
    // partner and the person.
    Qt::DropAction draggingEntered(const QMimeData *data, Qt::DropActions possibleActions) override;
    bool performDragOperation(const QMimeData *data) override;
    QString highlightTitle() const { return m_highlightTitle; }
    // Files and images go to the partner at fullJIDForContact() through the chat controller.
    void sendFile(const QUrl &fileURL);
    void sendImage(const QImage &image);
    // The full JID the partner last wrote to this account from (the newest incoming archived message's sender),
    // else JID().
    QString fullJIDForContact() const;
    // Whether files or images may be pasted or dropped: an authenticated stream, not a room.
    bool canSendFiles() const;
    // The questions before sending what was pasted: the message and informative texts (none when nothing).
    struct PasteQuestion {
        QString messageText;
        QString informativeText;
    };
    PasteQuestion pasteFilesQuestion(const QList<QUrl> &files) const;
    PasteQuestion pasteImagesQuestion(int count) const;

    // Invites people into the joined room (XEP-0045, through the room) with "Please join my chat room".
    void inviteToRoom(const QStringList &jids);
    // The invitation of jid into roomJid as it goes to the room.
    static QXmppMessage invitationMessage(const QString &roomJid, const QString &jid, const QString &reason);

    // Whether this conversation's tab is the selected one.
    bool isSelectedTab() const;
    // Whether the tab is the one shown in the active window (set by the window).
    void setSelectedInKeyWindow(bool selected) { m_selectedInKeyWindow = selected; }
    // An incoming message: one more unread unless the tab is shown in the active window.
    void updateObjectCount();
    void resetObjectCount();

    void sendMessage(const QString &text);
    void sendChatStateMessage(int state);
    // The view was shown, editing began, editing ended.
    void viewDidAppear();
    void editingBegan();
    void editingEnded();
    void addInfoLine(const QString &text);

    // Stream events (the controller forwards them).
    void streamDidAuthenticate();
    void streamDidDisconnect();
    // Room events read from the raw stream: the server created the room (status 201), the room was destroyed.
    void roomCreated();
    void roomDestroyed();
    // The answer to the new room's configuration (an IQ result or error from the room); whether it was that answer.
    bool configurationAnswered(const QString &iqId, bool accepted);
    // Leaves the room (the conversation closes).
    void leaveRoom();

    // Delay after editing ends before the active state goes out (tests shorten it).
    void setActiveStateDelay(int ms) { m_activeTimer.setInterval(ms); }

signals:
    void titleChanged();
    void iconChanged();
    void objectCountChanged();
    void inputEnabledChanged();
    void didReadChatMessages();
    void highlightTitleChanged(const QString &title);
    // A drop was taken: the conversation's window comes to the front.
    void orderFrontRequested();

protected:
    void didFindFunctionKey(const YXIFunctionKeyRef &key) override;

private:
    void setTitle(const QString &title);
    void setIcon(const QString &icon);
    void setInputEnabled(bool enabled);
    void joinRoom();
    void roomJoined();
    // Follows the partner's key held by the base class (a search may replace it).
    void bindPartnerKey();
    void partnerKeyChanged();

    QPointer<TVXChatWindowController> m_controller;
    QString m_jid;
    bool m_muc = false;
    QStringList m_jidsToAdd;
    QString m_title;
    QString m_icon;
    int m_objectCount = 0;
    bool m_showObjectCount = false;
    bool m_inputEnabled = false;
    bool m_selectedInKeyWindow = false;
    int m_chatState = StateNone;
    QPointer<QXmppMucRoom> m_room;
    bool m_awaitingConfiguration = false;
    QString m_configurationId;
    QTimer m_activeTimer;
    YXIFunctionKeyRef m_partnerKey;
    QString m_highlightTitle;
};
