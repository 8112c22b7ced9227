/*
 * Runs one single-shot timer against an application-wide event filter: the timeout sets the cursor
 * flash time to 0, and watched input puts back the value read at construction and starts the
 * countdown again.
 */
#include "CursorBlinkTimeout.h"

#include <QApplication>
#include <QEvent>

CursorBlinkTimeout::CursorBlinkTimeout(int timeoutMs, QObject *parent)
    : QObject(parent), m_flashTime(QApplication::cursorFlashTime())
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Cursors then stand still, shown.
        m_stopped = true;
        QApplication::setCursorFlashTime(0);
    });
    qApp->installEventFilter(this);
    m_timer.start();
}

CursorBlinkTimeout::~CursorBlinkTimeout()
{
    qApp->removeEventFilter(this);
    // Only a timeout that no input has followed leaves something to put back.
    if (m_stopped)
        QApplication::setCursorFlashTime(m_flashTime);
}

bool CursorBlinkTimeout::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::WindowActivate:
        wake();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CursorBlinkTimeout::wake()
{
    if (m_stopped) {
        m_stopped = false;
        QApplication::setCursorFlashTime(m_flashTime);
    }
    // Restarts a running timer too, so the interval counts from the latest input.
    m_timer.start();
}
