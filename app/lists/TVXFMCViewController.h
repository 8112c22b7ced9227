#pragma once

#include "Error.h"
#include "YXPDelegates.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVariantList>
#include <QWidget>

class ConnectionManager;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTableView;
class TVXTableView;

// The Mobrix phones as table rows: on/off (a check box that saves the phone), number, delay and the schedule.
class TVXFMCPhonesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class Column { Active, Number, Delay, Schedule };
    using QAbstractTableModel::QAbstractTableModel;

    QVariantList phones() const { return m_phones; }
    void setPhones(const QVariantList &phones);
    QVariantMap phoneAt(int row) const { return m_phones.value(row).toMap(); }
    void setEditable(bool editable);
    // The row's switch: called with the record as it would be saved.
    std::function<void(const QVariantMap &phone)> toggleActive;
    // "Mon–Fri 08:00–17:00; Sat 10:00–12:00".
    static QString scheduleText(const QVariant &schedules);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QVariantList m_phones;
    bool m_editable = false;
};

// A phone's schedule entries as rows: a check box per week day and the two times, edited in place.
class TVXFMCScheduleModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Columns 0 to 6 are the week days, Monday first; then the times.
    static constexpr int TimeBeginColumn = 7;
    static constexpr int TimeEndColumn = 8;
    QVariantList schedules() const { return m_entries; }
    void setSchedules(const QVariantList &entries);
    void addEntry();
    void removeEntry(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QVariantList m_entries;
};

// The editor of one Mobrix phone, a sheet: number, delay, confirmation and the schedule. It edits a copy of the
// record; Save validates it (TVXFMCPhoneValidator) and sends the whole record, closing only when the server took
// it; Cancel drops the copy. Errors show as sheets on the editor.
class TVXEditFMCPhoneViewController : public QDialog {
    Q_OBJECT
public:
    explicit TVXEditFMCPhoneViewController(ConnectionManager *manager, QWidget *parent = nullptr);

    QVariantMap representedObject() const;
    void setRepresentedObject(const QVariantMap &phone);
    QLineEdit *numberField() const { return m_number; }
    QLineEdit *delayField() const { return m_delay; }
    QCheckBox *confirmBox() const { return m_confirm; }
    TVXFMCScheduleModel *scheduleModel() const { return m_schedules; }
    QTableView *scheduleTable() const { return m_scheduleTable; }
    // The last error shown (tests).
    std::optional<Error> lastError() const { return m_lastError; }

    void apply();
    void cancel() { reject(); }

signals:
    void errorPresented(const Error &error);

private:
    void present(const Error &error);

    QPointer<ConnectionManager> m_manager;
    QVariantMap m_phone;
    QLineEdit *m_number;
    QLineEdit *m_delay;
    QCheckBox *m_confirm;
    TVXFMCScheduleModel *m_schedules;
    QTableView *m_scheduleTable;
    QPushButton *m_remove;
    std::optional<Error> m_lastError;
};

// The Mobrix window's content ("Mobrix"): the user's mobile phones, switched on and off in their rows, added and
// edited in the editor sheet, removed with the minus button or the Delete key. Loaded at every arrival at
// connection state 2 and replaced by the server's change event; disabled in other states. Failures show as
// sheets.
//
// Main thread only.
class TVXFMCViewController : public QWidget, public YXPFMCPhoneEventsDelagate {
    Q_OBJECT
public:
    explicit TVXFMCViewController(ConnectionManager *manager = nullptr, QWidget *parent = nullptr);
    ~TVXFMCViewController() override;

    QVariantList FMCPhones() const { return m_model->phones(); }
    bool isEnabledForConnection() const { return m_enabled; }
    TVXTableView *tableView() const { return m_table; }
    TVXFMCPhonesModel *model() const { return m_model; }
    TVXEditFMCPhoneViewController *editViewController() const { return m_editor; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    std::optional<Error> lastError() const { return m_lastError; }

    void loadFMCPhones();
    void add();
    // The phone of a row (-1: the first selected one); nothing without one.
    void edit(int row = -1);
    void editFMCPhone(const QVariantMap &phone);
    void deleteSelected();
    // One delete per phone, all at once; one error sheet when any fails.
    void deleteFMCPhones(const QVariantList &phones);
    void toggleActive(const QVariantMap &phone);

    void FMCPhonesChangedEvent(const QVariantList &phones) override;

signals:
    void errorPresented(const Error &error);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void connectionStateChanged();
    void present(const Error &error);
    void updateButtons();

    QPointer<ConnectionManager> m_manager;
    TVXTableView *m_table;
    TVXFMCPhonesModel *m_model;
    QPushButton *m_add;
    QPushButton *m_edit;
    QPushButton *m_remove;
    QPointer<TVXEditFMCPhoneViewController> m_editor;
    bool m_enabled = false;
    std::optional<Error> m_lastError;
};

// Paints check boxes and texts of the Mobrix tables; a check box toggles with a click. A schedule's times are
// edited with a time picker ("HH:mm").
class TVXFMCItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    static bool isScheduleTime(const QModelIndex &index);
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
};
