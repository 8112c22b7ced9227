/*
 * Runs a virtual X server as a child process and lets a test inspect and change its screens from
 * outside, as another X client would. start() tries fresh display numbers until a server confirms
 * one; stop() ends the process and clears the display name. The queries and changes go through
 * withRootWindow(), which opens a connection for one piece of work and closes it afterwards.
 * Windows are searched through forEachViewableWindow(), and by title through forEachShownWindow()
 * on top of it. What a helper creates must therefore outlive its connection, which is why the
 * windows left for a test are marked to be retained.
 */
#include "XvfbServer.h"

#include "EnvProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

// After Qt: Xlib's macros would clash with its headers.
#include "XErrorsIgnored.h"

XvfbServer::XvfbServer() = default;

XvfbServer::~XvfbServer()
{
    stop();
}

namespace {

// Display numbers are taken from a range of this process's own, each once: a display that a test stopped is not
// taken at once by another test running beside it (as the lowest free number would be), so a client of the old
// display never meets a stranger's server under its name.
int nextDisplayNumber()
{
    // Process ids that follow each other start 50 numbers apart: id 2500 gives 2500 % 1200 = 100,
    // so its numbers begin at 1000 + 100 * 50 = 6000. The counter is static and only goes up,
    // across all servers of the process.
    static int next = 1000 + int(QCoreApplication::applicationPid() % 1200) * 50;
    return next++;
}

} // namespace

// Ends a server that is still running before it starts another. When every attempt fails, error
// holds the message of the last one.
bool XvfbServer::start(const QList<QSize> &screens, QString *error)
{
    stop();
    for (int attempt = 0; attempt < 64; ++attempt) {
        if (startOn(nextDisplayNumber(), screens, error))
            return true;
    }
    return false;
}

bool XvfbServer::startOn(int number, const QList<QSize> &screens, QString *error)
{
    // -displayfd 1 makes the server report its number on standard output, which is read below.
    // -noreset keeps its state when the last client leaves: each helper here closes its
    // connection, and a reset would then drop what it had set, such as the work area on the root
    // window.
    QStringList arguments{QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                          QStringLiteral("-nolisten"),       QStringLiteral("tcp"),        QStringLiteral("-noreset")};
    for (int i = 0; i < screens.size(); ++i) {
        // A size of 800x600 becomes "800x600x24". The helpers that paint and grab count on the
        // 24-bit depth, as they treat a pixel value as plain RGB.
        arguments << QStringLiteral("-screen") << QString::number(i)
                  << QStringLiteral("%1x%2x24").arg(screens[i].width()).arg(screens[i].height());
    }
    m_process = std::make_unique<EnvProcess::ChildProcess>();
    // Its warnings are many and of no use here; an unread pipe could stall it.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("Xvfb"), arguments);
    // The server writes its display number once it accepts clients; it ends at once when the number is taken.
    QByteArray out;
    // The number can arrive in pieces, so output is gathered up to the newline. The loop also ends
    // when the process does, so a taken number does not cost the whole 30 seconds.
    const QDeadlineTimer deadline(30000);
    while (!out.contains('\n') && !deadline.hasExpired() && m_process->state() != QProcess::NotRunning) {
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process->readAllStandardOutput();
    }
    bool ok = false;
    const int shown = out.trimmed().toInt(&ok);
    // A timeout or an early exit leaves no number to parse, so it fails here as well. The state is
    // checked again because a server may have written its number and then ended.
    if (!ok || shown != number || m_process->state() != QProcess::Running) {
        if (error)
            *error = QStringLiteral("Xvfb did not start on :%1 (%2)").arg(number).arg(m_process->errorString());
        // Comes after the message is built, since it destroys the process whose errorString() is
        // used there.
        stop();
        return false;
    }
    m_displayName = QStringLiteral(":%1").arg(number);
    return true;
}

// Works without a running server too: start(), a failed startOn() and the destructor all call it
// without asking first.
void XvfbServer::stop()
{
    if (m_process)
        EnvProcess::stop(*m_process);
    m_process.reset();
    m_displayName.clear();
}

bool XvfbServer::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

// The windows asked about are mostly the program's: one gone between two questions answers with nothing.
bool XvfbServer::withRootWindow(int screen, const std::function<void(_XDisplay *, unsigned long)> &work) const
{
    // The result tells whether the work was run, that is, whether the display opened and has that
    // screen. It says nothing about whether the requests inside succeeded, because their X errors
    // are ignored.
    Display *display = XOpenDisplay(m_displayName.toLocal8Bit().constData());
    if (!display)
        return false;
    const bool ok = screen < ScreenCount(display);
    if (ok) {
        // The guard must end before the connection closes, as its destructor syncs on it. That
        // sync also gets the queued requests carried out, and their errors delivered, while the
        // ignoring handler is still in place.
        const XErrorsIgnored ignored(display);
        work(display, RootWindow(display, screen));
    }
    XCloseDisplay(display);
    return ok;
}

// A window that goes away between the tree's query and its own is skipped, not fatal.
void XvfbServer::forEachViewableWindow(bool topFirst,
                                       const std::function<bool(_XDisplay *, unsigned long, const QRect &)> &work) const
{
    // Looks at the root's direct children only, so the positions passed to work are relative to
    // the root. work returns true to go on and false to stop the walk.
    withRootWindow(0, [&](Display *display, Window root) {
        Window parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, root, &root, &parent, &children, &count))
            return;
        for (unsigned k = 0; k < count; ++k) {
            // XQueryTree lists the windows from the bottom of the stack to the top, so topFirst
            // counts down: of three children, the indexes visited are 2, 1, 0.
            const Window window = children[topFirst ? count - 1 - k : k];
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
                !work(display, window, QRect(attributes.x, attributes.y, attributes.width, attributes.height)))
                break;
        }
        XFree(children);
    });
}

void XvfbServer::forEachShownWindow(const QString &title,
                                    const std::function<void(_XDisplay *, unsigned long, QSize)> &work) const
{
    // Goes from the bottom of the stack up and visits every window whose title matches exactly;
    // untitled ones are passed over. The callback always returns true, so several windows of one
    // title are all found.
    forEachViewableWindow(false, [&](Display *display, Window window, const QRect &frame) {
        char *name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            const bool match = QString::fromUtf8(name) == title;
            XFree(name);
            if (match)
                work(display, window, frame.size());
        }
        return true;
    });
}

QList<QRect> XvfbServer::shownWindows(const QString &title) const
{
    QList<QRect> frames;
    forEachShownWindow(title, [&](Display *display, Window window, QSize size) {
        int x = 0, y = 0;
        Window child = 0;
        if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            frames.append(QRect(QPoint(x, y), size));
    });
    // Sorted by x and then y, so the result does not depend on the stacking order: windows at
    // (100, 0) and (0, 50) come back as (0, 50), (100, 0).
    std::sort(frames.begin(), frames.end(),
              [](const QRect &a, const QRect &b) { return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y()); });
    return frames;
}

QList<XvfbServer::WindowKind> XvfbServer::shownWindowKinds(const QString &title) const
{
    QList<WindowKind> kinds;
    forEachShownWindow(title, [&](Display *display, Window window, QSize) {
        WindowKind kind;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        // Reads up to 64 atoms and keeps their order. Xlib hands over 32-bit property items as C
        // longs, whatever the size of a long, which is why the data can be read as an array of
        // Atom.
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 64, False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data) {
            const auto *atoms = reinterpret_cast<const Atom *>(data);
            for (unsigned long i = 0; i < count; ++i)
                if (char *name = XGetAtomName(display, atoms[i])) {
                    kind.types.append(QString::fromLatin1(name));
                    XFree(name);
                }
            XFree(data);
        }
        Window owner = 0;
        char *name = nullptr;
        // A window without an owner, or with an untitled one, leaves transientFor as it was
        // constructed.
        if (XGetTransientForHint(display, window, &owner) && owner && XFetchName(display, owner, &name) && name) {
            kind.transientFor = QString::fromUtf8(name);
            XFree(name);
        }
        // Still points at the freed type list; if the next query failed without setting it, the
        // old pointer must not be there to be used.
        data = nullptr;
        const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
        if (XGetWindowProperty(display, window, motif, 0, 5, False, motif, &type, &format, &count, &after, &data) == Success &&
            data) {
            // flags, functions, decorations, ...: decorations count when their flag (2) is set.
            const auto *hints = reinterpret_cast<const long *>(data);
            // Three items are needed because hints[2] is read. Flags 2 with decorations 0 gives
            // framed = false; without the flag, framed keeps its initial value.
            if (count >= 3 && (hints[0] & 2))
                kind.framed = hints[2] != 0;
            XFree(data);
        }
        kinds.append(kind);
    });
    return kinds;
}

// Asks each window to close in the way a window manager does, so the program runs its own close
// handling and may decline. The result counts the windows asked, not those that closed.
int XvfbServer::closeWindows(const QString &title) const
{
    int asked = 0;
    forEachShownWindow(title, [&](Display *display, Window window, QSize) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask, the event goes to the client that created the window, whatever
        // events it has selected.
        XSendEvent(display, window, False, NoEventMask, &event);
        ++asked;
    });
    return asked;
}

int XvfbServer::moveWindows(const QString &title, const QPoint &topLeft) const
{
    int moved = 0;
    // Every window of that title is sent to the same point, so several end up stacked there. The
    // count is of requests made.
    forEachShownWindow(title, [&](Display *display, Window window, QSize) {
        XMoveWindow(display, window, topLeft.x(), topLeft.y());
        ++moved;
    });
    return moved;
}

bool XvfbServer::paintScreen(int screen, QRgb colour) const
{
    return withRootWindow(screen, [colour](Display *display, Window root) {
        // The mask drops the alpha byte of the QRgb: 0xffff0000 becomes the pixel 0xff0000. A new
        // background alone does not repaint anything, hence the clear that follows.
        XSetWindowBackground(display, root, colour & 0xffffff);
        XClearWindow(display, root);
    });
}

bool XvfbServer::announceScreenChange(int screen, int times) const
{
    // Sends made-up notices carrying the screen's present size to the clients that listen for
    // structure changes on the root. The screen itself stays as it is, so a program can be tested
    // against repeated notices without a real change.
    return withRootWindow(screen, [screen, times](Display *display, Window root) {
        XEvent event{};
        event.xconfigure.type = ConfigureNotify;
        event.xconfigure.event = root;
        event.xconfigure.window = root;
        event.xconfigure.width = DisplayWidth(display, screen);
        event.xconfigure.height = DisplayHeight(display, screen);
        for (int i = 0; i < times; ++i)
            XSendEvent(display, root, False, StructureNotifyMask, &event);
    });
}

bool XvfbServer::paintRect(int screen, const QRect &rect, QRgb colour) const
{
    return withRootWindow(screen, [&](Display *display, Window root) {
        XSetWindowAttributes attributes{};
        // Keeps a window manager from placing, framing or holding back the window, so it covers
        // exactly rect.
        attributes.override_redirect = True;
        attributes.background_pixel = colour & 0xffffff;
        const Window window =
            XCreateWindow(display, root, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, window);
        // Without this the server would destroy the window as soon as withRootWindow() closes the
        // connection. Each call thus leaves one more window on the screen.
        XSetCloseDownMode(display, RetainPermanent);
    });
}

QImage XvfbServer::grab(const QRect &rect) const
{
    QImage picture;
    withRootWindow(0, [&](Display *display, Window root) {
        // Reading from the root includes the windows shown on top of it. A rect that reaches off
        // the screen is an X error, which is ignored here, so no image comes back and the caller
        // gets a null QImage.
        XImage *pixels =
            XGetImage(display, root, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()), AllPlanes, ZPixmap);
        if (!pixels)
            return;
        picture = QImage(rect.size(), QImage::Format_RGB32);
        for (int y = 0; y < rect.height(); ++y)
            for (int x = 0; x < rect.width(); ++x)
                picture.setPixel(x, y, 0xff000000u | (XGetPixel(pixels, x, y) & 0xffffffu)); // 24-bit true colour
        XDestroyImage(pixels);
    });
    return picture;
}

unsigned long XvfbServer::focusNewWindow(const QRect &rect) const
{
    Window window = 0;
    withRootWindow(0, [&](Display *display, Window root) {
        XSetWindowAttributes attributes{};
        // Lets the mapping take effect at once, even with a window manager running; the focus
        // request below is an error for a window that is not yet viewable.
        attributes.override_redirect = True;
        window = XCreateWindow(display, root, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
        XMapRaised(display, window);
        XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
        XSetCloseDownMode(display, RetainPermanent);
    });
    // Stays 0 when the display could not be opened.
    return window;
}

// Gives no value when nobody owns the clipboard, the owner refuses, the time runs out or the
// answer is not UTF-8 text.
std::optional<QString> XvfbServer::clipboardText(int timeoutMs) const
{
    std::optional<QString> text;
    withRootWindow(0, [&](Display *display, Window root) {
        // This window is never shown; it gives the clipboard's owner a place to store the text and
        // an address for its answer.
        const Window requestor = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const Atom into = XInternAtom(display, "TVX_CLIPBOARD_TEXT", False);
        XConvertSelection(display, clipboard, utf8, into, requestor, CurrentTime);
        XFlush(display);
        const QDeadlineTimer deadline(timeoutMs);
        XEvent event;
        bool answered = false;
        while (!answered && !deadline.hasExpired()) {
            // The queue is checked before the socket is waited on, since an event that Xlib has
            // already read no longer shows up there.
            if (!XCheckTypedWindowEvent(display, requestor, SelectionNotify, &event)) {
                // Wait on the connection's socket for the owner's answer, at most until the deadline.
                pollfd socket{ConnectionNumber(display), POLLIN, 0};
                // Waits at most a second at a time: with 2500 ms left it polls for up to 1000 ms,
                // then the loop checks the queue and the deadline again.
                poll(&socket, 1, int(qBound<qint64>(0, deadline.remainingTime(), 1000)));
                continue;
            }
            answered = true;
            // An answer without a property means that the conversion was refused or there is no
            // owner.
            if (event.xselection.property == None)
                break;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long left = 0;
            unsigned char *data = nullptr;
            // The length counts 32-bit units, so up to 4 MiB are read. True deletes the property
            // once it has been read to its end.
            if (XGetWindowProperty(display, requestor, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &left,
                                   &data) == Success &&
                data) {
                // An owner that sends its text in increments answers with another type first, so
                // such a transfer yields no text.
                if (type == utf8 && format == 8)
                    text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(count));
                XFree(data);
            }
        }
        XDestroyWindow(display, requestor);
    });
    return text;
}

unsigned long XvfbServer::mapWindow(const QRect &rect, const QString &title) const
{
    Window window = 0;
    withRootWindow(0, [&](Display *display, Window root) {
        // Does not set override_redirect, so unlike the window of paintRect() this one is open to
        // a window manager's handling. Its title is set before mapping, and is what the searches
        // by title compare.
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x808080;
        window = XCreateWindow(display, root, rect.x(), rect.y(), unsigned(rect.width()), unsigned(rect.height()), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
        XStoreName(display, window, title.toUtf8().constData());
        XMapRaised(display, window);
        XSetCloseDownMode(display, RetainPermanent);
    });
    return window;
}

QString XvfbServer::topWindowTitleAt(const QPoint &point) const
{
    QString title;
    // The topmost window whose frame holds the point decides. The walk stops there even if it is
    // untitled, so the title of a window beneath it is never reported.
    forEachViewableWindow(true, [&](Display *display, Window window, const QRect &frame) {
        if (!frame.contains(point))
            return true;
        char *name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = QString::fromUtf8(name);
            XFree(name);
        }
        return false;
    });
    return title;
}

bool XvfbServer::setWorkArea(const QRect &rect) const
{
    return withRootWindow(0, [&](Display *display, Window root) {
        // The array has to be of long: Xlib reads 32-bit property items as C longs, which are
        // wider than an int on 64-bit Linux.
        const long area[4] = {rect.x(), rect.y(), rect.width(), rect.height()};
        XChangeProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(area), 4);
    });
}

// The result may be None (0) or PointerRoot (1), which stand for no focus and for focus following
// the pointer, not for a window.
unsigned long XvfbServer::focusedWindow() const
{
    Window window = 0;
    withRootWindow(0, [&](Display *display, Window) {
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
    });
    return window;
}

QString XvfbServer::focusedWindowTitle() const
{
    QString title;
    withRootWindow(0, [&](Display *display, Window) {
        Window window = 0;
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        char *name = nullptr;
        // Ids 0 and 1 are None and PointerRoot, so only a larger one can be asked for its title.
        // Only the focused window itself is asked, not its parents.
        if (window > PointerRoot && XFetchName(display, window, &name) && name) {
            title = QString::fromUtf8(name);
            XFree(name);
        }
    });
    return title;
}

bool XvfbServer::setMonitor(const QString &name, const QRect &rect, bool withOutput) const
{
    return withRootWindow(0, [&](Display *display, Window root) {
        XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
        // Without an output the monitor is just a named area of the screen; with one it is tied to
        // the first output, whose properties a client can then look up.
        XRRMonitorInfo *monitor = XRRAllocateMonitor(display, withOutput ? 1 : 0);
        monitor->name = XInternAtom(display, name.toUtf8().constData(), False);
        monitor->x = rect.x();
        monitor->y = rect.y();
        monitor->width = rect.width();
        monitor->height = rect.height();
        // Four pixels to the millimetre come to about 102 dpi: 1920 pixels make 480 mm.
        monitor->mwidth = rect.width() / 4; // millimetres: any will do
        monitor->mheight = rect.height() / 4;
        if (withOutput && resources && resources->noutput > 0)
            monitor->outputs[0] = resources->outputs[0];
        XRRSetMonitor(display, root, monitor);
        XRRFreeMonitors(monitor);
        if (resources)
            XRRFreeScreenResources(resources);
    });
}

bool XvfbServer::deleteMonitor(const QString &name) const
{
    return withRootWindow(0, [&](Display *display, Window root) {
        // The name is turned into the same atom that setMonitor() used, which is how the server
        // finds the monitor.
        XRRDeleteMonitor(display, root, XInternAtom(display, name.toUtf8().constData(), False));
    });
}

bool XvfbServer::setOutputProductName(const QString &product) const
{
    return withRootWindow(0, [&](Display *display, Window root) {
        XRRScreenResources *resources = XRRGetScreenResourcesCurrent(display, root);
        if (!resources || resources->noutput == 0)
            return;
        // A base block with the header and one display product name descriptor (tag 0xfc).
        unsigned char edid[128] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
        // The first of the block's 18-byte descriptors starts at byte 54. Its leading zero bytes
        // mark it as a display descriptor rather than a timing, byte 3 holds the tag, and the text
        // fills bytes 5 to 17.
        unsigned char *descriptor = edid + 54;
        descriptor[3] = 0xfc;
        // Pads the name to at least 13 characters, so the copy below stays within the text: "Mon"
        // becomes "Mon", a newline and nine spaces. A longer name is cut to 13 and has no newline.
        const QByteArray text = product.toLatin1().left(13) + "\n            ";
        std::copy_n(text.constData(), 13, descriptor + 5);
        XRRChangeOutputProperty(display, resources->outputs[0], XInternAtom(display, "EDID", False), XA_INTEGER, 8,
                                PropModeReplace, edid, 128);
        XRRFreeScreenResources(resources);
    });
}
