#pragma once

#include <QObject>
#include <QTimer>
#include <QXmppPresence.h>
#include <functional>
#include <optional>

class Settings;
class TVXChatWindowController;

// Puts the user's chat presence to "away" while a reason lasts (no input for AutomaticAwayInactivityDuration
// minutes, the screensaver, the locked screen, an event of the user's iCalendar file), each under its own setting, and back to
// available when it ends. A manual "away" is never overridden or ended; a manual choice during an automatic away
// means its end sends nothing.
//
// The session's idle time comes from the idle source, polled while the inactivity rule is on: by default
// org.freedesktop.ScreenSaver's GetSessionIdleTime on the session bus, and where the bus has no such service the
// X11 screensaver extension of the display. The shell reports the screensaver and lock. Main thread; made by the chat controller
// after each authentication.
class TVXChatAutomaticAway : public QObject {
    Q_OBJECT
public:
    // Idle time of the session in milliseconds, or none when unknown.
    using IdleSource = std::function<std::optional<qint64>()>;

    TVXChatAutomaticAway(TVXChatWindowController *controller, QObject *parent = nullptr);

    void setIdleSource(IdleSource source) { m_idleSource = std::move(source); }
    // D-Bus first, then X11.
    static std::optional<qint64> sessionIdleTime();
    static std::optional<qint64> dbusIdleTime();
    // The idle time the X server's screensaver extension reports for display (DISPLAY when empty); none without a
    // display or the extension. The connection is kept open for the next polls of the same display.
    static std::optional<qint64> x11IdleTime(const QByteArray &display = {});
    // The first source that knows the idle time.
    static std::optional<qint64> firstIdleTime(std::initializer_list<IdleSource> sources);

    bool isInactive() const { return m_inactive; }
    bool isAutomaticAway() const { return m_automaticAway; }
    void setInactive(bool inactive);
    void setScreensaverEnabled(bool enabled);
    void setScreenLocked(bool locked);
    void setCalendarEvent(bool event);
    // The user chose a presence by hand.
    void presenceDidChange(const QString &chatPresence);
    // Reads the idle source once (the poll timer calls it).
    void checkIdleTime();
    // Reads the calendar file (the setting AutomaticAwayCalendarFile, an .ics file) at the controller's now (the
    // calendar timer calls it at every full minute).
    void checkCalendarEvents();

private:
    void updateAutomaticAway();
    void presenceSent(const QXmppPresence &presence);
    bool setting(const char *key) const;

    TVXChatWindowController *m_controller;
    Settings *m_settings;
    IdleSource m_idleSource;
    QTimer m_idleTimer;
    QTimer m_calendarTimer;
    void startCalendarTimer();
    bool m_inactive = false;
    bool m_screensaver = false;
    bool m_locked = false;
    bool m_calendarEvent = false;
    bool m_automaticAway = false;
    std::optional<QXmppPresence> m_lastSent;
};
