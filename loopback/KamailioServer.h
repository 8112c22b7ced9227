#pragma once

#include <QList>
#include <QString>
#include <memory>

class QProcess;
class QTemporaryDir;

// UDP and TCP share sip; TLS listens on tls. Zero: a free port.
struct KamailioPorts {
    quint16 sip = 0;
    quint16 tls = 0;
};

// A Kamailio SIP registrar and proxy on loopback for tests and the local demo: a config written from
// kamailio.cfg.in (compiled in) into its folder, free ports of its own (or fixed ones; EnvProcess::startOnOwnPorts),
// a self-signed certificate for "localhost" made at start (kept when the folder has one), digest authentication
// against the accounts given to start() (any other user is refused with 403). Runs in the foreground as a child that
// dies with this process, and is stopped by its PID on stop() or destruction.
class KamailioServer {
public:
    struct Account {
        QString user;
        QString password;
    };

    static constexpr const char *Host = "127.0.0.1";
    // The name to reach the TLS port by: the certificate names it, and the client checks that name.
    static constexpr const char *TlsHost = "localhost";

    using Ports = KamailioPorts;

    // folder: where config, certificate and output live; a fresh temporary folder when empty.
    explicit KamailioServer(const QString &folder = {});
    ~KamailioServer();
    KamailioServer(const KamailioServer &) = delete;
    KamailioServer &operator=(const KamailioServer &) = delete;

    // Starts the server and waits until it accepts connections on both ports. On failure returns false and
    // sets error (with the tail of the server's output).
    bool start(const QList<Account> &accounts, QString *error = nullptr, Ports ports = {});
    void stop();
    bool isRunning() const;

    // UDP and TCP share sipPort(); TLS listens on tlsPort().
    quint16 sipPort() const { return m_sipPort; }
    quint16 tlsPort() const { return m_tlsPort; }
    QString folder() const;
    QString certificatePath() const;
    // Its log, with a line "REGISTER user=<user> call-id=<Call-ID> expires=<Expires>" for each REGISTER received.
    QString outputPath() const;
    qint64 pid() const;
    // The running server's process (its finished() says when it ended), or null.
    const QProcess *process() const { return m_process.get(); }

    // The kamailio.cfg.in template.
    static QString templatePath();

private:
    bool writeConfig(const QList<Account> &accounts, QString *error);

    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_folder;
    quint16 m_sipPort = 0;
    quint16 m_tlsPort = 0;
    std::unique_ptr<QProcess> m_process;
};
