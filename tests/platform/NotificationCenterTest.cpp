/*
 * Checks which observers a NotificationCenter calls for a post, when and on which thread. post()
 * runs the matching blocks itself, in the order they were added, so results can be read as soon as
 * it returns. A registration ends through its token, through owner and name, or with the owner's
 * destruction; ending it counts even within a running post, while a new one waits for the next.
 */
#include "NotificationCenter.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

const QString Changed = QStringLiteral("CMConnectionStateChanged");
const QString Other = QStringLiteral("OtherNotification");

} // namespace

TEST(NotificationCenter, DeliversSynchronouslyByNameAndSender)
{
    NotificationCenter center;
    QObject owner, senderA, senderB;
    std::vector<QString> got;
    center.addObserver(&owner, Changed, [&](const Notification &n) { got.push_back(QStringLiteral("any:") + n.userInfo.value("state").toString()); });
    center.addObserver(&owner, Changed, &senderA, [&](const Notification &) { got.push_back(QStringLiteral("fromA")); });
    // Without a name the observer gets every post, whatever its name or sender.
    center.addObserver(&owner, QString(), [&](const Notification &n) { got.push_back(QStringLiteral("all:") + n.name); });

    center.post(Changed, &senderA, {{"state", 2}});
    EXPECT_EQ(got, (std::vector<QString>{"any:2", "fromA", "all:CMConnectionStateChanged"})) << "delivered before post returns";
    got.clear();
    center.post(Changed, &senderB, {{"state", 0}});
    center.post(Other);
    // The observer bound to senderA stays silent for senderB, and the post of Other, which has no
    // sender, reaches only the observer without a name.
    EXPECT_EQ(got, (std::vector<QString>{"any:0", "all:CMConnectionStateChanged", "all:OtherNotification"}));
}

TEST(NotificationCenter, DeliversOnThePostingThread)
{
    NotificationCenter center;
    QObject owner;
    QThread *seen = nullptr;
    center.addObserver(&owner, Changed, [&](const Notification &) { seen = QThread::currentThread(); });
    QThread *poster = QThread::create([&] { center.post(Changed); });
    poster->start();
    // Besides ending the thread, this makes its write to seen visible here, so a plain pointer is
    // enough.
    poster->wait();
    EXPECT_EQ(seen, poster);
    delete poster;
}

TEST(NotificationCenter, ObserversDieWithTheirOwner)
{
    NotificationCenter center;
    int calls = 0;
    {
        QObject owner;
        center.addObserver(&owner, Changed, [&](const Notification &) { ++calls; });
        center.addObserver(&owner, Other, [&](const Notification &) { ++calls; });
        // Registrations are counted, not owners: one owner with two names gives 2.
        EXPECT_EQ(center.observerCount(), 2);
    }
    EXPECT_EQ(center.observerCount(), 0);
    center.post(Changed);
    EXPECT_EQ(calls, 0);

    // An owner that outlives the center does not call into it on destruction.
    auto *late = new QObject;
    {
        NotificationCenter shortLived;
        shortLived.addObserver(late, Changed, [](const Notification &) {});
    }
    delete late;
}

TEST(NotificationCenter, RemovalByOwnerNameAndToken)
{
    NotificationCenter center;
    QObject owner;
    std::vector<QString> got;
    const auto token = center.addObserver(&owner, Changed, [&](const Notification &) { got.push_back("token"); });
    center.addObserver(&owner, Other, [&](const Notification &) { got.push_back("other"); });
    center.addObserver(&owner, Changed, [&](const Notification &) { got.push_back("changed"); });

    // Takes out this one registration, although another has the same owner and name.
    center.removeObserver(token);
    center.post(Changed);
    center.removeObserver(&owner, Changed);
    center.post(Changed);
    center.post(Other);
    // The first post finds only "changed", the second finds nothing under that name, and the
    // registration for Other is untouched by both removals.
    EXPECT_EQ(got, (std::vector<QString>{"changed", "other"}));
}

TEST(NotificationCenter, ObserverRemovedDuringDeliveryIsNotCalled)
{
    NotificationCenter center;
    QObject first;
    // On the heap, so that the first observer's block can destroy it in the middle of a post.
    auto *second = new QObject;
    std::vector<QString> got;
    center.addObserver(&first, Changed, [&](const Notification &) {
        got.push_back("first");
        delete second; // removes second's observer mid-post
        center.addObserver(&first, Changed, [&](const Notification &) { got.push_back("added"); });
    });
    center.addObserver(second, Changed, [&](const Notification &) { got.push_back("second"); });
    // Posted once only: the first block deletes second, and another run would delete it again.
    center.post(Changed);
    EXPECT_EQ(got, (std::vector<QString>{"first"})) << "observers added during a post wait for the next one";
}
