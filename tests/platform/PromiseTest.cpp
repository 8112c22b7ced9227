/*
 * Settles promises on the main thread and on dispatch queues and checks what their continuations
 * do. Continuations record what happened in locals captured by reference, so a test first waits on
 * the last promise of its chain and reads those locals afterwards. A value passes through then(),
 * a rejection travels past it to catchError(), recover() and finally(), and Promises::all() joins
 * several results into one.
 */
#include "Promise.h"
#include "TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

using TestSupport::waitFor;

namespace {

// Used for both rejecting and comparing. The code 7 shows up in other expectations, as "catch 7"
// and as 7 * 2 = 14 after recover(), so they change together.
const Error Failure(QStringLiteral("com.tolvanex.Test"), 7, QStringLiteral("failed"));

} // namespace

TEST(Promise, SettlesOnlyOnce)
{
    Promise<int> p;
    EXPECT_TRUE(p.isPending());
    EXPECT_TRUE(p.fulfill(1));
    EXPECT_FALSE(p.fulfill(2));
    EXPECT_FALSE(p.reject(Failure));
    EXPECT_TRUE(p.isFulfilled());
    EXPECT_EQ(*p.value(), 1);
    EXPECT_FALSE(p.error());

    Promise<void> v;
    EXPECT_TRUE(v.reject(Failure));
    EXPECT_FALSE(v.fulfill());
    EXPECT_TRUE(v.isRejected());
    EXPECT_EQ(*v.error(), Failure);
}

TEST(Promise, ContinuationsNeverRunInline)
{
    int calls = 0;
    auto fulfilled = Promise<int>::fulfilled(3);
    auto next = fulfilled.then([&](int) { ++calls; });
    EXPECT_EQ(calls, 0) << "registered on a settled promise";

    Promise<int> pending;
    auto next2 = pending.then([&](int) { ++calls; });
    pending.fulfill(4);
    // Nothing has given the main queue a chance to run since the registrations, so a count other
    // than 0 here would mean the callback ran inside then() or fulfill().
    EXPECT_EQ(calls, 0) << "settled after registration";

    ASSERT_TRUE(waitFor(next));
    ASSERT_TRUE(waitFor(next2));
    EXPECT_EQ(calls, 2);
}

TEST(Promise, ContinuationsRunOnMainThreadWhenSettledElsewhere)
{
    Promise<QString> p;
    QThread *ranOn = nullptr;
    auto done = p.then([&](const QString &s) {
        ranOn = QThread::currentThread();
        return s.size();
    });
    DispatchQueue worker(QStringLiteral("com.tolvanex.test.worker"));
    // p is captured by value: the copy shares its state with the original, so settling it on the
    // worker also settles the promise that done waits for.
    worker.async([p] { p.fulfill(QStringLiteral("hello")); });
    ASSERT_TRUE(waitFor(done));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(*done.value(), 5);
}

TEST(Promise, ContinuationsOfOnePromiseRunInRegistrationOrder)
{
    Promise<int> p;
    std::vector<int> order;
    std::vector<Promise<void>> all;
    // i is copied into the callback because the loop variable is gone by the time the callbacks
    // run.
    for (int i = 0; i < 5; ++i)
        all.push_back(p.then([&order, i](int) { order.push_back(i); }));
    p.fulfill(0);
    // Registered after settling: still after the earlier ones.
    all.push_back(p.then([&order](int) { order.push_back(5); }));
    ASSERT_TRUE(waitFor(Promises::all(all)));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(Promise, ChainsValuesPromisesAndVoid)
{
    // 2 becomes 20, then the text "20", then "20!". The middle callback returns a promise, and the
    // next one receives the QString inside it, not the promise.
    auto chain = Promise<int>::fulfilled(2)
                     .then([](int v) { return v * 10; })
                     .then([](int v) { return Promise<QString>::fulfilled(QString::number(v)); })
                     .then([](const QString &s) { return s + QStringLiteral("!"); });
    ASSERT_TRUE(waitFor(chain));
    EXPECT_EQ(*chain.value(), QStringLiteral("20!"));

    bool voidRan = false;
    auto fromVoid = Promise<void>::fulfilled().then([&] { voidRan = true; return 1; });
    ASSERT_TRUE(waitFor(fromVoid));
    EXPECT_TRUE(voidRan);
    EXPECT_EQ(*fromVoid.value(), 1);
}

TEST(Promise, ContinuationReturningPendingPromiseWaitsForIt)
{
    Promise<int> inner;
    bool ran = false;
    auto outer = Promise<void>::fulfilled().then([inner, &ran] {
        ran = true;
        return inner;
    });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return ran; }));
    // Draining the queue gives outer the chance to settle too early, which the pending check then
    // catches; without it that check could pass merely because nothing had run yet.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(outer.isPending());
    inner.reject(Failure);
    ASSERT_TRUE(waitFor(outer));
    EXPECT_EQ(*outer.error(), Failure);
}

TEST(Promise, RejectionSkipsThenAndReachesCatchAndFinally)
{
    int thens = 0;
    std::vector<QString> events;
    auto end = Promise<int>::rejected(Failure)
                   .then([&](int v) { ++thens; return v; })
                   .then([&](int) { ++thens; })
                   .catchError([&](const Error &e) { events.push_back(QStringLiteral("catch %1").arg(e.code())); })
                   .finally([&] { events.push_back(QStringLiteral("finally")); });
    ASSERT_TRUE(waitFor(end));
    EXPECT_EQ(thens, 0);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("catch 7"), QStringLiteral("finally")}));
    EXPECT_TRUE(end.isRejected()) << "catchError passes the rejection on";
}

TEST(Promise, CatchIsSkippedOnFulfilmentAndFinallyRunsBothWays)
{
    bool caught = false;
    int finallies = 0;
    auto ok = Promise<int>::fulfilled(1).catchError([&](const Error &) { caught = true; }).finally([&] { ++finallies; });
    auto bad = Promise<int>::rejected(Failure).finally([&] { ++finallies; });
    ASSERT_TRUE(waitFor(ok));
    ASSERT_TRUE(waitFor(bad));
    EXPECT_FALSE(caught);
    EXPECT_EQ(finallies, 2);
    EXPECT_EQ(*ok.value(), 1);
    EXPECT_TRUE(bad.isRejected());
}

TEST(Promise, RecoverReplacesARejection)
{
    auto recovered = Promise<int>::rejected(Failure).recover([](const Error &e) { return e.code() * 2; });
    auto untouched = Promise<int>::fulfilled(5).recover([](const Error &) { return -1; });
    auto viaPromise = Promise<int>::rejected(Failure).recover([](const Error &) { return Promise<int>::fulfilled(9); });
    ASSERT_TRUE(waitFor(Promises::all(std::vector<Promise<int>>{recovered, untouched, viaPromise})));
    EXPECT_EQ(*recovered.value(), 14);
    EXPECT_EQ(*untouched.value(), 5);
    EXPECT_EQ(*viaPromise.value(), 9);
}

TEST(Promise, AllKeepsInputOrderAndRejectsWithTheFirstFailure)
{
    // vector(3) builds three separate promises. Filling the vector with copies of one promise
    // would share a single state between the entries.
    std::vector<Promise<int>> ps(3);
    auto all = Promises::all(ps);
    ps[2].fulfill(30);
    ps[0].fulfill(10);
    ps[1].fulfill(20);
    ASSERT_TRUE(waitFor(all));
    EXPECT_EQ(*all.value(), (std::vector<int>{10, 20, 30}));

    std::vector<Promise<void>> vs(3);
    auto allVoid = Promises::all(vs);
    vs[1].reject(Failure);
    // This one stands earlier in the list but fails later; the result carries the failure that
    // came first in time.
    vs[0].reject(Error(QStringLiteral("other"), 1));
    vs[2].fulfill();
    ASSERT_TRUE(waitFor(allVoid));
    EXPECT_EQ(*allVoid.error(), Failure);

    auto empty = Promises::all(std::vector<Promise<int>>{});
    // With no input there is nothing left to settle the result, so it has to be fulfilled at once.
    EXPECT_TRUE(empty.isFulfilled());
    EXPECT_TRUE(empty.value()->empty());
}

TEST(Promise, ConcurrentSettlersHaveOneWinner)
{
    DispatchQueue a(QStringLiteral("com.tolvanex.test.a")), b(QStringLiteral("com.tolvanex.test.b"));
    for (int round = 0; round < 200; ++round) {
        Promise<int> p;
        std::atomic<int> wins{0};
        a.async([&, p] { wins += p.fulfill(1); });
        b.async([&, p] { wins += p.reject(Failure); });
        // The empty sync blocks hold the round until the settlers queued before them are done.
        // wins is a local captured by reference, so the round must not end earlier.
        a.sync([] {});
        b.sync([] {});
        ASSERT_EQ(wins.load(), 1);
        ASSERT_FALSE(p.isPending());
    }
}
