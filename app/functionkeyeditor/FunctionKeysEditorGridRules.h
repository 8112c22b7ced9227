#pragma once

#include "FunctionKey.h"

#include <QSet>
#include <QString>
#include <Qt>
#include <functional>
#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>

class QMimeData;

// The key grid's rules as pure functions: how many slots it shows, where a drop lands, what a delete removes and
// which kind a palette drag carries. No widget, no model: the grid's view and slot model call them.
namespace FunctionKeysEditorGridRules {

// Tile and layout constants: 220 x 36 tiles, 3 points between the tiles of a column, 12 between columns,
// 6 around the whole grid.
inline constexpr int TileWidth = 220;
inline constexpr int TileHeight = 36;
inline constexpr int InterItemSpacing = 3;
inline constexpr int LineSpacing = 12;
inline constexpr int SectionInset = 6;
inline constexpr int RowPitch = TileHeight + InterItemSpacing;
inline constexpr int ColumnPitch = TileWidth + LineSpacing;
// A palette drag's content longer than this is nobody's kind.
inline constexpr int MaxKindBytes = 64;

// The rows that fit a grid of that height; a grid lower than one row counts as one row.
int rows(int height);
// Whole columns: the column of the last key (its position; none: 0) and one more of free slots.
int itemCount(std::optional<qint64> lastPosition, int rows);

// Where the pointer proposes a drop: before slot (in the gap above it) or onto it.
struct DropProposal {
    int slot = 0;
    bool on = false;
};
// The grid's answer: the operation (Qt::IgnoreAction refuses) and where the drop lands.
struct DropAnswer {
    Qt::DropAction operation = Qt::IgnoreAction;
    int slot = 0;
    bool on = false;
    bool operator==(const DropAnswer &o) const { return operation == o.operation && slot == o.slot && on == o.on; }
};
// What a drag carries of the grid's two types.
struct DragContent {
    bool paletteType = false;
    bool gridType = false;
};
DragContent content(const QMimeData *data);

// Validates a proposal. occupied(i) tells whether slot i holds a key; dragged are the slots of a drag that started in
// this grid (empty: the drag came from elsewhere); hasModel false refuses everything.
DropAnswer validateDrop(const DragContent &content, bool hasModel, const std::function<bool(int)> &occupied, int itemCount,
                        const QSet<int> &dragged, const DropProposal &proposal);

// The slots a delete removes: the selection when there is one, else the slot of the sending tile (none: nothing).
QSet<int> deleteTargets(const QSet<int> &selection, std::optional<int> senderSlot);
// Whether a delete command is offered: with a selection, or when it comes from a tile's own menu (the tile's key is
// what it stands for); a command of the window (the remove button) needs a selection.
bool canDelete(const QSet<int> &selection, bool fromTileMenu);

// The kind a palette drag carries: one of the fifteen kinds, by its raw value; anything else (too long, not text,
// an unknown name) is none.
std::optional<FunctionKey::FunctionKeyType> paletteKind(const QMimeData *data);
std::optional<FunctionKey::FunctionKeyType> parseKind(const QByteArray &bytes);

} // namespace FunctionKeysEditorGridRules
