#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

// A user-mode PulseAudio daemon for a test, in a folder of its own, with null sinks and sources that pactl adds and
// removes as a person plugs devices in and out. Clients reach it through PULSE_SERVER, which start() sets for this
// process (and so for the sound stack made after it); the destructor stops the daemon and restores the variable.
class PulseAudioServer {
public:
    PulseAudioServer();
    ~PulseAudioServer();

    // Starts the daemon with one null sink (and its monitor source); false with error set when it does not answer.
    bool start(QString *error = nullptr);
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
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_savedServer;
    bool m_started = false;
};
