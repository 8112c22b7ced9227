/*
 * Keeps a live copy of the sound server's devices for the main thread. Once the connection is
 * ready, the watch subscribes to changes and asks for the defaults, the sinks and the sources. The
 * three replies fill m_building on libpulse's thread, and the last one has publish() queue the
 * result to the thread the object lives in, the sole writer of m_state. A failed or ended
 * connection is dropped, published as an unconnected state and tried again by timer, which leads
 * back to the same steps.
 */
#include "SoundServerWatch.h"

#include "Log.h"
#include "LogSite.h"
#include "PulseContext.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <pulse/pulseaudio.h>

namespace {

// How long the watch waits before it tries an absent or lost sound server again.
constexpr pa_usec_t RetryUsec = 5 * PA_USEC_PER_SEC;
// The SIP engine's device names: "<driver> <kind>: <the device's description>".
const QString EngineNameSeparator = QStringLiteral(": ");

QMutex g_watchMutex;
// Weak, so the watch ends with its last holder and the next acquire() makes a new one.
std::weak_ptr<SoundServerWatch> g_watch;

QString text(const char *utf8)
{
    // The copy matters: libpulse's info structures are valid only during the callback that
    // receives them.
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

void unref(pa_operation *operation)
{
    if (operation)
        pa_operation_unref(operation);
}

} // namespace

// Exact server names win over descriptions, and among sinks with the same description the first
// listed is taken.
QString SoundServerWatch::State::sinkNamed(const QString &deviceName) const
{
    if (deviceName.isEmpty())
        return {};
    for (const Device &sink : sinks) {
        if (sink.name == deviceName)
            return sink.name;
    }
    for (const Device &sink : sinks) {
        if (sink.description == deviceName)
            return sink.name;
    }
    // Reached only when the whole string matched nothing, so a description that itself contains ":
    // " has already had its chance. The first separator is the cut: in "drv out: Speakers" it is
    // at 7, and the text from 9 on, "Speakers", is compared.
    const int separator = int(deviceName.indexOf(EngineNameSeparator));
    if (separator < 0)
        return {};
    const QString description = deviceName.mid(separator + EngineNameSeparator.size());
    for (const Device &sink : sinks) {
        if (sink.description == description)
            return sink.name;
    }
    return {};
}

std::shared_ptr<SoundServerWatch> SoundServerWatch::acquire()
{
    // Held through construction, so two threads asking at once get the same watch.
    QMutexLocker lock(&g_watchMutex);
    if (auto watch = g_watch.lock())
        return watch;
    std::shared_ptr<SoundServerWatch> watch(new SoundServerWatch);
    g_watch = watch;
    return watch;
}

SoundServerWatch::State SoundServerWatch::current()
{
    QMutexLocker lock(&g_watchMutex);
    const auto watch = g_watch.lock();
    return watch ? watch->state() : State();
}

SoundServerWatch::SoundServerWatch()
{
    // publish() queues to the object's own thread. A watch first acquired on another thread must
    // therefore move before the loop starts, or its states would land in that thread's queue.
    if (QCoreApplication *application = QCoreApplication::instance(); application && thread() != application->thread())
        moveToThread(application->thread());
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) {
        TVX_LOG_WARNING("Cannot follow the sound server's devices: no event loop for it.");
        return;
    }
    pa_threaded_mainloop_set_name(m_loop, "Sound server");
    pa_threaded_mainloop_lock(m_loop);
    connectToServer();
    pa_threaded_mainloop_unlock(m_loop);
    if (pa_threaded_mainloop_start(m_loop) < 0) {
        TVX_LOG_WARNING("Cannot follow the sound server's devices: its thread does not start.");
        dropContext();
        pa_threaded_mainloop_free(m_loop);
        // Null tells the destructor that there is nothing left to lock or free.
        m_loop = nullptr;
    }
}

SoundServerWatch::~SoundServerWatch()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    dropContext();
    if (m_retry) {
        pa_threaded_mainloop_get_api(m_loop)->time_free(m_retry);
        m_retry = nullptr;
    }
    // Stopping joins the loop's thread, which needs the lock to finish a callback, so the lock is
    // given up first.
    pa_threaded_mainloop_unlock(m_loop);
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void SoundServerWatch::connectToServer()
{
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tolvanex device watch");
    if (!m_context) {
        retryLater();
        return;
    }
    pa_context_set_state_callback(m_context, &SoundServerWatch::contextStateChanged, this);
    // Never start a sound server of our own: follow the one the session has, when it has one.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContext();
        retryLater();
    }
}

void SoundServerWatch::dropContext()
{
    if (!m_context)
        return;
    releasePulseContext(m_context);
    // Replies still owed by the old connection never come.
    m_pendingQueries = 0;
    // With the count at zero too, the next connection's first query() starts at once; a leftover
    // count would leave it waiting for replies that never arrive.
    m_queryAgain = false;
}

void SoundServerWatch::retryLater()
{
    // At most one timer is pending, however many failures are reported for an attempt.
    if (m_retry)
        return;
    const auto retry = [](pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *userdata) {
        auto *self = static_cast<SoundServerWatch *>(userdata);
        api->time_free(event);
        // Cleared before connecting, because a failure there calls retryLater(), which does
        // nothing while m_retry is set.
        self->m_retry = nullptr;
        self->connectToServer();
    };
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_loop);
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, RetryUsec);
    m_retry = api->time_new(api, &when, retry, this);
}

void SoundServerWatch::contextStateChanged(pa_context *context, void *userdata)
{
    auto *self = static_cast<SoundServerWatch *>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        TVX_LOG_DEBUG("Following the sound server's devices.");
        self->m_wasConnected = true;
        self->m_hadServer = true;
        pa_context_set_subscribe_callback(
            context,
            [](pa_context *context, pa_subscription_event_type_t event, uint32_t index, void *userdata) {
                serverEvent(context, int(event), index, userdata);
            },
            self);
        // Subscribing before the first listing means that a change made while it runs causes
        // another query and is not missed.
        unref(pa_context_subscribe(
            context,
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        self->query();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        if (self->m_wasConnected)
            TVX_LOG_INFO("The sound server went away; its devices are followed again when it is back.");
        // Cleared at each loss, so failed retries don't log it again; m_hadServer stays set, so
        // they go on publishing away as true.
        self->m_wasConnected = false;
        self->dropContext();
        State gone;
        gone.away = self->m_hadServer;
        self->publish(gone);
        self->retryLater();
        break;
    }
    default:
        break;
    }
}

void SoundServerWatch::serverEvent(pa_context *, int event, uint32_t, void *userdata)
{
    // The mask strips the kind of change (new, changed, removed): each of them calls for a full
    // listing.
    switch (event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SINK:
    case PA_SUBSCRIPTION_EVENT_SOURCE:
    case PA_SUBSCRIPTION_EVENT_SERVER:
        static_cast<SoundServerWatch *>(userdata)->query();
        break;
    default:
        break;
    }
}

void SoundServerWatch::query()
{
    // A burst of events makes one more query after the one under way.
    if (m_pendingQueries > 0) {
        m_queryAgain = true;
        return;
    }
    // Starts empty, so devices that have gone don't linger from the listing before.
    m_building = State();
    m_building.connected = true;
    // Set before the requests are made, since one that fails at once is counted off in the loop
    // below.
    m_pendingQueries = 3;
    const auto serverInfo = [](pa_context *, const pa_server_info *info, void *userdata) {
        auto *self = static_cast<SoundServerWatch *>(userdata);
        if (info) {
            self->m_building.defaultSink = text(info->default_sink_name);
            self->m_building.defaultSource = text(info->default_source_name);
        }
        self->queryDone();
    };
    const auto sinkInfo = [](pa_context *, const pa_sink_info *info, int last, void *userdata) {
        auto *self = static_cast<SoundServerWatch *>(userdata);
        // Two sinks make three calls: two with last at 0, then one that ends the list. An error
        // also gives a nonzero last, so the count still goes down.
        if (last)
            self->queryDone();
        else if (info)
            self->m_building.sinks.append({text(info->name), text(info->description)});
    };
    const auto sourceInfo = [](pa_context *, const pa_source_info *info, int last, void *userdata) {
        auto *self = static_cast<SoundServerWatch *>(userdata);
        if (last)
            self->queryDone();
        else if (info)
            self->m_building.sources.append({text(info->name), text(info->description)});
    };
    pa_operation *operations[] = {pa_context_get_server_info(m_context, serverInfo, this),
                                  pa_context_get_sink_info_list(m_context, sinkInfo, this),
                                  pa_context_get_source_info_list(m_context, sourceInfo, this)};
    // Unreferencing doesn't cancel a request. A null operation will have no callback, so it is
    // counted here; otherwise the count would never reach zero and later queries would only set
    // m_queryAgain.
    for (pa_operation *operation : operations) {
        if (operation)
            pa_operation_unref(operation);
        else
            queryDone();
    }
}

void SoundServerWatch::queryDone()
{
    // The count goes 3, 2, 1 and publishes at 0; a call that comes after dropContext() reset it is
    // ignored.
    if (m_pendingQueries <= 0 || --m_pendingQueries > 0)
        return;
    publish(m_building);
    if (m_queryAgain) {
        m_queryAgain = false;
        query();
    }
}

void SoundServerWatch::publish(const State &state)
{
    // The state is captured by value, since m_building may be refilled before the main thread runs
    // this. Qt discards the queued call if the watch is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, state, site = TVX_LOG_SITE] {
            // Compared here because m_state belongs to this thread; repeated failed retries
            // publish equal states and emit nothing.
            if (state == m_state)
                return;
            m_state = state;
            site.logDebug("Sound server devices: default output '{}', default input '{}', {} outputs, {} inputs.",
                          state.defaultSink, state.defaultSource, state.sinks.size(), state.sources.size());
            emit changed();
        },
        Qt::QueuedConnection);
}
