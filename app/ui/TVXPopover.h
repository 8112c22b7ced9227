#pragma once

#include <QPointer>
#include <QWidget>

// A popover: a frameless tool window with a rounded, arrowed frame that shows one content view beside an anchor
// rectangle of another view. Semi-transient: it closes on Escape and when the user clicks elsewhere in the window
// that shows it; clicks in other windows leave it. It never takes the focus from that window by itself.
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
    // pointing left; Qt::BottomEdge: below it), on the opposite edge when the screen has no room, moved onto the screen
    // when needed.
    void showRelativeTo(QWidget *view, const QRect &rect, Qt::Edge edge);
    bool isShown() const { return isVisible(); }
    // Lays the popover out again for its content's new size hint, keeping the arrow at the anchor.
    void updateContentSize();

signals:
    void didClose();

protected:
    // Asked before Escape or a press elsewhere in the showing window closes the popover; false keeps it open (a
    // popover with a question or a list of its own up). A close() of the program's own is not asked.
    virtual bool popoverShouldClose() { return true; }
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QWidget *m_content = nullptr;
    QPointer<QWidget> m_anchorView;
    QRect m_anchorRect;
    Qt::Edge m_edge = Qt::RightEdge;
    QPointer<QWidget> m_watchedWindow;
};
