#pragma once

#include "ServerTrustPolicy.h"

// The REST client's trust decision, shared with the rest of the application: every host gets a custom evaluation
// that accepts what the trust evaluator accepts (a chain the system trusts, or one the user accepted for that host
// in this process) and, with AllowInvalidCertificates, every chain. A chain only the user can accept is refused
// for the handshake at hand, which decides on the main thread and cannot wait, and the user is asked once; an
// accepted answer is stored as the host's exception, so the next request passes.
class RESTTrustPolicyManager : public ServerTrustPolicyManager {
public:
    RESTTrustPolicyManager();

    std::optional<ServerTrustPolicy> serverTrustPolicy(const QString &host) const override;

    // The evaluation itself.
    static bool evaluate(const ServerTrust &trust, const QString &host);
};
