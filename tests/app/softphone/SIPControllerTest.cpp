// The softphone against a real registrar: registration over TLS, refusals and the registrar rotation, incoming
// calls with the server's headers, answering, media, hold, DTMF and hang-up.
#include "CallVideoServices.h"
#include "CallVideoViewController.h"
#include "CallVideoViewModel.h"
#include "CallWindowTestSupport.h"
#include "ClientContext.h"
#include "ConnectionSettingsKeys.h"
#include "DtmfPacketNumbering.h"
#include "HeldPorts.h"
#include "KamailioEnvironment.h"
#include "Log.h"
#include "LoggedLines.h"
#include "NotificationCenter.h"
#include "PbxSip.h"
#include "RenderView.h"
#include "SIPHeaders.h"
#include "Settings.h"
#include "TVXHeadsetControlling.h"
#include "TVXMouseOverButton.h"
#include "TVXSIPController.h"
#include "TVXSound.h"
#include "TVXThemeWindow.h"
#include "TVXVideoAndRemoteControlController.h"
#include "TVXVideoSidebarWindowController.h"
#include "TestSupport.h"
#include "TrustEvaluator.h"
#include "V4L2Cameras.h"
#include "VideoDisplay.h"
#include "VideoFrameSource.h"
#include "VideoWindowController.h"
#include "X11ScreenSource.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QThread>
#include <QVector>
#include <QtEndian>
#include <cmath>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linphone++/linphone.hh>
#include <linphone/core.h>
#include <mediastreamer2/mswebcam.h>
#include <ortp/rtpsession.h>

using TestSupport::waitUntil;

namespace {

const QString SoftphoneUser = QStringLiteral("1001");
const QString SoftphonePassword = QStringLiteral("pw-1001-Zq8");

KamailioServer &registrar()
{
    return KamailioEnvironment::shared({{SoftphoneUser, SoftphonePassword}, {"pbx", "pw-pbx"}, {"pbx2", "pw-pbx2"}});
}

struct StopRegistrar : ::testing::Environment {
    void TearDown() override { registrar().stop(); }
};
auto *const stopRegistrar = ::testing::AddGlobalTestEnvironment(new StopRegistrar);

// The REGISTER requests that reached the registrar since this was made, in the order it received them.
class RegistrarLog {
public:
    struct Request {
        QString user;
        QString callID;
        QString expires;
    };

    RegistrarLog() : m_from(QFileInfo(registrar().outputPath()).size()) {}

    QList<Request> requestsOf(const QString &user) const
    {
        static const QRegularExpression line(QStringLiteral("REGISTER user=(\\S*) call-id=(\\S*) expires=(\\S*)"));
        QList<Request> found;
        QFile file(registrar().outputPath());
        if (!file.open(QIODevice::ReadOnly) || !file.seek(m_from))
            return found;
        for (const QByteArray &text : file.readAll().split('\n')) {
            const auto match = line.match(QString::fromUtf8(text));
            if (match.hasMatch() && match.captured(1) == user)
                found << Request{match.captured(1), match.captured(2), match.captured(3)};
        }
        return found;
    }

    // The Call-IDs of the user's requests, each once: one per account of the stack that reached the registrar.
    QStringList accountsOf(const QString &user) const
    {
        QStringList ids;
        for (const Request &request : requestsOf(user)) {
            if (!ids.contains(request.callID))
                ids << request.callID;
        }
        return ids;
    }

private:
    qint64 m_from;
};

// The user the registrar refuses that paces the tests of the stack's retries.
const QString RetryWitness = QStringLiteral("witness");

// Adds to the softphone's stack an account of its own that the registrar refuses and that stays, so the stack sends
// it again at each retry interval over the softphone's connection: each of its REGISTERs at the registrar shows how
// far the stack's retry timers have run.
void addRetryWitness(TVXSIPController &controller)
{
    controller.queue()->sync([&] {
        std::lock_guard lock(TVXSIPController::stackMutex());
        const auto core = controller.core();
        const auto factory = linphone::Factory::get();
        const std::string host = "localhost:" + std::to_string(registrar().tlsPort());
        auto params = core->createAccountParams();
        params->setIdentityAddress(factory->createAddress("sips:" + RetryWitness.toStdString() + "@" + host + ";transport=tls"));
        params->setServerAddress(factory->createAddress("sips:" + host));
        params->enableOutboundProxy(true);
        params->enableRegister(true);
        core->addAccount(core->createAccount(params));
    });
}

// A mono 16 kHz WAV file of a sine tone.
void writeTone(const QString &path, double hz, int seconds)
{
    constexpr int rate = 16000;
    QByteArray pcm;
    for (int i = 0; i < rate * seconds; ++i) {
        const auto s = qint16(8000 * std::sin(2 * M_PI * hz * i / rate));
        pcm.append(char(s & 0xff)).append(char((s >> 8) & 0xff));
    }
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(TVXSound::wav(pcm, rate));
}

// Root mean square of the 16-bit samples of a WAV file (its header skipped).
double loudness(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray data = f.readAll().mid(44);
    double sum = 0;
    const int n = data.size() / 2;
    for (int i = 0; i < n; ++i) {
        const qint16 s = qFromLittleEndian<qint16>(data.constData() + 2 * i);
        sum += double(s) * s;
    }
    return n ? std::sqrt(sum / n) : 0;
}

// A WAV file as its header tells it: the sample rate, the data size it declares, and its 16-bit samples.
struct Recording {
    int rate = 0;
    qint64 declaredBytes = -1;
    QVector<qint16> samples;
};

Recording readRecording(const QString &path)
{
    Recording recording;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return recording;
    const QByteArray all = f.readAll();
    if (all.size() < 44)
        return recording;
    recording.rate = int(qFromLittleEndian<quint32>(all.constData() + 24));
    recording.declaredBytes = qFromLittleEndian<quint32>(all.constData() + 40);
    const QByteArray data = all.mid(44);
    recording.samples.resize(data.size() / 2);
    for (int i = 0; i < recording.samples.size(); ++i)
        recording.samples[i] = qFromLittleEndian<qint16>(data.constData() + 2 * i);
    return recording;
}

// The tone of each loud tenth of a second of a recording, in hertz, read at the rate its header gives: rising
// crossings of the middle with some hysteresis. Tenths that start or end quiet are left out.
QList<double> toneFrequencies(const Recording &recording)
{
    QList<double> tones;
    const int window = recording.rate / 10;
    const int edge = recording.rate / 100;
    if (window <= 0)
        return tones;
    const auto rms = [&](int from, int count) {
        double sum = 0;
        for (int i = from; i < from + count; ++i)
            sum += double(recording.samples[i]) * recording.samples[i];
        return std::sqrt(sum / count);
    };
    for (int start = 0; start + window <= recording.samples.size(); start += window) {
        if (rms(start, edge) < 1000 || rms(start + window - edge, edge) < 1000 || rms(start, window) < 1000)
            continue;
        int crossings = 0;
        bool low = recording.samples[start] < 0;
        for (int i = start; i < start + window; ++i) {
            if (low && recording.samples[i] > 500) {
                ++crossings;
                low = false;
            } else if (!low && recording.samples[i] < -500) {
                low = true;
            }
        }
        tones << crossings * 10.0;
    }
    return tones;
}

// The headset's indicators as the softphone last set them.
struct FakeHeadset : TVXHeadsetControlling {
    void setRinging(bool on) override { ringing = on; }
    void setOffHook(bool on) override { offHook = on; }
    void setListening(bool on) override { listening = on; }
    void resetHeadset() override { ++resets; }
    std::atomic_bool ringing{false}, offHook{false}, listening{false};
    std::atomic_int resets{0};
};

// Cameras for a machine without any: listed by the stack under the cameras' driver while their names are in present,
// each sending a picture of one colour.
namespace FakeCameras {

std::mutex lock;
QStringList present;
QMap<QString, int> starts;

class Camera : public VideoFrameProducer {
public:
    explicit Camera(QString name) : m_name(std::move(name)) {}
    const VideoFrameSlot &slot() const override { return m_slot; }
    void start() override
    {
        {
            std::lock_guard guard(lock);
            ++starts[m_name];
        }
        std::vector<uint8_t> frame = m_slot.blackFrame();
        std::fill(frame.begin(), frame.begin() + 320 * 240, uint8_t(200));
        m_slot.publish(frame);
    }
    void stop() override {}

private:
    QString m_name;
    VideoFrameSlot m_slot{QSize(320, 240)};
};

void detect(MSWebCamManager *manager);

MSFilter *createReader(MSWebCam *cam)
{
    const QString name = QString::fromUtf8(cam->name);
    return VideoFrameSource::createReader(ms_web_cam_get_factory(cam), QSize(320, 240),
                                          [name] { return std::make_unique<Camera>(name); });
}

MSWebCamDesc desc = {V4L2Cameras::Driver, detect, nullptr, createReader, nullptr, nullptr};

void detect(MSWebCamManager *manager)
{
    std::lock_guard guard(lock);
    for (const QString &name : present) {
        MSWebCam *cam = ms_web_cam_new(&desc);
        cam->name = ms_strdup(name.toUtf8().constData());
        ms_web_cam_manager_add_cam(manager, cam);
    }
}

void plugIn(TVXSIPController &controller, const QStringList &names)
{
    {
        std::lock_guard guard(lock);
        present = names;
        starts.clear();
    }
    controller.queue()->sync([&] {
        std::lock_guard stack(TVXSIPController::stackMutex());
        auto *core = static_cast<LinphoneCore *>(linphone::Object::sharedPtrToCPtr(controller.core()));
        ms_web_cam_manager_register_desc(ms_factory_get_web_cam_manager(linphone_core_get_ms_factory(core)), &desc);
    });
    controller.updateVideoDevices();
}

void setPresent(TVXSIPController &controller, const QStringList &names)
{
    {
        std::lock_guard guard(lock);
        present = names;
    }
    controller.updateVideoDevices();
}

int startsOf(const QString &name)
{
    std::lock_guard guard(lock);
    return starts.value(name);
}

} // namespace FakeCameras

class Softphone : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registrar().isRunning());
        writeTone(dir.filePath("softphone-mic.wav"), 440, 20);
        writeTone(dir.filePath("pbx-mic.wav"), 660, 20);
        logHandler =
            Log::addHandler(Log::Level::Verbose, [this](Log::Level, const QString &message, const char *, const char *, int) {
                if (message.contains(SoftphonePassword))
                    passwordLogged = true;
                if (message.contains("LinphoneCore"))
                    ++stackLines;
                if (message.contains("srtp_unprotect() failed"))
                    ++srtpRefusals;
            });
    }

    void TearDown() override { Log::removeHandler(logHandler); }

    std::unique_ptr<TVXSIPController> makeController(bool trustRegistrar = true, bool fileDevices = true,
                                                     int busyHoldMs = TVXSIPEngineOptions().busyHoldMs,
                                                     Settings *settings = nullptr)
    {
        TVXSIPEngineOptions options;
        options.settings = settings;
        options.busyHoldMs = busyHoldMs;
        options.registrationRetryMs = registrationRetryMs;
        options.dataDir = dir.filePath("softphone");
        options.bindAddress = "127.0.0.1";
        if (trustRegistrar) {
            QFile cert(registrar().certificatePath());
            cert.open(QIODevice::ReadOnly);
            options.trustedCertificates << cert.readAll();
        }
        options.systemCertificates = "/nonexistent";
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(dir.filePath("picture.png"));
        options.testPicture = dir.filePath("picture.png");
        if (fileDevices) {
            options.playFile = dir.filePath("softphone-mic.wav");
            options.recordFile = dir.filePath("softphone-speaker.wav");
        }
        auto controller = std::make_unique<TVXSIPController>(options);
        QObject::connect(
            controller.get(), &TVXSIPController::accountStatusChanged, controller.get(),
            [this](int status) { statuses << status; }, Qt::DirectConnection);
        NotificationCenter::defaultCenter()->addObserver(controller.get(), TVXSIPControllerConnectionDidFailNotification,
                                                         [this](const Notification &) { ++failures; });
        NotificationCenter::defaultCenter()->addObserver(
            controller.get(), TVXSIPControllerCallDidDisconnectNotification,
            [this](const Notification &n) { disconnectedCalls << n.userInfo.value("callID").toString(); });
        return controller;
    }

    void connect(TVXSIPController &controller, const QString &server, const QString &user = SoftphoneUser,
                 std::optional<QStringList> alternatives = std::nullopt)
    {
        controller.setServer(server);
        controller.setPort(registrar().tlsPort());
        controller.setUserName(user);
        controller.setPassword(SoftphonePassword);
        controller.setAvailableServerAddresses(alternatives);
        controller.connect();
    }

    std::unique_ptr<PbxSip> makeFarEnd(const QString &user = "pbx")
    {
        auto farEnd =
            std::make_unique<PbxSip>(dir.filePath(user), user, "pw-" + user, registrar().sipPort(), dir.filePath("pbx-mic.wav"),
                                     dir.filePath("pbx-speaker.wav"), &TVXSIPController::stackMutex());
        EXPECT_TRUE(waitUntil([&] { return farEnd->isRegistered(); }, 20000));
        return farEnd;
    }

    // The far end's current call, read under the stack lock.
    template <typename T>
    T farEndCall(PbxSip &farEnd, const std::function<T(const std::shared_ptr<linphone::Call> &)> &read)
    {
        std::lock_guard guard(TVXSIPController::stackMutex());
        const auto call = farEnd.core()->getCurrentCall();
        return call ? read(call) : T();
    }

    // What the far end shows of the softphone's video: its snapshots until one satisfies shows (or time runs out).
    QImage farEndPicture(PbxSip &farEnd, const std::function<bool(const QImage &)> &shows)
    {
        const QString snapshot = dir.filePath("far-end.jpg");
        QImage picture;
        waitUntil(
            [&] {
                QFile::remove(snapshot);
                farEndCall<int>(farEnd, [&](const auto &c) { return int(c->takeVideoSnapshot(snapshot.toStdString())); });
                // The stack writes the snapshot with the next decoded frame; a file read half written does not load.
                waitUntil([&] { return !(picture = QImage(snapshot)).isNull(); }, 5000);
                return !picture.isNull() && shows(picture);
            },
            30000);
        return picture;
    }

    static bool near(QColor a, QColor b)
    {
        return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 && std::abs(a.blue() - b.blue()) < 30;
    }

    // A registered softphone, a far end that accepts video, and a call from it answered with video from the
    // softphone's chosen source.
    TVXSIPCallPtr videoCall(TVXSIPController &controller, PbxSip &farEnd)
    {
        farEnd.enableVideo();
        const TVXSIPCallPtr call = incomingCall(controller, farEnd, {{"X-YXI_CALLID", "video-source"}});
        if (!call)
            return nullptr;
        controller.answerCall(call);
        if (!waitUntil([&] { return farEnd.lastCallState() == "StreamsRunning"; }, 10000))
            return nullptr;
        controller.addVideoToCall(call);
        if (!waitUntil([&] { return farEnd.callHasVideo() && call->sendingVideo(); }, 10000))
            return nullptr;
        return call;
    }

    // A registered softphone and a far end, and a call from the far end that has reached the softphone.
    TVXSIPCallPtr incomingCall(TVXSIPController &controller, PbxSip &farEnd, const QMap<QString, QString> &headers)
    {
        farEnd.call(SoftphoneUser, headers);
        TVXSIPCallPtr call;
        waitUntil([&] { return (call = controller.SIPCalls().value(0)) != nullptr; }, 20000);
        return call;
    }

    QTemporaryDir dir;
    int registrationRetryMs = 0; // for the controllers made after it is set
    QList<int> statuses;
    std::atomic_int failures{0};
    QStringList disconnectedCalls;
    int logHandler = 0;
    std::atomic_int srtpRefusals{0}; // packets an SRTP receiver of this process dropped
    std::atomic_bool passwordLogged{false};
    std::atomic_int stackLines{0};
};

} // namespace

TEST(SIPHeaders, AnswerAfter)
{
    const struct {
        const char *value;
        std::optional<int> seconds;
    } cases[] = {
        {"<sip:pbx>;answer-after=0", 0},
        {"<sip:pbx>;Answer-After=5", 5},
        {"<sip:pbx>;answer-after= 7;purpose=x", 7},
        {"<sip:pbx>;answer-after=-1", -1},
        {"<sip:pbx>;answer-after=x", std::nullopt},
        {"<sip:pbx>;answer-after=", std::nullopt},
        {"<sip:pbx>;answer-after", std::nullopt},
        {"<sip:pbx>;purpose=info", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SIPHeaders::answerAfter(QString::fromLatin1(c.value)), c.seconds) << c.value;
}

TEST(SIPHeaders, ViaHost)
{
    EXPECT_EQ(SIPHeaders::viaHost("SIP/2.0/TLS 127.0.0.1:5061;branch=z9hG4bK1"), "127.0.0.1");
    EXPECT_EQ(SIPHeaders::viaHost("SIP/2.0/TLS Proxy.Example.com;branch=1, SIP/2.0/TCP a:1"), "proxy.example.com");
    EXPECT_EQ(SIPHeaders::viaHost("SIP/2.0/TLS [::1]:5061;branch=1"), "::1");
    EXPECT_EQ(SIPHeaders::viaHost("garbage"), "");
    // Blanks around the separators are allowed; the host never keeps one.
    EXPECT_EQ(SIPHeaders::viaHost("SIP/2.0/UDP host : 5060;branch=z9"), "host");
    EXPECT_EQ(SIPHeaders::viaHost("SIP / 2.0 / TLS\tHost.Example.com ;branch=1"), "host.example.com");
    EXPECT_EQ(SIPHeaders::viaHost("SIP/2.0/UDP a b;branch=1"), "");
}

TEST_F(Softphone, RegistersOverTlsAndUnregisters)
{
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000)) << controller->accountStatus();
    EXPECT_TRUE(waitUntil([&] { return statuses == (QList<int>{100, 200}); })) << statuses.size();

    // A second connect while the account exists changes nothing (handled on the engine's queue before what follows it).
    controller->connect();
    controller->queue()->sync([] {});
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(controller->accountStatus(), 200);
    EXPECT_EQ(statuses, (QList<int>{100, 200}));

    controller->disconnect();
    controller->queue()->sync([] {});
    ASSERT_TRUE(TestSupport::drainMainQueue());
    // The last result stays until the next connect.
    EXPECT_EQ(controller->accountStatus(), 200);
    EXPECT_EQ(failures, 0);
    // The stack's own log reached ours, without the password.
    EXPECT_GT(stackLines, 0);
    EXPECT_FALSE(passwordLogged);
}

// Another program on the desktop holds SIP's well-known ports: the softphone and the simulator's SIP side start and
// register without binding any of them, so nothing is refused.
TEST_F(Softphone, BindsNoPortItWasNotGiven)
{
    const TestSupport::HeldPorts held(TestSupport::HeldPorts::sip());
    ASSERT_TRUE(held.allTaken());
    TestSupport::LoggedLines errors;
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000)) << controller->accountStatus();
    const auto farEnd = makeFarEnd();
    ASSERT_TRUE(farEnd->isRegistered());
    EXPECT_EQ(errors.lines().filter(QStringLiteral("bind"), Qt::CaseInsensitive), QStringList());
}

TEST_F(Softphone, StackLoadsEveryMediaPlugInButTheQuickDisplay)
{
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return controller->core() != nullptr; }));
    // A folder of the softphone's own, with links to the system's plug-ins; the Qt Quick display is not among them.
    const QDir own(QString::fromStdString(linphone::Factory::get()->getMspluginsDir()));
    EXPECT_TRUE(own.absolutePath().startsWith(QDir(dir.path()).absolutePath())) << own.absolutePath().toStdString();
    ASSERT_TRUE(own.exists()) << own.absolutePath().toStdString();
    QSet<QString> linkedFrom;
    for (const QFileInfo &plugin : own.entryInfoList(QDir::Files | QDir::System)) {
        EXPECT_TRUE(plugin.isSymLink()) << plugin.fileName().toStdString();
        EXPECT_TRUE(QFileInfo::exists(plugin.symLinkTarget())) << plugin.fileName().toStdString();
        EXPECT_FALSE(plugin.fileName().startsWith(QLatin1String("libmsqogl"))) << plugin.fileName().toStdString();
        linkedFrom.insert(QFileInfo(plugin.symLinkTarget()).absolutePath());
    }
    EXPECT_LE(linkedFrom.size(), 1);
    if (!linkedFrom.isEmpty()) {
        QStringList others = QDir(*linkedFrom.begin()).entryList({QStringLiteral("*.so")}, QDir::Files);
        others.removeAll(QStringLiteral("libmsqogl.so"));
        EXPECT_EQ(own.entryList({QStringLiteral("*.so")}, QDir::Files), others);
    }
}

TEST_F(Softphone, ShutdownUnregistersAndStopsTheEngine)
{
    // Shut down while the engine is still being made.
    makeController()->shutdown();

    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    auto farEnd = makeFarEnd();
    farEnd->call(SoftphoneUser, {{"X-YXI_CALLID", "before-quit"}});
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().size() == 1; }, 20000));

    controller->shutdown();
    EXPECT_TRUE(controller->isShutDown());
    EXPECT_TRUE(controller->SIPCalls().isEmpty());
    // The ringing call was ended, and the registrar no longer knows the softphone.
    EXPECT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "Released"; }, 10000)) << farEnd->lastCallState().toStdString();
    farEnd->call(SoftphoneUser, {});
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "Released"; }, 20000));
    EXPECT_EQ(farEnd->lastCallErrorCode(), 404);

    // Work after the shutdown is dropped.
    controller->connect();
    controller->setMute(true);
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(controller->accountStatus(), 200);
    EXPECT_FALSE(controller->isMute());
    controller->shutdown();
}

TEST_F(Softphone, StackRunsAtTheIdlePaceWhileNoCallOrRegistrationIsUnderWay)
{
    // No hold after other work: the pace follows the calls and the registration alone.
    auto controller = makeController(true, true, 0);
    const TVXSIPEngineOptions defaults;
    const auto idle = [&] { return controller->iterateInterval() == defaults.idleIterateIntervalMs; };
    ASSERT_TRUE(waitUntil(idle));
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    ASSERT_TRUE(waitUntil(idle));

    // A call, ringing, then answered: busy until it is over.
    auto farEnd = makeFarEnd();
    farEnd->call(SoftphoneUser, {});
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().size() == 1; }, 20000));
    controller->queue()->sync([] {});
    EXPECT_EQ(controller->iterateInterval(), defaults.iterateIntervalMs);
    const TVXSIPCallPtr call = controller->SIPCalls().first();
    controller->answerCall(call);
    ASSERT_TRUE(waitUntil([&] { return call->state() == TVXSIPCall::Confirmed; }, 10000));
    controller->queue()->sync([] {});
    EXPECT_EQ(controller->iterateInterval(), defaults.iterateIntervalMs);
    controller->hangupCall(call);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
    EXPECT_TRUE(waitUntil(idle));

    // Still reachable at the idle pace: the next call arrives. The far end calls once its own end of the first call is
    // released (its stack refuses a new call while the last one still holds its sound).
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "Released"; }, 10000)) << farEnd->lastCallState().toStdString();
    farEnd->call(SoftphoneUser, {});
    EXPECT_TRUE(waitUntil([&] { return controller->SIPCalls().size() == 1; }, 20000));
    controller->shutdown();
    EXPECT_EQ(controller->iterateInterval(), 0);
}

TEST_F(Softphone, RegistrarTrustFollowsTheUsersDecision)
{
    auto controller = makeController(false);
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    connect(*controller, "localhost", SoftphoneUser, QStringList{});
    ASSERT_TRUE(waitUntil([&] { return failures > 0; }, 30000));
    EXPECT_GE(controller->accountStatus(), 400);

    // The user accepts the registrar's certificate: for another host it changes nothing, for the registrar's host
    // the next connect registers.
    QFile file(registrar().certificatePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> chain = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    ASSERT_FALSE(chain.isEmpty());
    TrustEvaluator::setPrompt([](const auto &, const auto &, const auto &, TrustEvaluator::Result answer) { answer(true); });
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        std::optional<bool> accepted;
        TrustEvaluator::evaluate(chain, host, [&](bool yes) { accepted = yes; });
        ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }));
        ASSERT_TRUE(*accepted);
        controller->disconnect();
        ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 0 || controller->accountStatus() >= 400; }));
        failures = 0;
        connect(*controller, "localhost", SoftphoneUser, QStringList{});
        if (host == QLatin1String("localhost")) {
            EXPECT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 30000)) << controller->accountStatus();
        } else {
            ASSERT_TRUE(waitUntil([&] { return failures > 0; }, 30000));
            EXPECT_GE(controller->accountStatus(), 400);
        }
    }
    TrustEvaluator::setPrompt({});
    TrustEvaluator::clearExceptions();
}

TEST_F(Softphone, RemovedAccountsSendNothingMore)
{
    // A short retry interval, so that a removed account's retry would come within the test.
    registrationRetryMs = 500;
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    const RegistrarLog log;

    // Registered, then disconnected.
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000)) << controller->accountStatus();
    controller->disconnect();
    ASSERT_TRUE(waitUntil([&] {
        const auto requests = log.requestsOf(SoftphoneUser);
        return !requests.isEmpty() && requests.last().expires == "0";
    }));
    // Refused: given up and removed.
    connect(*controller, "localhost", "mallory", QStringList{});
    ASSERT_TRUE(waitUntil([&] { return failures > 0; }, 20000));
    EXPECT_EQ(controller->accountStatus(), 403);

    // Until the stack's retry timers have run three intervals past both removals, the unregistration is the last
    // the registrar heard of the first account, and the refusal the only thing it heard of the second.
    addRetryWitness(*controller);
    ASSERT_TRUE(waitUntil([&] { return log.requestsOf(RetryWitness).size() >= 4; }, 20000));
    const auto registered = log.requestsOf(SoftphoneUser);
    EXPECT_EQ(log.accountsOf(SoftphoneUser).size(), 1);
    ASSERT_FALSE(registered.isEmpty());
    EXPECT_EQ(registered.last().expires, "0");
    EXPECT_EQ(log.requestsOf("mallory").size(), 1);
    controller->shutdown();
}

TEST_F(Softphone, RegistrationGivenUpOverAnUntrustedRegistrarIsNotRetried)
{
    registrationRetryMs = 500;
    auto controller = makeController(false);
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    const RegistrarLog log;
    connect(*controller, "localhost", SoftphoneUser, QStringList{});
    ASSERT_TRUE(waitUntil([&] { return failures > 0; }, 30000));
    EXPECT_GE(controller->accountStatus(), 400);

    // The user then accepts the registrar's certificate, and the next connect registers over a trusted connection.
    QFile file(registrar().certificatePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TrustEvaluator::setPrompt([](const auto &, const auto &, const auto &, TrustEvaluator::Result answer) { answer(true); });
    std::optional<bool> accepted;
    TrustEvaluator::evaluate(QSslCertificate::fromData(file.readAll(), QSsl::Pem), "localhost",
                             [&](bool yes) { accepted = yes; });
    ASSERT_TRUE(waitUntil([&] { return accepted.has_value(); }));
    ASSERT_TRUE(*accepted);
    connect(*controller, "localhost", SoftphoneUser, QStringList{});
    EXPECT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 30000)) << controller->accountStatus();

    // The account given up never registers through that connection: the registrar only ever hears of the new one.
    addRetryWitness(*controller);
    EXPECT_TRUE(waitUntil([&] { return log.requestsOf(RetryWitness).size() >= 4; }, 20000));
    EXPECT_EQ(log.accountsOf(SoftphoneUser).size(), 1);
    controller->shutdown();
    TrustEvaluator::setPrompt({});
    TrustEvaluator::clearExceptions();
}

TEST_F(Softphone, RefusedRegistrationReportsFailure)
{
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    connect(*controller, "localhost", "mallory", QStringList{"localhost"});
    ASSERT_TRUE(waitUntil([&] { return failures > 0; }, 20000));
    EXPECT_EQ(controller->accountStatus(), 403);
    // 403 is final: the alternative address is not tried.
    EXPECT_EQ(controller->availableServerAddresses(), QStringList{"localhost"});
    EXPECT_TRUE(waitUntil([&] { return statuses == (QList<int>{100, 403}); })) << statuses.size();
}

TEST_F(Softphone, UnreachableRegistrarRotatesThroughAlternatives)
{
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    // Nothing listens on 127.0.0.2 and 127.0.0.3; the registrar is reached by its certificate's name.
    connect(*controller, "127.0.0.2", SoftphoneUser, QStringList{"127.0.0.3", "localhost"});
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 60000)) << controller->accountStatus();
    EXPECT_TRUE(waitUntil([&] { return statuses == (QList<int>{100, 408, 100, 408, 100, 200}); })) << statuses.size();
    EXPECT_EQ(controller->server(), "localhost");
    EXPECT_EQ(controller->availableServerAddresses(), QStringList{});
    EXPECT_EQ(failures, 0);
}

// The account as the stack was given it: the identity carries the port the server reported, when it reported one;
// the registrar is reached at that port too (the registrars here listen on ports of their own, not on the scheme's).
TEST_F(Softphone, IdentityAndRegistrarAddressesCarryThePortOnlyWhenGiven)
{
    const struct {
        const char *name;
        quint64 port;
        QString identity;
        QString registrar;
    } cases[] = {
        {"no port", 0, "sips:1001@localhost;transport=tls", "sips:localhost"},
        {"the server's port", 35061, "sips:1001@localhost:35061;transport=tls", "sips:localhost:35061"},
    };
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    for (const auto &c : cases) {
        controller->setServer("localhost");
        controller->setPort(c.port);
        controller->setUserName(SoftphoneUser);
        controller->setPassword(SoftphonePassword);
        controller->connect();
        QString identity, registrar;
        controller->queue()->sync([&] {
            std::lock_guard lock(TVXSIPController::stackMutex());
            if (const auto account = controller->core()->getDefaultAccount()) {
                identity = QString::fromStdString(account->getParams()->getIdentityAddress()->asStringUriOnly());
                registrar = QString::fromStdString(account->getParams()->getServerAddress()->asStringUriOnly());
            }
        });
        EXPECT_EQ(identity, c.identity) << c.name;
        EXPECT_EQ(registrar, c.registrar) << c.name;
        controller->disconnect();
        controller->queue()->sync([] {});
    }
}

// A registrar that does not answer: the next address is the next of the server's list while there is a list (an
// empty list has none), else the host of the server connection (ServerName) when it is another host.
TEST_F(Softphone, UnreachableRegistrarFallsBackToTheServerHostWithoutAList)
{
    const struct {
        const char *name;
        QString serverName;
        std::optional<QStringList> alternatives;
        QList<int> statuses;
        QString lastServer;
    } cases[] = {
        {"no list: the server host", "localhost", std::nullopt, {100, 408, 100, 200}, "localhost"},
        {"no list, the server host is the registrar", "127.0.0.2", std::nullopt, {100, 408}, "127.0.0.2"},
        {"no list, no server host", "", std::nullopt, {100, 408}, "127.0.0.2"},
        {"an empty list: not the server host", "localhost", QStringList{}, {100, 408}, "127.0.0.2"},
    };
    for (const auto &c : cases) {
        QTemporaryDir folder;
        Settings settings(folder.filePath("settings.conf"));
        if (!c.serverName.isEmpty())
            settings.setValue(QString::fromLatin1(ConnectionSettingsKeys::ServerName), c.serverName);
        statuses.clear();
        failures = 0;
        auto controller = makeController(true, true, TVXSIPEngineOptions().busyHoldMs, &settings);
        ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); })) << c.name;
        // Nothing listens on 127.0.0.2; the registrar is reached by its certificate's name.
        connect(*controller, "127.0.0.2", SoftphoneUser, c.alternatives);
        const bool registers = c.statuses.last() == 200;
        ASSERT_TRUE(waitUntil([&] { return registers ? controller->accountStatus() == 200 : failures > 0; }, 60000))
            << c.name << ": " << controller->accountStatus();
        EXPECT_TRUE(waitUntil([&] { return statuses == c.statuses; })) << c.name << ": " << statuses.size();
        EXPECT_EQ(controller->server(), c.lastServer) << c.name;
        EXPECT_EQ(failures, registers ? 0 : 1) << c.name;
        controller->shutdown();
    }
}

TEST_F(Softphone, ConnectWithoutAccountDataFails)
{
    auto controller = makeController();
    ASSERT_TRUE(waitUntil([&] { return !controller->captureDevices().isEmpty(); }));
    controller->connect();
    ASSERT_TRUE(waitUntil([&] { return failures > 0; }));
    EXPECT_EQ(controller->accountStatus(), 400);
}

TEST_F(Softphone, ConnectWithoutSoundDeviceFails)
{
    auto controller = makeController(true, false);
    controller->queue()->sync([] {}); // the engine has started and read its devices
    if (!controller->captureDevices().isEmpty() && !controller->playbackDevices().isEmpty())
        GTEST_SKIP() << "this machine has sound devices";
    connect(*controller, "localhost");
    // Reported at once, so nothing waits for a registration that never starts.
    ASSERT_TRUE(waitUntil([&] { return failures > 0; }));
    EXPECT_EQ(controller->accountStatus(), 503);
}

TEST_F(Softphone, IncomingCallAnsweredHeldAndHungUp)
{
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    auto farEnd = makeFarEnd();

    const TVXSIPCallPtr call =
        incomingCall(*controller, *farEnd, {{"X-YXI_CALLID", "server-call-1"}, {"Call-Info", "<sip:pbx>;answer-after=5"}});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->YXICallID(), "server-call-1");
    EXPECT_EQ(call->switchphoneYXICallID(), "");
    EXPECT_EQ(call->ID(), farEnd->callID());
    EXPECT_EQ(controller->SIPCallWithID(call->ID()), call);
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "OutgoingRinging"; }, 10000));
    EXPECT_EQ(call->state(), TVXSIPCall::Early);
    EXPECT_TRUE(controller->activeCalls().isEmpty());

    controller->answerCall(call);
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "StreamsRunning"; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return call->state() == TVXSIPCall::Confirmed; }));
    EXPECT_EQ(controller->activeCalls().size(), 1);

    controller->playDTMF("12#", call->ID());
    EXPECT_TRUE(waitUntil([&] { return farEnd->receivedDtmf() == "12#"; }, 10000)) << farEnd->receivedDtmf().toStdString();
    // Each digit's three end packets carry numbers of their own: the SRTP receiver drops none as a replay (the
    // count is read once the call is over).

    // The server holds and resumes the call with re-INVITEs; the softphone accepts them.
    ASSERT_TRUE(farEnd->pause());
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "Paused"; }, 10000));
    EXPECT_EQ(call->state(), TVXSIPCall::Confirmed);
    ASSERT_TRUE(farEnd->resume());
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "StreamsRunning"; }, 10000));
    // Audio flows both ways: each side records the other's tone.
    EXPECT_TRUE(waitUntil(
        [&] { return loudness(dir.filePath("softphone-speaker.wav")) > 500 && loudness(dir.filePath("pbx-speaker.wav")) > 500; },
        20000));

    controller->hangupCall(call);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "End" || farEnd->lastCallState() == "Released"; }));
    EXPECT_EQ(call->stackCall(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return disconnectedCalls == QStringList{call->ID()}; }));

    // Each side recorded the other's tone.
    EXPECT_GT(loudness(dir.filePath("softphone-speaker.wav")), 500);
    EXPECT_GT(loudness(dir.filePath("pbx-speaker.wav")), 500);
    EXPECT_FALSE(passwordLogged);
    EXPECT_EQ(srtpRefusals, 0);
    EXPECT_EQ(farEnd->receivedDtmf(), "12#"); // each digit once
}

// On a busy machine the engine thread can come late by more than the pace between two digits. Each digit still goes
// out once the one before it has, and reaches the far end once: here the engine waits for the stack's lock while the
// far end records half a second of the call (the far end's media runs on without the lock).
TEST_F(Softphone, DtmfDigitsReachTheFarEndWhenTheEngineComesLate)
{
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    auto farEnd = makeFarEnd();
    const TVXSIPCallPtr call = incomingCall(*controller, *farEnd, {{"X-YXI_CALLID", "server-call-late"}});
    ASSERT_TRUE(call);
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "OutgoingRinging"; }, 10000));
    controller->answerCall(call);
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "StreamsRunning"; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return call->state() == TVXSIPCall::Confirmed; }));

    controller->playDTMF("123#", call->ID());
    ASSERT_TRUE(waitUntil([&] { return farEnd->receivedDtmf() == "1"; }, 10000)) << farEnd->receivedDtmf().toStdString();
    const QString recorded = dir.filePath("pbx-speaker.wav");
    {
        // No events here: the far end's own turns need the lock too. Its recording grows by at least half a second
        // (16-bit samples at no more than 48 kHz; its header is written at the end).
        std::lock_guard guard(TVXSIPController::stackMutex());
        const qint64 from = QFileInfo(recorded).size();
        while (QFileInfo(recorded).size() - from < 48000)
            QThread::yieldCurrentThread();
    }
    EXPECT_TRUE(waitUntil([&] { return farEnd->receivedDtmf() == "123#"; }, 10000)) << farEnd->receivedDtmf().toStdString();
    controller->hangupCall(call);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
    EXPECT_EQ(farEnd->receivedDtmf(), "123#"); // each digit once
}

// An audio call asks the stack about no video stream: while it runs, its log stays free of the stack's complaint
// about a stream the call does not have (the stack itself logs it as the call comes in, is answered and ends).
// The program rings itself: the stack, given no ring tone, does not try to ring (and complain) as the call comes in.
// With DebugEnabled on, the call's end logs its dump: the call and its audio statistics, without video statistics.
TEST_F(Softphone, AudioCallAsksForNoVideoStatistics)
{
    // The log hands its lines to the handlers on a thread of its own, and may do so late: each reading flushes it, so a
    // line counts by when it was logged.
    TestSupport::LoggedLines logged(Log::Level::Debug);
    const auto missingStreams = [&] { return logged.lines().filter(QStringLiteral("No stream at index")).size(); };
    const auto dumps = [&] { return logged.lines().filter(QRegularExpression(QStringLiteral("^Call dump:"))); };
    Settings settings(dir.filePath("settings.conf"));
    settings.setValue("DebugEnabled", true);
    auto controller = makeController(true, true, TVXSIPEngineOptions().busyHoldMs, &settings);
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    auto farEnd = makeFarEnd();
    const TVXSIPCallPtr call = incomingCall(*controller, *farEnd, {{"X-YXI_CALLID", "audio-only"}});
    ASSERT_TRUE(call);
    controller->answerCall(call);
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "StreamsRunning"; }, 10000));
    const qsizetype setUp = missingStreams();
    // Several seconds of the far end's tone reach the softphone's speaker (16-bit samples at 16 kHz or more).
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(dir.filePath("softphone-speaker.wav")).size() > 5 * 2 * 16000; }, 30000));
    EXPECT_EQ(missingStreams(), setUp);
    EXPECT_FALSE(call->receivingVideo());
    controller->hangupCall(call);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
    // The stack's thread logs the dump after the call has left the list.
    EXPECT_TRUE(logged.waitFor(QStringLiteral("Call dump:"), 10000));
    const QStringList dumped = dumps();
    ASSERT_EQ(dumped.size(), 1);
    EXPECT_TRUE(dumped[0].contains(call->ID())) << dumped[0].toStdString();
    EXPECT_TRUE(dumped[0].contains("Audio: download")) << dumped[0].toStdString();
    EXPECT_FALSE(dumped[0].contains("Video:")) << dumped[0].toStdString();
    EXPECT_EQ(logged.lines().filter(QStringLiteral("startRingtone")), QStringList());
    EXPECT_EQ(logged.lines().filter(QStringLiteral("without a ringtone to play")), QStringList());
}

// A caller that offers G.722 alone (one of the codecs the server is told the softphone takes) reaches the user
// and talks G.722.
TEST_F(Softphone, G722OnlyCallerIsAnsweredWithG722)
{
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    auto farEnd = makeFarEnd();
    {
        std::lock_guard guard(TVXSIPController::stackMutex());
        for (const auto &payload : farEnd->core()->getAudioPayloadTypes())
            payload->enable(payload->getMimeType() == "G722");
    }
    const TVXSIPCallPtr call = incomingCall(*controller, *farEnd, {{"X-YXI_CALLID", "g722"}});
    ASSERT_TRUE(call) << farEnd->lastCallState().toStdString() << " " << farEnd->lastCallErrorCode();
    controller->answerCall(call);
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "StreamsRunning"; }, 10000));
    EXPECT_EQ(farEndCall<std::string>(*farEnd,
                                      [](const auto &c) {
                                          const auto used = c->getCurrentParams()->getUsedAudioPayloadType();
                                          return used ? used->getMimeType() : std::string();
                                      }),
              "G722");
    controller->hangupCall(call);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
}

// With file sound devices every answered call records into a speaker file of its own: after a call at 48 kHz and
// one at 8 kHz the file holds the second call alone, and its header's rate is that of its samples (the earlier
// call's samples left in it would read six times too low, and last six times as long).
TEST_F(Softphone, EachCallRecordsTheSpeakerFileAfresh)
{
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    auto farEnd = makeFarEnd();
    const QString speaker = dir.filePath("softphone-speaker.wav");
    const struct {
        const char *codec;
        int rate;
    } calls[] = {{"opus", 48000}, {"PCMU", 8000}};
    for (const auto &c : calls) {
        SCOPED_TRACE(c.codec);
        {
            std::lock_guard guard(TVXSIPController::stackMutex());
            for (const auto &payload : farEnd->core()->getAudioPayloadTypes())
                payload->enable(payload->getMimeType() == c.codec);
        }
        const TVXSIPCallPtr call = incomingCall(*controller, *farEnd, {{"X-YXI_CALLID", c.codec}});
        ASSERT_TRUE(call);
        controller->answerCall(call);
        ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "StreamsRunning"; }, 10000));
        ASSERT_EQ(farEndCall<int>(*farEnd,
                                  [](const auto &c) {
                                      const auto used = c->getCurrentParams()->getUsedAudioPayloadType();
                                      return used ? used->getClockRate() : 0;
                                  }),
                  c.rate);
        // Two seconds of the far end's tone at this call's rate, then the far end hangs up.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(speaker).size() > 44 + 2 * 2 * c.rate; }, 20000));
        farEnd->hangUp();
        ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
        // The recorder has closed the file once its header declares all its data (the stack counts the header in).
        ASSERT_TRUE(waitUntil(
            [&] {
                const Recording r = readRecording(speaker);
                return r.declaredBytes >= 2 * r.samples.size() && !r.samples.isEmpty();
            },
            10000))
            << readRecording(speaker).declaredBytes << " bytes declared, " << readRecording(speaker).samples.size()
            << " samples, rate " << readRecording(speaker).rate;

        const Recording recording = readRecording(speaker);
        const QList<double> tones = toneFrequencies(recording);
        QStringList heard;
        int right = 0;
        for (const double tone : tones) {
            heard << QString::number(tone);
            right += std::abs(tone - 660) <= 66;
        }
        // The far end's tone throughout (a tenth of a second the network dropped aside).
        EXPECT_GE(tones.size(), 10) << "rate " << recording.rate << ", " << recording.samples.size() << " samples";
        EXPECT_GE(right, tones.size() * 9 / 10) << "rate " << recording.rate << ": " << heard.join(' ').toStdString();
        EXPECT_EQ(recording.rate, c.rate);
    }
}

TEST(DtmfPacketNumbering, EveryPacketGetsANumberOfItsOwn)
{
    // The stack's numbers for audio, a digit's three end packets (one number) and audio again.
    const std::vector<unsigned short> sent = {100, 101, 102, 102, 102, 103, 65535, 65535, 0};
    const std::vector<unsigned short> expected = {100, 101, 102, 103, 104, 105, 1, 2, 3};
    int previous = -1;
    unsigned short offset = 0;
    std::vector<unsigned short> got;
    for (const unsigned short seq : sent) {
        got.push_back(DtmfPacketNumbering::renumber(seq, previous < 0 ? nullptr : &previous, &offset));
        previous = seq;
    }
    EXPECT_EQ(got, expected);
}

TEST_F(Softphone, AutoAnswerFollowsCallInfo)
{
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    auto farEnd = makeFarEnd();

    const struct {
        const char *callInfo; // nullptr: no Call-Info header
        bool answered;
    } cases[] = {
        {"<sip:pbx>;answer-after=0", true},  {"<sip:pbx>;answer-after=5", false}, {nullptr, false},
        {"<sip:pbx>;answer-after=x", false}, {"<sip:pbx>;answer-after", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.callInfo ? c.callInfo : "no Call-Info");
        QMap<QString, QString> headers{{"X-YXI_CALLID", "auto"}};
        if (c.callInfo)
            headers.insert("Call-Info", c.callInfo);
        const TVXSIPCallPtr call = incomingCall(*controller, *farEnd, headers);
        ASSERT_TRUE(call);
        // The decision is taken when the INVITE arrives: 200 at once, or 180 and ringing.
        EXPECT_EQ(call->lastStatusCode(), c.answered ? 200 : 180);
        ASSERT_TRUE(
            waitUntil([&] { return farEnd->lastCallState() == (c.answered ? "StreamsRunning" : "OutgoingRinging"); }, 10000))
            << farEnd->lastCallState().toStdString();
        farEnd->hangUp();
        ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
        ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "Released"; }, 10000));
    }
}

TEST_F(Softphone, ServerCallHeadersAreRead)
{
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    auto farEnd = makeFarEnd();

    // Only the switch header: the call still arrives, without a server call id.
    TVXSIPCallPtr call = incomingCall(*controller, *farEnd, {{"X-YXI_SWITCHPHONE_YXI_CALLID", "moved-7"}});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->YXICallID(), "");
    EXPECT_EQ(call->switchphoneYXICallID(), "moved-7");
    farEnd->hangUp();
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "Released"; }, 10000));

    // Header names are matched without regard to case.
    call = incomingCall(*controller, *farEnd, {{"x-yxi_callid", "lower-1"}});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->YXICallID(), "lower-1");
    controller->hangupCallWithID(call->ID());
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
}

TEST_F(Softphone, HookButtonMuteAndCallWaiting)
{
    FakeHeadset headset; // outlives the controller
    auto controller = makeController();
    controller->setHeadsetController(&headset);
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    auto farEnd = makeFarEnd();
    auto secondFarEnd = makeFarEnd("pbx2");

    // The first call rings the headset; the hook button answers it.
    const TVXSIPCallPtr first = incomingCall(*controller, *farEnd, {{"X-YXI_CALLID", "first"}});
    ASSERT_TRUE(first);
    EXPECT_TRUE(waitUntil([&] { return headset.ringing && headset.listening; }));
    EXPECT_FALSE(controller->isSecondCallRinging());
    NotificationCenter::defaultCenter()->post(TVXHeadsetControllerHookButtonPressedNotification);
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "StreamsRunning"; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return headset.offHook && !headset.ringing; }));

    // Mute lasts until the media of a call changes.
    controller->setMute(true);
    ASSERT_TRUE(waitUntil([&] { return controller->isMute(); }));
    ASSERT_TRUE(farEnd->pause());
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "Paused"; }, 10000));
    ASSERT_TRUE(farEnd->resume());
    EXPECT_TRUE(waitUntil([&] { return !controller->isMute(); }, 10000));

    // A second call while the first is up plays the call-waiting tone instead of ringing the headset.
    secondFarEnd->call(SoftphoneUser, {{"X-YXI_CALLID", "second"}});
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().size() == 2; }, 20000));
    EXPECT_TRUE(waitUntil([&] { return controller->isSecondCallRinging(); }));
    EXPECT_FALSE(headset.ringing);
    ASSERT_TRUE(waitUntil([&] { return secondFarEnd->lastCallState() == "OutgoingRinging"; }, 10000));

    // With a call up, the hook button hangs up the active call; the waiting call keeps ringing.
    NotificationCenter::defaultCenter()->post(TVXHeadsetControllerHookButtonPressedNotification);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().size() == 1; }, 10000));
    EXPECT_EQ(controller->SIPCalls().value(0)->YXICallID(), "second");
    // The headset follows on the engine thread just after the list changes.
    EXPECT_TRUE(waitUntil([&] { return headset.listening && !headset.offHook; }));

    secondFarEnd->hangUp();
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
    EXPECT_FALSE(controller->isSecondCallRinging());
    EXPECT_TRUE(waitUntil([&] { return !headset.listening; }));

    controller->disconnect();
    EXPECT_TRUE(waitUntil([&] { return headset.resets == 1; }));
}

TEST_F(Softphone, VideoFromTheTestPicture)
{
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return controller->defaultVideoCaptureDevice().has_value(); }));
    EXPECT_EQ(controller->defaultVideoCaptureDevice()->type, TVXVideoCaptureDevice::TestImage);
    EXPECT_EQ(controller->defaultVideoCaptureDevice()->name, "Testimage: Test Image");
    EXPECT_EQ(controller->videoCaptureDevices().value(0), controller->defaultVideoCaptureDevice());
    // The picture is read when a stream starts, not kept from start-up: a picture replaced since is the one sent.
    QImage replaced(320, 240, QImage::Format_RGB32);
    replaced.fill(Qt::darkMagenta);
    ASSERT_TRUE(replaced.save(dir.filePath("picture.png")));
    auto farEnd = makeFarEnd();
    farEnd->enableVideo();
    std::atomic_int videoNotifications{0};
    NotificationCenter::defaultCenter()->addObserver(controller.get(), TVXSIPControllerVideoStateDidChangeNotification,
                                                     [&](const Notification &) { ++videoNotifications; });

    const TVXSIPCallPtr call = incomingCall(*controller, *farEnd, {{"X-YXI_CALLID", "video-1"}});
    ASSERT_TRUE(call);
    controller->answerCall(call);
    ASSERT_TRUE(waitUntil([&] { return farEnd->lastCallState() == "StreamsRunning"; }, 10000));
    EXPECT_FALSE(call->sendingVideo());

    controller->addVideoToCall(call);
    ASSERT_TRUE(waitUntil([&] { return farEnd->callHasVideo() && farEnd->lastCallState() == "StreamsRunning"; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return controller->isSendingVideo() && call->sendingVideo(); }));
    EXPECT_EQ(controller->videoCaptureDevice(), controller->defaultVideoCaptureDevice());
    // The far end shows the picture unscaled in the middle of a black 1920 x 1080 canvas.
    const QImage picture = farEndPicture(
        *farEnd, [](const QImage &p) { return near(p.pixelColor(p.width() / 2, p.height() / 2), Qt::darkMagenta); });
    EXPECT_EQ(picture.size(), QSize(1920, 1080));
    EXPECT_TRUE(near(picture.pixelColor(960, 540), Qt::darkMagenta));
    EXPECT_TRUE(near(picture.pixelColor(960 - 150, 540 - 110), Qt::darkMagenta));
    EXPECT_TRUE(near(picture.pixelColor(960 - 170, 540), Qt::black));
    EXPECT_TRUE(near(picture.pixelColor(100, 100), Qt::black));
    // The far end sends its picture back: this call receives video.
    EXPECT_TRUE(waitUntil([&] { return call->receivingVideo(); }, 15000));
    EXPECT_TRUE(waitUntil([&] { return videoNotifications >= 1; }));

    // The partner's picture reaches a render view of the call's frame sink through the display filter...
    ASSERT_NE(call->videoSink(), nullptr);
    std::unique_ptr<RenderView> render(TVXCreateVideoRenderView({}));
    TVXShowVideoFrames(render.get(), call->videoSink());
    ASSERT_TRUE(waitUntil([&] { return !render->currentFrame().isNull(); }, 15000));
    const QImage partner = render->currentFrame();
    EXPECT_EQ(QSizeF(partner.size()), render->videoSize());
    bool lit = false;
    for (int y = 0; y < partner.height() && !lit; y += 8)
        for (int x = 0; x < partner.width() && !lit; x += 8)
            lit = qGray(partner.pixel(x, y)) > 40;
    EXPECT_TRUE(lit);
    {
        // ...and a call window's video area shows it inline, then in its window, then inline again.
        SIPControllerVideo video(controller.get());
        ClientContext::program().setService<SoftphoneVideo>(&video);
        StandInCallServices services;
        services.calls.softphone.calls.append({call->ID(), QStringLiteral("video-1"), std::nullopt});
        CallVideoViewModel model(callRecord(QStringLiteral("video-1"), YXPCallStateConnected));
        CallVideoViewController area;
        area.setViewModel(&model);
        area.resize(300, 190);
        area.show();
        EXPECT_EQ(area.videoSink(), call->videoSink().get());
        ASSERT_NE(area.videoView(), nullptr);
        EXPECT_EQ(area.areaHeight(), 190);
        EXPECT_EQ(area.videoView()->parentWidget(), &area);
        area.moveVideoToWindow();
        EXPECT_EQ(area.areaHeight(), 0);
        ASSERT_NE(area.videoWindowController(), nullptr);
        EXPECT_TRUE(area.videoWindowController()->window()->isVisible());
        EXPECT_EQ(area.videoView()->parentWidget(), area.videoWindowController()->wrapperView());
        const quint64 shown = call->videoSink()->presentedFrames();
        EXPECT_TRUE(waitUntil([&] { return call->videoSink()->presentedFrames() > shown; }, 15000)); // frames go on
        area.videoWindowController()->close();
        EXPECT_EQ(area.areaHeight(), 190);
        EXPECT_EQ(area.videoView()->parentWidget(), &area);
        ClientContext::program().setService<SoftphoneVideo>(nullptr);
    }

    controller->removeVideoFromCall(call);
    ASSERT_TRUE(waitUntil([&] { return !farEnd->callHasVideo() && farEnd->lastCallState() == "StreamsRunning"; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !controller->isSendingVideo() && !call->receivingVideo(); }, 10000));

    controller->hangupCall(call);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
}

namespace {

// The remote-control module as the video parts see it: a QObject that posts the partner's commands as itself.
class PartnerCommands : public QObject, public RemoteControlModuleProtocol {
public:
    QSet<QString> enabledJIDs() const override { return {}; }
    void subscribe(const QString &) override {}
    void unsubscribe(const QString &) override {}
    void send(const RemoteControlEvent &, const QString &) override {}
    bool isRemoteControlEnabled() const override { return false; }
    void enableRemoteControl(quint32) override {}
    void disableRemoteControl() override {}
};

} // namespace

// The stack's own calls (looked up as it does) reach the program's guard, which answers a missing session.
TEST(SoftphoneStack, SendSSRCOfAMissingSessionIsZero)
{
    const auto lookedUp = reinterpret_cast<uint32_t (*)(RtpSession *)>(dlsym(RTLD_DEFAULT, "rtp_session_get_send_ssrc"));
    ASSERT_NE(lookedUp, nullptr);
    EXPECT_EQ(lookedUp, &rtp_session_get_send_ssrc);
    EXPECT_EQ(lookedUp(nullptr), 0u);
}

// Hanging up both calls here often crosses the far end's own re-INVITE (it holds its old call to place the next one):
// the stack's answer to it once read a stream that was gone.
TEST_F(Softphone, StoppingVideoEndsItInEveryCallThatSendsIt)
{
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    // A camera (the test picture shows no sidebar).
    FakeCameras::plugIn(*controller, {"Desk camera"});
    const auto desk = *TVXVideoCaptureDevice::fromStackDevice("V4L2Camera: Desk camera");
    ASSERT_TRUE(waitUntil([&] { return controller->videoCaptureDevices().contains(desk); }));
    controller->setVideoCaptureDevice(desk);
    ASSERT_TRUE(waitUntil([&] { return controller->videoCaptureDevice() == desk; }));
    auto farEnd = makeFarEnd();
    auto secondFarEnd = makeFarEnd("pbx2");
    secondFarEnd->enableVideo();

    SIPControllerVideo video(controller.get());
    PartnerCommands module;
    const QString stopCommand = QString::fromLatin1(RemoteControlModuleDidReceiveStopScreenSharingCommandNotification);

    // Two answered calls that both send the camera (the second answer holds the first; a held call cannot start
    // video again, so every stop gets calls of its own).
    TVXSIPCallPtr first, second;
    int round = 0;
    const auto twoVideoCalls = [&]() -> bool {
        first = videoCall(*controller, *farEnd);
        if (!first)
            return false;
        const QString id = QStringLiteral("second-video-%1").arg(++round);
        secondFarEnd->call(SoftphoneUser, {{"X-YXI_CALLID", id}});
        second = nullptr;
        if (!waitUntil(
                [&] {
                    for (const TVXSIPCallPtr &call : controller->SIPCalls())
                        if (call->YXICallID() == id)
                            second = call;
                    return second != nullptr;
                },
                20000))
            return false;
        controller->answerCall(second);
        if (!waitUntil([&] { return secondFarEnd->lastCallState() == "StreamsRunning"; }, 10000))
            return false;
        controller->addVideoToCall(second);
        return waitUntil([&] { return first->sendingVideo() && second->sendingVideo() && controller->activeCalls().size() == 2; },
                         20000);
    };
    const auto hangUpBoth = [&] {
        for (const TVXSIPCallPtr &call : {first, second})
            controller->hangupCall(call);
        return waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000);
    };

    struct Row {
        const char *name;
        std::function<void()> stop;
        bool stops;
    };
    QObject stranger;
    std::unique_ptr<TVXVideoAndRemoteControlController> followerHolder;
    const Row rows[] = {
        {"the same command from another sender", [&] { NotificationCenter::defaultCenter()->post(stopCommand, &stranger); },
         false},
        {"the same command without a sender", [&] { NotificationCenter::defaultCenter()->post(stopCommand); }, false},
        {"the sidebar's stop button",
         [&] {
             ASSERT_TRUE(waitUntil([&] { return followerHolder->sidebarWindowController() != nullptr; }));
             followerHolder->sidebarWindowController()->stopButton()->click();
         },
         true},
        {"the partner's stop-screen-sharing command", [&] { NotificationCenter::defaultCenter()->post(stopCommand, &module); },
         true},
    };
    for (const Row &row : rows) {
        if (!first) {
            ASSERT_TRUE(twoVideoCalls()) << row.name;
        }
        if (!followerHolder) {
            followerHolder = std::make_unique<TVXVideoAndRemoteControlController>(&module, &video, controller.get());
            // The sidebar previews what is sent: the camera's grey picture.
            EXPECT_TRUE(waitUntil(
                [&] {
                    const TVXVideoSidebarWindowController *sidebar = followerHolder->sidebarWindowController();
                    const QImage shown = sidebar ? sidebar->previewView()->currentFrame() : QImage();
                    return !shown.isNull() && qGray(shown.pixel(shown.width() / 2, shown.height() / 2)) > 150;
                },
                10000));
            // Collapsed to its latch, the sidebar previews nothing; expanded again, it does.
            if (TVXVideoSidebarWindowController *sidebar = followerHolder->sidebarWindowController()) {
                sidebar->collapse();
                EXPECT_FALSE(sidebar->isPreviewRunning());
                sidebar->uncollapse();
                EXPECT_TRUE(sidebar->isPreviewRunning());
            }
        }
        row.stop();
        if (row.stops) {
            EXPECT_TRUE(waitUntil([&] { return !first->sendingVideo() && !second->sendingVideo(); }, 20000)) << row.name;
            EXPECT_TRUE(waitUntil([&] { return !controller->isSendingVideo(); }, 10000)) << row.name;
            // With nothing sent the sidebar goes.
            EXPECT_TRUE(waitUntil([&] { return followerHolder->sidebarWindowController() == nullptr; })) << row.name;
            ASSERT_TRUE(hangUpBoth()) << row.name;
            first = second = nullptr;
        } else {
            controller->queue()->sync([] {}); // whatever the post asked of the softphone has run by now
            EXPECT_TRUE(first->sendingVideo() && second->sendingVideo()) << row.name;
        }
    }
}

TEST_F(Softphone, VideoCallFromTheScreen)
{
    XvfbServer xvfb;
    QString error;
    ASSERT_TRUE(xvfb.start({QSize(1280, 720)}, &error)) << error.toStdString();
    const QColor colour(220, 60, 30);
    ASSERT_TRUE(xvfb.paintScreen(0, colour.rgb()));
    X11ScreenSource::setDisplayName(xvfb.displayName());
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    std::optional<TVXVideoCaptureDevice> screen;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto &device : controller->videoCaptureDevices()) {
            if (device.type == TVXVideoCaptureDevice::Screen)
                screen = device;
        }
        return screen.has_value();
    }));
    controller->setVideoCaptureDevice(screen);
    ASSERT_TRUE(waitUntil([&] { return controller->videoCaptureDevice() == screen; }));

    auto farEnd = makeFarEnd();
    const TVXSIPCallPtr call = videoCall(*controller, *farEnd);
    ASSERT_TRUE(call);
    // The far end decodes pictures of the screen.
    const auto receivedWidth = [&] {
        return farEndCall<int>(*farEnd, [](const auto &c) {
            const auto params = c->getCurrentParams();
            const auto definition = params ? params->getReceivedVideoDefinition() : nullptr;
            return definition ? int(definition->getWidth()) : 0;
        });
    };
    EXPECT_TRUE(waitUntil([&] { return receivedWidth() > 0; }, 20000));
    // What it shows is the screen: its colour, and the pointer where it starts, in the middle.
    const QImage picture =
        farEndPicture(*farEnd, [&](const QImage &p) { return near(p.pixelColor(p.width() / 4, p.height() / 4), colour); });
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(near(picture.pixelColor(picture.width() / 4, picture.height() / 4), colour))
        << picture.pixelColor(picture.width() / 4, picture.height() / 4).name().toStdString();
    EXPECT_FALSE(near(picture.pixelColor(picture.width() / 2, picture.height() / 2), colour)) << "no pointer";

    // The display goes away during the call: no screen is left, so the call stops sending video.
    xvfb.stop();
    EXPECT_TRUE(waitUntil([&] { return !call->sendingVideo() && !controller->isSendingVideo(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return !farEnd->callHasVideo(); }, 10000));

    controller->hangupCall(call);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
    controller.reset();
    X11ScreenSource::setDisplayName({});
}

TEST_F(Softphone, CamerasThatComeAndGo)
{
    auto controller = makeController();
    connect(*controller, "localhost");
    ASSERT_TRUE(waitUntil([&] { return controller->accountStatus() == 200; }, 20000));
    const auto cameras = [&] {
        QStringList names;
        for (const auto &device : controller->videoCaptureDevices()) {
            if (device.type == TVXVideoCaptureDevice::Camera)
                names << device.name;
        }
        return names;
    };
    FakeCameras::plugIn(*controller, {"Desk camera", "Room camera"});
    ASSERT_TRUE(waitUntil([&] { return cameras() == QStringList{"V4L2Camera: Desk camera", "V4L2Camera: Room camera"}; }));
    const auto desk = *TVXVideoCaptureDevice::fromStackDevice("V4L2Camera: Desk camera");
    const auto room = *TVXVideoCaptureDevice::fromStackDevice("V4L2Camera: Room camera");
    controller->setVideoCaptureDevice(desk);
    ASSERT_TRUE(waitUntil([&] { return controller->videoCaptureDevice() == desk; }));

    auto farEnd = makeFarEnd();
    const TVXSIPCallPtr call = videoCall(*controller, *farEnd);
    ASSERT_TRUE(call);
    EXPECT_TRUE(waitUntil([&] { return FakeCameras::startsOf("Desk camera") >= 1; }));

    // A camera that is not chosen goes and comes back: the choice stays.
    FakeCameras::setPresent(*controller, {"Desk camera"});
    ASSERT_TRUE(waitUntil([&] { return cameras() == QStringList{"V4L2Camera: Desk camera"}; }));
    FakeCameras::setPresent(*controller, {"Desk camera", "Room camera"});
    ASSERT_TRUE(waitUntil([&] { return cameras().size() == 2; }));
    EXPECT_EQ(controller->videoCaptureDevice(), desk);

    // The chosen camera goes: the other camera takes over, in the running call too.
    FakeCameras::setPresent(*controller, {"Room camera"});
    EXPECT_TRUE(waitUntil([&] { return controller->videoCaptureDevice() == room; }));
    EXPECT_TRUE(waitUntil([&] { return FakeCameras::startsOf("Room camera") >= 1; }));
    EXPECT_TRUE(call->sendingVideo());

    // The last camera goes: the call stops sending video.
    FakeCameras::setPresent(*controller, {});
    EXPECT_TRUE(waitUntil([&] { return cameras().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return !call->sendingVideo() && !controller->isSendingVideo(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !farEnd->callHasVideo(); }, 10000));

    controller->hangupCall(call);
    ASSERT_TRUE(waitUntil([&] { return controller->SIPCalls().isEmpty(); }, 10000));
}
