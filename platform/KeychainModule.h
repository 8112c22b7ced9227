#pragma once

#include <QString>

// What Keychain.cpp asks of the keyring module (libtolvanex-keychain.so, KeychainModule.cpp): the keyring library is
// loaded with the module at the first password read or write, not with the program, whose start reads no password.
namespace KeychainModule {

enum Operation { Read, Write, Delete };
enum Result { Ok, NotFound, Unavailable };

// Runs operation on the item of service and account; blocks until the Secret Service has answered. Read sets
// password, Write stores it; error is set on Unavailable.
using Run = int (*)(int operation, const QString &service, const QString &account, QString &password, QString &error);
inline constexpr const char *RunFunction = "tvx_keychain_run";

} // namespace KeychainModule
