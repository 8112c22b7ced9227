#pragma once

#include "ServerTrustPolicy.h"

// The REST client's trust decision, shared with the rest of the application: every host gets a custom evaluation
// that accepts what the trust evaluator accepts (a chain the system trusts, or one the user accepted for that host
// in this process) and, with AllowInvalidCertificates, every chain. For a chain only the user can accept, the
// handshake waits for the user's answer (asked once per host at a time; a local event loop runs meanwhile on the
// main thread) and goes on or fails by it; an acceptance is stored as the host's exception, so later requests pass
// without a question.
class RESTTrustPolicyManager : public ServerTrustPolicyManager {
public:
    RESTTrustPolicyManager();

    std::optional<ServerTrustPolicy> serverTrustPolicy(const QString &host) const override;

    // The evaluation itself; blocks (the main thread: runs its events) until decided.
    static bool evaluate(const ServerTrust &trust, const QString &host);
};
