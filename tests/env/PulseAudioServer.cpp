/*
 * Runs a private pulseaudio daemon in a directory of its own and points this process at it through
 * PULSE_SERVER. start writes the configuration and launches the daemon; restart ends it and
 * launches it again from the same directory, so the address stays the same. Devices and streams
 * are managed by running pactl against that socket. The destructor ends the daemon and puts the
 * variable back.
 */
#include "PulseAudioServer.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <csignal>
#include <utility>

PulseAudioServer::PulseAudioServer() : m_savedServer(qgetenv("PULSE_SERVER"))
{
}

PulseAudioServer::~PulseAudioServer()
{
    terminate();
    // Only a successful start changed the variable. A null saved value means it was unset before,
    // so it is removed again and not set to an empty string.
    if (m_started)
        m_savedServer.isNull() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", m_savedServer);
}

// Tries to start the shared server once. A failure is remembered, and later calls return null with
// the same text without waiting again. The caller must not delete the result.
PulseAudioServer *PulseAudioServer::ofProcess(QString *error)
{
    static PulseAudioServer *server = nullptr;
    static QString failure;
    if (!server && failure.isEmpty()) {
        auto *started = new PulseAudioServer;
        if (started->start(&failure)) {
            server = started;
            // Stopped with the application object, while the event loop's objects are still there.
            qAddPostRoutine([] { delete std::exchange(server, nullptr); });
        } else {
            delete started;
        }
    }
    if (!server && error)
        *error = failure;
    return server;
}

void PulseAudioServer::terminate(Ending ending)
{
    // A process halted by SIGSTOP does not act on SIGTERM until it continues, so it is resumed
    // first.
    setStopped(false);
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    ending == Ending::Killed ? m_daemon.kill() : m_daemon.terminate();
    // A daemon that ignores the request for 5 s is killed, which bounds the whole wait at about 10
    // s.
    if (!m_daemon.waitForFinished(5000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
}

QString PulseAudioServer::serverAddress() const
{
    return QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("native"));
}

bool PulseAudioServer::start(QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why + QLatin1Char(' ') + QString::fromLocal8Bit(m_daemon.readAll());
        return false;
    };
    // No configuration of the machine's: the modules this server needs, anonymous access on its own socket.
    QFile config(m_dir.filePath(QStringLiteral("default.pa")));
    if (!config.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write the configuration"));
    // The null sink discards what is played, so no sound hardware is needed. module-always-sink
    // provides a sink when no other is left, for instance after the last device is removed. The
    // socket path must match serverAddress.
    config.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                                "load-module module-null-sink sink_name=speaker sink_properties=device.description=Speaker\n"
                                "load-module module-always-sink\n")
                     .arg(m_dir.filePath(QStringLiteral("native")))
                     .toUtf8());
    config.close();
    // The environment changes only after the daemon has answered, so a failed start leaves
    // PULSE_SERVER as it was.
    if (!launch(error))
        return false;
    qputenv("PULSE_SERVER", serverAddress().toUtf8());
    m_started = true;
    return true;
}

// Needs an earlier start, whose configuration file is read again. Devices added by addSink or
// addSource are lost, since they were loaded into the old daemon only.
bool PulseAudioServer::restart(QString *error, Ending ending)
{
    terminate(ending);
    return launch(error);
}

bool PulseAudioServer::launch(QString *error)
{
    // Adds what the daemon has printed so far to the reason; the channels are merged below, so its
    // log on stderr is included.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why + QLatin1Char(' ') + QString::fromLocal8Bit(m_daemon.readAll());
        return false;
    };
    // Home and runtime directories inside m_dir keep the daemon away from the user's own
    // PulseAudio settings and state.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // The daemon stays in the foreground so that QProcess holds its real process id, which
    // setStopped signals. It keeps running without clients and refuses their requests to exit.
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), m_dir.filePath(QStringLiteral("default.pa")),
                    QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"), QStringLiteral("--log-target=stderr")});
    if (!m_daemon.waitForStarted(10000))
        return fail(QStringLiteral("pulseaudio did not start"));
    // A started process may not listen yet, so pactl is asked until it succeeds. The wait also
    // ends when the daemon dies, and the second state check turns that case into a failure.
    if (!TestSupport::waitUntil(
            [&] { return pactl({QStringLiteral("info")}).has_value() || m_daemon.state() == QProcess::NotRunning; }, 20000) ||
        m_daemon.state() == QProcess::NotRunning)
        return fail(QStringLiteral("pulseaudio does not answer"));
    return true;
}

// A halted daemon keeps its socket open but answers nothing, so clients meet a hang and not a
// closed connection. The state check matters: without a process the id is 0, and kill with 0 would
// signal the caller's whole process group.
void PulseAudioServer::setStopped(bool stopped)
{
    if (m_daemon.state() != QProcess::NotRunning)
        ::kill(pid_t(m_daemon.processId()), stopped ? SIGSTOP : SIGCONT);
}

// Gives nothing when pactl cannot start, takes over 10 s, crashes or exits with an error; an empty
// string is a success without output. The address is set explicitly because launch calls this
// before start has set PULSE_SERVER.
std::optional<QString> PulseAudioServer::pactl(const QStringList &arguments) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), serverAddress());
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

int PulseAudioServer::addSink(const QString &name, const QString &description)
{
    const auto answer =
        pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=") + name,
               QStringLiteral("sink_properties=device.description=") + description});
    // pactl prints the index of the loaded module, so "23" and a newline become 23, the number
    // removeDevice takes; -1 means the load failed.
    return answer ? answer->trimmed().toInt() : -1;
}

int PulseAudioServer::addSource(const QString &name, const QString &description)
{
    const auto answer = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                               QStringLiteral("source_name=") + name, QStringLiteral("description=") + description});
    return answer ? answer->trimmed().toInt() : -1;
}

bool PulseAudioServer::removeDevice(int module)
{
    return pactl({QStringLiteral("unload-module"), QString::number(module)}).has_value();
}

// No value means pactl failed, an empty list that nothing is playing.
std::optional<QList<PulseAudioServer::Stream>> PulseAudioServer::playingStreams() const
{
    // "index<TAB>name<TAB>..." and "index<TAB>sink index<TAB>...".
    const auto sinks = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    const auto inputs = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!sinks || !inputs)
        return std::nullopt;
    // Sink index to sink name: the sink line "0<TAB>speaker" and the input line "5<TAB>0" together
    // give stream 5 on "speaker".
    QHash<QString, QString> names;
    for (const QString &line : sinks->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 2)
            names.insert(fields[0], fields[1]);
    }
    // The two lists come from separate calls, so an input may name a sink missing from the first;
    // its index then stands in for the name.
    QList<Stream> playing;
    for (const QString &line : inputs->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() >= 2)
            playing.append({fields[0].toInt(), names.value(fields[1], fields[1])});
    }
    return playing;
}
