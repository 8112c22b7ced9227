#pragma once

#include "ServiceProtocols.h"
#include "TVXChatAutomaticAway.h"
#include "TVXChatViewController.h"
#include "TVXFunctionKeyController.h"
#include "TVXMessageArchivingSync.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QXmppPresence.h>
#include <functional>
#include <optional>

class QDomElement;
class QXmppCarbonManager;
class QXmppClient;
class QXmppMessage;
class QXmppMucManager;
class QXmppPresence;
class Settings;
class TVXAlertSoundLibrary;
class TVXChatFileTransfer;
class TVXChatFileTransferMessages;
class TVXMessageArchiving;
class TVXMessageArchivingCoreDataStorage;

class XmppStreamTrust;

// The chat client: a second XMPP stream to the server (TLS required, keep-alive 45 s, no automatic reconnect: the
// shell connects it at connection state 2 and disconnects it at 0 and 3), its archiving, carbons, rooms and roster,
// and the open conversations with their unread counts. Every presence goes out through sendPresence(); the first
// after authentication has priority 5. The chat window (TVXChatWindow) binds to this object; other subsystems reach
// it as ChatControllerProtocol.
//
// Main thread: the stream, its managers and the timers.
class TVXChatWindowController : public QObject, public ChatControllerProtocol {
    Q_OBJECT
    Q_PROPERTY(int newMessagesCount READ newMessagesCount NOTIFY newMessagesCountChanged)
public:
    TVXChatWindowController(Settings *settings, TVXMessageArchivingCoreDataStorage *storage, QObject *parent = nullptr);
    ~TVXChatWindowController() override;

    QXmppClient *stream() const { return m_stream; }
    QXmppMucManager *muc() const { return m_muc; }
    TVXMessageArchiving *messageArchiving() const { return m_archiving; }
    TVXMessageArchivingCoreDataStorage *storage() const { return m_storage; }
    TVXChatAutomaticAway *automaticAway() const { return m_automaticAway; }
    Settings *settings() const { return m_settings; }
    // The function keys the conversations search their partners' keys with; none means the program's.
    void setFunctionKeyController(TVXFunctionKeyController *keys) { m_functionKeys = keys; }
    TVXFunctionKeyController *functionKeyController() const { return m_functionKeys; }

    // --- The stream
    void connect();
    void disconnect();
    bool isConnected() const;
    bool isAuthenticated() const { return !m_myBareJabberID.isEmpty(); }
    QString myBareJabberID() const { return m_myBareJabberID; }
    // The account whose transcripts the views show: the own JID, also while disconnected (the last configured).
    QString archiveBareJid() const;
    // One of the chat presences ("AVAILABLE", "AWAY", ...); before authentication it waits for the first presence.
    void setPresence(const QString &chatPresence);
    static QString showForChatPresence(const QString &chatPresence);
    // The one way out for presences: sent, then an archive sync is tried.
    void sendPresence(const QXmppPresence &presence);
    // The presence sent last on this authenticated stream (the first one included); none before it.
    std::optional<QXmppPresence> lastSentPresence() const { return m_lastSentPresence; }
    // Sends a message and archives it as outgoing.
    void sendMessageStanza(const QXmppMessage &message);

    // Starts a download of the server archive when allowed: authenticated, archiving on, none started in the last
    // 60 s. The download itself is the sync's; syncStarted() tells that one began.
    void syncMessageArchive();
    int syncCount() const { return m_syncCount; }
    // The server archive's download of this authentication; null while the stream is not authenticated.
    TVXMessageArchivingSync *archiveSync() const { return m_archiveSync; }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    // --- Names
    // The user's own display name (the connection manager's); the user part of the own JID when none is set.
    void setOwnNameProvider(std::function<QString()> provider) { m_ownName = std::move(provider); }
    QString ownName() const;
    // A chat address's display name: the own name for the own JID; else the roster's nickname; else the JID's user
    // part. (A conversation's tab shows its partner's function-key name itself.)
    QString nameForJID(const QString &jid) const;
    QString nameForJabberID(const QString &jid) const { return nameForJID(jid); }
    // The name the chat shows a person by, as their conversation's tab does: their function key's name once a
    // conversation or the user's keys know it; else nameForJID.
    QString displayNameForJID(const QString &jid) const;
    // "Name <jid>" as rooms spell nicknames: the name and the JID; the whole resource and none otherwise.
    static std::pair<QString, std::optional<QString>> nameAndJabberID(const QString &resource);
    // A full JID as it is; else the roster's available resource of highest priority, or empty.
    QString fullJIDForJID(const QString &jid) const;
    // The roster's available resources of a contact, highest priority first.
    QStringList availableResources(const QString &bareJid) const;
    // The full JID the partner last wrote to this account from (the newest incoming archived message), or empty.
    QString lastFullJIDOf(const QString &jid) const;
    // Where a file for jid goes: a bare JID to the roster's available resource of highest priority; a full JID as it
    // is, unless the roster shows the partner at other resources only (then to the first of them); empty without an
    // authenticated stream or, for a bare JID, without an available resource.
    QString fullJIDForSending(const QString &jid) const;
    QString roomNickname() const;
    QString roomDomain() const;

    // --- Conversations
    TVXChatViewController *openChatForJID(const QString &jid, bool withMessage, bool moveToFront);
    void startChatWithJabberID(const QString &jid, const QString &message = {});
    TVXChatViewController *startGroupChatWithJabberIDs(const QStringList &jids);
    void closeChat(TVXChatViewController *chat);
    void closeAllTabs();
    QList<TVXChatViewController *> chats() const { return m_chatOrder; }
    TVXChatViewController *chatForJID(const QString &jid) const;
    TVXChatViewController *selectedChat() const { return m_selected; }
    void selectChat(TVXChatViewController *chat);
    void resetNewMessagesCount(TVXChatViewController *chat);
    void updateNewMessagesCount();
    // The chat window became the active window, or stopped being it.
    void setWindowActive(bool active);
    bool isWindowActive() const { return m_windowActive; }
    // The window shows (the module opens it through the shell).
    void setShowWindow(std::function<void()> show) { m_showWindow = std::move(show); }

    // ChatControllerProtocol
    void startChatWith(const QString &jid, const QString &message, bool orderFront) override;
    void sendFile(const QUrl &file, const QString &jabberID) override;
    // Sends a pasted or dropped image as "Image.png". Both beep without an authenticated stream or a full JID.
    void sendImage(const QImage &image, const QString &jabberID);
    TVXChatFileTransfer *fileTransfer() const { return m_fileTransfer; }
    int newMessagesCount() const override { return m_newMessagesCount; }

    // Where the received-message sound is found and played (the program's sound folders); none plays nothing.
    void setAlertSounds(const TVXAlertSoundLibrary *sounds) { m_alertSounds = sounds; }
    // Plays the sound named by MessageReceivedSound (a sound of the library's folders) as an alert; an empty name
    // plays nothing, and a name without a playable file logs an error. Answers whether it started.
    bool playMessageReceivedSound();

    // The stream's handlers: a message QXmpp parsed, and every stanza as it came (room presences, mediated
    // invitations).
    void messageReceived(const QXmppMessage &message);
    void rawStanza(const QDomElement &element);

public slots:
    // The session's screen lock (the shell reports it) and screensaver (its ActiveChanged signal on the session
    // bus); automatic away reads them.
    void setScreenLocked(bool locked);
    void setScreensaverRunning(bool running);

signals:
    void newMessagesCountChanged(int count);
    void chatOpened(TVXChatViewController *chat);
    void chatClosed(TVXChatViewController *chat);
    void selectedChatChanged(TVXChatViewController *chat);
    void authenticated();
    void disconnected();
    void presenceSent(const QXmppPresence &presence);
    void syncStarted();
    void attentionRequested();
    // A chat message with a body arrived from bareJid (the desktop notification shows it).
    void chatMessageArrived(const QString &bareJid, const QString &body);

private:
    void streamDidAuthenticate();
    void streamDisconnected();
    void carbonReceived(const QXmppMessage &message, bool outgoing);
    void invitationReceived(const QString &roomJid, const QString &inviter);
    void settingChanged(const QString &key);

    Settings *m_settings;
    const TVXAlertSoundLibrary *m_alertSounds = nullptr;
    TVXMessageArchivingCoreDataStorage *m_storage;
    QXmppClient *m_stream = nullptr;
    XmppStreamTrust *m_trust = nullptr;
    TVXMessageArchiving *m_archiving = nullptr;
    QXmppCarbonManager *m_carbons = nullptr;
    QXmppMucManager *m_muc = nullptr;
    TVXChatFileTransfer *m_fileTransfer = nullptr;
    TVXChatFileTransferMessages *m_fileTransferMessages = nullptr;
    QPointer<TVXChatAutomaticAway> m_automaticAway;
    QPointer<TVXFunctionKeyController> m_functionKeys;
    QString m_myBareJabberID;
    std::optional<QString> m_presenceToSetAfterAuthentication;
    std::optional<QXmppPresence> m_lastSentPresence;
    QPointer<TVXMessageArchivingSync> m_archiveSync;
    QDateTime m_lastSyncDate;
    int m_syncCount = 0;
    QTimer m_syncTimer;
    std::function<QDateTime()> m_clock;
    std::function<QString()> m_ownName;
    std::function<void()> m_showWindow;

    QList<TVXChatViewController *> m_chatOrder;
    QPointer<TVXChatViewController> m_selected;
    int m_newMessagesCount = 0;
    bool m_windowActive = false;
    bool m_screenLocked = false;
    bool m_screensaverRunning = false;
};
