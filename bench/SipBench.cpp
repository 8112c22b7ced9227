// Softphone call set-up time: from the server's INVITE to the softphone's 180 and to media flowing, beside a bare SIP
// user agent called by the same caller through the same registrar in the same run: a stack set up as the softphone
// sets up its own (TLS to the registrar, SRTP required, video only when asked for, the same sound files), driven on a
// thread of its own at the softphone's busy pace, that answers each call as it arrives, as the softphone answers a
// call asked to answer at once. The two take turns, the order reversed every other round, after one untimed round;
// medians of the rounds.
//   sip_bench [rounds]   (10 by default)
#include "BenchRounds.h"
#include "KamailioServer.h"
#include "PbxSip.h"
#include "TVXSIPController.h"
#include "TVXSound.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <linphone++/linphone.hh>
#include <thread>
#include <vector>

using TestSupport::waitUntil;

namespace {

// A bare user agent registered over TLS that answers each call as it arrives; its stack is driven every
// IterateMs on a thread of its own, under the lock the process's SIP stacks share.
class BareCallee : public linphone::CoreListener {
public:
    BareCallee(const QString &dir, const QString &user, const QString &password, quint16 tlsPort, const QByteArray &ca,
               const QString &playFile, const QString &recordFile)
    {
        std::lock_guard lock(TVXSIPController::stackMutex());
        QDir().mkpath(dir);
        auto factory = linphone::Factory::get();
        const QString rc =
            QStringLiteral("[sip]\nbind_address=127.0.0.1\nguess_hostname=0\nstore_auth_info=0\nsip_port=0\nsip_tcp_port=0\nsip_tls_port=-1\n"
                           "[rtp]\nbind_address=127.0.0.1\n[storage]\nuri=%1/linphone.db\ncall_logs_db_uri=%1/calls.db\n")
                .arg(dir);
        m_core = factory->createCoreWithConfig(factory->createConfigFromString(rc.toStdString()), nullptr);
        m_core->setZrtpSecretsFile(QDir(dir).filePath(QStringLiteral("zrtp-secrets.db")).toStdString());
        m_core->enableIpv6(false);
        m_core->setAudioPort(-1);
        m_core->setVideoPort(-1);
        m_core->setRing("");
        m_core->setRootCaData(ca.toStdString());
        m_core->verifyServerCertificates(true);
        m_core->verifyServerCn(true);
        m_core->setMediaEncryption(linphone::MediaEncryption::SRTP);
        m_core->setMediaEncryptionMandatory(true);
        auto transports = factory->createTransports();
        transports->setUdpPort(0);
        transports->setTcpPort(0);
        transports->setDtlsPort(0);
        transports->setTlsPort(-1);
        m_core->setTransports(transports);
        // Video only when asked for, as the softphone: a call offering video is answered with audio alone.
        auto video = factory->createVideoActivationPolicy();
        video->setAutomaticallyAccept(false);
        video->setAutomaticallyInitiate(false);
        m_core->setVideoActivationPolicy(video);
        m_core->setUseFiles(true);
        m_core->setPlayFile(playFile.toStdString());
        m_core->setRecordFile(recordFile.toStdString());
        m_core->addListener(std::shared_ptr<linphone::CoreListener>(this, [](linphone::CoreListener *) {}));
        m_core->start();
        auto params = m_core->createAccountParams();
        params->setIdentityAddress(
            factory->createAddress(QStringLiteral("sips:%1@localhost:%2;transport=tls").arg(user).arg(tlsPort).toStdString()));
        params->setServerAddress(factory->createAddress(QStringLiteral("sips:localhost:%1").arg(tlsPort).toStdString()));
        params->enableRegister(true);
        params->enableOutboundProxy(true);
        m_core->addAuthInfo(factory->createAuthInfo(user.toStdString(), "", password.toStdString(), "", "", ""));
        auto account = m_core->createAccount(params);
        m_core->addAccount(account);
        m_core->setDefaultAccount(account);
        m_thread = std::thread([this] {
            while (!m_stop) {
                {
                    std::lock_guard lock(TVXSIPController::stackMutex());
                    m_core->iterate();
                    m_calls = m_core->getCallsNb();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(IterateMs));
            }
        });
    }
    ~BareCallee() override
    {
        m_stop = true;
        m_thread.join();
        std::lock_guard lock(TVXSIPController::stackMutex());
        m_core->stop();
    }

    bool isRegistered() const { return m_registered; }
    bool isIdle() const { return m_calls == 0; }

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Account> &,
                                           linphone::RegistrationState state, const std::string &) override
    {
        m_registered = state == linphone::RegistrationState::Ok;
    }
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &) override
    {
        if (state == linphone::Call::State::IncomingReceived)
            call->accept();
    }

private:
    static constexpr int IterateMs = 20; // the softphone's busy pace
    std::shared_ptr<linphone::Core> m_core;
    std::thread m_thread;
    std::atomic_bool m_stop = false;
    std::atomic_bool m_registered = false;
    std::atomic_int m_calls = 0;
};

// Milliseconds from invite until caller's call state is one of states; -1 on time-out.
double timeTo(PbxSip &caller, const QStringList &states)
{
    QElapsedTimer clock;
    clock.start();
    if (!waitUntil([&] { return states.contains(caller.lastCallState()); }, 20000))
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

void endCall(PbxSip &caller, const std::function<bool()> &calleeIdle)
{
    caller.hangUp();
    waitUntil([&] { return caller.lastCallState() == "Released" && calleeIdle(); }, 20000);
    TestSupport::drainMainQueue();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QTemporaryDir dir;
    qputenv("TOLVANEX_HOME", dir.filePath("home").toUtf8());

    KamailioServer registrar;
    QString error;
    if (!registrar.start({{"soft", "pw-soft"}, {"pbx", "pw-pbx"}, {"bare", "pw-bare"}}, &error)) {
        std::fprintf(stderr, "Kamailio did not start: %s\n", qPrintable(error));
        return 1;
    }
    QFile tone(dir.filePath("silence.wav"));
    tone.open(QIODevice::WriteOnly);
    tone.write(TVXSound::wav(QByteArray(32000, '\0'), 16000));
    tone.close();

    TVXSIPEngineOptions options;
    options.dataDir = dir.filePath("soft");
    options.bindAddress = "127.0.0.1";
    QFile cert(registrar.certificatePath());
    cert.open(QIODevice::ReadOnly);
    options.trustedCertificates << cert.readAll();
    options.playFile = tone.fileName();
    options.recordFile = dir.filePath("soft-rec.wav");
    TVXSIPController softphone(options);
    const QByteArray registrarCertificate = options.trustedCertificates.value(0);
    waitUntil([&] { return !softphone.captureDevices().isEmpty(); });
    softphone.setServer("localhost");
    softphone.setPort(registrar.tlsPort());
    softphone.setUserName("soft");
    softphone.setPassword("pw-soft");
    softphone.connect();

    PbxSip pbx(dir.filePath("pbx"), "pbx", "pw-pbx", registrar.sipPort(), tone.fileName(), dir.filePath("pbx-rec.wav"),
               &TVXSIPController::stackMutex());
    BareCallee bare(dir.filePath("bare"), "bare", "pw-bare", registrar.tlsPort(), registrarCertificate, tone.fileName(),
                    dir.filePath("bare-rec.wav"));
    if (!waitUntil([&] { return softphone.accountStatus() == 200 && pbx.isRegistered() && bare.isRegistered(); }, 30000)) {
        std::fprintf(stderr, "registration failed (softphone status %d)\n", softphone.accountStatus());
        return 1;
    }

    int call = 0;
    BenchRounds::Side soft("softphone", [&](BenchRounds::Side &side) {
        // Ringing: INVITE -> 180.
        pbx.call("soft", {{"X-YXI_CALLID", QStringLiteral("bench-%1").arg(++call)}});
        side.add("ringing", timeTo(pbx, {"OutgoingRinging"}));
        endCall(pbx, [&] { return softphone.SIPCalls().isEmpty(); });
        // Answering by itself: INVITE -> media flowing.
        pbx.call("soft", {{"X-YXI_CALLID", QStringLiteral("bench-%1").arg(++call)}, {"Call-Info", "<sip:pbx>;answer-after=0"}});
        side.add("media", timeTo(pbx, {"StreamsRunning"}));
        endCall(pbx, [&] { return softphone.SIPCalls().isEmpty(); });
    });
    BenchRounds::Side bareSide("bare user agent", [&](BenchRounds::Side &side) {
        pbx.call("bare", {{"X-YXI_CALLID", QStringLiteral("bench-%1").arg(++call)}});
        side.add("media", timeTo(pbx, {"StreamsRunning"}));
        endCall(pbx, [&] { return bare.isIdle(); });
    });
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&soft, &bareSide}, rounds);
    std::printf("sip_bench: %d rounds (medians), both callees over TLS to the registrar with SRTP:\n", rounds);
    std::printf("  softphone: INVITE -> 180: %.1f ms\n", soft.median("ringing"));
    BenchRounds::printRatio("INVITE -> media flowing, answered at once", soft, bareSide, "media", 1.5);
    BenchRounds::printLoad("at the end");
    softphone.disconnect();
    softphone.queue()->sync([] {}); // the account is removed before the program ends
    TestSupport::drainMainQueue();
    return 0;
}
