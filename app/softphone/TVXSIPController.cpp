#include "TVXSIPController.h"

#include "ConnectionSettingsKeys.h"
#include "TrustEvaluator.h"
#include "VideoDisplay.h"

#include "DtmfPacketNumbering.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "Paths.h"
#include "SIPHeaders.h"
#include "SIPLogBridge.h"
#include "Settings.h"
#include "SoundServerWatch.h"
#include "TVXHeadsetControlling.h"
#include "TVXSound.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHostAddress>
#include <QHostInfo>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <dlfcn.h>
#include <linphone++/linphone.hh>
#include <mutex>
#include <ortp/rtpsession.h>

namespace {

constexpr const char *QueueLabel = "com.tolvanex.PJSIP";
const QString DebugEnabledKey = QStringLiteral("DebugEnabled");

TVXSIPEngineOptions &sharedOptions()
{
    static TVXSIPEngineOptions options;
    return options;
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

QString fromUtf8(const std::string &s)
{
    return QString::fromStdString(s);
}

// The stack loads every media plug-in in its folder. The Qt Quick video display among them brings QtQuick and QML
// into the process for a display the program never uses (its own filter draws the video), so the stack is given a
// folder of its own with links to all the others.
void usePluginsWithoutQuickDisplay(const std::shared_ptr<linphone::Factory> &factory, const QString &dir)
{
    // The stack's default: "mediastreamer/plugins" beside its media library.
    static const QString system = [] {
        Dl_info info{};
        void *symbol = dlsym(RTLD_DEFAULT, "ms_factory_new");
        if (!symbol || !dladdr(symbol, &info) || !info.dli_fname)
            return QString();
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir().filePath(QStringLiteral("mediastreamer/plugins"));
    }();
    if (system.isEmpty() || !QDir(system).exists())
        return;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QFileInfoList plugins = QDir(system).entryInfoList({QStringLiteral("*.so")}, QDir::Files);
    for (const QFileInfo &plugin : plugins) {
        if (!plugin.fileName().startsWith(QLatin1String("libmsqogl")))
            QFile::link(plugin.absoluteFilePath(), QDir(dir).filePath(plugin.fileName()));
    }
    factory->setMspluginsDir(utf8(dir));
}

// The stack's call state as the invite state the rest of the application knows.
int inviteState(linphone::Call::State state)
{
    using S = linphone::Call::State;
    switch (state) {
    case S::Idle:
        return TVXSIPCall::Null;
    case S::IncomingReceived:
    case S::PushIncomingReceived:
    case S::IncomingEarlyMedia:
    case S::OutgoingRinging:
    case S::OutgoingEarlyMedia:
    case S::EarlyUpdatedByRemote:
    case S::EarlyUpdating:
        return TVXSIPCall::Early;
    case S::OutgoingInit:
    case S::OutgoingProgress:
        return TVXSIPCall::Calling;
    case S::Connected:
        return TVXSIPCall::Connecting;
    case S::End:
    case S::Error:
    case S::Released:
        return TVXSIPCall::Disconnected;
    default:
        return TVXSIPCall::Confirmed;
    }
}

// A mono 16 kHz PCM WAV file of two short 800 Hz beeps: the call-waiting tone.
QByteArray waitingToneWav()
{
    constexpr int rate = 16000;
    const QByteArray beep = TVXSound::tone(800, 200, rate, 5000);
    return TVXSound::wav(beep + TVXSound::tone(0, 100, rate) + beep + TVXSound::tone(0, 20, rate), rate);
}

// The stack's account of a call that ends: its call log and the media statistics of each of its streams.
QString callDump(const QString &ID, const std::shared_ptr<linphone::Call> &call, bool video)
{
    QStringList lines{QStringLiteral("Call-ID: %1").arg(ID)};
    if (const auto log = call->getCallLog())
        lines << fromUtf8(log->toStr()).trimmed();
    const auto describe = [&](const char *kind, const std::shared_ptr<linphone::CallStats> &stats) {
        if (!stats)
            return;
        lines << QStringLiteral("%1: download %2 kbit/s, upload %3 kbit/s, loss %4 % received, %5 % sent, jitter buffer "
                                "%6 ms, round trip %7 s")
                     .arg(QLatin1String(kind))
                     .arg(double(stats->getDownloadBandwidth()))
                     .arg(double(stats->getUploadBandwidth()))
                     .arg(double(stats->getReceiverLossRate()))
                     .arg(double(stats->getSenderLossRate()))
                     .arg(double(stats->getJitterBufferSizeMs()))
                     .arg(double(stats->getRoundTripDelay()));
    };
    describe("Audio", call->getAudioStats());
    // The video statistics of a call without a video stream make the stack log an error: not asked.
    if (video)
        describe("Video", call->getVideoStats());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// The stack's callbacks, delivered on the engine thread while it iterates.
class SIPEngineListener : public linphone::CoreListener {
public:
    explicit SIPEngineListener(TVXSIPController *controller) : m_controller(controller) {}

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &account, linphone::RegistrationState state,
                                           const std::string &) override
    {
        m_controller->noteStackActivity();
        m_controller->onRegistration(account, int(state));
    }

    void onAudioDevicesListUpdated(const std::shared_ptr<linphone::Core> &) override { m_controller->readDevicesOnQueue(); }

    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &) override
    {
        m_controller->noteStackActivity();
        if (state == linphone::Call::State::IncomingReceived)
            m_controller->onIncomingCall(call);
        else
            m_controller->onCallState(call, int(state));
    }

private:
    TVXSIPController *m_controller;
};

TVXSIPController *TVXSIPController::sharedSIPController()
{
    static TVXSIPController *shared = new TVXSIPController(sharedOptions());
    return shared;
}

void TVXSIPController::setSharedEngineOptions(const TVXSIPEngineOptions &options)
{
    sharedOptions() = options;
}

TVXSIPController::TVXSIPController(TVXSIPEngineOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_queue(std::make_unique<DispatchQueue>(QString::fromLatin1(QueueLabel)))
{
    SIPLogBridge::install();
    scheduleBlock([this] { createEngine(); });
    updateDevices();
    observeAudioSettings();
    subscribeToDeviceChanges();
    subscribeToVideoDeviceChanges();
}

void TVXSIPController::subscribeToDeviceChanges()
{
    // The sound server's outputs and inputs (Bluetooth and network ones among them) and its defaults.
    m_soundServer = SoundServerWatch::acquire();
    followSoundServerDefaults(); // notes the defaults of a watch that is connected already
    QObject::connect(m_soundServer.get(), &SoundServerWatch::changed, this, [this, site = TVX_LOG_SITE] {
        site.logDebug("Audio devices changed.");
        followSoundServerDefaults();
        updateDevices();
    });
    // Sound cards and cameras appear and disappear as device nodes; a burst of changes gives one refresh.
    auto *watcher = new QFileSystemWatcher(this);
    for (const QString &folder : {QStringLiteral("/dev"), QStringLiteral("/dev/snd")}) {
        if (QFileInfo::exists(folder))
            watcher->addPath(folder);
    }
    auto *debounce = new QTimer(this);
    debounce->setSingleShot(true);
    debounce->setInterval(100);
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, debounce, qOverload<>(&QTimer::start));
    QObject::connect(debounce, &QTimer::timeout, this, [this, site = TVX_LOG_SITE] {
        site.logDebug("Audio devices changed.");
        updateDevices();
        updateVideoDevices();
    });
}

TVXSIPController::~TVXSIPController()
{
    shutdown();
}

void TVXSIPController::shutdown(int unregisterTimeoutMs)
{
    QMutexLocker lock(&m_queueMutex);
    if (m_shutDown.exchange(true))
        return;
    TVX_LOG_DEBUG("Shutting down the SIP endpoint.");
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_queue->sync([this, unregisterTimeoutMs] {
        std::lock_guard stack(stackMutex());
        destroyEngine(unregisterTimeoutMs);
    });
    // Drains what was queued meanwhile (dropped, see scheduleBlock) and joins the engine thread.
    m_queue.reset();
    if (m_soundServer)
        QObject::disconnect(m_soundServer.get(), nullptr, this, nullptr);
    m_soundServer.reset();
}

// Account properties

QString TVXSIPController::server() const
{
    QMutexLocker lock(&m_mutex);
    return m_server;
}

void TVXSIPController::setServer(const QString &server)
{
    QMutexLocker lock(&m_mutex);
    m_server = server;
}

quint64 TVXSIPController::port() const
{
    QMutexLocker lock(&m_mutex);
    return m_port;
}

void TVXSIPController::setPort(quint64 port)
{
    QMutexLocker lock(&m_mutex);
    m_port = port;
}

QString TVXSIPController::userName() const
{
    QMutexLocker lock(&m_mutex);
    return m_userName;
}

void TVXSIPController::setUserName(const QString &userName)
{
    QMutexLocker lock(&m_mutex);
    m_userName = userName;
}

QString TVXSIPController::password() const
{
    QMutexLocker lock(&m_mutex);
    return m_password;
}

void TVXSIPController::setPassword(const QString &password)
{
    QMutexLocker lock(&m_mutex);
    m_password = password;
}

std::optional<QStringList> TVXSIPController::availableServerAddresses() const
{
    QMutexLocker lock(&m_mutex);
    return m_availableServerAddresses;
}

void TVXSIPController::setAvailableServerAddresses(const std::optional<QStringList> &addresses)
{
    QMutexLocker lock(&m_mutex);
    m_availableServerAddresses = addresses;
}

void TVXSIPController::configure(const QVariantMap &sipConfiguration, const QStringList &serverAddresses)
{
    setServer(sipConfiguration.value(QString::fromLatin1(ConfigKeyRealm)).toString());
    setPort(sipConfiguration.value(QString::fromLatin1(ConfigKeySIPPort)).toString().toULongLong());
    setUserName(sipConfiguration.value(QString::fromLatin1(ConfigKeySIPUserID)).toString());
    setPassword(sipConfiguration.value(QString::fromLatin1(ConfigKeySIPPassword)).toString());
    setAvailableServerAddresses(serverAddresses);
}

void TVXSIPController::setHeadsetController(TVXHeadsetControlling *headset)
{
    QMutexLocker lock(&m_mutex);
    m_headset = headset;
}

void TVXSIPController::setHeadset(const std::function<void(TVXHeadsetControlling *)> &action)
{
    TVXHeadsetControlling *headset;
    {
        QMutexLocker lock(&m_mutex);
        headset = m_headset;
    }
    if (headset)
        action(headset);
}

void TVXSIPController::scheduleBlock(std::function<void()> work)
{
    scheduleAfter(0, std::move(work));
}

Settings *TVXSIPController::settings() const
{
    return m_options.settings ? m_options.settings : Settings::standard();
}

void TVXSIPController::scheduleAfter(int msec, std::function<void()> work)
{
    // Work that reaches the queue after shutdown began is dropped, so nothing touches a stopped engine.
    auto guarded = [this, work = std::move(work)] {
        if (m_shutDown)
            return;
        std::lock_guard lock(stackMutex());
        work();
        noteStackActivity();
    };
    if (m_shutDown)
        return;
    // The engine thread never waits for the lock: shutdown holds it while it waits for that thread.
    if (m_queue->isCurrent()) {
        msec > 0 ? m_queue->after(msec, std::move(guarded)) : m_queue->async(std::move(guarded));
        return;
    }
    QMutexLocker lock(&m_queueMutex);
    if (!m_shutDown)
        msec > 0 ? m_queue->after(msec, std::move(guarded)) : m_queue->async(std::move(guarded));
}

std::recursive_mutex &TVXSIPController::stackMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::shared_ptr<linphone::Core> TVXSIPController::core() const
{
    return m_core;
}

// Engine

void TVXSIPController::setUpAudioCodecs()
{
    // The stack's audio codecs in its own order, with every codec the server is told the softphone takes
    // (G.722, A-law, u-law; Opus is on by default) offerable: a caller that offers only one of them is answered.
    QStringList enabled;
    for (const auto &payload : m_core->getAudioPayloadTypes()) {
        const QString mime = QString::fromStdString(payload->getMimeType());
        if (mime.compare(QLatin1String("G722"), Qt::CaseInsensitive) == 0 || mime == QLatin1String("PCMA") ||
            mime == QLatin1String("PCMU"))
            payload->enable(true);
        if (payload->enabled())
            enabled << QStringLiteral("%1/%2").arg(mime).arg(payload->getClockRate());
    }
    TVX_LOG_DEBUG("Audio codecs offered: {}", enabled.join(QStringLiteral(", ")));
}

QString TVXSIPController::dataDirectory() const
{
    return m_options.dataDir.isEmpty() ? QDir(Paths::dataDir()).filePath(QStringLiteral("softphone")) : m_options.dataDir;
}

void TVXSIPController::createEngine()
{
    const QString dir = dataDirectory();
    QDir().mkpath(dir);
    auto factory = linphone::Factory::get();
    // The stack appends file names to these verbatim.
    factory->setDataDir(utf8(dir + QLatin1Char('/')));
    factory->setConfigDir(utf8(dir + QLatin1Char('/')));
    usePluginsWithoutQuickDisplay(factory, QDir(dir).filePath(QStringLiteral("plugins")));

    // The configuration lives in memory only: it never holds the password on disk. It names the transports, so the
    // engine never binds the default SIP ports while it is created: TLS only, on the set port or a free one.
    Settings *settings = this->settings();
    const int tlsPort =
        settings->contains(QStringLiteral("SIPSPort")) ? int(settings->integerForKey(QStringLiteral("SIPSPort"))) : -1;
    QString rc =
        QStringLiteral("[sip]\nguess_hostname=0\nstore_auth_info=0\nsip_port=0\nsip_tcp_port=0\nsip_tls_port=%1\n").arg(tlsPort);
    if (!m_options.bindAddress.isEmpty())
        rc += QStringLiteral("bind_address=%1\n").arg(m_options.bindAddress);
    if (m_options.registrationRetryMs > 0)
        rc += QStringLiteral("refresher_retry_after=%1\n").arg(m_options.registrationRetryMs);
    rc += QStringLiteral("[rtp]\n");
    if (!m_options.bindAddress.isEmpty())
        rc += QStringLiteral("bind_address=%1\n").arg(m_options.bindAddress);
    rc += QStringLiteral("[storage]\nuri=%1\ncall_logs_db_uri=%2\n")
              .arg(QDir(dir).filePath(QStringLiteral("linphone.db")), QDir(dir).filePath(QStringLiteral("call-history.db")));
    auto config = factory->createConfigFromString(utf8(rc));
    m_core = factory->createCoreWithConfig(config, nullptr);
    if (!m_core) {
        TVX_LOG_ERROR("Error starting SIP endpoint: {}", "the core could not be created");
        return;
    }
    const QString version = QCoreApplication::applicationVersion();
    m_core->setUserAgent(utf8(QStringLiteral("Tolvanex BQC (Linux) v") + version), "");
    m_core->enableIpv6(false);
    m_core->setAudioPort(-1);
    m_core->setVideoPort(-1);
    m_core->setRing("");
    // The program rings itself (TVXRinger): the engine starts no ring tone of its own for an incoming call.
    m_core->enableNativeRinging(true);
    setRootCertificates({});
    m_core->verifyServerCertificates(true);
    m_core->verifyServerCn(true);
    m_core->setMediaEncryption(linphone::MediaEncryption::SRTP);
    m_core->setMediaEncryptionMandatory(true);

    auto transports = factory->createTransports();
    transports->setUdpPort(0);
    transports->setTcpPort(0);
    transports->setDtlsPort(0);
    transports->setTlsPort(tlsPort);
    m_core->setTransports(transports);

    auto video = factory->createVideoActivationPolicy();
    video->setAutomaticallyAccept(false);
    video->setAutomaticallyInitiate(false);
    m_core->setVideoActivationPolicy(video);

    setUpAudioCodecs();
    setUpVideo();
    if (!m_options.playFile.isEmpty() || !m_options.recordFile.isEmpty()) {
        m_core->setUseFiles(true);
        m_core->setPlayFile(utf8(m_options.playFile));
        m_core->setRecordFile(utf8(m_options.recordFile));
    }

    QFile tone(waitingTonePath());
    if (tone.open(QIODevice::WriteOnly | QIODevice::Truncate))
        tone.write(waitingToneWav());

    m_listener = std::make_shared<SIPEngineListener>(this);
    m_core->addListener(m_listener);
    if (m_core->start() != 0) {
        TVX_LOG_ERROR("Error starting SIP endpoint: {}", "the core did not start");
        m_core.reset();
        return;
    }
    m_iterateTimer = new QTimer(m_queue->context());
    QObject::connect(m_iterateTimer, &QTimer::timeout, m_queue->context(), [this] {
        std::lock_guard lock(stackMutex());
        if (!m_core)
            return;
        m_core->iterate();
        if (!m_pendingDtmf.isEmpty())
            sendPendingDtmf();
        updateIteratePace();
    });
    noteStackActivity();
    // Whether each call with video receives it, from what arrived in the last second.
    m_videoPoll = new QTimer(m_queue->context());
    m_videoPoll->setInterval(1000);
    QObject::connect(m_videoPoll, &QTimer::timeout, m_queue->context(), [this] {
        std::lock_guard lock(stackMutex());
        updateVideoState();
        updateVideoPoll();
    });
    readDevicesOnQueue();
    readVideoDevicesOnQueue();
}

void TVXSIPController::noteStackActivity()
{
    m_lastActivity.start();
    setIterateInterval(m_options.iterateIntervalMs);
}

void TVXSIPController::updateIteratePace()
{
    // The stack reads its sockets and runs its timers only when iterated: while SIP messages are expected soon it
    // runs at the busy pace; at rest a message waits at most the idle interval.
    const bool registering = m_account && m_account->getState() == linphone::RegistrationState::Progress;
    const bool busy =
        m_core->getCallsNb() > 0 || registering || (m_lastActivity.isValid() && m_lastActivity.elapsed() < m_options.busyHoldMs);
    setIterateInterval(busy ? m_options.iterateIntervalMs : qMax(m_options.iterateIntervalMs, m_options.idleIterateIntervalMs));
}

void TVXSIPController::setIterateInterval(int msec)
{
    if (!m_iterateTimer || (m_iterateTimer->isActive() && m_iterateTimer->interval() == msec))
        return;
    m_iterateTimer->start(msec);
    m_iterateInterval = msec;
}

void TVXSIPController::destroyEngine(int unregisterTimeoutMs)
{
    const auto account = m_account;
    disconnectOnQueue();
    if (m_videoPoll)
        m_videoPoll->stop();
    delete m_iterateTimer;
    m_iterateTimer = nullptr;
    m_iterateInterval = 0;
    if (!m_core)
        return;
    // The calls end and the registrar hears the unregistration before the stack stops.
    using R = linphone::RegistrationState;
    QElapsedTimer waited;
    waited.start();
    auto pending = [&] {
        const bool registered =
            account && account->getState() != R::Cleared && account->getState() != R::None && account->getState() != R::Failed;
        return registered || m_core->getCallsNb() > 0;
    };
    while (pending() && waited.elapsed() < unregisterTimeoutMs) {
        m_core->iterate();
        QThread::msleep(10);
    }
    if (account)
        TVX_LOG_DEBUG("SIP account {}.", account->getState() == R::Cleared ? "unregistered" : "not unregistered");
    m_core->removeListener(m_listener);
    m_listener.reset();
    {
        QMutexLocker lock(&m_mutex);
        for (const auto &call : std::as_const(m_calls))
            call->setStackCall(nullptr);
        m_calls.clear();
    }
    m_core->stop();
    m_core.reset();
}

QString TVXSIPController::waitingTonePath() const
{
    return QDir(dataDirectory()).filePath(QStringLiteral("call-waiting.wav"));
}

// Connecting

void TVXSIPController::connect()
{
    TVX_LOG_DEBUG("{}", __func__);
    scheduleBlock([this] { connectOnQueue(); });
}

void TVXSIPController::disconnect()
{
    TVX_LOG_DEBUG("{}", __func__);
    scheduleBlock([this] { disconnectOnQueue(); });
}

void TVXSIPController::failConnect(int status)
{
    setAccountStatus(status);
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerConnectionDidFailNotification), this);
}

// Registrar trust: the system's authorities, the certificates of the engine options, and the certificate the user
// accepted for the registrar's host.
void TVXSIPController::setRootCertificates(const QString &server)
{
    QByteArray bundle;
    QFile system(m_options.systemCertificates);
    if (system.open(QIODevice::ReadOnly))
        bundle = system.readAll();
    for (const QByteArray &pem : m_options.trustedCertificates)
        bundle += '\n' + pem;
    if (!server.isEmpty()) {
        if (const auto accepted = TrustEvaluator::acceptedCertificatePEM(server))
            bundle += '\n' + *accepted;
    }
    m_core->setRootCaData(bundle.toStdString());
}

void TVXSIPController::connectOnQueue()
{
    if (m_account) {
        TVX_LOG_ERROR("Already connecting or conected. Cancelling connect.");
        return;
    }
    if (!m_core) {
        TVX_LOG_ERROR("Error creating account: {}", "the SIP endpoint is not running");
        failConnect(503);
        return;
    }
    const QStringList playback = playbackDevices();
    const QStringList capture = captureDevices();
    if (playback.isEmpty() || capture.isEmpty()) {
        TVX_LOG_ERROR("No playback device or capture device found. SIP stack will not work correctly. Cancelling connect.");
        TVX_LOG_DEBUG("playbackDevices: {} captureDevices: {}", playback.size(), capture.size());
        // Reported, so that nothing waits for a registration that never starts.
        failConnect(503);
        return;
    }
    const QString server = this->server();
    const QString user = userName();
    const QString secret = password();
    const quint64 port = this->port();
    if (server.isEmpty() || user.isEmpty()) {
        TVX_LOG_ERROR("Error creating account: {}", "no SIP server or user name");
        failConnect(400);
        return;
    }
    setAccountStatus(100);
    setRootCertificates(server);

    const QString identity = port != 0 ? QStringLiteral("sips:%1@%2:%3;transport=tls").arg(user, server).arg(port)
                                       : QStringLiteral("sips:%1@%2;transport=tls").arg(user, server);
    // The registrar is reached at the port the server reported: the stack sends REGISTER to this address, which
    // without a port means the scheme's default (5061), where a registrar on another TLS port is never reached.
    const QString registrar =
        port != 0 ? QStringLiteral("sips:%1:%2").arg(server).arg(port) : QStringLiteral("sips:%1").arg(server);

    auto factory = linphone::Factory::get();
    auto params = m_core->createAccountParams();
    auto identityAddress = factory->createAddress(utf8(identity));
    auto registrarAddress = factory->createAddress(utf8(registrar));
    if (!identityAddress || !registrarAddress || params->setIdentityAddress(identityAddress) != 0 ||
        params->setServerAddress(registrarAddress) != 0) {
        TVX_LOG_ERROR("Error creating account: {}", "invalid identity or registrar address");
        failConnect(400);
        return;
    }
    params->enableRegister(true);
    params->enableOutboundProxy(true);
    params->setExpires(300);

    m_registeredPassword = secret;
    SIPLogBridge::addSecret(secret);
    m_core->clearAllAuthInfo();
    m_core->addAuthInfo(factory->createAuthInfo(utf8(user), "", utf8(secret), "", "", ""));

    m_registrarAddresses.clear();
    const QHostInfo info = QHostInfo::fromName(server);
    for (const QHostAddress &address : info.addresses())
        m_registrarAddresses << address.toString().toLower();
    m_registrarAddresses << server.toLower();

    TVX_LOG_DEBUG("Connecting to {}.", identity);
    m_account = m_core->createAccount(params);
    if (!m_account || m_core->addAccount(m_account) != 0) {
        TVX_LOG_ERROR("Error creating account: {}", "the stack refused the account");
        m_account.reset();
        NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerConnectionDidFailNotification), this);
        return;
    }
    m_core->setDefaultAccount(m_account);
    if (!m_hookObserved) {
        m_hookObserved = true;
        NotificationCenter::defaultCenter()->addObserver(
            this, QString::fromLatin1(TVXHeadsetControllerHookButtonPressedNotification),
            [this](const Notification &) { scheduleBlock([this] { hookButtonPressed(); }); });
    }
}

void TVXSIPController::disconnectOnQueue()
{
    if (!m_account)
        return;
    if (m_core->getCallsNb() > 0)
        m_core->terminateAllCalls();
    // Registration off before the account goes: that stops the stack's refresher of the account. The stack
    // unregisters an account that is registered when it is removed, but otherwise leaves its refresher running,
    // and a failed registration would then be sent again at every retry interval for the life of the process.
    auto params = m_account->getParams()->clone();
    params->enableRegister(false);
    m_account->setParams(params);
    m_core->removeAccount(m_account);
    m_core->clearAllAuthInfo();
    m_account.reset();
    SIPLogBridge::removeSecret(m_registeredPassword);
    m_registeredPassword.clear();
    setHeadset([](TVXHeadsetControlling *h) {
        h->setListening(false);
        h->resetHeadset();
    });
    if (m_hookObserved) {
        m_hookObserved = false;
        NotificationCenter::defaultCenter()->removeObserver(
            this, QString::fromLatin1(TVXHeadsetControllerHookButtonPressedNotification));
    }
}

void TVXSIPController::setAccountStatus(int status)
{
    if (m_accountStatus.exchange(status) != status)
        emit accountStatusChanged(status);
}

std::optional<QString> TVXSIPController::getNextServerAddress()
{
    QMutexLocker lock(&m_mutex);
    if (m_availableServerAddresses) {
        if (m_availableServerAddresses->isEmpty())
            return std::nullopt;
        return m_availableServerAddresses->takeFirst();
    }
    const QString serverName = settings()->stringForKey(QString::fromLatin1(ConnectionSettingsKeys::ServerName));
    if (!serverName.isEmpty() && serverName != m_server)
        return serverName;
    return std::nullopt;
}

void TVXSIPController::onRegistration(const std::shared_ptr<linphone::Account> &account, int state)
{
    if (account != m_account)
        return;
    using R = linphone::RegistrationState;
    const auto registration = R(state);
    int code;
    if (registration == R::Ok) {
        code = 200;
    } else if (registration == R::Failed) {
        auto error = account->getErrorInfo();
        code = error ? error->getProtocolCode() : 0;
        const auto reason = error ? error->getReason() : linphone::Reason::None;
        // A registrar that cannot be reached counts as a time-out, so that the next address is tried.
        if (code == 0 || reason == linphone::Reason::IOError || reason == linphone::Reason::NoResponse)
            code = 408;
    } else {
        return;
    }
    TVX_LOG_DEBUG("{} status: {} code: {}", __func__, state, code);
    setAccountStatus(code);
    if (code == 408) {
        if (const auto next = getNextServerAddress()) {
            TVX_LOG_DEBUG("SIP connection timed out. Retrying with alternative server address.");
            setServer(*next);
            disconnect();
            connect();
            return;
        }
    }
    if (code <= 399)
        return;
    TVX_LOG_ERROR("Error registering SIP phone. SIP status code: {}", code);
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerConnectionDidFailNotification), this);
    // Only the refused account goes: a disconnect and connect asked for meanwhile may already have made another.
    scheduleBlock([this, account] {
        if (account == m_account)
            disconnectOnQueue();
    });
}

// Calls

QList<TVXSIPCallPtr> TVXSIPController::SIPCalls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

TVXSIPCallPtr TVXSIPController::SIPCallWithID(const QString &ID) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &call : m_calls) {
        if (call->ID() == ID)
            return call;
    }
    return nullptr;
}

QList<TVXSIPCallPtr> TVXSIPController::activeCalls() const
{
    QList<TVXSIPCallPtr> active;
    for (const auto &call : SIPCalls()) {
        if (call->state() == TVXSIPCall::Connecting || call->state() == TVXSIPCall::Confirmed)
            active << call;
    }
    return active;
}

TVXSIPCallPtr TVXSIPController::recordForStackCall(const linphone::Call *call) const
{
    QMutexLocker lock(&m_mutex);
    for (const auto &record : m_calls) {
        if (record->stackCall().get() == call)
            return record;
    }
    return nullptr;
}

void TVXSIPController::addSIPCall(const TVXSIPCallPtr &call)
{
    {
        QMutexLocker lock(&m_mutex);
        m_calls.append(call);
    }
    emit SIPCallsChanged();
}

void TVXSIPController::removeSIPCallWithID(const QString &ID)
{
    {
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < m_calls.size(); ++i) {
            if (m_calls[i]->ID() == ID) {
                m_calls.removeAt(i);
                break;
            }
        }
    }
    emit SIPCallsChanged();
    updateSendingVideo();
}

void TVXSIPController::updateSendingVideo()
{
    bool sending = false;
    for (const auto &call : SIPCalls())
        sending = sending || call->sendingVideo();
    if (m_sendingVideo.exchange(sending) != sending)
        emit sendingVideoChanged(sending);
}

bool TVXSIPController::cameThroughRegistrar(const std::shared_ptr<linphone::Call> &call) const
{
    auto remote = call->getRemoteParams();
    if (!remote)
        return false;
    const QString host = SIPHeaders::viaHost(fromUtf8(remote->getCustomHeader("Via")));
    return !host.isEmpty() && m_registrarAddresses.contains(host);
}

void TVXSIPController::onIncomingCall(const std::shared_ptr<linphone::Call> &call)
{
    auto log = call->getCallLog();
    if (!log) {
        TVX_LOG_ERROR("Error getting call info: {}", "no call log");
        return;
    }
    auto record = std::make_shared<TVXSIPCall>(fromUtf8(log->getCallId()));
    TVX_LOG_DEBUG("{} callId: {}", __func__, record->ID());
    record->setStackCall(call);
    record->setState(TVXSIPCall::Incoming);
    // The partner's video goes to the call's own sink (its window ID goes to the display filter with the streams).
    record->setVideoSink(TVXVideoFrameSink::create());

    std::optional<int> answerAfter;
    if (auto remote = call->getRemoteParams()) {
        answerAfter = SIPHeaders::answerAfter(fromUtf8(remote->getCustomHeader(SIPHeaders::CallInfoHeader)));
        const QString yxi = fromUtf8(remote->getCustomHeader(SIPHeaders::YXICallIDHeader));
        if (!yxi.isEmpty())
            record->setYXICallID(yxi);
        const QString switchphone = fromUtf8(remote->getCustomHeader(SIPHeaders::SwitchphoneYXICallIDHeader));
        if (!switchphone.isEmpty())
            record->setSwitchphoneYXICallID(switchphone);
    }
    if (record->YXICallID().isEmpty())
        TVX_LOG_ERROR("Incoming SIP call {} does not have a YXI call ID.", record->ID());

    // Answering by itself only for the registrar we are registered with; otherwise the stack has sent 180.
    const bool autoAnswer = answerAfter == 0 && cameThroughRegistrar(call);
    record->setLastStatusCode(autoAnswer ? 200 : 180);
    if (!autoAnswer)
        record->setState(TVXSIPCall::Early);
    addSIPCall(record);
    setHeadset([](TVXHeadsetControlling *h) { h->setListening(true); });

    if (autoAnswer) {
        startRecordingAfresh();
        if (call->accept() != 0)
            TVX_LOG_ERROR("Error answering call: {}", "the stack refused the answer");
        return;
    }
    if (m_core->getCallsNb() > 1)
        startSecondCallRinging();
    else
        setHeadset([](TVXHeadsetControlling *h) { h->setRinging(true); });
}

void TVXSIPController::onCallState(const std::shared_ptr<linphone::Call> &call, int stackState)
{
    const auto state = linphone::Call::State(stackState);
    const int invite = inviteState(state);
    TVX_LOG_DEBUG("Call state: {}", invite);
    if (invite == TVXSIPCall::Connecting || invite == TVXSIPCall::Disconnected) {
        setHeadset([](TVXHeadsetControlling *h) { h->setRinging(false); });
        stopSecondCallRinging();
    }
    const TVXSIPCallPtr record = recordForStackCall(call.get());
    if (!record)
        return;
    if (invite == TVXSIPCall::Disconnected) {
        const QVariantMap info{{QStringLiteral("callID"), record->ID()}};
        NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerCallDidDisconnectNotification), this, info);
        if (record->receivingVideo()) {
            record->setReceivingVideo(false);
            NotificationCenter::defaultCenter()->post(QString::fromLatin1(TVXSIPControllerVideoStateDidChangeNotification), this,
                                                      info);
        }
        record->setSendingVideo(false);
        record->setStackCall(nullptr);
        removeSIPCallWithID(record->ID());
        if (settings()->boolForKey(DebugEnabledKey))
            TVX_LOG_DEBUG("Call dump:\n{}", callDump(record->ID(), call, hasVideoStream(call)));
        updateVideoPoll();
        if (activeCalls().isEmpty()) {
            m_core->stopDtmf();
            setHeadset([](TVXHeadsetControlling *h) { h->setOffHook(false); });
        }
        if (SIPCalls().isEmpty())
            setHeadset([](TVXHeadsetControlling *h) { h->setListening(false); });
        return;
    }
    record->setState(invite);
    if (state == linphone::Call::State::Connected)
        record->setLastStatusCode(200);
    if (state == linphone::Call::State::StreamsRunning) {
        // A video stream made by this change takes the window ID only now that it exists.
        if (record->videoSink())
            call->setNativeVideoWindowId(record->videoSink()->windowID());
        onMediaStarted(call);
        updateCallSendingVideo(record);
        updateVideoPoll();
    }
    // A video change that waited for the media to settle is made now, outside the stack's callback.
    if (record->wantedVideo() && isMediaSettled(call))
        scheduleBlock([this, record] {
            if (const auto send = record->wantedVideo())
                setCallVideo(record, *send);
        });
}

void TVXSIPController::onMediaStarted(const std::shared_ptr<linphone::Call> &call)
{
    DtmfPacketNumbering::attach(call);
    // Every media change ends a mute; the call's audio goes to the chosen devices.
    setMute(false);
    startAudio();
    m_core->setStaticPictureFps(15);
    setHeadset([](TVXHeadsetControlling *h) { h->setOffHook(true); });
}

void TVXSIPController::answerCallWithID(const QString &ID)
{
    answerCall(SIPCallWithID(ID));
}

void TVXSIPController::answerCall(const TVXSIPCallPtr &call)
{
    if (call)
        scheduleBlock([this, call] { answerOnQueue(call); });
}

void TVXSIPController::answerOnQueue(const TVXSIPCallPtr &call)
{
    const auto stackCall = call->stackCall();
    if (!stackCall || call->lastStatusCode() == 200)
        return;
    call->setLastStatusCode(200);
    startRecordingAfresh();
    if (stackCall->accept() != 0)
        TVX_LOG_ERROR("Error answering call: {}", "the stack refused the answer");
}

void TVXSIPController::startRecordingAfresh()
{
    // The stack's file speaker appends to a file that exists and writes the header with its own rate at the end:
    // a call that finds an earlier call's recording would leave both under one rate.
    if (!m_options.recordFile.isEmpty() && QFile::exists(m_options.recordFile) && !QFile::remove(m_options.recordFile))
        TVX_LOG_WARNING("The speaker's record file {} cannot be started afresh", m_options.recordFile);
}

void TVXSIPController::hangupCallWithID(const QString &ID)
{
    hangupCall(SIPCallWithID(ID));
}

void TVXSIPController::hangupCall(const TVXSIPCallPtr &call)
{
    if (call)
        scheduleBlock([this, call] { hangupOnQueue(call); });
}

void TVXSIPController::hangupOnQueue(const TVXSIPCallPtr &call)
{
    const auto stackCall = call->stackCall();
    if (!stackCall)
        return;
    // An unanswered call is declined, an established one ended.
    if (stackCall->terminate() != 0)
        TVX_LOG_ERROR("Error hanging up call: {}", "the stack refused to end the call");
}

void TVXSIPController::playDTMF(const QString &digits, const QString &callID)
{
    TVX_LOG_DEBUG("{} DTMFDigits: {} callID: {}", __func__, digits, callID);
    const TVXSIPCallPtr call = digits.isEmpty() ? nullptr : SIPCallWithID(callID);
    if (!call)
        return;
    scheduleBlock([this, call, digits] {
        if (!call->stackCall())
            return;
        // Not the stack's own sequence: its timer catches up after a late turn (a busy machine) and asks for the next
        // digit while the last is still going out, which the stack then drops.
        m_pendingDtmf[call->ID()].digits += digits.toLatin1();
        sendPendingDtmf();
        // The same digits into the speaker: 150 ms tone, 50 ms pause each.
        for (int i = 0; i < digits.size(); ++i) {
            const char digit = digits[i].toLatin1();
            scheduleAfter(i * 200, [this, digit] {
                if (m_core)
                    m_core->playDtmf(digit, 150);
            });
        }
    });
}

void TVXSIPController::sendPendingDtmf()
{
    // The next digit follows at the stack's own pace and, with telephone events, not before the last one's end went
    // out; a digit whose end never shows is given up on after a second.
    constexpr int DigitPaceMs = 200;
    constexpr int LongestDigitMs = 1000;
    for (auto it = m_pendingDtmf.begin(); it != m_pendingDtmf.end();) {
        const TVXSIPCallPtr call = SIPCallWithID(it.key());
        const auto stackCall = call ? call->stackCall() : nullptr;
        PendingDtmf &pending = it.value();
        if (!stackCall) {
            it = m_pendingDtmf.erase(it);
            continue;
        }
        const int sent = DtmfPacketNumbering::eventsSent(stackCall);
        if (pending.handedOver.isValid()) {
            const bool ended = sent < 0 || pending.eventsSentBefore < 0 || sent > pending.eventsSentBefore;
            const bool gone = ended && pending.handedOver.elapsed() >= DigitPaceMs;
            if (!gone && pending.handedOver.elapsed() < LongestDigitMs) {
                ++it;
                continue;
            }
        }
        // Kept until its last digit has gone out, so that digits asked for meanwhile wait for it.
        if (pending.digits.isEmpty()) {
            it = m_pendingDtmf.erase(it);
            continue;
        }
        const char digit = pending.digits.at(0);
        pending.digits.remove(0, 1);
        pending.eventsSentBefore = sent;
        pending.handedOver.start();
        if (stackCall->sendDtmf(digit) != 0)
            TVX_LOG_ERROR("Error playing DTMF tone: {}", "the stack refused the digit");
        ++it;
    }
}

void TVXSIPController::setMute(bool mute)
{
    scheduleBlock([this, mute, site = TVX_LOG_SITE] {
        if (!m_core) {
            site.logError("Error muting/unmuting capture device: {}", "the SIP endpoint is not running");
            return;
        }
        m_core->enableMic(!mute);
        if (m_mute.exchange(mute) != mute)
            emit muteChanged(mute);
    });
}

void TVXSIPController::hookButtonPressed()
{
    const auto active = activeCalls();
    if (!active.isEmpty()) {
        for (const auto &call : active)
            hangupOnQueue(call);
        return;
    }
    for (const auto &call : SIPCalls()) {
        if (call->state() == TVXSIPCall::Early && call->lastStatusCode() == 180) {
            answerOnQueue(call);
            return;
        }
    }
}

// Call-waiting tone: two short beeps every 20.5 s while a second call rings.

void TVXSIPController::startSecondCallRinging()
{
    m_secondCallRinging = true;
    playSecondCallTone(++m_toneGeneration);
}

void TVXSIPController::playSecondCallTone(quint64 generation)
{
    if (!m_secondCallRinging || generation != m_toneGeneration || !m_core)
        return;
    if (m_core->playLocal(utf8(waitingTonePath())) != 0)
        TVX_LOG_ERROR("Error starting second call ringing: {}", "the tone could not be played");
    scheduleAfter(20500, [this, generation] { playSecondCallTone(generation); });
}

void TVXSIPController::stopSecondCallRinging()
{
    if (!m_secondCallRinging.exchange(false))
        return;
    ++m_toneGeneration;
}

// The stack (5.1) reads the send SSRC of a call's streams when it answers a re-INVITE, even when the call has
// already ended and its streams are gone: a re-INVITE that crosses our BYE crashed the program. The program's
// definition comes before the library's, so the stack's calls land here; no session has SSRC 0, as in later
// versions of the stack.
extern "C" uint32_t rtp_session_get_send_ssrc(RtpSession *session)
{
    using Real = uint32_t (*)(RtpSession *);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "rtp_session_get_send_ssrc"));
    return session && real ? real(session) : 0;
}
