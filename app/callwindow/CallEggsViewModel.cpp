/*
 * Decides which tiles a call window stacks and gives each its record. A new call goes through
 * updateCallType, which reads the call's state and its referenced call and settles on one of four
 * kinds; callTypeDidChange then refills the cached tile models, orders them and publishes the
 * list. While the kind is a conference one, a notification observer feeds participant changes into
 * the same path through updateConferenceCalls. The tile models are children of this object and are
 * refilled, not replaced, so their pointers stay the same from one list to the next.
 */
#include "CallEggsViewModel.h"

#include "CallConstants.h"
#include "CallControllerProtocol.h"
#include "CallEggViewModel.h"
#include "CallTabsViewModel.h"
#include "ConferenceCallController.h"
#include "ConferenceCallEggViewModel.h"
#include "ConferenceParticipantEggViewModel.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "YXPConstants.h"

namespace {

bool isConferenceState(const QString &state)
{
    return state == YXPCallStateConferenceActive || state == YXPCallStateConferenceInactive ||
           state == YXPCallStateConferenceConsult;
}

bool isConferenceKind(CallEggsViewModel::Kind kind)
{
    return kind == CallEggsViewModel::Kind::Conference || kind == CallEggsViewModel::Kind::ConferenceConsultation;
}

} // namespace

CallEggsViewModel::CallEggsViewModel(const CallRecord &call, QObject *parent) : QObject(parent), m_call(call)
{
    m_callType.call = call;
    // The kind starts as Normal, so a window that begins with a conference call counts as entering
    // one and fetches the room's participants.
    updateCallType();
}

CallEggsViewModel::~CallEggsViewModel()
{
    stopObservingConferenceCalls();
}

void CallEggsViewModel::setCall(const CallRecord &call)
{
    m_call = call;
    updateCallType();
}

CallEggViewModel *CallEggsViewModel::defaultCallEggViewModel()
{
    if (!m_defaultCallEggViewModel)
        m_defaultCallEggViewModel = new CallEggViewModel(m_call, this);
    return m_defaultCallEggViewModel;
}

// Made from the window's own call, which need not be the conference leg; callTypeDidChange assigns
// the record in the call position right after.
ConferenceCallEggViewModel *CallEggsViewModel::conferenceCallEggViewModel()
{
    if (!m_conferenceCallEggViewModel)
        m_conferenceCallEggViewModel = new ConferenceCallEggViewModel(m_call, this);
    return m_conferenceCallEggViewModel;
}

CallTabsViewModel *CallEggsViewModel::callTabsViewModel()
{
    if (!m_callTabsViewModel)
        m_callTabsViewModel = new CallTabsViewModel(m_call, this);
    return m_callTabsViewModel;
}

std::optional<CallRecord> CallEggsViewModel::consultationCall() const
{
    CallControllerProtocol *calls = ServiceRegistry::callController();
    const std::optional<CallRecord> referenced = calls ? calls->referencedCall(m_call) : std::nullopt;
    if (!referenced || CallProtocol(*referenced).state() == YXPCallStateHangup)
        return std::nullopt;
    return referenced;
}

// The room's list can hold the user's own leg as well. It is left out by the ID of the passed
// call, which may be the referenced leg and not the window's call.
QList<QVariantMap> CallEggsViewModel::participantCalls(const CallRecord &call) const
{
    ConferenceCallControllerProtocol *conferences = ServiceRegistry::conferenceCallController();
    if (!conferences)
        return {};
    const QString ownID = CallProtocol(call).id();
    QList<QVariantMap> participants;
    for (const QVariantMap &record : conferences->conferenceCalls(call)) {
        const ConferenceCallProtocol participant(record);
        if (participant.id() != ownID && participant.state() != YXPCallStateHangup)
            participants.append(record);
    }
    return participants;
}

// The order of the cases decides. A referenced call in the conference-inactive or
// conference-consult state wins even if the window's own call is in a conference. One in the
// conference-active state does not, so together with an own call that is merely connected it gives
// Consultation.
void CallEggsViewModel::updateCallType()
{
    const std::optional<CallRecord> consultation = consultationCall();
    const QString state = CallProtocol(m_call).state();
    CallType type;
    if (consultation && (CallProtocol(*consultation).state() == YXPCallStateConferenceInactive ||
                         CallProtocol(*consultation).state() == YXPCallStateConferenceConsult)) {
        // The referenced conference leg takes the call position; the window's own call is the consultation.
        type = {Kind::ConferenceConsultation, *consultation, m_call, participantCalls(*consultation)};
    } else if (isConferenceState(state) && consultation) {
        type = {Kind::ConferenceConsultation, m_call, consultation, participantCalls(m_call)};
    } else if (isConferenceState(state)) {
        type = {Kind::Conference, m_call, std::nullopt, participantCalls(m_call)};
    } else if (consultation) {
        type = {Kind::Consultation, m_call, consultation, {}};
    } else {
        type = {Kind::Normal, m_call, std::nullopt, {}};
    }
    setCallType(type);
}

void CallEggsViewModel::setCallType(const CallType &callType)
{
    // Copied before the assignment: callTypeDidChange needs the old kind to tell entering a
    // conference from staying in one.
    const CallType previous = m_callType;
    m_callType = callType;
    callTypeDidChange(previous);
}

void CallEggsViewModel::callTypeDidChange(const CallType &previous)
{
    const CallType &type = m_callType;
    if (isConferenceKind(type.kind)) {
        // The participants of the room in the call position: the window's own call has none in the first row.
        if (!isConferenceKind(previous.kind)) {
            // Fetched on entry only. updateConferenceCalls comes through here too, so without the
            // check every change notification would request the list again.
            if (ConferenceCallControllerProtocol *conferences = ServiceRegistry::conferenceCallController())
                conferences->fetchConferenceCalls(CallProtocol(type.call).conferenceRoomID());
        }
        startObservingConferenceCalls();
    } else {
        stopObservingConferenceCalls();
    }

    QList<QObject *> list;
    switch (type.kind) {
    case Kind::Normal:
        defaultCallEggViewModel()->setCall(type.call);
        callTabsViewModel()->setCall(type.call);
        list = {m_defaultCallEggViewModel, m_callTabsViewModel};
        break;
    case Kind::Consultation: {
        if (!m_consultationCallEggViewModel)
            m_consultationCallEggViewModel = new CallEggViewModel(*type.consultationCall, this);
        defaultCallEggViewModel()->setCall(type.call);
        m_consultationCallEggViewModel->setCall(*type.consultationCall);
        // Called to make sure the model exists, as both branches below use the member directly.
        callTabsViewModel();
        // The tab area sits below the call it works on: the window's own while that is connected,
        // otherwise the consultation partner's, which gives the order call, partner, tabs.
        if (CallProtocol(type.call).state() == YXPCallStateConnected) {
            m_callTabsViewModel->setCall(type.call);
            list = {m_defaultCallEggViewModel, m_callTabsViewModel, m_consultationCallEggViewModel};
        } else {
            m_callTabsViewModel->setCall(*type.consultationCall);
            list = {m_defaultCallEggViewModel, m_consultationCallEggViewModel, m_callTabsViewModel};
        }
        break;
    }
    case Kind::Conference:
    case Kind::ConferenceConsultation: {
        ConferenceCallEggViewModel *conference = conferenceCallEggViewModel();
        conference->setCall(type.call);
        // The room's record of the user's own leg: the unfiltered list, matched by the call's ID.
        std::optional<QVariantMap> ownLeg;
        if (ConferenceCallControllerProtocol *conferences = ServiceRegistry::conferenceCallController()) {
            const QString ownID = CallProtocol(type.call).id();
            for (const QVariantMap &record : conferences->conferenceCalls(type.call)) {
                if (ConferenceCallProtocol(record).id() == ownID) {
                    ownLeg = record;
                    break;
                }
            }
        }
        // Empty when there is no service or the room has no record with this ID; the tile is told
        // so instead of keeping an earlier leg.
        conference->setConferenceCall(ownLeg);
        const QList<QObject *> participants =
            participantEggViewModels(type.conferenceCalls, CallProtocol(type.call).isConferenceAdmin());
        if (type.kind == Kind::Conference) {
            callTabsViewModel()->setCall(type.call);
            list = QList<QObject *>{conference} + participants + QList<QObject *>{m_callTabsViewModel};
        } else {
            if (!m_consultationCallEggViewModel)
                m_consultationCallEggViewModel = new CallEggViewModel(*type.consultationCall, this);
            m_consultationCallEggViewModel->setCall(*type.consultationCall);
            callTabsViewModel()->setCall(*type.consultationCall);
            // The tabs work on the consultation here, so they follow its tile, and the
            // participants come last.
            list = QList<QObject *>{conference, m_consultationCallEggViewModel, m_callTabsViewModel} + participants;
        }
        break;
    }
    }
    setViewModels(list);
}

// Models are matched by index, not by participant. With three cached and two records, the first
// two are refilled and the third stays in the cache; four records later reuse all three and add
// one. When the first participant leaves, model 0 takes the record of the next.
QList<QObject *> CallEggsViewModel::participantEggViewModels(const QList<QVariantMap> &conferenceCalls, bool isAdmin)
{
    const QList<ConferenceParticipantEggViewModel *> cached = m_participantCache;
    QList<QObject *> result;
    for (int i = 0; i < conferenceCalls.size(); ++i) {
        ConferenceParticipantEggViewModel *participant;
        if (i < cached.size()) {
            participant = cached.at(i);
            participant->setConferenceCall(conferenceCalls.at(i));
        } else {
            participant = new ConferenceParticipantEggViewModel(conferenceCalls.at(i), this);
            m_participantCache.append(participant);
        }
        participant->setAdmin(isAdmin);
        result.append(participant);
    }
    return result;
}

void CallEggsViewModel::startObservingConferenceCalls()
{
    // callTypeDidChange runs this on every conference update; a second observer would rebuild the
    // list twice per notification.
    if (m_conferenceCallsObserver)
        return;
    m_conferenceCallsObserver =
        NotificationCenter::defaultCenter()->addObserver(this, ConferenceCallControllerConferenceCallsDidChangeNotification,
                                                         [this](const Notification &) { updateConferenceCalls(); });
}

void CallEggsViewModel::stopObservingConferenceCalls()
{
    if (!m_conferenceCallsObserver)
        return;
    NotificationCenter::defaultCenter()->removeObserver(m_conferenceCallsObserver);
    m_conferenceCallsObserver = 0;
}

void CallEggsViewModel::updateConferenceCalls()
{
    CallType type = m_callType;
    if (!isConferenceKind(type.kind))
        return;
    // Only the participants are read again; kind, call and consultation stay as the last
    // updateCallType left them.
    type.conferenceCalls = participantCalls(type.call);
    setCallType(type);
}

void CallEggsViewModel::setViewModels(const QList<QObject *> &viewModels)
{
    // Stored before the signal, since listeners read the list back through viewModels(). No
    // comparison is made, so an equal list is announced as well.
    m_viewModels = viewModels;
    emit viewModelsChanged();
}
