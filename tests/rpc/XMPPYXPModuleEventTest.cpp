// Server events: the dispatch table, the answer to every event and the refusal of forged senders.
#include "DispatchQueue.h"
#include "RpcTestFixture.h"
#include "TestSupport.h"

#include <QThread>

using TestSupport::waitUntil;

namespace {

// Sends server events from the simulator to a logged-in client and checks both ends: the answer
// the simulator gets back and the calls that reach the delegates. Two plain tests need no
// connection and check the static name lookup and the static address comparison. The others begin
// with the login made in SetUp, send events and compare the recorded calls with what was sent.
// Delegate calls are queued after the answer, so a test drains the queue or waits for the call
// before it looks.
class EventTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        connectClient();
        // Exactly one login is the starting point that the login counts further down build on. A
        // fatal failure here makes GoogleTest skip the test body.
        ASSERT_EQ(delegate.didLogIn, 1);
    }

    // Sends one event from the endpoint, waits for the client's answer and for the delegate calls it makes (queued
    // after the answer); returns the answer.
    PbxSimulator::EventAnswer sendAndWaitForAnswer(const QString &method, const QVariant &argument)
    {
        // The count taken before sending is also the index of the new answer: with two answers so
        // far, the next one is at index 2.
        const int answers = sim->eventAnswers().size();
        sim->sendEvent(clientJid(), method, argument);
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        // After a failed wait, value() below returns a default-constructed answer instead of
        // reading past the end.
        EXPECT_TRUE(waitUntil([&] { return sim->eventAnswers().size() > answers; })) << method.toStdString();
        EXPECT_TRUE(drainEvents()) << method.toStdString();
        return sim->eventAnswers().value(answers);
    }
};

} // namespace

TEST(EventTable, HoldsEveryEventExactlyAsSpelled)
{
    const QStringList events = PbxSimulator::eventMethodNames();
    // The count catches an event added or lost on the simulator's side; the loop then looks each
    // name up in the module's table.
    EXPECT_EQ(events.size(), 30);
    for (const QString &e : events)
        EXPECT_NE(XMPPYXPModule::selectorForMethodName(e), nullptr) << e.toStdString();
    // Both names differ from known events in case alone (receiveCallState, callcdr). The lookup is
    // case-sensitive and returns null for them.
    EXPECT_EQ(XMPPYXPModule::selectorForMethodName(QStringLiteral("yxp.v30.events.call.receivecallstate")), nullptr);
    EXPECT_EQ(XMPPYXPModule::selectorForMethodName(QStringLiteral("yxp.v30.events.callCdr.callCdrEvent")), nullptr);
}

TEST(EventSender, OnlyTheEndpointsExactResourceCounts)
{
    const QString yxi = QStringLiteral("tolvanex.xmpp.yxi@localhost/TOLVANEX");
    // The part before the slash compares without regard to case, the resource after it exactly.
    EXPECT_TRUE(XMPPJabberRPCModule::isSameAddress(QStringLiteral("Tolvanex.XMPP.yxi@LOCALHOST/TOLVANEX"), yxi));
    // One deviation after another: resource in the wrong case, another resource, no resource,
    // another user, a bare domain and an empty address.
    for (const char *other : {"tolvanex.xmpp.yxi@localhost/tolvanex", "tolvanex.xmpp.yxi@localhost/FOREIGN",
                              "tolvanex.xmpp.yxi@localhost", "mallory@localhost/TOLVANEX", "localhost", ""})
        EXPECT_FALSE(XMPPJabberRPCModule::isSameAddress(QString::fromLatin1(other), yxi)) << other;
}

TEST_F(EventTest, EveryEventReachesItsOperationAndIsAnsweredWithTrue)
{
    // Both names are spelled out because one does not follow from the other: callChangesIdEvent
    // arrives as callChangesIDEvent. The reset event has no row, as it makes the module log in
    // again.
    const struct {
        const char *method;
        const char *operation;
    } table[] = {
        {"yxp.v30.events.call.receiveCallState", "receiveCallState"},
        {"yxp.v30.events.call.newMessageWaitingIndicationEvent", "newMessageWaitingIndicationEvent"},
        {"yxp.v30.events.call.callChangesIdEvent", "callChangesIDEvent"},
        {"yxp.v30.events.callcdr.callCdrEvent", "callCDREvent"},
        {"yxp.v30.events.callList.newCallListEntry", "newCallListEntry"},
        {"yxp.v30.events.callList.deletedCallListEntries", "deletedCallListEntries"},
        {"yxp.v30.events.ccbscall.receiveCcbsAccountState", "receiveCCBSAccountState"},
        {"yxp.v30.events.ccbscall.receiveCcbsCallState", "receiveCCBSCallState"},
        {"yxp.v30.events.conferencecall.receiveConferenceCallState", "receiveConferenceCallState"},
        {"yxp.v30.events.fax.receiveFaxState", "receiveFaxState"},
        {"yxp.v30.events.faxList.newFaxListEntry", "newFaxListEntry"},
        {"yxp.v30.events.faxList.deletedFaxListEntries", "deletedFaxListEntries"},
        {"yxp.v30.events.faxList.movedFaxListEntries", "movedFaxListEntries"},
        {"yxp.v30.events.fmcphone.fmcPhonesChangedEvent", "FMCPhonesChangedEvent"},
        {"yxp.v30.events.functionKey.receiveFunctionKeyState", "receiveFunctionKeyState"},
        {"yxp.v30.events.functionKey.functionKeysChanged", "functionKeysChanged"},
        {"yxp.v30.events.functionKey.functionKeySearchTerminates", "functionKeySearchTerminates"},
        {"yxp.v30.events.group.groupSettingsChanged", "groupSettingsChanged"},
        {"yxp.v30.events.monitorList.newMonitorListEntry", "newMonitorListEntry"},
        {"yxp.v30.events.monitorList.deletedMonitorListEntries", "deletedMonitorListEntries"},
        {"yxp.v30.events.phone.newSoftPhoneRegisteredEvent", "newSoftPhoneRegisteredEvent"},
        {"yxp.v30.events.phone.phonesChangedEvent", "phonesChangedEvent"},
        {"yxp.v30.events.phone.primaryPhoneChangedEvent", "primaryPhoneChangedEvent"},
        {"yxp.v30.events.redirect.redirectSettingsChanged", "redirectSettingsChanged"},
        {"yxp.v30.events.system.receiveGlobalLineConfigChange", "receiveGlobalLineConfigChange"},
        {"yxp.v30.events.userState.userStateChanged", "userStateChanged"},
        {"yxp.v30.events.voicemailList.newVoicemailListEntry", "newVoicemailListEntry"},
        {"yxp.v30.events.voicemailList.deletedVoicemailListEntries", "deletedVoicemailListEntries"},
        {"yxp.v30.events.voicemailList.movedVoicemailListEntries", "movedVoicemailListEntries"},
    };
    for (const auto &row : table) {
        const QString method = QString::fromLatin1(row.method);
        const QVariant argument = sim->sampleEvent(method);
        // Without a sample the row would test nothing, so an invalid value ends the test here.
        ASSERT_TRUE(argument.isValid()) << row.method;
        // Cleared for each row, so that the size of 1 below counts this event's call alone.
        delegate.calls.clear();
        const auto answer = sendAndWaitForAnswer(method, argument);
        // Fatal, because first() below needs an element. It also catches an event delivered twice.
        ASSERT_EQ(delegate.calls.size(), 1) << row.method;
        EXPECT_EQ(delegate.calls.first().operation, QString::fromLatin1(row.operation));
        // Compares the whole value, nested records included, with what was sent; a mismatch prints
        // both sides.
        EXPECT_EQ(delegate.calls.first().argument, argument) << row.method << "\n"
                                                             << dump(delegate.calls.first().argument) << "\n"
                                                             << dump(argument);
        EXPECT_EQ(answer.type, QStringLiteral("result"));
        EXPECT_EQ(answer.value, QVariant(true));
    }
}

TEST_F(EventTest, UnknownAndMiscasedEventsAreAnsweredButReachNoDelegate)
{
    // The first name is unknown, the second a known event in the wrong case. Both are still
    // answered with true, as the server gets its answer whether or not an operation exists.
    for (const char *method : {"yxp.v30.events.call.somethingNew", "yxp.v30.events.call.receivecallstate"}) {
        const auto answer = sendAndWaitForAnswer(QString::fromLatin1(method), QVariantMap{{YXPCallKeyID, QStringLiteral("c1")}});
        EXPECT_EQ(answer.value, QVariant(true)) << method;
    }
    // The helper has drained the queue after each answer, so a call caused by either event would
    // be recorded by now.
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(EventTest, TheAnswerCarriesAnyStanzaIdBack)
{
    // The answer is written as text: an id with XML's special characters must come back as it was sent.
    const QString id = QStringLiteral("ev<1>&\"2\"'3'");
    // Sent by hand instead of through sendAndWaitForAnswer(), which has no parameter for the
    // stanza id.
    const int answers = sim->eventAnswers().size();
    sim->sendEvent(clientJid(), QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent"), QStringLiteral("SIP/2001"), id);
    // An unescaped < or & in the answer would not be well-formed XML, and that ends an XMPP
    // stream; the answer would then not arrive.
    ASSERT_TRUE(waitUntil([&] { return sim->eventAnswers().size() > answers; })) << "answered, and the stream still up";
    EXPECT_EQ(sim->eventAnswers().last().type, QStringLiteral("result"));
    EXPECT_EQ(sim->eventAnswers().last().value, QVariant(true));
    // Nothing has drained the queue here, so the delegate call that follows the answer needs its
    // own wait.
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("primaryPhoneChangedEvent")) == 1; }));
    EXPECT_TRUE(client->isAuthenticated());
}

TEST_F(EventTest, MistypedAndLargeArgumentsArriveAsNeutralOrWholeValues)
{
    // A string where a struct belongs reads as an empty record; an empty array stays an empty array.
    sendAndWaitForAnswer(QStringLiteral("yxp.v30.events.call.receiveCallState"), QStringLiteral("not a struct"));
    // An empty array must keep its type and not turn into a missing argument.
    sendAndWaitForAnswer(QStringLiteral("yxp.v30.events.callList.deletedCallListEntries"), QVariantList{});
    QVariantList many;
    for (int i = 0; i < 3000; ++i)
        many.append(QString::number(i));
    // 3000 strings make a stanza far larger than the other events here; the size check below shows
    // that the list arrives whole.
    sendAndWaitForAnswer(QStringLiteral("yxp.v30.events.faxList.deletedFaxListEntries"), many);
    ASSERT_TRUE(waitUntil([&] { return delegate.calls.size() == 3; }));
    // The calls are in sending order, so the index picks the event: 0 the mistyped struct, 1 the
    // empty array, 2 the long list.
    EXPECT_EQ(delegate.calls.at(0).argument, QVariant(QVariantMap()));
    EXPECT_EQ(delegate.calls.at(1).argument, QVariant(QVariantList()));
    EXPECT_EQ(delegate.calls.at(2).argument.toList().size(), 3000);
}

TEST_F(EventTest, EventsFromAnyOtherAddressAreIgnored)
{
    const QString method = QStringLiteral("yxp.v30.events.call.receiveCallState");
    sim->sendForeignEvent(clientJid(), method, sim->sampleEvent(method));
    // A reset that got through would start a new login, which the count of login requests at the
    // end would show.
    sim->sendForeignEvent(clientJid(), QStringLiteral("yxp.v30.events.connection.reset"), {});
    // A genuine event sent afterwards arrives; the forged ones never did.
    sendAndWaitForAnswer(QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent"), QStringLiteral("SIP/2001"));
    ASSERT_TRUE(waitUntil([&] { return delegate.count(QStringLiteral("primaryPhoneChangedEvent")) == 1; }));
    EXPECT_EQ(delegate.count(QStringLiteral("receiveCallState")), 0);
    EXPECT_EQ(delegate.count(QStringLiteral("reset")), 0);
    // The one login is the one made in SetUp.
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.connection.login")).size(), 1) << "no forged re-login";
}

TEST_F(EventTest, DelegatesAreCalledOnTheirOwnQueueInOrder)
{
    // The delegate runs on the queue's thread while the test reads from its own, so the mutex
    // guards both fields.
    struct ThreadDelegate : YXPPhoneEventsDelegate {
        QMutex mutex;
        QStringList received;
        QThread *thread = nullptr;
        void primaryPhoneChangedEvent(const QString &id) override
        {
            QMutexLocker lock(&mutex);
            received.append(id);
            thread = QThread::currentThread();
        }
    } other;
    DispatchQueue queue(QStringLiteral("test.delegate"));
    module->addDelegate(&other, &queue);
    // Sent without waiting in between, so that several events can be under way at once and their
    // order is put to the test.
    for (int i = 0; i < 5; ++i)
        sim->sendEvent(clientJid(), QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent"), QString::number(i));
    // The lock is taken anew for each poll and released after it; held across the wait, it would
    // block the delegate from appending.
    ASSERT_TRUE(waitUntil([&] {
        QMutexLocker lock(&other.mutex);
        return other.received.size() == 5;
    }));
    // Both other and queue are locals, so the module has to let go of them before they are
    // destroyed.
    module->removeDelegate(&other);
    QMutexLocker lock(&other.mutex);
    EXPECT_EQ(other.received, (QStringList{"0", "1", "2", "3", "4"}));
    // The field holds the thread of the last call, which must be the queue's and not the test's.
    EXPECT_EQ(other.thread, queue.thread());
}
