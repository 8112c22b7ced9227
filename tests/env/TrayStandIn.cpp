#include "TrayStandIn.h"

#include "TestSupport.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr long RequestDock = 0; // SYSTEM_TRAY_REQUEST_DOCK

} // namespace

TrayStandIn::TrayStandIn(const QString &display, QObject *parent)
    : QObject(parent), m_displayName(display), m_display(XOpenDisplay(display.toLocal8Bit().constData()))
{
}

TrayStandIn::~TrayStandIn()
{
    delete m_notifier;
    if (m_display)
        XCloseDisplay(m_display);
}

bool TrayStandIn::start(const QRect &area)
{
    if (!m_display)
        return false;
    m_area = area;
    const Window root = DefaultRootWindow(m_display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x303030;
    attributes.event_mask = SubstructureNotifyMask;
    m_tray =
        XCreateWindow(m_display, root, area.x(), area.y(), unsigned(area.width()), unsigned(area.height()), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(m_display, m_tray);
    m_opcode = XInternAtom(m_display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom selection = XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(m_display, selection, m_tray, CurrentTime);

    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(m_display, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = long(selection);
    manager.xclient.data.l[2] = long(m_tray);
    XSendEvent(m_display, root, False, StructureNotifyMask, &manager);
    XSync(m_display, False);

    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &TrayStandIn::readEvents);
    readEvents();
    return XGetSelectionOwner(m_display, selection) == m_tray;
}

void TrayStandIn::stop()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_display)
        XCloseDisplay(m_display);
    m_display = XOpenDisplay(m_displayName.toLocal8Bit().constData());
    m_tray = 0;
    m_icon = 0;
}

void TrayStandIn::readEvents()
{
    while (XPending(m_display)) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == m_opcode && event.xclient.data.l[1] == RequestDock) {
            m_icon = Window(event.xclient.data.l[2]);
            // Handed back to the screen when this tray ends, as a desktop's tray does.
            XAddToSaveSet(m_display, m_icon);
            XReparentWindow(m_display, m_icon, m_tray, 0, 0);
            XResizeWindow(m_display, m_icon, unsigned(m_area.width()), unsigned(m_area.height()));
            XMapWindow(m_display, m_icon);
            XSync(m_display, False);
            ++m_docked;
        }
    }
}

bool TrayStandIn::iconMapped() const
{
    if (!m_icon)
        return false;
    XWindowAttributes attributes{};
    return XGetWindowAttributes(m_display, m_icon, &attributes) && attributes.map_state == IsViewable;
}

bool TrayStandIn::windowShownAt(QPoint point) const
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return false;
    bool shown = false;
    // Children come bottom first: the topmost window over the point decides.
    for (unsigned int i = count; i-- > 0;) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(m_display, children[i], &a) || a.map_state != IsViewable)
            continue;
        if (!QRect(a.x, a.y, a.width, a.height).contains(point))
            continue;
        shown = children[i] != m_tray;
        break;
    }
    if (children)
        XFree(children);
    return shown;
}

void TrayStandIn::press(QPoint at, int button)
{
    XTestFakeMotionEvent(m_display, 0, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(m_display, unsigned(button), True, CurrentTime);
    XSync(m_display, False);
}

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

void TrayStandIn::release(int button)
{
    XTestFakeButtonEvent(m_display, unsigned(button), False, CurrentTime);
    XSync(m_display, False);
}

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
    for (int click = 0; click < 20 && !shown(); ++click) {
        // A desktop's tray stays above the windows; without a window manager a window opened or raised later covers
        // this one, also between two clicks.
        XRaiseWindow(m_display, m_tray);
        XSync(m_display, False);
        press(center(), 3);
        release(3);
        TestSupport::waitUntil(shown, 1000);
    }
    return shown();
}

bool TrayStandIn::chooseFirstMenuItem(const std::function<bool()> &shown)
{
    if (!openMenu(shown))
        return false;
    tapKey(XK_Down);
    tapKey(XK_Return);
    return true;
}
