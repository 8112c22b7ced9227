// The softphone with the whole server side on loopback: the simulator over the XMPP server, its SIP side and the
// registrar. The call controller dials on the softphone or a call rings there; the server's INVITE reaches the
// softphone and the call model pairs its call with the SIP call by the server's call ID.
#include "CallController.h"
#include "CallProtocol.h"
#include "KamailioEnvironment.h"
#include "PbxSip.h"
#include "RpcTestFixture.h"
#include "Settings.h"
#include "SoftphoneServices.h"
#include "TVXRinger.h"
#include "TVXSIPController.h"
#include "TVXSound.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using TestSupport::waitUntil;

namespace {

const QString SoftphoneUser = QStringLiteral("2001-soft");
const QString SoftphonePassword = QStringLiteral("sip-2001-soft");
const QString SoftphoneID = QStringLiteral("SIP/") + SoftphoneUser;

KamailioServer &registrar()
{
    return KamailioEnvironment::shared({{SoftphoneUser, SoftphonePassword}, {"pbx", "pw-pbx"}});
}

struct StopRegistrar : ::testing::Environment {
    void TearDown() override { registrar().stop(); }
};
auto *const stopRegistrar = ::testing::AddGlobalTestEnvironment(new StopRegistrar);

// The call manager's place-call entry: the request to the server, on the given phone or the primary one.
class ServerPlaceCall : public PlaceCallProtocol {
public:
    explicit ServerPlaceCall(XMPPYXPModule *module) : m_module(module) {}
    void PlaceCall(const QString &number, TVXPhoneNumberSource, const std::optional<QString> &phoneID) override
    {
        m_module->placeCallWithPhone(number, phoneID.value_or(QString()));
    }
    void PlaceCallbackCall(const QString &, const std::optional<QString> &) override {}
    void PlaceCallWithFunctionKey(const QString &) override {}

private:
    XMPPYXPModule *m_module;
};

class SoftphoneEndToEnd : public RpcTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registrar().isRunning());
        RpcTest::SetUp();
        connectClient();
        int subscribed = 0;
        module->subscribeEvents(YXPCallEvents, [&](bool ok, const Error &) { subscribed += ok; });
        ASSERT_TRUE(waitUntil([&] { return subscribed == 1; }));

        // The server's SIP side, and the softphone as the server knows it after its registration.
        QFile silence(dir.filePath("silence.wav"));
        ASSERT_TRUE(silence.open(QIODevice::WriteOnly));
        silence.write(TVXSound::wav(QByteArray(16000 * 2, '\0'), 16000));
        silence.close();
        farEnd =
            std::make_unique<PbxSip>(dir.filePath("pbx"), "pbx", "pw-pbx", registrar().sipPort(), dir.filePath("silence.wav"),
                                     dir.filePath("pbx-speaker.wav"), &TVXSIPController::stackMutex());
        ASSERT_TRUE(waitUntil([&] { return farEnd->isRegistered(); }, 20000));
        farEnd->serve(sim.get());
        sim->model().phones.append({SoftphoneID, QStringLiteral("Softphone"), true});

        TVXSIPEngineOptions options;
        options.dataDir = dir.filePath("softphone");
        options.bindAddress = "127.0.0.1";
        QFile cert(registrar().certificatePath());
        cert.open(QIODevice::ReadOnly);
        options.trustedCertificates << cert.readAll();
        options.systemCertificates = "/nonexistent";
        options.playFile = dir.filePath("silence.wav");
        options.recordFile = dir.filePath("softphone-speaker.wav");
        controller = std::make_unique<TVXSIPController>(options);
        softphone = std::make_unique<SIPControllerServices>(controller.get());
        ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
        controller->setServer(QString::fromLatin1(KamailioServer::TlsHost));
        controller->setPort(registrar().tlsPort());
        controller->setUserName(SoftphoneUser);
        controller->setPassword(SoftphonePassword);
        controller->connect();
        ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000)) << controller->accountStatus();

        // The call model with the application's ringer and its own ring tone.
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("defaults.conf")));
        settings->setValue(QStringLiteral("RingTone"), QStringLiteral("Ringing"));
        auto ownedRinger = std::make_unique<RingerServices>(std::make_unique<TVXRinger>(settings.get()));
        ringer = ownedRinger->ringer();
        calls = std::make_unique<CallController>(module.data(), softphone.get(), std::move(ownedRinger));
        calls->setUserDefaults(settings.get());
        placeCall = std::make_unique<ServerPlaceCall>(module.data());
        calls->setPlaceCall(placeCall.get());
    }

    void TearDown() override
    {
        calls.reset();
        if (controller)
            controller->shutdown();
        farEnd.reset();
        RpcTest::TearDown();
    }

    QString stateOf(const QString &callID) const
    {
        const std::optional<CallRecord> call = calls->call(callID);
        return call ? CallProtocol(*call).state() : QString();
    }
    // The softphone call the call model paired with the server call, or none.
    std::optional<SoftPhoneCallRecord> pairedSIPCall(const QString &callID) const
    {
        const std::optional<CallRecord> call = calls->call(callID);
        return call ? calls->sipCall(*call) : std::nullopt;
    }

    QTemporaryDir dir;
    std::unique_ptr<PbxSip> farEnd;
    std::unique_ptr<TVXSIPController> controller;
    std::unique_ptr<SIPControllerServices> softphone;
    std::unique_ptr<Settings> settings;
    TVXRinger *ringer = nullptr;
    std::unique_ptr<CallController> calls;
    std::unique_ptr<ServerPlaceCall> placeCall;
};

} // namespace

TEST_F(SoftphoneEndToEnd, CallDialledOnTheSoftphonePairsWithTheServersInvite)
{
    sim->model().primaryPhoneID = SoftphoneID;
    calls->placeCall(QStringLiteral("0301234567"));

    // The server calls the softphone first, with its call ID, and the softphone answers by itself.
    ASSERT_TRUE(waitUntil([&] { return !sim->sipCallID().isEmpty(); }, 20000));
    const QString callID = sim->sipCallID();
    TVXSIPCallPtr sipCall;
    ASSERT_TRUE(waitUntil([&] { return (sipCall = controller->SIPCalls().value(0)) != nullptr; }, 20000));
    EXPECT_EQ(sipCall->YXICallID(), callID);
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "StreamsRunning"; }, 20000))
        << farEnd->lastCallState().toStdString();

    // Now the called party rings, and the call model knows which SIP call carries the server's call.
    ASSERT_TRUE(waitUntil([&] { return stateOf(callID) == YXPCallStateRingback && pairedSIPCall(callID); }, 20000))
        << stateOf(callID).toStdString();
    EXPECT_EQ(pairedSIPCall(callID)->ID, sipCall->ID());
    EXPECT_EQ(pairedSIPCall(callID)->YXICallID, callID);
    // A call the user dials never rings here.
    EXPECT_EQ(ringer->state(), TVXRinger::Off);

    sim->scriptRemoteAnswer(callID);
    ASSERT_TRUE(waitUntil([&] { return stateOf(callID) == YXPCallStateConnected; }));
    EXPECT_EQ(softphone->activeCalls().size(), 1);

    // Hanging up at the server ends the SIP call too.
    calls->hangup(*calls->call(callID));
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return stateOf(callID) == YXPCallStateHangup; }, 20000));
}

TEST_F(SoftphoneEndToEnd, IncomingCallRingsOnTheSoftphoneUntilAnsweredCancelledOrDeclined)
{
    const QString callID = sim->scriptIncomingCall(QStringLiteral("0301234567"), {SoftphoneID});
    TVXSIPCallPtr sipCall;
    ASSERT_TRUE(waitUntil([&] { return (sipCall = controller->SIPCalls().value(0)) != nullptr; }, 20000));
    EXPECT_EQ(sipCall->YXICallID(), callID);

    // Announced once the softphone rings; paired, and the ring tone plays (the application's own "Ringing").
    ASSERT_TRUE(waitUntil([&] { return stateOf(callID) == YXPCallStateRinging && pairedSIPCall(callID); }, 20000));
    EXPECT_EQ(pairedSIPCall(callID)->ID, sipCall->ID());
    EXPECT_EQ(sipCall->state(), TVXSIPCall::Early);
    EXPECT_EQ(ringer->state(), TVXRinger::External);
    ASSERT_NE(ringer->ringTone(0), nullptr);
    EXPECT_GT(ringer->ringTone(0)->duration(), 1.0);

    // Answered through the call model: the softphone takes the call, the server connects it, the ringing stops.
    calls->answer(*calls->call(callID));
    ASSERT_TRUE(waitUntil([&] { return stateOf(callID) == YXPCallStateConnected; }, 20000));
    EXPECT_EQ(ringer->state(), TVXRinger::Off);
    EXPECT_TRUE(waitUntil([&] { return sipCall->state() == TVXSIPCall::Confirmed; }, 10000));
    sim->scriptRemoteHangup(callID);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 20000));

    // A caller who gives up while the softphone rings: the SIP call goes and the ringing stops.
    const QString second = sim->scriptIncomingCall(QStringLiteral("0307654321"), {SoftphoneID}, true);
    ASSERT_TRUE(waitUntil([&] { return stateOf(second) == YXPCallStateRinging && pairedSIPCall(second); }, 20000));
    EXPECT_EQ(ringer->state(), TVXRinger::Internal);
    sim->scriptRingOut(second);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return stateOf(second) == YXPCallStateHangup; }, 20000));
    EXPECT_EQ(ringer->state(), TVXRinger::Off);

    // The user declines on the softphone: the server ends the call and the ringing stops.
    const QString third = sim->scriptIncomingCall(QStringLiteral("0309999999"), {SoftphoneID});
    ASSERT_TRUE(waitUntil([&] { return stateOf(third) == YXPCallStateRinging && pairedSIPCall(third); }, 20000));
    EXPECT_EQ(ringer->state(), TVXRinger::External);
    controller->hangupCallWithID(pairedSIPCall(third)->ID);
    ASSERT_TRUE(waitUntil([&] { return stateOf(third) == YXPCallStateHangup; }, 20000));
    EXPECT_EQ(ringer->state(), TVXRinger::Off);
    EXPECT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 20000));
}
