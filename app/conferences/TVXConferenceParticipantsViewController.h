#pragma once

#include "TVXConferenceAddParticipantsViewController.h"
#include "TVXConferenceParticipantsViewModel.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class QPushButton;
class QTableView;

// The participants as table rows: name, number and address (edited with their choices), moderator and
// call-on-start (check boxes). Edits go to the participant view models.
class TVXConferenceParticipantsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, PhoneNumberColumn, EmailColumn, ModeratorColumn, CallColumn, ColumnCount };
    // The choices of a number or address cell (a QStringList).
    static constexpr int ChoicesRole = Qt::UserRole + 1;

    explicit TVXConferenceParticipantsTableModel(TVXConferenceParticipantsViewModel *viewModel, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // An address-book row dragged in (TVXContactSummaryPasteboardType) joins as a participant once its contact is
    // fetched; data that is no contact row is refused.
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

private:
    TVXConferenceParticipantsViewModel *m_viewModel;
};

// Paints the participant rows; a number or address cell is edited in a combo box of its choices that also takes
// typed text.
class TVXConferenceParticipantDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

// The editor's participant table with add (the add-participants sheet, a fresh chooser each time) and remove
// (refused while one participant is left). Main thread only.
class TVXConferenceParticipantsViewController : public QWidget {
    Q_OBJECT
public:
    explicit TVXConferenceParticipantsViewController(TVXConferenceParticipantsViewModel *viewModel, QWidget *parent = nullptr);

    TVXConferenceParticipantsViewModel *viewModel() const { return m_viewModel; }
    QTableView *tableView() const { return m_tableView; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *removeButton() const { return m_remove; }
    TVXConferenceAddParticipantsViewController *addSheet() const { return m_sheet; }

    void add();
    void deleteSelected();
    // Ends an edit in progress, so that its text reaches the participant.
    void commitEditing();
    // The sheet's answers.
    void didSelectParticipants(const TVXConferenceParticipantViewModel::List &participants);

private:
    void updateButtons();

    TVXConferenceParticipantsViewModel *m_viewModel;
    TVXConferenceParticipantsTableModel *m_model;
    QTableView *m_tableView;
    QPushButton *m_add;
    QPushButton *m_remove;
    QPointer<TVXConferenceAddParticipantsViewController> m_sheet;
};
