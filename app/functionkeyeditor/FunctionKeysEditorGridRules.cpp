/*
 * Works out the key grid's size and decides what a drag may do, as functions that keep nothing
 * between calls. A height becomes a row count, and that with the last key's position becomes an
 * item count. validateDrop goes by a drag's MIME formats only; paletteKind reads the payload when
 * the kind itself is needed.
 */
#include "FunctionKeysEditorGridRules.h"

#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyKinds.h"

#include <QMimeData>
#include <algorithm>

namespace FunctionKeysEditorGridRules {

int rows(int height)
{
    // The spacing under each tile counts too, so a height of 400 gives (400 - 12) / 39 = 9 rows.
    return std::max(1, (height - 2 * SectionInset) / RowPitch);
}

int itemCount(std::optional<qint64> lastPosition, int rowCount)
{
    rowCount = std::max(1, rowCount);
    const qint64 last = std::clamp<qint64>(lastPosition.value_or(0), 0, FunctionKeyEditorConstants::MaxSlotCount);
    // With 4 rows and the last key at 10 this is 4 * (10 / 4 + 2) = 16: three columns up to the
    // key and a free one.
    return int(rowCount * (last / rowCount + 2));
}

DragContent content(const QMimeData *data)
{
    if (!data)
        return {};
    return {data->hasFormat(QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyTypePasteboardType)),
            data->hasFormat(QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyPasteboardType))};
}

DropAnswer validateDrop(const DragContent &content, bool hasModel, const std::function<bool(int)> &occupied, int itemCount,
                        const QSet<int> &dragged, const DropProposal &proposal)
{
    if ((!content.paletteType && !content.gridType) || !hasModel || proposal.slot < 0)
        return {};
    const bool local = !dragged.isEmpty();
    DropAnswer answer{local ? Qt::MoveAction : Qt::CopyAction, proposal.slot, proposal.on};
    const int i = proposal.slot;
    if (i >= itemCount && itemCount > 0) {
        // The gap after the last tile, or a place past the grid: onto the last placeholder.
        answer.slot = itemCount - 1;
        answer.on = true;
    } else if (i > itemCount) {
        return {}; // past an empty grid
    } else if (!proposal.on && !occupied(i)) {
        // A free slot has nothing to push aside, so the gap before it counts as the slot itself.
        answer.on = true;
    } else if (proposal.on && occupied(i) && !(local && dragged.contains(i))) {
        // A drop onto a key becomes an insertion before it, except onto a slot of the running
        // drag.
        answer.on = false;
    }
    return answer;
}

QSet<int> deleteTargets(const QSet<int> &selection, std::optional<int> senderSlot)
{
    if (!selection.isEmpty())
        return selection;
    if (senderSlot && *senderSlot >= 0)
        return {*senderSlot};
    return {};
}

bool canDelete(const QSet<int> &selection, bool fromTileMenu)
{
    return !selection.isEmpty() || fromTileMenu;
}

std::optional<FunctionKey::FunctionKeyType> parseKind(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > MaxKindBytes)
        return std::nullopt;
    // The length is checked before trimming, so padding counts towards the limit.
    const QString raw = QString::fromLatin1(bytes).trimmed();
    for (const auto &kind : FunctionKeyKinds::allCases())
        if (kind.rawValue() == raw)
            return kind;
    return std::nullopt;
}

std::optional<FunctionKey::FunctionKeyType> paletteKind(const QMimeData *data)
{
    const QString type = QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyTypePasteboardType);
    if (!data || !data->hasFormat(type))
        return std::nullopt;
    return parseKind(data->data(type));
}

} // namespace FunctionKeysEditorGridRules
