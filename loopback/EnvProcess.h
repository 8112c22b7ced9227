#pragma once

#include <QProcess>
#include <QString>
#include <memory>

class QTemporaryDir;

// Helpers shared by the loopback servers.
namespace EnvProcess {

// A child process that receives SIGTERM when this process dies, however it dies. It leads a process group of its
// own, whose id stays known after it ended: workers it forked may outlive it.
class ChildProcess : public QProcess {
public:
    ChildProcess();
    qint64 group() const { return m_group; }

protected:
    void setupChildProcess() override;

private:
    qint64 m_group = 0;
};

// A loopback port that is free for TCP (and, with udpToo, for UDP) right now.
quint16 freePort(bool udpToo = false);

// The last bytes of a text file, or empty when it cannot be read.
QString tail(const QString &path, int bytes = 3000);

// Terminates process (then kills it when it does not end) and waits for it; a ChildProcess's workers go with it,
// also when it ended before.
void stop(QProcess &process);

// Makes a self-signed certificate for "localhost" (with the given extra subject alternative names) at certificate
// and key unless certificate exists.
bool makeCertificate(const QString &certificate, const QString &key, const QString &altNames, QString *error);

// The path of a config template of this library (compiled in): prosody.cfg.lua.in, kamailio.cfg.in, kamailio-tls.cfg.in.
QString templatePath(const QString &name);

// A server's folder: folder made absolute and created, or, when empty, a fresh temporary folder named after name
// that temporary owns.
QString serverFolder(const QString &folder, const QString &name, std::unique_ptr<QTemporaryDir> *temporary);

} // namespace EnvProcess
