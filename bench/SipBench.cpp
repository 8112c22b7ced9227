// Softphone call set-up time: from the server's INVITE to the softphone's 180 and to media flowing, beside two
// bare SIP user agents calling each other through the same registrar in the same run.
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
#include <cstdio>
#include <vector>

using TestSupport::waitUntil;

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
    waitUntil([&] { return !softphone.captureDevices().isEmpty(); });
    softphone.setServer("localhost");
    softphone.setPort(registrar.tlsPort());
    softphone.setUserName("soft");
    softphone.setPassword("pw-soft");
    softphone.connect();

    PbxSip pbx(dir.filePath("pbx"), "pbx", "pw-pbx", registrar.sipPort(), tone.fileName(), dir.filePath("pbx-rec.wav"),
               &TVXSIPController::stackMutex());
    PbxSip bare(dir.filePath("bare"), "bare", "pw-bare", registrar.sipPort(), tone.fileName(), dir.filePath("bare-rec.wav"),
                &TVXSIPController::stackMutex());
    if (!waitUntil([&] { return softphone.accountStatus() == 200 && pbx.isRegistered() && bare.isRegistered(); }, 30000)) {
        std::fprintf(stderr, "registration failed (softphone status %d)\n", softphone.accountStatus());
        return 1;
    }

    std::vector<double> softRinging, softMedia, bareMedia;
    for (int i = 0; i < rounds; ++i) {
        // Softphone, ringing: INVITE -> 180.
        pbx.call("soft", {{"X-YXI_CALLID", QStringLiteral("bench-%1").arg(i)}});
        softRinging.push_back(timeTo(pbx, {"OutgoingRinging"}));
        endCall(pbx, [&] { return softphone.SIPCalls().isEmpty(); });

        // Softphone, answering by itself: INVITE -> media flowing.
        pbx.call("soft", {{"X-YXI_CALLID", QStringLiteral("bench-a%1").arg(i)}, {"Call-Info", "<sip:pbx>;answer-after=0"}});
        softMedia.push_back(timeTo(pbx, {"StreamsRunning"}));
        endCall(pbx, [&] { return softphone.SIPCalls().isEmpty(); });

        // Two bare user agents: the callee answers at once.
        pbx.call("bare", {});
        bareMedia.push_back(timeTo(pbx, {"StreamsRunning"}));
        endCall(pbx, [&] { return bare.lastCallState() == "Released" || bare.lastCallState() == "End"; });
    }
    const double ringing = median(softRinging), media = median(softMedia), reference = median(bareMedia);
    std::printf("rounds: %d (medians)\n", rounds);
    std::printf("softphone: INVITE -> 180: %.1f ms\n", ringing);
    std::printf("softphone: INVITE -> media flowing (answer-after=0, TLS + SRTP): %.1f ms\n", media);
    std::printf("bare user agents: INVITE -> media flowing (TCP + SRTP): %.1f ms\n", reference);
    std::printf("ratio softphone / bare: %.2f (target: at most 1.5)\n", reference > 0 ? media / reference : 0);
    softphone.disconnect();
    softphone.queue()->sync([] {}); // the account is removed before the program ends
    TestSupport::drainMainQueue();
    return 0;
}
