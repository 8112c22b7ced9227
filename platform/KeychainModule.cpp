// The keyring module: the one user of the keyring library, loaded by Keychain.cpp at its first use. Links Qt and the
// keyring library only, never TolvanexPlatform (whose state the program holds once).
#include "KeychainModule.h"

#include <QEventLoop>
#include <qt5keychain/keychain.h>

namespace {

// Makes the asynchronous job blocking: a nested event loop runs until the job's finished signal
// ends it.
KeychainModule::Result run(QKeychain::Job &job, QString &error)
{
    // The job lives on the caller's stack, so it must not delete itself.
    job.setAutoDelete(false);
    // Makes the job fail rather than store a password unencrypted.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // Clicks and key presses are held back while waiting, but timers and other events still run
    // and may re-enter the caller.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    switch (job.error()) {
    case QKeychain::NoError:
        return KeychainModule::Ok;
    case QKeychain::EntryNotFound:
        return KeychainModule::NotFound;
    default:
        error = job.errorString();
        return KeychainModule::Unavailable;
    }
}

} // namespace

// C linkage keeps the name unmangled for the lookup by string. The signature must match
// KeychainModule::Run, as the looked-up pointer is cast without a check.
extern "C" __attribute__((visibility("default"))) int tvx_keychain_run(int operation, const QString &service,
                                                                       const QString &account, QString &password, QString &error)
{
    switch (operation) {
    case KeychainModule::Read: {
        QKeychain::ReadPasswordJob job(service);
        job.setKey(account);
        const KeychainModule::Result result = run(job, error);
        // On failure, password stays as the caller passed it.
        if (result == KeychainModule::Ok)
            password = job.textData();
        return result;
    }
    case KeychainModule::Write: {
        QKeychain::WritePasswordJob job(service);
        job.setKey(account);
        job.setTextData(password);
        return run(job, error);
    }
    case KeychainModule::Delete: {
        QKeychain::DeletePasswordJob job(service);
        job.setKey(account);
        return run(job, error);
    }
    }
    error = QStringLiteral("unknown keychain operation");
    return KeychainModule::Unavailable;
}
