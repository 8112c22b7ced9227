#pragma once

#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QObject;

// What the TLS handshake found about a server: the chain it presented and what Qt's own verification
// objected to (empty when the system trusts the chain).
struct ServerTrust {
    QList<QSslCertificate> chain;
    QList<QSslError> errors;
};

// How the certificate of one host is judged.
class ServerTrustPolicy {
public:
    // true accepts the server. Called on the main thread inside the handshake, which waits for the answer: an
    // evaluation that asks the user runs a local event loop until the user has answered.
    using Evaluation = std::function<bool(const ServerTrust &trust, const QString &host)>;

    // Qt's normal verification against the system's certificate store.
    static ServerTrustPolicy performDefaultEvaluation() { return ServerTrustPolicy({}); }
    // The evaluation decides instead of Qt's verification.
    static ServerTrustPolicy customEvaluation(Evaluation evaluation) { return ServerTrustPolicy(std::move(evaluation)); }

    bool isCustom() const { return bool(m_evaluation); }
    bool evaluate(const ServerTrust &trust, const QString &host) const;

private:
    explicit ServerTrustPolicy(Evaluation evaluation) : m_evaluation(std::move(evaluation)) {}
    Evaluation m_evaluation;
};

// Answers which policy applies to a host: by default from a table of host names; subclasses (the application's
// trust decision) override serverTrustPolicy(). A host without a policy gets Qt's normal verification.
class ServerTrustPolicyManager {
public:
    explicit ServerTrustPolicyManager(QMap<QString, ServerTrustPolicy> policies = {}) : m_policies(std::move(policies)) {}
    virtual ~ServerTrustPolicyManager() = default;

    virtual std::optional<ServerTrustPolicy> serverTrustPolicy(const QString &host) const;

    const QMap<QString, ServerTrustPolicy> &policies() const { return m_policies; }

private:
    QMap<QString, ServerTrustPolicy> m_policies;
};

// Judges the handshake of reply (the errors of its sslErrors signal) by the manager's policy for the reply's host and
// lets the handshake go on when the policy accepts; without a manager or a policy the errors stand. Call it from the
// reply's sslErrors signal on the main thread. While it runs, deleteReplyLater() keeps reply alive.
void judgeServerTrust(QNetworkReply *reply, const std::shared_ptr<ServerTrustPolicyManager> &manager,
                      const QList<QSslError> &errors);
// Deletes object (reply, or what owns it) on a later turn of the event loop, but not before a judgement of reply's
// handshake has returned: a reply that finishes while the user is asked (a time-out) is still inside its signal.
void deleteReplyLater(QNetworkReply *reply, QObject *object);
