#pragma once

#include "BenchLoopback.h"
#include "DefaultAPI.h"
#include "PbxRestServer.h"
#include "TolvanexAPIClientAPI.h"

#include <QCryptographicHash>
#include <QSslCertificate>
#include <QString>
#include <cstdio>

// The REST server and login of the benchmarks that talk to the simulator's REST server with the generated client.
namespace BenchRest {

inline QString sha512(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha512).toHex());
}

// Starts server on loopback with a certificate made in folder (its file in *certificate when asked) and points the
// generated client at it, trusting that certificate only; false after printing what failed.
inline bool serve(PbxRestServer &server, const QString &folder, QString *certificate = nullptr)
{
    QString certificateFile, key, error;
    if (!PbxRestServer::makeCertificate(folder, &certificateFile, &key, &error) ||
        !server.start({QStringLiteral("127.0.0.1"), 0, certificateFile, key}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    if (certificate)
        *certificate = certificateFile;
    const auto accepted = QSslCertificate::fromPath(certificateFile).value(0);
    TolvanexAPIClientAPI::setBasePath(server.baseURL());
    TolvanexAPIClientAPI::customHeaders().insert(QStringLiteral("X-Version"), QStringLiteral("2"));
    TolvanexAPIClientAPI::setServerTrustPolicyManager(std::make_shared<ServerTrustPolicyManager>(QMap<QString, ServerTrustPolicy>{
        {QStringLiteral("127.0.0.1"), ServerTrustPolicy::customEvaluation([accepted](const ServerTrust &trust, const QString &) {
             return trust.chain.value(0) == accepted;
         })}}));
    return true;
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
