/*
 * Owns the system tray selection of an X screen, takes in the icon that asks to dock, and works
 * that icon and its menu with XTest input. Two connections split the work: m_trayDisplay holds the
 * tray window and is read from the Qt event loop, while m_display asks the server about windows
 * and sends the input. start() claims the tray, readEvents() hands dock requests to dock(), which
 * sets m_icon, and the queries and openMenu() build on that. The waits in press() and openMenu()
 * keep a test in step with the server.
 */
#include "TrayStandIn.h"

#include "TestSupport.h"

#include <QSocketNotifier>
#include <algorithm>
#include <iterator>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// After Qt: Xlib's macros would clash with its headers.
#include "XErrorsIgnored.h"

namespace {

constexpr long RequestDock = 0; // SYSTEM_TRAY_REQUEST_DOCK
// Qt's double-click interval where the desktop sets none (as on the test's display).
constexpr unsigned long DoubleClickIntervalMs = 400;

} // namespace

TrayStandIn::TrayStandIn(const QString &display, QObject *parent)
    : QObject(parent), m_displayName(display), m_display(XOpenDisplay(display.toLocal8Bit().constData()))
{
    if (!m_display)
        return;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // Never mapped: it only carries the property whose change events give serverTime() its answer.
    m_clock = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                            &attributes);
}

TrayStandIn::~TrayStandIn()
{
    stop();
    if (m_display)
        XCloseDisplay(m_display);
}

bool TrayStandIn::start(const QRect &area)
{
    // The tray gets a connection of its own because a query waiting for its reply also pulls
    // arrived events into Xlib's queue. On a shared connection a dock request could end up there
    // with nothing left on the socket to wake the notifier.
    if (!m_display || !(m_trayDisplay = XOpenDisplay(m_displayName.toLocal8Bit().constData())))
        return false;
    m_area = area;
    const Window root = DefaultRootWindow(m_trayDisplay);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x303030;
    // Reports the end of the tray's children, which is how readEvents() learns that the docked
    // icon was destroyed.
    attributes.event_mask = SubstructureNotifyMask;
    m_tray =
        XCreateWindow(m_trayDisplay, root, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(m_trayDisplay, m_tray);
    m_opcode = XInternAtom(m_trayDisplay, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom selection = XInternAtom(m_trayDisplay, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(m_trayDisplay, selection, m_tray, CurrentTime);
    // Taking a selection has no reply, so ownership is read back.
    if (XGetSelectionOwner(m_trayDisplay, selection) != m_tray)
        return false;

    // Programs that started before the tray listen on the root window for this MANAGER message and
    // dock when it comes. It carries the time, the selection and its new owner.
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(m_trayDisplay, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = long(selection);
    manager.xclient.data.l[2] = long(m_tray);
    XSendEvent(m_trayDisplay, root, False, StructureNotifyMask, &manager);
    XFlush(m_trayDisplay);

    m_notifier = new QSocketNotifier(ConnectionNumber(m_trayDisplay), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &TrayStandIn::readEvents);
    // The round trips above may already have moved events from the socket into Xlib's queue, where
    // the notifier would not see them.
    readEvents();
    return true;
}

void TrayStandIn::stop()
{
    // The notifier watches the connection's descriptor, so it goes before the connection is
    // closed.
    delete m_notifier;
    m_notifier = nullptr;
    if (m_trayDisplay)
        XCloseDisplay(m_trayDisplay);
    m_trayDisplay = nullptr;
    m_tray = 0;
    m_icon = 0;
}

void TrayStandIn::readEvents()
{
    // Every request on the tray's connection is made here, before the queue is looked at again.
    while (XPending(m_trayDisplay)) {
        XEvent event;
        XNextEvent(m_trayDisplay, &event);
        // In a tray request l[1] is the opcode and l[2] the icon's window. A DestroyNotify counts
        // only for the current icon: when a program docks a new icon and then destroys the old
        // one, m_icon keeps the new.
        if (event.type == ClientMessage && event.xclient.message_type == m_opcode && event.xclient.data.l[1] == RequestDock)
            dock(Window(event.xclient.data.l[2]));
        else if (event.type == DestroyNotify && event.xdestroywindow.window == m_icon)
            m_icon = 0;
    }
}

void TrayStandIn::dock(unsigned long icon)
{
    // An icon its program has already replaced is gone: its errors are ignored, and its DestroyNotify follows.
    const XErrorsIgnored ignored(m_trayDisplay);
    m_icon = icon;
    // Handed back to the screen when this tray ends, as a desktop's tray does.
    XAddToSaveSet(m_trayDisplay, icon);
    XReparentWindow(m_trayDisplay, icon, m_tray, 0, 0);
    XResizeWindow(m_trayDisplay, icon, unsigned(m_area.width()), unsigned(m_area.height()));
    XMapWindow(m_trayDisplay, icon);
    ++m_docked;
}

bool TrayStandIn::iconMapped() const
{
    if (!m_icon)
        return false;
    // The icon may be destroyed before readEvents() has cleared m_icon; the query then fails and
    // the answer is false.
    const XErrorsIgnored ignored(m_display);
    XWindowAttributes attributes{};
    return XGetWindowAttributes(m_display, m_icon, &attributes) && attributes.map_state == IsViewable;
}

bool TrayStandIn::iconShownAt(QPoint point) const
{
    if (!m_icon)
        return false;
    const XErrorsIgnored ignored(m_display);
    // Down from the root through the shown windows that hold the point: the last one is what a click there hits.
    const Window root = DefaultRootWindow(m_display);
    Window hit = root;
    // Starting child at root only lets the loop begin. Each pass looks one level down: root gives
    // the tray, the tray gives the icon, the icon gives 0, and hit stays the icon. With another
    // window over the tray, root gives that window instead and the answer is false.
    for (Window child = root; child;) {
        int x = 0, y = 0;
        if (!XTranslateCoordinates(m_display, root, hit, point.x(), point.y(), &x, &y, &child))
            return false;
        if (child)
            hit = child;
    }
    return hit == m_icon;
}

// Offers the viewable children of the root to visit, topmost first, until it answers true; returns
// whether it did.
bool TrayStandIn::anyShownWindow(const std::function<bool(unsigned long, const QRect &)> &visit) const
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    const XErrorsIgnored ignored(m_display);
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return false;
    bool found = false;
    // Children come bottom first.
    for (unsigned int i = count; i-- > 0 && !found;) {
        // A window that went away since the tree was read fails here and is passed over.
        XWindowAttributes a{};
        if (XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable)
            found = visit(children[i], QRect(a.x, a.y, a.width, a.height));
    }
    if (children)
        XFree(children);
    return found;
}

bool TrayStandIn::menuShown() const
{
    const Atom type = XInternAtom(m_display, "_NET_WM_WINDOW_TYPE", False);
    const Atom menus[] = {XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False),
                          XInternAtom(m_display, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", False)};
    // Runs while anyShownWindow() still holds its XErrorsIgnored, so a window that vanishes now
    // counts as no menu.
    return anyShownWindow([&](Window window, const QRect &) {
        Atom actual = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        bool menu = false;
        if (XGetWindowProperty(m_display, window, type, 0, 16, False, XA_ATOM, &actual, &format, &items, &after, &data) ==
                Success &&
            data && format == 32) {
            // Xlib hands out 32-bit format items as an array of long, the size of Atom, even where
            // long has 64 bits.
            const auto *types = reinterpret_cast<const Atom *>(data);
            menu = std::any_of(types, types + items,
                               [&](Atom t) { return std::find(std::begin(menus), std::end(menus), t) != std::end(menus); });
        }
        if (data)
            XFree(data);
        return menu;
    });
}

QString TrayStandIn::keyboardState() const
{
    const XErrorsIgnored ignored(m_display);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    QString where = focus == PointerRoot ? QStringLiteral("the window under the pointer")
                    : focus == None      ? QStringLiteral("none")
                                         : QStringLiteral("window 0x%1").arg(focus, 0, 16);
    char *name = nullptr;
    if (focus != PointerRoot && focus != None && XFetchName(m_display, focus, &name) && name) {
        where += QStringLiteral(" \"%1\"").arg(QString::fromUtf8(name));
        XFree(name);
    }
    XWindowAttributes attributes{};
    if (focus != PointerRoot && focus != None && XGetWindowAttributes(m_display, focus, &attributes))
        where += attributes.map_state == IsViewable ? QStringLiteral(", shown") : QStringLiteral(", not shown");
    // A grab of our own succeeds only when no other client holds one; it is let go at once.
    const int grab = XGrabKeyboard(m_display, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (grab == GrabSuccess)
        XUngrabKeyboard(m_display, CurrentTime);
    XSync(m_display, False);
    return QStringLiteral("X input focus: %1; keyboard %2; a menu %3")
        .arg(where, grab == AlreadyGrabbed ? QStringLiteral("grabbed by a client") : QStringLiteral("not grabbed"),
             menuShown() ? QStringLiteral("shown") : QStringLiteral("not shown"));
}

// Looks one level below the root, so only the top-level window's own name counts; empty when no
// window is there or it has no name.
QString TrayStandIn::windowTitleAt(QPoint point) const
{
    const XErrorsIgnored ignored(m_display);
    const Window root = DefaultRootWindow(m_display);
    int x = 0, y = 0;
    Window top = 0;
    char *name = nullptr;
    if (!XTranslateCoordinates(m_display, root, root, point.x(), point.y(), &x, &y, &top) || !top ||
        !XFetchName(m_display, top, &name) || !name)
        return {};
    const QString title = QString::fromUtf8(name);
    XFree(name);
    return title;
}

bool TrayStandIn::windowShownAt(QPoint point) const
{
    // The topmost window over the point decides.
    bool shown = false;
    anyShownWindow([&](Window window, const QRect &frame) {
        if (!frame.contains(point))
            return false;
        // The tray itself counts as nothing shown. The result of anyShownWindow() could not tell
        // this, being true for the tray as well.
        shown = window != m_tray;
        return true;
    });
    return shown;
}

unsigned long TrayStandIn::serverTime() const
{
    // An empty append changes nothing but still tells of the change, with the server's time.
    const Atom clock = XInternAtom(m_display, "TOLVANEX_TEST_CLOCK", False);
    XChangeProperty(m_display, m_clock, clock, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
    XEvent event;
    // Blocks until the change made above is reported and leaves other events queued. The predicate
    // has to be a plain function without captures, so the window comes through the pointer
    // argument.
    XIfEvent(
        m_display, &event,
        [](Display *, XEvent *e, XPointer window) {
            return Bool(e->type == PropertyNotify && e->xproperty.window == *reinterpret_cast<Window *>(window));
        },
        reinterpret_cast<XPointer>(const_cast<unsigned long *>(&m_clock)));
    return event.xproperty.time;
}

void TrayStandIn::press(QPoint at, int button)
{
    // Keeps two presses of one button from being taken for a double click. Server time is a 32-bit
    // count of milliseconds that wraps, hence the modulo: a last press at 4294967200 and a time
    // now of 104 are 200 ms apart, so the wait goes on.
    if (button == m_lastButton)
        TestSupport::waitUntil([&] { return (serverTime() - m_lastPressTime) % 0x100000000 >= DoubleClickIntervalMs; }, 60000);
    XTestFakeMotionEvent(m_display, 0, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
    XSync(m_display, False);
    // The press's time or a little later: the next one waits no less than it must.
    m_lastButton = button;
    m_lastPressTime = serverTime();
}

// Sends both clicks back to back rather than through press(), whose wait would pull them apart.
void TrayStandIn::doubleClick(QPoint at, int button)
{
    XTestFakeMotionEvent(m_display, 0, at.x(), at.y(), CurrentTime);
    for (int click = 0; click < 2; ++click) {
        XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
        XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
    }
    XSync(m_display, False);
}

void TrayStandIn::moveTo(QPoint at)
{
    XTestFakeMotionEvent(m_display, 0, at.x(), at.y(), CurrentTime);
    XSync(m_display, False);
}

// Acts where the pointer is now; press() leaves the button down until this is called.
void TrayStandIn::release(int button)
{
    XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
    XSync(m_display, False);
}

// Finds the key that carries keysym but does not hold Shift for it: asking for A taps the same key
// as a. The overload below holds a modifier.
void TrayStandIn::tapKey(unsigned long keysym)
{
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    XSync(m_display, False);
}

void TrayStandIn::tapKey(unsigned long modifier, unsigned long keysym)
{
    const KeyCode held = XKeysymToKeycode(m_display, modifier);
    XTestFakeKeyEvent(m_display, held, True, CurrentTime);
    tapKey(keysym);
    XTestFakeKeyEvent(m_display, held, False, CurrentTime);
    XSync(m_display, False);
}

bool TrayStandIn::openMenu(const std::function<bool()> &shown)
{
    // A menu left from before would satisfy the last wait below without the new one being up.
    if (!TestSupport::waitUntil([&] { return !menuShown(); }, 60000))
        return false;
    // A desktop's tray stays above the windows; without a window manager a window opened or raised later covers it.
    XRaiseWindow(m_display, m_tray);
    // Covers both an icon that has yet to dock and a raise that has yet to take effect, so that
    // the click reaches the icon.
    if (!TestSupport::waitUntil([&] { return iconShownAt(center()); }, 60000))
        return false;
    press(center(), 3);
    release(3);
    // The program tells of the menu before X shows it and gives it the keyboard: a key sent sooner goes to the window
    // with the focus.
    return TestSupport::waitUntil(shown, 60000) && TestSupport::waitUntil([&] { return menuShown(); }, 60000);
}

// True means the keys were sent, not that the program has acted on them; the caller waits for the
// effect.
bool TrayStandIn::chooseFirstMenuItem(const std::function<bool()> &shown)
{
    if (!openMenu(shown))
        return false;
    tapKey(XK_Down);
    tapKey(XK_Return);
    return true;
}
