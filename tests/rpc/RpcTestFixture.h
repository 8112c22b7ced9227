#pragma once

#include "PbxSimulator.h"
#include "XMPPYXPModule.h"
#include "YXPEveryDelegate.h"

#include <QPointer>
#include <QXmppClient.h>
#include <QXmppRpcIq.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// A value as QDebug prints it, for failure messages.
std::string dump(const QVariant &value);

// A delegate that adopts every protocol and records each call as (operation, argument).
class RecordingDelegate : public YXPEveryDelegate {
public:
    struct Call {
        QString operation;
        QVariant argument;
    };
    QList<Call> calls;
    int didLogIn = 0;
    QList<Error> loginFailures;
    QList<Error> keepAliveFailures;

    int count(const QString &operation) const;
    QList<Call> named(const QString &operation) const;
    // The records (map arguments) of operation whose field key is value, in order.
    QList<QVariantMap> recordsOf(const QString &operation, const QString &key, const QString &value) const;

    void xmppYXPModuleDidLogIn(XMPPYXPModule *) override;
    void xmppYXPModuleLoginDidFailWithError(XMPPYXPModule *, const Error &error) override;
    void xmppYXPModuleKeepAliveDidFail(XMPPYXPModule *, const Error &error) override
    {
        keepAliveFailures.append(error);
        calls.append({QStringLiteral("keepAliveDidFail"), QVariant()});
    }
    void callCDREvent(const QVariantMap &v) override { calls.append({QStringLiteral("callCDREvent"), v}); }
    void receiveCallState(const QVariantMap &v) override { calls.append({QStringLiteral("receiveCallState"), v}); }
    void newMessageWaitingIndicationEvent(const QVariantMap &v) override
    {
        calls.append({QStringLiteral("newMessageWaitingIndicationEvent"), v});
    }
    void callChangesIDEvent(const QVariantMap &v) override { calls.append({QStringLiteral("callChangesIDEvent"), v}); }
    void newCallListEntry(const QVariantMap &v) override { calls.append({QStringLiteral("newCallListEntry"), v}); }
    void deletedCallListEntries(const QVariantList &v) override { calls.append({QStringLiteral("deletedCallListEntries"), v}); }
    void receiveCCBSAccountState(const QVariantMap &v) override { calls.append({QStringLiteral("receiveCCBSAccountState"), v}); }
    void receiveCCBSCallState(const QVariantMap &v) override { calls.append({QStringLiteral("receiveCCBSCallState"), v}); }
    void receiveConferenceCallState(const QVariantMap &v) override
    {
        calls.append({QStringLiteral("receiveConferenceCallState"), v});
    }
    void reset() override { calls.append({QStringLiteral("reset"), {}}); }
    void receiveFaxState(const QVariantMap &v) override { calls.append({QStringLiteral("receiveFaxState"), v}); }
    void newFaxListEntry(const QVariantMap &v) override { calls.append({QStringLiteral("newFaxListEntry"), v}); }
    void deletedFaxListEntries(const QVariantList &v) override { calls.append({QStringLiteral("deletedFaxListEntries"), v}); }
    void movedFaxListEntries(const QVariantList &v) override { calls.append({QStringLiteral("movedFaxListEntries"), v}); }
    void FMCPhonesChangedEvent(const QVariantList &v) override { calls.append({QStringLiteral("FMCPhonesChangedEvent"), v}); }
    void receiveFunctionKeyState(const QVariantMap &v) override { calls.append({QStringLiteral("receiveFunctionKeyState"), v}); }
    void functionKeysChanged(const QVariantList &v) override { calls.append({QStringLiteral("functionKeysChanged"), v}); }
    void functionKeySearchTerminates(const QString &v) override
    {
        calls.append({QStringLiteral("functionKeySearchTerminates"), v});
    }
    void groupSettingsChanged(const QVariantList &v) override { calls.append({QStringLiteral("groupSettingsChanged"), v}); }
    void newMonitorListEntry(const QVariantMap &v) override { calls.append({QStringLiteral("newMonitorListEntry"), v}); }
    void deletedMonitorListEntries(const QVariantList &v) override
    {
        calls.append({QStringLiteral("deletedMonitorListEntries"), v});
    }
    void newSoftPhoneRegisteredEvent(const QVariantMap &v) override
    {
        calls.append({QStringLiteral("newSoftPhoneRegisteredEvent"), v});
    }
    void phonesChangedEvent(const QVariantList &v) override { calls.append({QStringLiteral("phonesChangedEvent"), v}); }
    void primaryPhoneChangedEvent(const QString &v) override { calls.append({QStringLiteral("primaryPhoneChangedEvent"), v}); }
    void redirectSettingsChanged(const QVariantList &v) override { calls.append({QStringLiteral("redirectSettingsChanged"), v}); }
    void receiveGlobalLineConfigChange(const QVariantMap &v) override
    {
        calls.append({QStringLiteral("receiveGlobalLineConfigChange"), v});
    }
    void userStateChanged(const QVariantMap &v) override { calls.append({QStringLiteral("userStateChanged"), v}); }
    void newVoicemailListEntry(const QVariantMap &v) override { calls.append({QStringLiteral("newVoicemailListEntry"), v}); }
    void deletedVoicemailListEntries(const QVariantList &v) override
    {
        calls.append({QStringLiteral("deletedVoicemailListEntries"), v});
    }
    void movedVoicemailListEntries(const QVariantList &v) override
    {
        calls.append({QStringLiteral("movedVoicemailListEntries"), v});
    }
};

// The loopback XMPP server (one per test program), a fresh simulator and a client whose RPC module has
// logged in, per test.
class RpcTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts a fresh simulator in sim (the one before it gone first, as a server that restarts); true once online.
    bool startSimulator();

    // Connects the client; with waitForLogin, until the module reported its first login outcome. beforeConnect runs
    // once the client and its module are made.
    void connectClient(bool waitForLogin = true, const std::function<void()> &beforeConnect = {});
    // Waits until the simulator saw n requests of method (in total).
    bool waitForRequests(const QString &method, int n = 1, int timeoutMs = 10000);
    // The later event of a test that proves something does not happen: a request of RoundTripMethod answered. What
    // the module wrote before it has reached the simulator, and the answers sent before it have been handled.
    static constexpr const char *RoundTripMethod = "yxp.v30.requests.phone.getPhoneIds";
    bool roundTrip();
    // An event's round trip: the delegate calls of the events sent before have been made when it returns; the marker
    // event's own call is taken out of the delegate's record again.
    bool drainEvents();
    QString clientJid() const;
    // Hands the module stanzas from the simulator's address as one read of the stream does: one after another,
    // without a turn of the event loop between them.
    void readInOneGo(const QList<const QXmppStanza *> &stanzas);
    // A server event of method with one argument, and the server's answer value to the request stanzaID.
    QXmppRpcInvokeIq serverEvent(const QString &method, const QVariant &argument) const;
    QXmppRpcResponseIq serverAnswer(const QString &stanzaID, const QVariant &value) const;
    // Subscribes the module to events and waits for the answer.
    void subscribe(const QStringList &events);
    // Connects the client, expects one login, then subscribes the module to events.
    void logInAndSubscribe(const QStringList &events);

    std::unique_ptr<PbxSimulator> sim;
    QXmppClient *client = nullptr;
    QPointer<XMPPYXPModule> module;
    RecordingDelegate delegate;
    // Settable before connectClient().
    QString minServerVersion = QStringLiteral("6.6.0.0");
    int requestTimeoutMs = 10000;
    int keepAliveMs = 45000;
};
