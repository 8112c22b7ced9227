// What FunctionKeysEditorViewModel's set still allows: one more key of a kind, the items still free for a key,
// and whether a key editor's keys fit into the set. Computed afresh from the slots on every call.
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeysEditorViewModel.h"

#include <QSet>
#include <limits>

qint64 FunctionKeysEditorViewModel::selectionCount(qint64 n)
{
    if (n <= 0)
        return 0;
    // Shifting by 63 would overflow the signed type. For n = 63 the maximum is the exact result,
    // above that it is the cap; n = 3 gives 7.
    if (n >= 63)
        return std::numeric_limits<qint64>::max();
    return (qint64(1) << n) - 1;
}

QStringList FunctionKeysEditorViewModel::parkAndOrbitNumbers()
{
    QStringList numbers;
    numbers.reserve(FunctionKeyEditorConstants::ParkAndOrbitNumberCount);
    for (int i = 0; i < FunctionKeyEditorConstants::ParkAndOrbitNumberCount; ++i)
        numbers.append(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
    return numbers;
}

int FunctionKeysEditorViewModel::numberOfFunctionKeys(const Kind &kind) const
{
    int count = 0;
    for (const auto &slot : m_slots)
        if (slot && slot->functionKey() && slot->functionKey()->functionKeyType() == kind)
            ++count;
    return count;
}

bool FunctionKeysEditorViewModel::canAddFunctionKey(const Kind &kind) const
{
    const qint64 count = numberOfFunctionKeys(kind);
    // Kinds whose keys each stand for a selection of items are limited by the number of
    // selections: two forward number settings allow three keys, and none allows no key. Other
    // kinds get one key per item, or a single key.
    if (kind == Kind::forwardnumber)
        return count < selectionCount(qint64(m_editInformation.forwardNumberSettings.size()));
    if (kind == Kind::forward)
        return count < m_editInformation.forwardTypes.size();
    if (kind == Kind::grouplogin)
        return count < selectionCount(qint64(m_editInformation.groupSettings.size()));
    if (kind == Kind::donotdisturb || kind == Kind::completionofcallstobusysubscriber)
        return count == 0;
    if (kind == Kind::parkandorbit)
        return count < FunctionKeyEditorConstants::ParkAndOrbitNumberCount;
    if (kind == Kind::signalnumber)
        return count < qint64(m_editInformation.signalNumbers.size());
    if (kind == Kind::moduleactivation)
        return count < selectionCount(qint64(m_editInformation.moduleSettings.size()));
    // Kinds not named above have no limit.
    return true;
}

Account::List FunctionKeysEditorViewModel::availableAccounts(const FunctionKey::Ptr &functionKey) const
{
    QSet<qint64> taken;
    for (const auto &key : functionKeys())
        if (key && key->blfAccountID())
            taken.insert(*key->blfAccountID());
    // The key's own account is given back, so that its editor can go on offering the present
    // choice. With null, only accounts no key uses remain.
    if (functionKey && functionKey->blfAccountID())
        taken.remove(*functionKey->blfAccountID());
    Account::List available;
    for (const auto &account : m_editInformation.accounts)
        if (account && !taken.contains(account->accountID()))
            available.push_back(account);
    return available;
}

QStringList FunctionKeysEditorViewModel::availableParkAndOrbitNumbers(const FunctionKey::Ptr &functionKey) const
{
    QSet<QString> taken;
    for (const auto &key : functionKeys())
        if (key && key->poNumber())
            taken.insert(*key->poNumber());
    if (functionKey && functionKey->poNumber())
        taken.remove(*functionKey->poNumber());
    QStringList available;
    // Walks the full list in order, so the free numbers come out ascending.
    for (const QString &number : parkAndOrbitNumbers())
        if (!taken.contains(number))
            available.append(number);
    return available;
}

PhoneNumber::List FunctionKeysEditorViewModel::availableDisplayNumbers(const FunctionKey::Ptr &functionKey) const
{
    // Numbers are compared by ID, and the result keeps the order of the edit information.
    QSet<qint64> taken;
    for (const auto &key : functionKeys())
        if (key && key->displayNumberID())
            taken.insert(*key->displayNumberID());
    if (functionKey && functionKey->displayNumberID())
        taken.remove(*functionKey->displayNumberID());
    PhoneNumber::List available;
    for (const auto &number : m_editInformation.signalNumbers)
        if (number && !taken.contains(number->id()))
            available.push_back(number);
    return available;
}

std::optional<FunctionKeyValidation::ValidationError> FunctionKeysEditorViewModel::validate(const FunctionKey::List &functionKeys,
                                                                                            qint64 excludingPosition) const
{
    FunctionKey::List keys;
    keys.reserve(m_slots.size() + functionKeys.size());
    // The stored version of the edited key is left out, as it would clash with its own new
    // version. Editing one of four keys into two checks 3 + 2 = 5 keys. Slot positions start at 0,
    // so a negative position leaves nothing out. The explicit this is needed because the parameter
    // hides the method.
    for (const auto &key : this->functionKeys())
        if (key->position() != excludingPosition)
            keys.push_back(key);
    keys.insert(keys.end(), functionKeys.begin(), functionKeys.end());
    return FunctionKeyValidation::validate(keys);
}
