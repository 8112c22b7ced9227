#pragma once

#include "TVXChatFileTransferMessages.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <optional>

// The archived messages of one conversation as a list, oldest first: a window onto the conversation, read from the
// archive by key through its index, at first the newest page. The view asks for older or newer pages as it nears an
// end of the window, and the window keeps at most MaxRows (the rows farthest from the new ones go), so what a
// conversation costs follows what is shown, not how long it is. Follows the archive's changes 0.1 s after the last
// one: while the window reaches the end, new messages are appended and the typing record (always last) follows;
// a change inside the window reads it again.
//
// Main thread.
class ChatMessagesModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Error: a message the server returned as not delivered.
    enum Kind { Incoming, Outgoing, InfoLine, Typing, Error };
    Q_ENUM(Kind)
    enum Role {
        KindRole = Qt::UserRole + 1,
        BodyRole,         // the body text
        RowIdRole,        // the archive's row id
        TimestampRole,    // QDateTime, local time
        StartsDayRole,    // first row of its calendar day
        StartsRunRole,    // first of a group: a series of messages of one sender on one day (typing continues it)
        EndsRunRole,      // last of its group: the next message, also one beyond the window, does not continue it
        SenderNameRole,   // in rooms: the occupant's name
        SenderColorRole,  // in rooms: the occupant's place among the room's other senders by first appearance (-1
                          // when none); 0 in a one-to-one chat
        SenderJidRole,    // the bare chat JID whose function key stands for the sender (empty when none)
        FileTransferRole, // a file-transfer record's ChatFileTransferRecord (invalid for other rows)
    };
    static constexpr int PageSize = 128;
    static constexpr int MaxRows = 8 * PageSize;
    static constexpr int RefetchDelayMs = 100;

    ChatMessagesModel(TVXMessageArchivingCoreDataStorage *storage, const QString &streamBareJid, const QString &bareJid,
                      QObject *parent = nullptr);

    void setStreamBareJid(const QString &jid);
    QString bareJid() const { return m_bareJid; }
    // Another conversation (the history window browses); an equal one changes nothing.
    void setBareJid(const QString &jid);
    // Only rows with from <= timestamp < to; an invalid bound is none. The same range again fetches nothing.
    void setDateRange(const QDateTime &from, const QDateTime &to);
    TVXMessageArchivingCoreDataStorage::DateRange dateRange() const { return m_range; }
    // Where a chat tab's list starts: the start of the local day that holds the moment 16 hours before now.
    static QDateTime conversationStart(const QDateTime &now);
    static constexpr int ConversationLookBackSeconds = 57600;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Newer pages, for views that read on at the end.
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Whether older (newer) messages lie beyond the window, and reading the next page of them; a window grown past
    // MaxRows drops rows at its other end.
    bool canFetchOlder() const { return !m_released && !m_atStart; }
    void fetchOlder();
    bool canFetchNewer() const { return !m_released && !m_atEnd; }
    void fetchNewer();
    // The window at the conversation's start (its oldest page) or at its end (the newest page).
    void moveToStart();
    void moveToEnd();
    // Nothing shows the list: its rows go (with the pages the archive's connection kept from reading them), and the
    // archive's changes are not followed until reload() reads the newest page again.
    void release();
    void reload();
    bool isReleased() const { return m_released; }

    const ArchivedChatMessage *record(int row) const;
    Kind kind(int row) const;
    // The JID whose function key stands for a room occupant of that resource: the JID in the nickname, else one made
    // of the nickname, else one with the nickname as local part and no domain ("name@"); empty when there is no name.
    static QString roomSenderKeyJID(const QString &resource);
    // Reads the archive again now (the changes' timer calls it).
    void refetch();

private:
    using Key = TVXMessageArchivingCoreDataStorage::MessageKey;
    void scheduleRefetch();
    Kind kindOf(const ArchivedChatMessage &record) const;
    // Whether a room occupant's nickname ("name <jid>", or a JID) names the own account.
    bool isOwnRoomSender(const QString &resource) const;
    const ArchivedChatMessage *previousOf(int row) const;
    // The window's first and last messages (the typing record apart).
    std::optional<Key> firstMessageKey() const;
    std::optional<Key> lastMessageKey() const;
    int messageRows() const;
    // Reads the window afresh: the newest page, or (after a change inside it) the rows from its start on.
    void readNewest();
    void readAgain();
    // Up to count messages after key, and the typing record when they reach the conversation's end (then atEnd);
    // the message after them in next.
    QList<ArchivedChatMessage> readForward(const std::optional<Key> &after, int count, bool *atEnd,
                                           std::optional<ArchivedChatMessage> *next) const;
    // A timestamp in local time. Converting asks the C library, which reads the system's time zone each time (a file
    // system call); the conversions are kept for a second, so a change of the time zone shows at the next paint after it.
    QDateTime localTime(const QDateTime &timestamp) const;
    // Whether m begins a group after previous (none: the conversation's first).
    bool startsRun(const ArchivedChatMessage &m, const ArchivedChatMessage *previous) const;
    const ArchivedChatMessage *nextOf(int row) const;
    // The last row may end its group no longer: it is measured and drawn again.
    void lastRowMayChange(int row);
    void readSenderColors();
    void addSenderColor(const QString &from);
    void addSenderColors(const QList<ArchivedChatMessage> &rows);
    void trimOldest();
    void trimNewest();

    TVXMessageArchivingCoreDataStorage *m_storage;
    QString m_streamBareJid;
    QString m_bareJid;
    TVXMessageArchivingCoreDataStorage::DateRange m_range;
    bool m_rangeSet = false;
    bool m_room = false;
    QList<ArchivedChatMessage> m_rows;
    // The message just before the window (its first row's day and run start on it); none at the start. The one
    // just after it (whether its last row ends its group); none at the end.
    std::optional<ArchivedChatMessage> m_beforeFirst;
    std::optional<ArchivedChatMessage> m_afterLast;
    bool m_atStart = true;
    bool m_atEnd = true;
    bool m_released = false;
    QHash<QString, int> m_senderColors;
    mutable QHash<qint64, std::optional<ChatFileTransferRecord>> m_fileTransfers; // parsed once per row
    static constexpr int LocalTimesKeptMs = 1000;
    static constexpr int MaxKeptLocalTimes = 4096;
    mutable QHash<qint64, QDateTime> m_localTimes; // by milliseconds since the epoch
    mutable QElapsedTimer m_localTimesAge;
    QTimer m_refetch;
};
