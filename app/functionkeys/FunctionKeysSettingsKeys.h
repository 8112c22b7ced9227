#pragma once

// The function keys' and the quick access bar's settings keys (each constant's value is the key itself).
namespace FunctionKeysSettingsKeys {

inline constexpr const char *QABButtonsShowText = "QABButtonsShowText";

} // namespace FunctionKeysSettingsKeys
