#include "TVXSound.h"

#include "Log.h"

#include <QAudioDeviceInfo>
#include <QAudioOutput>
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace {

quint32 u32(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

quint16 u16(const QByteArray &data, int at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

// Sounds are short: a larger file is not one. The format's numbers stay where a sound device reads them (and
// where their product, the bytes per second, cannot overflow).
constexpr qint64 MaximumFileBytes = 32 * 1024 * 1024;
constexpr int MaximumChannels = 8;
constexpr int MaximumSampleRate = 384000;
// How often, and how long, an output waits for the sound system to list the device it is to play on.
constexpr int DeviceLookupIntervalMs = 50;
constexpr int DeviceLookups = 60;
// How long an output that cannot be opened is tried again: the sound system connects to a sound server that has come
// back on its own, some seconds after it (every 3 s while it is away).
constexpr int ReopenWindowMs = 10000;

// The sound outputs' thread: starting an output waits for the sound server (for ever, when it has stopped
// answering), so every output is made, started, stopped and dropped there. Made on first use; stopped when the
// application object goes, unless it is stuck in the sound server (then it is left to the end of the process).
QThread *outputThread()
{
    static QThread *thread = nullptr;
    if (!thread) {
        thread = new QThread;
        thread->setObjectName(QStringLiteral("Sound output"));
        thread->start();
        qAddPostRoutine([] {
            QThread *ending = std::exchange(thread, nullptr);
            ending->quit();
            if (ending->wait(2000))
                delete ending;
            else
                TVX_LOG_WARNING("The sound output's thread did not end.");
        });
    }
    return thread;
}

// The sound system's own complaints ("PulseAudioService: ..."), which it repeats for every player that cannot reach
// the sound server: into the log at debug level. What they mean is said once, by the output probe. Everything else
// goes on to the handler that was there before.
QtMessageHandler g_previousMessageHandler = nullptr;

void soundSystemMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("PulseAudioService:"))) {
        TVX_LOG_DEBUG("Sound system: {}", message);
        return;
    }
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
}

void filterSoundSystemMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { g_previousMessageHandler = qInstallMessageHandler(soundSystemMessage); });
}

// -1 while not known, else whether there is an output.
std::atomic_int g_hasOutput{-1};

// The outputs as last listed on the outputs' thread.
std::mutex g_outputsMutex;
std::optional<TVXSound::Outputs> g_outputs;

// On the outputs' thread: lists the sound system's outputs, and tells the main thread when they differ from the last
// listing.
void listOutputs(const QAudioDeviceInfo &defaultDevice)
{
    TVXSound::Outputs outputs;
    outputs.defaultDevice = defaultDevice.isNull() ? QString() : defaultDevice.deviceName();
    for (const QAudioDeviceInfo &device : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput))
        outputs.devices.append(device.deviceName());
    {
        const std::lock_guard<std::mutex> lock(g_outputsMutex);
        if (g_outputs == outputs)
            return;
        g_outputs = outputs;
    }
    QMetaObject::invokeMethod(TVXSound::outputsNotifier(), &TVXSoundOutputsNotifier::changed, Qt::QueuedConnection);
}

// On the outputs' thread: whether the sound system has an output device, asked once per process.
bool probeOutput()
{
    filterSoundSystemMessages();
    static const bool available = [] {
        const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
        listOutputs(device);
        if (device.isNull())
            TVX_LOG_INFO("No sound output: no sound server answers or it has no output device. Ring tones and alert "
                         "sounds are not played.");
        else
            TVX_LOG_DEBUG("Sounds play on '{}'", device.deviceName());
        g_hasOutput = device.isNull() ? 0 : 1;
        return !device.isNull();
    }();
    return available;
}

// A buffer that tells the main thread how far the output has read.
class PositionBuffer : public QBuffer {
public:
    explicit PositionBuffer(std::shared_ptr<std::atomic<qint64>> position) : m_position(std::move(position)) {}

protected:
    qint64 readData(char *data, qint64 size) override
    {
        const qint64 read = QBuffer::readData(data, size);
        m_position->store(pos() + std::max<qint64>(read, 0));
        return read;
    }

private:
    std::shared_ptr<std::atomic<qint64>> m_position;
};

// A looping sound's samples without end: at their end the output reads them again from the start, in the stream it
// has open (a stream opened per round could be under way when the sound server goes, and the sound system then waits
// for it for ever). Tells the main thread how far into the samples the output has read.
class LoopingSamples : public QIODevice {
public:
    LoopingSamples(const QByteArray &samples, std::shared_ptr<std::atomic<qint64>> position)
        : m_samples(samples), m_position(std::move(position))
    {
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 size) override
    {
        qint64 read = 0;
        while (read < size && !m_samples.isEmpty()) {
            const qint64 chunk = std::min<qint64>(size - read, m_samples.size() - m_at);
            std::memcpy(data + read, m_samples.constData() + m_at, size_t(chunk));
            read += chunk;
            m_at = (m_at + chunk) % m_samples.size();
        }
        m_position->store(m_at);
        return read;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_samples;
    std::shared_ptr<std::atomic<qint64>> m_position;
    qint64 m_at = 0;
};

} // namespace

// One sound's output, on the outputs' thread; idle() when it has played the samples to their end. The sound's
// commands reach it through post().
class TVXSound::Output : public QObject {
    Q_OBJECT
public:
    Output(const QByteArray &samples, const QAudioFormat &format, const QString &path,
           std::shared_ptr<std::atomic<qint64>> position)
        : m_samples(samples), m_format(format), m_path(path), m_position(std::move(position)), m_lookup(new QTimer(this))
    {
        m_lookup->setSingleShot(true);
        m_lookup->setInterval(DeviceLookupIntervalMs);
        QObject::connect(m_lookup, &QTimer::timeout, this, [this] { run([this] { open(); }); });
    }

    // From the sound's thread: runs command on the outputs' thread, after the commands posted before.
    static void post(Output *output, std::function<void()> command)
    {
        QMetaObject::invokeMethod(
            output, [output, command = std::move(command)]() mutable { output->run(std::move(command)); }, Qt::QueuedConnection);
    }
    // Stops and deletes the output once the commands under way have run.
    void drop()
    {
        stop();
        m_dropped = true;
    }

    // A new output on the named device (the default when absent), from the start; a looping one plays until stopped.
    void start(const QString &deviceName, quint64 generation, bool loops)
    {
        stop();
        m_generation = generation;
        m_loops = loops;
        if (!probeOutput()) {
            // Nothing can play it: it ends at once (a loop stays silent until stopped).
            if (!loops)
                emit idle(generation);
            return;
        }
        m_deviceName = deviceName;
        m_lookups = 0;
        m_reopens = 0;
        open();
    }
    // Opens the output on the named device once the sound system lists it.
    void open()
    {
        QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
        listOutputs(device);
        if (!m_deviceName.isEmpty()) {
            bool found = false;
            for (const QAudioDeviceInfo &candidate : QAudioDeviceInfo::availableDevices(QAudio::AudioOutput)) {
                if (candidate.deviceName() == m_deviceName) {
                    device = candidate;
                    found = true;
                }
            }
            if (!found && m_lookups < DeviceLookups) {
                // The sound system follows the sound server on a connection of its own, which may not have seen yet
                // the output that was just chosen.
                ++m_lookups;
                m_lookup->start();
                return;
            }
            if (!found)
                TVX_LOG_DEBUG("Sound {} plays on the default output: '{}' is not there", m_path, m_deviceName);
        }
        if (m_loops) {
            m_buffer = std::make_unique<LoopingSamples>(m_samples, m_position);
            m_buffer->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        } else {
            auto buffer = std::make_unique<PositionBuffer>(m_position);
            buffer->setData(m_samples);
            buffer->open(QIODevice::ReadOnly);
            m_buffer = std::move(buffer);
        }
        m_output = std::make_unique<QAudioOutput>(device, m_format);
        QObject::connect(m_output.get(), &QAudioOutput::stateChanged, this, [this](QAudio::State state) {
            if (m_starting)
                return;
            // A looping output is idle only when it was not fed in time (a busy machine): it plays on as it is fed.
            if (state == QAudio::IdleState && !m_loops)
                emit idle(m_generation);
            else if (state == QAudio::StoppedState && m_output->error() != QAudio::NoError)
                outputLost(); // its sound server went away
        });
        startOutput();
    }
    void stop()
    {
        m_lookup->stop();
        if (m_output)
            m_output->stop();
        // The output before the buffer it reads.
        m_output.reset();
        m_buffer.reset();
        m_position->store(0);
    }

signals:
    void idle(quint64 generation);
    // The output ended without being told to (its sound server went away) or could not be opened: nothing plays
    // until the sound starts again.
    void lost(quint64 generation);

private:
    void startOutput()
    {
        m_starting = true;
        m_output->start(m_buffer.get());
        m_starting = false;
        if (m_output->state() != QAudio::StoppedState)
            return;
        // Not opened: with no sound server connected yet (one that has just come back), tried again for a while.
        m_output.reset();
        m_buffer.reset();
        if (m_reopens++ < ReopenWindowMs / DeviceLookupIntervalMs) {
            m_lookup->start();
            return;
        }
        TVX_LOG_DEBUG("Sound {} cannot play on '{}'", m_path, m_deviceName);
        outputLost();
    }
    void outputLost()
    {
        TVX_LOG_DEBUG("Sound {} has lost its output", m_path);
        emit lost(m_generation);
    }

    // Dropping an output lets the sound system run this thread's events, the sound's next command among them: a
    // command that comes while another runs waits for it to end.
    void run(std::function<void()> command)
    {
        m_commands.push_back(std::move(command));
        if (m_running)
            return;
        m_running = true;
        while (!m_commands.empty()) {
            const std::function<void()> next = std::move(m_commands.front());
            m_commands.pop_front();
            next();
        }
        m_running = false;
        if (m_dropped)
            delete this;
    }

    const QByteArray m_samples;
    const QAudioFormat m_format;
    const QString m_path;
    std::shared_ptr<std::atomic<qint64>> m_position;
    quint64 m_generation = 0;
    QString m_deviceName;
    int m_lookups = 0;
    int m_reopens = 0;
    bool m_loops = false;
    bool m_starting = false;
    QTimer *m_lookup;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QIODevice> m_buffer;
    std::deque<std::function<void()>> m_commands;
    bool m_running = false;
    bool m_dropped = false;
};

std::unique_ptr<TVXSound> TVXSound::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaximumFileBytes)
        return nullptr;
    // Read what the file holds: a read of the largest size allocates it whatever the file's size.
    const QByteArray data = file.read(file.size());
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE")
        return nullptr;
    std::unique_ptr<TVXSound> sound(new TVXSound);
    sound->m_path = path;
    bool haveFormat = false;
    // Walk the chunks; sizes are checked against the file so a bad header cannot read past it.
    for (qint64 at = 12; at + 8 <= data.size();) {
        const QByteArray id = data.mid(int(at), 4);
        const qint64 size = u32(data, int(at) + 4);
        const qint64 body = at + 8;
        if (body + size > data.size())
            break;
        if (id == "fmt " && size >= 16) {
            if (u16(data, int(body)) != 1)
                return nullptr; // PCM only
            sound->m_channels = u16(data, int(body) + 2);
            sound->m_sampleRate = int(u32(data, int(body) + 4));
            sound->m_sampleSize = u16(data, int(body) + 14);
            haveFormat = sound->m_channels > 0 && sound->m_channels <= MaximumChannels && sound->m_sampleRate > 0 &&
                         sound->m_sampleRate <= MaximumSampleRate && (sound->m_sampleSize == 8 || sound->m_sampleSize == 16);
        } else if (id == "data") {
            sound->m_samples = data.mid(int(body), int(size));
        }
        at = body + size + (size & 1);
    }
    if (!haveFormat || sound->m_samples.isEmpty())
        return nullptr;
    return sound;
}

TVXSound::~TVXSound()
{
    if (m_output) {
        Output *output = m_output;
        Output::post(output, [output] { output->drop(); });
    }
}

QByteArray TVXSound::wav(const QByteArray &samples, int rate, int channels, quint16 format)
{
    QByteArray out("RIFF");
    auto put32 = [&](quint32 v) {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char *>(&v), 4);
    };
    auto put16 = [&](quint16 v) {
        v = qToLittleEndian(v);
        out.append(reinterpret_cast<const char *>(&v), 2);
    };
    put32(quint32(36 + samples.size()));
    out.append("WAVEfmt ");
    put32(16);
    put16(format);
    put16(quint16(channels));
    put32(quint32(rate));
    put32(quint32(rate * channels * 2));
    put16(quint16(channels * 2));
    put16(16);
    out.append("data");
    put32(quint32(samples.size()));
    return out + samples;
}

QByteArray TVXSound::tone(double frequency, int ms, int rate, int amplitude)
{
    const qint64 count = qint64(rate) * ms / 1000;
    QByteArray samples(int(count * 2), '\0');
    for (qint64 i = 0; frequency > 0 && i < count; ++i)
        qToLittleEndian<qint16>(qint16(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate)), samples.data() + 2 * i);
    return samples;
}

std::optional<bool> TVXSound::hasOutput()
{
    filterSoundSystemMessages();
    static std::once_flag once;
    std::call_once(once, [] {
        auto *probe = new QObject;
        probe->moveToThread(outputThread());
        QMetaObject::invokeMethod(
            probe,
            [probe] {
                probeOutput();
                delete probe;
            },
            Qt::QueuedConnection);
    });
    const int known = g_hasOutput;
    return known < 0 ? std::nullopt : std::optional<bool>(known == 1);
}

std::optional<TVXSound::Outputs> TVXSound::outputs()
{
    hasOutput();
    const std::lock_guard<std::mutex> lock(g_outputsMutex);
    return g_outputs;
}

TVXSoundOutputsNotifier *TVXSound::outputsNotifier()
{
    static TVXSoundOutputsNotifier *notifier = [] {
        auto *made = new TVXSoundOutputsNotifier;
        if (QCoreApplication *application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        return made;
    }();
    return notifier;
}

std::unique_ptr<TVXSound> TVXSound::copy() const
{
    std::unique_ptr<TVXSound> sound(new TVXSound);
    sound->m_path = m_path;
    sound->m_channels = m_channels;
    sound->m_sampleRate = m_sampleRate;
    sound->m_sampleSize = m_sampleSize;
    sound->m_samples = m_samples;
    sound->m_loops = m_loops;
    sound->m_outputDevice = m_outputDevice;
    return sound;
}

double TVXSound::duration() const
{
    const int bytesPerSecond = m_sampleRate * m_channels * m_sampleSize / 8;
    return bytesPerSecond ? double(m_samples.size()) / bytesPerSecond : 0;
}

double TVXSound::progress() const
{
    if (!m_playing || m_samples.isEmpty())
        return 0;
    return double(m_position->load()) / m_samples.size();
}

void TVXSound::setOutputDevice(const QString &identifier)
{
    // A sound that lost its output opens it again, also on the same device.
    if (identifier == m_outputDevice && !m_outputLost)
        return;
    m_outputDevice = identifier;
    if (m_playing)
        startOutput();
}

void TVXSound::play()
{
    m_playing = true;
    startOutput();
}

void TVXSound::stop()
{
    if (!m_playing)
        return;
    m_playing = false;
    m_outputLost = false;
    ++m_generation;
    if (Output *output = m_output)
        Output::post(output, [output] { output->stop(); });
    emit didFinishPlaying(this, false);
}

QAudioFormat TVXSound::format() const
{
    QAudioFormat format;
    format.setChannelCount(m_channels);
    format.setSampleRate(m_sampleRate);
    format.setSampleSize(m_sampleSize);
    format.setCodec(QStringLiteral("audio/pcm"));
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setSampleType(m_sampleSize == 8 ? QAudioFormat::UnSignedInt : QAudioFormat::SignedInt);
    return format;
}

void TVXSound::startOutput()
{
    if (!m_output) {
        m_output = new Output(m_samples, format(), m_path, m_position);
        m_output->moveToThread(outputThread());
        connect(m_output, &Output::idle, this, &TVXSound::onIdle);
        connect(m_output, &Output::lost, this, [this](quint64 generation) {
            if (m_playing && generation == m_generation)
                m_outputLost = true;
        });
    }
    m_outputLost = false;
    const quint64 generation = ++m_generation;
    m_position->store(0);
    Output *output = m_output;
    Output::post(output,
                 [output, device = m_outputDevice, generation, loops = m_loops] { output->start(device, generation, loops); });
}

void TVXSound::onIdle(quint64 generation)
{
    if (!m_playing || generation != m_generation)
        return;
    m_playing = false;
    // An output that has played its sound stays open on the sound server, idle: it is closed.
    Output *output = m_output;
    Output::post(output, [output] { output->stop(); });
    emit didFinishPlaying(this, true);
}

#include "TVXSound.moc"
