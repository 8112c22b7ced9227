#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

class QSocketNotifier;
struct _XDisplay;

// A desktop's system tray for tests, on an X display: takes the tray selection of screen 0
// (_NET_SYSTEM_TRAY_S0), announces itself to the clients (MANAGER), and docks every icon that asks into a window
// of its own at the given place. Also the test's pointer: clicks at a point through XTest.
//
// Lives on the thread that made it; reads its X events through that thread's event loop. The tray has an X
// connection of its own that only its event reading uses: Xlib keeps the events that come in with a request's reply
// in its queue, where the socket's notifier never sees them (a dock request left there is never served). The
// pointer, the keyboard and the questions about windows go through a second connection.
class TrayStandIn : public QObject {
    Q_OBJECT
public:
    explicit TrayStandIn(const QString &display, QObject *parent = nullptr);
    ~TrayStandIn() override;

    // Takes the selection with a tray window at area; false when the display cannot be opened.
    bool start(const QRect &area);
    // The tray goes away as a desktop's does when it ends: its connection closes, which gives up the selection and
    // hands the docked icons back to the screen (they are in its save-set). The stand-in stays the test's pointer
    // (through its other connection) and can start again.
    void stop();
    int dockedCount() const { return m_docked; }
    // The docked icon's window is mapped (shown) inside the tray.
    bool iconMapped() const;
    // What a click at point would hit is the docked icon: it is in the tray, shown, and no window lies over it there.
    bool iconShownAt(QPoint point) const;
    // A menu (a window of the popup or drop-down menu type) is on screen 0.
    bool menuShown() const;
    // Where a key tapped now would go, for a test's failure message: the X input focus (its window and title) and
    // whether a client holds the keyboard grabbed.
    QString keyboardState() const;
    // The title of the top-level window that a click at point would reach; empty for none or an untitled one.
    QString windowTitleAt(QPoint point) const;
    // True when a window other than the tray's is mapped on screen 0 over point (the topmost top-level one).
    bool windowShownAt(QPoint point) const;
    // The middle of the tray on the screen.
    QPoint center() const { return m_area.center(); }

    // Presses and releases a pointer button at a point of screen 0 (button 3: the right one). Each press is a click of
    // its own, as a hand's: a press of the button pressed last comes once the double-click interval has passed on
    // the server's clock (sooner, the program would take it for the second half of a double click).
    void press(QPoint at, int button);
    void release(int button);
    // Two clicks of button at a point, sent to the server in one go: a tester held up between them (a loaded
    // machine) can't make them two single clicks.
    void doubleClick(QPoint at, int button);
    void moveTo(QPoint at);
    // Taps a key (an X keysym) on the keyboard.
    void tapKey(unsigned long keysym);
    // Taps a key while holding a modifier key (XK_Control_L, ...).
    void tapKey(unsigned long modifier, unsigned long keysym);
    // Opens the docked icon's menu with a right-click and chooses its first item with the keyboard; shown() tells
    // when the menu is open. False when it does not open.
    bool chooseFirstMenuItem(const std::function<bool()> &shown);
    // Opens the docked icon's menu with one right-click, given as a person would: once no menu is on the screen (one
    // that is closing still holds the pointer) and the icon is there to be clicked, with the tray raised above the
    // windows as a desktop keeps it. shown() tells when the program has opened the menu; true once X shows it too (and
    // gives it the keyboard); false when it does not open.
    bool openMenu(const std::function<bool()> &shown);

private:
    void readEvents();
    void dock(unsigned long icon);
    // Calls visit with each shown top-level window of screen 0 and its frame, topmost first, until it returns true;
    // whether one did.
    bool anyShownWindow(const std::function<bool(unsigned long, const QRect &)> &visit) const;
    // The X server's time now, in ms.
    unsigned long serverTime() const;

    QString m_displayName;
    _XDisplay *m_display = nullptr;     // the pointer, the keyboard and the questions
    _XDisplay *m_trayDisplay = nullptr; // the tray's, from start() to stop()
    unsigned long m_tray = 0;
    unsigned long m_icon = 0;
    unsigned long m_opcode = 0;
    QRect m_area;
    int m_docked = 0;
    unsigned long m_clock = 0; // a window of the pointer's connection whose property changes tell the server's time
    int m_lastButton = 0;
    unsigned long m_lastPressTime = 0;
    QSocketNotifier *m_notifier = nullptr;
};
