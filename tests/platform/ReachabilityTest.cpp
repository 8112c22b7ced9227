#include "NotificationCenter.h"
#include "Reachability.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

TEST(Reachability, LoopbackHostBecomesReachableAndPostsOnce)
{
    Reachability monitor("localhost");
    QObject owner;
    int posts = 0;
    NotificationCenter::defaultCenter()->addObserver(&owner, Reachability::ChangedNotification, &monitor,
                                                     [&](const Notification &n) { posts += n.object == &monitor; });
    EXPECT_FALSE(monitor.isReachable());
    monitor.setProbeInterval(20);
    monitor.startNotifier();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return monitor.isReachable(); }));
    TestSupport::spin(100); // several more probes with the same answer
    EXPECT_EQ(posts, 1);
    monitor.stopNotifier();
    EXPECT_FALSE(monitor.isNotifying());
}

TEST(Reachability, NamesThatDoNotResolveStayUnreachable)
{
    for (const QString &host : {QString("no-such-host.invalid"), QString()}) {
        Reachability monitor(host);
        monitor.setProbeInterval(20);
        monitor.startNotifier();
        TestSupport::spin(200);
        EXPECT_FALSE(monitor.isReachable()) << host.toStdString();
    }
}
