#pragma once

#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

struct ProsodyPorts {
    quint16 c2s = 0;       // STARTTLS
    quint16 directTls = 0; // TLS from the first byte
    quint16 proxy65 = 0;   // SOCKS5 bytestreams
};

// A Prosody XMPP server on loopback for tests and the local demo: a config written from prosody.cfg.lua.in (compiled
// in) into its folder, free ports of its own (or fixed ones; EnvProcess::startOnOwnPorts), a self-signed certificate
// for "localhost" made at start, TLS required, plain-text account files written directly (fast, and accounts can be
// added while it runs). The server runs in the foreground as a child that dies with this process, and is stopped by
// its PID on stop() or destruction.
class ProsodyServer {
public:
    struct Account {
        QString user;
        QString password;
    };

    using Ports = ProsodyPorts;

    static constexpr const char *Domain = "localhost";
    static constexpr const char *Host = "127.0.0.1";

    // folder: where config, data, certificate and log live; a fresh temporary folder when empty.
    explicit ProsodyServer(const QString &folder = {});
    ~ProsodyServer();
    ProsodyServer(const ProsodyServer &) = delete;
    ProsodyServer &operator=(const ProsodyServer &) = delete;

    // Starts the server and waits until it accepts connections. Zero ports are picked free.
    // On failure returns false and sets error (with the tail of the server's log).
    bool start(const QList<Account> &accounts, QString *error = nullptr, Ports ports = {});
    void stop();
    bool isRunning() const;

    // Creates or replaces an account; valid at once, also while running.
    bool addAccount(const Account &account);
    // Makes two accounts each other's contacts (subscribed both ways), before either logs in; name, when given, is
    // the name of user's roster entry of contact.
    bool addContacts(const QString &user, const QString &contact, const QString &name = {});

    const Ports &ports() const { return m_ports; }
    QString folder() const { return m_folder; }
    QString certificatePath() const;
    QList<QSslCertificate> certificates() const;
    QString logPath() const;
    qint64 pid() const;
    // The running server's process (its finished() says when it ended), or null.
    const QProcess *process() const { return m_process.get(); }

    // The control file of the archive module (mod_tolvanex_archive.lua describes it): fixture and generated
    // collections, a silent or failing list request, a false count. Read at every archive request.
    QString archiveControlPath() const;
    bool setArchiveControl(const QByteArray &json) const;

    // The prosody.cfg.lua.in template.
    static QString templatePath();

private:
    bool writeCertificate(QString *error);
    bool writeConfig(QString *error);

    std::unique_ptr<class QTemporaryDir> m_tempDir;
    QString m_folder;
    Ports m_ports;
    std::unique_ptr<QProcess> m_process;
    QMap<QString, QMap<QString, QString>> m_contacts; // by user: contact and entry name
};
