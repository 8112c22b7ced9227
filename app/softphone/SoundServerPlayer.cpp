/*
 * Plays raw samples through PulseAudio. One Loop per process owns the event thread, the server
 * connection and the list of players, and each player has at most one current stream. start()
 * opens a stream if the connection is ready, or else asks for a connection and waits for
 * connectionReady(). The server then requests data through the write callback, and the outcome
 * goes to the listener as Finished or Lost with the generation given to start(). Library callbacks
 * run on the loop's thread with its lock held, which is why calls from outside take a Locker.
 */
#include "SoundServerPlayer.h"

#include "Log.h"
#include "PulseContext.h"

#include <QCoreApplication>
#include <algorithm>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <vector>

namespace {

// What a stream keeps queued on the server: short, so the bytes written are about the bytes heard.
constexpr pa_usec_t BufferUsec = 200 * PA_USEC_PER_MSEC;

// -1 while not known, else whether the sound server has an output.
std::atomic_int g_hasOutput{-1};

// Guards g_outputs separately from the loop's lock, so outputs() can read the last listing without
// holding up the sound thread.
std::mutex g_outputsMutex;
std::optional<TVXSound::Outputs> g_outputs;

// An unset g_outputs differs from any listing, so the first one is announced even when it is
// empty; later ones only when they differ. Queuing makes the signal go out on the notifier's own
// thread instead of the loop's, where listings arrive.
void publishOutputs(const TVXSound::Outputs &outputs)
{
    {
        const std::lock_guard<std::mutex> lock(g_outputsMutex);
        if (g_outputs == outputs)
            return;
        g_outputs = outputs;
    }
    QMetaObject::invokeMethod(TVXSound::outputsNotifier(), &TVXSoundOutputsNotifier::changed, Qt::QueuedConnection);
}

void sayNoOutput()
{
    TVX_LOG_INFO("No sound output: no sound server answers or it has no output device. Ring tones and alert sounds are "
                 "not played.");
}

// Null becomes an empty string, which listed() reads as no default device.
QString text(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// A stream given up while the server still creates it: it can only be disconnected once created. It frees itself.
void orphanStateChanged(pa_stream *stream, void *)
{
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        // Disconnecting leads to the TERMINATED state, which brings this callback round again to
        // release the stream.
        pa_stream_disconnect(stream);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        break;
    default:
        break;
    }
}

} // namespace

// The process's connection to the sound server for sounds, on libpulse's threaded loop, and the players it serves.
// Connects on first use and again when a player starts after the server went; its first answer says whether sounds
// can play at all. Its thread and connection end with the application object.
class SoundServerPlayer::Loop {
public:
    // Made on first use and never deleted: players may still be used or destroyed after end(), and
    // they must find an object whose m_ended tells them so.
    static Loop *instance()
    {
        static Loop *loop = new Loop;
        return loop;
    }

    // Holds the loop's lock; nothing once the loop has ended (main thread).
    class Locker {
    public:
        // m_ended and m_loop are read before any lock is held, so this belongs on the thread where
        // end() changes them.
        explicit Locker(Loop *loop) : m_loop(loop->m_ended ? nullptr : loop->m_loop)
        {
            if (m_loop)
                pa_threaded_mainloop_lock(m_loop);
        }
        ~Locker()
        {
            if (m_loop)
                pa_threaded_mainloop_unlock(m_loop);
        }
        explicit operator bool() const { return m_loop; }
        Locker(const Locker &) = delete;
        Locker &operator=(const Locker &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

    // Under the lock.
    void add(SoundServerPlayer *player) { m_players.push_back(player); }
    void remove(SoundServerPlayer *player)
    {
        m_players.erase(std::remove(m_players.begin(), m_players.end(), player), m_players.end());
    }
    // The connection when it is ready, else null.
    pa_context *context() const { return m_ready ? m_context : nullptr; }
    // Connects unless a connection is there or under way.
    void connect()
    {
        // failed() clears m_context, so the next start() after the server went gets past this test
        // and connects afresh.
        if (m_context || m_ended)
            return;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tolvanex sounds");
        if (!m_context) {
            failed();
            return;
        }
        pa_context_set_state_callback(m_context, &Loop::contextStateChanged, this);
        // The session's sound server, never one started for us. A failure may have been told to the state callback.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && m_context)
            failed();
    }

private:
    Loop()
    {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop) {
            pa_threaded_mainloop_set_name(m_loop, "Sound output");
            if (pa_threaded_mainloop_start(m_loop) < 0) {
                pa_threaded_mainloop_free(m_loop);
                m_loop = nullptr;
            }
        }
        // With m_ended set from the start, every Locker is empty and start() goes straight to
        // noServer().
        if (!m_loop) {
            TVX_LOG_WARNING("Cannot play sounds: no event loop for the sound server.");
            m_ended = true;
            g_hasOutput = 0;
            return;
        }
        // Ended while the event loop's objects are still there; a later sound plays nothing.
        qAddPostRoutine([] { instance()->end(); });
        // The loop's thread is already running, and a state callback could otherwise come in the
        // middle of connect().
        pa_threaded_mainloop_lock(m_loop);
        connect();
        pa_threaded_mainloop_unlock(m_loop);
    }

    void end()
    {
        if (m_ended)
            return;
        // Streams go before the connection they belong to, both under the lock. The stop has to
        // wait until the lock is released, because it joins the loop's thread, which needs that
        // lock to finish. Listeners are told nothing here.
        pa_threaded_mainloop_lock(m_loop);
        for (SoundServerPlayer *player : m_players) {
            player->dropStream();
            player->m_wanted = false;
        }
        dropContext();
        pa_threaded_mainloop_unlock(m_loop);
        m_ended = true;
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }

    void dropContext()
    {
        m_ready = false;
        // Queries of a released connection never answer. Left at 2, the count would make
        // listOutputs() put off every listing on the next connection.
        m_pendingQueries = 0;
        m_queryAgain = false;
        // Streams given up while being created end with it.
        releasePulseContext(m_context);
    }

    // The connection could not be made, or went: every stream with it.
    void failed()
    {
        // True only when the very first attempt fails with nothing known yet. Waiting players then
        // end as if played, instead of reporting a lost output. g_hasOutput stays 0 afterwards,
        // since listed() fills in only an unknown value, and start() no longer tries to connect.
        const bool noServer = !m_wasReady && g_hasOutput < 0;
        if (noServer) {
            sayNoOutput();
            g_hasOutput = 0;
            publishOutputs({});
        } else if (m_ready) {
            TVX_LOG_DEBUG("The sound server went away: the sounds playing on it have stopped.");
        }
        // Players let go of their streams before the connection is released below.
        for (SoundServerPlayer *player : m_players)
            noServer ? player->noServer() : player->connectionLost();
        dropContext();
    }

    static void contextStateChanged(pa_context *context, void *userdata)
    {
        auto *self = static_cast<Loop *>(userdata);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            self->m_ready = true;
            self->m_wasReady = true;
            pa_context_set_subscribe_callback(
                context,
                [](pa_context *, pa_subscription_event_type_t event, uint32_t, void *userdata) {
                    // The event packs what changed and how it changed into one number. The mask
                    // keeps the first part, so a sink added, altered or removed is treated alike.
                    const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                    if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER)
                        static_cast<Loop *>(userdata)->listOutputs();
                },
                self);
            if (pa_operation *operation = pa_context_subscribe(
                    context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr))
                pa_operation_unref(operation);
            // Asked for after subscribing, so a change made in between brings an event and is not
            // missed.
            self->listOutputs();
            for (SoundServerPlayer *player : self->m_players)
                player->connectionReady();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->failed();
            break;
        default:
            break;
        }
    }

    // The server's outputs and its default one; a burst of changes makes one more listing after the one under way.
    void listOutputs()
    {
        if (m_pendingQueries > 0) {
            m_queryAgain = true;
            return;
        }
        m_listing = {};
        // Two answers are due: the server's information and the end of the sink list. A query that
        // could not be sent is counted as answered below, so the count still reaches zero and the
        // listing is published.
        m_pendingQueries = 2;
        const auto serverInfo = [](pa_context *, const pa_server_info *info, void *userdata) {
            auto *self = static_cast<Loop *>(userdata);
            if (info)
                self->m_listing.defaultDevice = text(info->default_sink_name);
            self->listed();
        };
        const auto sinkInfo = [](pa_context *, const pa_sink_info *info, int last, void *userdata) {
            auto *self = static_cast<Loop *>(userdata);
            // Nonzero once, after the last sink or on an error, so the list counts as a single
            // answer however many sinks it has.
            if (last)
                self->listed();
            else if (info)
                self->m_listing.devices.append(text(info->name));
        };
        for (pa_operation *operation : {pa_context_get_server_info(m_context, serverInfo, this),
                                        pa_context_get_sink_info_list(m_context, sinkInfo, this)}) {
            if (operation)
                pa_operation_unref(operation);
            else
                listed();
        }
    }
    void listed()
    {
        // The first test covers a count that dropContext() has already reset.
        if (m_pendingQueries <= 0 || --m_pendingQueries > 0)
            return;
        // Only the first listing settles whether there is an output; later ones just update what
        // outputs() returns.
        if (g_hasOutput < 0) {
            const bool available = !m_listing.defaultDevice.isEmpty() || !m_listing.devices.isEmpty();
            if (available)
                TVX_LOG_DEBUG("Sounds play on '{}'", m_listing.defaultDevice);
            else
                sayNoOutput();
            g_hasOutput = available ? 1 : 0;
        }
        publishOutputs(m_listing);
        if (m_queryAgain) {
            m_queryAgain = false;
            listOutputs();
        }
    }

    // Main thread.
    bool m_ended = false;
    pa_threaded_mainloop *m_loop = nullptr;

    // Under the lock.
    pa_context *m_context = nullptr;
    // Cleared with the connection, so context() gives null until the next one is ready.
    bool m_ready = false;
    // Stays set once a connection has worked, so that a later failure counts as a server that went
    // away, not as none being there.
    bool m_wasReady = false;
    // Not owned: a player adds itself on construction and must take itself out before it is gone.
    std::vector<SoundServerPlayer *> m_players;
    TVXSound::Outputs m_listing;
    int m_pendingQueries = 0;
    bool m_queryAgain = false;

    friend class SoundServerPlayer;
};

// A 16-bit stereo frame has 4 bytes, so 1003 bytes of samples are cut to 1000. The max() keeps a
// format with no channels or sample size from dividing by zero.
SoundServerPlayer::SoundServerPlayer(const QByteArray &samples, Format format, const QString &path,
                                     std::shared_ptr<std::atomic<qint64>> position, Listener listener)
    // Whole frames only: the server takes nothing else.
    : m_samples(samples.left(samples.size() - samples.size() % std::max(1, format.channels * format.sampleSize / 8))),
      m_format(format), m_path(path), m_position(std::move(position)), m_listener(std::move(listener)), m_loop(Loop::instance())
{
    if (const Loop::Locker lock(m_loop); lock)
        m_loop->add(this);
}

SoundServerPlayer::~SoundServerPlayer()
{
    // Under the lock no callback can be running on this player. Dropping the stream ends those of
    // the stream, and leaving the list ends the calls from the loop.
    if (const Loop::Locker lock(m_loop); lock) {
        dropStream();
        m_loop->remove(this);
    }
}

std::optional<bool> SoundServerPlayer::hasOutput()
{
    // Called for its effect: the first use starts connecting. Until a listing or a failure has
    // come in, the answer is nothing.
    Loop::instance();
    const int known = g_hasOutput;
    return known < 0 ? std::nullopt : std::optional<bool>(known == 1);
}

std::optional<TVXSound::Outputs> SoundServerPlayer::outputs()
{
    Loop::instance();
    const std::lock_guard<std::mutex> lock(g_outputsMutex);
    return g_outputs;
}

void SoundServerPlayer::start(const QString &device, quint64 generation, bool loops)
{
    const Loop::Locker lock(m_loop);
    // A sound still playing is replaced without an event; the new generation lets the listener
    // tell its events from those of the earlier start.
    dropStream();
    m_device = device;
    m_generation = generation;
    m_loops = loops;
    m_at = 0;
    m_position->store(0);
    m_wanted = true;
    // m_wanted must be set by now, or noServer() would return without telling the listener. Empty
    // samples have to stop here: in a loop, write() would go round endlessly on chunks of 0 bytes.
    if (!lock || g_hasOutput == 0 || m_samples.isEmpty()) {
        noServer();
        return;
    }
    if (m_loop->context())
        open();
    else
        m_loop->connect();
}

void SoundServerPlayer::stop()
{
    const Loop::Locker lock(m_loop);
    // Without this, connectionReady() would still open a stream for a sound stopped while
    // connecting. The listener gets no event for a stop.
    m_wanted = false;
    dropStream();
}

void SoundServerPlayer::open()
{
    pa_context *context = m_loop->context();
    if (!context)
        return;
    pa_sample_spec sampleSpec;
    // Any size other than 8 is taken as signed 16-bit little-endian, so the samples must be in one
    // of these two forms.
    sampleSpec.format = m_format.sampleSize == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleSpec.rate = uint32_t(m_format.sampleRate);
    sampleSpec.channels = uint8_t(m_format.channels);
    m_stream = pa_stream_new(context, "Tolvanex sound", &sampleSpec, nullptr);
    if (!m_stream) {
        TVX_LOG_DEBUG("Sound {} cannot play: {}", m_path, pa_strerror(pa_context_errno(context)));
        lost();
        return;
    }
    pa_stream_set_state_callback(m_stream, &SoundServerPlayer::streamStateChanged, this);
    pa_stream_set_write_callback(m_stream, &SoundServerPlayer::streamWritable, this);
    pa_buffer_attr buffer;
    buffer.maxlength = uint32_t(-1);
    // At 44100 Hz in 16-bit stereo, 200 ms are 8820 frames or 35280 bytes. The fields set to -1
    // are left for the server to choose.
    buffer.tlength = uint32_t(pa_usec_to_bytes(BufferUsec, &sampleSpec));
    buffer.prebuf = uint32_t(-1);
    buffer.minreq = uint32_t(-1);
    buffer.fragsize = uint32_t(-1);
    const QByteArray device = m_device.toUtf8();
    if (pa_stream_connect_playback(m_stream, m_device.isEmpty() ? nullptr : device.constData(), &buffer, PA_STREAM_ADJUST_LATENCY,
                                   nullptr, nullptr) < 0) {
        TVX_LOG_DEBUG("Sound {} cannot play: {}", m_path, pa_strerror(pa_context_errno(context)));
        dropStream();
        lost();
    }
}

void SoundServerPlayer::lost()
{
    // Cleared before the listener is told, so that a start() made from the listener is not undone.
    m_wanted = false;
    tell(Event::Lost);
}

// Lets go of the stream without an event. m_stream is emptied before anything is done to the
// stream, so a callback that still names it no longer matches and returns.
void SoundServerPlayer::dropStream()
{
    if (m_drain) {
        // Cancelled so that streamDrained() does not come later with this player as its user data.
        pa_operation_cancel(m_drain);
        pa_operation_unref(m_drain);
        m_drain = nullptr;
    }
    if (!m_stream)
        return;
    pa_stream *stream = std::exchange(m_stream, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_CREATING:
        // Returns without the unref below: orphanStateChanged() takes over the reference and drops
        // it when the stream ends.
        pa_stream_set_state_callback(stream, &orphanStateChanged, nullptr);
        return;
    case PA_STREAM_READY:
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        break;
    default:
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        break;
    }
    pa_stream_unref(stream);
}

void SoundServerPlayer::write(size_t bytes)
{
    const auto size = size_t(m_samples.size());
    // With 1000 bytes of samples, m_at at 900 and 400 requested, a single play writes the last 100
    // and drains. A loop writes 100, wraps to 0 and writes 300 more. The wrap keeps m_at below
    // size, so a loop's chunk is never empty.
    while (bytes > 0 && (m_loops || size_t(m_at) < size)) {
        const size_t chunk = std::min(bytes, size - size_t(m_at));
        // Copied by the server's library. A connection that has just gone fails here, and says so to the callbacks.
        if (pa_stream_write(m_stream, m_samples.constData() + m_at, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= chunk;
        m_at += qint64(chunk);
        if (m_loops && size_t(m_at) == size)
            m_at = 0;
    }
    // Counts bytes handed to the server, which run ahead of the sound heard by about what is
    // queued there.
    m_position->store(m_at);
    // The end of the data is not the end of the sound: the drain reports when the queued rest has
    // played. The m_drain test keeps a further write request from starting a second one.
    if (!m_loops && size_t(m_at) == size && !m_drain)
        m_drain = pa_stream_drain(m_stream, &SoundServerPlayer::streamDrained, this);
}

void SoundServerPlayer::connectionReady()
{
    // Called on all players when the connection comes up; only those with a start() still pending
    // open a stream.
    if (m_wanted && !m_stream)
        open();
}

void SoundServerPlayer::connectionLost()
{
    dropStream();
    if (m_wanted) {
        TVX_LOG_DEBUG("Sound {} has lost its output", m_path);
        lost();
    }
}

void SoundServerPlayer::noServer()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    // Nothing can play it: it ends at once (a loop stays silent until stopped).
    if (!m_loops)
        tell(Event::Finished);
}

// Stream events reach the listener on the loop's thread, with its lock held. From start() it is
// called on the caller's thread, so Finished can arrive before start() returns.
void SoundServerPlayer::tell(Event event)
{
    if (m_listener)
        m_listener(event, m_generation);
}

void SoundServerPlayer::streamStateChanged(pa_stream *stream, void *userdata)
{
    auto *self = static_cast<SoundServerPlayer *>(userdata);
    if (stream != self->m_stream)
        return;
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_FAILED: {
        // Read first, because the context is reached through the stream that dropStream() gives
        // up.
        const int error = pa_context_errno(pa_stream_get_context(stream));
        self->dropStream();
        // A named device that is missing is replaced by the default one without an event. Clearing
        // m_device lets this happen only once per start(), so a second failure ends as Lost.
        if (error == PA_ERR_NOENTITY && !self->m_device.isEmpty()) {
            TVX_LOG_DEBUG("Sound {} plays on the default output: '{}' is not there", self->m_path, self->m_device);
            self->m_device.clear();
            self->open();
            return;
        }
        TVX_LOG_DEBUG("Sound {} has lost its output: {}", self->m_path, pa_strerror(error));
        self->lost();
        break;
    }
    case PA_STREAM_TERMINATED:
        // Ended by the server.
        TVX_LOG_DEBUG("Sound {} has lost its output", self->m_path);
        self->dropStream();
        self->lost();
        break;
    default:
        break;
    }
}

void SoundServerPlayer::streamWritable(pa_stream *stream, size_t bytes, void *userdata)
{
    auto *self = static_cast<SoundServerPlayer *>(userdata);
    if (stream == self->m_stream)
        self->write(bytes);
}

void SoundServerPlayer::streamDrained(pa_stream *stream, int success, void *userdata)
{
    auto *self = static_cast<SoundServerPlayer *>(userdata);
    if (stream != self->m_stream)
        return;
    // Released before dropStream(), which would otherwise cancel an operation that has already
    // finished.
    pa_operation_unref(std::exchange(self->m_drain, nullptr));
    // A drain cut short by the stream's end: its state says so.
    if (!success)
        return;
    // Played: it leaves the server.
    self->dropStream();
    self->m_wanted = false;
    self->tell(Event::Finished);
}
