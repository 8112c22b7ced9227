#pragma once

#include "FunctionKeysEditorViewModel.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>

// The key grid's items: slot i of the editor model is row i, occupied or free, followed by free slots up to whole
// columns (FunctionKeysEditorGridRules::itemCount for the rows the view reports). Drags leave through mimeData()
// (the grid's own type, one slot) and arrive through dropMimeData(): a drop before a row is (row, no parent), a drop
// onto a slot is (-1, that slot's index). A drag that started in this grid moves the slots the view reported when it
// began; a palette drag places a new key of its kind and asks for it to be revealed and edited; anything else is
// refused. Renaming (setData) goes through the key's view model, so the editor model records it for undo.
//
// Resets itself after every change of the editor model's slots. Main thread only.
class FunctionKeysEditorSlotModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        OccupiedRole = Qt::UserRole + 1,
        KindRole,     // the raw kind
        TileTypeRole, // FunctionKeyViewModel::Type as int
        InvalidRole,
        NumberRole, // the line under the name: the target's number, when the kind has one and the name does not show it
        NewKeyRole,
    };

    explicit FunctionKeysEditorSlotModel(QObject *parent = nullptr);

    FunctionKeysEditorViewModel *viewModel() const { return m_viewModel.data(); }
    void setViewModel(FunctionKeysEditorViewModel *viewModel);
    // The rows the grid shows in one column; the item count follows.
    void setRows(int rows);
    int rows() const { return m_rows; }
    bool isOccupied(int slot) const;
    FunctionKeysEditorViewModel::Slot slotAt(int slot) const;
    // The slots of a drag that started in the grid, from its start until it ends (empty otherwise).
    void setDraggedSlots(const QSet<int> &slotSet) { m_dragged = slotSet; }
    const QSet<int> &draggedSlots() const { return m_dragged; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent) override;

signals:
    // A palette drop placed a new key at slot: the grid reveals it and opens its editor.
    void revealAndEditRequested(int slot);

private:
    void reload();

    QPointer<FunctionKeysEditorViewModel> m_viewModel;
    QMetaObject::Connection m_changed;
    int m_rows = 1;
    int m_count = 2;
    QSet<int> m_dragged;
    QList<QMetaObject::Connection> m_slotConnections;
};
