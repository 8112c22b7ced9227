#pragma once

#include "TVXThemeWindow.h"

#include <QPointer>

class TVXWindowContainerView; // TVXWindowDockingAreaView.h
class TVXWindowContainerWindow;

// A themed window the user docks into its container window by dragging it onto a drop zone the container's docking
// area shows under the pointer and letting go, and undocks by dragging it off its pane. A docked window lies in its
// pane of the docking area (it is made part of the pane) with a title bar that only closes it; dragged off, it is a
// window of its own again at once. A window let go anywhere else stays where it is, also over the container.
//
// The window moves itself while dragged, so it can watch the pointer and highlight the pane it would dock in:
//   idle --single left press on its background or title bar--> armed --move past the drag distance--> dragging
//   --release--> idle
// (a double click, a press on a button, text field, table or other control, and a press in full screen never
// arm). Its frame is kept under its autosave name, with "-Docked" while docked. Undocked, it takes its last frame
// of its own again (else the size it had before it docked), inside the usable area of the screen.
//
// Main thread only.
class TVXDockableWindow : public TVXThemeWindow {
    Q_OBJECT
    Q_PROPERTY(bool docked READ isDocked WRITE setDocked NOTIFY dockedChanged)
public:
    static constexpr const char *DockedSuffix = "-Docked";
    static constexpr uint DockedStyleMask = Titled | Closable;

    explicit TVXDockableWindow(QWidget *parent = nullptr);
    ~TVXDockableWindow() override;

    // The container window this window docks into, handed in by the window's owner; without one the window stays a
    // window of its own.
    TVXWindowContainerWindow *containerWindow() const;
    void setContainerWindow(TVXWindowContainerWindow *container);
    // Every dockable window that exists, oldest first.
    static QList<TVXDockableWindow *> allWindows();
    // The dockable window with an identifier, or none.
    static TVXDockableWindow *windowWithIdentifier(const QString &identifier);

    bool isDocked() const { return m_docked; }
    // Runs the docking rule on every call, also when the value stays.
    void setDocked(bool docked);
    bool shouldStartDragging() const { return m_shouldStartDragging; }
    bool isDragging() const { return m_dragging; }
    TVXWindowContainerView *potentialContainer() const { return m_potentialContainer; }
    // Whether the window lies in a pane now (rather than being a window of its own).
    bool isEmbedded() const { return !isWindow(); }
    bool canBecomeMainWindow() const { return !m_docked; }

    // Shown while docked, it brings back the saved layout that includes it (undocking when there is none).
    void makeKeyAndOrderFront() override;
    void orderFront() override;
    void setFrame(const QRect &frame) override;
    // Brings a docked window in front of the other docked windows (it is raised in its pane's window).
    void orderChildWindowFront();

    // Whether a single left press with these facts arms a drag.
    static bool pressArmsDrag(bool doubleClick, bool onTitlebarButton, bool onInteractiveView, bool fullScreen);
    // Whether the widget hit by a press (or one of its parents up to the window) is a control, text view, table,
    // list, function-key view or web view that takes the press itself.
    static bool isInteractiveView(const QWidget *hit, const QWidget *window);
    // Whether a point (window coordinates) is on one of the window's title-bar buttons.
    static bool isTitlebarButton(const QPoint &pos, const TVXThemeWindow *window);
    // The drag step and the drop, at a pointer position (global): what the mouse events run.
    void dragStep(const QPoint &globalPos);
    void drop();
    // The frame the window takes when it undocks: its last frame of its own, else the size it had before it docked
    // at current's place.
    QRect floatingFrame(const QRect &current) const;

signals:
    void dockedChanged(bool docked);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Takes the window out of its pane as a window of its own at the same place on the screen, shown.
    void becomeTopLevel();
    // Gives a window that has just undocked its own frame again: under the pointer while it is dragged.
    void takeFloatingFrame();
    void moveWithPointer(const QPoint &globalPos);
    void showDocked(bool activate);

    bool m_docked = false;
    bool m_shouldStartDragging = false;
    bool m_dragging = false;
    QPointer<TVXWindowContainerWindow> m_container;
    QPointer<TVXWindowContainerView> m_potentialContainer;
    QPoint m_grabOffset;           // where the window was taken, from its top left corner
    QPoint m_pressPos;             // where the press that armed the drag was (global)
    QPoint m_pointer;              // where the last drag step was (global)
    QSize m_floatingSize;          // the size it had as a window of its own before it docked
    bool m_undockedByDrag = false; // the drag under way took it out of its pane
};
