#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>
#include <QWidget>

class Settings;
class TVXSIPController;

// One priority list of sound devices (microphones, speakers or ring-tone devices) as a table: the names stored in
// the settings, in their order, each marked "– not available" while no device of that name is connected. A new
// order is written back to the settings, which makes the softphone choose again. Main thread only.
class AudioDeviceListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The pasteboard type of a drag within one table: the dragged row numbers.
    static constexpr const char *RowIndexesType = "application/x-tvx-row-indexes";

    struct Device {
        QString name;
        bool available = false;
    };

    AudioDeviceListModel(Settings *settings, QString key, std::function<QStringList()> connectedDevices,
                         QObject *parent = nullptr);

    QString key() const { return m_key; }
    const QList<Device> &devices() const { return m_devices; }
    QStringList names() const;
    // Builds the rows from the settings and the connected devices.
    void update();
    // Moves the rows dragged to the drop row (a drop onto a row counts as above it) and stores the new order.
    void moveRows(const QList<int> &dragged, int dropRow);
    // The order after such a move: the dragged rows, in their order, at the drop row less the dragged rows above it.
    static QStringList reordered(const QStringList &names, QList<int> dragged, int dropRow);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    // The text of the availability column: empty, or "– not available".
    static QString availabilityText(bool available);

private:
    Settings *m_settings;
    QString m_key;
    std::function<QStringList()> m_connectedDevices;
    QList<Device> m_devices;
};

// A table whose rows the user drags into a new order; drops from elsewhere are refused.
class AudioDeviceTableView : public QTableView {
    Q_OBJECT
public:
    explicit AudioDeviceTableView(AudioDeviceListModel *model, QWidget *parent = nullptr);
    // The drop row for a point: onto a row is above it, below the last row is the end.
    int dropRow(const QPoint &position) const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    AudioDeviceListModel *m_model;
};

// The sound devices' priority lists (InputDevices, OutputDevices, RingtoneDevices), each a table the user reorders
// by dragging; shown as a sheet of the SoftPhone pane. It only writes the settings: the softphone and the ringer
// follow them. Main thread only.
class AudioPreferences : public QWidget {
    Q_OBJECT
public:
    AudioPreferences(Settings *settings, TVXSIPController *controller, QWidget *parent = nullptr);

    AudioDeviceListModel *inputDevices() const { return m_lists[0]; }
    AudioDeviceListModel *outputDevices() const { return m_lists[1]; }
    AudioDeviceListModel *ringtoneDevices() const { return m_lists[2]; }
    AudioDeviceTableView *inputDevicesTableView() const { return m_tables[0]; }
    AudioDeviceTableView *outputDevicesTableView() const { return m_tables[1]; }
    AudioDeviceTableView *ringtoneDevicesTableView() const { return m_tables[2]; }

private:
    AudioDeviceListModel *m_lists[3];
    AudioDeviceTableView *m_tables[3];
};
