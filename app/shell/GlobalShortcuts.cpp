/*
 * Holds key grabs on the X root window for shortcuts kept in the settings and runs the action
 * bound to a key when it is pressed. bind() and open() may come in either order: whichever comes
 * second does the grabbing. A nonzero keycode in a binding marks it as grabbed, and grab(),
 * ungrab() and readEvents() rely on that. Presses reach readEvents() through the socket notifier
 * or a zero timer started after each grab request; it collects them under the X lock, then runs
 * the actions once the lock is released.
 */
#include "GlobalShortcuts.h"

#include "Log.h"
#include "Settings.h"
#include "X11Connections.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

// Xlib's macros (None, Bool, KeyPress, ...) clash with Qt's names: it comes last.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// The modifiers a shortcut may use; the lock modifiers never count.
constexpr unsigned int RelevantModifiers = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

// Runs requests and reports the last X error they caused (BadAccess: another program holds the key).
template <typename F>
int checked(Display *display, F &&requests)
{
    X11Connections::Lock lock;
    X11Connections::ErrorTrap trap;
    // Xlib sends requests asynchronously. This sync brings in errors of earlier requests before
    // the counter is cleared; the one after requests() waits until the server has answered them,
    // so the result belongs to these requests alone.
    XSync(display, False);
    trap.error = 0;
    requests();
    XSync(display, False);
    return trap.error;
}

} // namespace

GlobalShortcuts::GlobalShortcuts(Settings *settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    QObject::connect(m_settings, &Settings::valueChanged, this, &GlobalShortcuts::settingChanged);
}

GlobalShortcuts::~GlobalShortcuts()
{
    if (!m_display)
        return;
    for (Binding &binding : m_bindings)
        ungrab(binding);
    // The notifier watches the display's socket, so it goes before the connection is closed.
    delete m_notifier;
    X11Connections::close(m_display);
}

bool GlobalShortcuts::open()
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb")) {
        TVX_LOG_INFO("Global shortcuts need X11; the {} platform has none, so they are off.", platform);
        return false;
    }
    return open(qEnvironmentVariable("DISPLAY"));
}

bool GlobalShortcuts::open(const QString &displayName)
{
    // An open connection is kept, even when displayName names another display.
    if (m_display)
        return true;
    // A flag left over from a lost connection would make each grab() below return early.
    m_broken = false;
    m_display = displayName.isEmpty() ? nullptr : X11Connections::open(displayName, &m_broken);
    if (!m_display) {
        TVX_LOG_INFO("Global shortcuts need an X server; cannot open display \"{}\", so they are off.", displayName);
        return false;
    }
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &GlobalShortcuts::readEvents);
    for (Binding &binding : m_bindings)
        grab(binding);
    return true;
}

// Without a display grab() returns at once, and the binding waits in the list until open() grabs
// it.
void GlobalShortcuts::bind(const QString &key, std::function<void()> action)
{
    m_bindings.push_back(Binding{key, std::move(action)});
    grab(m_bindings.back());
}

bool GlobalShortcuts::isGrabbed(const QString &key) const
{
    for (const Binding &binding : m_bindings)
        if (binding.key == key)
            return binding.keycode != 0;
    return false;
}

void GlobalShortcuts::settingChanged(const QString &key)
{
    for (Binding &binding : m_bindings) {
        if (binding.key != key)
            continue;
        // The old key is released first because grab() overwrites the stored keycode, after which
        // the old grab could no longer be undone. If the new value is empty or refused, the
        // binding stays ungrabbed.
        ungrab(binding);
        grab(binding);
    }
}

unsigned int GlobalShortcuts::numLockMask() const
{
    X11Connections::Lock lock;
    unsigned int mask = 0;
    XModifierKeymap *map = XGetModifierMapping(m_display);
    const KeyCode numLock = XKeysymToKeycode(m_display, XK_Num_Lock);
    // The map has eight rows of max_keypermod keycodes, one row per modifier. With four per row,
    // Num Lock at index 17 lies in row 4, which gives 1 << 4 = 0x10 (Mod2Mask). The mask stays 0
    // when no modifier carries Num Lock.
    for (int modifier = 0; map && numLock && modifier < 8; ++modifier)
        for (int i = 0; i < map->max_keypermod; ++i)
            if (map->modifiermap[modifier * map->max_keypermod + i] == numLock)
                mask = 1u << modifier;
    if (map)
        XFreeModifiermap(map);
    return mask;
}

int GlobalShortcuts::grabKey(unsigned int keycode, unsigned int modifiers, bool grab)
{
    // The same key with Caps Lock, Num Lock or both on is the same shortcut.
    const unsigned int numLock = numLockMask();
    const Window root = DefaultRootWindow(m_display);
    const int error = checked(m_display, [&] {
        // X compares modifiers exactly, so each lock state needs a grab of its own. Ctrl+Shift
        // (0x5) with Num Lock on 0x10 grabs 0x5, 0x7, 0x15 and 0x17. Without a Num Lock mask two
        // variants repeat, which X allows for the same client.
        for (const unsigned int locks : {0u, unsigned(LockMask), numLock, LockMask | numLock}) {
            if (grab)
                XGrabKey(m_display, int(keycode), modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
            else
                XUngrabKey(m_display, int(keycode), modifiers | locks, root);
        }
    });
    // The round trips may have queued a press of another shortcut, which the socket notifier will not announce.
    QTimer::singleShot(0, this, &GlobalShortcuts::readEvents);
    return error;
}

// Each early return leaves keycode 0, so isGrabbed() answers false; the keycode and modifiers are
// stored only after all variants are granted.
void GlobalShortcuts::grab(Binding &binding)
{
    if (!m_display || m_broken)
        return;
    const auto shortcut = SettingsKeys::unarchiveShortcut(m_settings->value(binding.key));
    if (!shortcut)
        return;
    const unsigned long keysym = keysymForKey(shortcut->keyCode);
    KeyCode keycode = 0;
    if (keysym) {
        X11Connections::Lock lock;
        keycode = XKeysymToKeycode(m_display, keysym);
    }
    // Covers both a key code without a keysym and a keysym that no key of the current keyboard
    // layout produces.
    if (!keycode) {
        TVX_LOG_WARNING("No key on this keyboard for the shortcut {} (key {:#x}).", binding.key, shortcut->keyCode);
        return;
    }
    const unsigned int modifiers = x11Modifiers(shortcut->modifierFlags);
    if (const int error = grabKey(keycode, modifiers, true); error || m_broken) {
        TVX_LOG_WARNING("The shortcut {} is taken by another program (X error {}).", binding.key, error);
        // Perhaps only some of the lock variants were refused. The others are released too, or
        // they would keep swallowing the key while the binding counts as ungrabbed.
        grabKey(keycode, modifiers, false);
        return;
    }
    binding.keycode = keycode;
    binding.modifiers = modifiers;
    TVX_LOG_DEBUG("Grabbed the shortcut {} (keycode {}, modifiers {:#x}).", binding.key, keycode, modifiers);
}

void GlobalShortcuts::ungrab(Binding &binding)
{
    if (!m_display || !binding.keycode)
        return;
    // On a lost connection no request is sent; only the record is cleared.
    if (!m_broken)
        grabKey(binding.keycode, binding.modifiers, false);
    binding.keycode = 0;
    binding.modifiers = 0;
}

void GlobalShortcuts::readEvents()
{
    if (!m_display)
        return;
    // The keys pressed, read under the lock; their actions run after it.
    QStringList pressed;
    {
        X11Connections::Lock lock;
        X11Connections::ErrorTrap trap;
        // XNextEvent blocks on an empty queue, so XPending is asked before each read. The flag is
        // tested first each time because the connection can be lost during the loop.
        while (!m_broken && XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type != KeyPress)
                continue;
            // Drops the lock and mouse button bits, so a press with state 0x15 (Ctrl+Shift with
            // Num Lock) becomes 0x5 and equals the stored modifiers.
            const unsigned int state = event.xkey.state & RelevantModifiers;
            for (const Binding &binding : m_bindings) {
                if (binding.keycode == event.xkey.keycode && binding.modifiers == state) {
                    pressed.append(binding.key);
                    // When two bindings share a combination, the earlier one gets the press.
                    break;
                }
            }
        }
    }
    // Presses read before the loss are still delivered below.
    if (m_broken) {
        TVX_LOG_WARNING("The X display of the global shortcuts went away; they are off.");
        closeDisplay();
    }
    for (const QString &key : pressed) {
        TVX_LOG_DEBUG("Shortcut {} pressed.", key);
        emit activated(key);
        // An action may change the bindings: it is looked up again.
        for (const Binding &binding : m_bindings)
            if (binding.key == key && binding.action) {
                binding.action();
                // The loop must end here: the action may have changed m_bindings, which would
                // invalidate its iterators.
                break;
            }
    }
}

// The server drops a client's grabs with its connection, so nothing is released here. The bindings
// keep their settings keys and actions.
void GlobalShortcuts::closeDisplay()
{
    X11Connections::close(m_display, m_notifier);
    for (Binding &binding : m_bindings) {
        binding.keycode = 0;
        binding.modifiers = 0;
    }
}

unsigned long GlobalShortcuts::keysymForKey(int key)
{
    // Latin-1 keys share their codes with the X keysyms.
    if (key >= 0x20 && key <= 0xff)
        return static_cast<unsigned long>(key);
    // Both ranges are consecutive, so the offset carries over: F5 is 4 after F1 in Qt and in X.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + static_cast<unsigned long>(key - Qt::Key_F1);
    static constexpr std::pair<int, unsigned long> table[] = {
        {Qt::Key_Escape, XK_Escape}, {Qt::Key_Tab, XK_Tab},        {Qt::Key_Backspace, XK_BackSpace},
        {Qt::Key_Return, XK_Return}, {Qt::Key_Enter, XK_KP_Enter}, {Qt::Key_Insert, XK_Insert},
        {Qt::Key_Delete, XK_Delete}, {Qt::Key_Pause, XK_Pause},    {Qt::Key_Print, XK_Print},
        {Qt::Key_Home, XK_Home},     {Qt::Key_End, XK_End},        {Qt::Key_Left, XK_Left},
        {Qt::Key_Up, XK_Up},         {Qt::Key_Right, XK_Right},    {Qt::Key_Down, XK_Down},
        {Qt::Key_PageUp, XK_Prior},  {Qt::Key_PageDown, XK_Next},
    };
    for (const auto &[qtKey, keysym] : table)
        if (qtKey == key)
            return keysym;
    return 0;
}

// Each mask used here must also be in RelevantModifiers, or readEvents() would strip it and the
// press would never match. Command and Shift together give 0x40 | 0x1 = 0x41.
unsigned int GlobalShortcuts::x11Modifiers(quint64 modifierFlags)
{
    unsigned int mask = 0;
    if (modifierFlags & SettingsKeys::CommandKeyFlag)
        mask |= Mod4Mask;
    if (modifierFlags & SettingsKeys::ShiftKeyFlag)
        mask |= ShiftMask;
    if (modifierFlags & SettingsKeys::OptionKeyFlag)
        mask |= Mod1Mask;
    if (modifierFlags & SettingsKeys::ControlKeyFlag)
        mask |= ControlMask;
    return mask;
}

// Mirrors the flag mapping of x11Modifiers() in Qt's terms (Mod4 is META, Mod1 is ALT); change
// both together, or menus show other keys than those grabbed.
QKeySequence GlobalShortcuts::keySequence(const SettingsKeys::Shortcut &shortcut)
{
    int modifiers = 0;
    if (shortcut.modifierFlags & SettingsKeys::CommandKeyFlag)
        modifiers |= Qt::META;
    if (shortcut.modifierFlags & SettingsKeys::ShiftKeyFlag)
        modifiers |= Qt::SHIFT;
    if (shortcut.modifierFlags & SettingsKeys::OptionKeyFlag)
        modifiers |= Qt::ALT;
    if (shortcut.modifierFlags & SettingsKeys::ControlKeyFlag)
        modifiers |= Qt::CTRL;
    return QKeySequence(shortcut.keyCode | modifiers);
}
