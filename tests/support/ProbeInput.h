#pragma once

#include <QLabel>
#include <QObject>
#include <QPoint>
#include <functional>

class QMimeData;

class QWidget;

// The X server's keyboard and pointer through XTest, on a connection of the probe's own. Each key and click waits
// until the application has seen its release (a release on a window blocked by a modal alert is never seen: that
// click waits its whole deadline).
class ProbeInput : public QObject {
public:
    ProbeInput();
    ~ProbeInput() override;
    bool isOpen() const { return m_display; }
    // Whether it is open; prints the probe's failure line when not (the probe then exits 2).
    bool openOrReport() const;
    void tap(unsigned long keysym);
    // Taps keysym with modifier held (XK_Control_L, ...).
    void tap(unsigned long modifier, unsigned long keysym);
    void click(const QPoint &at);
    // At a point of widget, its centre when none is given.
    void click(QWidget *widget, QPoint at = QPoint(-1, -1));
    // Presses at from, moves to to with the button held (a drag starts on the way when the widget under from starts
    // one) and releases there. Returns once the application takes the pointer's input again: the drag is over and
    // its drop handled.
    void drag(const QPoint &from, const QPoint &to);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void *m_display;
    int m_keyReleases = 0;
    int m_buttonReleases = 0;
    QPoint m_lastMove;
    ulong m_lastTime = 0;
};

// Starts a drag of what data() makes when the pointer moves on with the button held, as a file manager's icon or a
// call window's tile does.
class ProbeDragSource : public QLabel {
public:
    ProbeDragSource(const QString &title, std::function<QMimeData *()> data);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    std::function<QMimeData *()> m_data;
    QPoint m_press;
};
