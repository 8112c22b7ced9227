#pragma once

#include "TVXListEntry.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QVector>

// The rows of a list window: its entries in arrival order, as columns of a table. What a column shows is its kind;
// the list views choose their columns. Row changes come through append, remove and reset only, so the table
// follows each of them; a name found later and a recording's playback refresh their row.
//
// Main thread only.
class TVXListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Column { Icon, Name, Number, Group, Time, Duration, Play, Mailbox, Folder };
    enum Role {
        EntryRole = Qt::UserRole + 1, // the TVXListEntry * of the row
        SortRole,                     // what the column sorts by
        IconNameRole,                 // the entry's icon name
        ProgressRole,                 // a recording's playback progress (0 to 1)
        PlayingRole,                  // a recording plays or loads
    };

    explicit TVXListModel(QVector<Column> columns, QObject *parent = nullptr);
    ~TVXListModel() override;

    QVector<Column> columns() const { return m_columns; }
    Column columnKind(int column) const { return m_columns.value(column, Column::Name); }
    static QString title(Column column);

    const QVector<TVXListEntryPtr> &entries() const { return m_entries; }
    TVXListEntryPtr entryAt(int row) const { return m_entries.value(row); }
    // The first entry with the id, or none.
    TVXListEntryPtr entryWithID(const QString &ID) const;
    int rowOf(const TVXListEntry *entry) const;

    void setEntries(const QVector<TVXListEntryPtr> &entries);
    void appendEntries(const QVector<TVXListEntryPtr> &entries);
    // Removes every entry whose id is one of ids.
    void removeEntriesWithIDs(const QStringList &ids);

    // The texts of a row as shown (for tests, the bench and drags).
    static QString text(const TVXListEntry &entry, Column column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

    // Writes the drag of rows (in the source model); none declines the drag. Set by each list view.
    void setDragWriter(std::function<QMimeData *(const QVector<TVXListEntryPtr> &)> writer) { m_dragWriter = std::move(writer); }

private:
    void watch(const TVXListEntry *entry);
    void refreshRow(const TVXListEntry *entry, Column only);

    QVector<Column> m_columns;
    QVector<TVXListEntryPtr> m_entries;
    mutable QHash<const TVXListEntry *, int> m_rows;
    mutable bool m_rowsDirty = false;
    std::function<QMimeData *(const QVector<TVXListEntryPtr> &)> m_dragWriter;
};

// The arranged rows: sorted by a column's sort value (the time, newest first, until the user picks another).
class TVXListSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TVXListSortModel(QObject *parent = nullptr);
    TVXListEntryPtr entryAt(int row) const;
    // The dragged rows in the table's order, whatever order they were selected in.
    QMimeData *mimeData(const QModelIndexList &indexes) const override;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
};

// Paints every row of a list table: the icon, texts (digits of times and durations monospaced), and the play ring
// of a recording (TVXPlayPauseButton::paintPlayPause), one delegate for all rows.
class TVXListItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TVXListItemDelegate(QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The image of an icon name (cached).
    static QPixmap iconPixmap(const QString &name, int size);
    void setMouseOverRow(int row) { m_mouseOverRow = row; }
    // The width a time column needs for the whole time in the user's locale, with the cell's margins.
    int timeColumnWidth() const;
    // A check box in the theme, centred in rect (the editing tables of redirects and Mobrix phones).
    static void paintCheckBox(QPainter *painter, const QRect &rect, bool on, bool enabled);

private:
    int m_mouseOverRow = -1;
    QFont m_monospacedDigits;
};
