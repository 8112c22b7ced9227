#include "X11Connections.h"

#include <QSocketNotifier>

#include "Log.h"
#include "X11Randr.h"

#include <csetjmp>
#include <set>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>

namespace {

thread_local int *tl_trappedError = nullptr;
XErrorHandler g_previousErrorHandler = nullptr;
XIOErrorHandler g_previousIOErrorHandler = nullptr;
// Also held across closing a display, so that a new display at the same address is never taken for the old one.
std::set<Display *> g_ourDisplays;

int onXError(Display *display, XErrorEvent *event)
{
    if (tl_trappedError) {
        *tl_trappedError = event->error_code;
        return 0;
    }
    return g_previousErrorHandler ? g_previousErrorHandler(display, event) : 0;
}

// While a thread of ours opens a display: where a connection lost meanwhile (its server stopping) goes. The handler
// below jumps back into open(), for two reasons: Xlib takes the display's exit handler, which ends the process,
// before it calls the handler, and a display being opened still has Xlib's own; and the first use of an extension on
// a display asks the server for the Generic Event extension's version, where a lost connection makes libXext (1.3.4)
// free an entry of its list of displays that stays in the list (a crash, or a walk of the list that never ends,
// later). So open() makes that first use itself, and never hands out a display lost on the way: on it a later first
// use finds the connection already marked lost, gets no handler call to jump out with, and frees that entry.
// The display is left behind, never closed: Xlib and libXext were cut short in the middle of a call (a display cut
// short in XOpenDisplay lacks the GCs that XCloseDisplay frees). Each costs its socket and a few kilobytes.
thread_local std::jmp_buf *tl_opening = nullptr;

int onXIOError(Display *display)
{
    if (std::jmp_buf *opening = std::exchange(tl_opening, nullptr))
        std::longjmp(*opening, 1);
    {
        X11Connections::Lock lock;
        if (g_ourDisplays.count(display))
            return 0;
    }
    return g_previousIOErrorHandler ? g_previousIOErrorHandler(display) : 0;
}

void onXIOErrorExit(Display *, void *broken)
{
    static_cast<std::atomic_bool *>(broken)->store(true);
}

void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_previousErrorHandler = XSetErrorHandler(onXError);
        g_previousIOErrorHandler = XSetIOErrorHandler(onXIOError);
    });
}

} // namespace

namespace X11Connections {

std::recursive_mutex &mutex()
{
    static std::recursive_mutex lock;
    return lock;
}

ErrorTrap::ErrorTrap() : previous(tl_trappedError)
{
    tl_trappedError = &error;
}

ErrorTrap::~ErrorTrap()
{
    tl_trappedError = previous;
}

Display *open(const QString &name, std::atomic_bool *broken, void (*firstUse)(Display *))
{
    installHandlers();
    Lock lock;
    const QByteArray address = name.toLocal8Bit();
    std::jmp_buf opening;
    Display *volatile opened = nullptr;
    if (setjmp(opening) == 0) {
        tl_opening = &opening;
        opened = XOpenDisplay(address.constData());
        if (Display *display = opened) {
            int event = 0, error = 0;
            if (X11Randr::library().loaded)
                X11Randr::library().queryExtension(display, &event, &error);
            XFixesQueryExtension(display, &event, &error);
            XShmQueryExtension(display);
            if (firstUse)
                firstUse(display);
        }
    } else {
        // Also when XOpenDisplay had returned: the display is left behind, never used or closed.
        TVX_LOG_DEBUG("The X display {} went away while it was being opened", name);
        opened = nullptr;
    }
    tl_opening = nullptr;
    Display *display = opened;
    if (!display)
        return nullptr;
    g_ourDisplays.insert(display);
    XSetIOErrorExitHandler(display, onXIOErrorExit, broken);
    return display;
}

void close(Display *display)
{
    if (!display)
        return;
    Lock lock;
    XCloseDisplay(display);
    g_ourDisplays.erase(display);
}

void close(Display *&display, QSocketNotifier *&notifier)
{
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
    close(display);
    display = nullptr;
}

} // namespace X11Connections
