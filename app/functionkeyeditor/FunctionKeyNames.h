#pragma once

#include "FunctionKey.h"

#include <QStringList>
#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>

// The names the editor proposes for a key: the kind's prefix and the key's value in square brackets ("P+O [12]"),
// or the value alone for kinds without prefix. A name the user typed keeps its own words; only its bracketed
// part follows the value. The prefixes are the "FunctionKeysEditing" texts.
namespace FunctionKeyNames {

// None for kinds without prefix (busy lamp, quick dial, separator, unknown kinds, an address book without action).
std::optional<QString> defaultNamePrefix(const FunctionKey &key);
std::optional<QString> defaultName(const FunctionKey &key, const std::optional<QString> &value);
// The values joined with ", "; an empty list counts as no value.
std::optional<QString> joinedValue(const QStringList &values);
std::optional<QString> defaultName(const FunctionKey &key, const QStringList &values);

void updateName(FunctionKey &key, const std::optional<QString> &oldValue, const std::optional<QString> &newValue);
void updateName(FunctionKey &key, const QStringList &oldValues, const QStringList &newValues);
void updateNameForDefaultName(FunctionKey &key, const std::optional<QString> &oldDefaultName, const QString &newDefaultName);

} // namespace FunctionKeyNames
