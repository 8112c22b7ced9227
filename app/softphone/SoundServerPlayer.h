#pragma once

#include "TVXSound.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

struct pa_operation;
struct pa_stream;

// One sound's samples played on the sound server, once or in a loop, in a playback stream of its own. The process
// speaks to the server over one connection, on libpulse's threaded loop, made on first use and ended with the
// application object. Every libpulse call is made under the loop's lock: the loop holds it while it runs its
// callbacks, never while it waits for the server, so a server that stalls holds no caller. A server that goes at any
// point (while a stream opens, is written or drains) drops the connection and every stream; the next start connects
// again.
//
// Made, started, stopped and dropped on the main thread. The listener is called on the loop's thread with its lock
// held (it may only hand the event on); never after the player is dropped.
class SoundServerPlayer {
public:
    enum class Event {
        // Played to its end (never for a loop); the stream stays open until stop().
        Finished,
        // The stream ended without being told to, or could not open: nothing plays until the next start().
        Lost,
    };
    using Listener = std::function<void(Event event, quint64 generation)>;
    struct Format {
        int channels = 1;
        int sampleRate = 16000;
        int sampleSize = 16; // 8 (unsigned) or 16 (signed, little endian)
    };

    // position: the bytes of samples written so far (into one round of a loop).
    SoundServerPlayer(const QByteArray &samples, Format format, const QString &path,
                      std::shared_ptr<std::atomic<qint64>> position, Listener listener);
    ~SoundServerPlayer();
    SoundServerPlayer(const SoundServerPlayer &) = delete;
    SoundServerPlayer &operator=(const SoundServerPlayer &) = delete;

    // A new stream on the named output (the default one when empty or not there), from the start; the events it
    // causes carry generation. Without a sound server at the process's first ask, a sound that does not loop finishes
    // at once and a loop stays silent.
    void start(const QString &device, quint64 generation, bool loops);
    void stop();

    // Whether the sound server has an output; nothing while the first ask is under way (it starts it). Learnt once
    // per process. Any thread.
    static std::optional<bool> hasOutput();
    // The server's outputs as last listed; nothing before the first listing. Any thread. TVXSound's notifier tells of
    // a listing that differs.
    static std::optional<TVXSound::Outputs> outputs();

private:
    class Loop;
    friend class Loop;

    // The loop's thread, or the main thread holding the lock.
    void open();
    void lost();
    void dropStream();
    void write(size_t bytes);
    void connectionReady();
    void connectionLost();
    void noServer();
    void tell(Event event);

    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamWritable(pa_stream *stream, size_t bytes, void *self);
    static void streamDrained(pa_stream *stream, int success, void *self);

    const QByteArray m_samples;
    const Format m_format;
    const QString m_path;
    const std::shared_ptr<std::atomic<qint64>> m_position;
    const Listener m_listener;
    // The process's loop; its connection and thread end with the application object, the loop itself never.
    Loop *const m_loop;

    // Under the loop's lock.
    pa_stream *m_stream = nullptr;
    pa_operation *m_drain = nullptr;
    QString m_device;
    quint64 m_generation = 0;
    qint64 m_at = 0;
    bool m_loops = false;
    // Started and not stopped, lost or finished: opens when the connection is ready.
    bool m_wanted = false;
};
