#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <functional>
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

// Called with every port a server's start picks, before the server binds it; tests set it to take a port first, as
// another process can. Empty by default.
void setPortPickedHook(std::function<void(quint16)> hook);

// A port a server listens on: TCP, and UDP too with udpToo. Zero: any free one.
struct ServerPort {
    quint16 number = 0;
    bool udpToo = false;
};

// Who holds a port on 127.0.0.1 (a listening TCP socket, or a bound UDP one with udp): the processes of group, another
// process, or nobody. Another process's socket on the port wins: then the port is not the group's alone.
enum class PortHolder { Nobody, Group, Other };
PortHolder portHolder(quint16 port, bool udp, qint64 group);

// What a server's start does once its ports are picked: writes its configuration for them and starts it, returning
// its process (a ChildProcess, so its group holds its workers too), or null with error set.
using ServerLaunch = std::function<QProcess *(const QList<quint16> &ports, QString *error)>;

// A server's log as far as its start goes: the line it writes when it cannot bind a port, and whether every start
// writes the log anew (else the server appends to it).
struct ServerLog {
    QString path;
    QByteArray refusal;
    bool startsAfresh = false;
};

// Starts a loopback server on ports of its own: picks the free ones asked for (distinct), launches it, and waits until
// the processes of its group hold every port and no other process holds any of them. A picked port that another
// process took between the probe and the server's bind (it holds the port, or the server's log says refusal after
// this start) is no port of the server's: the server is stopped and launched again on newly picked ports. A fixed
// port (number given) is not changed: another process holding it is an error. On success ports hold the numbers; on
// failure returns false with error set (the server stopped).
bool startOnOwnPorts(QList<ServerPort> &ports, const ServerLaunch &launch, const std::function<void()> &stop,
                     const ServerLog &log, int timeoutMs, QString *error);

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
