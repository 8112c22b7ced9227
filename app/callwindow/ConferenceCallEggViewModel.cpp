/*
 * Derives what the user's conference tile shows from two records and the connection manager, and
 * sends the user's actions to the conference controller. The call record gives the state and the
 * administrator role, the conference record gives the mute state, and the manager gives the name
 * and picture. Actions change nothing stored here; their effect shows when a new record is set.
 */
#include "ConferenceCallEggViewModel.h"

#include "ConferenceCallController.h"
#include "ConnectionManager.h"
#include "ServiceRegistry.h"
#include "YXPConstants.h"

namespace {

// Looked up again for each action and possibly null, in which case the action is dropped.
ConferenceCallControllerProtocol *conferences()
{
    return ServiceRegistry::conferenceCallController();
}

} // namespace

ConferenceCallEggViewModel::ConferenceCallEggViewModel(const CallRecord &call, QObject *parent) : QObject(parent), m_call(call)
{
    // The user's name follows the connection manager's, from now on.
    ConnectionManager *manager = ServiceRegistry::connectionManager();
    // Having this model as the context object ends the connection when the model is destroyed. The
    // manager is used directly here and in avatarImage(), so it must be registered before a model
    // is made.
    connect(manager, &ConnectionManager::userNameChanged, this, [this, manager] { setName(manager->userName()); });
    setName(manager->userName());
    // None of these has a field of its own: their getters compute them from the call record or the
    // connection manager on each read.
    m_derived = new DerivedProperties(this, {"overlayImageName", "isHangupButtonHidden", "isLeaveButtonHidden",
                                             "isResumeButtonHidden", "admin", "avatarImage"});
}

void ConferenceCallEggViewModel::setCall(const CallRecord &call)
{
    // Compared before m_call is replaced, as afterwards both sides would be the same record. The
    // four names announced on a change are the properties whose getters read the state.
    const bool state = CallProtocol(call).state() != CallProtocol(m_call).state();
    m_call = call;
    if (state)
        m_derived->announce({"overlayImageName", "isHangupButtonHidden", "isLeaveButtonHidden", "isResumeButtonHidden"});
    else
        m_derived->announce();
}

void ConferenceCallEggViewModel::setConferenceCall(const std::optional<QVariantMap> &conferenceCall)
{
    const auto muted = [](const std::optional<QVariantMap> &record) -> std::optional<bool> {
        if (!record)
            return std::nullopt;
        return ConferenceCallProtocol(*record).isMuted();
    };
    // No record and an unmuted record count as different here, so the first record emits
    // mutedChanged() even when isMuted() stays false. The signal follows the assignment so that
    // its receivers read the new value.
    const bool changed = muted(conferenceCall) != muted(m_conferenceCall);
    m_conferenceCall = conferenceCall;
    if (changed)
        emit mutedChanged();
}

void ConferenceCallEggViewModel::setName(const QString &name)
{
    // QString treats a null and an empty string as equal, so the null test is what lets a change
    // between them through.
    if (name == m_name && name.isNull() == m_name.isNull())
        return;
    m_name = name;
    emit nameChanged();
}

QImage ConferenceCallEggViewModel::avatarImage() const
{
    return ServiceRegistry::connectionManager()->avatarImage();
}

QString ConferenceCallEggViewModel::overlayImageName() const
{
    return CallProtocol(m_call).state() == YXPCallStateConferenceInactive ? QStringLiteral("callm_paused_overlay") : QString();
}

bool ConferenceCallEggViewModel::isAdmin() const
{
    return CallProtocol(m_call).isConferenceAdmin();
}

bool ConferenceCallEggViewModel::isMuted() const
{
    return m_conferenceCall && ConferenceCallProtocol(*m_conferenceCall).isMuted();
}

// Sends a request only; isMuted() keeps its answer until setConferenceCall() brings a record that
// says otherwise.
void ConferenceCallEggViewModel::setMuted(bool muted)
{
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->set(muted, CallProtocol(m_call).id());
}

// Hang up and leave both need the active state and split on the administrator role, while rejoin
// needs the inactive one. In any other state all three are hidden.
bool ConferenceCallEggViewModel::isHangupButtonHidden() const
{
    return !(CallProtocol(m_call).state() == YXPCallStateConferenceActive && isAdmin());
}

bool ConferenceCallEggViewModel::isLeaveButtonHidden() const
{
    return !(CallProtocol(m_call).state() == YXPCallStateConferenceActive && !isAdmin());
}

bool ConferenceCallEggViewModel::isResumeButtonHidden() const
{
    return CallProtocol(m_call).state() != YXPCallStateConferenceInactive;
}

void ConferenceCallEggViewModel::hangup()
{
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->hangup(CallProtocol(m_call).id());
}

// Addressed by the room's id, as are resume(), allCanSpeak() and allCanListen(); hangup(),
// setMuted() and wantToTalk() pass the call's own id.
void ConferenceCallEggViewModel::leave()
{
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->leave(CallProtocol(m_call).conferenceRoomID());
}

void ConferenceCallEggViewModel::resume()
{
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->join(CallProtocol(m_call).conferenceRoomID());
}

void ConferenceCallEggViewModel::wantToTalk()
{
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->wantToTalk(CallProtocol(m_call).id());
}

void ConferenceCallEggViewModel::allCanSpeak()
{
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->setAllCanSpeak(CallProtocol(m_call).conferenceRoomID());
}

void ConferenceCallEggViewModel::allCanListen()
{
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->setAllCanListen(CallProtocol(m_call).conferenceRoomID());
}
