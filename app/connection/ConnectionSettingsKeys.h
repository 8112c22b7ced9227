#pragma once

// The server connection's settings keys (each constant's value is the key itself): the one definition the
// connection manager, the credentials, the account pane and the shell's key list name.
namespace ConnectionSettingsKeys {

inline constexpr const char *UserName = "UserName";
inline constexpr const char *ServerName = "ServerName";
inline constexpr const char *ServerPort = "ServerPort";
inline constexpr const char *SavePassword = "SavePassword";
inline constexpr const char *AutoLogin = "AutoLogin";
inline constexpr const char *SIPEnabled = "SIPEnabled";
inline constexpr const char *SIPNATType = "SIPNATType";
inline constexpr const char *OpusEnabled = "OpusEnabled";

// The port of a "ServerPort" that is 0 or missing.
inline constexpr int DefaultServerPort = 5222;

} // namespace ConnectionSettingsKeys
