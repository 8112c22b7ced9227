#pragma once

#include "TVXMessageArchivingCoreDataStorage.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVector>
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

// The history list as a table (one column; a delegate paints date and participants). Its rows come as read on the
// reader thread and reach the view a page at a time as it scrolls on; the participants are named only as the rows
// show, so a list of any length costs what it shows.
class ChatHistoryListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role { DateRole = Qt::UserRole + 1, JIDRole, ParticipantsRole };
    // One entry as read: dated by its first message; a room's entry with the other senders it names, in the order of
    // their first message of the day (a partner's names its JID).
    struct Row {
        qint64 first = 0; // ms since the epoch
        qint64 day = 0;   // the local day of first, as a Julian day
        QString JID;
        QStringList senders;
        bool operator==(const Row &other) const = default;
    };
    static constexpr int PageSize = 500;
    using QAbstractTableModel::QAbstractTableModel;

    // The rows read; the first page of them shows.
    void setRows(QVector<Row> rows);
    const QVector<Row> &rows() const { return m_rows; }
    // Shows the pages up to row.
    void showRow(int row);
    // The display name of a JID (without one: its user part).
    void setNameOf(std::function<QString(const QString &)> nameOf) { m_nameOf = std::move(nameOf); }
    // Display names may have changed: the rows are named again as they show.
    void namesChanged();
    // A row's participants: the names of its JIDs, each once (a name inside one already listed is not added).
    QString participants(int row) const;
    TVXChatHistoryListEntry entry(int row) const;
    // Every entry, named.
    QList<TVXChatHistoryListEntry> entries() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QString nameOf(const QString &jid) const;

    QVector<Row> m_rows;
    int m_shown = 0;
    std::function<QString(const QString &)> m_nameOf;
    mutable QHash<QString, QString> m_names;
};

// The chat history window's state: the local archive of the account shown, one entry per partner or room and
// day, filtered by partner (with the rooms they wrote in), by text (case and diacritics ignored, "%" and "_"
// literal) and by day bounds; the messages of the selected entry. Follows the archive 0.1 s after a burst of
// writes and asks the chat for a server archive sync when the window becomes the main one. The account shown follows
// the connection manager's "CMConnectionStateChanged": connected shows its JID's archive, connecting as another
// account shows nothing until connected; without a manager it is the chat's account.
//
// The archive is read and its entries made on the store's reader thread (a read replaces the one still running); the
// entries follow when it is done, and are named as they show. While its window is closed the list holds nothing and the archive is not followed.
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

signals:
    void entriesChanged();
    void streamBareJIDChanged();

private:
    QString displayName(const QString &jid) const;
    QString ownJID() const;
    void showRows(QVector<ChatHistoryListModel::Row> rows);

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
    TVXMessageArchivingCoreDataStorage::ReadCancel m_read;
    QTimer m_fetchTimer;
    std::function<QDateTime()> m_clock;
};
