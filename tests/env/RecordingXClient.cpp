/*
 * Opens one X connection, maps windows that take the keyboard focus, and turns the key, button and
 * motion events queued for them into records. start() adds to m_windows and m_screens in step, so
 * a window's index in one finds its screen in the other. Nothing is read in the background:
 * events() drains the queue through read(), and waitFor() asks events() again until the condition
 * holds or time is out.
 */
#include "RecordingXClient.h"

#include "TestSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

RecordingXClient::RecordingXClient(const QString &display)
{
    m_display = XOpenDisplay(display.toLocal8Bit().constData());
}

RecordingXClient::~RecordingXClient()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool RecordingXClient::start(int screen, const QRect &rect)
{
    if (!m_display || screen >= ScreenCount(m_display))
        return false;
    XSetWindowAttributes attributes{};
    // No window manager gets to move, frame or hold back the window.
    attributes.override_redirect = True;
    attributes.event_mask =
        KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
    attributes.background_pixel = BlackPixel(m_display, screen);
    const Window window = XCreateWindow(m_display, RootWindow(m_display, screen), rect.x(), rect.y(), unsigned(rect.width()),
                                        unsigned(rect.height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWEventMask | CWBackPixel, &attributes);
    XMapRaised(m_display, window);
    XEvent event;
    // X refuses the focus to a window that is not viewable (BadMatch), so the map must have
    // happened first. Only structure events are taken here; input stays queued for read().
    do
        XWindowEvent(m_display, window, StructureNotifyMask, &event);
    while (event.type != MapNotify);
    XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
    // After this round trip the server has handled the focus request, so keys posted once start()
    // returns come after it.
    XSync(m_display, False);
    m_windows.append(window);
    m_screens.append(screen);
    return true;
}

void RecordingXClient::read()
{
    if (!m_display)
        return;
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        const int index = int(m_windows.indexOf(event.xany.window));
        Event recorded;
        recorded.type = event.type;
        recorded.screen = index < 0 ? 0 : m_screens.at(index);
        switch (event.type) {
        case KeyPress:
        case KeyRelease: {
            recorded.detail = event.xkey.keycode;
            recorded.state = event.xkey.state;
            recorded.root = QPoint(event.xkey.x_root, event.xkey.y_root);
            // The map as it is now: a key the poster mapped for a while is still mapped when read promptly.
            int perKeycode = 0;
            KeySym *map = XGetKeyboardMapping(m_display, KeyCode(event.xkey.keycode), 1, &perKeycode);
            if (map) {
                // With Shift held, a key mapped to a and A records A; one whose second entry is
                // NoSymbol records its first. Other modifiers do not change the level.
                const int level = (event.xkey.state & ShiftMask) && perKeycode > 1 && map[1] != NoSymbol ? 1 : 0;
                recorded.keysym = map[level];
                XFree(map);
            }
            break;
        }
        case ButtonPress:
        case ButtonRelease:
            recorded.detail = event.xbutton.button;
            recorded.state = event.xbutton.state;
            recorded.root = QPoint(event.xbutton.x_root, event.xbutton.y_root);
            break;
        case MotionNotify:
            recorded.state = event.xmotion.state;
            recorded.root = QPoint(event.xmotion.x_root, event.xmotion.y_root);
            break;
        default:
            // Goes on with the while loop, so MapNotify and the like leave no record.
            continue;
        }
        m_events.append(recorded);
    }
}

const QList<RecordingXClient::Event> &RecordingXClient::events()
{
    read();
    return m_events;
}

bool RecordingXClient::waitFor(const std::function<bool(const QList<Event> &)> &condition, int timeoutMs)
{
    return TestSupport::waitUntil([&] { return condition(events()); }, timeoutMs);
}
