// The simulated server's telephone: calls on the user's phones, hold and resume, consultation and transfer,
// conference rooms with participants, CCBS bookings, call ID changes; each change pushed as the server's event.
#include "PbxSimulator.h"

#include "YXPConstants.h"

namespace {

using Request = PbxSimulator::Request;
using Reply = PbxSimulator::Reply;

const QString CallStateEvent = QStringLiteral("yxp.v30.events.call.receiveCallState");
const QString CallIDChangeEvent = QStringLiteral("yxp.v30.events.call.callChangesIdEvent");
const QString ParticipantEvent = QStringLiteral("yxp.v30.events.conferencecall.receiveConferenceCallState");
const QString BookingEvent = QStringLiteral("yxp.v30.events.ccbscall.receiveCcbsCallState");

// An absent parameter reads as an empty string, which handlers such as call.accept take as "not
// given".
QString param(const Request &r, int i)
{
    return r.parameters.value(i).toString();
}

// Without an argument the reply is a plain true, the answer of requests that have nothing else to
// return.
Reply reply(const QVariant &v = true)
{
    return {Reply::Value, v, {}, 0};
}

Reply unknown(const QString &what, const QString &id)
{
    return Reply::fault(QStringLiteral("Unknown %1 %2").arg(what, id));
}

} // namespace

// Announces a call's present state, so callers change the call first and push it afterwards. A
// hangup also removes the call from the model: a reference or iterator to the stored call must not
// be used after that.
void PbxSimulator::pushCall(const PbxCall &call)
{
    broadcastEvent(CallStateEvent, call.toRecord());
    emit callChanged(PbxCall(call)); // a copy: a receiver may change the calls
    if (call.state != YXPCallStateHangup)
        return;
    // The server ends its leg to the softphone with the call.
    if (call.id == m_sipCallID) {
        // Cleared before hangUp(), so that a sipCallProgress(Ended) arriving during that call
        // finds no call and does not announce the hangup twice.
        m_sipCallID.clear();
        if (m_sipSide.hangUp)
            m_sipSide.hangUp();
    }
    m_announcedBeforeInvite.remove(call.id);
    m_model.calls.remove(call.id);
}

// Offers the call to the softphone and returns whether an INVITE went out. There is at most one
// SIP call at a time: while m_sipCallID is set, further invitations are refused. The phone must
// have a "SIP/" ID and be marked as a softphone in the model.
bool PbxSimulator::inviteSoftphone(const QString &callID, const QString &phoneID, bool answerAtOnce)
{
    if (!m_sipSide.invite || !m_sipCallID.isEmpty() || !phoneID.startsWith(QLatin1String("SIP/")))
        return false;
    if (std::none_of(m_model.phones.cbegin(), m_model.phones.cend(),
                     [&](const PbxPhone &phone) { return phone.softphone && phone.id == phoneID; }))
        return false;
    // Set before invite(), because sipCallProgress() finds its call through this ID.
    m_sipCallID = callID;
    QMap<QString, QString> headers{{QStringLiteral("X-YXI_CALLID"), callID}};
    if (answerAtOnce)
        headers.insert(QStringLiteral("Call-Info"), QStringLiteral("<sip:127.0.0.1>;answer-after=0"));
    // The user part follows the four characters of "SIP/": SIP/100 is invited as 100. The header
    // carries the call ID, which ties the INVITE to the call announced by event.
    m_sipSide.invite(phoneID.mid(4), headers);
    return true;
}

// Translates what the softphone reports about its SIP call into states of the simulated call.
// Progress without a matching call is ignored.
void PbxSimulator::sipCallProgress(SipProgress progress)
{
    auto found = m_model.calls.find(m_sipCallID);
    // The lookup above needs the ID, so it is cleared only now. It must be empty before the hangup
    // is pushed, or pushCall() would hang up a SIP call that has already ended.
    if (progress == SipProgress::Ended)
        m_sipCallID.clear();
    if (found == m_model.calls.end())
        return;
    switch (progress) {
    case SipProgress::Ringing:
        // The softphone rings: the call is announced as ringing there, unless that was done before the INVITE.
        if (!found->userIsCaller && !m_announcedBeforeInvite.contains(found->id))
            pushCall(*found);
        break;
    case SipProgress::Answered:
        // An outgoing call is not connected yet when the user's own phone answers;
        // scriptRemoteAnswer() connects it later.
        if (found->userIsCaller) {
            // The user's softphone is off hook; now the called party rings.
            found->state = YXPCallStateRingback;
        } else {
            // The call now belongs to the phone that answered, so the others are no longer listed
            // as ringing.
            found->peerNames = QStringList{found->phoneID};
            found->state = YXPCallStateConnected;
            found->connectedAt = QDateTime::currentDateTimeUtc();
        }
        pushCall(*found);
        break;
    case SipProgress::Ended:
        found->state = YXPCallStateHangup;
        pushCall(*found);
        break;
    }
}

// Sends the participant's whole stored record, so changes have to be in the model before this is
// called.
void PbxSimulator::pushParticipant(const QString &participantID)
{
    broadcastEvent(ParticipantEvent, m_model.conferenceParticipants.value(participantID));
}

void PbxSimulator::pushBooking(const QString &callID)
{
    broadcastEvent(BookingEvent, m_model.ccbsBookings.value(callID));
}

// Builds an incoming call and uses up a call number, but neither stores nor announces the call;
// the scripts do that in the order they need. An empty phone list rings all phones, and IDs that
// match no phone in the model are dropped.
PbxCall PbxSimulator::ringingCall(const QString &number, const QStringList &phoneIDs, bool internal)
{
    PbxCall call;
    call.id = QStringLiteral("call-%1").arg(m_model.nextCallNumber++);
    call.state = YXPCallStateRinging;
    for (const PbxPhone &phone : std::as_const(m_model.phones))
        if (phoneIDs.isEmpty() || phoneIDs.contains(phone.id))
            call.peerNames.append(phone.id);
    // The first ringing phone stands for the call, or the primary phone when none matched.
    call.phoneID = call.peerNames.value(0, m_model.primaryPhoneID);
    call.userIsCaller = false;
    call.internal = internal;
    call.callerNumber = number;
    call.calledNumber = m_model.ownNumber();
    call.calledName = m_model.userName();
    call.timestamp = QDateTime::currentDateTimeUtc();
    return call;
}

// Simulates a call coming in, inviting the softphone when one of the ringing phones is one. An
// empty caller name is looked up by number. The returned ID is what the other scripts take to
// continue the call.
QString PbxSimulator::scriptIncomingCall(const QString &number, const QStringList &phoneIDs, bool internal,
                                         const QString &callerName)
{
    PbxCall call = ringingCall(number, phoneIDs, internal);
    call.callerName = callerName.isEmpty() ? m_model.nameOfParty(number) : callerName;
    // A softphone among the ringing phones is announced once its INVITE rings (sipCallProgress).
    QString softphone;
    // The emptiness test comes first so that no second INVITE is attempted once one has gone out.
    for (const QString &phoneID : std::as_const(call.peerNames))
        if (softphone.isEmpty() && inviteSoftphone(call.id, phoneID, false))
            softphone = phoneID;
    if (!softphone.isEmpty())
        call.phoneID = softphone;
    m_model.calls.insert(call.id, call);
    // When the softphone is the only phone, the event waits for its ringing report. With a desk
    // phone ringing as well, the call is announced at once, and again when the softphone rings.
    if (softphone.isEmpty() || call.peerNames.size() > 1)
        pushCall(call);
    return call.id;
}

// Plays the reverse order: the event comes first, and the INVITE follows only when the test calls
// scriptInviteSoftphone() with the returned ID.
QString PbxSimulator::scriptIncomingCallBeforeInvite(const QString &number, const QString &phoneID)
{
    PbxCall call = ringingCall(number, {phoneID}, false);
    m_model.calls.insert(call.id, call);
    // Keeps sipCallProgress() from announcing the call a second time when the softphone rings.
    // pushCall() removes the mark when the call ends.
    m_announcedBeforeInvite.insert(call.id);
    pushCall(call);
    return call.id;
}

// Invites the phone that the call already names. False means that the call is unknown or that
// inviteSoftphone() refused.
bool PbxSimulator::scriptInviteSoftphone(const QString &callID)
{
    const auto found = m_model.calls.constFind(callID);
    return found != m_model.calls.constEnd() && inviteSoftphone(callID, found->phoneID, false);
}

void PbxSimulator::scriptRingOut(const QString &callID)
{
    setCallState(callID, YXPCallStateHangup);
}

// Answers on the given phone, which becomes the only one listed, so the other phones stop ringing.
// The phone is not looked up in the model, and an unknown call is ignored.
void PbxSimulator::scriptAnswer(const QString &callID, const QString &phoneID)
{
    auto found = m_model.calls.find(callID);
    if (found == m_model.calls.end())
        return;
    found->phoneID = phoneID;
    found->peerNames = QStringList{phoneID};
    found->state = YXPCallStateConnected;
    found->connectedAt = QDateTime::currentDateTimeUtc();
    pushCall(*found);
}

void PbxSimulator::scriptRemoteRinging(const QString &callID)
{
    setCallState(callID, YXPCallStateRingback);
}

// The other party picks up. Only the state and the start of the conversation change; the user's
// phone stays as it was.
void PbxSimulator::scriptRemoteAnswer(const QString &callID)
{
    auto found = m_model.calls.find(callID);
    if (found == m_model.calls.end())
        return;
    found->state = YXPCallStateConnected;
    found->connectedAt = QDateTime::currentDateTimeUtc();
    pushCall(*found);
}

void PbxSimulator::scriptRemoteHangup(const QString &callID)
{
    setCallState(callID, YXPCallStateHangup);
}

// Moves the call to its new key and corrects the consultation references to it before anything is
// announced. If call-3 becomes call-9, a consultation that referred to call-3 now refers to
// call-9. Clients get the ID change event alone, without a call state event.
void PbxSimulator::scriptCallIDChange(const QString &callID, const QString &newID)
{
    if (!m_model.calls.contains(callID))
        return;
    PbxCall call = m_model.calls.take(callID);
    call.id = newID;
    m_model.calls.insert(newID, call);
    for (PbxCall &other : m_model.calls)
        if (other.referenceOfConsultation == callID)
            other.referenceOfConsultation = newID;
    broadcastEvent(CallIDChangeEvent, QVariantMap{{YXPCallChangesIDKeyOldID, callID}, {YXPCallChangesIDKeyNewID, newID}});
}

// Adds a participant, or replaces the whole record when the ID exists already, with fresh flags
// and entry time. The user's own leg has to carry the ID of the user's call: the functions that
// end legs recognise it by that.
QString PbxSimulator::scriptConferenceParticipant(const QString &roomID, const QString &name, const QString &number,
                                                  const QString &state, const QString &participantID)
{
    // With two participants stored, the next one is cc-3. Legs that hang up here keep their entry
    // with a new state, so hanging up does not lower the count.
    const QString id =
        participantID.isEmpty() ? QStringLiteral("cc-%1").arg(m_model.conferenceParticipants.size() + 1) : participantID;
    m_model.conferenceParticipants.insert(id, {{YXPConferenceCallKeyID, id},
                                               {YXPConferenceCallKeyRoomID, roomID},
                                               {YXPConferenceCallKeyName, name},
                                               {YXPConferenceCallKeyNumber, number},
                                               {YXPConferenceCallKeyState, state},
                                               {YXPConferenceCallKeyMuted, false},
                                               {YXPConferenceCallKeyListening, true},
                                               {YXPConferenceCallKeyTalking, false},
                                               {YXPConferenceCallKeyWantToSpeak, false},
                                               {YXPConferenceCallKeyAdmin, false},
                                               {YXPConferenceCallKeyEnteredTimestamp, QDateTime::currentDateTimeUtc()}});
    pushParticipant(id);
    return id;
}

// Creates the booking on first use and updates the same entry afterwards, so one call has at most
// one booking.
void PbxSimulator::scriptCCBSBooking(const QString &callID, const QString &state)
{
    QVariantMap &booking = m_model.ccbsBookings[callID];
    booking.insert(YXPCCBSCallKeyID, callID);
    booking.insert(YXPCCBSCallKeyCCBSCallState, state);
    booking.insert(YXPCCBSCallKeyCalledNumber, m_model.calls.value(callID).calledNumber);
    booking.insert(YXPCCBSCallKeyTimestamp, QDateTime::currentDateTimeUtc());
    pushBooking(callID);
}

// Applies any change to a stored call and announces the result once. The change works on the entry
// itself and must not remove the call, because pushCall() uses that entry afterwards.
void PbxSimulator::scriptCall(const QString &callID, const std::function<void(PbxCall &)> &change)
{
    auto found = m_model.calls.find(callID);
    if (found == m_model.calls.end())
        return;
    change(*found);
    pushCall(*found);
}

// A door call is an internal incoming call that also carries a camera address and the tone code.
// It is announced at once and sends no INVITE of its own.
QString PbxSimulator::scriptDoorCall(const QString &number, const QString &camURL, const QString &dtmfCode,
                                     const QStringList &phoneIDs)
{
    PbxCall call = ringingCall(number, phoneIDs, true);
    call.callerName = QStringLiteral("Front Door");
    call.rurerureCamURL = camURL;
    call.rurerureDTMFCode = dtmfCode;
    m_model.calls.insert(call.id, call);
    pushCall(call);
    return call.id;
}

// Places a second call from the user to another party while the first one waits. Without a phone
// ID the consultation uses the phones of the held call. The result is the new call's ID, or an
// empty string when the first call is unknown.
QString PbxSimulator::scriptConsultation(const QString &callID, const QString &number, const QString &phoneID)
{
    auto held = m_model.calls.find(callID);
    if (held == m_model.calls.end())
        return {};
    // The two calls refer to each other while the consultation lasts. The consultation call is announced first:
    // the held call never refers to a call the client has not heard of.
    const QString consultationID = QStringLiteral("call-%1").arg(m_model.nextCallNumber++);
    const bool conferenceLeg = !held->conferenceRoomID.isEmpty();
    // A copy, since inserting and announcing the consultation call may change the container that
    // the iterator points into.
    const PbxCall heldCall = *held;
    PbxCall call;
    call.id = consultationID;
    call.state = YXPCallStateConsult;
    call.phoneID = phoneID.isEmpty() ? heldCall.phoneID : phoneID;
    call.peerNames = phoneID.isEmpty() ? heldCall.peerNames : QStringList{phoneID};
    call.callerNumber = m_model.ownNumber();
    call.callerName = m_model.userName();
    call.calledNumber = number;
    call.calledName = m_model.nameOfParty(number);
    call.referenceOfConsultation = callID;
    call.timestamp = QDateTime::currentDateTimeUtc();
    call.connectedAt = call.timestamp;
    m_model.calls.insert(call.id, call);
    pushCall(call);
    // Looks the held call up again by its ID, so nothing happens if a receiver of the first event
    // has ended it. A call that is in a conference room gets a state of its own instead of being
    // parked.
    scriptCall(callID, [&](PbxCall &waiting) {
        waiting.state = conferenceLeg ? YXPCallStateConferenceConsult : YXPCallStateParked;
        waiting.referenceOfConsultation = consultationID;
    });
    return call.id;
}

// Turns a consultation and its held call into a conference and returns the room ID. The first
// time, a room is made with three legs: the user, the held party and the consulted party. When the
// held call is already in a room, just the consulted party joins it. Nothing happens unless both
// calls exist.
QString PbxSimulator::scriptConference(const QString &consultationCallID, bool admin)
{
    if (!m_model.calls.contains(consultationCallID))
        return {};
    // Copies, because the steps below change the stored calls and end this one.
    const PbxCall consultation = m_model.calls.value(consultationCallID);
    const QString heldID = consultation.referenceOfConsultation;
    if (!m_model.calls.contains(heldID))
        return {};
    const PbxCall held = m_model.calls.value(heldID);
    const bool newRoom = held.conferenceRoomID.isEmpty();
    const QString roomID = newRoom ? QStringLiteral("room-%1").arg(m_model.nextRoomNumber++) : held.conferenceRoomID;
    // The party at the other end is the called one if the user placed the call, and the caller
    // otherwise.
    const auto party = [](const PbxCall &call) {
        return call.userIsCaller ? std::pair(call.calledName, call.calledNumber) : std::pair(call.callerName, call.callerNumber);
    };
    // The room's participants first, so the user's leg finds them when it enters the conference.
    if (newRoom) {
        // The user's leg takes the ID of the held call. This shared ID lets a hangup of the leg
        // end the call too.
        scriptConferenceParticipant(roomID, m_model.userName(), m_model.ownNumber(), YXPCallStateConnected, heldID);
        scriptConferenceParticipant(roomID, party(held).first, party(held).second);
    }
    scriptConferenceParticipant(roomID, party(consultation).first, party(consultation).second);
    // The user's leg is in the room before the consultation call ends, so it never shows held without a consultation.
    scriptCall(heldID, [&](PbxCall &call) {
        call.referenceOfConsultation.clear();
        call.state = YXPCallStateConferenceActive;
        call.conferenceRoomID = roomID;
        call.conferenceAdmin = admin;
    });
    setCallState(consultationCallID, YXPCallStateHangup);
    return roomID;
}

// Hangs up one leg and then checks whether the room is still a conference. With three legs,
// dropping one leaves two talking; dropping another leaves one, which the function drops by
// calling itself.
void PbxSimulator::dropConferenceLeg(const QString &legID)
{
    auto leg = m_model.conferenceParticipants.find(legID);
    // A leg that has hung up already is left alone, so it is not announced twice and the recursion
    // comes to an end.
    if (leg == m_model.conferenceParticipants.end() || leg->value(YXPConferenceCallKeyState).toString() == YXPCallStateHangup)
        return;
    // Copied while the leg is at hand, as it is needed after the events below have gone out.
    const QString roomID = leg->value(YXPConferenceCallKeyRoomID).toString();
    leg->insert(YXPConferenceCallKeyState, YXPCallStateHangup);
    pushParticipant(legID);
    // The user's own leg is a call of the user: it ends with the leg.
    setCallState(legID, YXPCallStateHangup);
    // A room of one is no conference: the server drops the last leg.
    QStringList left;
    for (auto it = m_model.conferenceParticipants.cbegin(); it != m_model.conferenceParticipants.cend(); ++it)
        if (it->value(YXPConferenceCallKeyRoomID).toString() == roomID &&
            it->value(YXPConferenceCallKeyState).toString() != YXPCallStateHangup)
            left.append(it.key());
    if (left.size() == 1)
        dropConferenceLeg(left.first());
}

void PbxSimulator::endConferenceRoom(const QString &roomID)
{
    // The others first, the leader's own leg (and with it the leader's call) last.
    QStringList legs, own;
    // The IDs are collected before any leg changes, so the map is not written to while it is being
    // walked. A leg is the user's own when a call with the same ID exists.
    for (auto it = m_model.conferenceParticipants.cbegin(); it != m_model.conferenceParticipants.cend(); ++it)
        if (it->value(YXPConferenceCallKeyRoomID).toString() == roomID &&
            it->value(YXPConferenceCallKeyState).toString() != YXPCallStateHangup)
            (m_model.calls.contains(it.key()) ? own : legs).append(it.key());
    for (const QString &legID : std::as_const(legs) + own) {
        auto leg = m_model.conferenceParticipants.find(legID);
        leg->insert(YXPConferenceCallKeyState, YXPCallStateHangup);
        pushParticipant(legID);
        setCallState(legID, YXPCallStateHangup);
    }
}

// Overwrites the given fields, keeps the rest and announces the whole record. Setting the state to
// hangup this way neither ends the user's call nor closes a room with one leg left.
void PbxSimulator::scriptParticipant(const QString &participantID, const QVariantMap &changes)
{
    auto found = m_model.conferenceParticipants.find(participantID);
    if (found == m_model.conferenceParticipants.end())
        return;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        found->insert(it.key(), it.value());
    pushParticipant(participantID);
}

// Calls leave the model when they hang up, so an ended call and an unknown one both give the state
// of a default-constructed PbxCall.
QString PbxSimulator::callState(const QString &callID) const
{
    return m_model.calls.value(callID).state;
}

// Registers the telephony requests by method name. Most handlers look up the object named by the
// first parameter, answer with a fault if it is unknown, and otherwise change it, broadcast the
// event and reply. Small factories build the handlers that differ in the change alone.
void PbxSimulator::addCallHandlers()
{
    // A request on one call: the change it makes, or a fault for an unknown call.
    auto onCall = [this](const std::function<void(PbxCall &, const Request &)> &change) {
        // The change is captured by value because the handler is used long after this function's
        // locals are gone.
        return [this, change](const Request &r) {
            auto found = m_model.calls.find(param(r, 0));
            if (found == m_model.calls.end())
                return unknown(QStringLiteral("call"), param(r, 0));
            change(*found, r);
            // The event is broadcast before the reply is returned. After a hangup the entry no
            // longer exists, so nothing may use it from here on.
            pushCall(*found);
            return reply();
        };
    };
    auto connect = [](PbxCall &call) {
        call.state = YXPCallStateConnected;
        // The start time is set just once, so resuming a held call does not restart the length of
        // the conversation.
        if (!call.connectedAt.isValid())
            call.connectedAt = QDateTime::currentDateTimeUtc();
    };
    auto toState = [](const QString &state) { return [state](PbxCall &call, const Request &) { call.state = state; }; };

    // The second parameter may name the answering phone. Without it the first ringing phone
    // answers: with SIP/100 and SIP/200 ringing, the call continues on SIP/100 alone.
    handle(QStringLiteral("call.accept"), onCall([connect](PbxCall &call, const Request &r) {
               if (!param(r, 1).isEmpty())
                   call.peerNames = QStringList{param(r, 1)};
               else if (call.peerNames.size() > 1)
                   call.peerNames = QStringList{call.peerNames.first()};
               call.phoneID = call.peerNames.value(0, call.phoneID);
               connect(call);
           }));
    handle(QStringLiteral("call.hold"), onCall(toState(YXPCallStateParked)));
    handle(QStringLiteral("call.resume"), onCall([connect](PbxCall &call, const Request &) { connect(call); }));
    handle(QStringLiteral("call.hangupCall"), onCall(toState(YXPCallStateHangup)));
    // Recording by the user is switched on and off; only a call in conversation is recorded.
    handle(QStringLiteral("call.monitor"), [this](const Request &r) {
        auto found = m_model.calls.find(param(r, 0));
        if (found == m_model.calls.end())
            return unknown(QStringLiteral("call"), param(r, 0));
        if (found->state != YXPCallStateConnected)
            return Reply::fault(QStringLiteral("Call %1 is not in conversation").arg(found->id));
        found->recorder = !found->recorder;
        pushCall(*found);
        return reply();
    });
    // For the user the call ends here. The target number is stored before the hangup is pushed,
    // since that event is the last one to carry the call.
    handle(QStringLiteral("call.forward"), onCall([](PbxCall &call, const Request &r) {
               call.forwarderNumber = param(r, 1);
               call.state = YXPCallStateHangup;
           }));
    // Here the call is named by the fourth parameter, after the number to call first and the phone
    // second. The reply is the new call's ID.
    handle(QStringLiteral("call.placeConsultationCallWithPhone"), [this](const Request &r) {
        const QString reference = param(r, 3);
        if (!m_model.calls.contains(reference))
            return unknown(QStringLiteral("call"), reference);
        return reply(scriptConsultation(reference, param(r, 0), param(r, 1)));
    });
    // The held call, the consulted party and the user meet in a conference room that the user leads.
    handle(QStringLiteral("call.transferToConferenceConsultationCall"), [this](const Request &r) {
        if (!m_model.calls.contains(param(r, 0)))
            return unknown(QStringLiteral("call"), param(r, 0));
        scriptConference(param(r, 0));
        return reply();
    });
    // The user leaves; the held party and the consulted party go on talking without the user. The held call ends
    // first, so it never shows held without a consultation.
    handle(QStringLiteral("call.transferConsultationCall"), [this](const Request &r) {
        if (!m_model.calls.contains(param(r, 0)))
            return unknown(QStringLiteral("call"), param(r, 0));
        // The reference to the held call has to be read while the consultation call is still in
        // the model, another reason to end that one last.
        setCallState(m_model.calls.value(param(r, 0)).referenceOfConsultation, YXPCallStateHangup);
        setCallState(param(r, 0), YXPCallStateHangup);
        return reply();
    });

    // Conference rooms.
    handle(QStringLiteral("conferencecall.getAllConferenceCallsInRoom"), [this](const Request &r) {
        // Legs that have hung up are listed too, with their state. An unknown room gives an empty
        // list rather than a fault.
        QVariantList participants;
        for (const QVariantMap &p : std::as_const(m_model.conferenceParticipants))
            if (p.value(YXPConferenceCallKeyRoomID).toString() == param(r, 0))
                participants.append(p);
        return reply(participants);
    });
    // Builds a handler that sets one field of a participant to a value computed from the request
    // and announces the record.
    auto onParticipant = [this](const QString &key, const std::function<QVariant(const Request &)> &newValue) {
        return [this, key, newValue](const Request &r) {
            auto found = m_model.conferenceParticipants.find(param(r, 0));
            if (found == m_model.conferenceParticipants.end())
                return unknown(QStringLiteral("conference call"), param(r, 0));
            found->insert(key, newValue(r));
            pushParticipant(found.key());
            return reply();
        };
    };
    // A participant's leg, or the user's own: the user's leg ends the whole room when the user leads it.
    handle(QStringLiteral("conferencecall.hangupCall"), [this](const Request &r) {
        const QString legID = param(r, 0);
        if (!m_model.conferenceParticipants.contains(legID))
            return unknown(QStringLiteral("conference call"), legID);
        // A call with the leg's ID exists only if the leg is the user's own; for other
        // participants just that one leg is dropped.
        const auto own = m_model.calls.constFind(legID);
        if (own != m_model.calls.constEnd() && own->conferenceAdmin && !own->conferenceRoomID.isEmpty())
            endConferenceRoom(own->conferenceRoomID);
        else
            dropConferenceLeg(legID);
        return reply();
    });
    handle(QStringLiteral("conferencecall.muteToConference"),
           onParticipant(YXPConferenceCallKeyMuted, [](const Request &r) { return r.parameters.value(1).toBool(); }));
    handle(QStringLiteral("conferencecall.listenToConference"),
           onParticipant(YXPConferenceCallKeyListening, [](const Request &r) { return r.parameters.value(1).toBool(); }));
    // This request can only raise the wish to speak; its parameters beyond the ID are not read.
    handle(QStringLiteral("conferencecall.wantToTalkToConference"),
           onParticipant(YXPConferenceCallKeyWantToSpeak, [](const Request &) { return true; }));

    // CCBS: a booking for a busy call becomes active; an available one can be removed.
    handle(QStringLiteral("ccbscall.ccbs"), [this](const Request &r) {
        scriptCCBSBooking(param(r, 0), YXPCCBSCallStateActive);
        return reply();
    });
    // Removing sets the booking to inactive and keeps its entry, so clients learn of it through
    // the ordinary booking event.
    handle(QStringLiteral("ccbscall.removeAvailableCcbs"), [this](const Request &r) {
        if (!m_model.ccbsBookings.contains(param(r, 0)))
            return unknown(QStringLiteral("booking"), param(r, 0));
        scriptCCBSBooking(param(r, 0), YXPCCBSCallStateInactive);
        return reply();
    });
}
