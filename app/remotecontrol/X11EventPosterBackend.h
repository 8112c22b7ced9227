#pragma once

#include "EventPoster.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QVector>
#include <atomic>
#include <set>

struct _XDisplay;
class X11DisplayWatcher;

// Injects a poster's events into an X display through XTest: display n is the monitor X11ScreenSource::screens()
// numbers n, re-read when the display's monitors change. Buttons: left 1, right 3, other 2; wheel pixels become
// clicks of buttons 4 to 7 (PixelsPerWheelClick each, the rest kept for the next turn); keys by keysym, a
// character the keyboard has no key for typed through a spare keycode mapped to it for a while and then restored;
// the modifier keys follow the event's flags. Without an X display (Wayland) a notice is logged once and events
// are dropped; so are they while the display is gone, until it answers again. Main thread.
class X11EventPosterBackend : public QObject, public EventPosterBackend {
    Q_OBJECT
public:
    static constexpr int PixelsPerWheelClick = 15;
    static constexpr int MaxWheelClicksPerEvent = 50;
    // Spare keycodes stay mapped this long after their last use, so clients that read the keymap late still find
    // the character there.
    static constexpr int SpareKeyRestoreMs = 1000;
    static constexpr int MaxKeysDown = 16;

    explicit X11EventPosterBackend(const QString &displayName = {}, QObject *parent = nullptr);
    ~X11EventPosterBackend() override;

    bool isOpen() const { return m_display != nullptr; }

    std::optional<Display> display(quint32 display) override;
    bool isButtonPressed(int button) const override { return m_pressedButtons.count(button) != 0; }
    bool postMouseEvent(const MouseEvent &event) override;
    void postScrollWheelEvent(qint32 wheel1, qint32 wheel2) override;
    bool postKeyEvent(int type, quint64 modifierFlags, const QString &character) override;
    int doubleClickIntervalMs() const override;
    void setReconfigurationHandler(std::function<void(quint32, bool)> handler) override { m_reconfigured = std::move(handler); }

    // The keysym a character (one code point) is typed as; 0 for none.
    static unsigned long keysymFor(char32_t codePoint);

private:
    struct DisplayUse;

    // The display given, else the one screen capture reads.
    QString displayName() const;
    bool openDisplay();
    // The display's XTest, pointer screen and keyboard map.
    void readDisplay();
    // Closes the display once its connection is lost, and forgets what was held on it.
    void dropLostDisplay();
    void readScreens();
    void syncModifiers(quint64 flags);
    // The keycode that types keysym and whether it needs Shift; a spare keycode mapped to it when none does.
    bool keycodeFor(unsigned long keysym, unsigned char *keycode, bool *shift);
    void restoreSpareKeys();
    void tapKey(unsigned char keycode);

    const QString m_displayName; // as given
    _XDisplay *m_display = nullptr;
    std::atomic_bool m_broken{false};
    X11DisplayWatcher *m_watcher = nullptr;
    QHash<quint32, Display> m_screens;
    std::function<void(quint32, bool)> m_reconfigured;
    std::set<int> m_pressedButtons;
    double m_wheelRest[2] = {0, 0};
    int m_pointerScreen = 0;
    // The keyboard map as read at start and changed by this backend.
    int m_minKeycode = 0;
    int m_maxKeycode = 0;
    int m_keysymsPerKeycode = 0;
    QVector<unsigned long> m_keysyms;
    QList<unsigned char> m_spareKeycodes;
    int m_nextSpare = 0;
    QHash<unsigned char, unsigned long> m_mappedSpares;
    QTimer m_restoreTimer;
    // Modifier keys this backend holds down (keycodes), by flag.
    QHash<quint64, unsigned char> m_heldModifiers;
    bool m_capsLockOn = false;
    // Graphemes pressed and not yet released: the keycodes pressed for them.
    QHash<QString, QList<QPair<unsigned char, bool>>> m_pressedKeys;
};
