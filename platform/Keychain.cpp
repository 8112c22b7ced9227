/*
 * Serves password requests through a function in a shared library that is loaded at the first of
 * them. Reading, writing and deleting all pass through the inner run(), which fetches the cached
 * function pointer and turns the module's integer result into a Status. A failed load is cached as
 * well, so later calls report Unavailable without trying again.
 */
#include "Keychain.h"

#include "KeychainModule.h"
#include "LateLibrary.h"
#include "Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace Keychain {
namespace {

// The keyring module: beside the program, else where the build put it.
QString modulePath()
{
    const QString besideProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/libtolvanex-keychain.so");
#ifdef TOLVANEX_KEYCHAIN_MODULE
    // The built-in path is used only when nothing lies beside the program. Without the macro, a
    // missing file shows only when loading fails.
    if (!QFileInfo::exists(besideProgram))
        return QStringLiteral(TOLVANEX_KEYCHAIN_MODULE);
#endif
    return besideProgram;
}

// Loaded once, at the first password read or write.
KeychainModule::Run module()
{
    static const KeychainModule::Run run = [] {
        KeychainModule::Run resolved = nullptr;
        LateLibrary::load(QFile::encodeName(modulePath()).constData(),
                          {LateLibrary::function(KeychainModule::RunFunction, resolved)},
                          "no password is read from or saved to the keychain");
        return resolved;
    }();
    return run;
}

Status run(KeychainModule::Operation operation, const QString &service, const QString &account, QString &password)
{
    const KeychainModule::Run run = module();
    if (!run)
        return Status::Unavailable;
    QString error;
    switch (run(operation, service, account, password, error)) {
    case KeychainModule::Ok:
        return Status::Ok;
    case KeychainModule::NotFound:
        return Status::NotFound;
    // Also catches an integer outside the module's enum.
    default:
        TVX_LOG_WARNING("Keychain unavailable: {}", error);
        return Status::Unavailable;
    }
}

} // namespace

ReadResult readPassword(const QString &service, const QString &account)
{
    ReadResult result;
    result.status = run(KeychainModule::Read, service, account, result.password);
    // Discards what the module may have left, so a password comes only with Ok.
    if (result.status != Status::Ok)
        result.password.clear();
    return result;
}

Status writePassword(const QString &service, const QString &account, const QString &password)
{
    // The module takes a non-const reference because Read fills it, so Write passes a copy.
    QString text = password;
    return run(KeychainModule::Write, service, account, text);
}

Status deletePassword(const QString &service, const QString &account)
{
    QString none;
    return run(KeychainModule::Delete, service, account, none);
}

} // namespace Keychain
