#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <functional>
#include <optional>

// Decides whether to accept the certificate chain a server presents, for the RPC stream, the chat stream and
// the REST client. A chain the system trusts for the host passes silently; one that fails in a way the user
// may override (self-signed, unknown issuer, expired, other name) is shown to the user, and an accepted chain
// is remembered for that host (the exact host string) and that certificate until the process ends. Chains
// that fail otherwise are refused. The setting AllowInvalidCertificates switches the checks off.
//
// Class operations only; callable from any thread. The prompt runs on the main thread.
class TrustEvaluator {
public:
    using Result = std::function<void(bool)>;
    // Shows the chain to the user and calls answer (on the main thread) with the user's decision.
    using Prompt = std::function<void(const QList<QSslCertificate> &chain, const QString &server, const QList<QSslError> &errors,
                                      Result answer)>;

    static constexpr const char *AllowInvalidCertificatesKey = "AllowInvalidCertificates";

    enum class Verdict { Trusted, AskUser, Refused };

    // With AllowInvalidCertificates: result(true) before returning. Otherwise evaluate() on a worker thread.
    static void evaluateTrust(const QList<QSslCertificate> &chain, const QString &server, Result result);
    static void evaluateTrustWithCertificatesPEM(const QString &pem, const QString &server, Result result);
    // Blocks until decided, the user's answer included: never call it on the main thread.
    static bool syncEvaluateTrustWithCertificatesPEM(const QString &pem, const QString &server);

    // The check without the AllowInvalidCertificates shortcut. result runs on the calling thread when the check
    // decides alone, on the main thread when the user decides.
    static void evaluate(const QList<QSslCertificate> &chain, const QString &server, Result result);

    // The decision without asking anybody: stored exceptions applied. errors receives what the check found.
    static Verdict check(const QList<QSslCertificate> &chain, const QString &server, QList<QSslError> *errors = nullptr);

    // The certificates of a PEM text, in order; parsing stops at an empty block.
    static QList<QSslCertificate> certificates(const QString &pem);

    // Replaces the prompt (tests); an empty prompt restores the front end's (ServiceRegistry::connectionPrompts).
    static void setPrompt(Prompt prompt);
    // The certificate the user accepted for a host (PEM), for trust stores outside Qt (the softphone's registrar).
    static std::optional<QByteArray> acceptedCertificatePEM(const QString &server);
    // Forgets every accepted exception.
    static void clearExceptions();
};
