// The editing operations of FunctionKeysEditorViewModel: placing, taking over, discarding, removing, moving and
// renaming keys, and putting an earlier slot list back for undo.
#include "FunctionKeyConstruction.h"
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeysEditorViewModel.h"
#include "Log.h"
#include "UndoManager.h"

#include <algorithm>

// The calls come in pairs: inserting or appending a placeholder disables registration, and
// replacing or discarding it enables it again.
void FunctionKeysEditorViewModel::disableUndoRegistration()
{
    if (m_undoManager)
        m_undoManager->disableUndoRegistration();
}

void FunctionKeysEditorViewModel::enableUndoRegistration()
{
    if (m_undoManager)
        m_undoManager->enableUndoRegistration();
}

// Only the end is trimmed: A, empty, empty becomes A, while empty, A stays, since a gap before a
// key is part of its position.
void FunctionKeysEditorViewModel::dropTrailingEmptySlots(Slots &slotList)
{
    while (!slotList.empty() && !slotList.back())
        slotList.pop_back();
}

std::optional<int> FunctionKeysEditorViewModel::newFunctionKeyIndex() const
{
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i] && m_slots[i]->isNewKey())
            return int(i);
    return std::nullopt;
}

bool FunctionKeysEditorViewModel::endNewFunctionKey()
{
    const auto index = newFunctionKeyIndex();
    if (!index)
        return false;
    TVX_LOG_INFO("Function-key editor discards the new key in slot {} before another change.", *index);
    discardNewFunctionKey(*index);
    return true;
}

void FunctionKeysEditorViewModel::insertNewFunctionKey(const Kind &kind, int index)
{
    index = std::clamp(index, 0, int(FunctionKeyEditorConstants::MaxSlotCount) - 1);
    // Has to come before the disabling below, because discarding an old placeholder enables
    // registration again.
    endNewFunctionKey();
    disableUndoRegistration();
    Slot placeholder = makeSlot(FunctionKeyConstruction::makeNewKey(kind), true);
    Slots slotList = m_slots;
    const size_t at = size_t(index);
    // A free slot takes the placeholder without moving anything. At an occupied one it is
    // inserted, and the later slots shift by one.
    if (at < slotList.size()) {
        if (!slotList[at])
            slotList[at] = std::move(placeholder);
        else
            slotList.insert(slotList.begin() + index, std::move(placeholder));
    } else {
        // Fills the gap with empty slots: with two slots and index 5, the list grows to five and
        // the placeholder becomes the sixth.
        slotList.resize(at);
        slotList.push_back(std::move(placeholder));
    }
    setFunctionKeyViewModels(std::move(slotList));
}

int FunctionKeysEditorViewModel::appendNewFunctionKey(const Kind &kind)
{
    endNewFunctionKey();
    disableUndoRegistration();
    Slot placeholder = makeSlot(FunctionKeyConstruction::makeNewKey(kind), true);
    Slots slotList = m_slots;
    int index = 0;
    if (!slotList.empty() && slotList.back()) {
        index = int(slotList.size());
        slotList.push_back(std::move(placeholder));
    } else {
        const auto lastOccupied = std::find_if(slotList.rbegin(), slotList.rend(), [](const Slot &slot) { return bool(slot); });
        if (lastOccupied != slotList.rend()) {
            // The distance from a reverse iterator to rend() is the element's index plus one, so
            // this is the slot right after the last key. For A, empty, empty it is 1. That slot
            // exists, because this branch is reached only if the last slot is empty.
            index = int(slotList.rend() - lastOccupied);
            slotList[size_t(index)] = std::move(placeholder);
        } else {
            slotList.insert(slotList.begin(), std::move(placeholder));
        }
    }
    setFunctionKeyViewModels(std::move(slotList));
    return index;
}

void FunctionKeysEditorViewModel::replaceFunctionKey(int index, const FunctionKey::List &functionKeys)
{
    if (index < 0 || size_t(index) >= m_slots.size())
        return;
    // Registration comes back before the assignments below, so that taking over the finished key
    // can be undone.
    if (m_slots[size_t(index)] && m_slots[size_t(index)]->isNewKey())
        enableUndoRegistration();
    else
        endNewFunctionKey(); // a placeholder elsewhere goes first (its slot is not this one, so no index shifts)
    FunctionKey::List keys;
    std::copy_if(functionKeys.begin(), functionKeys.end(), std::back_inserter(keys), [](const auto &key) { return bool(key); });
    if (keys.empty()) {
        removeSlots({index});
        return;
    }
    Slots slotList = m_slots;
    slotList[size_t(index)] = makeSlot(keys.front(), false);
    setFunctionKeyViewModels(std::move(slotList));
    // The list was moved away above and is copied afresh. Further keys go right behind the first:
    // replacing B in A, B, C by X and Y gives A, X, C and then A, X, Y, C.
    slotList = m_slots;
    Slots rest;
    for (size_t i = 1; i < keys.size(); ++i)
        rest.push_back(makeSlot(keys[i], false));
    slotList.insert(slotList.begin() + index + 1, rest.begin(), rest.end());
    setFunctionKeyViewModels(std::move(slotList));
}

void FunctionKeysEditorViewModel::discardNewFunctionKey(int index)
{
    if (index < 0 || size_t(index) >= m_slots.size() || !m_slots[size_t(index)] || !m_slots[size_t(index)]->isNewKey())
        return;
    // The removal comes first, while registration is still off, so that a discarded placeholder
    // leaves no undo step.
    removeSlots({index});
    enableUndoRegistration();
}

void FunctionKeysEditorViewModel::removeFunctionKeys(const QSet<int> &indexes)
{
    // Ending a placeholder empties its slot and drops trailing empty slots only: the other indexes stay valid.
    endNewFunctionKey();
    removeSlots(indexes);
}

// Slots are emptied, not erased, so the keys behind them keep their positions; indexes out of
// range are ignored. It must not call endNewFunctionKey(), which gets here through
// discardNewFunctionKey() and would recurse without end.
void FunctionKeysEditorViewModel::removeSlots(const QSet<int> &indexes)
{
    Slots slotList = m_slots;
    for (int index : indexes)
        if (index >= 0 && size_t(index) < slotList.size())
            slotList[size_t(index)].reset();
    dropTrailingEmptySlots(slotList);
    setFunctionKeyViewModels(std::move(slotList));
}

void FunctionKeysEditorViewModel::clearSlot(int index)
{
    endNewFunctionKey();
    if (index < 0 || size_t(index) >= m_slots.size())
        return;
    Slots slotList = m_slots;
    // Unlike removeSlots(), this keeps trailing empty slots, so moveFunctionKeys() can clear
    // several indexes while the list keeps its length.
    slotList[size_t(index)].reset();
    setFunctionKeyViewModels(std::move(slotList));
}

void FunctionKeysEditorViewModel::moveFunctionKeys(const QSet<int> &indexes, int destination)
{
    destination = std::clamp(destination, 0, int(FunctionKeyEditorConstants::MaxSlotCount) - 1);
    QList<int> sorted = indexes.values();
    // Ascending order keeps the moved keys in their relative order and makes the first entry the
    // lowest slot.
    std::sort(sorted.begin(), sorted.end());
    if (!sorted.isEmpty() && sorted.first() == destination)
        return;
    endNewFunctionKey();
    QList<int> valid;
    Slots moving;
    for (int index : sorted) {
        if (index < 0 || size_t(index) >= m_slots.size())
            continue;
        valid.append(index);
        if (m_slots[size_t(index)])
            moving.push_back(m_slots[size_t(index)]);
    }
    for (int index : valid)
        clearSlot(index);
    const size_t d = size_t(destination);
    if (d < m_slots.size()) {
        size_t next = 0;
        // Keys fill free slots from the destination on; at the first occupied slot all remaining
        // ones are inserted together. Moving A and B from A, B, empty, C to 2 first puts A into
        // slot 2, then inserts B before C: empty, empty, A, B, C.
        for (size_t i = d; next < moving.size(); ++i) {
            Slots slotList = m_slots;
            if (i < slotList.size() && slotList[i]) {
                slotList.insert(slotList.begin() + qsizetype(i), moving.begin() + qsizetype(next), moving.end());
                next = moving.size();
            } else if (i < slotList.size()) {
                slotList[i] = moving[next++];
            } else {
                slotList.push_back(moving[next++]);
            }
            setFunctionKeyViewModels(std::move(slotList));
        }
        while (!m_slots.empty() && !m_slots.back()) {
            Slots slotList = m_slots;
            slotList.pop_back();
            setFunctionKeyViewModels(std::move(slotList));
        }
        return;
    }
    Slots slotList = m_slots;
    // The destination lies behind the list: moving A from A, B to 4 pads to four slots and puts A
    // into slot 4.
    slotList.resize(d);
    slotList.insert(slotList.end(), moving.begin(), moving.end());
    setFunctionKeyViewModels(std::move(slotList));
}

void FunctionKeysEditorViewModel::setName(const QString &name, const FunctionKey::Ptr &functionKey)
{
    if (!functionKey)
        return;
    const QString previous = functionKey->name();
    functionKey->setName(name);
    if (m_undoManager) {
        QPointer<FunctionKeysEditorViewModel> self(this);
        // Undo calls setName() again, which registers the name it replaces in turn.
        m_undoManager->registerUndo([self, previous, functionKey] {
            if (self)
                self->setName(previous, functionKey);
        });
    }
    // The name changes inside the key and the slot list is not assigned, so the view model showing
    // that key has to be told directly.
    for (const auto &slot : m_slots)
        if (slot && slot->functionKey() == functionKey)
            slot->keyNameDidChange();
    queueUpdateEdited();
}

void FunctionKeysEditorViewModel::restoreFunctionKeyViewModels(const Slots &slotList)
{
    Slots restored = slotList;
    // A list recorded when a placeholder was replaced still contains it. Its slot is emptied,
    // since its editor is done and registration is on again.
    for (auto &slot : restored)
        if (slot && slot->isNewKey())
            slot.reset();
    dropTrailingEmptySlots(restored);
    setFunctionKeyViewModels(std::move(restored));
}
