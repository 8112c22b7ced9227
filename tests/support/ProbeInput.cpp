#include "ProbeInput.h"

#include "ProbeXTest.h"
#include "TestSupport.h"

#include <QApplication>
#include <QInputEvent>
#include <QWidget>
#include <cstdio>

ProbeInput::ProbeInput() : m_display(xtest::open())
{
    qApp->installEventFilter(this);
}

bool ProbeInput::openOrReport() const
{
    if (!isOpen())
        std::printf("FAILED no X display\n");
    return isOpen();
}

ProbeInput::~ProbeInput()
{
    if (m_display)
        xtest::close(m_display);
}

void ProbeInput::tap(unsigned long keysym)
{
    const int before = m_keyReleases;
    xtest::tapKey(m_display, keysym);
    TestSupport::waitUntil([&] { return m_keyReleases > before; }, 5000);
}

void ProbeInput::click(const QPoint &at)
{
    const int before = m_buttonReleases;
    xtest::click(m_display, at.x(), at.y());
    TestSupport::waitUntil([&] { return m_buttonReleases > before; }, 5000);
}

void ProbeInput::click(QWidget *widget, QPoint at)
{
    click(widget->mapToGlobal(at.x() < 0 ? widget->rect().center() : at));
}

bool ProbeInput::eventFilter(QObject *, QEvent *event)
{
    // Counted once per event of the server (its time), not at each widget it bubbles to.
    if (event->type() == QEvent::KeyRelease || event->type() == QEvent::MouseButtonRelease) {
        const ulong time = static_cast<QInputEvent *>(event)->timestamp();
        if (time != m_lastTime) {
            m_lastTime = time;
            ++(event->type() == QEvent::KeyRelease ? m_keyReleases : m_buttonReleases);
        }
    }
    return false;
}
