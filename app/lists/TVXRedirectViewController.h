#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVariantList>
#include <QWidget>

class ConnectionManager;
class QAction;
class TVXRedirectSettingsController;
class TVXSegmentedControl;
class TVXTableView;

// The target-number field's rule: only the ten ASCII digits stay.
class TVXRedirectTargetNumberFormatter {
public:
    static QString filterString(const QString &text);
    // The field's value: the filtered text; false when nothing is left.
    static bool getObjectValue(QString *value, const QString &text);
};

// The row controls' views of a setting's fields.
namespace TVXRedirectValueTransformers {
// "destinationType" as the mailbox check box and back; as the phone-number check box and back.
bool mailboxCheckBox(const QVariant &destinationType);
QString mailboxCheckBoxReverse(bool checked);
bool phoneNumberCheckBox(const QVariant &destinationType);
QString phoneNumberCheckBoxReverse(bool checked);
// Whether a whole setting belongs to the user's own numbers (no or an empty "groupId").
bool isNoGroupNumber(const QVariant &setting);
} // namespace TVXRedirectValueTransformers

// The rows of the redirect table: the holder's settings of one trigger, each edited in place (a check box for on,
// one each for voicemail or number, the mailbox, the target number, and the time-out of a "TIMEOUT" redirect in
// whole seconds, kept a number as the server sends it).
// Every edit goes back as the whole setting through the holder.
class TVXRedirectSettingsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // In the table's order: the time-out third, after the line, where it shows for "TIMEOUT" redirects.
    enum class Column { Enabled, Line, Timeout, Voicemail, Mailbox, PhoneNumber, Target };
    static constexpr int ColumnCount = int(Column::Target) + 1;

    explicit TVXRedirectSettingsModel(TVXRedirectSettingsController *controller, QObject *parent = nullptr);
    // "ALWAYS", "BUSY", "TIMEOUT", or empty for all.
    void setTrigger(const QString &trigger);
    QString trigger() const { return m_trigger; }
    void setEditable(bool editable);
    QVariantMap settingAt(int row) const { return m_rows.value(row).toMap(); }
    static Column columnKind(int column) { return Column(column); }

    // An edit of a row's setting: checked and sent, or refused with the text of the alert (message and informative
    // text) when an enabled number redirect has no number.
    std::function<void(const QString &message, const QString &informative)> missingTargetNumber;
    void redirectionChanged(QVariantMap setting);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    void reload();

    QPointer<TVXRedirectSettingsController> m_controller;
    QString m_trigger;
    QVariantList m_rows;
    bool m_editable = false;
};

// The redirect window's content ("Redirection"): the redirects of one trigger (segments Always, Busy, Time-out;
// the time-out column shows only for Time-out), edited in place and saved row by row. Works only while connected.
//
// Main thread only.
class TVXRedirectViewController : public QWidget {
    Q_OBJECT
public:
    explicit TVXRedirectViewController(TVXRedirectSettingsController *controller = nullptr, ConnectionManager *manager = nullptr,
                                       QWidget *parent = nullptr);
    ~TVXRedirectViewController() override;

    bool isEnabledForConnection() const { return m_enabled; }
    TVXSegmentedControl *filterControl() const { return m_filter; }
    TVXTableView *tableView() const { return m_table; }
    TVXRedirectSettingsModel *model() const { return m_model; }
    // Selects the trigger of a segment (0 always, 1 busy, 2 time-out; other segments show all).
    void filter(int segment);
    bool isTimeoutColumnShown() const;

private:
    void connectionStateChanged();

    QPointer<ConnectionManager> m_manager;
    TVXSegmentedControl *m_filter;
    TVXTableView *m_table;
    TVXRedirectSettingsModel *m_model;
    bool m_enabled = false;
};

// Paints the redirect rows: check boxes drawn, texts in the label colours; editors only while a cell is edited.
class TVXRedirectItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    // The arrows of a pop-up cell, drawn without border or background at the cell's right.
    static void paintPopUpArrows(QPainter *painter, const QRect &cell, const QColor &color);
};
