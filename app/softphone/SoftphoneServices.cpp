/*
 * Adapts one TVXSIPController to the interfaces the connection manager and call control use,
 * turning call objects into plain records and empty strings into absent values. install() only
 * registers factories; the controller is fetched when the SIP controller entry is first read, and
 * its pointer is then kept in an atomic. The other SIP factories read the registry first, because
 * that read is what fills the pointer, and sharedController() and shutdown() merely look at it and
 * accept null.
 */
#include "SoftphoneServices.h"

#include "ClientContext.h"

#include "CallControlServices.h"
#include "ServiceRegistry.h"
#include "TVXRinger.h"
#include "TVXSIPCall.h"
#include "TVXSIPController.h"

#include <atomic>

namespace {

std::optional<QString> nonEmpty(const QString &s)
{
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}

// Only the ids go out. To act on a call, the caller hands the record back and the controller finds
// the call again by its ID.
SoftPhoneCallRecord recordOf(const TVXSIPCallPtr &call)
{
    return {call->ID(), nonEmpty(call->YXICallID()), nonEmpty(call->switchphoneYXICallID())};
}

QList<SoftPhoneCallRecord> recordsOf(const QList<TVXSIPCallPtr> &calls)
{
    QList<SoftPhoneCallRecord> records;
    for (const auto &call : calls)
        records.append(recordOf(call));
    return records;
}

} // namespace

SIPControllerServices::SIPControllerServices(TVXSIPController *controller) : m_controller(controller)
{
}

void SIPControllerServices::setServer(const QString &server)
{
    m_controller->setServer(server);
}

void SIPControllerServices::setPort(uint port)
{
    m_controller->setPort(port);
}

std::optional<QString> SIPControllerServices::userName() const
{
    return nonEmpty(m_controller->userName());
}

void SIPControllerServices::setUserName(const std::optional<QString> &userName)
{
    // No user name is passed on as an empty string, matching userName(), which reads an empty one
    // as no value.
    m_controller->setUserName(userName.value_or(QString()));
}

void SIPControllerServices::setPassword(const QString &password)
{
    m_controller->setPassword(password);
}

void SIPControllerServices::setAvailableServerAddresses(const QStringList &addresses)
{
    m_controller->setAvailableServerAddresses(addresses);
}

void SIPControllerServices::connect()
{
    m_controller->connect();
}

void SIPControllerServices::disconnect()
{
    m_controller->disconnect();
}

int SIPControllerServices::accountStatus() const
{
    return m_controller->accountStatus();
}

QList<SoftPhoneCallRecord> SIPControllerServices::SIPCalls() const
{
    return recordsOf(m_controller->SIPCalls());
}

std::optional<SoftPhoneCallRecord> SIPControllerServices::SIPCallWithID(const QString &ID) const
{
    const TVXSIPCallPtr call = m_controller->SIPCallWithID(ID);
    // The null check has to come before recordOf(), which dereferences the call.
    return call ? std::optional<SoftPhoneCallRecord>(recordOf(call)) : std::nullopt;
}

QList<SoftPhoneCallRecord> SIPControllerServices::activeCalls() const
{
    return recordsOf(m_controller->activeCalls());
}

void SIPControllerServices::answerCall(const SoftPhoneCallRecord &call)
{
    m_controller->answerCallWithID(call.ID);
}

bool SIPControllerServices::isMute() const
{
    return m_controller->isMute();
}

void SIPControllerServices::setMute(bool mute)
{
    m_controller->setMute(mute);
}

void SIPControllerServices::playDTMF(const QString &digits, const QString &callID)
{
    m_controller->playDTMF(digits, callID);
}

void SIPControllerServices::addVideoToCall(const SoftPhoneCallRecord &call)
{
    m_controller->addVideoToCallWithID(call.ID);
}

void SIPControllerServices::removeVideoFromCall(const SoftPhoneCallRecord &call)
{
    m_controller->removeVideoFromCallWithID(call.ID);
}

// The three signals share one callback without arguments, so the receiver cannot tell what changed
// and has to read the state again. The connections end when the receiver is destroyed.
void SIPControllerServices::observe(QObject *receiver, std::function<void()> changed)
{
    // The controller emits on its engine thread: queued to the receiver's.
    QObject::connect(m_controller, &TVXSIPController::SIPCallsChanged, receiver, changed);
    QObject::connect(m_controller, &TVXSIPController::accountStatusChanged, receiver, changed);
    QObject::connect(m_controller, &TVXSIPController::muteChanged, receiver, changed);
}

RingerServices::RingerServices(std::unique_ptr<TVXRinger> ringer) : m_ringer(std::move(ringer))
{
}

// Defined here, where TVXRinger is a complete type: the header only forward-declares it, and
// unique_ptr needs the whole type to delete it.
RingerServices::~RingerServices() = default;

void RingerServices::setState(uint state)
{
    m_ringer->setState(state);
}

namespace SoftphoneServices {

namespace {
// Null until the SIPControllerServices factory in install() has run, and still null when a
// replaced registry entry means that factory is never used.
std::atomic<TVXSIPController *> made{nullptr};
} // namespace

void install()
{
    // One object behind three entries: the engine's controller, and its views for the connection manager and call
    // control. Each entry's first read makes it.
    ClientContext &context = ClientContext::program();
    context.setServiceFactory<SIPControllerServices>([]() -> SIPControllerServices * {
        made = TVXSIPController::sharedSIPController();
        return new SIPControllerServices(made);
    });
    ServiceRegistry::setSIPControllerFactory(
        []() -> SIPControllerProtocol * { return ClientContext::program().service<SIPControllerServices>(); });
    context.setServiceFactory<SIPCallControlProtocol>([]() -> SIPCallControlProtocol * {
        ServiceRegistry::sipController(); // a replaced entry (tests) keeps its own call-control view: none here
        return made ? ClientContext::program().service<SIPControllerServices>() : nullptr;
    });
    context.setServiceFactory<TVXSIPController>([]() -> TVXSIPController * {
        // Reading the entry runs the factory that sets made; without it, a first request for the
        // TVXSIPController could find null.
        ServiceRegistry::sipController();
        return made;
    });
    CallControlServices::setRingerFactory([] {
        auto ringer = std::make_unique<TVXRinger>();
        // This factory does not read the registry first, so made is passed on as it stands when
        // the ringer is created.
        ringer->followDevices(made);
        return std::make_unique<RingerServices>(std::move(ringer));
    });
}

TVXSIPController *sharedController()
{
    return made;
}

void shutdown()
{
    // Loaded once, so that the test and the call use the same pointer.
    if (TVXSIPController *controller = made)
        controller->shutdown();
}

} // namespace SoftphoneServices
