/*
 * Backs one opening of the key popover: the constructor takes a snapshot of the choices on offer
 * and remembers the slot's own key, and the single-key frame then edits the key object it shares
 * with the popover's list. Further picks go from the frame through appendFunctionKeys to
 * setFunctionKeys, which switches the mode. An opening ends once, by confirm, by discard or by the
 * loss of a newly placed key; m_ended records this, so later ends do nothing. Slots are looked up
 * afresh through slotIndex before anything is handed to the editor model.
 */
#include "FunctionKeyEditorViewModel.h"

#include "FunctionKeyConstruction.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeyNames.h"
#include "FunctionKeyValidation.h"
#include "FunctionKeysEditorViewModel.h"
#include "Log.h"

#include <utility>

// --- The popover's model

FunctionKeyEditorViewModel::FunctionKeyEditorViewModel(FunctionKey::Ptr functionKey, bool isNewKey,
                                                       EditInformation editInformation,
                                                       FunctionKeysEditorViewModel *functionKeysEditorViewModel)
    : m_editor(functionKeysEditorViewModel), m_keyPosition(functionKey ? functionKey->position() : -1), m_isNewKey(isNewKey),
      m_editInformation(std::move(editInformation)), m_functionKeys{std::move(functionKey)}
{
    const FunctionKey::Ptr &key = m_functionKeys.front();
    // The key's own kind stays on offer even when the editor model would not accept another key of
    // that kind.
    for (const auto &kind : FunctionKeyKinds::allCases())
        if ((key && kind == key->functionKeyType()) || (m_editor && m_editor->canAddFunctionKey(kind)))
            m_availableTypes.append(kind);
    if (m_editor) {
        // Read once per opening; the available... methods below subtract the popover's own use
        // from these lists at each call.
        m_availableAccounts = m_editor->availableAccounts(key);
        m_availableParkAndOrbitNumbers = m_editor->availableParkAndOrbitNumbers(key);
        m_availableDisplayNumbers = m_editor->availableDisplayNumbers(key);
        const auto &slotList = m_editor->functionKeyViewModels();
        // Stays null for a position outside the slots or an empty slot, and slotIndex then gives
        // -1 throughout.
        if (m_keyPosition >= 0 && m_keyPosition < qint64(slotList.size()) && slotList[size_t(m_keyPosition)])
            m_slotKey = slotList[size_t(m_keyPosition)]->functionKey();
        connect(m_editor, &FunctionKeysEditorViewModel::functionKeysChanged, this,
                &FunctionKeyEditorViewModel::editorSlotsChanged);
    }
}

int FunctionKeyEditorViewModel::slotIndex() const
{
    if (!m_editor || !m_slotKey)
        return -1;
    // The editor model keeps every key's position equal to its slot.
    const qint64 position = m_slotKey->position();
    const auto &slotList = m_editor->functionKeyViewModels();
    // The position alone proves nothing: a key that has left may still carry its old number while
    // another key sits there, so the slot must hold the very same key.
    if (position < 0 || position >= qint64(slotList.size()) || !slotList[size_t(position)] ||
        slotList[size_t(position)]->functionKey() != m_slotKey)
        return -1;
    return int(position);
}

void FunctionKeyEditorViewModel::editorSlotsChanged()
{
    // An existing key that disappears does not end the popover; confirm then finds no slot and
    // hands nothing back.
    if (m_ended || !m_isNewKey || slotIndex() >= 0)
        return;
    // Set before the signal, so a handler that calls discard or confirm in response changes
    // nothing in the editor model.
    m_ended = true;
    TVX_LOG_INFO("The new key of slot {} was discarded by another change; its editor closes.", m_keyPosition);
    emit newFunctionKeyEnded();
}

FunctionKeyEditorViewModel::~FunctionKeyEditorViewModel() = default;

void FunctionKeyEditorViewModel::setFunctionKeys(const FunctionKey::List &keys)
{
    FunctionKey::List list;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(list), [](const auto &k) { return bool(k); });
    if (list.empty() || list == m_functionKeys)
        return;
    m_functionKeys = list;
    // The new list is already stored here, so a modeChanged handler reads the new keys;
    // functionKeysChanged follows.
    setMode(list.size() > 1 ? Mode::addMultiple : Mode::editSingle);
    emit functionKeysChanged();
}

void FunctionKeyEditorViewModel::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    // Going back to one key builds a new frame on the key now first and destroys the old one, so
    // pointers to it end here. Going to several keeps the frame, which must survive because its
    // own appendFunctionKeys may be the caller.
    if (mode == Mode::editSingle)
        m_frame = std::make_unique<EditSingleFunctionKeyViewModel>(m_functionKeys.front(), m_editInformation, this);
    m_mode = mode;
    emit modeChanged();
}

EditSingleFunctionKeyViewModel *FunctionKeyEditorViewModel::editSingleFunctionKeyViewModel()
{
    if (!m_frame)
        m_frame = std::make_unique<EditSingleFunctionKeyViewModel>(m_functionKeys.front(), m_editInformation, this);
    return m_frame.get();
}

namespace {

// The values of the popover's keys, without the one of the key the choice is made for.
template <typename Value, typename Read>
QList<Value> usedByOthers(const FunctionKey::List &keys, const FunctionKey::Ptr &forKey, Read read)
{
    // Keys without a value add nothing. The own value is removed by value, not by key: with
    // accounts 5, 7 and 5, asking for a key with 5 leaves only 7 as used, so 5 stays on offer.
    QList<Value> used;
    for (const auto &key : keys)
        if (const auto value = read(*key))
            used.append(*value);
    if (forKey)
        if (const auto own = read(*forKey))
            used.removeAll(*own);
    return used;
}

} // namespace

Account::List FunctionKeyEditorViewModel::availableAccounts(const FunctionKey::Ptr &forKey) const
{
    const auto used = usedByOthers<qint64>(m_functionKeys, forKey, [](const FunctionKey &k) { return k.blfAccountID(); });
    Account::List out;
    for (const auto &account : m_availableAccounts)
        if (account && !used.contains(account->accountID()))
            out.push_back(account);
    return out;
}

QStringList FunctionKeyEditorViewModel::availableParkAndOrbitNumbers(const FunctionKey::Ptr &forKey) const
{
    const auto used = usedByOthers<QString>(m_functionKeys, forKey, [](const FunctionKey &k) { return k.poNumber(); });
    QStringList out;
    for (const QString &number : m_availableParkAndOrbitNumbers)
        if (!used.contains(number))
            out.append(number);
    return out;
}

PhoneNumber::List FunctionKeyEditorViewModel::availableDisplayNumbers(const FunctionKey::Ptr &forKey) const
{
    const auto used = usedByOthers<qint64>(m_functionKeys, forKey, [](const FunctionKey &k) { return k.displayNumberID(); });
    PhoneNumber::List out;
    for (const auto &number : m_availableDisplayNumbers)
        if (number && !used.contains(number->id()))
            out.push_back(number);
    return out;
}

std::optional<Error> FunctionKeyEditorViewModel::validate() const
{
    if (const auto error = FunctionKeyValidation::validate(m_functionKeys))
        return FunctionKeyValidation::toError(*error);
    if (m_editor) {
        const int slot = slotIndex();
        // A key that has left its slot is checked against the position it had at opening, which is
        // -1 if there was no key.
        if (const auto error = m_editor->validate(m_functionKeys, slot >= 0 ? slot : m_keyPosition))
            return FunctionKeyValidation::toError(*error);
    }
    return std::nullopt;
}

std::optional<Error> FunctionKeyEditorViewModel::confirm()
{
    // An error returns before m_ended is set, so the user can correct the keys and confirm again.
    if (const auto error = validate())
        return error;
    // Marked as ended before the replacement: should that emit functionKeysChanged, the slot may
    // no longer hold the remembered key, and editorSlotsChanged would report a new key as lost.
    if (std::exchange(m_ended, true))
        return std::nullopt;
    const int slot = slotIndex();
    if (slot >= 0)
        m_editor->replaceFunctionKey(slot, m_functionKeys);
    else if (m_editor)
        TVX_LOG_INFO("The edited key of slot {} has left the editor; nothing is handed back.", m_keyPosition);
    return std::nullopt;
}

void FunctionKeyEditorViewModel::discard()
{
    if (std::exchange(m_ended, true))
        return;
    if (const int slot = slotIndex(); slot >= 0)
        m_editor->discardNewFunctionKey(slot);
}

// --- The single-key frame

EditSingleFunctionKeyViewModel::EditSingleFunctionKeyViewModel(FunctionKey::Ptr functionKey, EditInformation editInformation,
                                                               FunctionKeyEditorViewModel *owner)
    : m_functionKey(std::move(functionKey)), m_editInformation(std::move(editInformation)), m_owner(owner)
{
    m_current = viewModel(m_functionKey->functionKeyType());
    // Opening keeps an existing name; the kind's default fills in only for an empty one.
    if (m_functionKey->name().isEmpty())
        setName(m_current->defaultName().value_or(QString()));
}

EditSingleFunctionKeyViewModel::~EditSingleFunctionKeyViewModel() = default;

FunctionKeyEditorViewModel *EditSingleFunctionKeyViewModel::functionKeyEditorViewModel() const
{
    return m_owner.data();
}

QString EditSingleFunctionKeyViewModel::name() const
{
    return m_functionKey->name();
}

void EditSingleFunctionKeyViewModel::setName(const QString &name)
{
    if (name == m_functionKey->name())
        return;
    m_functionKey->setName(name);
    emit nameChanged();
}

FunctionKeyTypeEditorViewModel *EditSingleFunctionKeyViewModel::viewModel(const FunctionKey::FunctionKeyType &kind)
{
    // Editors are kept per kind, so switching away and back returns the same object with its
    // state; the map owns them.
    auto &child = m_children[kind.rawValue()];
    if (!child)
        child = FunctionKeyTypeEditorViewModel::make(kind, m_functionKey, m_editInformation, this);
    return child.get();
}

void EditSingleFunctionKeyViewModel::setType(const FunctionKey::FunctionKeyType &kind)
{
    // The key gets its kind first, because an editor made in the next step receives this same key.
    // Unlike at opening, the name is then replaced even if it was not empty, and becomes empty
    // when the kind has no default.
    m_functionKey->setFunctionKeyType(kind);
    m_current = viewModel(kind);
    setName(m_current->defaultName().value_or(QString()));
    emit typeChanged();
}

void EditSingleFunctionKeyViewModel::appendFunctionKeys(const FunctionKey::List &keys)
{
    if (!m_owner || keys.empty())
        return;
    // Works on a copy, as setFunctionKeys compares the new list with the stored one. One key plus
    // two picks gives three, which switches the owner to addMultiple.
    FunctionKey::List all = m_owner->functionKeys();
    all.insert(all.end(), keys.begin(), keys.end());
    m_owner->setFunctionKeys(all);
}
