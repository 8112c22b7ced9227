#pragma once

#include "ServerTrustPolicy.h"

#include <QMap>
#include <QString>
#include <memory>
#include <optional>

class RequestBuilderFactory;

// A user name and password that answer a server's authentication challenge. Never logged.
struct URLCredential {
    enum class Persistence { None, ForSession, Permanent };
    QString user;
    QString password;
    Persistence persistence = Persistence::ForSession;
};

// The REST client's process-wide settings, read by every operation and request builder. Each gets its initial
// value on first use; after that they are plain variables without a lock: change them on the main thread only,
// where requests are also built and started.
class TolvanexAPIClientAPI {
public:
    TolvanexAPIClientAPI() = delete;

    // The prefix of every operation's URL, joined to the path without adding a "/".
    static QString basePath();
    static void setBasePath(const QString &basePath);

    // Copied into a builder by addCredential(); answers the server's authentication challenges.
    static std::optional<URLCredential> credential();
    static void setCredential(std::optional<URLCredential> credential);

    // Headers added to every builder when it is created (the session token, the interface version).
    static QMap<QString, QString> &customHeaders();
    static void setCustomHeaders(QMap<QString, QString> headers);

    // Where every operation takes its builder class; a TransportRequestBuilderFactory at first.
    static std::shared_ptr<RequestBuilderFactory> requestBuilderFactory();
    static void setRequestBuilderFactory(std::shared_ptr<RequestBuilderFactory> factory);

    // A request fails when no byte has gone either way for this long (60 s at first); the time a server certificate
    // waits for the user's judgement does not count. 0 or less: no time-out.
    static int transferTimeoutMs();
    static void setTransferTimeoutMs(int milliseconds);

    // Per-host judgement of server certificates for every request started while it is installed; none means Qt's
    // normal verification. The application installs its own.
    static std::shared_ptr<ServerTrustPolicyManager> serverTrustPolicyManager();
    static void setServerTrustPolicyManager(std::shared_ptr<ServerTrustPolicyManager> manager);
};
