/*
 * Drives DispatchQueue and MulticastDelegate with real threads and the main queue, and checks
 * order, thread and lifetime. Work is queued with references to the test's locals, so each test
 * waits for it with sync(), waitUntil() or the queue's destruction before it reads results or lets
 * those locals go. The delegate tests build on the same queues: invoke() hands a call to the queue
 * a delegate was added with, and the listener records what arrived there.
 */
#include "DispatchQueue.h"
#include "MulticastDelegate.h"
#include "TestSupport.h"

#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

TEST(DispatchQueue, RunsItemsInOrderOnItsOwnThread)
{
    DispatchQueue queue(QStringLiteral("com.tolvanex.test.serial"));
    // No lock: only the queue's thread appends, and the test reads after the sync() below has
    // returned.
    std::vector<int> order;
    std::atomic<bool> offMain{true};
    for (int i = 0; i < 500; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            // The flag only ever goes from true to false, so one of the 500 items on a wrong
            // thread is enough to fail the test.
            if (!queue.isCurrent() || QThread::currentThread() == QCoreApplication::instance()->thread())
                offMain = false;
        });
    }
    // An empty item as a barrier: it runs after the 500 queued before it, so their writes are
    // complete when sync() returns. Without it the vector could be read while it grows.
    queue.sync([] {});
    ASSERT_EQ(order.size(), 500u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_TRUE(offMain);
    EXPECT_EQ(queue.thread()->objectName(), QStringLiteral("com.tolvanex.test.serial"));
}

TEST(DispatchQueue, AsyncFromTheQueueItselfIsNotReentrant)
{
    // The main queue is shared and must stay; the other one is made for this round and deleted at
    // its end.
    for (DispatchQueue *queue : {DispatchQueue::main(), new DispatchQueue(QStringLiteral("com.tolvanex.test.own"))}) {
        std::vector<QString> events;
        std::atomic<bool> done{false};
        queue->async([&] {
            // Queued while the outer item still runs, so it has to wait for its end. Were it run
            // in place, the events would read "inner", "outer end".
            queue->async([&] {
                events.push_back(QStringLiteral("inner"));
                // Set after the last append: once the waiting test sees it, events is complete.
                done = true;
            });
            events.push_back(QStringLiteral("outer end"));
        });
        ASSERT_TRUE(waitUntil([&] { return done.load(); }));
        EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("outer end"), QStringLiteral("inner")}))
            << queue->label().toStdString();
        if (queue != DispatchQueue::main())
            delete queue;
    }
}

TEST(DispatchQueue, AfterRunsLaterThanWorkQueuedAtOnce)
{
    std::vector<QString> events;
    // Queued first but delayed, so the item queued next has to overtake it. Order of queueing
    // alone would give "after", "async".
    DispatchQueue::main()->after(40, [&] { events.push_back(QStringLiteral("after")); });
    DispatchQueue::main()->async([&] { events.push_back(QStringLiteral("async")); });
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("async"), QStringLiteral("after")}));
}

TEST(DispatchQueue, SyncOnItsOwnQueueRunsDirectly)
{
    DispatchQueue queue(QStringLiteral("com.tolvanex.test.sync"));
    bool inner = false;
    // The inner sync() comes from an item of the same queue. Waiting there for a turn that cannot
    // come before the outer item ends would never finish, so the block has to run in place.
    queue.sync([&] { queue.sync([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}

TEST(DispatchQueue, DestructionDrainsQueuedWork)
{
    // Outlives the queue, whose items count into it until its destructor has returned.
    std::atomic<int> ran{0};
    {
        DispatchQueue queue(QStringLiteral("com.tolvanex.test.drain"));
        for (int i = 0; i < 100; ++i)
            queue.async([&] { ++ran; });
    }
    // Fewer than 100 would mean the destructor dropped items that were still waiting.
    EXPECT_EQ(ran.load(), 100);
}

// The queue's thread may pick up the last item and end while the destructor is still handing it over: the handing
// over must not touch the thread's event dispatcher after the thread could have freed it. Busy threads make the
// window likely on a loaded machine.
TEST(DispatchQueue, DestroyedWhileItsThreadIsAwakeEndsCleanly)
{
    // There is no expectation to check: the test passes when all rounds end without a crash or a
    // hang. The timing is hit only now and then, hence the repetition.
    for (int round = 0; round < 200; ++round) {
        // Both flags are declared outside the queue's block because the item reads release until
        // the destructor has waited for it.
        std::atomic<bool> running{false};
        std::atomic<bool> release{false};
        {
            DispatchQueue queue(QStringLiteral("com.tolvanex.test.busy"));
            queue.async([&] {
                running = true;
                while (!release)
                    QThread::yieldCurrentThread();
            });
            // The destructor must meet a thread that is inside an item, not one still starting up.
            while (!running)
                QThread::yieldCurrentThread();
            // Released directly before the destructor runs, so the item's end and the destructor's
            // work fall close together. Left unset, the item would spin for good and the
            // destructor would wait for it.
            release = true;
        }
    }
}

namespace {

// A delegate that notes the argument and the thread of each call. The lock is needed because a
// worker may append while the test polls count().
struct Listener {
    QMutex mutex;
    std::vector<std::pair<int, QThread *>> calls;
    void called(int v)
    {
        QMutexLocker lock(&mutex);
        calls.push_back({v, QThread::currentThread()});
    }
    size_t count()
    {
        QMutexLocker lock(&mutex);
        return calls.size();
    }
};

} // namespace

TEST(MulticastDelegate, CallsEachDelegateOnItsQueue)
{
    DispatchQueue worker(QStringLiteral("com.tolvanex.test.delegate"));
    Listener onMain, onWorker;
    MulticastDelegate<Listener> delegates;
    delegates.add(&onMain, DispatchQueue::main());
    delegates.add(&onWorker, &worker);
    delegates.add(&onWorker, &worker); // twice: still called once
    EXPECT_EQ(delegates.count(), 2);

    delegates.invoke([](Listener *l) { l->called(1); });
    delegates.invoke([](Listener *l) { l->called(2); });
    ASSERT_TRUE(waitUntil([&] { return onMain.count() == 2 && onWorker.count() == 2; }));
    // count() can reach 2 while the last item is still inside called(). This waits for that item
    // to end, so calls can be read without the lock and onWorker is no longer in use when the
    // locals are destroyed.
    worker.sync([] {});
    EXPECT_EQ(onMain.calls[0], std::make_pair(1, QCoreApplication::instance()->thread()));
    EXPECT_EQ(onMain.calls[1].first, 2);
    EXPECT_EQ(onWorker.calls[0], std::make_pair(1, worker.thread()));
    EXPECT_EQ(onWorker.calls[1].first, 2);
}

TEST(MulticastDelegate, RemovedDelegateMissesCallsAlreadyQueued)
{
    auto *gone = new Listener;
    Listener stays;
    MulticastDelegate<Listener> delegates;
    delegates.add(gone, nullptr);
    delegates.add(&stays, nullptr);
    delegates.invoke([](Listener *l) { l->called(1); });
    // Order matters: the call is already queued for both delegates, and the removal has to cancel
    // it for this one before the object is freed.
    delegates.remove(gone);
    delete gone; // a call that ran now would touch freed memory
    ASSERT_TRUE(waitUntil([&] { return stays.count() == 1; }));
    // Runs what is still queued, so that a late call to the removed delegate would happen inside
    // this test.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_FALSE(delegates.contains(gone));
}

TEST(MulticastDelegate, DelegatesOfOneQueueAreCalledInOrderAndARemovalTakesEffectAtOnce)
{
    // The delegates are handed back as Listener pointers; the block may cast them to Named because
    // only Named objects are added here.
    struct Named : Listener {
        QString name;
        QStringList *log = nullptr;
    };
    QStringList log;
    Named first, second;
    first.name = QStringLiteral("first");
    second.name = QStringLiteral("second");
    first.log = second.log = &log;
    MulticastDelegate<Listener> delegates;
    delegates.add(&first, nullptr);
    delegates.add(&second, nullptr);
    for (int i = 1; i <= 3; ++i) {
        // i is captured by value, since delivery happens after the loop has moved on.
        delegates.invoke([&, i](Listener *l) {
            auto *named = static_cast<Named *>(l);
            log.append(named->name + QString::number(i));
            // The first delegate drops the second while the second call is being delivered to both.
            if (named == &first && i == 2)
                delegates.remove(&second);
        });
    }
    // Work queued after the calls runs after all of them.
    bool drained = false;
    DispatchQueue::main()->async([&] { drained = true; });
    ASSERT_TRUE(waitUntil([&] { return drained; }));
    // Call 1 reaches both. In call 2 the first removes the second before its turn, so there is no
    // "second2", and call 3, although queued with both registered, gives only "first3".
    EXPECT_EQ(log, (QStringList{"first1", "second1", "first2", "first3"}));
}
