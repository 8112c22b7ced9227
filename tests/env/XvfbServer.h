#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QProcess;
struct _XDisplay;

// A virtual X server for tests: Xvfb on a display number it picks itself (-displayfd), no TCP listener, one
// screen per size given to start(). Runs as a child that dies with this process and is stopped by its PID on
// stop() or destruction.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts the server and waits until it accepts clients. On failure returns false and sets error.
    bool start(const QList<QSize> &screens = {QSize(1280, 720)}, QString *error = nullptr);
    void stop();
    bool isRunning() const;
    // ":N", for DISPLAY.
    QString displayName() const { return m_displayName; }
    // Fills a screen's root window with one colour; false when the display cannot be reached.
    bool paintScreen(int screen, QRgb colour) const;
    // Tells the clients that watch a screen's root window that its configuration changed (synthetic
    // ConfigureNotify events, times in a row, sent at once), as a resize would.
    bool announceScreenChange(int screen, int times = 1) const;
    // Fills a part of a screen with one colour (a window that stays when this call's connection closes).
    bool paintRect(int screen, const QRect &rect, QRgb colour) const;
    // Maps a window of another client on screen 0 at rect (kept when this call's connection closes) and gives it the
    // keyboard focus; its ID, or 0 when the display cannot be reached.
    unsigned long focusNewWindow(const QRect &rect) const;
    // Maps an application window of another client on screen 0 at rect, titled title, above the others (kept when this
    // call's connection closes); its ID, or 0 when the display cannot be reached.
    unsigned long mapWindow(const QRect &rect, const QString &title) const;
    // What screen 0 shows in rect (opaque colours); a null image when it cannot be read.
    QImage grab(const QRect &rect) const;
    // The title of the topmost shown top-level window of screen 0 at point; empty when no window (or one without a
    // title) is there.
    QString topWindowTitleAt(const QPoint &point) const;
    // Sets the usable area of screen 0 as a desktop with a panel does (_NET_WORKAREA of its root window).
    bool setWorkArea(const QRect &rect) const;
    // The window that has the keyboard focus on the display (0 for none, 1 for the window under the pointer).
    unsigned long focusedWindow() const;
    // The title of the window that has the keyboard focus; empty for none or an untitled one.
    QString focusedWindowTitle() const;
    // A RandR monitor of screen 0 at rect, as `xrandr --setmonitor` makes one; withOutput gives it the screen's one
    // output (which a monitor can hold only once).
    bool setMonitor(const QString &name, const QRect &rect, bool withOutput) const;
    bool deleteMonitor(const QString &name) const;
    // The frames (screen coordinates) of the shown top-level windows of screen 0 titled title, ordered by x, then y.
    QList<QRect> shownWindows(const QString &title) const;
    // What the window manager reads of a shown top-level window: its types (the atom names of _NET_WM_WINDOW_TYPE, in
    // order), the title of the window it is transient for (WM_TRANSIENT_FOR; empty for none or an untitled one), and
    // whether it asks for a frame (no _MOTIF_WM_HINTS, or ones whose decorations are not all off).
    struct WindowKind {
        QStringList types;
        QString transientFor;
        bool framed = true;
    };
    // The kinds of the shown top-level windows of screen 0 titled title.
    QList<WindowKind> shownWindowKinds(const QString &title) const;
    // Asks the shown top-level windows titled title to close (WM_DELETE_WINDOW), as a window manager's close button
    // does; how many were asked.
    int closeWindows(const QString &title) const;
    // Moves the shown top-level windows titled title to topLeft, as a user dragging them does; how many were moved.
    int moveWindows(const QString &title, const QPoint &topLeft) const;
    // The text the owner of the CLIPBOARD selection gives as UTF-8, as a program pasting asks for it; none when nobody
    // owns the selection, the owner refuses, or no answer comes before the deadline.
    std::optional<QString> clipboardText(int timeoutMs = 30000) const;
    // Gives screen 0's output an EDID whose display product name is product.
    bool setOutputProductName(const QString &product) const;

private:
    bool startOn(int number, const QList<QSize> &screens, QString *error);
    bool withRootWindow(int screen, const std::function<void(_XDisplay *, unsigned long)> &work) const;
    // Calls work with each top-level window of screen 0 that is mapped (bottom to top, or top to bottom), and its
    // frame, until work answers false.
    void forEachViewableWindow(bool topFirst, const std::function<bool(_XDisplay *, unsigned long, const QRect &)> &work) const;
    // Calls work with each top-level window of screen 0 that is mapped and titled title, and its size.
    void forEachShownWindow(const QString &title, const std::function<void(_XDisplay *, unsigned long, QSize)> &work) const;

    std::unique_ptr<QProcess> m_process;
    QString m_displayName;
};
