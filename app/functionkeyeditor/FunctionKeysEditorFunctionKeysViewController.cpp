/*
 * Shows the keys as a grid that fills column by column and handles selecting, dragging, dropping,
 * renaming and deleting them. During a drag the view turns the pointer position into a proposal,
 * has the grid rules judge it and keeps the answer in m_pending for painting; a drop is judged
 * afresh and then handed to the slot model. Delete keys and tile menus leave the view as signals,
 * which the controller turns into calls on the editor model. Added keys pass through
 * revealAndEdit(), which discards a new key whose editor cannot open.
 */
#include "FunctionKeysEditorFunctionKeysViewController.h"

#include "FunctionKeysEditorSlotModel.h"
#include "FunctionKeysEditorTileDelegate.h"
#include "Log.h"
#include "TVXTheme.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace Rules = FunctionKeysEditorGridRules;

namespace {
// How far into a tile from its top a drop still goes in front of it.
constexpr int BeforeBand = 8;
} // namespace

FunctionKeysEditorGridView::FunctionKeysEditorGridView(QWidget *parent) : QListView(parent)
{
    setViewMode(QListView::IconMode);
    // Slots run down a column and then wrap into the next, so more keys widen the grid and
    // scrolling is horizontal.
    setFlow(QListView::TopToBottom);
    setWrapping(true);
    // Static movement switches dragging and the viewport's acceptance of drops off, so the drag
    // and drop settings below must come after it.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setGridSize(QSize(Rules::ColumnPitch, Rules::RowPitch));
    setSpacing(0);
    setViewportMargins(Rules::SectionInset, Rules::SectionInset, Rules::SectionInset, Rules::SectionInset);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No click or key starts an edit by itself; a name editor opens through the explicit edit()
    // call in renameSelected().
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // paintEvent() draws its own marker from m_pending in place of the built-in one.
    setDropIndicatorShown(false);
    viewport()->setAcceptDrops(true);
    setMouseTracking(true);
    // A bar that came and went with the number of columns would change the viewport height, and
    // with it the row count.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAttribute(Qt::WA_Hover);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, tvx_windowContentBackgroundColor());
    setPalette(colours);
    m_rowsTimer.setSingleShot(true);
    m_rowsTimer.setInterval(0);
    // Any number of resizes in one pass of the event loop recount the rows once.
    // While a name is typed the count waits for the end of the edit: a recount must not take the tile away.
    connect(&m_rowsTimer, &QTimer::timeout, this, [this] {
        // The skipped count is not lost: closeEditor() starts the timer again.
        if (isEditing())
            return;
        // The viewport height lacks the top and bottom margins set above, so both are added back:
        // with an inset of 10, a viewport 400 high is counted as 420.
        if (auto *model = slotModel())
            model->setRows(Rules::rows(viewport()->height() + 2 * Rules::SectionInset));
    });
}

// Wide enough for ShownColumns full columns plus the insets and the frame on both sides; the
// height stays the base class's.
QSize FunctionKeysEditorGridView::sizeHint() const
{
    return {2 * Rules::SectionInset + ShownColumns * Rules::ColumnPitch + 2 * frameWidth(), QListView::sizeHint().height()};
}

FunctionKeysEditorSlotModel *FunctionKeysEditorGridView::slotModel() const
{
    // Null when no model is set or it is of another type, which callers have to test.
    return qobject_cast<FunctionKeysEditorSlotModel *>(model());
}

void FunctionKeysEditorGridView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QListView::closeEditor(editor, hint);
    m_rowsTimer.start();
}

void FunctionKeysEditorGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    m_rowsTimer.start();
}

QSet<int> FunctionKeysEditorGridView::selectedSlots() const
{
    QSet<int> slotSet;
    if (!selectionModel())
        return slotSet;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        slotSet.insert(index.row());
    return slotSet;
}

// Over no tile the proposal is the row count, meaning after the last slot. Over a tile the height
// decides: 3 pixels below its top means in front of it, 8 or more means onto it.
Rules::DropProposal FunctionKeysEditorGridView::proposalAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {model() ? model()->rowCount() : 0, false};
    const QRect cell = visualRect(index);
    const int y = pos.y() - cell.top();
    if (y < BeforeBand)
        return {index.row(), false};
    return {index.row(), true};
}

std::optional<Rules::DropAnswer> FunctionKeysEditorGridView::validate(const QDropEvent *event) const
{
    auto *model = slotModel();
    if (!model)
        return std::nullopt;
    // Drag moves and the final drop both come through here, so they are judged by the same rules.
    // draggedSlots() carries what startDrag() recorded, which lets the rules take the grid's own
    // dragged tiles into account.
    const auto answer = Rules::validateDrop(
        Rules::content(event->mimeData()), model->viewModel() != nullptr, [model](int slot) { return model->isOccupied(slot); },
        model->rowCount(), model->draggedSlots(), proposalAt(event->pos()));
    // A refusal by the rules and a lacking model look the same to callers: no answer.
    if (answer.operation == Qt::IgnoreAction)
        return std::nullopt;
    return answer;
}

void FunctionKeysEditorGridView::startDrag(Qt::DropActions supportedActions)
{
    auto *model = slotModel();
    const QSet<int> slotSet = selectedSlots();
    if (!model || slotSet.isEmpty())
        return;
    QMimeData *data = model->mimeData(selectionModel()->selectedIndexes());
    if (!data)
        return;
    // Recorded before exec(), because validate() reads these slots while the drag is running.
    model->setDraggedSlots(slotSet);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    // The lowest selected slot supplies the picture: for slots 7, 3 and 5 it is the tile in slot
    // 3. The set is known to be non-empty here.
    const QModelIndex first = model->index(*std::min_element(slotSet.begin(), slotSet.end()));
    const QRect tile = FunctionKeysEditorTileDelegate::tileRect(visualRect(first));
    drag->setPixmap(viewport()->grab(tile));
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - tile.topLeft());
    // Returns when the drag has ended, dropped or cancelled; the dragged slots and any leftover
    // marker are then cleared either way.
    drag->exec(supportedActions, Qt::MoveAction);
    model->setDraggedSlots({});
    m_pending.reset();
    viewport()->update();
}

void FunctionKeysEditorGridView::dragEnterEvent(QDragEnterEvent *event)
{
    // Entering is judged like a move. The base class is not called, so its own drop handling does
    // not override the answer.
    dragMoveEvent(event);
}

void FunctionKeysEditorGridView::dragMoveEvent(QDragMoveEvent *event)
{
    m_pending = validate(event);
    viewport()->update();
    if (!m_pending) {
        event->ignore();
        return;
    }
    // The rules may choose another action than the one proposed, so it is set explicitly before
    // the event is accepted.
    event->setDropAction(m_pending->operation);
    event->accept();
}

void FunctionKeysEditorGridView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_pending.reset();
    viewport()->update();
    event->accept();
}

void FunctionKeysEditorGridView::dropEvent(QDropEvent *event)
{
    const auto answer = validate(event);
    // Cleared before the model changes, so no marker is painted for a slot whose content has just
    // moved.
    m_pending.reset();
    viewport()->update();
    auto *model = slotModel();
    if (!answer || !model) {
        event->ignore();
        return;
    }
    // Qt's convention for drops: onto slot 4 is row -1 with slot 4 as the parent, in front of slot
    // 4 is row 4 with no parent.
    const bool accepted = answer->on
                              ? model->dropMimeData(event->mimeData(), answer->operation, -1, 0, model->index(answer->slot))
                              : model->dropMimeData(event->mimeData(), answer->operation, answer->slot, 0, {});
    if (accepted) {
        event->setDropAction(answer->operation);
        event->accept();
    } else {
        event->ignore();
    }
}

void FunctionKeysEditorGridView::paintEvent(QPaintEvent *event)
{
    // The tiles are painted first so that the marker lies on top of them.
    QListView::paintEvent(event);
    if (!m_pending || !model())
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QModelIndex index = model()->index(m_pending->slot, 0);
    // An answer past the last slot has no index and so gets no marker.
    if (!index.isValid())
        return;
    const QRect tile = FunctionKeysEditorTileDelegate::tileRect(visualRect(index));
    if (m_pending->on) {
        // The free slot the drop fills: its outline solid in the selection colour.
        painter.setPen(QPen(tvx_selectedControlColor(), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(tile).adjusted(1, 1, -1, -1), 8, 8);
        return;
    }
    // The gap marker: a 2-point bar in the gap above the tile, as wide as the tile.
    const qreal y = tile.top() - Rules::InterItemSpacing / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(tvx_selectedControlColor());
    // The bar is centred on y: with a spacing of 10 and a tile top at 100, y is 95 and the bar
    // covers 94 to 96.
    painter.drawRoundedRect(QRectF(tile.left(), y - 1, tile.width(), 2), 1, 1);
}

void FunctionKeysEditorGridView::keyPressEvent(QKeyEvent *event)
{
    // While a name is being edited, keys that arrive here keep their standard handling, so Delete
    // removes no tile.
    if (state() != QAbstractItemView::EditingState) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (renameSelected())
                event->accept();
            else
                QListView::keyPressEvent(event); // passed on
            return;
        case Qt::Key_Escape:
            clearSelection();
            event->accept();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            emit deletePressed();
            event->accept();
            return;
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            moveSelection(event);
            return;
        default:
            break;
        }
    }
    QListView::keyPressEvent(event);
}

// Needs exactly one selected slot that holds a key. The result tells keyPressEvent() whether
// Return was used or should be passed on.
bool FunctionKeysEditorGridView::renameSelected()
{
    auto *model = slotModel();
    const QSet<int> slotSet = selectedSlots();
    if (!model || slotSet.size() != 1 || !model->isOccupied(*slotSet.begin()))
        return false;
    const QModelIndex index = model->index(*slotSet.begin());
    scrollTo(index);
    edit(index);
    // edit() returns nothing, so the view's state is what shows whether an editor really opened.
    if (!isEditing())
        return false;
    TVX_LOG_INFO("Function-key editor renames the key in slot {}.", index.row());
    return true;
}

void FunctionKeysEditorGridView::mousePressEvent(QMouseEvent *event)
{
    // A right click opens the tile's menu and leaves the selection alone: the menu's delete takes the selection.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void FunctionKeysEditorGridView::contextMenuEvent(QContextMenuEvent *event)
{
    auto *model = slotModel();
    const QModelIndex index = indexAt(event->pos());
    if (!model || !index.isValid() || !model->isOccupied(index.row())) {
        // Over a free slot the event is ignored and so offered to the parent widget.
        event->ignore();
        return;
    }
    emit tileMenuRequested(index.row(), event->globalPos());
    event->accept();
}

// The focus gives the grid a current tile without selecting it; a move that stays on it (Home on the first key)
// would then select nothing. A move always leaves the tile it lands on selected, as long as it holds a key.
void FunctionKeysEditorGridView::moveSelection(QKeyEvent *event)
{
    QListView::keyPressEvent(event);
    const QModelIndex current = currentIndex();
    // With Shift or Control held the base class's own result stands, so extending a selection is
    // not collapsed to one tile.
    if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) && current.isValid() &&
        (model()->flags(current) & Qt::ItemIsSelectable) && !selectionModel()->isSelected(current))
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    // Accepted even if nothing moved, so a key pressed at the edge of the grid does not travel on
    // to the parent.
    event->accept();
}

FunctionKeysEditorFunctionKeysViewController::FunctionKeysEditorFunctionKeysViewController(QWidget *parent)
    : QWidget(parent), m_view(new FunctionKeysEditorGridView(this)), m_model(new FunctionKeysEditorSlotModel(this)),
      m_delegate(new FunctionKeysEditorTileDelegate(this))
{
    setObjectName(QStringLiteral("FunctionKeysEditorFunctionKeysViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    m_view->setAccessibleName(tr("Function keys"));
    // The selection model exists only once setModel() has run, and another setModel() would
    // replace it and leave this connection behind.
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &FunctionKeysEditorFunctionKeysViewController::selectionChanged);
    // A reset clears the selection without selectionChanged, so it is forwarded separately.
    connect(m_model, &QAbstractItemModel::modelReset, this, &FunctionKeysEditorFunctionKeysViewController::selectionChanged);
    connect(m_view, &FunctionKeysEditorGridView::deletePressed, this, [this] { deleteFunctionKeys(); });
    connect(m_view, &FunctionKeysEditorGridView::tileMenuRequested, this, [this](int slot, const QPoint &globalPos) {
        if (QMenu *menu = makeTileMenu(slot))
            menu->popup(globalPos);
    });
    connect(m_delegate, &FunctionKeysEditorTileDelegate::deleteRequested, this, [this](int slot) { deleteFunctionKeys(slot); });
    connect(m_delegate, &FunctionKeysEditorTileDelegate::editRequested, this, [this](int slot) { openEditor(slot); });
    // Queued, so the slot model finishes what it is doing before the grid scrolls and an editor
    // opens.
    connect(m_model, &FunctionKeysEditorSlotModel::revealAndEditRequested, this,
            &FunctionKeysEditorFunctionKeysViewController::revealAndEdit, Qt::QueuedConnection);
}

void FunctionKeysEditorFunctionKeysViewController::setViewModel(FunctionKeysEditorViewModel *viewModel)
{
    m_viewModel = viewModel;
    // Only the source behind the slot model is exchanged; the view keeps its model and therefore
    // its selection connection.
    m_model->setViewModel(viewModel);
}

void FunctionKeysEditorFunctionKeysViewController::addFunctionKey()
{
    if (!m_viewModel) {
        QApplication::beep();
        return;
    }
    // The limit is checked before appending, since the new key starts as a busylampfield key and
    // counts as one.
    if (!m_viewModel->canAddFunctionKey(FunctionKey::FunctionKeyType::busylampfield)) {
        QApplication::beep();
        return;
    }
    revealAndEdit(m_viewModel->appendNewFunctionKey(FunctionKey::FunctionKeyType::busylampfield));
}

void FunctionKeysEditorFunctionKeysViewController::deleteFunctionKeys(std::optional<int> senderSlot)
{
    if (!m_viewModel)
        return;
    // senderSlot is the tile whose button or menu asked; the Delete key passes none, which leaves
    // the selection to decide.
    const QSet<int> slotSet = Rules::deleteTargets(m_view->selectedSlots(), senderSlot);
    if (!slotSet.isEmpty())
        m_viewModel->removeFunctionKeys(slotSet);
}

bool FunctionKeysEditorFunctionKeysViewController::canDelete() const
{
    return m_viewModel && Rules::canDelete(m_view->selectedSlots(), false);
}

// The caller gets null for a free slot. The menu deletes itself on closing, so it must not be
// kept.
QMenu *FunctionKeysEditorFunctionKeysViewController::makeTileMenu(int slot)
{
    // The key view model the tile shows: the menu stands for it.
    const std::shared_ptr<FunctionKeyViewModel> represented = m_model->slotAt(slot);
    if (!m_viewModel || !represented)
        return nullptr;
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *remove = menu->addAction(tr("Delete"));
    remove->setEnabled(Rules::canDelete(m_view->selectedSlots(), true));
    // Held weakly, so an open menu does not keep a removed tile's view model alive.
    const std::weak_ptr<FunctionKeyViewModel> tile = represented;
    connect(remove, &QAction::triggered, this, [this, tile] {
        // The tile's key where it is now; a key that has left the slots deletes nothing of its own.
        const auto shown = tile.lock();
        const FunctionKey::Ptr key = shown ? shown->functionKey() : nullptr;
        // The slot is looked up when the action fires: if the menu opened on slot 4 and the key
        // now sits in slot 6, slot 6 is passed on.
        const bool present = key && m_model->slotAt(int(key->position())) == shown;
        deleteFunctionKeys(present ? std::optional<int>(int(key->position())) : std::nullopt);
    });
    return menu;
}

bool FunctionKeysEditorFunctionKeysViewController::renameSelected()
{
    return m_view->renameSelected();
}

void FunctionKeysEditorFunctionKeysViewController::revealAndEdit(int slot)
{
    if (!m_viewModel)
        return;
    const QModelIndex index = m_model->index(slot);
    // Scrolled and laid out first, so the popover finds the tile where it is shown.
    if (index.isValid()) {
        m_view->scrollTo(index);
        m_view->doItemsLayout();
    }
    // Read before openEditor() runs the opener. Only a new key is discarded on failure; an
    // existing key stays in its slot.
    const auto placed = m_model->slotAt(slot);
    if (!openEditor(slot) && placed && placed->isNewKey()) {
        TVX_LOG_INFO("The editor of the new key in slot {} could not open; the key is discarded.", slot);
        m_viewModel->discardNewFunctionKey(slot);
    }
}

bool FunctionKeysEditorFunctionKeysViewController::openEditor(int slot)
{
    const QModelIndex index = m_model->index(slot);
    if (!index.isValid() || !m_model->isOccupied(slot) || !m_opener)
        return false;
    const QRect cell = m_view->visualRect(index);
    const QRect tile = FunctionKeysEditorTileDelegate::tileRect(cell);
    // A tile scrolled fully out of view offers no place to anchor the popover; a partly visible
    // one is enough.
    if (!m_view->viewport()->rect().intersects(tile))
        return false;
    return m_opener(slot, m_view->viewport(), FunctionKeysEditorTileDelegate::editButtonRect(cell));
}
