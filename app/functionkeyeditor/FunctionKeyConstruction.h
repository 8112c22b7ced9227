#pragma once

#include "Account.h"
#include "FunctionKey.h"
#include "PhoneNumber.h"

#include <QString>
#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>

// New keys as the editor makes them (id "-1", position -1, empty account id, every optional field absent but the
// one of their kind) and the texts the editor shows for an account and for one of the user's numbers.
namespace FunctionKeyConstruction {

QString newFunctionKeyID();
// Exactly the id "-1".
bool isNewFunctionKey(const FunctionKey &key);

// A key of any kind with nothing set: the placeholder of a key being created.
FunctionKey::Ptr makeNewKey(const FunctionKey::FunctionKeyType &kind);
// Named after the account's display information; blfAccountID its id (absent without account).
FunctionKey::Ptr makeBusyLampFieldKey(const Account::Ptr &account);
// Named "P+O [number]" (the bare prefix without number).
FunctionKey::Ptr makeParkAndOrbitKey(const std::optional<QString> &number);
// Named "Display number [text]" after the number's display text; displayNumberID its id.
FunctionKey::Ptr makeSignalNumberKey(const PhoneNumber::Ptr &number);

// The account's display information.
QString description(const Account &account);
// "No display" for an empty number; the bare number for an internal one or one without local prefix;
// "+national local number" with a national prefix; else "local number".
QString description(const PhoneNumber &number);

} // namespace FunctionKeyConstruction
