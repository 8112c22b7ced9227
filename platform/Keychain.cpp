#include "Keychain.h"

#include "Log.h"

#include <QEventLoop>
#include <qt5keychain/keychain.h>

namespace Keychain {
namespace {

Status run(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    switch (job.error()) {
    case QKeychain::NoError:
        return Status::Ok;
    case QKeychain::EntryNotFound:
        return Status::NotFound;
    default:
        TVX_LOG_WARNING("Keychain unavailable: {}", job.errorString());
        return Status::Unavailable;
    }
}

} // namespace

ReadResult readPassword(const QString &service, const QString &account)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    ReadResult result;
    result.status = run(job);
    if (result.status == Status::Ok)
        result.password = job.textData();
    return result;
}

Status writePassword(const QString &service, const QString &account, const QString &password)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setTextData(password);
    return run(job);
}

Status deletePassword(const QString &service, const QString &account)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    return run(job);
}

} // namespace Keychain
