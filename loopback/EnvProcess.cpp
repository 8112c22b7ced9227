#include "EnvProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// Outside any namespace, as Q_INIT_RESOURCE requires: the templates are compiled into this static library.
static void initLoopbackResources()
{
    Q_INIT_RESOURCE(loopback);
}

namespace EnvProcess {

ChildProcess::ChildProcess()
{
    connect(this, &QProcess::started, this, [this] { m_group = processId(); });
}

void ChildProcess::setupChildProcess()
{
    // A group of its own, so that stop() reaches the workers a server forks as well.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

quint16 freePort(bool udpToo)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        if (!udpToo)
            return port;
        QUdpSocket udp;
        if (udp.bind(QHostAddress(QHostAddress::LocalHost), port))
            return port;
    }
    return 0;
}

QString tail(const QString &path, int bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    if (f.size() > bytes)
        f.seek(f.size() - bytes);
    return QString::fromUtf8(f.readAll());
}

void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning) {
        // Workers that outlived their server.
        const auto *child = dynamic_cast<const ChildProcess *>(&process);
        if (child && child->group() > 0)
            ::kill(-pid_t(child->group()), SIGKILL);
        return;
    }
    const pid_t pid = pid_t(process.processId());
    const bool group = pid > 0 && ::getpgid(pid) == pid;
    const auto signal = [&](int number) { group ? ::kill(-pid, number) : ::kill(pid, number); };
    signal(SIGTERM);
    if (!process.waitForFinished(5000)) {
        signal(SIGKILL);
        process.waitForFinished(2000);
    }
    // Workers that outlived their server.
    if (group)
        ::kill(-pid, SIGKILL);
}

bool makeCertificate(const QString &certificate, const QString &key, const QString &altNames, QString *error)
{
    if (QFile::exists(certificate))
        return true;
    QDir().mkpath(QFileInfo(certificate).absolutePath());
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + altNames, QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificate});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl failed: ") + QString::fromUtf8(openssl.readAllStandardError());
        return false;
    }
    return true;
}

QString templatePath(const QString &name)
{
    static const bool initialised = (initLoopbackResources(), true);
    Q_UNUSED(initialised);
    return QStringLiteral(":/loopback/") + name;
}

QString serverFolder(const QString &folder, const QString &name, std::unique_ptr<QTemporaryDir> *temporary)
{
    if (folder.isEmpty()) {
        *temporary = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("tolvanex-%1-XXXXXX").arg(name)));
        return (*temporary)->path();
    }
    const QString path = QDir(folder).absolutePath();
    QDir().mkpath(path);
    return path;
}

} // namespace EnvProcess
