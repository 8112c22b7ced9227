#pragma once

#include "FunctionKeysEditorGridRules.h"
#include "FunctionKeysEditorViewModel.h"

#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class FunctionKeysEditorSlotModel;
class FunctionKeysEditorTileDelegate;
class QMenu;

// The key grid's view: an icon-mode list in columns that scroll sideways, one painted tile per slot. It turns the
// pointer's place into a drop proposal, lets the grid's rules validate it, paints the gap marker (a drop before a
// slot) or the drop-target outline (a drop onto a free slot), and hands the validated drop to the slot model. Drags
// that start here report their slots to the model until they end. Return renames the one selected key (otherwise
// it is passed on), Escape clears the selection, Delete removes the selected keys. A right click on a key asks for
// its tile's menu and leaves the selection as it is.
//
// Main thread only.
class FunctionKeysEditorGridView : public QListView {
    Q_OBJECT
public:
    explicit FunctionKeysEditorGridView(QWidget *parent = nullptr);

    // The whole columns the grid is wide enough for at its size hint: two of keys and the free one after them.
    static constexpr int ShownColumns = 3;
    // As wide as ShownColumns whole columns, so that the window opens on no column cut off at its edge.
    QSize sizeHint() const override;

    FunctionKeysEditorSlotModel *slotModel() const;
    // Where a drop at pos (viewport coordinates) would land before validation.
    FunctionKeysEditorGridRules::DropProposal proposalAt(const QPoint &pos) const;
    // The validated drop under the pointer while a drag hovers over the grid.
    std::optional<FunctionKeysEditorGridRules::DropAnswer> pendingDrop() const { return m_pending; }
    // Whether a key's name is being edited in place.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    // The selected slots.
    QSet<int> selectedSlots() const;
    // Starts renaming the one selected key; false when not exactly one key is selected.
    bool renameSelected();

signals:
    void deletePressed();
    // The menu of the key tile in slot, at globalPos.
    void tileMenuRequested(int slot, const QPoint &globalPos);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    void moveSelection(QKeyEvent *event);
    std::optional<FunctionKeysEditorGridRules::DropAnswer> validate(const QDropEvent *event) const;
    QTimer m_rowsTimer;
    std::optional<FunctionKeysEditorGridRules::DropAnswer> m_pending;
};

// The key grid (a pane of the editor window): the editor model's slots as tiles. Adding, deleting, renaming and
// opening a key's editor popover start here; every change goes through the editor model. A new key (from the add
// button or a palette drop) is scrolled into view and laid out first, then its editor opens; when it cannot, the
// placeholder is discarded so undo registration comes back on.
//
// Main thread only.
class FunctionKeysEditorFunctionKeysViewController : public QWidget {
    Q_OBJECT
public:
    // Opens the key editor for a slot beside the tile's edit button (rect in view's coordinates); false when it cannot.
    using EditorOpener = std::function<bool(int slot, QWidget *view, const QRect &editButton)>;

    explicit FunctionKeysEditorFunctionKeysViewController(QWidget *parent = nullptr);

    FunctionKeysEditorViewModel *viewModel() const { return m_viewModel.data(); }
    void setViewModel(FunctionKeysEditorViewModel *viewModel);
    void setEditorOpener(EditorOpener opener) { m_opener = std::move(opener); }
    FunctionKeysEditorGridView *collectionView() const { return m_view; }
    FunctionKeysEditorSlotModel *slotModel() const { return m_model; }
    FunctionKeysEditorTileDelegate *tileDelegate() const { return m_delegate; }

    // Adds a busy-lamp-field key after the last one and opens its editor (beeps without a model).
    void addFunctionKey();
    // Deletes the selection, or the sender's slot when nothing is selected.
    void deleteFunctionKeys(std::optional<int> senderSlot = std::nullopt);
    // Whether the window's remove command may delete: a key is selected.
    bool canDelete() const;
    // The menu of the key tile in slot: "Delete", for the selection or, with none, this tile's key. None for a free
    // slot. The caller shows it; it deletes itself when closed.
    QMenu *makeTileMenu(int slot);
    // Starts renaming the one selected key; false when not exactly one is selected.
    bool renameSelected();
    void revealAndEdit(int slot);
    bool openEditor(int slot);

signals:
    void selectionChanged();

private:
    QPointer<FunctionKeysEditorViewModel> m_viewModel;
    FunctionKeysEditorGridView *m_view;
    FunctionKeysEditorSlotModel *m_model;
    FunctionKeysEditorTileDelegate *m_delegate;
    EditorOpener m_opener;
};
