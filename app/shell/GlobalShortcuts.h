#pragma once

#include "SettingsKeys.h"

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

class QSocketNotifier;
class Settings;
struct _XDisplay;

// Global keyboard shortcuts: each binding ties a settings key, whose value is an archived shortcut
// (SettingsKeys::Shortcut: a Qt key code and modifier flags), to an action that runs wherever the keyboard focus
// is. Where X11 runs, the keys are grabbed on the root window on a connection of our own (with the NumLock and
// CapsLock variants), and a change of the setting grabs the new key. Elsewhere (Wayland, offscreen) a notice is
// logged and the bindings stay inactive. The connection is one of the process's safe ones (X11Connections): a display
// that goes away turns the shortcuts off instead of ending the process.
//
// Lives on the main thread; actions run there.
class GlobalShortcuts : public QObject {
    Q_OBJECT
public:
    explicit GlobalShortcuts(Settings *settings, QObject *parent = nullptr);
    ~GlobalShortcuts() override;

    // Connects to the X server of the running platform (DISPLAY, when the platform is xcb).
    bool open();
    // Connects to the X server displayName (":1"); false, with a logged notice, when there is none.
    bool open(const QString &displayName);
    bool isOpen() const { return m_display != nullptr; }

    // Binds the shortcut stored under key to action; a later change of the key's value re-grabs.
    void bind(const QString &key, std::function<void()> action);
    // Whether the shortcut under key is grabbed right now.
    bool isGrabbed(const QString &key) const;

    // The X keysym of a Qt key code (0 when there is none) and the X modifier mask of modifier flags.
    static unsigned long keysymForKey(int key);
    static unsigned int x11Modifiers(quint64 modifierFlags);
    // The shortcut as a key sequence for a menu item.
    static QKeySequence keySequence(const SettingsKeys::Shortcut &shortcut);

signals:
    // The shortcut under key was pressed (before its action runs).
    void activated(const QString &key);

private:
    struct Binding {
        QString key;
        std::function<void()> action;
        unsigned int keycode = 0;
        unsigned int modifiers = 0;
    };

    void settingChanged(const QString &key);
    void grab(Binding &binding);
    void ungrab(Binding &binding);
    // Grabs (or releases) the key with every lock-key variant; answers the first X error, 0 when none.
    int grabKey(unsigned int keycode, unsigned int modifiers, bool grab);
    void readEvents();
    unsigned int numLockMask() const;
    // Lets the display go (after it went away): nothing is grabbed any more.
    void closeDisplay();

    Settings *m_settings;
    _XDisplay *m_display = nullptr;
    std::atomic_bool m_broken{false}; // the connection was lost
    QSocketNotifier *m_notifier = nullptr;
    std::vector<Binding> m_bindings;
};
