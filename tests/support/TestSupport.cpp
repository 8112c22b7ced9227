#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <cstdio>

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

QMessageBox *waitForSheet(QWidget *window, int timeoutMs)
{
    QMessageBox *found = nullptr;
    waitUntil(
        [&] {
            const QList<QMessageBox *> boxes = window ? window->findChildren<QMessageBox *>() : QList<QMessageBox *>();
            for (QMessageBox *box : boxes)
                if (box->isVisible())
                    found = box;
            if (!window)
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *box = qobject_cast<QMessageBox *>(top); box && box->isVisible())
                        found = box;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

bool answerSheet(QWidget *window, const QString &button, int timeoutMs)
{
    QMessageBox *box = waitForSheet(window, timeoutMs);
    if (!box)
        return false;
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text() == button) {
            candidate->click();
            return true;
        }
    }
    return false;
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
