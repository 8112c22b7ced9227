/*
 * Runs a reachability monitor with a short probe interval and waits for its answers. The first
 * test separates probes from changes: answers keep coming, but a repeated answer posts no further
 * notification. The second shows that a name that does not resolve stays unreachable.
 */
#include "NotificationCenter.h"
#include "Reachability.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(Reachability, LoopbackHostBecomesReachableAndPostsOnce)
{
    Reachability monitor("localhost");
    QObject owner;
    int posts = 0;
    // Adds 1 only when the sender is this monitor, so posts by other monitors do not disturb the
    // count.
    NotificationCenter::defaultCenter()->addObserver(&owner, Reachability::ChangedNotification, &monitor,
                                                     [&](const Notification &n) { posts += n.object == &monitor; });
    EXPECT_FALSE(monitor.isReachable());
    monitor.setProbeInterval(20);
    monitor.startNotifier();
    int probes = 0;
    QObject::connect(&monitor, &Reachability::probed, &owner, [&] { ++probes; });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return monitor.isReachable(); }));
    const int reached = probes;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return probes >= reached + 3; })); // several more with the same answer
    EXPECT_EQ(posts, 1);
    monitor.stopNotifier();
    EXPECT_FALSE(monitor.isNotifying());
}

TEST(Reachability, NamesThatDoNotResolveStayUnreachable)
{
    // The invalid top-level domain is reserved and never resolves; the empty name must give the
    // same answer instead of producing no probes.
    for (const QString &host : {QString("no-such-host.invalid"), QString()}) {
        Reachability monitor(host);
        QList<bool> answers;
        QObject::connect(&monitor, &Reachability::probed, &monitor, [&](bool reachable) { answers << reachable; });
        monitor.setProbeInterval(20);
        monitor.startNotifier();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return answers.size() >= 3; })) << host.toStdString();
        EXPECT_EQ(answers.mid(0, 3), (QList<bool>{false, false, false})) << host.toStdString();
        EXPECT_FALSE(monitor.isReachable()) << host.toStdString();
    }
}
