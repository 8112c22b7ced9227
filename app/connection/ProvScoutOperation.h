#pragma once

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <optional>

// Asks the auto-provisioning service for the account configuration. The answer (or none) is in config()
// when finished() is emitted. Unlike a bare service call, the operation always finishes: when the service
// does not answer within timeout() seconds (plus a grace second), it finishes with no configuration.
//
// Lives on the main thread.
class ProvScoutOperation : public QObject {
    Q_OBJECT
public:
    // Sends the request to the service and calls reply with its dictionary (none: no configuration found).
    using Requester =
        std::function<void(const QString &userAgent, double timeout, std::function<void(std::optional<QVariantMap>)> reply)>;

    // The probe's side of the link (services/provscout), declared again here.
    static constexpr const char *ServiceName = "com.tolvanex.Tolvanex-Client.ProvScout";
    static constexpr const char *Executable = "tolvanex-provscout";

    explicit ProvScoutOperation(QObject *parent = nullptr);

    std::optional<QVariantMap> config() const { return m_config; }
    double timeout() const { return m_timeout; }
    void setTimeout(double seconds) { m_timeout = seconds; }
    QString userAgent() const { return m_userAgent; }
    bool isFinished() const { return m_finished; }

    void start();
    // Before start(): finishes without asking.
    void cancel();

    // The connection to the provisioning service; none installed means no service: the answer is none.
    static void setRequester(Requester requester);
    // A requester that asks the ProvScout service, started on demand: one connection per request, ended with its
    // answer. A connection that fails, or a service that dies, answers none at once.
    static Requester serviceRequester();

signals:
    void finished();

private:
    void finish(std::optional<QVariantMap> config);

    std::optional<QVariantMap> m_config;
    double m_timeout = 15.0;
    QString m_userAgent;
    bool m_started = false;
    bool m_finished = false;
};
