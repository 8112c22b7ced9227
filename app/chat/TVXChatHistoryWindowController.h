#pragma once

#include "TVXMessageArchivingCoreDataStorage.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>

class ChatMessagesModel;
class ConnectionManager;
class TVXChatWindowController;

// One entry of the history list: a partner (or room) on one calendar day, dated by its first message.
struct TVXChatHistoryListEntry {
    QDateTime date;
    QString JID;
    QString participants;
    // Same local day and the same bare JID.
    bool operator==(const TVXChatHistoryListEntry &other) const;
};

// The history list as a table (one column; a delegate paints date and participants).
class ChatHistoryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { DateRole = Qt::UserRole + 1, JIDRole, ParticipantsRole };
    using QAbstractTableModel::QAbstractTableModel;

    void setEntries(QList<TVXChatHistoryListEntry> entries);
    const QList<TVXChatHistoryListEntry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<TVXChatHistoryListEntry> m_entries;
};

// The chat history window's state: the local archive of the account shown, one entry per partner or room and
// day, filtered by partner (with the rooms they wrote in), by text (case and diacritics ignored, "%" and "_"
// literal) and by day bounds; the messages of the selected entry. Follows the archive 0.1 s after a burst of
// writes and asks the chat for a server archive sync when the window becomes the main one. The account shown follows
// the connection manager's "CMConnectionStateChanged": connected shows its JID's archive, connecting as another
// account shows nothing until connected; without a manager it is the chat's account.
//
// The archive is read on the store's reader thread (a read replaces the one still running); the entries follow when
// it is done. While its window is closed the list holds nothing and the archive is not followed.
//
// Main thread. Every query binds its values.
class TVXChatHistoryWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int FetchDelayMs = 100;

    TVXChatHistoryWindowController(TVXMessageArchivingCoreDataStorage *storage, TVXChatWindowController *chat,
                                   ConnectionManager *connectionManager = nullptr, QObject *parent = nullptr);
    ~TVXChatHistoryWindowController() override;

    ChatHistoryListModel *listModel() const { return m_list; }
    ChatMessagesModel *messagesModel() const { return m_messages; }
    TVXChatWindowController *chatWindowController() const;

    QString streamBareJID() const { return m_streamBareJID; }
    void setStreamBareJID(const QString &jid);
    // The connection manager's state changed: connected shows its account; connecting as another clears the list.
    void connectionStateDidChange();

    // Filters; each change runs filter().
    void setPartnerJID(const QString &jid);
    QString partnerJID() const { return m_partner; }
    void setSearchText(const QString &text);
    QString searchText() const { return m_search; }
    void setFromDate(const QDate &date);
    QDate fromDate() const { return m_from; }
    void setToDate(const QDate &date);
    QDate toDate() const { return m_to; }

    // Re-reads the archive now; filter() rebuilds the list from it with the filters. Both read in the background.
    void fetch();
    void filter();
    int fetchCount() const { return m_fetchCount; }
    // A read has not delivered its entries yet.
    bool isFetching() const { return bool(m_read); }
    // The window shows (the archive is followed and the list filled) or is closed (the list is emptied).
    void setWindowShown(bool shown);

    // The partner pop-up's items: "All" (an empty JID) then the partners by display name.
    struct Partner {
        QString title;
        QString JID;
    };
    QList<Partner> partners() const;
    QSet<QString> contactJabberIDs() const;
    QSet<QString> contactJabberIDsForRoomJID(const QString &roomJid) const;
    QStringList bareJIDStrsOfGroupChatMessagesForJabberID(const QString &jid) const;

    // The list's selection: the message list shows that entry's partner and day (none: nothing).
    void selectEntry(int row);
    int selectedRow() const { return m_selected; }
    // The window became the main window.
    void windowDidBecomeMain();

    // The clock for "today" (tests set one).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // One partner (or room sender) on one local day, with its first message, as the reader finds them.
    struct Group {
        QString JID;
        QString sender; // a room message's sender as archived; empty for one-to-one messages
        qint64 first = 0;
        qint64 firstRowid = 0;
    };

signals:
    void entriesChanged();
    void streamBareJIDChanged();

private:
    QString displayName(const QString &jid) const;
    QString ownJID() const;
    // The entries of the groups read, by display name.
    QList<TVXChatHistoryListEntry> entriesOf(const QList<Group> &groups) const;
    void showEntries(const QList<TVXChatHistoryListEntry> &entries);

    QPointer<TVXMessageArchivingCoreDataStorage> m_storage;
    QPointer<TVXChatWindowController> m_chat;
    QPointer<ConnectionManager> m_connectionManager;
    ChatHistoryListModel *m_list;
    ChatMessagesModel *m_messages;
    QString m_streamBareJID;
    QString m_partner;
    QString m_search;
    QDate m_from;
    QDate m_to;
    int m_selected = -1;
    int m_fetchCount = 0;
    bool m_shown = true;
    QList<Group> m_groups;
    TVXMessageArchivingCoreDataStorage::ReadCancel m_read;
    QTimer m_fetchTimer;
    std::function<QDateTime()> m_clock;
};
