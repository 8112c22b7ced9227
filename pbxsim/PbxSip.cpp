/*
 * Runs a linphone core on loopback as one SIP endpoint that registers over TCP, places calls,
 * accepts incoming ones and uses sound files for audio. A 20 ms timer drives the core; the
 * listener's callbacks store registration, call state and received digits in PbxSip, whose
 * accessors read them back. After serve(), the simulator starts and ends calls through two
 * callbacks, and call progress goes back to it through the event loop. One call is tracked at a
 * time: a newer one, placed or received, takes over m_call.
 */
#include "PbxSip.h"

#include "PbxSimulator.h"

#include "Log.h"

#include <QDir>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <linphone++/linphone.hh>
#include <linphone/core.h>
#include <linphone/factory.h>
#include <linphone/logging.h>
#include <mutex>

namespace {

std::atomic_bool soundCardMissingSaid{false};
// While a SIP side stops, the stack's complaints are no failures: a registrar that stops with it resets the connection.
std::atomic_int stoppingSides{0};

// The stoppingSides count covers the whole process: while one side stops, errors of another side
// also drop to debug level. Fatal messages stay errors even then.
void stackMessage(LinphoneLoggingService *, const char *, LinphoneLogLevel level, const char *message)
{
    const QString text = QString::fromUtf8(message ? message : "");
    if (text.startsWith(QLatin1String("Could not find a suitable soundcard"))) {
        // exchange() returns the old value, so the first caller logs the notice and later ones,
        // even from another thread, stay silent.
        if (!soundCardMissingSaid.exchange(true))
            TVX_LOG_WARNING("No sound card: the SIP side plays and records sound files");
        return;
    }
    if (level == LinphoneLogLevelFatal || (level == LinphoneLogLevelError && stoppingSides == 0))
        TVX_LOG_ERROR("SIP stack: {}", text);
    else if (level == LinphoneLogLevelError)
        TVX_LOG_DEBUG("SIP stack while stopping: {}", text);
}

} // namespace

// Callbacks arrive while the stack is working, for example inside iterate(). They therefore only
// record values; anything that calls back into the stack or the simulator waits for a zero timer.
class PbxSipListener : public linphone::CoreListener {
public:
    explicit PbxSipListener(PbxSip *sip) : m_sip(sip) {}

    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Account> &,
                                           linphone::RegistrationState state, const std::string &) override
    {
        m_sip->m_registered = state == linphone::RegistrationState::Ok;
    }

    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &) override
    {
        using S = linphone::Call::State;
        // Calls the softphone places are answered at once.
        if (state == S::IncomingReceived) {
            // Set before the comparison below, so that this state and the later ones of the
            // incoming call pass it.
            m_sip->m_call = call;
            // After the callback: the stack does not expect the call to change state inside it.
            QTimer::singleShot(0, m_sip, [sip = m_sip, call] {
                // The timer fires outside iterate(), so the lock held there no longer covers this
                // call.
                const auto guard = sip->lock();
                call->accept();
            });
        }
        // Late states of a replaced call stop here, so its End cannot overwrite the state of the
        // newer call.
        if (call != m_sip->m_call)
            return;
        static const QMap<S, QString> names{{S::OutgoingInit, "OutgoingInit"},
                                            {S::OutgoingProgress, "OutgoingProgress"},
                                            {S::OutgoingRinging, "OutgoingRinging"},
                                            {S::IncomingReceived, "IncomingReceived"},
                                            {S::Connected, "Connected"},
                                            {S::StreamsRunning, "StreamsRunning"},
                                            {S::Paused, "Paused"},
                                            {S::PausedByRemote, "PausedByRemote"},
                                            {S::End, "End"},
                                            {S::Error, "Error"},
                                            {S::Released, "Released"}};
        // A state without a name here leaves the last one standing: an update during
        // StreamsRunning still reads "StreamsRunning".
        if (names.contains(state))
            m_sip->m_state = names.value(state);
        if (m_sip->m_simulator)
            report(state);
    }

    void onDtmfReceived(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &, int dtmf) override
    {
        // The digit comes as a character code, so 53 is appended as "5". Digits gather until
        // call() clears them.
        m_sip->m_dtmf += QChar(dtmf);
    }

private:
    // Tells the simulator what its call to the softphone did, after the callback.
    void report(linphone::Call::State state)
    {
        using S = linphone::Call::State;
        using P = PbxSimulator::SipProgress;
        // Stays empty for states that are no step for the simulator: StreamsRunning after
        // Connected, or Released after End, reports nothing more.
        std::optional<P> progress;
        if (state == S::OutgoingRinging)
            progress = P::Ringing;
        else if (state == S::Connected)
            progress = P::Answered;
        else if (state == S::End || state == S::Error)
            progress = P::Ended;
        if (progress) {
            // The timer is dropped if the PbxSip goes first, and the QPointer covers a simulator
            // that goes first.
            QTimer::singleShot(0, m_sip, [simulator = QPointer<PbxSimulator>(m_sip->m_simulator), p = *progress] {
                if (simulator)
                    simulator->sipCallProgress(p);
            });
        }
    }

    PbxSip *m_sip;
};

PbxSip::PbxSip(const QString &dir, const QString &user, const QString &password, quint16 registrarPort, const QString &playFile,
               const QString &recordFile, std::recursive_mutex *stackLock)
    : m_stackLock(stackLock), m_registrarPort(registrarPort)
{
    const auto guard = lock();
    QDir().mkpath(dir);
    auto factory = linphone::Factory::get();
    // Its transports are named here, so it never binds the default SIP ports while it is created.
    const QString rc =
        QStringLiteral("[sip]\nbind_address=127.0.0.1\nguess_hostname=0\nstore_auth_info=0\nsip_port=0\nsip_tcp_port=-1\nsip_tls_port=0\n"
                       "[rtp]\nbind_address=127.0.0.1\n[storage]\nuri=%1/linphone.db\ncall_logs_db_uri=%1/calls.db\n")
            .arg(dir);
    m_core = factory->createCoreWithConfig(factory->createConfigFromString(rc.toStdString()), nullptr);
    // Its key cache in its own folder, not in the home folder.
    m_core->setZrtpSecretsFile(QDir(dir).filePath(QStringLiteral("zrtp-secrets.db")).toStdString());
    m_core->enableIpv6(false);
    m_core->setAudioPort(-1);
    m_core->setVideoPort(-1);
    m_core->setMediaEncryption(linphone::MediaEncryption::SRTP);
    // Without this a call could fall back to unencrypted media; now it fails when SRTP cannot be
    // agreed.
    m_core->setMediaEncryptionMandatory(true);
    auto transports = factory->createTransports();
    // For these transports 0 switches one off and -1 picks a random port, so only TCP is open,
    // matching the account's server address.
    transports->setUdpPort(0);
    transports->setTcpPort(-1);
    transports->setTlsPort(0);
    m_core->setTransports(transports);
    m_core->setUseFiles(true);
    m_core->setPlayFile(playFile.toStdString());
    m_core->setRecordFile(recordFile.toStdString());
    // Added before the core starts and the account exists, so no registration state is missed.
    m_listener = std::make_shared<PbxSipListener>(this);
    m_core->addListener(m_listener);
    m_core->start();

    auto params = m_core->createAccountParams();
    params->setIdentityAddress(factory->createAddress(QStringLiteral("sip:%1@127.0.0.1").arg(user).toStdString()));
    params->setServerAddress(
        factory->createAddress(QStringLiteral("sip:127.0.0.1:%1;transport=tcp").arg(registrarPort).toStdString()));
    params->enableRegister(true);
    params->enableOutboundProxy(true);
    // The credentials must be there before the account is added, since adding it starts the
    // registration that the registrar may challenge.
    m_core->addAuthInfo(factory->createAuthInfo(user.toStdString(), "", password.toStdString(), "", "", ""));
    auto account = m_core->createAccount(params);
    m_core->addAccount(account);
    m_core->setDefaultAccount(account);

    // The stack makes progress only through iterate(), so the owning thread needs a running event
    // loop for registration, calls and callbacks.
    auto *timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this] {
        const auto guard = lock();
        m_core->iterate();
    });
    timer->start(20);
}

PbxSip::~PbxSip()
{
    const auto guard = lock();
    ++stoppingSides;
    // Removed first, so that the calls and registration ended by stop() no longer report to an
    // object being destroyed.
    m_core->removeListener(m_listener);
    m_core->stop();
    --stoppingSides;
}

void PbxSip::call(const QString &user, const QMap<QString, QString> &headers)
{
    const auto guard = lock();
    auto params = m_core->createCallParams(nullptr);
    for (auto it = headers.begin(); it != headers.end(); ++it)
        params->addCustomHeader(it.key().toStdString(), it.value().toStdString());
    // Cleared before the INVITE, so digits and state read afterwards belong to the new call.
    m_dtmf.clear();
    m_state.clear();
    const auto address = linphone::Factory::get()->createAddress(
        QStringLiteral("sip:%1@127.0.0.1:%2").arg(user).arg(m_registrarPort).toStdString());
    // The earlier call is replaced here, not hung up. The result is null when no call could be
    // made, which the other methods check for.
    m_call = m_core->inviteAddressWithParams(address, params);
}

QString PbxSip::lastCallState() const
{
    return m_state;
}

int PbxSip::lastCallErrorCode() const
{
    // The call object is kept after its end, so a refusal such as 486 can still be read; 0 means
    // no call or no error details.
    const auto guard = lock();
    const auto error = m_call ? m_call->getErrorInfo() : nullptr;
    return error ? error->getProtocolCode() : 0;
}

bool PbxSip::pause()
{
    const auto guard = lock();
    // True means the stack took the request; the call is on hold only once the state reads
    // "Paused".
    return m_call && m_call->pause() == 0;
}

bool PbxSip::resume()
{
    const auto guard = lock();
    return m_call && m_call->resume() == 0;
}

void PbxSip::hangUp()
{
    const auto guard = lock();
    if (m_call)
        m_call->terminate();
}

// The SIP Call-ID of the tracked call, not the server's call ID that travels in a custom header.
QString PbxSip::callID() const
{
    const auto guard = lock();
    return m_call && m_call->getCallLog() ? QString::fromStdString(m_call->getCallLog()->getCallId()) : QString();
}

void PbxSip::enableVideo()
{
    const auto guard = lock();
    m_core->enableVideoCapture(true);
    m_core->enableVideoDisplay(true);
    m_core->setVideoDisplayFilter("MSExtDisplay");
    m_core->setVideoDevice("StaticImage: Static picture");
    m_core->setStaticPicture("/usr/share/mediastreamer2/images/nowebcamCIF.jpg");
    auto policy = linphone::Factory::get()->createVideoActivationPolicy();
    // Video the other side offers is accepted, but calls from here start without it.
    policy->setAutomaticallyAccept(true);
    policy->setAutomaticallyInitiate(false);
    m_core->setVideoActivationPolicy(policy);
}

bool PbxSip::callHasVideo() const
{
    const auto guard = lock();
    // Looks at the parameters in force now, so the answer can change during a call.
    return m_call && m_call->getCurrentParams() && m_call->getCurrentParams()->videoEnabled();
}

// Without a shared mutex the returned lock owns nothing, and callers need no special case. The
// mutex is recursive because a method holding it may be reached again from a callback on the same
// thread. Keep the result in a variable, or it unlocks at once.
std::unique_lock<std::recursive_mutex> PbxSip::lock() const
{
    return m_stackLock ? std::unique_lock(*m_stackLock) : std::unique_lock<std::recursive_mutex>();
}

void PbxSip::logToProgramLog()
{
    // The logging service is shared by all cores of the process; a second registration would log
    // each message twice.
    static std::once_flag once;
    std::call_once(once, [] {
        LinphoneLoggingService *service = linphone_logging_service_get();
        linphone_logging_service_set_log_level_mask(service, LinphoneLogLevelError | LinphoneLogLevelFatal);
        LinphoneLoggingServiceCbs *callbacks = linphone_factory_create_logging_service_cbs(linphone_factory_get());
        linphone_logging_service_cbs_set_log_message_written(callbacks, stackMessage);
        linphone_logging_service_add_callbacks(service, callbacks);
        // The service keeps its own reference, so the callbacks stay installed.
        linphone_logging_service_cbs_unref(callbacks);
    });
}

// Both callbacks hold this object by plain pointer, so it must live as long as the simulator may
// use them.
void PbxSip::serve(PbxSimulator *simulator)
{
    m_simulator = simulator;
    simulator->setSipSide(
        {[this](const QString &user, const QMap<QString, QString> &headers) { call(user, headers); }, [this] { hangUp(); }});
}
