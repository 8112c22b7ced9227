#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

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

void spin(int msec)
{
    QDeadlineTimer deadline(msec);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace TestSupport
