#include "KamailioServer.h"

#include "EnvProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace {

// A string literal of Kamailio's config language.
QString cfgString(const QString &s)
{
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

QString readFile(const QString &path)
{
    QFile in(path);
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

} // namespace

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
    config.replace(QStringLiteral("@BASE@"), base)
        .replace(QStringLiteral("@DEBUG@"), debug)
        .replace(QStringLiteral("@SIP_PORT@"), QString::number(m_sipPort))
        .replace(QStringLiteral("@TLS_PORT@"), QString::number(m_tlsPort))
        .replace(QStringLiteral("@ACCOUNTS@"), accountLines);
    tls.replace(QStringLiteral("@BASE@"), base);
    return writeFile(QDir(base).filePath(QStringLiteral("kamailio.cfg")), config, error) &&
           writeFile(QDir(base).filePath(QStringLiteral("tls.cfg")), tls, error);
}

bool KamailioServer::waitUntilListening(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!isRunning())
            return false;
        QTcpSocket sip;
        QTcpSocket tls;
        sip.connectToHost(QString::fromLatin1(Host), m_sipPort);
        tls.connectToHost(QString::fromLatin1(Host), m_tlsPort);
        if (sip.waitForConnected(200) && tls.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    return false;
}

bool KamailioServer::start(const QList<Account> &accounts, QString *error, Ports ports)
{
    stop();
    m_sipPort = ports.sip ? ports.sip : EnvProcess::freePort(true);
    m_tlsPort = ports.tls;
    while (m_tlsPort == 0 || m_tlsPort == m_sipPort)
        m_tlsPort = EnvProcess::freePort();
    const QString certs = QDir(folder()).filePath(QStringLiteral("certs"));
    if (!EnvProcess::makeCertificate(certificatePath(), QDir(certs).filePath(QStringLiteral("localhost.key")),
                                     QStringLiteral("DNS:localhost,IP:127.0.0.1"), error) ||
        !writeConfig(accounts, error))
        return false;
    const QString run = QDir(folder()).filePath(QStringLiteral("run"));
    QDir().mkpath(run);

    m_process = std::make_unique<EnvProcess::ChildProcess>();
    m_process->setWorkingDirectory(folder());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(outputPath());
    m_process->start(QStringLiteral("kamailio"), {QStringLiteral("-f"), QDir(folder()).filePath(QStringLiteral("kamailio.cfg")),
                                                  QStringLiteral("-DD"), QStringLiteral("-E"), QStringLiteral("-P"),
                                                  QDir(run).filePath(QStringLiteral("kamailio.pid")), QStringLiteral("-Y"), run});
    if (!m_process->waitForStarted(10000) || !waitUntilListening(20000)) {
        if (error) {
            *error = QStringLiteral("kamailio did not start listening on %1:%2/%3\n%4")
                         .arg(QString::fromLatin1(Host))
                         .arg(m_sipPort)
                         .arg(m_tlsPort)
                         .arg(EnvProcess::tail(outputPath()));
        }
        stop();
        return false;
    }
    return true;
}

void KamailioServer::stop()
{
    if (!m_process)
        return;
    EnvProcess::stop(*m_process);
    m_process.reset();
}
