#include "TVXWindowStacking.h"

#include "TVXThemeWindow.h"

#include <QGuiApplication>
#include <QRect>
#include <QWidget>

void TVXRaiseOrToggleWindow(QWidget *window)
{
    if (window && window->isWindow() && window->isVisible() && (window->isMinimized() || TVXIsWindowCovered(window))) {
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        TVXShowWindow(window);
        return;
    }
    TVXToggleWindow(window);
}

// Xlib last: its macros (KeyPress, None, ...) clash with Qt's names.
#include <X11/Xlib.h>

namespace {

Display *display()
{
    static Display *const connection = XOpenDisplay(qgetenv("DISPLAY").constData());
    return connection;
}

// The child of the root window that holds window (its frame under a window manager, else the window itself).
Window topLevelAncestor(Display *display, Window window, Window *root)
{
    for (;;) {
        Window parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (!parent || parent == *root)
            return window;
        window = parent;
    }
}

QRect frameOf(const XWindowAttributes &attributes)
{
    return QRect(attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
                 attributes.height + 2 * attributes.border_width);
}

} // namespace

bool TVXIsWindowCovered(const QWidget *window)
{
    if (!window || !window->isWindow() || !window->isVisible() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    Display *connection = display();
    if (!connection)
        return false;
    // A window that goes away meanwhile is skipped: the error goes to the process's handler, which Qt's X11 platform
    // sets to ignore errors. It is never swapped here: other threads' X connections record their errors through it.
    bool covered = false;
    Window root = 0;
    const Window top = topLevelAncestor(connection, Window(window->winId()), &root);
    Window parent = 0, *children = nullptr;
    unsigned count = 0;
    XWindowAttributes own;
    if (top && XGetWindowAttributes(connection, top, &own) && XQueryTree(connection, root, &root, &parent, &children, &count)) {
        const QRect frame = frameOf(own);
        bool above = false; // the children come bottom to top
        for (unsigned i = 0; i < count && !covered; ++i) {
            if (children[i] == top) {
                above = true;
                continue;
            }
            XWindowAttributes other;
            if (above && XGetWindowAttributes(connection, children[i], &other) && other.map_state == IsViewable &&
                !other.override_redirect && other.c_class == InputOutput)
                covered = frameOf(other).intersects(frame);
        }
    }
    if (children)
        XFree(children);
    return covered;
}
