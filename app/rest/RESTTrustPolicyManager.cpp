#include "RESTTrustPolicyManager.h"

#include "Log.h"
#include "Settings.h"
#include "TrustEvaluator.h"

#include <QMutex>
#include <QSet>

namespace {

// Hosts whose question is on screen; one question per host at a time.
QMutex askingMutex;
QSet<QString> askingHosts;

void askUser(const ServerTrust &trust, const QString &host)
{
    {
        QMutexLocker lock(&askingMutex);
        if (askingHosts.contains(host))
            return;
        askingHosts.insert(host);
    }
    TrustEvaluator::evaluate(trust.chain, host, [host](bool) {
        QMutexLocker lock(&askingMutex);
        askingHosts.remove(host);
    });
}

} // namespace

RESTTrustPolicyManager::RESTTrustPolicyManager() : ServerTrustPolicyManager(QMap<QString, ServerTrustPolicy>())
{
}

std::optional<ServerTrustPolicy> RESTTrustPolicyManager::serverTrustPolicy(const QString &) const
{
    return ServerTrustPolicy::customEvaluation(&RESTTrustPolicyManager::evaluate);
}

bool RESTTrustPolicyManager::evaluate(const ServerTrust &trust, const QString &host)
{
    if (Settings::standard()->boolForKey(QString::fromLatin1(TrustEvaluator::AllowInvalidCertificatesKey)))
        return true;
    switch (TrustEvaluator::check(trust.chain, host)) {
    case TrustEvaluator::Verdict::Trusted:
        return true;
    case TrustEvaluator::Verdict::Refused:
        TVX_LOG_WARNING("Refused the REST server certificate of {}", host);
        return false;
    case TrustEvaluator::Verdict::AskUser:
        askUser(trust, host);
        return false;
    }
    return false;
}
