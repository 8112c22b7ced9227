#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

class QAudioFormat;

// Main thread: the sound system's outputs were listed anew, and differ (TVXSound::outputs()).
class TVXSoundOutputsNotifier : public QObject {
    Q_OBJECT

signals:
    void changed();
};

// A short PCM WAV sound played on one output device, once or in a loop. Main thread; the output itself runs on a
// thread of its own, so a sound server that is slow or has stopped answering never holds the caller.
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

    // Whether the sound system has an output device; nothing while that is not known yet. Learnt once per
    // process on the sound outputs' thread (a sound server may keep the asker waiting), which the first ask, or
    // the first play, starts. Without an output no sound makes a player: a play ends at once, and the sound
    // system's complaint, which it would repeat for every player, is logged once. Main thread.
    static std::optional<bool> hasOutput();
    // The sound system's output devices by name, its default one apart, as the sound outputs' thread last listed
    // them (the first ask starts the listing); nothing before. Qt's sound system is asked on that thread alone: it
    // drops a connection to a sound server that went on the thread that asked it first, under any output that
    // another thread is opening meanwhile. Main thread; the notifier's changed() tells of a listing that differs.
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
    class Output;

    TVXSound() = default;
    QAudioFormat format() const;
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
    // On the output's thread; deleted there.
    Output *m_output = nullptr;
    // Each start and stop: an end reported by an output started before is ignored.
    quint64 m_generation = 0;
    // The bytes the output has read, written on its thread.
    std::shared_ptr<std::atomic<qint64>> m_position = std::make_shared<std::atomic<qint64>>(0);
};
