/*
 * Offers the monitors of an X display to the media stack as cameras and captures them.
 * registerWith() hands the stack one detector; each detection lists the monitors, stores them in
 * g_sources and adds a camera for each that fits the limits. A reader made from such a camera
 * copies its entry into an X11ScreenGrabber, whose thread finds the monitor again for each frame,
 * grabs it, draws the pointer, blacks out the masked area, scales and publishes. X11DisplayWatcher
 * works apart from this on its own connection and signals when a new detection may be due.
 */
#include "X11ScreenSource.h"

#include <cstring>
#include <mutex>

#include "Localization.h"
#include "Log.h"
#include "V4L2Cameras.h"
#include "X11Connections.h"
#include "X11Randr.h"

#include <QSocketNotifier>
#include <QTimer>
#include <array>
#include <cstring>
#include <set>
#include <utility>

#include <mediastreamer2/mscommon.h>
#include <mediastreamer2/mswebcam.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace {

using X11Connections::ErrorTrap;

// Empty means that $DISPLAY decides. Guarded by g_displayNameLock, as capture and detection may
// ask on other threads.
QString g_displayName;
std::mutex g_displayNameLock;

// One stack driver per source, so that a source's device names its number: "X11Screen-<n>". The sources the last
// detection found, for the readers the stack makes of them.
constexpr int MaxScreens = 8;
// The descriptors in g_screenDescs point into these strings, so they are filled once and must not
// change afterwards.
std::array<std::string, MaxScreens> g_driverNames;
std::array<MSWebCamDesc, MaxScreens> g_screenDescs;
std::mutex g_sourcesLock;
// Indexed by Screen::number and guarded by g_sourcesLock. A detection overwrites just the slots it
// adds, so the slot of a monitor that has gone keeps its last value.
std::array<X11ScreenSource::Screen, MaxScreens> g_sources;

MSFilter *createScreenReader(MSWebCam *cam)
{
    // The camera's descriptor is an element of g_screenDescs, so its distance from the start is
    // the source's number: &g_screenDescs[3] gives 3. This holds for cameras made by
    // detectScreens() alone.
    const size_t number = size_t(cam->desc - g_screenDescs.data());
    X11ScreenSource::Screen source;
    {
        std::lock_guard lock(g_sourcesLock);
        source = g_sources[number];
    }
    const QString display = X11ScreenSource::displayName();
    // The lambda holds copies of the display name and the source, so a later detection or
    // setDisplayName() does not alter what this reader captures.
    return VideoFrameSource::createReader(ms_web_cam_get_factory(cam), QSize(X11ScreenSource::Width, X11ScreenSource::Height),
                                          [display, source] { return std::make_unique<X11ScreenGrabber>(display, source); });
}

// Logs a change of state, not each detection. Since last starts empty, a first detection that
// succeeds says nothing; "available" appears after an earlier reason has gone away.
void noteAvailability(const QString &reason)
{
    static std::mutex lock;
    static QString last;
    std::lock_guard guard(lock);
    if (reason == last)
        return;
    last = reason;
    if (reason.isEmpty())
        TVX_LOG_INFO("Screen capture is available on {}", X11ScreenSource::displayName());
    else
        TVX_LOG_INFO("Screen capture is unavailable: {}", reason);
}

void detectScreens(MSWebCamManager *manager)
{
    QString reason;
    // Done before g_sourcesLock is taken, so that the round trips to the X server do not hold up a
    // reader being created.
    const auto screens = X11ScreenSource::screens(&reason);
    noteAvailability(reason);
    // The cameras found so far count.
    int devices = 0;
    for (const bctbx_list_t *it = ms_web_cam_manager_get_list(manager); it; it = it->next) {
        if (std::strcmp(ms_web_cam_get_driver_type(static_cast<MSWebCam *>(it->data)), V4L2Cameras::Driver) == 0)
            ++devices;
    }
    std::lock_guard lock(g_sourcesLock);
    for (const auto &screen : screens) {
        // The second test keeps the index inside the arrays. Numbers rise along the list, so
        // stopping loses no later screen that would fit. With five cameras counted, two screens
        // are added and a third is left out.
        if (devices >= X11ScreenSource::MaxCaptureDevices || screen.number >= MaxScreens)
            break;
        g_sources[size_t(screen.number)] = screen;
        MSWebCam *cam = ms_web_cam_new(&g_screenDescs[size_t(screen.number)]);
        // The camera owns its name and releases it with the stack's allocator, hence ms_strdup.
        cam->name = ms_strdup(VideoFrameSource::deviceName(screen.name).constData());
        ms_web_cam_manager_add_cam(manager, cam);
        ++devices;
    }
}

QString atomName(Display *display, Atom atom)
{
    // Atom 0 is None, for which the server would raise an error instead of sending a name; it
    // gives an empty text here.
    char *name = atom ? XGetAtomName(display, atom) : nullptr;
    const QString text = name ? QString::fromUtf8(name) : QString();
    if (name)
        XFree(name);
    return text;
}

// Whether the display offers RandR monitors (1.5 or later).
bool hasMonitors(Display *display)
{
    int event = 0, error = 0, major = 0, minor = 0;
    // The order matters: loaded guards the function pointers, and the version may be asked for
    // once the extension is known to be there. Version 1.4 fails the test, 1.5 and 2.0 pass.
    return X11Randr::library().loaded && X11Randr::library().queryExtension(display, &event, &error) &&
           X11Randr::library().queryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
}

// A monitor's name for people: the product name its first output's EDID gives, else that output's name, else the
// monitor's own name.
QString monitorName(Display *display, XRRScreenResources *resources, const XRRMonitorInfo &monitor)
{
    // True asks for an existing atom without creating one; when there is none, the EDID step is
    // skipped for all outputs.
    const Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
    QString outputName;
    for (int i = 0; i < monitor.noutput; ++i) {
        if (edidAtom) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char *data = nullptr;
            // The length counts 32-bit units: 64 of them are 256 bytes, enough for the 128-byte
            // base block that edidProductName() reads. With format 8, items is a count of bytes.
            if (X11Randr::library().getOutputProperty(display, monitor.outputs[i], edidAtom, 0, 64, False, False, AnyPropertyType,
                                                      &type, &format, &items, &after, &data) == Success &&
                data && format == 8) {
                const QString product =
                    X11ScreenSource::edidProductName(QByteArray(reinterpret_cast<const char *>(data), int(items)));
                XFree(data);
                if (!product.isEmpty())
                    return product;
            } else if (data) {
                XFree(data);
            }
        }
        // The first output name found is kept while the loop goes on, because a product name from
        // a later output still wins over it.
        if (outputName.isEmpty() && resources) {
            if (XRROutputInfo *info = X11Randr::library().getOutputInfo(display, resources, monitor.outputs[i])) {
                outputName = QString::fromUtf8(info->name, info->nameLen);
                X11Randr::library().freeOutputInfo(info);
            }
        }
    }
    if (!outputName.isEmpty())
        return outputName;
    const QString own = atomName(display, monitor.name);
    return own.isEmpty() ? TVXLocalizedString(QStringLiteral("Unknown Screen")) : own;
}

// The monitors of one X screen, numbered from first; the whole screen when RandR has none to tell.
QList<X11ScreenSource::Screen> monitorsOf(Display *display, int screen, int first)
{
    const Window root = RootWindow(display, screen);
    const QRect whole(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    QList<X11ScreenSource::Screen> list;
    int count = 0;
    XRRMonitorInfo *monitors = nullptr;
    if (hasMonitors(display)) {
        // The trap turns a refused request into an empty list, which leads to the whole-screen
        // entry below.
        ErrorTrap trap;
        monitors = X11Randr::library().getMonitors(display, root, True, &count);
        if (trap.error)
            count = 0;
    }
    // The "Current" call returns what the server already knows; the plain one may probe the
    // outputs again, which is slow.
    XRRScreenResources *resources = count > 0 ? X11Randr::library().getScreenResourcesCurrent(display, root) : nullptr;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo &monitor = monitors[i];
        // Clipped to the screen, because the server refuses to read an image that reaches beyond
        // the root window. On a 1920 wide screen, a monitor at x 1000 that is 1920 wide is cut to
        // 920. One that lies wholly outside is skipped and uses up no number.
        const QRect geometry = QRect(monitor.x, monitor.y, monitor.width, monitor.height) & whole;
        if (!geometry.isEmpty())
            list << X11ScreenSource::Screen{first + int(list.size()), screen, monitorName(display, resources, monitor), geometry,
                                            atomName(display, monitor.name)};
    }
    if (resources)
        X11Randr::library().freeScreenResources(resources);
    if (monitors)
        X11Randr::library().freeMonitors(monitors);
    // The empty monitor name marks a whole screen; currentGeometry() relies on it.
    if (list.isEmpty())
        list << X11ScreenSource::Screen{first, screen, TVXLocalizedString(QStringLiteral("Unknown Screen")), whole, {}};
    return list;
}

// Where a source lies now: its monitor's current place, or the whole screen; none when the monitor is gone.
std::optional<QRect> currentGeometry(Display *display, const X11ScreenSource::Screen &source)
{
    const QRect whole(0, 0, DisplayWidth(display, source.screen), DisplayHeight(display, source.screen));
    if (source.monitor.isEmpty())
        return whole;
    // Matched by RandR name, since numbers shift when monitors come and go. If monitorsOf() falls
    // back to the whole screen, its empty name matches nothing here and the monitor counts as
    // gone.
    for (const auto &monitor : monitorsOf(display, source.screen, 0)) {
        if (monitor.monitor == source.monitor)
            return monitor.geometry;
    }
    return std::nullopt;
}

// The monitors as one text: a poll compares it with the last one. One round trip a screen (names as atoms, geometry
// unclipped); a change of outputs or screen size comes as an event.
QString monitorsSignature(Display *display, bool monitors)
{
    // One monitor with name atom 70 and output 66 on a full HD screen reads
    // "1920x1080:70/0,0,1920x1080/66,;". Without RandR monitors just the sizes remain.
    QString text;
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        text += QStringLiteral("%1x%2:").arg(DisplayWidth(display, screen)).arg(DisplayHeight(display, screen));
        if (!monitors)
            continue;
        int count = 0;
        ErrorTrap trap;
        XRRMonitorInfo *list = X11Randr::library().getMonitors(display, RootWindow(display, screen), True, &count);
        for (int i = 0; !trap.error && i < count; ++i) {
            const XRRMonitorInfo &monitor = list[i];
            text += QStringLiteral("%1/%2,%3,%4x%5/")
                        .arg(monitor.name)
                        .arg(monitor.x)
                        .arg(monitor.y)
                        .arg(monitor.width)
                        .arg(monitor.height);
            for (int o = 0; o < monitor.noutput; ++o)
                text += QString::number(monitor.outputs[o]) + QLatin1Char(',');
            text += QLatin1Char(';');
        }
        if (list)
            X11Randr::library().freeMonitors(list);
    }
    return text;
}

// Has a detect function and nothing else: the cameras it adds carry the descriptors of
// g_screenDescs, which hold the reader function.
MSWebCamDesc g_detectDesc = {"X11Screen", detectScreens, nullptr, nullptr, nullptr, nullptr};

// The screen's pixels as this code reads them: 32 bits, blue first.
bool isBgrx(const XImage *image)
{
    // The masks alone do not settle the layout: red in 0xff0000 lies at byte 2 of a pixel only
    // when the least significant byte comes first. drawPointer() and maskOut() write pixels on
    // this assumption.
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xff0000 &&
           image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

// The screen's picture, read through shared memory when the server offers it.
class ScreenImage {
public:
    ScreenImage(Display *display, int screen, QSize size) : m_display(display), m_screen(screen), m_size(size)
    {
        // When attachShared() fails, m_shared stays false and grab() reads through XGetImage
        // instead.
        if (XShmQueryExtension(display))
            attachShared();
    }
    ~ScreenImage()
    {
        if (m_shared) {
            // The server must have handled the detach before the memory is unmapped, hence the
            // XSync. The image's data pointer is cleared because it points into the segment just
            // given up.
            XShmDetach(m_display, &m_info);
            XSync(m_display, False);
            shmdt(m_info.shmaddr);
            m_image->data = nullptr;
        }
        if (m_image)
            XDestroyImage(m_image);
    }
    ScreenImage(const ScreenImage &) = delete;
    ScreenImage &operator=(const ScreenImage &) = delete;

    QSize size() const { return m_size; }

    // The current picture of the part of the screen at origin, or null when it cannot be read.
    XImage *grab(QPoint origin)
    {
        const Window root = RootWindow(m_display, m_screen);
        // The returned picture belongs to this object and is valid until the next grab() or its
        // destruction. The caller may draw into it, as the next grab reads the pixels afresh.
        ErrorTrap trap;
        if (m_shared) {
            if (!XShmGetImage(m_display, root, m_image, origin.x(), origin.y(), AllPlanes) || trap.error)
                return nullptr;
            return m_image;
        }
        // XGetImage allocates a new image each time, so the last one goes first. In shared mode
        // the same image is refilled instead.
        if (m_image)
            XDestroyImage(m_image);
        m_image = XGetImage(m_display, root, origin.x(), origin.y(), unsigned(m_size.width()), unsigned(m_size.height()),
                            AllPlanes, ZPixmap);
        XSync(m_display, False);
        return trap.error ? nullptr : m_image;
    }

private:
    void attachShared()
    {
        Screen *screen = ScreenOfDisplay(m_display, m_screen);
        XImage *image = XShmCreateImage(m_display, DefaultVisualOfScreen(screen), unsigned(DefaultDepthOfScreen(screen)), ZPixmap,
                                        nullptr, &m_info, unsigned(m_size.width()), unsigned(m_size.height()));
        if (!image)
            return;
        // A private segment for this user alone, sized by the row length Xlib chose: at 1920 x
        // 1080 with 32 bits a pixel, 7680 * 1080 = 8294400 bytes.
        m_info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
        if (m_info.shmid < 0) {
            XDestroyImage(image);
            return;
        }
        // shmat() reports failure as the address -1, not as null, which is why the checks below
        // compare with that.
        m_info.shmaddr = image->data = static_cast<char *>(shmat(m_info.shmid, nullptr, 0));
        m_info.readOnly = False;
        bool attached = false;
        if (m_info.shmaddr != reinterpret_cast<char *>(-1)) {
            ErrorTrap trap;
            // A server on another machine cannot reach this memory and refuses it.
            attached = XShmAttach(m_display, &m_info) && (XSync(m_display, False), trap.error == 0);
        }
        // Freed once both sides have let go of it.
        shmctl(m_info.shmid, IPC_RMID, nullptr);
        // Undoes the steps taken so far. m_image and m_shared are still unset, so grab() uses the
        // slower path.
        if (!attached) {
            if (m_info.shmaddr != reinterpret_cast<char *>(-1))
                shmdt(m_info.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            return;
        }
        m_image = image;
        m_shared = true;
        TVX_LOG_DEBUG("Screen capture of screen {} through shared memory", m_screen);
    }

    Display *m_display;
    int m_screen;
    QSize m_size;
    XImage *m_image = nullptr;
    // The shared image keeps a pointer to this member, so the object must stay at its address;
    // copying is deleted.
    XShmSegmentInfo m_info{};
    bool m_shared = false;
};

// Draws the pointer, as the server shows it, over the picture of the part of the screen at origin.
void drawPointer(Display *display, int screen, QPoint origin, XImage *image)
{
    Window root, child;
    int x, y, windowX, windowY;
    unsigned int mask;
    // False when the pointer is on another X screen; the picture then stays without one.
    if (!XQueryPointer(display, RootWindow(display, screen), &root, &child, &x, &y, &windowX, &windowY, &mask))
        return;
    XFixesCursorImage *cursor = XFixesGetCursorImage(display);
    if (!cursor)
        return;
    // The hot spot, not the corner, sits at the pointer's position. With the pointer at x 2000,
    // the monitor at 1920 and a hot spot of 4, the cursor image starts at column 76. Either value
    // may be negative; pixels outside the picture are skipped one by one.
    const int left = x - origin.x() - cursor->xhot;
    const int top = y - origin.y() - cursor->yhot;
    for (int row = 0; row < cursor->height; ++row) {
        const int imageY = top + row;
        if (imageY < 0 || imageY >= image->height)
            continue;
        auto *line = reinterpret_cast<uint8_t *>(image->data + size_t(imageY) * image->bytes_per_line);
        for (int column = 0; column < cursor->width; ++column) {
            const int imageX = left + column;
            if (imageX < 0 || imageX >= image->width)
                continue;
            // Premultiplied ARGB.
            const auto argb = uint32_t(cursor->pixels[size_t(row) * cursor->width + column]);
            const uint32_t alpha = argb >> 24;
            if (alpha == 0)
                continue;
            uint8_t *pixel = line + size_t(imageX) * 4;
            // The colours already carry their alpha, so just the background is scaled. With alpha
            // 128, source 100 and background 200: 100 + 200 * 127 / 255 = 199. The minimum stops
            // an overflow when a cursor's colour exceeds its alpha. Channel 0 is blue in both
            // layouts.
            for (int channel = 0; channel < 3; ++channel) {
                const uint32_t source = (argb >> (8 * channel)) & 0xff;
                pixel[channel] = uint8_t(std::min<uint32_t>(255, source + pixel[channel] * (255 - alpha) / 255));
            }
        }
    }
    XFree(cursor);
}

} // namespace

namespace {
// Guards the area and its screen number together, so that a capture never pairs the new area with
// the old screen.
std::mutex maskMutex;
QRect maskedArea;
int maskedScreen = 0;
} // namespace

namespace X11ScreenSource {

void setMaskedArea(const QRect &area, int screen)
{
    std::lock_guard lock(maskMutex);
    maskedArea = area;
    maskedScreen = screen;
}

void maskOut(uint8_t *pixels, int stride, const QRect &monitor, int screen)
{
    QRect area;
    {
        std::lock_guard lock(maskMutex);
        if (maskedScreen != screen)
            return;
        // Clipping to the monitor keeps the writes below inside the picture. The copy lets them
        // run without the lock.
        area = maskedArea.intersected(monitor);
    }
    if (area.isEmpty())
        return;
    // From screen to picture coordinates: a monitor at x 1920 and an area at x 3600 give column
    // 1680. QRect::bottom() is the last row inside, hence the <= in the loop.
    area.translate(-monitor.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memset(pixels + size_t(y) * stride + size_t(area.left()) * 4, 0, size_t(area.width()) * 4);
}

void setDisplayName(const QString &name)
{
    std::lock_guard lock(g_displayNameLock);
    g_displayName = name;
}

QString displayName()
{
    {
        std::lock_guard lock(g_displayNameLock);
        if (!g_displayName.isEmpty())
            return g_displayName;
    }
    return qEnvironmentVariable("DISPLAY");
}

QList<Screen> screens(QString *reason)
{
    const QString name = displayName();
    QString why;
    QList<Screen> list;
    if (name.isEmpty()) {
        why = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? QStringLiteral("there is no X display (DISPLAY is not set)")
                                                             : QStringLiteral("this Wayland session has no X display");
    } else {
        X11Connections::Lock lock;
        // Declared before the display is opened and alive until it is closed, because open() keeps
        // its address to report a loss.
        std::atomic_bool broken{false};
        Display *display = X11Connections::open(name, &broken);
        int opcode = 0, event = 0, error = 0;
        if (!display) {
            why = QStringLiteral("the X display %1 cannot be opened").arg(name);
        } else if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error) && !broken) {
            // Its root window shows only X programs, never the Wayland desktop. (A reply lost with the connection
            // reads as anything.)
            why = QStringLiteral("the X display %1 belongs to a Wayland session").arg(name);
            X11Connections::close(display);
        } else {
            // Numbering goes on across X screens: two monitors on screen 0 take 0 and 1, and
            // screen 1 starts at 2.
            for (int screen = 0; screen < ScreenCount(display); ++screen)
                list << monitorsOf(display, screen, int(list.size()));
            X11Connections::close(display);
        }
    }
    // Written on success too, as an empty text; noteAvailability() takes that to mean available.
    if (reason)
        *reason = why;
    return list;
}

// Looks at offsets 54, 72, 90 and 108, the last ending at 126, and fewer when the block is cut
// short. The first name descriptor decides, even if its text turns out blank; the caller then
// tries the next output.
QString edidProductName(const QByteArray &edid)
{
    // The base block's four 18-byte descriptors start at 54; a display descriptor starts with three zero bytes,
    // its tag follows, its text (up to 13 bytes, ended by a line feed) starts at 5.
    for (int offset = 54; offset + 18 <= 126 && offset + 18 <= edid.size(); offset += 18) {
        const char *descriptor = edid.constData() + offset;
        // The cast is needed where char is signed: the byte 0xfc would otherwise compare as -4 and
        // not match.
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0 || uchar(descriptor[3]) != 0xfc)
            continue;
        QByteArray text(descriptor + 5, 13);
        const int end = text.indexOf('\n');
        if (end >= 0)
            text.truncate(end);
        // The standard asks for code page 437; its printable ASCII part is what monitors use.
        for (char &c : text)
            if (uchar(c) < 0x20 || uchar(c) > 0x7e)
                c = ' ';
        // Trimming removes the padding as well as spaces put in for unprintable characters at the
        // ends.
        return QString::fromLatin1(text).trimmed();
    }
    return {};
}

void registerWith(_MSFactory *factory)
{
    static std::once_flag once;
    // Filled once however many factories register, because existing cameras point at these
    // descriptors.
    std::call_once(once, [] {
        for (int i = 0; i < MaxScreens; ++i) {
            g_driverNames[size_t(i)] = DriverPrefix + std::to_string(i);
            g_screenDescs[size_t(i)] = {g_driverNames[size_t(i)].c_str(), nullptr, nullptr, createScreenReader, nullptr, nullptr};
        }
    });
    ms_web_cam_manager_register_desc(ms_factory_get_web_cam_manager(factory), &g_detectDesc);
}

} // namespace X11ScreenSource

X11ScreenGrabber::X11ScreenGrabber(QString display, X11ScreenSource::Screen source)
    : m_display(std::move(display)), m_source(std::move(source))
{
}

X11ScreenGrabber::~X11ScreenGrabber()
{
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the process.
    stop();
}

void X11ScreenGrabber::start()
{
    // A capture that ended by itself, such as after a lost display, is still joinable, so it takes
    // a stop() before start() works again. Both use m_thread without a lock and must be called one
    // at a time.
    if (m_thread.joinable())
        return;
    m_stopping = false;
    TVX_LOG_DEBUG("Starting screen capture of {} screen {} monitor {}", m_display, m_source.screen, m_source.name);
    m_thread = std::thread([this] { run(); });
}

void X11ScreenGrabber::stop()
{
    if (!m_thread.joinable())
        return;
    TVX_LOG_DEBUG("Stopping screen capture of {} screen {} monitor {}", m_display, m_source.screen, m_source.name);
    {
        // Set under the lock that the waiting thread holds while it tests the flag; otherwise the
        // notification could fall between its test and its sleep and be missed until the frame was
        // due.
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

bool X11ScreenGrabber::waitForNextFrame(std::chrono::steady_clock::time_point until)
{
    std::unique_lock lock(m_lock);
    // True when the time has come, false when stop() was called. The predicate absorbs spurious
    // wakeups, and a time already past returns at once.
    return !m_wake.wait_until(lock, until, [this] { return m_stopping; });
}

void X11ScreenGrabber::run()
{
    std::atomic_bool broken{false};
    Display *display = X11Connections::open(m_display, &broken);
    const int screen = m_source.screen;
    if (!display || screen >= ScreenCount(display)) {
        TVX_LOG_WARNING("Screen capture: the X display {} or its screen {} is not there", m_display, screen);
        X11Connections::close(display);
        return;
    }
    int fixesEvent = 0, fixesError = 0;
    bool pointer;
    {
        X11Connections::Lock lock;
        pointer = XFixesQueryExtension(display, &fixesEvent, &fixesError);
    }
    std::unique_ptr<ScreenImage> image;
    std::vector<uint8_t> frame = m_slot.blackFrame();
    // In whole microseconds: 15 frames a second give 66666.
    const auto interval = std::chrono::microseconds(int(1000000 / VideoFrameSource::FramesPerSecond));
    auto next = std::chrono::steady_clock::now();
    do {
        // Counts from the last due time, not from now, so the work on a frame does not lower the
        // rate: 20 ms of work leaves a wait of about 46 ms. After an overrun the schedule restarts
        // from now, without a burst to catch up.
        next += interval;
        if (next < std::chrono::steady_clock::now())
            next = std::chrono::steady_clock::now() + interval;
        // The display's part under the X lock; the picture's conversion after it.
        std::optional<QRect> where;
        XImage *picture = nullptr;
        {
            X11Connections::Lock lock;
            {
                ErrorTrap trap;
                where = currentGeometry(display, m_source);
                if (trap.error)
                    where.reset();
            }
            if (where && !broken) {
                // A ScreenImage is made for one size. A monitor that just moves keeps it and
                // passes a new origin; a resized one needs a new image.
                if (!image || image->size() != where->size())
                    image = std::make_unique<ScreenImage>(display, screen, where->size());
                picture = image->grab(where->topLeft());
                if (!picture) {
                    // Dropped so that the next frame sets everything up anew, shared memory
                    // included.
                    image.reset();
                } else if (pointer && !broken && isBgrx(picture)) {
                    // An error while drawing the pointer is not looked at: the frame is worth
                    // sending without it.
                    ErrorTrap trap;
                    drawPointer(display, screen, where->topLeft(), picture);
                }
            }
        }
        // Tested before the picture is used, as replies lost with the connection may have left
        // anything in it.
        if (broken)
            break;
        // In a do-while loop, continue goes to the condition, so this still waits for the next
        // frame and notices a stop.
        if (!where || !picture)
            continue; // the monitor is gone (the last picture stays), or its picture could not be read
        // Ends the capture rather than repeating the warning at each frame.
        if (!isBgrx(picture)) {
            TVX_LOG_WARNING("Screen capture: the pixels of {} screen {} are of a kind not supported ({} bits)", m_display, screen,
                            picture->bits_per_pixel);
            break;
        }
        // Masked after the pointer is drawn, so a pointer over the area is hidden too, and before
        // scaling, while pixels still match screen coordinates.
        X11ScreenSource::maskOut(reinterpret_cast<uint8_t *>(picture->data), picture->bytes_per_line, *where, screen);
        VideoFrameSource::fitIntoI420(reinterpret_cast<const uint8_t *>(picture->data), where->size(), picture->bytes_per_line,
                                      m_slot.size(), frame.data());
        m_slot.publish(frame);
    } while (waitForNextFrame(next) && !broken);
    if (broken)
        TVX_LOG_WARNING("Screen capture: the X display {} went away", m_display);
    X11Connections::Lock lock;
    // The image's destructor calls Xlib on this display, so it must go before the display is
    // closed, and under the lock.
    image.reset();
    X11Connections::close(display);
}

X11DisplayWatcher::X11DisplayWatcher(QObject *parent, int pollInterval) : QObject(parent)
{
    // Without a display name no timer is started either, so a name set later is not picked up by
    // this object.
    if (X11ScreenSource::displayName().isEmpty())
        return;
    open();
    // The poll goes on after the display is lost: it finds the display again, or tells once more that it is gone.
    m_poll = new QTimer(this);
    QObject::connect(m_poll, &QTimer::timeout, this, &X11DisplayWatcher::poll);
    m_poll->start(pollInterval);
}

X11DisplayWatcher::~X11DisplayWatcher()
{
    // open() gave out the address of m_broken, so the connection must end before the members do.
    close();
}

bool X11DisplayWatcher::open()
{
    const QString name = X11ScreenSource::displayName();
    // May still be set from the connection lost before; the new one starts clear.
    m_broken = false;
    m_display = name.isEmpty() ? nullptr : X11Connections::open(name, &m_broken);
    if (!m_display)
        return false;
    {
        X11Connections::Lock lock;
        ErrorTrap trap;
        int randrError = 0;
        m_hasMonitors = hasMonitors(m_display);
        // RandR's events are numbered from this base, given by the server. It is -1 when monitors
        // are not offered, and readEvents() then skips the RandR tests.
        const bool randr = m_hasMonitors && X11Randr::library().queryExtension(m_display, &m_randrEventBase, &randrError);
        if (!randr)
            m_randrEventBase = -1;
        for (int i = 0; i < ScreenCount(m_display); ++i) {
            XSelectInput(m_display, RootWindow(m_display, i), StructureNotifyMask);
            if (randr)
                X11Randr::library().selectInput(m_display, RootWindow(m_display, i),
                                                RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask |
                                                    RROutputPropertyNotifyMask);
        }
        // The baseline for poll(). It is read after the events are selected, so a change in
        // between still arrives as an event.
        m_monitors = monitorsSignature(m_display, m_hasMonitors);
        // Without RandR monitors the signature makes no round trip, and the selections above would
        // stay in Xlib's buffer with no events coming back.
        XFlush(m_display);
    }
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &X11DisplayWatcher::readEvents);
    return true;
}

void X11DisplayWatcher::readEvents()
{
    if (!m_display)
        return;
    bool changed = false;
    {
        X11Connections::Lock lock;
        ErrorTrap trap;
        // Emptied completely, because events already moved into Xlib's queue do not make the
        // socket readable again. Many events end in one signal.
        while (!m_broken && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == ConfigureNotify && event.xconfigure.window == event.xconfigure.event)
                changed = true;
            else if (m_randrEventBase >= 0 &&
                     (event.type == m_randrEventBase + RRScreenChangeNotify || event.type == m_randrEventBase + RRNotify))
                changed = true;
        }
    }
    // Handled once the lock and the trap are gone. closing leaves m_display null, which sends
    // poll() into its reopening branch; the flag makes it tell of the loss once more.
    if (m_broken) {
        TVX_LOG_INFO("The X display {} went away", X11ScreenSource::displayName());
        close();
        m_lossToConfirm = true;
        changed = true;
    }
    // Emitted without the X lock, so that slots do not run while other threads wait for it.
    if (changed)
        emit screensChanged();
}

void X11DisplayWatcher::poll()
{
    if (!m_display) {
        // A display that answers again is news. So is one still gone at the first poll after its loss: the
        // refresh that the loss set off may have run while the server was still taking connections.
        const bool confirm = std::exchange(m_lossToConfirm, false);
        // The flag was cleared when it was read, so a display that stays away is reported again
        // just once, not at each poll.
        if (open()) {
            TVX_LOG_INFO("The X display {} is there", X11ScreenSource::displayName());
            emit screensChanged();
        } else if (confirm) {
            emit screensChanged();
        }
        return;
    }
    QString monitors;
    {
        X11Connections::Lock lock;
        ErrorTrap trap;
        monitors = monitorsSignature(m_display, m_hasMonitors);
    }
    // The round trips may have queued events that the socket no longer announces.
    readEvents();
    // readEvents() may just have closed the display; the signature read from a dying connection is
    // then dropped and not stored.
    if (!m_display || monitors == m_monitors)
        return;
    // Updated here and in open(), not by readEvents(): a change already told through an event can
    // be told again by a poll, so listeners must accept repeated signals.
    m_monitors = monitors;
    emit screensChanged();
}

void X11DisplayWatcher::close()
{
    // Leaves both pointers null, so isWatching() turns false; the poll timer keeps running.
    X11Connections::close(m_display, m_notifier);
}
