/*
 * Builds function keys in memory and the texts that accounts and numbers are shown with. The
 * makers for a particular kind start from the blank key of makeNewKey, then set the field of that
 * kind and a name. All keys made here carry the same id, so the id tells that a key is new but not
 * which new key it is.
 */
#include "FunctionKeyConstruction.h"

#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyNames.h"

#include <QCoreApplication>

namespace FunctionKeyConstruction {

QString newFunctionKeyID()
{
    return QString::fromLatin1(FunctionKeyEditorConstants::NewFunctionKeyID);
}

bool isNewFunctionKey(const FunctionKey &key)
{
    return key.id() == QLatin1String(FunctionKeyEditorConstants::NewFunctionKeyID);
}

FunctionKey::Ptr makeNewKey(const FunctionKey::FunctionKeyType &kind)
{
    return std::make_shared<FunctionKey>(QString(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, kind, std::nullopt, std::nullopt,
                                         newFunctionKeyID(), QString(), std::nullopt, -1, std::nullopt);
}

FunctionKey::Ptr makeBusyLampFieldKey(const Account::Ptr &account)
{
    FunctionKey::Ptr key = makeNewKey(FunctionKey::FunctionKeyType::busylampfield);
    if (account) {
        key->setName(account->displayInformation());
        key->setBlfAccountID(account->accountID());
    }
    return key;
}

FunctionKey::Ptr makeParkAndOrbitKey(const std::optional<QString> &number)
{
    FunctionKey::Ptr key = makeNewKey(FunctionKey::FunctionKeyType::parkandorbit);
    key->setPoNumber(number);
    // Asked only after the park number is set, since defaultName is given the key as well. When it
    // returns nothing, the key keeps the name it was made with.
    if (const auto name = FunctionKeyNames::defaultName(*key, number))
        key->setName(*name);
    return key;
}

FunctionKey::Ptr makeSignalNumberKey(const PhoneNumber::Ptr &number)
{
    FunctionKey::Ptr key = makeNewKey(FunctionKey::FunctionKeyType::signalnumber);
    if (number)
        key->setDisplayNumberID(number->id());
    // No number gives no text at all, which differs from a number record that is empty: that one
    // is described as "No display".
    const auto text = number ? std::optional<QString>(description(*number)) : std::nullopt;
    if (const auto name = FunctionKeyNames::defaultName(*key, text))
        key->setName(*name);
    return key;
}

QString description(const Account &account)
{
    return account.displayInformation();
}

QString description(const PhoneNumber &number)
{
    // The order of the cases matters: the prefixes are dereferenced only after the checks above
    // them. Number 1234 with local prefix 30 and national prefix 49 gives "+49 30 1234", without
    // the national prefix "30 1234", and as an internal number "1234".
    if (number.number().isEmpty())
        return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, "No display", "Signal number");
    if (number.type() == PhoneNumber::Type::internal || !number.localPrefix())
        return number.number();
    if (number.nationalPrefix())
        return QLatin1Char('+') + *number.nationalPrefix() + QLatin1Char(' ') + *number.localPrefix() + QLatin1Char(' ') +
               number.number();
    return *number.localPrefix() + QLatin1Char(' ') + number.number();
}

} // namespace FunctionKeyConstruction
