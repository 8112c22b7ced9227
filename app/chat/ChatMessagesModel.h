#pragma once

#include "TVXChatFileTransferMessages.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include <QAbstractListModel>
#include <QCache>
#include <QHash>
#include <QTimer>
#include <optional>

// The archived messages of one conversation as a list, oldest first, read from the archive in pages (only the
// pages the view asks for are loaded). Follows the archive's changes 0.1 s after the last one: appended rows are
// inserted, anything else resets.
//
// Main thread.
class ChatMessagesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Kind { Incoming, Outgoing, InfoLine, Typing };
    Q_ENUM(Kind)
    enum Role {
        KindRole = Qt::UserRole + 1,
        BodyRole,         // the body text
        RowIdRole,        // the archive's row id
        TimestampRole,    // QDateTime, local time
        StartsDayRole,    // first row of its calendar day
        StartsRunRole,    // first of a series of rows of the same sender and kind
        SenderNameRole,   // in rooms: the occupant's name
        SenderColorRole,  // in rooms: the occupant's colour index, 0 to 7 by first appearance
        SenderJidRole,    // the bare chat JID whose function key stands for the sender (empty when none)
        FileTransferRole, // a file-transfer record's ChatFileTransferRecord (invalid for other rows)
    };
    static constexpr int PageSize = 256;
    static constexpr int RefetchDelayMs = 100;
    static constexpr int SenderColors = 8;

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

    const ArchivedChatMessage *record(int row) const;
    Kind kind(int row) const;
    // The JID whose function key stands for a room occupant of that resource: the JID in the nickname, else one made
    // of the nickname, else one with the nickname as local part and no domain ("name@"); empty when there is no name.
    static QString roomSenderKeyJID(const QString &resource);
    // Reads the archive again now (the changes' timer calls it).
    void refetch();

private:
    void scheduleRefetch() { m_refetch.start(); }
    QString senderOf(const ArchivedChatMessage &record) const;
    // Whether a room occupant's nickname ("name <jid>", or a JID) names the own account.
    bool isOwnRoomSender(const QString &resource) const;

    TVXMessageArchivingCoreDataStorage *m_storage;
    QString m_streamBareJid;
    QString m_bareJid;
    TVXMessageArchivingCoreDataStorage::DateRange m_range;
    bool m_rangeSet = false;
    bool m_room = false;
    int m_count = 0;
    mutable QCache<int, QList<ArchivedChatMessage>> m_pages;
    QHash<QString, int> m_senderColors;
    mutable QHash<qint64, std::optional<ChatFileTransferRecord>> m_fileTransfers; // parsed once per row
    QTimer m_refetch;
};
