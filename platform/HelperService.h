#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <functional>

class LocalMessageChannel;
class LocalMessageServer;
class QLockFile;

// The program's end of a link to one helper service. Messages go out as {"op": op, ...args}; a call with a reply carries
// "requestID" and its answer comes back as {"op": "reply", "requestID": n, ...}. Messages sent before the link is up are
// queued; sending while the link is down starts the service again (like an on-demand service). When an established link
// ends, interrupted() is emitted once and the next send (or resume()) reconnects.
//
// The socket is "<serviceName>" in the user's private runtime folder; when nobody listens there, the service's
// executable is started (detached: it lives on its own and quits when its last client goes) and the connection is
// tried again until StartDeadlineMs passes. Replies still pending when a link ends, fails or is invalidated are
// answered with an empty map. Why a service cannot be reached is logged once, and again only when the reason changes
// or the service was reached in between.
//
// Main thread.
class HelperServiceConnection : public QObject {
    Q_OBJECT
public:
    using ReplyHandler = std::function<void(const QVariantMap &reply)>;

    static constexpr int StartDeadlineMs = 10000;
    static constexpr int MaxQueuedMessages = 256;
    static constexpr const char *ServicesDirVariable = "TOLVANEX_SERVICES_DIR";

    // serviceName e.g. "com.tolvanex.Tolvanex-Client.KeyStripService" (socket "<serviceName>" in the runtime folder);
    // executable: the service program's file name, e.g. "tolvanex-keystrip".
    HelperServiceConnection(const QString &serviceName, const QString &executable, QObject *parent = nullptr);
    ~HelperServiceConnection() override;

    void resume(); // connect, starting the service when no one listens
    void send(const QString &op, const QVariantMap &args = {});
    void call(const QString &op, const QVariantMap &args, ReplyHandler reply);
    void invalidate(); // ends the link for good; pending replies get an empty map
    bool isConnected() const;
    bool isInvalidated() const { return m_invalidated; }
    QString serviceName() const { return m_serviceName; }

    // Where the service executables are: $TOLVANEX_SERVICES_DIR, else beside the program, else the build tree's folders.
    static QString executablePath(const QString &executable);
    // The socket path for serviceName in the runtime folder (empty without a private runtime folder).
    static QString socketPath(const QString &serviceName);

signals:
    void connected();
    void messageReceived(const QString &op, const QVariantMap &message); // callbacks from the service
    void interrupted();                                                  // an established link ended (service died or quit)
    void failed();                                                       // the service could not be started or reached

private:
    enum class State { Idle, Connecting, Connected };

    void attempt();
    void attemptFailed();
    void linkUp();
    void linkDown();
    void handleMessage(const QVariantMap &message);
    void enqueue(const QVariantMap &message);
    void fail(const QString &why);
    void answerPending();

    QString m_serviceName;
    QString m_executable;
    State m_state = State::Idle;
    bool m_invalidated = false;
    bool m_started = false; // the executable was started during the current attempt
    bool m_wasUp = false;   // the current channel reached the service
    qint64 m_deadline = 0;  // ms since epoch, while starting
    int m_retryMs = 0;
    QPointer<LocalMessageChannel> m_channel;
    QTimer m_retry;
    QList<QVariantMap> m_queue;
    QHash<qint64, ReplyHandler> m_pending;
    qint64 m_nextRequestID = 1;
};

// The service's end: listens on the socket for serviceName (peers of the same user only; LocalMessageServer), hands each
// client's channel to the service, and quits the process when its last client has gone (and when none came within 30 s).
//
// One instance per user: a lock file beside the socket keeps a second one from taking the socket over.
class HelperServiceHost : public QObject {
    Q_OBJECT
public:
    static constexpr int IdleQuitMs = 30000;

    explicit HelperServiceHost(const QString &serviceName, QObject *parent = nullptr);
    ~HelperServiceHost() override;
    bool listen(); // false when the socket can't be made (another instance runs: exit 0 quietly)
    int clientCount() const { return m_clients.size(); }
    void setIdleQuitDelay(int msec) { m_idleQuitMs = msec; }

    // Answers a call: {"op": "reply", "requestID": the request's, ...answer}.
    static void reply(LocalMessageChannel *channel, const QVariantMap &request, const QVariantMap &answer = {});

signals:
    void clientConnected(LocalMessageChannel *channel); // messages and replies go through the channel
    void lastClientGone();                              // right before the process is asked to quit

private:
    void accept(LocalMessageChannel *channel);
    void quitSoon();

    QString m_serviceName;
    LocalMessageServer *m_server = nullptr;
    std::unique_ptr<QLockFile> m_lock;
    QList<QPointer<LocalMessageChannel>> m_clients;
    QTimer m_idle;
    int m_idleQuitMs = IdleQuitMs;
};

// Sends the process's Qt log to the system log (syslog, ident = the program's name).
void installSystemLogMessageHandler();
