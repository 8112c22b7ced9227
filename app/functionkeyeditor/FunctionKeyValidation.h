#pragma once

#include "Error.h"
#include "FunctionKey.h"

#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>

// The client's check of keys before they enter the set: every key carries the value its kind needs, and no two
// keys of a list do the same thing. Failures are values, never thrown.
namespace FunctionKeyValidation {

// The order is the error code.
enum class ValidationError { duplicate = 0, emptyList = 1, emptySelection = 2, missingNumber = 3, missingValue = 4 };

inline const QString ErrorDomain = QStringLiteral("Tolvanex_Client.FunctionKey.ValidationError");

// The key's own completeness: only the field of its kind counts; the name never does.
std::optional<ValidationError> validate(const FunctionKey &key);
// Both keys would do the same thing (symmetric; kinds compare by raw string, texts in their composed form).
bool isDuplicate(const FunctionKey &a, const FunctionKey &b);
// Each key's own check in order, then every key against every earlier one.
std::optional<ValidationError> validate(const FunctionKey::List &keys);

// As an Error with its texts (description and recovery suggestion), and back.
Error toError(ValidationError error);
std::optional<ValidationError> from(const Error &error);
QString description();
QString recoverySuggestion(ValidationError error);

} // namespace FunctionKeyValidation
