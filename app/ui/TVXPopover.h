#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

class QPainter;

// A popover: a frameless tool window with a rounded, arrowed frame that shows one content view beside an anchor
// rectangle of another view. It closes on Escape (in itself or in the window that shows it) and when the user clicks
// elsewhere in that window; a popover that asks for it (popoverClosesForOtherWindows) also closes on a click in
// another window of the program and when such a window takes the activation. Windows of its own (a sheet, a menu, a
// popover shown from it) count as part of it, windows that take no focus (a field's pop-up) as no other window. It
// never takes the focus from the showing window by itself. A popover that allows it (popoverShouldDetach) is torn off
// into a window of its own when the user drags it by its background: a framed window that stays where it is put and
// closes only when the user closes it; once closed, it shows as a popover again. On an X server without a compositing
// manager the window is cut to its frame, so nothing around the frame shows black.
//
// Main thread only.
class TVXPopover : public QWidget {
    Q_OBJECT
public:
    explicit TVXPopover(QWidget *parent = nullptr);
    ~TVXPopover() override;

    QWidget *contentView() const { return m_content; }
    void setContentView(QWidget *content);
    // Shows the popover beside rect (in view's coordinates) on the given edge (Qt::RightEdge: right of it, the arrow
    // pointing left; Qt::BottomEdge: below it), on the opposite edge when the screen has no room, else on one across
    // (below or above a row too wide for either side), moved onto the screen when no edge has room.
    void showRelativeTo(QWidget *view, const QRect &rect, Qt::Edge edge);
    bool isShown() const { return isVisible(); }
    bool isDetached() const { return m_detached; }
    // Lays the popover out again for its content's new size hint, keeping the arrow at the anchor.
    void updateContentSize();

signals:
    void didClose();
    void didDetach();

protected:
    // Asked before Escape or a press elsewhere in the showing window closes the popover; false keeps it open (a
    // popover with a question or a list of its own up). A close() of the program's own is not asked.
    virtual bool popoverShouldClose() { return true; }
    // Whether the program's other windows dismiss it too (a click there, or their taking the activation).
    virtual bool popoverClosesForOtherWindows() const { return false; }
    // Whether a drag tears the popover off into a window of its own.
    virtual bool popoverShouldDetach() { return false; }
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    void setEdge(Qt::Edge edge);
    QRect frameOn(Qt::Edge edge, const QRect &anchor);
    // Whether window is the popover, one of its own windows, or the window that shows it.
    bool isOwnWindow(const QWidget *window) const;
    bool isShowingWindow(const QWidget *window) const;
    // A window that takes no focus or pops up from another (a field's pop-up, a menu, a tool tip).
    static bool isHelperWindow(const QWidget *window);
    void closeFromOutside();
    void activationChanged();
    void detach(const QPoint &offset);
    void setPopoverFrame();
    // The rounded, arrowed frame; where translucency is not blended, the window is cut to it.
    void paintFrame(QPainter &painter) const;
    void updateFrameMask();

    QWidget *m_content = nullptr;
    QPointer<QWidget> m_anchorView;
    QRect m_anchorRect;
    Qt::Edge m_preferredEdge = Qt::RightEdge;
    Qt::Edge m_edge = Qt::RightEdge; // where the arrow is: the preferred edge or the one there was room on
    QPointer<QWidget> m_watchedWindow;
    bool m_detached = false;
    bool m_needsPopoverFrame = false;
    std::optional<QPoint> m_pressAt; // a press on the background that may start a detaching drag
};
