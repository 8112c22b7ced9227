#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

DispatchQueue *DispatchQueue::main()
{
    // Created on first use and kept for the process: queued work may still name it during shutdown.
    static DispatchQueue *queue = new DispatchQueue(QStringLiteral("com.tolvanex.main"), MainTag{});
    return queue;
}

DispatchQueue::DispatchQueue(const QString &label, MainTag) : m_label(label), m_context(std::make_unique<QObject>())
{
    Q_ASSERT(QCoreApplication::instance());
    m_context->moveToThread(QCoreApplication::instance()->thread());
}

DispatchQueue::DispatchQueue(const QString &label)
    : m_label(label), m_ownThread(std::make_unique<QThread>()), m_context(std::make_unique<QObject>())
{
    m_ownThread->setObjectName(label);
    m_context->moveToThread(m_ownThread.get());
    m_ownThread->start();
}

DispatchQueue::~DispatchQueue()
{
    if (!m_ownThread)
        return;
    // Drain what is queued and let the context die on its own thread; only then end the thread, from here. A thread
    // that ended itself could free its event dispatcher while this thread, still inside postEvent, wakes it.
    QObject *context = m_context.release();
    QSemaphore drained;
    QMetaObject::invokeMethod(
        context,
        [context, &drained] {
            delete context;
            drained.release();
        },
        Qt::QueuedConnection);
    drained.acquire();
    m_ownThread->quit();
    m_ownThread->wait();
}

QThread *DispatchQueue::thread() const
{
    return m_context->thread();
}

bool DispatchQueue::isCurrent() const
{
    return QThread::currentThread() == thread();
}

QObject *DispatchQueue::context() const
{
    return m_context.get();
}

void DispatchQueue::async(Work work)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(work), Qt::QueuedConnection);
}

void DispatchQueue::runOrAsync(Work work)
{
    if (isCurrent())
        work();
    else
        async(std::move(work));
}

void DispatchQueue::after(int msec, Work work)
{
    QObject *context = m_context.get();
    async([context, msec, work = std::move(work)]() mutable { QTimer::singleShot(msec, context, std::move(work)); });
}

void DispatchQueue::sync(const Work &work)
{
    if (isCurrent()) {
        work();
        return;
    }
    QSemaphore done;
    async([&] {
        work();
        done.release();
    });
    done.acquire();
}
