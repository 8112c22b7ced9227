#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QXmppClientExtension.h>
#include <QXmppMessage.h>
#include <optional>

class QDomElement;
class Settings;
#include "TVXMessageArchiving.h"

// Downloads the server's message archive ("urn:xmpp:archive" list and retrieve, paged by RSM index, 20 a page) into
// the local archive through the archiving module's decision. Written on raw elements: the room senders' `jid`
// and the reply ids matter here.
//
// A run lists the collections from MessageArchivingLastSyncDate − 3660 s (all on the first run), retrieves each
// one, and ends at the last list page, at a list page that adds nothing or does not start where asked, at a failed
// list request, or when a list request stays unanswered for the time-out. Replies count only when their id is one
// this object sent and they come from the own server (no `from`, the own bare JID or the own domain).
// MessageArchivingLastSyncDate only moves forward.
//
// Main thread, as the stream. One object per authenticated stream; the chat controller drops it at disconnect.
class TVXMessageArchivingSync : public QXmppClientExtension {
    Q_OBJECT
public:
    static constexpr int PageSize = 20;
    static constexpr int StartOverlapSeconds = 3660;
    static constexpr int DefaultListTimeoutMs = 30000;
    // Bounds against a hostile server: list pages per run, retrieve pages per collection, secs of one message.
    static constexpr int MaxListPages = 10000;
    static constexpr int MaxRetrievePages = 5000;
    static constexpr qint64 MaxSecs = 10LL * 366 * 86400;

    TVXMessageArchivingSync(TVXMessageArchiving *messageArchiving, Settings *settings);
    ~TVXMessageArchivingSync() override;

    TVXMessageArchiving *messageArchiving() const { return m_messageArchiving; }
    bool isSyncing() const { return m_syncing; }
    std::optional<QDateTime> startDate() const { return m_startDate; }
    void setListTimeout(int ms) { m_listTimeoutMs = ms; }

    void syncMessageArchive();
    void getListWithOffset(int offset);
    void getChatWithWith(const QString &with, const QString &start, int offset);

    bool handleStanza(const QDomElement &element) override;

    // --- Reading replies (no stream needed: the fuzz target drives these)
    struct Page {
        bool present = false;
        qint64 index = -1; // the first item's index, -1 when absent
        qint64 count = -1; // -1 when absent
    };
    static Page readPage(const QDomElement &parent);
    struct Collection {
        QString with;
        QString start;
    };
    // The `chat` children of a list, valid ones only.
    static QList<Collection> readList(const QDomElement &list);
    struct ArchivedMessage {
        QXmppMessage message;
        bool outgoing = false;
    };
    // The messages of one collection page (its `to` children, then its `from` children) as the archive takes
    // them: dated collection start + secs, room collections as group chat from room/sender.
    static QList<ArchivedMessage> readCollection(const QDomElement &chat, const QString &with, const QDateTime &start,
                                                 const QString &ownBareJid);
    static QString requestXml(const QString &id, const QString &child, const QString &attributes, int offset);

signals:
    // A run ended (the last list page, a failure, a time-out).
    void syncFinished();
    // A collection page was stored: how many messages it held.
    void collectionPageStored(int messages);

private:
    struct Request {
        enum Kind { List, Retrieve } kind = List;
        int offset = 0;
        QString with;
        QString start;
        int pages = 0;
    };
    QString ownBareJid() const;
    bool fromOwnServer(const QString &from) const;
    QString send(const QString &child, const QString &attributes, int offset);
    void handleList(const Request &request, const QDomElement &iq, const QDomElement &list);
    void handleChat(const Request &request, const QDomElement &chat);
    // The message stamped with its date (the delay element), as the archive takes it.
    QXmppMessage addMessage(const QXmppMessage &message, const QDateTime &date, bool outgoing);
    void endRun(const char *why);
    void listTimedOut();

    QPointer<TVXMessageArchiving> m_messageArchiving;
    Settings *m_settings;
    bool m_syncing = false;
    std::optional<QDateTime> m_startDate;
    int m_listTimeoutMs = DefaultListTimeoutMs;
    int m_listPages = 0;
    QHash<QString, Request> m_pending;
    QString m_pendingListId;
    QTimer m_listTimer;
};
