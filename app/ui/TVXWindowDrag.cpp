#include "TVXWindowDrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

TVXWindowDrag::TVXWindowDrag(QWidget *window) : m_window(window)
{
    m_systemMove = [this] { return m_window->windowHandle() && m_window->windowHandle()->startSystemMove(); };
}

void TVXWindowDrag::press(const QMouseEvent *event)
{
    m_state = State::Pressed;
    m_press = event->globalPos();
    m_offset = m_press - m_window->frameGeometry().topLeft();
}

bool TVXWindowDrag::move(const QMouseEvent *event)
{
    if (m_state == State::Idle)
        return false;
    if (!(event->buttons() & Qt::LeftButton)) { // released where this window did not see it
        m_state = State::Idle;
        return false;
    }
    if (m_state == State::Pressed) {
        if ((event->globalPos() - m_press).manhattanLength() < QApplication::startDragDistance())
            return true;
        if (m_systemMove()) {
            m_state = State::Idle; // the desktop's now, until the button goes up
            return true;
        }
        m_state = State::Following; // no window manager to ask: moved here
    }
    m_window->move(event->globalPos() - m_offset);
    return true;
}

void TVXWindowDrag::release()
{
    m_state = State::Idle;
}
