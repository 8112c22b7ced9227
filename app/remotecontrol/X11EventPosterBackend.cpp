/*
 * Posts a remote partner's mouse, wheel and key events on an X display through the XTest
 * extension, which is loaded at run time. Opening the display also reads the pointer's screen and
 * a copy of the keyboard mapping, and key posting later searches and edits that copy. The posting
 * methods record which buttons, keys and modifiers they hold, so that a matching release, or the
 * destructor, can let them go. Each of them works inside a DisplayUse, whose end may find the
 * connection lost and clear the display, so every entry point checks m_display first. A watcher
 * reopens a lost display and rereads the monitors when screens change.
 */
#include "X11EventPosterBackend.h"

#include "LateLibrary.h"
#include "Log.h"
#include "LogSite.h"
#include "X11Connections.h"
#include "X11ScreenSource.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cmath>

namespace {

// The wire's modifier flags and the keys that hold them.
const struct {
    // Tested against the event's flags in syncModifiers, and also the key under which the pressed
    // keycode is kept in m_heldModifiers.
    quint64 flag;
    KeySym keysym;
} ModifierKeys[] = {
    {RemoteControlEvent::ShiftFlag, XK_Shift_L},
    {RemoteControlEvent::ControlFlag, XK_Control_L},
    {RemoteControlEvent::OptionFlag, XK_Alt_L},
    {RemoteControlEvent::CommandFlag, XK_Super_L},
};

// Characters that stand for keys rather than text: control characters and the function-key range of the
// other platform's key events.
const struct {
    // keysymFor searches this table before it rejects control codes and the 0xf700 range, so a
    // character listed here is posted as a key: 0x0d gives Return. One from those ranges that is
    // absent, such as 0xf704, gives no key.
    char32_t codePoint;
    KeySym keysym;
} SpecialCharacters[] = {
    {0x03, XK_KP_Enter},     {0x08, XK_BackSpace}, {0x09, XK_Tab},         {0x0a, XK_Return},   {0x0d, XK_Return},
    {0x19, XK_ISO_Left_Tab}, {0x1b, XK_Escape},    {0x7f, XK_BackSpace},   {0xf700, XK_Up},     {0xf701, XK_Down},
    {0xf702, XK_Left},       {0xf703, XK_Right},   {0xf727, XK_Insert},    {0xf728, XK_Delete}, {0xf729, XK_Home},
    {0xf72b, XK_End},        {0xf72c, XK_Page_Up}, {0xf72d, XK_Page_Down},
};

// Shared by all backends of the process, so the notice about a missing display is logged once
// however often control is enabled.
bool noticeLogged = false;

// The XTest library, loaded when remote control first posts.
struct TestLibrary {
    TestLibrary()
    {
        using LateLibrary::function;
        loaded =
            LateLibrary::load("libXtst.so.6",
                              {function("XTestQueryExtension", queryExtension), function("XTestGrabControl", grabControl),
                               function("XTestFakeButtonEvent", fakeButtonEvent), function("XTestFakeKeyEvent", fakeKeyEvent),
                               function("XTestFakeMotionEvent", fakeMotionEvent)},
                              "remote control posts no input");
    }
    // The types come from the XTest header, so calls through these pointers are checked like
    // direct ones. They may be called only when loaded is true; openDisplay checks that before it
    // opens anything, so a non-null m_display implies usable pointers.
    decltype(&XTestQueryExtension) queryExtension;
    decltype(&XTestGrabControl) grabControl;
    decltype(&XTestFakeButtonEvent) fakeButtonEvent;
    decltype(&XTestFakeKeyEvent) fakeKeyEvent;
    decltype(&XTestFakeMotionEvent) fakeMotionEvent;
    bool loaded;
};

const TestLibrary &xtest()
{
    // A function-local static: the library is loaded on the first call, and later calls reuse the
    // result, including a failed load.
    static const TestLibrary library;
    return library;
}

// A display's first use of XTest, where a connection lost meanwhile is caught.
void queryTest(::Display *display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The answer is not looked at here; readDisplay asks again and acts on it.
    xtest().queryExtension(display, &eventBase, &errorBase, &major, &minor);
}

} // namespace

// Every use of the display holds the process's Xlib lock and keeps its errors; a display found lost at the end is
// let go.
struct X11EventPosterBackend::DisplayUse {
    explicit DisplayUse(X11EventPosterBackend *backend) : backend(backend) {}
    // The body runs before the members are destroyed, so a lost display is closed while the lock
    // and the error trap are still in place. The trap then goes first and the lock last, in
    // reverse order of declaration.
    ~DisplayUse() { backend->dropLostDisplay(); }
    X11EventPosterBackend *backend;
    X11Connections::Lock lock;
    X11Connections::ErrorTrap trap;
};

X11EventPosterBackend::X11EventPosterBackend(const QString &displayName, QObject *parent)
    : QObject(parent), m_displayName(displayName)
{
    // Single shot, and started again by each new remapping, so the spare keys are restored only
    // once SpareKeyRestoreMs have passed since the last one.
    m_restoreTimer.setSingleShot(true);
    m_restoreTimer.setInterval(SpareKeyRestoreMs);
    connect(&m_restoreTimer, &QTimer::timeout, this, &X11EventPosterBackend::restoreSpareKeys);
    if (!openDisplay()) {
        if (!noticeLogged) {
            noticeLogged = true;
            if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
                TVX_LOG_INFO("Remote control posts input on an X display only; under Wayland the partner's input is not posted.");
            else
                TVX_LOG_INFO("Remote control has no X display with XTest; the partner's input is not posted.");
        }
        // Without a first display no watcher is made, so this backend stays without one: m_screens
        // remains empty and the posting methods do nothing.
        return;
    }
    readScreens();
    m_watcher = new X11DisplayWatcher(this);
    connect(m_watcher, &X11DisplayWatcher::screensChanged, this, [this, site = TVX_LOG_SITE] {
        // A display that went away and answers again is posted to again.
        if (!m_display && m_watcher->isWatching() && openDisplay())
            site.logInfo("Remote control posts input on the X display {} again", this->displayName());
        // The monitors are reread before the callback runs, so that a caller asking display() from
        // within it gets the new bounds. The loop walks a copy of the keys, which stays valid if
        // the callback leads to another change of m_screens.
        readScreens();
        if (m_reconfigured)
            for (const quint32 number : m_screens.keys())
                m_reconfigured(number, false);
    });
}

X11EventPosterBackend::~X11EventPosterBackend()
{
    if (!m_display)
        return;
    {
        X11Connections::Lock lock;
        X11Connections::ErrorTrap trap;
        // Nothing stays held or remapped behind the poster.
        for (const int button : m_pressedButtons)
            xtest().fakeButtonEvent(m_display, button == 0 ? 1 : button == 1 ? 3 : 2, False, CurrentTime);
        // Physical releases must be sent explicitly, since a key pressed through XTest stays down
        // on the server after this connection closes.
        for (const auto &keys : std::as_const(m_pressedKeys))
            for (const auto &[keycode, shift] : keys)
                xtest().fakeKeyEvent(m_display, keycode, False, CurrentTime);
        // Passing the Caps Lock state already recorded makes the call release the held modifiers
        // without tapping Caps Lock.
        syncModifiers(m_capsLockOn ? RemoteControlEvent::CapsLockFlag : 0);
        // This opens its own DisplayUse, which can drop the display at its end; hence the new
        // check of m_display before XSync. XSync waits until the server has handled the releases.
        restoreSpareKeys();
        if (m_display)
            XSync(m_display, False);
    }
    X11Connections::close(m_display);
}

QString X11EventPosterBackend::displayName() const
{
    return m_displayName.isEmpty() ? X11ScreenSource::displayName() : m_displayName;
}

bool X11EventPosterBackend::openDisplay()
{
    // Cleared before opening because X11Connections::open is given its address; dropLostDisplay
    // later reads it to learn that the connection was lost.
    m_broken = false;
    const QString name = displayName();
    m_display = name.isEmpty() || !xtest().loaded ? nullptr : X11Connections::open(name, &m_broken, queryTest);
    if (!m_display)
        return false;
    readDisplay();
    // readDisplay may have closed the display again, either because XTest is absent or because the
    // connection broke while it was being read.
    return m_display != nullptr;
}

void X11EventPosterBackend::readDisplay()
{
    DisplayUse use(this);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!xtest().queryExtension(m_display, &eventBase, &errorBase, &major, &minor)) {
        // With m_display set to null here, the DisplayUse that is still active finds nothing to
        // drop when it ends.
        X11Connections::close(m_display);
        m_display = nullptr;
        return;
    }
    // Keeps this connection's requests running while another client has grabbed the server;
    // otherwise input would wait until that grab ended.
    xtest().grabControl(m_display, True);
    {
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        // XQueryPointer returns true only for the screen the pointer is on, so the loop leaves
        // that screen's number in m_pointerScreen.
        for (int screen = 0; screen < ScreenCount(m_display); ++screen)
            if (XQueryPointer(m_display, RootWindow(m_display, screen), &root, &child, &rootX, &rootY, &x, &y, &mask))
                m_pointerScreen = screen;
    }
    XDisplayKeycodes(m_display, &m_minKeycode, &m_maxKeycode);
    // Both ends are included: keycodes 8 to 255 make 248. The mapping is a flat array with
    // m_keysymsPerKeycode entries for each keycode, starting at m_minKeycode.
    const int count = m_maxKeycode - m_minKeycode + 1;
    m_keysyms.clear();
    m_spareKeycodes.clear();
    m_nextSpare = 0;
    KeySym *map = count > 0 ? XGetKeyboardMapping(m_display, KeyCode(m_minKeycode), count, &m_keysymsPerKeycode) : nullptr;
    if (map) {
        m_keysyms.resize(count * m_keysymsPerKeycode);
        std::copy(map, map + m_keysyms.size(), m_keysyms.begin());
        XFree(map);
        // Collects up to eight keycodes, from the highest down, that have no symbol at any level.
        // keycodeFor borrows them for characters the keyboard layout lacks.
        for (int keycode = m_maxKeycode; keycode >= m_minKeycode && m_spareKeycodes.size() < 8; --keycode) {
            const auto first = m_keysyms.begin() + (keycode - m_minKeycode) * m_keysymsPerKeycode;
            if (std::all_of(first, first + m_keysymsPerKeycode, [](unsigned long s) { return s == NoSymbol; }))
                m_spareKeycodes.append((unsigned char)keycode);
        }
    }
}

void X11EventPosterBackend::dropLostDisplay()
{
    // Does nothing while the connection is good, so every DisplayUse can call it. After a loss the
    // held state is cleared without sending releases, and the timer is stopped so that no restore
    // is tried; the next openDisplay reads a new mapping.
    if (!m_display || !m_broken)
        return;
    TVX_LOG_INFO("The X display {} went away; the partner's input is not posted", displayName());
    X11Connections::close(m_display);
    m_display = nullptr;
    // What was held or remapped went with the display's server.
    m_pressedButtons.clear();
    m_pressedKeys.clear();
    m_heldModifiers.clear();
    m_mappedSpares.clear();
    m_capsLockOn = false;
    m_wheelRest[0] = m_wheelRest[1] = 0;
    m_restoreTimer.stop();
}

void X11EventPosterBackend::readScreens()
{
    m_screens.clear();
    for (const X11ScreenSource::Screen &screen : X11ScreenSource::screens())
        m_screens.insert(quint32(screen.number), Display{QRectF(screen.geometry), screen.screen});
}

std::optional<EventPosterBackend::Display> X11EventPosterBackend::display(quint32 display)
{
    // Looks up the number given by X11ScreenSource, which is the key of m_screens; the X screen is
    // a separate field of the result, and several monitors can share one.
    const auto found = m_screens.constFind(display);
    if (found == m_screens.cend())
        return std::nullopt;
    return *found;
}

// Returns false when no known monitor lies on the event's X screen. Without a display the event is
// dropped and the result is true.
bool X11EventPosterBackend::postMouseEvent(const MouseEvent &event)
{
    if (!m_display)
        return true;
    DisplayUse use(this);
    const auto found =
        std::find_if(m_screens.cbegin(), m_screens.cend(), [&](const Display &d) { return d.screen == event.screen; });
    if (found == m_screens.cend())
        return false;
    // The monitor's last pixel is its edge: beyond lies the next monitor.
    QRectF area;
    for (const Display &d : std::as_const(m_screens))
        if (d.screen == event.screen && d.bounds.contains(event.point))
            area = d.bounds;
    // QRectF's right edge is left plus width, so on a monitor from 0 to 1920 the point 1919.6 is
    // limited to 1919. A point outside every monitor is only rounded down.
    const int x = int(std::floor(area.isNull() ? event.point.x() : std::min(event.point.x(), area.right() - 1)));
    const int y = int(std::floor(area.isNull() ? event.point.y() : std::min(event.point.y(), area.bottom() - 1)));
    // XTest moves within the pointer's screen; another X screen is reached by a warp to its root first.
    if (event.screen != m_pointerScreen && event.screen < ScreenCount(m_display)) {
        XWarpPointer(m_display, None, RootWindow(m_display, event.screen), 0, 0, 0, 0, x, y);
        m_pointerScreen = event.screen;
    }
    // The motion goes out before any button event, so a press or release lands at the event's
    // point. Types other than down and up, such as drags, end with this motion.
    xtest().fakeMotionEvent(m_display, event.screen, x, y, CurrentTime);
    // X numbers the buttons 1 left, 2 middle, 3 right, while the event has 0 left and 1 right; any
    // other number becomes the middle button. m_pressedButtons keeps the event's number, so the
    // destructor has to repeat this mapping.
    const unsigned int xButton = event.button == 0 ? 1 : event.button == 1 ? 3 : 2;
    switch (event.type) {
    case RemoteControlEvent::LeftMouseDownType:
    case RemoteControlEvent::RightMouseDownType:
    case RemoteControlEvent::OtherMouseDownType:
        xtest().fakeButtonEvent(m_display, xButton, True, CurrentTime);
        m_pressedButtons.insert(event.button);
        break;
    case RemoteControlEvent::LeftMouseUpType:
    case RemoteControlEvent::RightMouseUpType:
    case RemoteControlEvent::OtherMouseUpType:
        xtest().fakeButtonEvent(m_display, xButton, False, CurrentTime);
        m_pressedButtons.erase(event.button);
        break;
    default:
        break;
    }
    XFlush(m_display);
    return true;
}

void X11EventPosterBackend::postScrollWheelEvent(qint32 wheel1, qint32 wheel2)
{
    if (!m_display)
        return;
    DisplayUse use(this);
    // Vertical first: up is button 4, down 5; then left 6, right 7.
    const qint32 deltas[2] = {wheel1, wheel2};
    const unsigned int buttons[2][2] = {{4, 5}, {6, 7}};
    for (int axis = 0; axis < 2; ++axis) {
        // Small deltas add up until they make a whole click. A sum of 2.5 times
        // PixelsPerWheelClick gives two clicks and keeps half a click; truncation towards zero
        // treats negative sums the same way.
        m_wheelRest[axis] += deltas[axis];
        const double clicks = std::trunc(m_wheelRest[axis] / PixelsPerWheelClick);
        m_wheelRest[axis] -= clicks * PixelsPerWheelClick;
        // Clicks above the limit are dropped, not carried over, because the whole amount has
        // already been taken from the rest.
        const int count = int(std::min(std::abs(clicks), double(MaxWheelClicksPerEvent)));
        const unsigned int button = clicks > 0 ? buttons[axis][0] : buttons[axis][1];
        for (int i = 0; i < count; ++i) {
            xtest().fakeButtonEvent(m_display, button, True, CurrentTime);
            xtest().fakeButtonEvent(m_display, button, False, CurrentTime);
        }
    }
    XFlush(m_display);
}

unsigned long X11EventPosterBackend::keysymFor(char32_t codePoint)
{
    for (const auto &special : SpecialCharacters)
        if (special.codePoint == codePoint)
            return special.keysym;
    // Control codes, the private range, surrogates and values beyond Unicode have no keysym, so
    // the caller skips them.
    if (codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0) || (codePoint >= 0xf700 && codePoint <= 0xf8ff) ||
        codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return NoSymbol;
    // Latin-1 characters are their own keysyms, 0xe9 for é; others get the Unicode offset, so €
    // (0x20ac) becomes 0x010020ac.
    if (codePoint < 0x100)
        return codePoint;
    return 0x01000000 | codePoint;
}

// Finds a key for the keysym, and whether it needs Shift, in the local copy of the mapping;
// failing that, it remaps a spare key. Returns false only when the layout has no match and there
// are no spares.
bool X11EventPosterBackend::keycodeFor(unsigned long keysym, unsigned char *keycode, bool *shift)
{
    const int per = m_keysymsPerKeycode;
    // Only the first two levels count, plain and shifted, as the caller can add no modifier but
    // Shift. With 7 entries per keycode from keycode 8, index 211 is keycode 38 with Shift: 211 /
    // 7 is 30, remainder 1.
    for (int i = 0; per > 0 && i < m_keysyms.size(); ++i)
        if (m_keysyms.at(i) == keysym && i % per < 2) {
            *keycode = (unsigned char)(m_minKeycode + i / per);
            *shift = i % per == 1;
            return true;
        }
    if (m_spareKeycodes.isEmpty())
        return false;
    const unsigned char spare = m_spareKeycodes.at(m_nextSpare);
    // Spares are used in turn, so the one remapped longest ago is overwritten first.
    m_nextSpare = (m_nextSpare + 1) % m_spareKeycodes.size();
    // The same keysym on both levels gives the same character whether or not the partner is
    // holding Shift.
    KeySym mapped[2] = {keysym, keysym};
    XChangeKeyboardMapping(m_display, spare, 2, mapped, 1);
    // Remember it: the spare is found by the search above until it is restored.
    const int base = (spare - m_minKeycode) * per;
    for (int level = 0; level < per; ++level)
        m_keysyms[base + level] = level < 2 ? keysym : NoSymbol;
    m_mappedSpares.insert(spare, keysym);
    // The mapping is not restored at once: applications look up a keycode when they handle the
    // event, and would find no character if the key were already empty again.
    m_restoreTimer.start();
    *keycode = spare;
    *shift = false;
    return true;
}

void X11EventPosterBackend::restoreSpareKeys()
{
    if (!m_display || m_mappedSpares.isEmpty())
        return;
    DisplayUse use(this);
    const int per = m_keysymsPerKeycode;
    for (auto it = m_mappedSpares.cbegin(); it != m_mappedSpares.cend(); ++it) {
        QVector<KeySym> none(per, NoSymbol);
        // Writes all levels back to NoSymbol, the state in which readDisplay found the key, and
        // the local copy follows so that keycodeFor no longer finds the character there.
        XChangeKeyboardMapping(m_display, it.key(), per, none.data(), 1);
        const int base = (it.key() - m_minKeycode) * per;
        for (int level = 0; level < per; ++level)
            m_keysyms[base + level] = NoSymbol;
    }
    m_mappedSpares.clear();
    XFlush(m_display);
}

void X11EventPosterBackend::tapKey(unsigned char keycode)
{
    xtest().fakeKeyEvent(m_display, keycode, True, CurrentTime);
    xtest().fakeKeyEvent(m_display, keycode, False, CurrentTime);
}

// Brings the held modifier keys in line with flags by pressing or releasing only those that
// differ. The caller holds the DisplayUse and flushes afterwards.
void X11EventPosterBackend::syncModifiers(quint64 flags)
{
    for (const auto &modifier : ModifierKeys) {
        const bool wanted = flags & modifier.flag;
        const bool held = m_heldModifiers.contains(modifier.flag);
        if (wanted == held)
            continue;
        if (wanted) {
            const KeyCode keycode = XKeysymToKeycode(m_display, modifier.keysym);
            if (!keycode)
                continue;
            xtest().fakeKeyEvent(m_display, keycode, True, CurrentTime);
            m_heldModifiers.insert(modifier.flag, keycode);
        } else {
            // Releases the keycode that was stored at the press, which stays right even if the
            // keyboard mapping has changed since.
            xtest().fakeKeyEvent(m_display, m_heldModifiers.take(modifier.flag), False, CurrentTime);
        }
    }
    const bool capsLock = flags & RemoteControlEvent::CapsLockFlag;
    // Caps Lock is a toggle, so a change is posted as one tap and not as a held key. The
    // comparison is with the last recorded state, not with the server's.
    if (capsLock != m_capsLockOn) {
        if (const KeyCode keycode = XKeysymToKeycode(m_display, XK_Caps_Lock))
            tapKey(keycode);
        m_capsLockOn = capsLock;
    }
}

// Returns false if some character could not be typed; the others are still posted. Releases,
// modifier changes and events without a display return true.
bool X11EventPosterBackend::postKeyEvent(int type, quint64 modifierFlags, const QString &character)
{
    if (!m_display)
        return true;
    DisplayUse use(this);
    if (type == RemoteControlEvent::FlagsChangedType) {
        syncModifiers(modifierFlags);
        XFlush(m_display);
        return true;
    }
    if (type == RemoteControlEvent::KeyUpType) {
        // The character string finds the keycodes its key-down pressed, so no new lookup is
        // needed. A key-up without a recorded key-down takes an empty list and releases nothing.
        const auto keys = m_pressedKeys.take(character);
        for (auto it = keys.crbegin(); it != keys.crend(); ++it)
            xtest().fakeKeyEvent(m_display, it->first, False, CurrentTime);
        XFlush(m_display);
        return true;
    }
    syncModifiers(modifierFlags);
    // A key pressed again without its key-up is released first; keys left down by a partner who sends no key-ups
    // are let go before they pile up.
    for (const auto &[keycode, shift] : m_pressedKeys.take(character))
        xtest().fakeKeyEvent(m_display, keycode, False, CurrentTime);
    if (m_pressedKeys.size() >= MaxKeysDown) {
        for (const auto &keys : std::as_const(m_pressedKeys))
            for (const auto &[keycode, shift] : keys)
                xtest().fakeKeyEvent(m_display, keycode, False, CurrentTime);
        m_pressedKeys.clear();
    }
    // Split into whole code points, since a character outside the basic plane takes two QChars.
    // For e followed by U+0301, e is pressed and released and the accent's key stays down.
    const QVector<uint> points = character.toUcs4();
    QList<QPair<unsigned char, bool>> pressed;
    bool made = true;
    for (int i = 0; i < points.size(); ++i) {
        const unsigned long keysym = keysymFor(points.at(i));
        unsigned char keycode = 0;
        bool shift = false;
        if (keysym == NoSymbol || !keycodeFor(keysym, &keycode, &shift)) {
            made = false;
            continue;
        }
        const bool shiftHeld = m_heldModifiers.contains(RemoteControlEvent::ShiftFlag);
        // Shift is added just around this key press, and only if the partner is not holding it
        // already, so m_heldModifiers stays correct.
        const KeyCode shiftKey = shift && !shiftHeld ? XKeysymToKeycode(m_display, XK_Shift_L) : 0;
        if (shiftKey)
            xtest().fakeKeyEvent(m_display, shiftKey, True, CurrentTime);
        xtest().fakeKeyEvent(m_display, keycode, True, CurrentTime);
        // Only the grapheme's last key stays down until its key-up; combining marks before it are typed out.
        if (i + 1 < points.size())
            xtest().fakeKeyEvent(m_display, keycode, False, CurrentTime);
        else
            pressed.append({keycode, false});
        if (shiftKey)
            xtest().fakeKeyEvent(m_display, shiftKey, False, CurrentTime);
    }
    if (!pressed.isEmpty())
        m_pressedKeys.insert(character, pressed);
    XFlush(m_display);
    return made;
}

int X11EventPosterBackend::doubleClickIntervalMs() const
{
    // Falls back to 400 ms when there is no application object to ask for the desktop's setting.
    return qGuiApp ? qGuiApp->styleHints()->mouseDoubleClickInterval() : 400;
}
