/*
 * Runs a Kamailio child process from two config files filled in from templates. start() ends a
 * former server, provides the certificate, and gives EnvProcess::startOnOwnPorts a launch step
 * that may run several times, each time with other ports. Each launch stores its ports in
 * m_sipPort and m_tlsPort before writeConfig(), which reads them from there. m_process is set from
 * a launch until stop(), also when the server has ended by itself in between.
 */
#include "KamailioServer.h"

#include "EnvProcess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A string literal of Kamailio's config language.
QString cfgString(const QString &s)
{
    // Backslashes are doubled first; in the other order the backslash put before a quote would be
    // doubled too. So a"b\c becomes "a\"b\\c".
    QString escaped = s;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool writeFile(const QString &path, const QString &text, QString *error)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
        if (error)
            *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

// An unreadable file and an empty one both give an empty string, which writeConfig() takes as
// failure.
QString readFile(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

} // namespace

// m_tempDir must stay declared before m_folder: serverFolder() stores the temporary folder in it
// while m_folder is being initialised.
KamailioServer::KamailioServer(const QString &folder)
    : m_folder(EnvProcess::serverFolder(folder, QStringLiteral("kamailio"), &m_tempDir))
{
}

KamailioServer::~KamailioServer()
{
    stop();
}

QString KamailioServer::templatePath()
{
    return EnvProcess::templatePath(QStringLiteral("kamailio.cfg.in"));
}

QString KamailioServer::folder() const
{
    return m_folder;
}

QString KamailioServer::certificatePath() const
{
    return QDir(folder()).filePath(QStringLiteral("certs/localhost.crt"));
}

QString KamailioServer::outputPath() const
{
    return QDir(folder()).filePath(QStringLiteral("kamailio.out"));
}

qint64 KamailioServer::pid() const
{
    return m_process ? m_process->processId() : 0;
}

bool KamailioServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

bool KamailioServer::writeConfig(const QList<Account> &accounts, QString *error)
{
    // Each account becomes an if statement of its own, so of two accounts with the same user the
    // later password wins. Both values go into one arg() call, which leaves a "%2" inside a user
    // name alone.
    QString accountLines;
    for (const auto &account : accounts) {
        accountLines += QStringLiteral("    if ($fU == %1) { $var(password) = %2; }\n")
                            .arg(cfgString(account.user), cfgString(account.password));
    }
    const QString base = folder();
    const QString debug = qEnvironmentVariableIsSet("TOLVANEX_KAMAILIO_DEBUG") ? QStringLiteral("3") : QStringLiteral("1");
    QString config = readFile(templatePath());
    QString tls = readFile(EnvProcess::templatePath(QStringLiteral("kamailio-tls.cfg.in")));
    if (config.isEmpty() || tls.isEmpty()) {
        if (error)
            *error = QStringLiteral("cannot read the Kamailio templates");
        return false;
    }
    // The accounts go in last, so a password that contains "@BASE@" or another placeholder is kept
    // as it is.
    config.replace(QStringLiteral("@BASE@"), base)
        .replace(QStringLiteral("@DEBUG@"), debug)
        .replace(QStringLiteral("@SIP_PORT@"), QString::number(m_sipPort))
        .replace(QStringLiteral("@TLS_PORT@"), QString::number(m_tlsPort))
        .replace(QStringLiteral("@ACCOUNTS@"), accountLines);
    tls.replace(QStringLiteral("@BASE@"), base);
    return writeFile(QDir(base).filePath(QStringLiteral("kamailio.cfg")), config, error) &&
           writeFile(QDir(base).filePath(QStringLiteral("tls.cfg")), tls, error);
}

bool KamailioServer::start(const QList<Account> &accounts, QString *error, Ports ports)
{
    // Stopping first also frees fixed ports that the former server held.
    stop();
    const QString certs = QDir(folder()).filePath(QStringLiteral("certs"));
    if (!EnvProcess::makeCertificate(certificatePath(), QDir(certs).filePath(QStringLiteral("localhost.key")),
                                     QStringLiteral("DNS:localhost,IP:127.0.0.1"), error))
        return false;
    const QString run = QDir(folder()).filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    const QString pidFile = QDir(run).filePath(QStringLiteral("kamailio.pid"));
    // The parameter error is the reason string below, not start()'s own error. Capturing accounts
    // by reference works because launch is used only while start() runs.
    const auto launch = [this, &accounts, run, pidFile](const QList<quint16> &numbers, QString *error) -> QProcess * {
        m_sipPort = numbers[0];
        m_tlsPort = numbers[1];
        if (!writeConfig(accounts, error))
            return nullptr;
        // A server stopped while it wrote its pid file leaves it empty, and kamailio refuses to start beside it.
        QFile::remove(pidFile);
        m_process = std::make_unique<EnvProcess::ChildProcess>();
        m_process->setWorkingDirectory(folder());
        // With merged channels standard error lands in the output file too, where the refusal to
        // bind is looked for.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(outputPath());
        // -DD keeps the main process in the foreground, so it stays our child; -E sends the log to
        // standard error.
        m_process->start(QStringLiteral("kamailio"),
                         {QStringLiteral("-f"), QDir(folder()).filePath(QStringLiteral("kamailio.cfg")), QStringLiteral("-DD"),
                          QStringLiteral("-E"), QStringLiteral("-P"), pidFile, QStringLiteral("-Y"), run});
        // This waits only for the program to be running; startOnOwnPorts waits for the ports.
        if (!m_process->waitForStarted(10000)) {
            *error = QStringLiteral("kamailio did not start: ") + m_process->errorString();
            return nullptr;
        }
        return m_process.get();
    };
    // The order must match numbers[0] and numbers[1] in launch.
    QList<EnvProcess::ServerPort> wanted{{ports.sip, true}, {ports.tls}};
    QString reason;
    // Kamailio ends when it cannot bind a port, saying so in its output (written anew at every start).
    if (!EnvProcess::startOnOwnPorts(
            wanted, launch, [this] { stop(); }, {outputPath(), "Address already in use", true}, 20000, &reason)) {
        // The ports named are those of the last launch. The reason and the output share one arg()
        // call, so a "%5" in the reason is not replaced.
        if (error) {
            *error = QStringLiteral("kamailio did not start listening on %1:%2/%3: %4\n%5")
                         .arg(QString::fromLatin1(Host))
                         .arg(m_sipPort)
                         .arg(m_tlsPort)
                         .arg(reason, EnvProcess::tail(outputPath()));
        }
        return false;
    }
    return true;
}

// Does nothing without a process, so start() and the destructor call it unconditionally. The reset
// invalidates the pointer process() gave out.
void KamailioServer::stop()
{
    if (!m_process)
        return;
    EnvProcess::stop(*m_process);
    m_process.reset();
}
