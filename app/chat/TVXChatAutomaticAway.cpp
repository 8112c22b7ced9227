/*
 * Keeps four reasons for being away as flags and turns their combination into presence stanzas.
 * The two timers and the reports from outside set the flags through the four flag setters, which
 * each end in updateAutomaticAway. That method compares the wanted state with m_automaticAway and
 * with the last presence sent, and sends only when something has to change. presenceSent keeps
 * that last presence current through the controller's signal.
 */
#include "TVXChatAutomaticAway.h"

#include "ICalendarReader.h"
#include "Settings.h"
#include "TVXChatWindowController.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QXmppElement.h>

namespace {

constexpr const char *OnInactivityKey = "AutomaticAwayOnInactivity";
constexpr const char *OnScreensaverKey = "AutomaticAwayOnScreensaver";
constexpr const char *OnScreenLockKey = "AutomaticAwayOnScreenLock";
constexpr const char *OnCalendarEventKey = "AutomaticAwayOnCalendarEvent";
constexpr const char *InactivityDurationKey = "AutomaticAwayInactivityDuration";
constexpr const char *AwayMessageKey = "AutomaticAwayMessage";
constexpr const char *CalendarFileKey = "AutomaticAwayCalendarFile";
// The user's return is noticed with a delay of up to one interval.
constexpr int IdlePollMs = 5000;

} // namespace

// Takes over the last presence sent, because the presenceSent signal reports only later ones; an
// away set by hand before this object existed is thus known at the first update.
TVXChatAutomaticAway::TVXChatAutomaticAway(TVXChatWindowController *controller, QObject *parent)
    : QObject(parent), m_controller(controller), m_settings(controller->settings()), m_idleSource(&sessionIdleTime),
      m_lastSent(controller->lastSentPresence())
{
    connect(controller, &TVXChatWindowController::presenceSent, this, &TVXChatAutomaticAway::presenceSent);
    m_idleTimer.setInterval(IdlePollMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &TVXChatAutomaticAway::checkIdleTime);
    if (setting(OnInactivityKey))
        m_idleTimer.start();
    // Single shot and started again after each check, so the wait is computed anew from the
    // controller's clock and does not drift away from the full minute.
    m_calendarTimer.setSingleShot(true);
    connect(&m_calendarTimer, &QTimer::timeout, this, [this] {
        checkCalendarEvents();
        startCalendarTimer();
    });
    if (setting(OnCalendarEventKey))
        startCalendarTimer();
    connect(m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(OnInactivityKey)) {
            if (setting(OnInactivityKey)) {
                m_idleTimer.start();
            } else {
                m_idleTimer.stop();
                setInactive(false);
            }
        } else if (key == QLatin1String(OnScreensaverKey) && !setting(OnScreensaverKey)) {
            setScreensaverEnabled(false);
        } else if (key == QLatin1String(OnScreenLockKey) && !setting(OnScreenLockKey)) {
            setScreenLocked(false);
        } else if (key == QLatin1String(OnCalendarEventKey)) {
            if (setting(OnCalendarEventKey)) {
                if (!m_calendarTimer.isActive())
                    startCalendarTimer();
            } else {
                m_calendarTimer.stop();
                setCalendarEvent(false);
            }
        }
    });
}

bool TVXChatAutomaticAway::setting(const char *key) const
{
    return m_settings->boolForKey(QString::fromLatin1(key));
}

std::optional<qint64> TVXChatAutomaticAway::firstIdleTime(std::initializer_list<IdleSource> sources)
{
    // Sources behind the first one that answers are not called.
    for (const IdleSource &source : sources)
        if (source)
            if (std::optional<qint64> idle = source())
                return idle;
    return std::nullopt;
}

std::optional<qint64> TVXChatAutomaticAway::sessionIdleTime()
{
    // The lambda supplies the default argument of x11IdleTime, which a plain function pointer
    // would lose.
    return firstIdleTime({&dbusIdleTime, [] { return x11IdleTime(); }});
}

std::optional<qint64> TVXChatAutomaticAway::dbusIdleTime()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
    // Blocks the calling thread for up to 1000 ms. An error or a reply of another type is invalid
    // and lets the next source try.
    QDBusReply<uint> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    if (!reply.isValid())
        return std::nullopt;
    return qint64(reply.value());
}

void TVXChatAutomaticAway::checkIdleTime()
{
    // An unknown idle time changes nothing: m_inactive keeps its last value.
    const std::optional<qint64> idle = m_idleSource ? m_idleSource() : std::nullopt;
    if (!idle)
        return;
    // 0 minutes: every input is followed at once by inactivity.
    const qint64 minutes = qMax<qint64>(0, m_settings->integerForKey(QString::fromLatin1(InactivityDurationKey)));
    // With 10 minutes the threshold is 600000 ms, and an idle time of exactly that already counts.
    // A negative setting was raised to 0 above.
    setInactive(*idle >= minutes * 60 * 1000);
}

void TVXChatAutomaticAway::startCalendarTimer()
{
    // At the next full minute.
    const QDateTime now = m_controller->now();
    // The time is cut to its minute first: 10:15:42 becomes 10:15:00 and then 10:16:00, which is
    // 18 seconds ahead.
    const QDateTime next = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(60);
    // At 10:15:59.900 the remaining 100 ms are raised to 1000, so the timer cannot fire in quick
    // succession around the full minute.
    m_calendarTimer.start(int(qBound<qint64>(1000, now.msecsTo(next), 60000)));
}

void TVXChatAutomaticAway::checkCalendarEvents()
{
    QFile file(m_settings->stringForKey(QString::fromLatin1(CalendarFileKey)));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly))
        return;
    const auto state =
        ICalendarReader::calendarEventState(ICalendarReader::read(file.read(ICalendarReader::MaxBytes)), m_controller->now());
    // No state means neither a start nor the last end is near, so the flag stays as it was, as it
    // does when the file cannot be opened.
    if (state)
        setCalendarEvent(*state);
}

// Stores the flag whether or not its rule is on; updateAutomaticAway weighs it with the setting.
// The three setters below do the same.
void TVXChatAutomaticAway::setInactive(bool inactive)
{
    m_inactive = inactive;
    updateAutomaticAway();
}

void TVXChatAutomaticAway::setScreensaverEnabled(bool enabled)
{
    m_screensaver = enabled;
    updateAutomaticAway();
}

void TVXChatAutomaticAway::setScreenLocked(bool locked)
{
    m_locked = locked;
    updateAutomaticAway();
}

void TVXChatAutomaticAway::setCalendarEvent(bool event)
{
    m_calendarEvent = event;
    updateAutomaticAway();
}

void TVXChatAutomaticAway::presenceDidChange(const QString &)
{
    // With the mark gone, the end of the reason finds nothing to take back and sends nothing.
    m_automaticAway = false;
}

void TVXChatAutomaticAway::presenceSent(const QXmppPresence &presence)
{
    m_lastSent = presence;
}

void TVXChatAutomaticAway::updateAutomaticAway()
{
    const bool inactivity = setting(OnInactivityKey), screensaver = setting(OnScreensaverKey), lock = setting(OnScreenLockKey),
               calendar = setting(OnCalendarEventKey);
    if (!inactivity && !screensaver && !lock && !calendar)
        return;
    const bool away =
        (inactivity && m_inactive) || (screensaver && m_screensaver) || (lock && m_locked) || (calendar && m_calendarEvent);
    const bool lastIsAway =
        m_lastSent && m_lastSent->type() == QXmppPresence::Available && m_lastSent->availableStatusType() == QXmppPresence::Away;
    // Leaves m_automaticAway false when the away was set by hand, so the end of the reason does
    // not end that away.
    if (away && lastIsAway)
        return;
    // The idle poll arrives here every five seconds, mostly with the same answer; this keeps the
    // repeats off the stream.
    if (away == m_automaticAway)
        return;
    // Recorded before the authentication check, so without a login the change is noted but no
    // stanza goes out.
    m_automaticAway = away;
    if (!m_controller->isAuthenticated())
        return;
    if (away) {
        QXmppPresence presence;
        presence.setAvailableStatusType(QXmppPresence::Away);
        if (m_settings->contains(QString::fromLatin1(AwayMessageKey))) {
            const QString text = m_settings->stringForKey(QString::fromLatin1(AwayMessageKey));
            presence.setStatusText(text);
            // QXmpp leaves an empty status text out; an empty message is still sent as an empty status.
            if (text.isEmpty()) {
                QXmppElement status;
                status.setTagName(QStringLiteral("status"));
                presence.setExtensions({status});
            }
        }
        m_controller->sendPresence(presence);
        return;
    }
    const bool lastIsAvailable = m_lastSent && m_lastSent->type() == QXmppPresence::Available &&
                                 m_lastSent->availableStatusType() == QXmppPresence::Online;
    // A default QXmppPresence is available without a status text, so it takes back both the away
    // and its message.
    if (!lastIsAvailable)
        m_controller->sendPresence(QXmppPresence());
}
