/*
 * Holds a server's TLS handshake until a policy has answered, and postpones deletions asked for
 * meanwhile. judgeServerTrust() enters the reply in judging(), evaluates the policy, then takes
 * the entry out and schedules the objects that deleteReplyLater() parked there. An entry in
 * judging() thus marks a judgement that has not returned yet.
 */
#include "ServerTrustPolicy.h"

#include "Log.h"
#include "TransferTimeout.h"

#include <QHash>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>

namespace {

// The replies whose handshake is being judged, each with the objects to delete once that is over. Main thread only.
QHash<const QNetworkReply *, QList<QPointer<QObject>>> &judging()
{
    static QHash<const QNetworkReply *, QList<QPointer<QObject>>> replies;
    return replies;
}

} // namespace

bool ServerTrustPolicy::evaluate(const ServerTrust &trust, const QString &host) const
{
    if (m_evaluation)
        return m_evaluation(trust, host);
    return trust.errors.isEmpty();
}

std::optional<ServerTrustPolicy> ServerTrustPolicyManager::serverTrustPolicy(const QString &host) const
{
    const auto it = m_policies.constFind(host);
    if (it == m_policies.constEnd())
        return std::nullopt;
    return it.value();
}

void judgeServerTrust(QNetworkReply *reply, const std::shared_ptr<ServerTrustPolicyManager> &manager,
                      const QList<QSslError> &errors)
{
    const QString host = reply->url().host();
    const auto policy = manager ? manager->serverTrustPolicy(host) : std::nullopt;
    bool accepted = false;
    if (policy) {
        // Must come before evaluate(): a local event loop there may finish the reply, and
        // deleteReplyLater() parks an object only if it finds this entry.
        judging().insert(reply, {});
        TransferTimeout::pause(reply);
        accepted = policy->evaluate({reply->sslConfiguration().peerCertificateChain(), errors}, host);
        if (accepted)
            reply->ignoreSslErrors();
        TransferTimeout::resume(reply);
        // take() removes the entry, so later calls of deleteReplyLater() delete directly. An
        // object destroyed meanwhile has become a null QPointer.
        for (const QPointer<QObject> &object : judging().take(reply))
            if (object)
                object->deleteLater();
    }
    if (!accepted)
        TVX_LOG_WARNING("REST server certificate of {} refused", host);
}

void deleteReplyLater(QNetworkReply *reply, QObject *object)
{
    const auto it = judging().find(reply);
    if (it != judging().end())
        it->append(object);
    else
        object->deleteLater();
}
