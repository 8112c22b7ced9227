#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

struct pa_context;
struct pa_threaded_mainloop;
struct pa_time_event;

// The sound server's outputs and inputs and its default ones, followed through the server's change events (the
// PulseAudio protocol, which PipeWire's PulseAudio server speaks too). The connection runs on libpulse's own thread;
// each new state is handed to the main queue, where state() is read and changed() is emitted. Without a sound server
// the state stays unconnected and the watch tries again now and then; nobody waits for it.
class SoundServerWatch : public QObject {
    Q_OBJECT

public:
    struct Device {
        QString name;        // the server's name of the device ("alsa_output.pci-0000_00_1f.3.analog-stereo")
        QString description; // what the desktop shows ("Built-in Audio Analog Stereo")
        bool operator==(const Device &other) const { return name == other.name && description == other.description; }
    };
    struct State {
        bool connected = false;
        // A server that was connected has gone and is not back yet (it restarts): what it had is not known.
        bool away = false;
        QString defaultSink;
        QString defaultSource;
        QList<Device> sinks;
        QList<Device> sources;
        bool operator==(const State &other) const
        {
            return connected == other.connected && away == other.away && defaultSink == other.defaultSink &&
                   defaultSource == other.defaultSource && sinks == other.sinks && sources == other.sources;
        }
        bool operator!=(const State &other) const { return !(*this == other); }
        // The name of the output a device name stands for: an output's own name, its description, or the SIP
        // engine's name of it ("<driver> <kind>: <description>"); empty when none is present.
        QString sinkNamed(const QString &deviceName) const;
    };

    // The process's watch, shared while anyone holds it; made, and connected, when nobody does.
    static std::shared_ptr<SoundServerWatch> acquire();
    // The state of the process's watch on the main queue; unconnected when none runs.
    static State current();

    ~SoundServerWatch() override;

    // Main thread.
    State state() const { return m_state; }

signals:
    // Main thread: an output or input came, went or was renamed, or a default changed.
    void changed();

private:
    SoundServerWatch();

    // libpulse's thread, holding its lock.
    void connectToServer();
    void dropContext();
    void retryLater();
    void query();
    void queryDone();
    void publish(const State &state);

    static void contextStateChanged(pa_context *context, void *self);
    static void serverEvent(pa_context *context, int event, uint32_t index, void *self);

    // Main thread.
    State m_state;

    // libpulse's thread (and the constructor and destructor, with the loop stopped or locked).
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_time_event *m_retry = nullptr;
    State m_building;
    int m_pendingQueries = 0;
    bool m_queryAgain = false;
    bool m_wasConnected = false;
    bool m_hadServer = false;
};
