#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class SoundServerPlayer;

// Main thread: the sound server's outputs were listed anew, and differ (TVXSound::outputs()).
class TVXSoundOutputsNotifier : public QObject {
    Q_OBJECT

signals:
    void changed();
};

// A short PCM WAV sound played on one output device of the sound server, once or in a loop. Main thread; the output
// itself runs on the sound server connection's thread, so a server that is slow or has stopped answering never holds
// the caller.
class TVXSound : public QObject {
    Q_OBJECT

public:
    // Loads a PCM WAV file; nullptr when it cannot be read.
    static std::unique_ptr<TVXSound> fromFile(const QString &path);
    ~TVXSound() override;
    // A PCM WAV file of 16-bit samples (little endian) at rate samples per second.
    static QByteArray wav(const QByteArray &samples, int rate, int channels = 1, quint16 format = 1);
    // Mono 16-bit samples (little endian) of a sine tone of frequency hertz (0: silence) for ms milliseconds at rate
    // samples per second, peaking at amplitude.
    static QByteArray tone(double frequency, int ms, int rate, int amplitude = 0);

    // A new sound with the same samples (not playing).
    std::unique_ptr<TVXSound> copy() const;

    // Whether the sound server has an output device; nothing while that is not known yet. Learnt once per process
    // from the server's first answer (the first ask, or the first sound made, starts it; nobody waits for it).
    // Without an output no sound plays: a play ends at once, and the want of one is logged once. Main thread.
    static std::optional<bool> hasOutput();
    // The sound server's outputs by name, its default one apart, as last listed (the first ask starts the listing);
    // nothing before. Main thread; the notifier's changed() tells of a listing that differs.
    struct Outputs {
        QString defaultDevice;
        QStringList devices;
        bool operator==(const Outputs &other) const { return defaultDevice == other.defaultDevice && devices == other.devices; }
    };
    static std::optional<Outputs> outputs();
    static TVXSoundOutputsNotifier *outputsNotifier();

    QString path() const { return m_path; }
    bool loops() const { return m_loops; }
    // From the next play() on.
    void setLoops(bool loops) { m_loops = loops; }
    // The output device's identifier; empty for the system's default output.
    QString outputDevice() const { return m_outputDevice; }
    // Moves a playing sound to the device; a playing sound whose output went away (its sound server restarted) opens
    // it again, also when the device is the same.
    void setOutputDevice(const QString &identifier);

    void play();
    void stop();
    bool isPlaying() const { return m_playing; }
    // Current time over duration; 0 when not playing or the duration is 0.
    double progress() const;
    // Seconds.
    double duration() const;

signals:
    // A play that came to its end (never for a looping sound); finishedPlaying is false when it was stopped.
    void didFinishPlaying(TVXSound *sound, bool finishedPlaying);

private:
    TVXSound();
    void startOutput();
    void onIdle(quint64 generation);

    QString m_path;
    int m_channels = 1;
    int m_sampleRate = 16000;
    int m_sampleSize = 16;
    QByteArray m_samples;
    bool m_loops = false;
    bool m_playing = false;
    // Playing, but its output ended without being told to: nothing is heard until it is opened again.
    bool m_outputLost = false;
    QString m_outputDevice;
    std::unique_ptr<SoundServerPlayer> m_player;
    // Each start and stop: an end reported by an output started before is ignored.
    quint64 m_generation = 0;
    // The bytes the output has read, written on its thread.
    std::shared_ptr<std::atomic<qint64>> m_position = std::make_shared<std::atomic<qint64>>(0);
};
