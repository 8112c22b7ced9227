#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <memory>

namespace TestSupport {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        QThread::usleep(200);
    }
    return true;
}

bool drainMainQueue(int timeoutMs)
{
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    if (!waitUntil([&] { return *reached; }, timeoutMs))
        return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

bool waitUntilPainted(QWidget *window, int timeoutMs)
{
    if (!waitUntil([&] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); },
                   timeoutMs))
        return false;
    // Painted and flushed to the display now; a grab, a request on the same display connection, comes after it.
    window->repaint();
    return drainMainQueue(timeoutMs);
}

bool savePicture(const QPixmap &picture, const QString &path)
{
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace TestSupport
