// The module's delegate registry: which delegates an event reaches, in what order, and never after removal.
#include "YXPDelegateRegistry.h"
#include "DispatchQueue.h"
#include "TestSupport.h"
#include "XMPPYXPModule.h"

#include <QMutex>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

// The method must be one the module knows, since the selector is dereferenced after the check. The
// check is an EXPECT because ASSERT macros return without a value and so can't be used in a
// function that returns one.
const YXPEventOperation &operation(const char *method)
{
    const YXPEventSelector selector = XMPPYXPModule::selectorForMethodName(QString::fromLatin1(method));
    EXPECT_NE(selector, nullptr) << method;
    return *selector;
}

const char *const PrimaryPhone = "yxp.v30.events.phone.primaryPhoneChangedEvent";
const char *const FaxState = "yxp.v30.events.fax.receiveFaxState";
const char *const CallDetail = "yxp.v30.events.callcdr.callCdrEvent";

// Records every call it receives as "operation:argument".
struct Log {
    QStringList calls;
};

// Several of these can share one log, and the name prefix then tells their entries apart. The log
// is held by reference and must outlive the delegate.
struct PhoneDelegate : YXPPhoneEventsDelegate {
    explicit PhoneDelegate(Log &log, QString name = {}) : log(log), name(std::move(name)) {}
    void primaryPhoneChangedEvent(const QString &phoneID) override
    {
        log.calls.append(name + QStringLiteral("phone:") + phoneID);
    }
    void callCDREvent(const QVariantMap &record) override
    {
        log.calls.append(name + QStringLiteral("cdr:") + record.value(QStringLiteral("id")).toString());
    }
    Log &log;
    QString name;
};

// Adds itself in its base class's constructor, before its protocols exist, as the desktop notifications do.
struct SelfAdding : virtual YXPDelegate {
    // While this constructor runs, the object is not yet a fax delegate, so a dynamic_cast to that
    // protocol would fail here. The registry therefore can't settle at this point which events the
    // delegate takes.
    SelfAdding(YXPDelegateRegistry &registry) { registry.add(this, DispatchQueue::main()); }
};
// SelfAdding stands first in the base list, so the registration happens before the fax protocol's
// part and the log reference exist. Swapping the bases would remove the case this type is for.
struct LateFaxDelegate : SelfAdding, YXPFaxEventsDelegate {
    LateFaxDelegate(YXPDelegateRegistry &registry, Log &log) : SelfAdding(registry), log(log) {}
    void receiveFaxState(const QVariantMap &fax) override
    {
        log.calls.append(QStringLiteral("fax:") + fax.value(QStringLiteral("id")).toString());
    }
    Log &log;
};

} // namespace

TEST(DelegateRegistry, EventsReachTheDelegatesOfTheirProtocolInOrderWithOtherCalls)
{
    YXPDelegateRegistry registry;
    Log log;
    PhoneDelegate phone(log);
    LateFaxDelegate fax(registry, log);
    // A null queue stands for the main thread, which the last test of this file checks by
    // comparing thread pointers.
    registry.add(&phone, nullptr);

    registry.deliver(operation(PrimaryPhone), QStringLiteral("1"));
    registry.deliver(operation(FaxState), QVariantMap{{QStringLiteral("id"), QStringLiteral("f1")}});
    // The function is run for each delegate, the fax one too. The cast keeps it to a single
    // "invoke" entry, so the total of six below holds.
    registry.invoke([&log](YXPDelegate *d) {
        if (dynamic_cast<PhoneDelegate *>(d))
            log.calls.append(QStringLiteral("invoke"));
    });
    registry.deliver(operation(PrimaryPhone), QStringLiteral("2"));
    // The base protocol's event reaches every delegate; a value of another type arrives as the empty value.
    registry.deliver(operation(CallDetail), QVariantMap{{QStringLiteral("id"), QStringLiteral("c1")}});
    // The list can't be taken as a string, so the call still happens but with an empty phone ID.
    // That gives the last expected entry, "phone:" with nothing after it.
    registry.deliver(operation(PrimaryPhone), QVariantList{QStringLiteral("not a string")});
    EXPECT_TRUE(log.calls.isEmpty()) << "every call is queued";

    ASSERT_TRUE(waitUntil([&] { return log.calls.size() == 6; }));
    // One entry for each of the six calls, in the order they were made, although two delegates and
    // both deliver and invoke are involved. The call detail event appears once because the fax
    // delegate does not override its handler.
    EXPECT_EQ(log.calls, (QStringList{"phone:1", "fax:f1", "invoke", "phone:2", "cdr:c1", "phone:"}));
    // Both delegates are taken out while still alive: the registry was declared first, so it is
    // destroyed after them.
    registry.remove(&phone);
    registry.remove(&fax);
}

TEST(DelegateRegistry, ARemovedDelegateIsNotCalledEvenWhenItsCallIsAlreadyQueued)
{
    Log log;
    PhoneDelegate first(log, QStringLiteral("first-")), second(log, QStringLiteral("second-")),
        witness(log, QStringLiteral("witness-"));
    // Held by pointer so that the test can destroy the registry while a delivery is still queued.
    auto registry = std::make_unique<YXPDelegateRegistry>();
    registry->add(&first, nullptr);
    registry->add(&second, nullptr);
    registry->add(&witness, nullptr);

    // Removed before the queued run: never called.
    registry->deliver(operation(PrimaryPhone), QStringLiteral("a"));
    // The event "a" is queued but no event loop has run yet, so "first-phone:a" must not appear in
    // the log.
    registry->remove(&first);
    // Removed by another delegate's call in the same run: not called either.
    registry->invoke([&](YXPDelegate *d) {
        // Only the call for second gets past this check. It then removes second in the middle of
        // the run, while event "b", delivered below before the run starts, is still to come.
        if (d == static_cast<YXPDelegate *>(&first) || d == static_cast<YXPDelegate *>(&witness))
            return;
        registry->remove(&second);
        log.calls.append(QStringLiteral("removed second"));
    });
    registry->deliver(operation(PrimaryPhone), QStringLiteral("b"));
    // The witness was added last and "b" is the last event, so once this entry is there, the
    // earlier calls have been either made or dropped and the log can be compared as a whole.
    ASSERT_TRUE(waitUntil([&] { return log.calls.contains(QStringLiteral("witness-phone:b")); }));
    // Event "a" reaches second and witness but not first. Second is then removed, so "b" reaches
    // witness alone.
    EXPECT_EQ(log.calls, (QStringList{"second-phone:a", "witness-phone:a", "removed second", "witness-phone:b"}));

    // A registry gone before its queued run calls nobody.
    registry->deliver(operation(PrimaryPhone), QStringLiteral("c"));
    registry.reset();
    // A missing call can't be waited for. A second registry queues "d" behind "c" on the same
    // thread, so when "d" has arrived the turn of "c" has passed, and its absence from the log
    // means something.
    Log marker;
    PhoneDelegate after(marker);
    YXPDelegateRegistry other;
    other.add(&after, nullptr);
    other.deliver(operation(PrimaryPhone), QStringLiteral("d"));
    ASSERT_TRUE(waitUntil([&] { return marker.calls.size() == 1; }));
    EXPECT_FALSE(log.calls.contains(QStringLiteral("witness-phone:c")));
    other.remove(&after);
}

TEST(DelegateRegistry, EachDelegateIsCalledOnItsOwnQueue)
{
    DispatchQueue queue(QStringLiteral("test.registry"));
    // The lists are filled on the delegate's queue and read by the test's thread, so both sides
    // take the mutex.
    struct ThreadDelegate : YXPPhoneEventsDelegate {
        QMutex mutex;
        QStringList received;
        QList<QThread *> threads;
        void primaryPhoneChangedEvent(const QString &id) override
        {
            QMutexLocker lock(&mutex);
            received.append(id);
            threads.append(QThread::currentThread());
        }
    } onQueue, onMain;
    YXPDelegateRegistry registry;
    registry.add(&onQueue, &queue);
    registry.add(&onMain, nullptr);
    for (int i = 0; i < 50; ++i)
        registry.deliver(operation(PrimaryPhone), QString::number(i));
    // Counts under the lock, because the queue's thread may be appending at that moment.
    const auto all = [](ThreadDelegate &d) {
        QMutexLocker lock(&d.mutex);
        return d.received.size() == 50;
    };
    ASSERT_TRUE(waitUntil([&] { return all(onQueue) && all(onMain); }));
    registry.remove(&onQueue);
    QStringList expected;
    for (int i = 0; i < 50; ++i)
        expected.append(QString::number(i));
    QMutexLocker lock(&onQueue.mutex);
    // Equal lists mean that none of the 50 events was lost, doubled or moved, on either queue.
    EXPECT_EQ(onQueue.received, expected);
    EXPECT_EQ(onMain.received, expected);
    // A set drops repeats, so a set holding just the queue's thread shows that all 50 calls ran
    // there.
    EXPECT_EQ(QSet<QThread *>(onQueue.threads.begin(), onQueue.threads.end()), QSet<QThread *>{queue.thread()});
    EXPECT_EQ(QSet<QThread *>(onMain.threads.begin(), onMain.threads.end()), QSet<QThread *>{QThread::currentThread()});
}
