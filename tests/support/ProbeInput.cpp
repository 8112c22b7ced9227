#include "ProbeInput.h"

#include "ProbeXTest.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDrag>
#include <QInputEvent>
#include <QMouseEvent>
#include <QTimer>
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

void ProbeInput::tap(unsigned long modifier, unsigned long keysym)
{
    const int before = m_keyReleases;
    xtest::tapKey(m_display, modifier, keysym);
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

void ProbeInput::drag(const QPoint &from, const QPoint &to)
{
    // The press and a first move past the drag distance; a drag starts there and runs a loop of its own, in which
    // the timer goes on with the moves, the release and a last move to a point of its own. A drag eats the
    // pointer's events, so that last move is the first seen again once the drag is over.
    constexpr int Steps = 6;
    const QPoint settle = to + QPoint(1, 1);
    m_lastMove = QPoint();
    xtest::press(m_display, from.x(), from.y());
    xtest::moveTo(m_display, from.x() + 12, from.y() + 12);
    int step = 0;
    QTimer pointer;
    pointer.setInterval(20);
    QObject::connect(&pointer, &QTimer::timeout, [&] {
        ++step;
        if (step <= Steps) {
            const QPoint p = from + (to - from) * step / Steps;
            xtest::moveTo(m_display, p.x(), p.y());
        } else if (step == Steps + 1) {
            xtest::release(m_display);
        } else {
            xtest::moveTo(m_display, settle.x(), settle.y());
            pointer.stop();
        }
    });
    pointer.start();
    TestSupport::waitUntil([&] { return m_lastMove == settle; }, 10000);
    pointer.stop();
}

bool ProbeInput::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::MouseMove)
        m_lastMove = static_cast<QMouseEvent *>(event)->globalPos();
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

ProbeDragSource::ProbeDragSource(const QString &title, std::function<QMimeData *()> data) : QLabel(title), m_data(std::move(data))
{
    setMinimumHeight(40);
    setFrameShape(QFrame::Box);
}

void ProbeDragSource::mousePressEvent(QMouseEvent *event)
{
    m_press = event->pos();
}

void ProbeDragSource::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->pos() - m_press).manhattanLength() < QApplication::startDragDistance())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(m_data());
    drag->exec(Qt::CopyAction);
}
