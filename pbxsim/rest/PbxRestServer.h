#pragma once

#include "PbxRestModel.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class SSLServer;
}

// The simulated telephone server's REST interface over HTTPS on loopback: every path of the server's REST
// interface below "/rest", answered from a PbxRestModel (token login with the nonce exchange and both secret
// rules, 401 for a missing or expired token). For tests it records every request as it arrived on the wire and
// lets them inject faults (status, body, delay, truncated body, one-off 401).
//
// The HTTP server runs on worker threads of its own; every answer is computed on the thread that owns this
// object (the main thread), so the model is only ever touched there. That thread must run its event loop while
// requests are served.
class PbxRestServer : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0; // 0: a free port
        QString certificatePath;
        QString keyPath;
    };

    // One request as it arrived.
    struct Request {
        QString method;
        QString target;                            // path and query exactly as sent
        QString path;                              // the raw path, still percent-encoded
        QString query;                             // the raw query, without "?"
        QList<QPair<QString, QString>> queryItems; // decoded
        QMap<QString, QString> headers;            // names in lower case
        QByteArray body;
        // The parts of a multipart/form-data body, in the order sent (the body is then empty).
        struct Part {
            QString name;
            QString fileName;
            QString contentType;
            QByteArray content;
        };
        QList<Part> parts;
        int status = 0; // what was answered
        QString header(const QString &name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QString &name) const { return headers.contains(name.toLower()); }
    };

    // A fault for the requests that match method (empty: any) and path (the raw path below "/rest"; empty: any).
    struct Fault {
        QString method;
        QString path;
        int status = 0;  // 0: answer normally (after the delay)
        QByteArray body; // the answer's body when status is set
        QString contentType = QStringLiteral("application/json");
        QMap<QString, QString> headers; // added to the answer when status is set
        int delayMs = 0;                // wait before answering
        bool truncateBody = false;      // announce the whole body, send half, close the connection
        int times = -1;                 // how many requests it applies to; -1: all
        bool hold = false;              // wait until releaseHeld() (or the server stops) before answering

        // Answers method and path with status and body, every time.
        static Fault answer(QString method, QString path, int status, QByteArray body = {},
                            QString contentType = QStringLiteral("application/json"))
        {
            Fault fault;
            fault.method = std::move(method);
            fault.path = std::move(path);
            fault.status = status;
            fault.body = std::move(body);
            fault.contentType = std::move(contentType);
            return fault;
        }
    };

    explicit PbxRestServer(PbxRestModel *model, QObject *parent = nullptr);
    ~PbxRestServer() override;

    // Listens on options.host; true once the server accepts connections.
    bool start(const Options &options, QString *error = nullptr);
    void stop();
    bool isRunning() const;
    quint16 port() const { return m_port; }
    // "https://127.0.0.1:PORT/rest"
    QString baseURL() const;

    // --- Control channel ---
    QList<Request> requests() const;
    void clearRequests();
    void injectFault(const Fault &fault);
    // The next request that carries a valid token is answered 401 (the token stays valid).
    void injectUnauthorizedOnce();
    void clearInjections();
    // The requests a hold fault keeps waiting now, and their release (all of them).
    int heldCount() const;
    void releaseHeld();

    // A self-signed certificate for "localhost" and 127.0.0.1 in folder (localhost.crt, localhost.key).
    static bool makeCertificate(const QString &folder, QString *certificatePath, QString *keyPath, QString *error = nullptr);

    static constexpr const char *BasePath = "/rest";

signals:
    void requestReceived(const QString &method, const QString &path);

private:
    struct Pending;
    struct Injection {
        std::optional<Fault> fault;
        bool unauthorizedOnce = false;
    };
    void serve(const void *request, void *response);
    std::optional<Fault> takeFault(const QString &method, const QString &path);

    PbxRestModel *m_model;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    quint16 m_port = 0;
    QString m_host;
    std::shared_ptr<std::atomic<bool>> m_stopping;

    mutable std::mutex m_mutex; // guards the log and the injections, which the worker threads read
    QList<Request> m_requests;
    QList<Fault> m_faults;
    bool m_unauthorizedOnce = false;
    std::condition_variable m_released;
    int m_held = 0;         // requests waiting for a release
    quint64 m_releases = 0; // releases so far
};
