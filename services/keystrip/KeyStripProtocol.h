#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantList>
#include <optional>

// The link between the program's key-module client and the key-strip service: the service's name, the messages
// (field "op") and their fields, and the byte blocks as they cross (base64 text in a JSON list).
//
// To the service: "getCount" (a call; reply {"count"}), "setBitmapAreaData" {"blocks"}: block i to module i,
// "setKeyData" {"blocks"}: block i to module i / 18. To the program: "countDidChange" {"count"},
// "keyPressed" {"keyNumber"}.
namespace KeyStripProtocol {

inline constexpr const char *ServiceName = "com.tolvanex.Tolvanex-Client.KeyStripService";
inline constexpr const char *Executable = "tolvanex-keystrip";

inline constexpr const char *GetCount = "getCount";
inline constexpr const char *SetBitmapAreaData = "setBitmapAreaData";
inline constexpr const char *SetKeyData = "setKeyData";
inline constexpr const char *CountDidChange = "countDidChange";
inline constexpr const char *KeyPressed = "keyPressed";

inline constexpr const char *BlocksField = "blocks";
inline constexpr const char *CountField = "count";
inline constexpr const char *KeyNumberField = "keyNumber";

inline constexpr int KeysPerModule = 18;
inline constexpr int KeysPerColumn = 9;
// Bounds of what one message may carry: enough for 32 modules; a block is at most a bitmap-area frame and a bit.
inline constexpr int MaxModules = 32;
inline constexpr int MaxBlocks = MaxModules * KeysPerModule;
inline constexpr int MaxBlockBytes = 8192;

QVariantList encodeBlocks(const QList<QByteArray> &blocks);
// None when the value is no list, holds too many blocks, or a block is no base64 text or too long.
std::optional<QList<QByteArray>> decodeBlocks(const QVariant &value);

} // namespace KeyStripProtocol
