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
// Lives on the thread that made it; reads its X events through that thread's event loop.
class TrayStandIn : public QObject {
    Q_OBJECT
public:
    explicit TrayStandIn(const QString &display, QObject *parent = nullptr);
    ~TrayStandIn() override;

    // Takes the selection with a tray window at area; false when the display cannot be opened.
    bool start(const QRect &area);
    // The tray goes away as a desktop's does when it ends: its connection closes, which gives up the selection and
    // hands the docked icons back to the screen (they are in its save-set). The stand-in stays the test's pointer
    // (through a new connection) and can start again.
    void stop();
    int dockedCount() const { return m_docked; }
    // The docked icon's window is mapped (shown) inside the tray.
    bool iconMapped() const;
    // True when a window other than the tray's is mapped on screen 0 over point (the topmost top-level one).
    bool windowShownAt(QPoint point) const;
    // The middle of the tray on the screen.
    QPoint center() const { return m_area.center(); }

    // Presses and releases a pointer button at a point of screen 0 (button 3: the right one).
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
    // when the menu is open. Right after a menu closed, a click may pass unanswered (as a person's hasty second
    // click would): it is repeated until the menu opens. False when it never does.
    bool chooseFirstMenuItem(const std::function<bool()> &shown);
    // Opens the docked icon's menu with a right-click (repeated as above); false when it never opens.
    bool openMenu(const std::function<bool()> &shown);

private:
    void readEvents();

    QString m_displayName;
    _XDisplay *m_display = nullptr;
    unsigned long m_tray = 0;
    unsigned long m_icon = 0;
    unsigned long m_opcode = 0;
    QRect m_area;
    int m_docked = 0;
    QSocketNotifier *m_notifier = nullptr;
};
