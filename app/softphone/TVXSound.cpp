#include "TVXSound.h"

#include "Log.h"
#include "SoundServerPlayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>
#include <cmath>
#include <mutex>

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
// The sound system's own complaints ("PulseAudioService: ..."), which Qt's sound classes elsewhere in the program repeat
// for every player that cannot reach the sound server: into the log at debug level. What they mean is said once, by
// the sound server's first answer. Everything else goes on to the handler that was there before.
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

} // namespace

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

TVXSound::TVXSound() = default;

// The player goes first: no event of it comes after.
TVXSound::~TVXSound() = default;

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
    return SoundServerPlayer::hasOutput();
}

std::optional<TVXSound::Outputs> TVXSound::outputs()
{
    filterSoundSystemMessages();
    return SoundServerPlayer::outputs();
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
    if (m_player)
        m_player->stop();
    emit didFinishPlaying(this, false);
}

void TVXSound::startOutput()
{
    if (!m_player) {
        // Events come on the player's thread: handed to this sound's, which drops those of a sound gone meanwhile.
        auto listener = [this](SoundServerPlayer::Event event, quint64 generation) {
            QMetaObject::invokeMethod(
                this,
                [this, event, generation] {
                    if (event == SoundServerPlayer::Event::Finished)
                        onIdle(generation);
                    else if (m_playing && generation == m_generation)
                        m_outputLost = true;
                },
                Qt::QueuedConnection);
        };
        m_player = std::make_unique<SoundServerPlayer>(
            m_samples, SoundServerPlayer::Format{m_channels, m_sampleRate, m_sampleSize}, m_path, m_position, listener);
    }
    m_outputLost = false;
    m_position->store(0);
    m_player->start(m_outputDevice, ++m_generation, m_loops);
}

void TVXSound::onIdle(quint64 generation)
{
    if (!m_playing || generation != m_generation)
        return;
    m_playing = false;
    emit didFinishPlaying(this, true);
}
