#pragma once

#include "BenchLoopback.h"
#include "DefaultAPI.h"
#include "TolvanexAPIClientAPI.h"

#include <QCryptographicHash>
#include <QString>

// The REST login of the benchmarks that talk to the simulator's REST server with the generated client.
namespace BenchRest {

inline QString sha512(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
}

// Logs the simulator's user "alex" in (challenge, then the hashed secret) and keeps the token for every later request;
// false when the login failed.
inline bool logIn()
{
    auto token = DefaultAPI::shared().getLogin().then([](const Login::Ptr &challenge) {
        const QString user = QStringLiteral("alex");
        challenge->setSecret(user + QLatin1Char(':') + sha512(user + challenge->nonce() + sha512(QStringLiteral("secret"))));
        return DefaultAPI::shared().login(challenge);
    });
    if (!BenchLoopback::spinUntil([&] { return !token.isPending(); }) || !token.isFulfilled())
        return false;
    TolvanexAPIClientAPI::customHeaders().insert(QStringLiteral("authToken"), (*token.value())->token());
    return true;
}

} // namespace BenchRest
