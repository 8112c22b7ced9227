#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

// A user-mode PulseAudio daemon for a test, in a folder of its own (its socket, runtime and configuration folders: no
// other process's server is ever reached or shared), with null sinks and sources that pactl adds and removes as a
// person plugs devices in and out. Clients reach it through PULSE_SERVER, which start() sets for this process (and so
// for the sound stack made after it); the destructor stops the daemon and restores the variable.
class PulseAudioServer {
public:
    PulseAudioServer();
    ~PulseAudioServer();

    // The sound server of this test process: started on first use, at one address until the application object
    // goes. The sound stack keeps to the address it reached first, so a process's tests that play (and their repeated
    // runs) share this one rather than each starting a server of its own. Null with error set when it does not start.
    static PulseAudioServer *ofProcess(QString *error = nullptr);

    // Starts the daemon with one null sink (and its monitor source); false with error set when it does not answer.
    bool start(QString *error = nullptr);
    // How the daemon goes before it starts again: asked to stop, or killed at whatever it was doing (a crash).
    enum class Ending { Stopped, Killed };
    // Stops the daemon and starts it again at the same address with its first devices only, as a sound server
    // restarts under its clients; false with error set when it does not answer again.
    bool restart(QString *error = nullptr, Ending ending = Ending::Stopped);
    // "unix:<folder>/native"
    QString serverAddress() const;
    // Adds a null sink named name with that description (a speaker, and its monitor a microphone); answers the
    // module index for removeDevice().
    int addSink(const QString &name, const QString &description);
    // Adds a null source (a microphone) named name with that description.
    int addSource(const QString &name, const QString &description);
    bool removeDevice(int module);
    // Stops the daemon (SIGSTOP): a sound server that takes connections and never answers; false undoes it.
    void setStopped(bool stopped);
    // The clients' streams that play now: the server's index of each (growing with each new stream) and the name of
    // its sink; none when pactl fails.
    struct Stream {
        int index;
        QString sink;
    };
    std::optional<QList<Stream>> playingStreams() const;
    // Runs pactl against this server; answers its output, or none when it fails.
    std::optional<QString> pactl(const QStringList &arguments) const;

private:
    // Starts the daemon on the configuration written by start() and waits until it answers.
    bool launch(QString *error);
    void terminate(Ending ending = Ending::Stopped);

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_savedServer;
    bool m_started = false;
};
