// The key grid and the palette on real widgets (offscreen) over a real editor model: the grid's rules as tables,
// drops through the slot model, deleting, renaming and revealing new keys, and the palette's limits.
#include "FunctionKeyConstruction.h"
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyEditorTestSupport.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeysEditorDragSourceViewController.h"
#include "FunctionKeysEditorFunctionKeysViewController.h"
#include "FunctionKeysEditorGridRules.h"
#include "FunctionKeysEditorSlotModel.h"
#include "FunctionKeysEditorTileDelegate.h"
#include "FunctionKeysEditorViewController.h"
#include "FunctionKeysEditorViewModel.h"
#include "TVXStyle.h"
#include "TestSupport.h"
#include "UndoManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace FunctionKeyEditorTest;
namespace Rules = FunctionKeysEditorGridRules;
using Kind = FunctionKey::FunctionKeyType;

namespace {

// Builds the data a palette entry carries while it is dragged: the kind's raw text under the
// palette's own type. The object has no parent, so the caller owns it, and the tests hold it in a
// unique_ptr.
QMimeData *paletteDrag(const QByteArray &raw)
{
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyTypePasteboardType), raw);
    return data;
}

// The line editor renaming a tile (an earlier one may linger hidden until deleted).
QLineEdit *shownEditor(const FunctionKeysEditorFunctionKeysViewController &grid)
{
    // Item views create their editors as children of the viewport, so the search starts there and
    // not at the view. The result is null when no rename is open.
    for (QLineEdit *line : grid.collectionView()->viewport()->findChildren<QLineEdit *>())
        if (line->isVisible())
            return line;
    return nullptr;
}

// Builds the data of a tile dragged from a grid. The payload names key "k-A", but a local move
// goes by the dragged slots set on the slot model: a test below moves "C" with this same payload.
// The caller owns the object.
QMimeData *gridDrag()
{
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyPasteboardType), "k-A");
    return data;
}

} // namespace

TEST(FunctionKeysEditorGridRulesTest, ItemCountKeepsWholeColumnsAndOneMore)
{
    struct Case {
        std::optional<qint64> last;
        int rows;
        int count;
    };
    // The count is rows * (last / rows + 2) in whole numbers: the columns up to the last key's,
    // plus one empty column. The last key in slot 7 with 5 rows gives 5 * (1 + 2) = 15, and slot 4
    // still lies in the first column, so 5 * (0 + 2) = 10. Without keys there are two columns.
    // Rows below one count as one, so slot 9 with 0 rows gives 11.
    const Case cases[] = {{7, 5, 15}, {4, 5, 10}, {std::nullopt, 5, 10}, {0, 1, 2}, {5, 5, 15}, {9, 0, 11}, {3, -4, 5}};
    for (const Case &c : cases)
        EXPECT_EQ(Rules::itemCount(c.last, c.rows), c.count) << c.last.value_or(-1) << " rows " << c.rows;
}

TEST(FunctionKeysEditorGridRulesTest, RowsFollowTheHeightAndNeverDropBelowOne)
{
    // The grid needs 12 pixels plus 39 for each row. At 207 pixels five rows fit, and one pixel
    // less leaves four. A height too small for a single row, even a negative one, still gives one
    // row, which keeps the column arithmetic free of a division by zero.
    const std::pair<int, int> cases[] = {{12 + 39 * 5, 5}, {12 + 39 * 5 - 1, 4}, {12 + 39, 1}, {20, 1}, {0, 1}, {-50, 1}};
    for (const auto &[height, rows] : cases)
        EXPECT_EQ(Rules::rows(height), rows) << height;
}

TEST(FunctionKeysEditorGridRulesTest, DropValidation)
{
    // Slots "A_C": 0 and 2 occupied, 1 free; 10 items.
    const auto occupied = [](int slot) { return slot == 0 || slot == 2; };
    // The first flag says the drag holds a palette kind, the second that it holds grid tiles.
    // Neither says whether the tiles come from this grid; the set of dragged slots does that.
    const Rules::DragContent palette{true, false}, grid{false, true}, none{false, false};
    struct Case {
        const char *what;
        Rules::DragContent content;
        bool model;
        QSet<int> dragged;
        Rules::DropProposal proposal;
        Rules::DropAnswer answer;
    };
    // A proposal is a slot and whether the pointer is on it or before it; the answer adds the drop
    // action. A free slot is always filled directly and an occupied one gets an insertion in front
    // of it, unless it is itself being dragged. With 10 items, places 10 and beyond become slot 9,
    // the last placeholder. Grid tiles move only if dragged slots are known, otherwise they are
    // copied.
    const Case cases[] = {
        {"before a free slot: onto it", palette, true, {}, {1, false}, {Qt::CopyAction, 1, true}},
        {"onto a free slot stays", palette, true, {}, {1, true}, {Qt::CopyAction, 1, true}},
        {"onto an occupied slot: before it", palette, true, {}, {2, true}, {Qt::CopyAction, 2, false}},
        {"before an occupied slot stays", palette, true, {}, {0, false}, {Qt::CopyAction, 0, false}},
        {"past the end: the last placeholder", palette, true, {}, {10, false}, {Qt::CopyAction, 9, true}},
        {"onto a place past the grid: the last placeholder", palette, true, {}, {12, true}, {Qt::CopyAction, 9, true}},
        {"before a place past the grid: the last placeholder", grid, true, {2}, {11, false}, {Qt::MoveAction, 9, true}},
        {"a tile onto itself stays, move", grid, true, {2}, {2, true}, {Qt::MoveAction, 2, true}},
        {"tiles onto another occupied slot: before it", grid, true, {2}, {0, true}, {Qt::MoveAction, 0, false}},
        {"a foreign grid-type drag is a copy", grid, true, {}, {1, false}, {Qt::CopyAction, 1, true}},
        {"neither type", none, true, {}, {1, false}, {}},
        {"no model", palette, false, {}, {1, false}, {}},
    };
    for (const Case &c : cases) {
        const auto answer = Rules::validateDrop(c.content, c.model, occupied, 10, c.dragged, c.proposal);
        EXPECT_EQ(answer.operation, c.answer.operation) << c.what;
        // The slot and the on flag have no meaning for a refused drop, so they are compared for
        // accepted ones only.
        if (c.answer.operation != Qt::IgnoreAction) {
            EXPECT_EQ(answer.slot, c.answer.slot) << c.what;
            EXPECT_EQ(answer.on, c.answer.on) << c.what;
        }
    }
}

TEST(FunctionKeysEditorGridRulesTest, DeleteTakesTheSelectionOverTheSendingTile)
{
    // The selection wins even though the sending tile 5 is not part of it. With nothing selected
    // the tile itself is the target, and a missing tile or the row -1 of an invalid index yields
    // an empty set, so nothing gets deleted.
    EXPECT_EQ(Rules::deleteTargets({1, 3}, 5), (QSet<int>{1, 3}));
    EXPECT_EQ(Rules::deleteTargets({}, 5), (QSet<int>{5}));
    EXPECT_EQ(Rules::deleteTargets({}, std::nullopt), QSet<int>{});
    EXPECT_EQ(Rules::deleteTargets({}, -1), QSet<int>{});
}

TEST(FunctionKeysEditorGridRulesTest, PaletteKindsAreTheFifteenOnly)
{
    // Drag data can come from outside the grid, so the bytes must match one of the fifteen raw
    // texts exactly, including case. The last row passes its length of 10 explicitly, because the
    // constructor would otherwise stop at the zero byte and test just "QUICK".
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        {"BUSYLAMPFIELD", QStringLiteral("BUSYLAMPFIELD")},
        {"SEPARATOR", QStringLiteral("SEPARATOR")},
        {"HOTDESK", std::nullopt},
        {"", std::nullopt},
        {"busylampfield", std::nullopt},
        {QByteArray(100, 'A'), std::nullopt},
        {QByteArray("QUICK\0DIAL", 10), std::nullopt},
    };
    for (const auto &[bytes, raw] : cases) {
        const auto kind = Rules::parseKind(bytes);
        EXPECT_EQ(kind.has_value(), raw.has_value()) << bytes.toStdString();
        // Reads the two optionals only if both hold a value; a mismatch has already been reported
        // by the line above.
        if (kind && raw) {
            EXPECT_EQ(kind->rawValue(), *raw);
        }
    }
}

// Shows a real grid over a real editor model with keys "A" in slot 0 and "C" in slot 2, slot 1
// being free. Each test starts with four visible rows and an empty undo stack.
class FunctionKeysEditorGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setUndoManager(&undo);
        model.setFunctionKeys(keysOf(QStringLiteral("A_C")));
        // Drops whatever loading the keys may have registered, so that an undo in a test reverts
        // that test's own change.
        undo.removeAllActions();
        grid.setViewModel(&model);
        // Room for four rows and a remainder of 30 pixels, which is less than the 39 a fifth row
        // would need.
        grid.resize(500, 12 + 39 * 4 + 30);
        grid.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        // The row count follows the widget's height with a delay, so waiting here keeps the tests
        // from starting with an outdated number of rows.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return grid.slotModel()->rows() == 4; }));
    }
    FunctionKeysEditorSlotModel &slotSet() { return *grid.slotModel(); }
    // Replaces the selection through the selection model, without mouse or keyboard, so the
    // current index is not moved by it.
    void select(const QList<int> &rows)
    {
        grid.collectionView()->clearSelection();
        for (int row : rows)
            grid.collectionView()->selectionModel()->select(slotSet().index(row), QItemSelectionModel::Select);
    }

    // The order of these three matters. Members are destroyed in reverse, so the grid goes before
    // the model it points to, and the model before its undo manager.
    UndoManager undo;
    FunctionKeysEditorViewModel model;
    FunctionKeysEditorFunctionKeysViewController grid;
};

TEST_F(FunctionKeysEditorGridTest, ShowsWholeColumnsAndOnlyKeysAreSelectable)
{
    // Four rows with the last key in slot 2 give 4 * (0 + 2) = 8 places.
    EXPECT_EQ(slotSet().rowCount(), 8);
    EXPECT_TRUE(slotSet().flags(slotSet().index(0)) & Qt::ItemIsSelectable);
    // Slot 1 is a gap between keys and slot 5 a placeholder behind the last one; neither can be
    // selected, so a selection never holds a place without a key.
    EXPECT_FALSE(slotSet().flags(slotSet().index(1)) & Qt::ItemIsSelectable);
    EXPECT_FALSE(slotSet().flags(slotSet().index(5)) & Qt::ItemIsSelectable);
    EXPECT_EQ(slotSet().index(2).data().toString(), QStringLiteral("C"));
    // A higher grid has more rows after the next pass of the event loop, with no change of the model.
    grid.resize(500, 12 + 39 * 6 + 30);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return slotSet().rows() == 6; }));
    EXPECT_EQ(slotSet().rowCount(), 12);
}

TEST_F(FunctionKeysEditorGridTest, APaletteDropPlacesANewKeyAndAsksForItsEditor)
{
    // The slot model does not open an editor itself. It emits this signal with the slot of the new
    // key, and the spy records it.
    QSignalSpy reveal(&slotSet(), &FunctionKeysEditorSlotModel::revealAndEditRequested);
    std::unique_ptr<QMimeData> drag(paletteDrag("QUICKDIAL"));
    // Onto the occupied slot 2: in front of it.
    ASSERT_TRUE(slotSet().dropMimeData(drag.get(), Qt::CopyAction, 2, 0, {}));
    // The new key takes slot 2 and "C" moves on to slot 3, while the free slot 1 stays free: an
    // insertion does not use up gaps before it.
    EXPECT_EQ(slotString(model), QStringLiteral("A_*C"));
    ASSERT_EQ(reveal.count(), 1);
    EXPECT_EQ(reveal.at(0).at(0).toInt(), 2);
    // Undo registration stays off for as long as the new key is a mere placeholder, so its
    // unfinished state leaves no undo step. Discarding the key, or otherwise ending its creation,
    // has to switch registration back on.
    EXPECT_FALSE(undo.isUndoRegistrationEnabled());
    model.discardNewFunctionKey(2);
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());
}

TEST_F(FunctionKeysEditorGridTest, AForeignGridDragIsRefusedAndALocalOneMoves)
{
    std::unique_ptr<QMimeData> foreign(gridDrag());
    // Row -1 with a valid parent index is Qt's way of saying "onto this item". No dragged slots
    // are set, so the model takes the tiles for another grid's and refuses them.
    EXPECT_FALSE(slotSet().dropMimeData(foreign.get(), Qt::CopyAction, -1, 0, slotSet().index(1)));
    std::unique_ptr<QMimeData> unknown(paletteDrag("HOTDESK"));
    EXPECT_FALSE(slotSet().dropMimeData(unknown.get(), Qt::CopyAction, -1, 0, slotSet().index(1)));
    EXPECT_EQ(slotString(model), QStringLiteral("A_C"));

    // The dragged slots are what makes a drag local. The data object is the same one that was
    // refused above, yet now "C" moves from slot 2 into the free slot 1.
    slotSet().setDraggedSlots({2});
    EXPECT_TRUE(slotSet().dropMimeData(foreign.get(), Qt::MoveAction, -1, 0, slotSet().index(1)));
    // Has to be reset when a drag is over, or a later drag from elsewhere would be taken for a
    // local one.
    slotSet().setDraggedSlots({});
    EXPECT_EQ(slotString(model), QStringLiteral("AC"));
}

TEST_F(FunctionKeysEditorGridTest, DeleteTakesTheSelectionElseTheTile)
{
    model.setFunctionKeys(keysOf(QStringLiteral("ABCD")));
    select({0, 1});
    // The delete button of a third tile deletes the two selected.
    emit grid.tileDelegate()->deleteRequested(3);
    // Deleting leaves gaps and does not close up the rest, so "C" and "D" keep their slots.
    EXPECT_EQ(slotString(model), QStringLiteral("__CD"));
    grid.collectionView()->clearSelection();
    // With no selection the same signal from the same tile deletes that tile's key. The slot list
    // then ends at the last key, "C".
    emit grid.tileDelegate()->deleteRequested(3);
    EXPECT_EQ(slotString(model), QStringLiteral("__C"));
    EXPECT_FALSE(grid.canDelete());
}

// A tile's menu offers "Delete" with no selection, standing for the tile's key; with a selection it deletes the
// selection. A right click opens it without changing the selection. The window's remove command needs a selection.
TEST_F(FunctionKeysEditorGridTest, ATilesMenuDeletesTheSelectionElseItsKey)
{
    model.setFunctionKeys(keysOf(QStringLiteral("ABCD")));
    // Opens a tile's menu and triggers its single entry, returning false if there is no such menu.
    // The menu belongs to the caller, so it is held in a unique_ptr and destroyed after use.
    const auto trigger = [&](int slot) {
        std::unique_ptr<QMenu> menu(grid.makeTileMenu(slot));
        if (!menu || menu->actions().size() != 1)
            return false;
        QAction *remove = menu->actions().first();
        EXPECT_EQ(remove->text(), QStringLiteral("Delete"));
        EXPECT_TRUE(remove->isEnabled());
        remove->trigger();
        return true;
    };
    grid.collectionView()->clearSelection();
    EXPECT_FALSE(grid.canDelete());
    ASSERT_TRUE(trigger(2));
    EXPECT_EQ(slotString(model), QStringLiteral("AB_D"));
    select({0, 1});
    EXPECT_TRUE(grid.canDelete());
    ASSERT_TRUE(trigger(3));
    // The menu came from tile 3, but the selected "A" and "B" are deleted and "D" stays. "C" had
    // already gone with the first menu.
    EXPECT_EQ(slotString(model), QStringLiteral("___D"));
    EXPECT_EQ(grid.makeTileMenu(1), nullptr) << "a free slot has no menu";

    model.setFunctionKeys(keysOf(QStringLiteral("ABCD")));
    select({3});
    auto *view = grid.collectionView();
    // A point well inside the tile of "A", away from its edges, so that the click hits the tile
    // and not the space around it.
    const QPoint onA = view->visualRect(slotSet().index(0)).topLeft() + QPoint(40, 20);
    // The context-menu request is sent by hand between press and release. "D" is selected while
    // the click lands on "A", so a press that changed the selection would show up in the next
    // check.
    QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, onA);
    QContextMenuEvent request(QContextMenuEvent::Mouse, onA, view->viewport()->mapToGlobal(onA));
    QApplication::sendEvent(view->viewport(), &request);
    QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, onA);
    EXPECT_EQ(view->selectedSlots(), QSet<int>{3});
    // The event has been handled while the menu is still open, so the menu does not block and can
    // be reached as the active popup.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    menu->actions().first()->trigger();
    // Closes the popup explicitly, as triggering an action from code does not go through the
    // menu's own mouse handling.
    menu->close();
    EXPECT_EQ(slotString(model), QStringLiteral("ABC"));
}

TEST_F(FunctionKeysEditorGridTest, ReturnRenamesOnlyOneSelectedTileAndEscapeAborts)
{
    // With two tiles selected Return is no rename: it is passed on.
    select({0, 2});
    // The event is built by hand because its accepted flag has to be read afterwards, which
    // keyClick does not allow. An ignored Return can go on to the parent widgets.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(grid.collectionView(), &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_FALSE(grid.collectionView()->isEditing());

    select({0});
    QTest::keyClick(grid.collectionView(), Qt::Key_Return);
    ASSERT_TRUE(grid.collectionView()->isEditing());
    auto *editor = shownEditor(grid);
    ASSERT_NE(editor, nullptr);
    // Typing replaces the old name instead of adding to it, as the text check in the second rename
    // shows, so no clearing is needed first.
    QTest::keyClicks(editor, QStringLiteral("Robin"));
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(slotString(model), QStringLiteral("A_C"));

    // Escape ended the edit but kept the tile selected, so Return can open a second editor at
    // once. That editor has to be looked up again, as the first one may still exist hidden.
    QTest::keyClick(grid.collectionView(), Qt::Key_Return);
    editor = shownEditor(grid);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("Robin"));
    EXPECT_EQ(editor->text(), QStringLiteral("Robin"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::drainMainQueue()); // the delegate commits on the next pass of the event loop
    EXPECT_FALSE(grid.collectionView()->isEditing());
    EXPECT_EQ(model.functionKeyViewModels()[0]->name(), QStringLiteral("Robin"));
    // One undo brings back the old name, so the whole rename is a single step and not one for each
    // typed letter.
    undo.undo();
    EXPECT_EQ(model.functionKeyViewModels()[0]->name(), QStringLiteral("A"));

    // Escape in the grid clears the selection.
    select({0});
    QTest::keyClick(grid.collectionView(), Qt::Key_Escape);
    EXPECT_TRUE(grid.collectionView()->selectionModel()->selectedIndexes().isEmpty());
}

// The focus makes the first tile current without selecting it: a move onto it (Home) still selects it, so Return
// renames it; a move onto a free slot selects nothing.
TEST_F(FunctionKeysEditorGridTest, AMoveSelectsTheKeyItLandsOnEvenTheCurrentOne)
{
    FunctionKeysEditorGridView *view = grid.collectionView();
    view->clearSelection();
    // Puts the grid in the state it has after receiving the focus: slot 0 is current and nothing
    // is selected.
    view->selectionModel()->setCurrentIndex(slotSet().index(0), QItemSelectionModel::NoUpdate);
    const struct {
        Qt::Key key;
        QList<int> selected;
    } moves[] = {{Qt::Key_Home, {0}}, {Qt::Key_Down, {}}, {Qt::Key_Down, {2}}, {Qt::Key_Home, {0}}};
    for (const auto &move : moves) {
        QTest::keyClick(view, move.key);
        QList<int> selected = view->selectedSlots().values();
        // The slots come from a set, which has no fixed order, so they are sorted before the
        // comparison.
        std::sort(selected.begin(), selected.end());
        EXPECT_EQ(selected, move.selected) << move.key;
    }
    // Works because the last move left slot 0 selected; Return needs exactly one selected tile.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(view->isEditing());
}

// A new height while a name is typed: the edit and the selection stay, and the placeholders are recounted (rows
// added or removed at the end, no reset) once the name is in.
TEST_F(FunctionKeysEditorGridTest, ANewHeightKeepsTheRenameAndTheSelection)
{
    FunctionKeysEditorGridView *view = grid.collectionView();
    // Starting from four rows, the first pass grows the grid and the second shrinks it, which
    // covers both adding and removing placeholders.
    for (const int rows : {6, 2}) {
        SCOPED_TRACE(rows);
        select({0});
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_TRUE(view->isEditing());
        // The name is typed in two halves around the resize. A final "Robin" proves that the same
        // text was still being edited, whereas an editor that was closed and reopened would lose
        // or replace the "Rob".
        QTest::keyClicks(shownEditor(grid), QStringLiteral("Rob"));
        grid.resize(500, 12 + 39 * rows + 30);
        // Runs the work queued by the resize. A recount that did not wait for the rename would
        // take effect here and could end the edit.
        ASSERT_TRUE(TestSupport::drainMainQueue());
        ASSERT_TRUE(view->isEditing());
        QTest::keyClicks(shownEditor(grid), QStringLiteral("in"));
        QTest::keyClick(shownEditor(grid), Qt::Key_Return);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return slotSet().rows() == rows; }));
        // The 2 is the slot of the last key. Six rows give 6 * (0 + 2) = 12 places, two rows give
        // 2 * (1 + 2) = 6.
        EXPECT_EQ(slotSet().rowCount(), rows * (2 / rows + 2));
        EXPECT_EQ(view->selectedSlots(), QSet<int>{0});
        EXPECT_EQ(model.functionKeyViewModels()[0]->name(), QStringLiteral("Robin"));
        // Puts the old name back so that the second pass starts from the same keys.
        model.functionKeyViewModels()[0]->setName(QStringLiteral("A"));
    }
}

TEST_F(FunctionKeysEditorGridTest, ANewKeyWhoseEditorCannotOpenIsDiscarded)
{
    // No editor: the placeholder goes and undo registration is back on.
    grid.addFunctionKey();
    EXPECT_EQ(slotString(model), QStringLiteral("A_C"));
    EXPECT_TRUE(undo.isUndoRegistrationEnabled());

    int opened = -1;
    // The opener's return value says whether an editor was opened. True keeps the placeholder;
    // without an opener the grid discards the new key, as seen above.
    grid.setEditorOpener([&](int slot, QWidget *view, const QRect &editButton) {
        opened = slot;
        // Anchored at the tile's edit button, in the grid's viewport.
        EXPECT_EQ(view, grid.collectionView()->viewport());
        EXPECT_TRUE(view->rect().contains(editButton));
        return true;
    });
    grid.addFunctionKey();
    // A key added without a drop goes behind the last key, to slot 3, and does not fill the free
    // slot 1.
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(slotString(model), QStringLiteral("A_C*"));
}

TEST_F(FunctionKeysEditorGridTest, DropsThroughTheViewPaintAndLand)
{
    auto *view = grid.collectionView();
    std::unique_ptr<QMimeData> drag(paletteDrag("SEPARATOR"));
    const QRect free = view->visualRect(slotSet().index(1));
    const QPoint onFree = free.topLeft() + QPoint(40, 20);
    // Enter, move and drop are sent to the viewport in the order a real drag produces them, so the
    // view's own handling is tested and not just the slot model's.
    QDragEnterEvent enter(onFree, Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(onFree, Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_TRUE(view->viewport()->acceptDrops());
    // The move stores where a drop would land. It is checked for a value first, since reading an
    // empty optional below would be undefined.
    ASSERT_TRUE(view->pendingDrop().has_value());
    EXPECT_EQ(*view->pendingDrop(), (Rules::DropAnswer{Qt::CopyAction, 1, true}));
    QDropEvent drop(onFree, Qt::CopyAction, drag.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    // The pointer was on the free slot 1, so the new key fills it and "C" does not move, unlike an
    // insertion in front of an occupied slot. The stored landing place is cleared once the drop is
    // done.
    EXPECT_EQ(slotString(model), QStringLiteral("A*C"));
    EXPECT_FALSE(view->pendingDrop().has_value());
}

TEST(FunctionKeysEditorPaletteTest, AKindAtItsLimitIsDisabledUntilARemoval)
{
    FunctionKeysEditorViewModel model;
    FunctionKeysEditorDragSourceViewController palette;
    // The palette's entries come from the editor model, which is how a change of the keys can
    // enable or disable an entry without the palette being told.
    palette.setViewModel(model.dragSourceViewModel());
    EXPECT_EQ(model.dragSourceViewModel(), palette.viewModel());
    auto *entries = palette.viewModel();
    ASSERT_EQ(entries->rowCount(), 15);
    EXPECT_EQ(entries->kind(0), Kind::busylampfield);
    EXPECT_EQ(entries->kind(14), Kind::separator);
    // The row is looked up and not written as a number, relying on the palette showing the kinds
    // in the order of allCases().
    const int dnd = int(FunctionKeyKinds::allCases().indexOf(Kind::donotdisturb));
    EXPECT_TRUE(entries->isEnabled(dnd));

    // A single do-not-disturb key already reaches that kind's limit. The entry then loses its drag
    // flag and also yields no drag data, so a caller that skips the flag still gets nothing to
    // drop.
    model.setFunctionKeys({key(QStringLiteral("D"), 0, Kind::donotdisturb)});
    EXPECT_FALSE(entries->isEnabled(dnd));
    EXPECT_FALSE(entries->flags(entries->index(dnd)) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(entries->mimeData({entries->index(dnd)}), nullptr);

    model.removeFunctionKeys({0});
    EXPECT_TRUE(entries->isEnabled(dnd));
    // The caller owns the data returned by mimeData(). It holds one format with the kind's raw
    // text, the same shape that paletteDrag() builds for the grid tests.
    std::unique_ptr<QMimeData> drag(entries->mimeData({entries->index(14)}));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->formats(), QStringList{QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyTypePasteboardType)});
    EXPECT_EQ(drag->data(drag->formats().first()), QByteArray("SEPARATOR"));
}

// While an entry is dragged it is drawn in its dragged look, which the drag also shows under the pointer; a drag
// that ends (here at once: the offscreen platform has no drag) leaves the plain look.
TEST(FunctionKeysEditorPaletteTest, AnEntryLooksDraggedUntilTheDragEnds)
{
    FunctionKeysEditorViewModel model;
    FunctionKeysEditorDragSourceViewController palette;
    palette.setViewModel(model.dragSourceViewModel());
    palette.resize(FunctionKeysEditorDragSourceViewController::Width, 520);
    palette.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&palette));
    FunctionKeysEditorDragSourceListView *list = palette.collectionView();
    const QModelIndex entry = palette.viewModel()->index(14);
    // Taken before any row is marked, as the reference for both the dragged look and the return to
    // the plain one.
    const QImage plain = list->dragImage(entry).toImage();
    ASSERT_FALSE(plain.isNull());
    list->setDraggedRows({14});
    EXPECT_TRUE(list->isDragged(14));
    EXPECT_FALSE(list->isDragged(13));
    EXPECT_NE(list->dragImage(entry).toImage(), plain);
    list->setDraggedRows({14});
    // A list view drags its selected entries, so the entry has to be selected for startDrag() to
    // have something to carry.
    list->selectionModel()->select(entry, QItemSelectionModel::ClearAndSelect);
    list->startDrag(Qt::CopyAction);
    EXPECT_FALSE(list->isDragged(14));
    // The entry is still selected at this point, so the equal images also show that a selection
    // does not alter the drag image.
    EXPECT_EQ(list->dragImage(entry).toImage(), plain);
}

// A busy-lamp tile's round face shows the first letters of the name's words, never a bracket or other mark.
TEST(FunctionKeysEditorTileTest, InitialsComeFromTheLettersOfTheNamesWords)
{
    // At most two initials are taken, from the first two words holding a letter or digit, and put
    // in upper case: "[Night] switch board" gives "NS". Marks before a letter are skipped and a
    // lone dash is no word. An apostrophe does not split a word, so "O'Neil" gives just "O", while
    // a digit counts, as in "Room 2".
    const QList<QPair<QString, QString>> cases{{"Kim (Sales)", "KS"},   {"Berger, Anna (201)", "BA"},
                                               {"anna berger", "AB"},   {"(Reception)", "R"},
                                               {"Lee  -  Park", "LP"},  {"\"Sam\" O'Neil", "SO"},
                                               {"Ärzte Team", "ÄT"},    {"Room 2", "R2"},
                                               {"- ( ) -", ""},         {"", ""},
                                               {"Robin\tMiller", "RM"}, {"[Night] switch board", "NS"}};
    for (const auto &[name, initials] : cases)
        EXPECT_EQ(FunctionKeysEditorTileDelegate::initials(name), initials) << name.toStdString();
}

// A tile shows its target's number under the name, unless the name already shows it: a new busy lamp named after its
// colleague "Berger, Anna (201)" or a park key named "P+O [12]" shows the number once.
TEST(FunctionKeysEditorSlotModelTest, TheNumberLineShowsWhatTheNameDoesNot)
{
    using Kind = FunctionKey::FunctionKeyType;
    const nlohmann::json accounts = nlohmann::json::array({{{"accountId", 31},
                                                            {"displayInformation", "Berger, Anna (201)"},
                                                            {"federationname", ""},
                                                            {"firstname", "Anna"},
                                                            {"lastname", "Berger"},
                                                            {"local", true},
                                                            {"primaryInternalPhoneNumber", "201"},
                                                            {"type", "USER"}}});
    FunctionKeysEditorViewModel::EditorData data;
    // The result is dereferenced without a check, so the JSON above must stay a valid account
    // list.
    data.accounts = *Account::decodeList(accounts);
    const Account::Ptr anna = data.accounts.front();
    // Gives a freshly made key an id of its own and a slot, since new keys start at position -1.
    // An empty name means that the name from the construction is kept. The key is changed in place
    // and returned for use in the list below.
    const auto at = [](FunctionKey::Ptr k, qint64 position, const QString &name = {}) {
        k->setId(QStringLiteral("k%1").arg(position));
        k->setPosition(position);
        if (!name.isEmpty())
            k->setName(name);
        return k;
    };
    FunctionKey::Ptr dial = FunctionKeyEditorTest::key(QStringLiteral("Reception"), 4, Kind::quickdial);
    dial->setDirectCallTargetnumber(QStringLiteral("100"));
    // The number stands in the middle of no brackets here, just at the end of the name, and must
    // still be recognised as shown.
    FunctionKey::Ptr desk = FunctionKeyEditorTest::key(QStringLiteral("Desk 030 555"), 5, Kind::quickdial);
    desk->setDirectCallTargetnumber(QStringLiteral("030 555"));
    // Busy lamp and park keys come in pairs, one with its default name, which contains the number,
    // and one renamed so that the number line is needed.
    data.functionKeys = {at(FunctionKeyConstruction::makeBusyLampFieldKey(anna), 0),
                         at(FunctionKeyConstruction::makeBusyLampFieldKey(anna), 1, QStringLiteral("Anna")),
                         at(FunctionKeyConstruction::makeParkAndOrbitKey(QStringLiteral("12")), 2),
                         at(FunctionKeyConstruction::makeParkAndOrbitKey(QStringLiteral("12")), 3, QStringLiteral("Parking")),
                         dial,
                         desk};
    FunctionKeysEditorViewModel model;
    model.apply(data);
    FunctionKeysEditorSlotModel slotSet;
    slotSet.setViewModel(&model);
    // No grid is attached that could supply a row count, so it is set by hand.
    slotSet.setRows(6);
    // Listed in slot order, since the loop below uses the position in this table as the model's
    // row. An empty number means that the tile shows no second line of its own.
    const struct {
        QString name;
        QString number;
    } expected[] = {{"Berger, Anna (201)", ""}, {"Anna", "201"},      {"P+O [12]", ""},
                    {"Parking", "12"},          {"Reception", "100"}, {"Desk 030 555", ""}};
    for (int row = 0; row < int(std::size(expected)); ++row) {
        const QModelIndex index = slotSet.index(row);
        EXPECT_EQ(index.data().toString(), expected[row].name) << row;
        EXPECT_EQ(index.data(FunctionKeysEditorSlotModel::NumberRole).toString(), expected[row].number) << row;
    }
}

// The add and remove buttons under the grid show their signs while they are off (before a load, or with no key
// selected): the sign's lightest pixel stands well apart from the bezel, as a disabled push button's title does.
TEST(FunctionKeysEditorBarTest, TheAddAndRemoveSignsShowWhileTheButtonsAreOff)
{
    // Declared before the widgets so that it outlives them: setStyle() does not take ownership of
    // the style.
    TVXStyle style;
    FunctionKeysEditorViewController content(nullptr);
    for (QToolButton *button : {content.addButton(), content.removeButton()}) {
        SCOPED_TRACE(button->accessibleName().toStdString());
        ASSERT_FALSE(button->isEnabled());
        button->setStyle(&style);
        // Takes the colours from the same style, so the measured brightness does not depend on the
        // palette of the machine running the test.
        button->setPalette(style.standardPalette());
        button->resize(28, 24);
        const QImage image = button->grab().toImage();
        // One pixel near the left edge at half height gives the brightness of the bare button,
        // clear of the sign in the middle.
        const int bezel = qGray(image.pixel(5, image.height() / 2));
        int lightest = 0;
        // The margins keep the frame out of the search, as a bright border pixel would otherwise
        // pass for the sign.
        for (int y = 5; y < image.height() - 5; ++y)
            for (int x = 6; x < image.width() - 6; ++x)
                lightest = std::max(lightest, qGray(image.pixel(x, y)));
        // Grey values run from 0 to 255. The signs are expected to be lighter than the bezel, so a
        // sign drawn darker would fail here as well.
        EXPECT_GE(lightest - bezel, 40);
    }
}
