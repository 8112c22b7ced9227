#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QThread;

// A serial queue of work items: the main queue (the GUI thread) or a named queue on a thread of its own.
// Items run one at a time in the order they were submitted; async() never runs the item re-entrantly,
// even when called on the queue itself.
//
// Lives on any thread: async(), after() and sync() may be called from anywhere.
class DispatchQueue {
public:
    using Work = std::function<void()>;

    // The queue of the thread that runs QCoreApplication's event loop. Needs a QCoreApplication.
    static DispatchQueue *main();

    // A serial queue with its own thread, started at once and stopped (after draining) on destruction.
    explicit DispatchQueue(const QString &label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue &) = delete;
    DispatchQueue &operator=(const DispatchQueue &) = delete;

    const QString &label() const { return m_label; }
    QThread *thread() const;
    // True when the caller runs on this queue's thread.
    bool isCurrent() const;

    void async(Work work);
    // Runs work at once when called on this queue, else as async() does: for code that must run on this queue and
    // is called on a queue that may already be it, so that it does not queue itself a second time.
    void runOrAsync(Work work);
    // Runs work once, msec milliseconds from now.
    void after(int msec, Work work);
    // Runs work on the queue and waits for it; runs it directly when already on the queue.
    void sync(const Work &work);

    // A QObject living on the queue's thread, for timers and connections that must run there.
    QObject *context() const;

private:
    struct MainTag {};
    DispatchQueue(const QString &label, MainTag);

    QString m_label;
    std::unique_ptr<QThread> m_ownThread;
    std::unique_ptr<QObject> m_context;
};
