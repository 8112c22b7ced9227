#pragma once

#include <QPoint>
#include <functional>

class QMouseEvent;
class QWidget;

// Moves a top-level window by a drag on it. The press only notes where it began: a click moves nothing. Once the
// pointer has moved past the drag distance with the left button held, the desktop's move takes over where the window
// manager offers one; else the window follows the pointer itself until the button is released. (Started on the
// press, the desktop's move kept the window on the pointer after a plain click until the next one.)
//
// Main thread only; the window owns it.
class TVXWindowDrag {
public:
    // Starts the desktop's move of the window and answers whether it did (QWindow::startSystemMove by default).
    using SystemMove = std::function<bool()>;

    explicit TVXWindowDrag(QWidget *window);
    void setSystemMove(SystemMove systemMove) { m_systemMove = std::move(systemMove); }

    // A left-button press where the window may be dragged.
    void press(const QMouseEvent *event);
    // Answers whether the move belongs to a drag (one is pending or under way), which then handles it.
    bool move(const QMouseEvent *event);
    void release();
    // Whether the window follows the pointer itself.
    bool isFollowing() const { return m_state == State::Following; }

private:
    enum class State { Idle, Pressed, Following };

    QWidget *m_window;
    SystemMove m_systemMove;
    State m_state = State::Idle;
    QPoint m_press;  // global
    QPoint m_offset; // of the pointer from the frame's top left
};
