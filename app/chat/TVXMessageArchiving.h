#pragma once

#include <QXmppClientExtension.h>

#include <QXmppMessage.h>
#include <optional>
class TVXMessageArchivingCoreDataStorage;

// Archives the chat stream's messages into the local archive: every message the stream receives (it sees each
// stanza first and consumes none) and every message the program sends through archiveMessage(). The archiving
// decision keeps carbons' wrappers, outgoing room messages (the room's echo is archived instead) and bodiless error
// states out. A message that arrives live is always archived; what the archive may hold already is tested only for
// a room's history (sent again at every join) and the server archive's download (archiveMessagesInBackground).
// Inactive (attached but storing nothing) until setActive(true).
//
// Main thread, as the stream.
class TVXMessageArchiving : public QXmppClientExtension {
    Q_OBJECT
public:
    explicit TVXMessageArchiving(TVXMessageArchivingCoreDataStorage *storage);

    TVXMessageArchivingCoreDataStorage *storage() const { return m_storage; }
    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active; }
    // The own account's bare JID; the stream's when empty.
    void setStreamBareJid(const QString &jid) { m_streamBareJid = jid; }
    QString streamBareJid() const;

    // The archiving decision. carbonWrapper: the message as it arrived wraps a carbon.
    bool shouldArchiveMessage(const QXmppMessage &message, bool outgoing, bool carbonWrapper = false) const;
    // Archives the message when the decision says so; true when it was stored.
    bool archiveMessage(const QXmppMessage &message, bool outgoing);
    // Hands the messages the decision lets through to the store's worker, which skips those the archive holds
    // already; the server archive's download goes this way.
    struct Archived {
        QXmppMessage message;
        bool outgoing = false;
    };
    int archiveMessagesInBackground(const QList<Archived> &messages);

    // The archive preferences sent to the server after each authentication: save automatically, bodies by
    // default, approve off-the-record, concede every method.
    static QString preferencesXml();
    // A room message from the room's history (delayed), as a room sends it at every join.
    static bool isRoomHistory(const QXmppMessage &message);
    // A room invitation (XEP-0045 through the room, or XEP-0249 direct).
    static bool isRoomInvitation(const QXmppMessage &message);
    void setPreferences(const QString &xml) { m_preferences = xml; }
    QString preferences() const { return m_preferences; }
    // Sends the preferences (an "iq" set to the own server); false without preferences or a connected stream.
    bool sendPreferences();
    // The server's answer to the last preferences sent: true accepted, false refused, none while unanswered.
    std::optional<bool> preferencesAccepted() const { return m_preferencesAccepted; }

    bool handleStanza(const QDomElement &element) override;

private:
    // The decision without the duplicate test.
    bool passesDecision(const QXmppMessage &message, bool outgoing, bool carbonWrapper) const;
    TVXMessageArchivingCoreDataStorage *m_storage;
    QString m_streamBareJid;
    QString m_preferences;
    QString m_preferencesId;
    std::optional<bool> m_preferencesAccepted;
    bool m_active = false;
};
