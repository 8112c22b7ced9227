/*
 * Shows ordered lists of sound device names and lets the user reorder each by dragging rows.
 * AudioPreferences builds a model and a table per list; the model reads its names from one
 * settings key and marks them against the devices the controller reports. A drag carries only row
 * numbers: the view takes it from itself alone, turns the pointer position into a drop row and
 * hands both to the model, which reorders its rows and stores the names. A changed stored list or
 * a changed set of devices comes back as a signal and rebuilds the rows.
 */
#include "AudioPreferences.h"

#include "Settings.h"
#include "TVXSIPController.h"
#include "TVXSettingsControls.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDataStream>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QStringList stringList(const QVariantList &values)
{
    QStringList out;
    for (const QVariant &value : values)
        out.append(value.toString());
    return out;
}

// Counterpart of mimeData(): both stream a QList<int>, so the encoding must change in both
// together. Data without this type yields an empty list, which reordered() treats as no move.
QList<int> decodeRows(const QMimeData *data)
{
    QList<int> rows;
    QDataStream in(data->data(QString::fromLatin1(AudioDeviceListModel::RowIndexesType)));
    in >> rows;
    return rows;
}

} // namespace

AudioDeviceListModel::AudioDeviceListModel(Settings *settings, QString key, std::function<QStringList()> connectedDevices,
                                           QObject *parent)
    : QAbstractTableModel(parent), m_settings(settings), m_key(std::move(key)), m_connectedDevices(std::move(connectedDevices))
{
    update();
    // The stored list changes (a new order, a device seen for the first time): rebuilt when it differs.
    QObject::connect(settings, &Settings::valueChanged, this, [this](const QString &changed) {
        // moveRows() updates m_devices before it stores the order, so its own write finds equal
        // names here and causes no second reset.
        if (changed == m_key && stringList(m_settings->arrayForKey(m_key)) != names())
            update();
    });
}

QString AudioDeviceListModel::availabilityText(bool available)
{
    return available ? QString() : QCoreApplication::translate("AudioPreferences", "\u2013 not available");
}

QStringList AudioDeviceListModel::names() const
{
    QStringList out;
    for (const Device &device : m_devices)
        out.append(device.name);
    return out;
}

void AudioDeviceListModel::update()
{
    // Asked before the reset begins, so the callback never runs while the rows are half built.
    // Without a callback every device counts as not connected.
    const QStringList connected = m_connectedDevices ? m_connectedDevices() : QStringList();
    beginResetModel();
    m_devices.clear();
    // Matched by exact name: an unplugged device keeps its row and its place, while a connected
    // one that is not stored gets no row here.
    for (const QString &name : stringList(m_settings->arrayForKey(m_key)))
        m_devices.append({name, connected.contains(name)});
    endResetModel();
}

// With A, B, C, D and rows 0 and 2 dragged to drop row 3, both lie above it, so the target is 3 -
// 2 = 1; B and D stay, A and C go in at 1, giving B, A, C, D.
QStringList AudioDeviceListModel::reordered(const QStringList &names, QList<int> dragged, int dropRow)
{
    // unique() only removes equal neighbours, hence the sort. A row listed twice would be counted
    // twice below and pull the target too far up.
    std::sort(dragged.begin(), dragged.end());
    dragged.erase(std::unique(dragged.begin(), dragged.end()), dragged.end());
    dragged.erase(std::remove_if(dragged.begin(), dragged.end(), [&](int row) { return row < 0 || row >= names.size(); }),
                  dragged.end());
    if (dragged.isEmpty())
        return names;
    // The rows land where the gap at the drop row is once they have left: every dragged row above it closes up.
    const int target = dropRow - int(std::count_if(dragged.begin(), dragged.end(), [&](int row) { return row < dropRow; }));
    QStringList moving, staying;
    for (int row = 0; row < names.size(); ++row)
        (dragged.contains(row) ? moving : staying).append(names[row]);
    QStringList result = staying;
    // A drop row beyond the list is brought back to its nearest end, so the inserts below stay in
    // range.
    const int at = qBound(0, target, int(staying.size()));
    for (int i = 0; i < moving.size(); ++i)
        result.insert(at + i, moving[i]);
    return result;
}

void AudioDeviceListModel::moveRows(const QList<int> &dragged, int dropRow)
{
    const QStringList order = reordered(names(), dragged, dropRow);
    // Dropping a row where it already was ends here, without a reset or a settings write: row 1
    // dropped at 1 or at 2 gives the same order.
    if (order == names())
        return;
    QList<Device> devices;
    // Whole entries are carried over, so the availability marks survive without asking for the
    // devices again. A match exists for each name because order only rearranges names(); equal
    // names got the same mark in update().
    for (const QString &name : order)
        devices.append(*std::find_if(m_devices.begin(), m_devices.end(), [&](const Device &d) { return d.name == name; }));
    beginResetModel();
    m_devices = devices;
    endResetModel();
    // The new order makes the softphone choose again.
    if (stringList(m_settings->arrayForKey(m_key)) != order)
        m_settings->setValue(m_key, order);
}

int AudioDeviceListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_devices.size());
}

int AudioDeviceListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant AudioDeviceListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_devices.size())
        return {};
    const Device &device = m_devices[index.row()];
    if (role == Qt::DisplayRole)
        return index.column() == 0 ? device.name : availabilityText(device.available);
    if (role == Qt::ToolTipRole)
        return device.name;
    return {};
}

Qt::ItemFlags AudioDeviceListModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags base = QAbstractTableModel::flags(index);
    // Rows can be picked up but not dropped onto. Only the invalid root index takes drops, which
    // is how Qt describes a drop between rows.
    return index.isValid() ? base | Qt::ItemIsDragEnabled : base | Qt::ItemIsDropEnabled;
}

QStringList AudioDeviceListModel::mimeTypes() const
{
    return {QString::fromLatin1(RowIndexesType)};
}

QMimeData *AudioDeviceListModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    // A selected row arrives as one index per column, so each row number is taken once.
    for (const QModelIndex &index : indexes)
        if (!rows.contains(index.row()))
            rows.append(index.row());
    QByteArray encoded;
    QDataStream out(&encoded, QIODevice::WriteOnly);
    out << rows;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(RowIndexesType), encoded);
    return data;
}

AudioDeviceTableView::AudioDeviceTableView(AudioDeviceListModel *model, QWidget *parent) : QTableView(parent), m_model(model)
{
    // The model comes first: the header has no sections 0 and 1 to set resize modes on until a
    // model supplies the columns.
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setShowGrid(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
}

int AudioDeviceTableView::dropRow(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return m_model->rowCount();
    // Onto a row, or in its upper part: above it; near its lower edge: below it.
    const QRect row = visualRect(index);
    // For a row 20 pixels high with its bottom at 39 the limit is 39 - 5 = 34: a point at 34 still
    // means above the row, 35 means below it.
    return position.y() > row.bottom() - row.height() / 4 ? index.row() + 1 : index.row();
}

void AudioDeviceTableView::dragEnterEvent(QDragEnterEvent *event)
{
    // The tables share one data type, so the type alone cannot tell them apart; row numbers from
    // another list would move the wrong devices here.
    if (event->source() != this || !event->mimeData()->hasFormat(QString::fromLatin1(AudioDeviceListModel::RowIndexesType))) {
        event->ignore();
        return;
    }
    QTableView::dragEnterEvent(event);
}

void AudioDeviceTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // The base class draws the drop indicator and scrolls at the edges, but it may refuse a point
    // on a row, as rows take no drops. That verdict is overruled below, since dropRow() finds a
    // row for any point.
    QTableView::dragMoveEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void AudioDeviceTableView::dropEvent(QDropEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // The base handler is not called, so Qt does not try to insert the dropped data itself.
    m_model->moveRows(decodeRows(event->mimeData()), dropRow(event->pos()));
    // Moved here already: the drag must not remove the rows it started from.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Clean-up the skipped base handler would have done: scrolling ends and the view leaves its
    // dragging state.
    stopAutoScroll();
    setState(NoState);
}

AudioPreferences::AudioPreferences(Settings *settings, TVXSIPController *controller, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(tr("Audio Devices"));
    // Becomes null when the controller is destroyed; a later update() then marks every device as
    // not connected.
    const QPointer<TVXSIPController> sip(controller);
    const auto connected = [sip] { return sip ? sip->devices() : QStringList(); };
    struct List {
        const char *key;
        const char *useDefaultKey;
        QString title;
        QString useDefault;
    };
    // The order is fixed by the header, whose accessors return index 0 for input, 1 for output and
    // 2 for ring tone.
    const List lists[] = {
        {"InputDevices", "UseDefaultInputDevice", tr("Microphones"), tr("Use the system's default microphone")},
        {"OutputDevices", "UseDefaultOutputDevice", tr("Speakers"), tr("Use the system's default speaker")},
        {"RingtoneDevices", "UseDefaultRingtoneDevice", tr("Ring tone"), tr("Ring on the system's default speaker")},
    };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new QLabel(tr("Drag the devices into the order you prefer; the first one connected is used."), this));
    for (int i = 0; i < 3; ++i) {
        const List &list = lists[i];
        m_lists[i] = new AudioDeviceListModel(settings, QString::fromLatin1(list.key), connected, this);
        m_tables[i] = new AudioDeviceTableView(m_lists[i], this);
        m_tables[i]->setMinimumHeight(90);
        QCheckBox *useDefault = tvx_settingsCheckBox(list.useDefault, settings, list.useDefaultKey, this);
        AudioDeviceTableView *table = m_tables[i];
        const auto follow = [table, useDefault] { table->setEnabled(!useDefault->isChecked()); };
        QObject::connect(useDefault, &QCheckBox::toggled, table, follow);
        // toggled reports changes only, so the state the box starts with is applied by hand.
        follow();
        layout->addSpacing(6);
        layout->addWidget(new QLabel(list.title, this));
        layout->addWidget(useDefault);
        layout->addWidget(m_tables[i]);
    }
    // A device plugged in or out: every list's availability marks follow.
    if (controller)
        QObject::connect(controller, &TVXSIPController::devicesChanged, this, [this] {
            for (AudioDeviceListModel *list : m_lists)
                list->update();
        });
}
