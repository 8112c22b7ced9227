/*
 * Keeps the entries of a list in arrival order and serves them to a table as columns, sorts them
 * in a proxy and paints their cells. A batch of entries comes in through a reset or an append, and
 * the model connects to the signals of its entries, so that a name found later or a playback step
 * repaints one cell. The proxy compares the values of SortRole and translates between table rows
 * and model rows; the delegate looks through the proxy for the kind of a column. A drag runs the
 * other way: the proxy puts the cells in table order, the model reduces them to entries, and the
 * drag writer set from outside makes the data.
 */
#include "TVXListModel.h"

#include "TVXPlayPauseButton.h"
#include "TVXTableView.h"
#include "TVXTheme.h"
#include "TVXTimeIntervalFormatter.h"
#include "TVXViewExtensions.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPixmapCache>
#include <algorithm>

// Outside any namespace, as Q_INIT_RESOURCE requires: the images are compiled into this static library.
static void initListsImages()
{
    // Registers the images by hand: in a static library nothing else refers to the resource's
    // initialiser, so the linker may leave it out and the ":/tolvanex/lists/" paths would then
    // find nothing.
    Q_INIT_RESOURCE(lists_images);
}

TVXListModel::TVXListModel(QVector<Column> columns, QObject *parent) : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

TVXListModel::~TVXListModel() = default;

QString TVXListModel::title(Column column)
{
    // There is no default label, so a compiler that checks switches over enums reports a column
    // kind added later. Icon and Play have a blank header on purpose of width: their columns hold
    // a small image.
    switch (column) {
    case Column::Icon:
    case Column::Play:
        return {};
    case Column::Name:
        return tr("Name");
    case Column::Number:
        return tr("Number");
    case Column::Group:
        return tr("Group");
    case Column::Time:
        return tr("Time");
    case Column::Duration:
        return tr("Duration");
    case Column::Mailbox:
        return tr("Mailbox");
    case Column::Folder:
        return tr("Folder");
    }
    return {};
}

// Searches from the front, so with a repeated id the entry that arrived first is returned; a null
// pointer means no match.
TVXListEntryPtr TVXListModel::entryWithID(const QString &ID) const
{
    for (const TVXListEntryPtr &entry : m_entries)
        if (entry->ID() == ID)
            return entry;
    return {};
}

// Returns the row in this model, not in the sorted table, or -1 for an entry that is not held
// here. The pointer-to-row map is rebuilt on the first question after a change that moved rows,
// which spares a search through the list on each playback step.
int TVXListModel::rowOf(const TVXListEntry *entry) const
{
    if (m_rowsDirty) {
        m_rows.clear();
        for (int row = 0; row < m_entries.size(); ++row)
            m_rows.insert(m_entries.at(row).get(), row);
        m_rowsDirty = false;
    }
    return m_rows.value(entry, -1);
}

// Ties an entry's signals to the cell they change. The lambdas hold a bare pointer; that works
// because a connection ends with its sender, and because setEntries() and removeEntriesWithIDs()
// disconnect an entry before they let go of it.
void TVXListModel::watch(const TVXListEntry *entry)
{
    connect(entry, &TVXListEntry::nameChanged, this, [this, entry] { refreshRow(entry, Column::Name); });
    // Calls and faxes have no playback, so just the recordings get these three connections, which
    // all lead to the Play cell.
    if (const auto *recording = qobject_cast<const TVXRecording *>(entry)) {
        connect(recording, &TVXRecording::playbackProgressChanged, this, [this, entry] { refreshRow(entry, Column::Play); });
        connect(recording, &TVXRecording::playingChanged, this, [this, entry] { refreshRow(entry, Column::Play); });
        connect(recording, &TVXRecording::loadingChanged, this, [this, entry] { refreshRow(entry, Column::Play); });
    }
}

// Does nothing when the entry is not in the model or the list has no column of that kind. The
// signal names no roles, which Qt takes as all of them, so the sort value is read again too.
void TVXListModel::refreshRow(const TVXListEntry *entry, Column only)
{
    const int row = rowOf(entry);
    const int column = int(m_columns.indexOf(only));
    if (row < 0 || column < 0)
        return;
    emit dataChanged(index(row, column), index(row, column));
}

void TVXListModel::setEntries(const QVector<TVXListEntryPtr> &entries)
{
    beginResetModel();
    // The old entries are disconnected before the vector is replaced: one that is shared
    // elsewhere, such as a recording still playing, lives on and would otherwise keep signalling
    // to a model that no longer shows it.
    for (const TVXListEntryPtr &entry : std::as_const(m_entries))
        entry->disconnect(this);
    m_entries = entries;
    for (const TVXListEntryPtr &entry : std::as_const(m_entries))
        watch(entry.get());
    // Marked before the reset ends, because views react inside endResetModel() and a call of
    // rowOf() from there must not read the old rows.
    m_rowsDirty = true;
    endResetModel();
}

void TVXListModel::appendEntries(const QVector<TVXListEntryPtr> &entries)
{
    // An empty batch has to stop here: the last row passed to beginInsertRows() would be one less
    // than the first, which is no valid range.
    if (entries.isEmpty())
        return;
    const int first = int(m_entries.size());
    // The range is inclusive: with 3 rows present and 2 entries added, it is rows 3 to 4.
    beginInsertRows({}, first, first + int(entries.size()) - 1);
    for (const TVXListEntryPtr &entry : entries) {
        // A current map is extended in place, and the size before the append is the new entry's
        // row. A map already marked dirty is left alone, since rowOf() rebuilds it whole.
        if (!m_rowsDirty)
            m_rows.insert(entry.get(), int(m_entries.size()));
        m_entries.append(entry);
        watch(entry.get());
    }
    endInsertRows();
}

void TVXListModel::removeEntriesWithIDs(const QStringList &ids)
{
    for (const QString &ID : ids) {
        // Walks from the last row up, so that a removal shifts just the rows already looked at.
        // Duplicates of an id go too, as the loop does not stop at the first match.
        for (int row = int(m_entries.size()) - 1; row >= 0; --row) {
            if (m_entries.at(row)->ID() != ID)
                continue;
            // Rows are removed one at a time because matching rows need not be neighbours, and a
            // single begin/end pair can announce one unbroken range only.
            beginRemoveRows({}, row, row);
            // Comes before removeAt(), which may release the last reference and destroy the entry.
            m_entries.at(row)->disconnect(this);
            m_entries.removeAt(row);
            m_rowsDirty = true;
            endRemoveRows();
        }
    }
}

QString TVXListModel::text(const TVXListEntry &entry, Column column)
{
    switch (column) {
    case Column::Name:
        // Until the look-up has set a name, the row shows the number instead of a blank.
        return entry.name().isEmpty() ? entry.remoteNumber() : entry.name();
    case Column::Number:
        return entry.remoteNumber();
    case Column::Group:
        return entry.group();
    case Column::Time: {
        const QDateTime time = entry.time();
        return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat) : QString();
    }
    case Column::Duration: {
        // -1 stands for a kind without a duration, such as a fax, and gives a blank cell; a call
        // of 0 seconds still goes through the formatter.
        qint64 seconds = -1;
        if (const auto *call = qobject_cast<const TVXCallListEntry *>(&entry))
            seconds = call->duration();
        else if (const auto *recording = qobject_cast<const TVXRecording *>(&entry))
            seconds = recording->duration();
        return seconds < 0 ? QString() : TVXTimeIntervalFormatterValueTransformer::stringForTimeInterval(double(seconds));
    }
    case Column::Mailbox:
        if (const auto *voicemail = qobject_cast<const TVXVoicemail *>(&entry))
            return voicemail->mailboxName();
        return {};
    case Column::Folder:
        if (const auto *voicemail = qobject_cast<const TVXVoicemail *>(&entry))
            return voicemail->folder();
        if (const auto *fax = qobject_cast<const TVXFaxListEntry *>(&entry))
            return fax->folder();
        return {};
    case Column::Icon:
    case Column::Play:
        return {};
    }
    return {};
}

int TVXListModel::rowCount(const QModelIndex &parent) const
{
    // A table has no child rows, so Qt expects 0 for a valid parent; otherwise a view could take
    // each cell for a tree node.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int TVXListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TVXListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const TVXListEntry &entry = *m_entries.at(index.row());
    const Column column = columnKind(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return text(entry, column);
    case Qt::ToolTipRole:
        return column == Column::Name ? entry.callDescription() : QVariant();
    case EntryRole:
        // Hands out a bare pointer without a share in the ownership: it is good as long as the
        // model or someone else holds the entry. The const is cast away because a QVariant carries
        // a plain void pointer.
        return QVariant::fromValue(static_cast<void *>(const_cast<TVXListEntry *>(&entry)));
    case IconNameRole:
        return entry.icon();
    case SortRole:
        // Icon and Play have no text to compare and sort by time. Durations stay numbers, so that
        // 7 comes before 65. The other columns compare their lower-cased text, which ignores case
        // but also puts the number "100" before "20".
        switch (column) {
        case Column::Time:
        case Column::Icon:
        case Column::Play:
            return entry.time();
        case Column::Duration:
            if (const auto *call = qobject_cast<const TVXCallListEntry *>(&entry))
                return call->duration();
            if (const auto *recording = qobject_cast<const TVXRecording *>(&entry))
                return recording->duration();
            return 0;
        default:
            return text(entry, column).toLower();
        }
    case ProgressRole:
        if (const auto *recording = qobject_cast<const TVXRecording *>(&entry))
            return recording->playbackProgress();
        return 0.0;
    case PlayingRole:
        if (const auto *recording = qobject_cast<const TVXRecording *>(&entry))
            return recording->isPlaying() || recording->isLoading();
        return false;
    default:
        return {};
    }
}

QVariant TVXListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return title(columnKind(section));
}

Qt::ItemFlags TVXListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without a drag writer the rows are not draggable at all, so the view does not even begin a
    // drag.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (m_dragWriter ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList TVXListModel::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

// The view passes one index per selected cell, so a row of five columns arrives five times; it is
// reduced to one entry, in the order first met. Returning null makes the view drop the drag.
QMimeData *TVXListModel::mimeData(const QModelIndexList &indexes) const
{
    if (!m_dragWriter)
        return nullptr;
    QVector<TVXListEntryPtr> dragged;
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        if (!rows.contains(index.row()))
            rows.append(index.row());
    for (int row : rows)
        if (TVXListEntryPtr entry = entryAt(row))
            dragged.append(entry);
    return dragged.isEmpty() ? nullptr : m_dragWriter(dragged);
}

// --- TVXListSortModel ---

TVXListSortModel::TVXListSortModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(TVXListModel::SortRole);
    // Rows appended later are put in their sorted place, and a name that arrives after its row
    // moves the row when the table is sorted by name.
    setDynamicSortFilter(true);
}

// Takes a row of the sorted table and maps it to the model's row. A row out of range, or a source
// that is not a list model, gives a null pointer.
TVXListEntryPtr TVXListSortModel::entryAt(int row) const
{
    const auto *source = qobject_cast<const TVXListModel *>(sourceModel());
    if (!source || row < 0 || row >= rowCount())
        return {};
    return source->entryAt(mapToSource(index(row, 0)).row());
}

QMimeData *TVXListSortModel::mimeData(const QModelIndexList &indexes) const
{
    // The selection lists its cells in the order they were selected. They are sorted by table row
    // here, before the base class maps them to the source, where the table's order can no longer
    // be seen.
    QModelIndexList arranged = indexes;
    std::stable_sort(arranged.begin(), arranged.end(),
                     [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    return QSortFilterProxyModel::mimeData(arranged);
}

bool TVXListSortModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QVariant a = left.data(TVXListModel::SortRole);
    const QVariant b = right.data(TVXListModel::SortRole);
    // The type of the sort value picks the comparison: times as times, then text as soon as one
    // side is text, else whole numbers. The last covers durations, where a plain 0 may meet a
    // 64-bit count.
    if (a.userType() == QMetaType::QDateTime && b.userType() == QMetaType::QDateTime)
        return a.toDateTime() < b.toDateTime();
    if (a.userType() == QMetaType::QString || b.userType() == QMetaType::QString)
        return a.toString() < b.toString();
    return a.toLongLong() < b.toLongLong();
}

// --- TVXListItemDelegate ---

TVXListItemDelegate::TVXListItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent), m_monospacedDigits(tvx_monospacedNumbersSystemFontOfSize(QApplication::font().pointSizeF()))
{
}

int TVXListItemDelegate::timeColumnWidth() const
{
    // Wide digits in every place a time can have them, in the format the column shows.
    const QDateTime widest(QDate(2028, 12, 28), QTime(20, 58, 58));
    // The 2 * 6 is the inset that paint() leaves left and right of a text; the 4 is room beyond
    // it. If that inset changes, this has to follow, or times are elided.
    return QFontMetrics(m_monospacedDigits).horizontalAdvance(QLocale().toString(widest, QLocale::ShortFormat)) + 2 * 6 + 4;
}

QPixmap TVXListItemDelegate::iconPixmap(const QString &name, int size)
{
    if (name.isEmpty())
        return {};
    // A function-local static runs its initialiser once, on the first call with a name, which
    // registers the images before one is opened.
    static const bool initialised = (initListsImages(), true);
    Q_UNUSED(initialised);
    // The size is part of the key, since the same SVG is drawn to a separate pixmap for each size.
    // The cache may discard pixmaps, so a miss later on simply draws the image again.
    const QString key = QStringLiteral("tvx-lists-%1-%2").arg(name).arg(size);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QIcon(QStringLiteral(":/tolvanex/lists/%1.svg").arg(name)).pixmap(size, size);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QSize TVXListItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TVXListModel *>(index.model());
    Q_UNUSED(model);
    // The height is the 24 that the list view also sets as its fixed row height; the two belong
    // together.
    return {QStyledItemDelegate::sizeHint(option, index).width(), 24};
}

// Draws the cell entirely by itself, without the base class, so selection, colours and eliding are
// decided here.
void TVXListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const bool enabled = (option.state & QStyle::State_Enabled) && (index.flags() & Qt::ItemIsEnabled);
    if (selected)
        painter->fillRect(option.rect, TVXTableItemDelegate::selectionColor(option.state & QStyle::State_Active));
    // The column kind is known to the list model alone, so an index of the proxy is mapped to its
    // source first. With another model the cell is drawn as plain text, like a name. The values
    // are still read through the index given.
    const TVXListModel *model = nullptr;
    QModelIndex source = index;
    if (const auto *proxy = qobject_cast<const QSortFilterProxyModel *>(index.model())) {
        model = qobject_cast<const TVXListModel *>(proxy->sourceModel());
        source = proxy->mapToSource(index);
    } else {
        model = qobject_cast<const TVXListModel *>(index.model());
    }
    const TVXListModel::Column column = model ? model->columnKind(source.column()) : TVXListModel::Column::Name;
    const QRect rect = option.rect;
    switch (column) {
    case TVXListModel::Column::Icon: {
        const QPixmap icon = iconPixmap(index.data(TVXListModel::IconNameRole).toString(), 16);
        // In a cell of 28 by 24, QRect's centre is (13, 11), so the image covers 6 to 21 across
        // and 4 to 19 down, with equal margins on both sides.
        if (!icon.isNull())
            painter->drawPixmap(QRect(rect.center().x() - 7, rect.center().y() - 7, 16, 16), icon);
        return;
    }
    case TVXListModel::Column::Play: {
        const double progress = index.data(TVXListModel::ProgressRole).toDouble();
        const bool playing = index.data(TVXListModel::PlayingRole).toBool();
        const QColor color = selected ? QColor(Qt::white) : tvx_selectedControlColor();
        const QRectF frame(rect.center().x() - 8.5, rect.center().y() - 8.5, 17, 17);
        // A recording that loads or has just started has progress 0, the same as an idle one;
        // 0.001 lets the ring tell them apart. The row compared with the mouse's row is the
        // table's, not the model's.
        TVXPlayPauseButton::paintPlayPause(painter, frame, playing && progress == 0 ? 0.001 : progress,
                                           index.row() == m_mouseOverRow || playing, color,
                                           iconPixmap(QStringLiteral("icon_voicemail"), 16));
        return;
    }
    default:
        break;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    // The same painter goes on to other cells, so the font and pen set here must be undone.
    painter->save();
    const bool digits = column == TVXListModel::Column::Time || column == TVXListModel::Column::Duration;
    painter->setFont(digits ? m_monospacedDigits : option.font);
    painter->setPen(TVXTableItemDelegate::textColor(selected, enabled));
    const QRect textRect = rect.adjusted(6, 0, -6, 0);
    const Qt::Alignment alignment =
        (column == TVXListModel::Column::Duration ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    // Measured with the font just set, since the monospaced digits can be wider than the normal
    // font and would otherwise run past the cell.
    painter->drawText(textRect, int(alignment), QFontMetrics(painter->font()).elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

void TVXListItemDelegate::paintCheckBox(QPainter *painter, const QRect &rect, bool on, bool enabled)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A box of 14 by 14 around the centre of the rectangle, whatever the size of the cell.
    const QRectF box(rect.center().x() - 7, rect.center().y() - 7, 14, 14);
    const QColor accent = enabled ? tvx_selectedControlColor() : tvx_disabledLabelColor();
    painter->setPen(QPen(on ? accent : (enabled ? tvx_labelColor() : tvx_disabledLabelColor()), 1));
    painter->setBrush(on ? accent : QColor(Qt::transparent));
    painter->drawRoundedRect(box, 3, 3);
    if (on) {
        painter->setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPolygonF tick;
        // The points are offsets in the 14-pixel box: a short stroke down from (3, 7.5) to (6,
        // 10.5), then a long one up to (11, 4).
        tick << box.topLeft() + QPointF(3, 7.5) << box.topLeft() + QPointF(6, 10.5) << box.topLeft() + QPointF(11, 4);
        painter->drawPolyline(tick);
    }
    painter->restore();
}
