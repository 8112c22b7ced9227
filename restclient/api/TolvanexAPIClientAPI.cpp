/*
 * Keeps the REST client's settings in one function-local static, which the pairs of getter and
 * setter read and replace. The getters, except customHeaders(), return copies, so a caller keeps
 * what it read even if a setter runs afterwards; the setters check nothing and take effect at the
 * next read.
 */
#include "TolvanexAPIClientAPI.h"

#include "TransportRequestBuilder.h"

namespace {

struct Settings {
    QString basePath = QStringLiteral("http://localhost");
    std::optional<URLCredential> credential;
    QMap<QString, QString> customHeaders;
    std::shared_ptr<RequestBuilderFactory> requestBuilderFactory = std::make_shared<TransportRequestBuilderFactory>();
    // Null at first, which judgeServerTrust() treats like a host without a policy.
    std::shared_ptr<ServerTrustPolicyManager> serverTrustPolicyManager;
    int transferTimeoutMs = 60000;
};

// Initialised once, safely against concurrent first use.
Settings &settings()
{
    static Settings s;
    return s;
}

} // namespace

QString TolvanexAPIClientAPI::basePath()
{
    return settings().basePath;
}

void TolvanexAPIClientAPI::setBasePath(const QString &basePath)
{
    settings().basePath = basePath;
}

std::optional<URLCredential> TolvanexAPIClientAPI::credential()
{
    return settings().credential;
}

void TolvanexAPIClientAPI::setCredential(std::optional<URLCredential> credential)
{
    settings().credential = std::move(credential);
}

// Returns the stored map itself: a change through the reference alters the setting at once,
// without setCustomHeaders().
QMap<QString, QString> &TolvanexAPIClientAPI::customHeaders()
{
    return settings().customHeaders;
}

void TolvanexAPIClientAPI::setCustomHeaders(QMap<QString, QString> headers)
{
    settings().customHeaders = std::move(headers);
}

std::shared_ptr<RequestBuilderFactory> TolvanexAPIClientAPI::requestBuilderFactory()
{
    return settings().requestBuilderFactory;
}

void TolvanexAPIClientAPI::setRequestBuilderFactory(std::shared_ptr<RequestBuilderFactory> factory)
{
    settings().requestBuilderFactory = std::move(factory);
}

// The returned pointer shares ownership, so a request that holds it keeps its manager alive after
// another one is installed.
std::shared_ptr<ServerTrustPolicyManager> TolvanexAPIClientAPI::serverTrustPolicyManager()
{
    return settings().serverTrustPolicyManager;
}

void TolvanexAPIClientAPI::setServerTrustPolicyManager(std::shared_ptr<ServerTrustPolicyManager> manager)
{
    settings().serverTrustPolicyManager = std::move(manager);
}

int TolvanexAPIClientAPI::transferTimeoutMs()
{
    return settings().transferTimeoutMs;
}

void TolvanexAPIClientAPI::setTransferTimeoutMs(int milliseconds)
{
    settings().transferTimeoutMs = milliseconds;
}
