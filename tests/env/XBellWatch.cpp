/*
 * Counts the bell rings on a display: the constructor subscribes to the keyboard extension's bell
 * events, and rings() drains those that have arrived into a running total.
 */
#include "XBellWatch.h"

#include <QByteArray>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

XBellWatch::XBellWatch(const QString &display)
{
    const QByteArray name = display.toLocal8Bit();
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    int error = 0;
    int reason = 0;
    m_display = XkbOpenDisplay(name.isEmpty() ? nullptr : const_cast<char *>(name.constData()), &m_xkbEvent, &error, &major,
                               &minor, &reason);
    if (!m_display)
        return;
    XkbSelectEvents(m_display, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    // Waits until the server has taken the subscription, so that a ring made by another client
    // after this is counted.
    XSync(m_display, False);
}

XBellWatch::~XBellWatch()
{
    if (m_display)
        XCloseDisplay(m_display);
}

int XBellWatch::rings()
{
    if (!m_display)
        return m_rings;
    // The round trip brings in the events the server has already sent, so XPending sees them.
    XSync(m_display, False);
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        // The keyboard extension's events share one event type; the subtype tells a bell from the
        // others.
        if (event.type == m_xkbEvent && reinterpret_cast<XkbEvent *>(&event)->any.xkb_type == XkbBellNotify)
            ++m_rings;
    }
    return m_rings;
}
