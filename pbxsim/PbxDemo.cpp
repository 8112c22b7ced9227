/*
 * Plays the other side of a simulated phone system, so that calls and function keys behave as if
 * people were there. It reacts to the simulator's call changes and incoming requests, and answers
 * them with delayed scripted actions on the same simulator. Along the way it edits the function
 * keys in the simulator's model and broadcasts each changed key. Two sets of call IDs record which
 * calls a colleague started and which already have their far end scheduled; both are cleared at
 * hangup. A map keeps the resting state of every key whose lamp currently shows a call, so that it
 * can be put back afterwards.
 */
#include "PbxDemo.h"

#include "PbxSimulator.h"
#include "YXPConstants.h"

#include "Log.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace {

const QString PressKeyRequest = QStringLiteral("yxp.v30.requests.functionKey.pressKey");
const QStringList RegisterSoftphoneRequests{QStringLiteral("yxp.v30.requests.phone.registerSipPhone"),
                                            QStringLiteral("yxp.v30.requests.phone.registerSipPhoneWithPushNotifications")};
const QString PrimaryPhoneEvent = QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent");
const QString FunctionKeyStateEvent = QStringLiteral("yxp.v30.events.functionKey.receiveFunctionKeyState");

// The upper bound is exclusive: between(0, 3) gives 0, 1 or 2. When high is not above low the
// result is low, so equal limits give a fixed value and bounded() never gets a range of zero or
// less.
int between(int low, int high)
{
    return high > low ? low + int(QRandomGenerator::global()->bounded(high - low)) : low;
}

// The party on the other side of a call of the user.
QString farNumber(const PbxCall &call)
{
    return call.userIsCaller ? call.calledNumber : call.callerNumber;
}

} // namespace

PbxDemo::PbxDemo(PbxSimulator *simulator, const Options &options, QObject *parent)
    : QObject(parent), m_simulator(simulator), m_options(options)
{
    connect(simulator, &PbxSimulator::callChanged, this, &PbxDemo::callChanged);
    connect(simulator, &PbxSimulator::requestReceived, this, &PbxDemo::requestReceived);
    if (options.colleagueCalls) {
        m_colleagueTimer = new QTimer(this);
        // Single shot, because colleagueCall starts the timer again itself with a newly drawn
        // delay.
        m_colleagueTimer->setSingleShot(true);
        connect(m_colleagueTimer, &QTimer::timeout, this, &PbxDemo::colleagueCall);
        scheduleColleagueCall();
    }
}

// Runs a simulator action after a delay, but only if the call is then in the state the action was
// meant for. A call that was answered or ended in the meantime turns the timer into a no-op, so
// nothing has to be cancelled. Only the state at the moment of firing counts, not whether it was
// left and entered again. The ID and state are captured by value because the caller's objects may
// be gone by then, and the QPointer covers a simulator destroyed first.
void PbxDemo::later(int ms, const QString &callID, const QString &whileState, void (PbxSimulator::*change)(const QString &))
{
    QTimer::singleShot(ms, this, [simulator = QPointer<PbxSimulator>(m_simulator), callID, whileState, change] {
        if (simulator && simulator->callState(callID) == whileState)
            (simulator->*change)(callID);
    });
}

void PbxDemo::callChanged(const PbxCall &call)
{
    const QString &state = call.state;
    if (call.userIsCaller && state == YXPCallStateOutgoing) {
        // A call from the softphone goes on once the softphone took its leg (the simulator's SIP side); a desk phone
        // has no SIP side here and picks up by itself.
        const QString callID = call.id;
        // Both conditions are checked when the timer fires, since the softphone may take its leg
        // during the wait.
        QTimer::singleShot(m_options.farEndPicksUpMs, this, [this, callID] {
            if (m_simulator->callState(callID) == YXPCallStateOutgoing && m_simulator->sipCallID() != callID)
                m_simulator->scriptRemoteRinging(callID);
        });
    } else if (call.userIsCaller && state == YXPCallStateRingback && !m_farEndScheduled.contains(call.id)) {
        // Marked before scheduling, so that a repeated signal for the same ringback does not start
        // a second timer.
        m_farEndScheduled.insert(call.id);
        const int key = busyLampKey(call.calledNumber);
        // The resting state is asked for, not the displayed one, because a lamp showing a call
        // hides whether the colleague is offline. A number without a lamp key has index -1 and
        // counts as reachable, so it answers.
        const bool offline =
            key >= 0 && atRest(m_simulator->model().functionKeys.at(key).toMap()).value(YXPFunctionKeyKeyState) ==
                            YXPFunctionKeyStateUnavailable;
        if (offline)
            later(m_options.noAnswerMs, call.id, YXPCallStateRingback, &PbxSimulator::scriptRemoteHangup);
        else
            later(m_options.answerMs, call.id, YXPCallStateRingback, &PbxSimulator::scriptRemoteAnswer);
    } else if (!call.userIsCaller && state == YXPCallStateConnected && m_colleagueCalls.contains(call.id) &&
               !m_farEndScheduled.contains(call.id)) {
        // The same mark keeps a colleague's call that returns to connected, for instance after
        // being parked, from getting a second hangup timer.
        m_farEndScheduled.insert(call.id);
        later(between(m_options.colleagueHangsUpMinMs, m_options.colleagueHangsUpMaxMs), call.id, YXPCallStateConnected,
              &PbxSimulator::scriptRemoteHangup);
    }
    if (state == YXPCallStateHangup) {
        m_farEndScheduled.remove(call.id);
        m_colleagueCalls.remove(call.id);
        // An empty state tells showLamp to put the key back at rest.
        showLamp(farNumber(call), {});
        // After the simulator's push of the call's end.
        QTimer::singleShot(0, this,
                           [this, entry = callListEntry(call)] { m_simulator->addListEntry(QStringLiteral("callList"), entry); });
    } else if (state != YXPCallStateOutgoing) {
        showLamp(farNumber(call), state);
    }
}

// Gives the index of the first lamp key for the number, or -1. An empty number is refused first,
// as it would otherwise match any lamp key without an internal number. The index holds only as
// long as the key list is not rearranged.
int PbxDemo::busyLampKey(const QString &number) const
{
    if (number.isEmpty())
        return -1;
    const QVariantList &keys = m_simulator->model().functionKeys;
    for (int i = 0; i < keys.size(); ++i) {
        const QVariantMap key = keys.at(i).toMap();
        if (key.value(YXPFunctionKeyKeyType).toString() == YXPFunctionKeyTypeBusyLampField &&
            key.value(YXPFunctionKeyKeyInternalPhoneNumber).toString() == number)
            return i;
    }
    return -1;
}

// Turns a call state into what the colleague's lamp key shows, stores it in the model and pushes
// it if the key changed. Numbers without a lamp key are ignored.
void PbxDemo::showLamp(const QString &number, const QString &callState)
{
    const int index = busyLampKey(number);
    if (index < 0)
        return;
    PbxModel &model = m_simulator->model();
    QVariantMap key = model.functionKeys.at(index).toMap();
    const QString keyID = key.value(YXPFunctionKeyKeyID).toString();
    // Taken before the key is altered. When a call goes from ringback to connected, this returns
    // the state saved at ringback, so the flashing lamp is not mistaken for the resting state.
    const QVariantMap rest = atRest(key);
    // An offline colleague's phone shows nothing of a call.
    if (rest.value(YXPFunctionKeyKeyState).toString() == YXPFunctionKeyStateUnavailable)
        return;
    QString lamp, telephony, callInfo;
    if (callState == YXPCallStateRingback) {
        // The colleague's phone rings with the user's call.
        lamp = YXPFunctionKeyStateFlashy;
        telephony = YXPTelephonyStateRinging;
        callInfo = YXPCallInfoStateRinging;
    } else if (callState == YXPCallStateParked) {
        lamp = YXPFunctionKeyStateActive;
        telephony = YXPTelephonyStateActive;
        callInfo = YXPCallInfoStateOnHold;
    } else if (!callState.isEmpty()) {
        // Talking with the user, or calling the user.
        lamp = YXPFunctionKeyStateActive;
        telephony = YXPTelephonyStateActive;
        callInfo = YXPCallInfoStateActive;
    }
    if (lamp.isEmpty()) {
        // Back at rest; the key keeps what else changed meanwhile (an edit of its name or place).
        for (auto it = rest.begin(); it != rest.end(); ++it)
            key.insert(it.key(), it.value());
        // Dropping the saved state lets the next call save whatever the key shows by then.
        m_keysAtRest.remove(keyID);
        model.functionKeyCallInfo.remove(keyID);
    } else {
        m_keysAtRest.insert(keyID, rest);
        key.insert(YXPFunctionKeyKeyState, lamp);
        // Only the telephony entry is replaced; the other entries of the user state stay as they
        // are.
        QVariantMap userState = key.value(YXPFunctionKeyKeyUserState).toMap();
        userState.insert(YXPUserStateKeyTelephonyState, telephony);
        key.insert(YXPFunctionKeyKeyUserState, userState);
        model.functionKeyCallInfo.insert(keyID, QVariantList{QVariantMap{{YXPCallInfoKeyNumber, model.ownNumber()},
                                                                         {YXPCallInfoKeyDescription, model.userName()},
                                                                         {YXPCallInfoKeyState, callInfo},
                                                                         {YXPCallInfoKeyDuration, 0}}});
    }
    // An unchanged key causes no event. An incoming call, for example, lights the lamp the same
    // way when ringing and when connected, so only the first of the two is pushed. The call info
    // above is stored in either case.
    if (model.functionKeys.at(index).toMap() == key)
        return;
    model.functionKeys[index] = key;
    pushKey(index);
}

// Returns the two fields that a call overwrites, from the saved copy while a call is shown and
// otherwise from the key itself.
QVariantMap PbxDemo::atRest(const QVariantMap &key) const
{
    const auto found = m_keysAtRest.constFind(key.value(YXPFunctionKeyKeyID).toString());
    if (found != m_keysAtRest.constEnd())
        return *found;
    return {{YXPFunctionKeyKeyState, key.value(YXPFunctionKeyKeyState)},
            {YXPFunctionKeyKeyUserState, key.value(YXPFunctionKeyKeyUserState)}};
}

// Builds the entry from the call as it is at hangup; callChanged keeps the result by value until
// it is added to the list.
QVariantMap PbxDemo::callListEntry(const PbxCall &call) const
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Cut to whole seconds in UTC; a call without a valid timestamp starts now.
    const QDateTime start =
        QDateTime::fromSecsSinceEpoch((call.timestamp.isValid() ? call.timestamp : now).toSecsSinceEpoch(), Qt::UTC);
    const QString number = farNumber(call);
    QString name = call.userIsCaller ? call.calledName : call.callerName;
    if (name.isEmpty())
        name = m_simulator->model().nameOfParty(number);
    QString chatID;
    // The chat ID belongs to the caller, so it is filled only when the far party called and has a
    // lamp key.
    if (const int key = busyLampKey(number); key >= 0 && !call.userIsCaller)
        chatID = m_simulator->model().functionKeys.at(key).toMap().value(YXPFunctionKeyKeyChatID).toString();
    // Duration counts from the connection, not from the start: 10 seconds of ringing and 30 of
    // talking give 30. A call that never connected has duration 0 and counts as missed, in either
    // direction.
    return {
        {YXPCallListEntryKeyID, QStringLiteral("cl-") + call.id},
        {YXPCallListEntryKeyCallerNumber, call.callerNumber},
        {YXPCallListEntryKeyCalledNumber, call.calledNumber},
        {YXPCallListEntryKeyCallDescription, name},
        {YXPCallListEntryKeyStartTime, start},
        {YXPCallListEntryKeyDuration, call.connectedAt.isValid() ? int(call.connectedAt.secsTo(now)) : 0},
        {YXPCallListEntryKeyDirection, call.userIsCaller ? YXPCallListEntryDirectionOutbound : YXPCallListEntryDirectionInbound},
        {YXPCallListEntryKeyResult, call.connectedAt.isValid() ? YXPCallListEntryResultAnswered : YXPCallListEntryResultMissed},
        {YXPCallListEntryKeyGroupID, QString()},
        {YXPCallListEntryKeyCallerJabberID, chatID}};
}

void PbxDemo::pushKey(int index)
{
    m_simulator->broadcastEvent(FunctionKeyStateEvent, m_simulator->model().functionKeys.at(index));
}

void PbxDemo::requestReceived(const QString &method)
{
    if (RegisterSoftphoneRequests.contains(method)) {
        // The demo user has no desk phone: the softphone becomes the phone calls are placed from.
        QTimer::singleShot(0, this, [this] { usePhone(dialingPhone()); });
        return;
    }
    if (method != PressKeyRequest)
        return;
    // The signal carries only the method name, so sender and parameters are read from the newest
    // recorded request. This relies on the simulator recording a request before it emits the
    // signal. Senders without a session are ignored.
    const QList<PbxSimulator::Request> requests = m_simulator->requests();
    if (requests.isEmpty() || !m_simulator->sessions().contains(requests.last().from))
        return;
    // After the simulator's answer to the press.
    const QString keyID = requests.last().parameters.value(0).toString();
    QTimer::singleShot(0, this, [this, keyID] { pressKey(keyID); });
}

// Dials for lamp and quick dial keys that have a number, and toggles do-not-disturb and forwarding
// keys. The key is looked up by ID only now, since the list may have changed since the request; an
// unknown ID does nothing.
void PbxDemo::pressKey(const QString &keyID)
{
    QVariantList &keys = m_simulator->model().functionKeys;
    for (int i = 0; i < keys.size(); ++i) {
        QVariantMap key = keys.at(i).toMap();
        if (key.value(YXPFunctionKeyKeyID).toString() != keyID)
            continue;
        const QString type = key.value(YXPFunctionKeyKeyType).toString();
        QString number;
        // The phone number stands in only when the internal number is missing from the key
        // altogether, not when it is present but empty.
        if (type == YXPFunctionKeyTypeBusyLampField)
            number = key.value(YXPFunctionKeyKeyInternalPhoneNumber, key.value(YXPFunctionKeyKeyPhoneNumber)).toString();
        else if (type == YXPFunctionKeyTypeQuickDial)
            number = key.value(YXPFunctionKeyKeyPhoneNumber).toString();
        if (!number.isEmpty()) {
            TVX_LOG_INFO("Demo: function key {} dials {}", keyID, number);
            m_simulator->placeCall(number, dialingPhone());
        } else if (type == YXPFunctionKeyTypeDoNotDisturb || type == YXPFunctionKeyTypeForwardCallUnconditional) {
            const bool active = key.value(YXPFunctionKeyKeyState).toString() == YXPFunctionKeyStateActive;
            key.insert(YXPFunctionKeyKeyState, active ? YXPFunctionKeyStateInactive : YXPFunctionKeyStateActive);
            // The map is a copy, so it must be written back before pushKey, which reads the key
            // from the model.
            keys[i] = key;
            pushKey(i);
        }
        return;
    }
}

// Registering again with the same phone broadcasts nothing.
void PbxDemo::usePhone(const QString &phoneID)
{
    PbxModel &model = m_simulator->model();
    if (model.primaryPhoneID == phoneID)
        return;
    model.primaryPhoneID = phoneID;
    m_simulator->broadcastEvent(PrimaryPhoneEvent, phoneID);
}

// The first softphone wins; without one, calls are placed from the primary phone.
QString PbxDemo::dialingPhone() const
{
    const PbxModel &model = m_simulator->model();
    for (const PbxPhone &phone : model.phones)
        if (phone.softphone)
            return phone.id;
    return model.primaryPhoneID;
}

void PbxDemo::scheduleColleagueCall()
{
    m_colleagueTimer->start(between(m_options.colleagueCallMinMs, m_options.colleagueCallMaxMs));
}

void PbxDemo::colleagueCall()
{
    // Started again before any early return, as otherwise one skipped round would end the
    // colleagues' calls for good.
    scheduleColleagueCall();
    // One call at a time: not while the user is on the phone.
    if (!m_simulator->model().calls.isEmpty() || !m_simulator->sipCallID().isEmpty() || m_simulator->sessions().isEmpty())
        return;
    // Judged by the resting state, and only keys with an internal number qualify, because that
    // number becomes the caller's.
    QList<QVariantMap> idle;
    for (const QVariant &k : std::as_const(m_simulator->model().functionKeys)) {
        const QVariantMap key = k.toMap();
        if (key.value(YXPFunctionKeyKeyType).toString() == YXPFunctionKeyTypeBusyLampField &&
            atRest(key).value(YXPFunctionKeyKeyState).toString() == YXPFunctionKeyStateInactive &&
            !key.value(YXPFunctionKeyKeyInternalPhoneNumber).toString().isEmpty())
            idle.append(key);
    }
    if (idle.isEmpty())
        return;
    // The exclusive upper bound keeps the index valid: three idle colleagues give 0 to 2.
    const QVariantMap colleague = idle.at(between(0, int(idle.size())));
    const QString number = colleague.value(YXPFunctionKeyKeyInternalPhoneNumber).toString();
    TVX_LOG_INFO("Demo: {} ({}) calls", colleague.value(YXPFunctionKeyKeyName).toString(), number);
    const QString callID = m_simulator->scriptIncomingCall(number, {}, true, colleague.value(YXPFunctionKeyKeyName).toString());
    // Remembered so that callChanged lets the colleague hang up some time after the user answers.
    m_colleagueCalls.insert(callID);
    later(m_options.noAnswerMs, callID, YXPCallStateRinging, &PbxSimulator::scriptRingOut);
    // If callChanged has already lit this lamp, the repetition changes nothing and pushes no
    // event.
    showLamp(number, YXPCallStateRinging);
}
