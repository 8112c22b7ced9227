/*
 * Hangs a single-shot timer on the reply as a named child, so no separate table is needed and the
 * timer goes away with its reply. attach() starts it, progress restarts it, and pause() and
 * resume() find it again by name.
 */
#include "TransferTimeout.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

const QString TimerName = QStringLiteral("transferTimeout");

QTimer *timerOf(QNetworkReply *reply)
{
    return reply->findChild<QTimer *>(TimerName, Qt::FindDirectChildrenOnly);
}

} // namespace

void TransferTimeout::attach(QNetworkReply *reply, int intervalMs)
{
    if (intervalMs <= 0)
        return;
    auto *timer = new QTimer(reply);
    timer->setObjectName(TimerName);
    timer->setSingleShot(true);
    timer->setInterval(intervalMs);
    QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    // Every byte that goes either way starts the interval again, unless the time-out stands still.
    const auto progressed = [timer] {
        if (timer->isActive())
            timer->start();
    };
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, progressed);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, progressed);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}

void TransferTimeout::pause(QNetworkReply *reply)
{
    if (QTimer *timer = timerOf(reply))
        timer->stop();
}

void TransferTimeout::resume(QNetworkReply *reply)
{
    // The reply may have finished during the judgement; restarting then would later call abort()
    // on a reply that is already over.
    if (QTimer *timer = timerOf(reply); timer && !reply->isFinished())
        timer->start();
}
