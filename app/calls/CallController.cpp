/*
 * Keeps the user's calls in step with server events and the softphone, and announces each change.
 * Events from the module are moved to the main queue, where update() merges a record and handle()
 * renames one; both end in setCalls(), which posts the notification. Softphone matches, connected
 * dates and missed-call marks sit in side tables keyed by call ID, brought up to date before the
 * post so that observers read a consistent picture. A login fetches call states that return
 * through the same update(), while a disconnect marks the known calls as hung up.
 */
#include "CallController.h"

#include "CallConstants.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "RecordValues.h"
#include "RequestFailureLog.h"
#include "RingToneController.h"
#include "Settings.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QPointer>
#include <QXmppClient.h>

namespace {

// States that give a call its connected date. The set is wider than YXPCallStateConnected because
// a call may first be seen in a consultation, a conference or the voicemail menu.
bool isConnectedState(const QString &state)
{
    static const QSet<QString> states{YXPCallStateConnected,        YXPCallStateConsult,           YXPCallStateLoginLogout,
                                      YXPCallStateConferenceActive, YXPCallStateConferenceConsult, YXPCallStateConferenceInactive,
                                      YXPCallStateVoicemailMain};
    return states.contains(state);
}

// What the trace of a disconnect names as its error.
QString streamErrorDescription(QXmppClient *client, QXmppClient::Error error)
{
    // A socket failure has the library's own text, a stream error only the number of its
    // condition. Other errors trace as "nil", the same text as a disconnect with no reported
    // failure.
    switch (error) {
    case QXmppClient::SocketError:
        return client->socketErrorString();
    case QXmppClient::KeepAliveError:
        return QStringLiteral("the server stopped answering");
    case QXmppClient::XmppStreamError:
        return QStringLiteral("stream error condition %1").arg(int(client->xmppStreamError()));
    default:
        return QStringLiteral("nil");
    }
}

int indexOfCall(const QList<CallRecord> &calls, const QString &callID)
{
    for (int i = 0; i < calls.size(); ++i)
        if (CallProtocol(calls.at(i)).id() == callID)
            return i;
    return -1;
}

} // namespace

// Neither yxpModule nor sipController may be null; CallControlServices passes a NoSoftphone object
// when there is no softphone. The module must outlive the controller, since the destructor still
// calls it.
CallController::CallController(XMPPYXPModule *yxpModule, SIPCallControlProtocol *sipController,
                               std::unique_ptr<RingerProtocol> ringer, QObject *parent)
    : QObject(parent), m_yxpModule(yxpModule), m_sipController(sipController)
{
    m_ringToneController = std::make_unique<RingToneController>(this, sipController, std::move(ringer));
    m_yxpModule->addDelegate(this, m_yxpModule->moduleQueue());
    // The module belongs to its stream's client once activated; a module activated later is watched from its login.
    watchStream(qobject_cast<QXmppClient *>(m_yxpModule->parent()));
    m_willPlaceCallObserver = NotificationCenter::defaultCenter()->addObserver(
        this, TVXWillPlaceCallNotification, [guard = QPointer<CallController>(this)](const Notification &notification) {
            if (guard)
                guard->willPlaceCall(notification.userInfo);
        });
    m_sipController->observe(this, [this] { sipCallsDidChange(); });
}

CallController::~CallController()
{
    // Cut before the members go: the stream handlers write m_streamError, and the QObject base
    // would drop these connections only after that string is destroyed.
    for (const auto &connection : std::as_const(m_streamConnections))
        disconnect(connection);
    m_yxpModule->removeDelegate(this);
    NotificationCenter::defaultCenter()->removeObserver(m_willPlaceCallObserver);
}

QString CallController::className() const
{
    return QString::fromLatin1(metaObject()->className());
}

Settings *CallController::userDefaults() const
{
    return m_userDefaults ? m_userDefaults : Settings::standard();
}

// The softphone has an ID only while its account status is 200 and it has a user name. User name
// "42" gives "SIP/42", the form that phone IDs are compared with.
std::optional<QString> CallController::softPhoneID() const
{
    const std::optional<QString> userName = m_sipController->userName();
    if (m_sipController->accountStatus() != 200 || !userName)
        return std::nullopt;
    return SoftPhoneIDPrefix + *userName;
}

// Assigns before posting, because observers run inside post() and read the list through calls().
// Side tables must therefore be updated before this is called.
void CallController::setCalls(const QList<CallRecord> &calls)
{
    m_calls = calls;
    NotificationCenter::defaultCenter()->post(CallControllerCallsDidChangeNotification, this);
}

std::optional<CallRecord> CallController::call(const QString &callID) const
{
    const int index = indexOfCall(m_calls, callID);
    if (index < 0)
        return std::nullopt;
    return m_calls.at(index);
}

// Finds the call that a consultation call refers to; nullopt when the record has no reference or
// the referenced call is not in the list.
std::optional<CallRecord> CallController::referencedCall(const CallRecord &record) const
{
    const QString reference = CallProtocol(record).referenceOfConsultation();
    if (reference.isEmpty())
        return std::nullopt;
    return call(reference);
}

// Goes through the match stored by matchSIPCall() and then asks the softphone for its present
// record, so callers get current data rather than a copy from the time of the match.
std::optional<SoftPhoneCallRecord> CallController::sipCall(const CallRecord &record) const
{
    const auto found = m_ringingSipCallIDs.constFind(CallProtocol(record).id());
    if (found == m_ringingSipCallIDs.constEnd())
        return std::nullopt;
    return m_sipController->SIPCallWithID(*found);
}

std::optional<QDateTime> CallController::connectedDate(const CallRecord &record) const
{
    const auto found = m_connectedDates.constFind(CallProtocol(record).id());
    if (found == m_connectedDates.constEnd())
        return std::nullopt;
    return *found;
}

// A call matched to the softphone is answered there directly; any other is accepted through the
// server.
void CallController::answer(const CallRecord &record)
{
    if (const std::optional<SoftPhoneCallRecord> softPhoneCall = sipCall(record)) {
        m_sipController->answerCall(*softPhoneCall);
        return;
    }
    m_yxpModule->accept(CallProtocol(record).id(), QString(), logFailure("Error accepting call: ", TVX_REQUEST_SITE));
}

// The order matters: checkMissedCall() compares the new record with the one still in m_calls, so
// the list is replaced last. The match and the date are stored first because setCalls() notifies
// observers at once.
void CallController::update(const CallRecord &record)
{
    matchSIPCall(record);
    updateConnectedDate(record);
    checkMissedCall(record);
    QList<CallRecord> calls = m_calls;
    const int index = indexOfCall(calls, CallProtocol(record).id());
    // The new record replaces the old one whole, without merging fields, and in place, so a call
    // keeps its position.
    if (index >= 0)
        calls[index] = record;
    else
        calls.append(record);
    setCalls(calls);
}

// Links a server call to the softphone call that carries its ID in a header. Without a match an
// earlier link stays as it was.
void CallController::matchSIPCall(const CallRecord &record)
{
    const QString callID = CallProtocol(record).id();
    const QList<SoftPhoneCallRecord> sipCalls = m_sipController->SIPCalls();
    // The pointer returned points into sipCalls, so it is valid only while that local list lives.
    auto matches = [&](std::optional<QString> SoftPhoneCallRecord::*header) -> const SoftPhoneCallRecord * {
        for (const SoftPhoneCallRecord &sipCall : sipCalls)
            if ((sipCall.*header).has_value() && *(sipCall.*header) == callID)
                return &sipCall;
        return nullptr;
    };
    // YXICallID is tried across all softphone calls before switchphoneYXICallID is considered, so
    // a direct match wins whatever the order of the calls.
    const SoftPhoneCallRecord *found = matches(&SoftPhoneCallRecord::YXICallID);
    if (!found)
        found = matches(&SoftPhoneCallRecord::switchphoneYXICallID);
    if (found)
        m_ringingSipCallIDs.insert(callID, found->ID);
}

void CallController::sipCallsDidChange()
{
    const QHash<QString, QString> before = m_ringingSipCallIDs;
    for (const CallRecord &record : std::as_const(m_calls))
        matchSIPCall(record);
    // The records themselves are unchanged, but sipCall() now answers differently, so observers
    // are told. Without a new match nothing is posted.
    if (m_ringingSipCallIDs != before)
        setCalls(m_calls);
}

void CallController::updateConnectedDate(const CallRecord &record)
{
    const CallProtocol call(record);
    const QString callID = call.id();
    // The first date is kept, so later events, such as a return from a consultation, do not shift
    // the start of the call.
    if (m_connectedDates.contains(callID) || !isConnectedState(call.state()))
        return;
    // The start is counted back from now by the reported duration in seconds: 90 gives a date
    // 90000 ms ago, which is right also for a call first seen midway.
    m_connectedDates.insert(callID, QDateTime::currentDateTimeUtc().addMSecs(-qint64(call.duration() * 1000)));
}

// Looks for a known call that goes straight from ringing to hangup. Must run before the list takes
// the new record, as the previous state is read from m_calls.
void CallController::checkMissedCall(const CallRecord &record)
{
    const CallProtocol call(record);
    const int index = indexOfCall(m_calls, call.id());
    // A call reported for the first time has no earlier state, so it can be neither missed nor
    // cleared here.
    if (index < 0)
        return;
    // Being connected clears a mark set earlier under the same ID.
    if (call.state() == YXPCallStateConnected) {
        m_missedCalls.remove(call.id());
        return;
    }
    const bool missed = CallProtocol(m_calls.at(index)).state() == YXPCallStateRinging && call.state() == YXPCallStateHangup &&
                        call.forwarderCallerIDNumber().isEmpty() && call.forwarderCallerIDNumber() != call.calledNumber();
    if (!missed)
        return;
    TVX_LOG_DEBUG("{} checkMissedCall missed call: {}", className(), call.id());
    m_missedCalls.insert(call.id());
    // Posted before the list changes: calls() still holds the ringing record at this moment, so
    // the hung-up one travels in the user info.
    NotificationCenter::defaultCenter()->post(CallControllerMissedCallNotification, this,
                                              {{CallControllerNotificationUserInfoKeyCall, record}});
}

// Renames a call in place, keeping its other fields and its position. Both IDs are required, since
// an empty one could not be matched or looked up later.
void CallController::handle(const QVariantMap &callChangesIDEvent)
{
    const CallChangesIDEventProtocol event(callChangesIDEvent);
    const QString oldID = event.oldID();
    const QString newID = event.newID();
    if (oldID.isEmpty() || newID.isEmpty()) {
        TVX_LOG_ERROR("Invalid call ID changes event: {}", RecordValues::describe(callChangesIDEvent));
        return;
    }
    QList<CallRecord> calls;
    for (const CallRecord &record : std::as_const(m_calls)) {
        const CallProtocol call(record);
        // A finished record already under the new ID gives way to the renamed call. With A ringing
        // and B hung up, a change from A to B leaves one record, B ringing.
        if (call.id() == newID && call.state() == YXPCallStateHangup)
            continue;
        if (call.id() == oldID) {
            CallRecord renamed = record;
            renamed.insert(YXPCallKeyID, newID);
            calls.append(renamed);
        } else {
            calls.append(record);
        }
    }
    // The missed-call mark and the softphone match follow the call to its new ID.
    if (m_missedCalls.remove(oldID))
        m_missedCalls.insert(newID);
    if (m_ringingSipCallIDs.contains(oldID))
        m_ringingSipCallIDs.insert(newID, m_ringingSipCallIDs.take(oldID));
    setCalls(calls);
}

void CallController::watchStream(QXmppClient *client)
{
    // The same client is not connected twice, which would run the disconnect handler twice. A null
    // client leaves the present connections alone.
    if (!client || m_watchedStream == client)
        return;
    for (const auto &connection : std::as_const(m_streamConnections))
        disconnect(connection);
    m_watchedStream = client;
    // The library reports a failure before the disconnect it causes.
    m_streamConnections = {
        connect(client, &QXmppClient::error, this,
                [this, client](QXmppClient::Error error) { m_streamError = streamErrorDescription(client, error); }),
        connect(client, &QXmppClient::disconnected, this,
                [this, client] { xmppStreamDidDisconnect(client, std::exchange(m_streamError, QStringLiteral("nil"))); }),
    };
}

// Refreshes the call states after a login. With the launch setting off only calls already in the
// list are asked for; with it on the server's list of IDs is fetched first, which also brings in
// calls not yet known.
void CallController::xmppYXPModuleDidLogIn(XMPPYXPModule *module)
{
    TVX_LOG_DEBUG("{} xmppYXPModuleDidLogIn yxpModule: {}", className(), module->metaObject()->className());
    // The known IDs are read on the main queue, which owns the list.
    DispatchQueue::main()->runOrAsync(
        [guard = QPointer<CallController>(this), module = QPointer<XMPPYXPModule>(module), site = TVX_REQUEST_SITE] {
            if (!guard || !module)
                return;
            guard->watchStream(qobject_cast<QXmppClient *>(module->parent()));
            if (!guard->userDefaults()->boolForKey(OpenCallManagerForCallsOnLaunchKey)) {
                QStringList ids;
                for (const CallRecord &record : std::as_const(guard->m_calls))
                    ids.append(CallProtocol(record).id());
                guard->getCallStates(ids);
                return;
            }
            // The controller may be gone when the answer comes, so the error is logged through
            // site and the guard is tested before use. Entries that are not strings are skipped.
            module->getCallIDs([guard, site](const QVariant &result, const Error &error) {
                if (!error.isNull()) {
                    site.logError("Error getting call IDs: {}", error);
                    return;
                }
                if (!guard)
                    return;
                QStringList ids;
                for (const QVariant &id : result.toList())
                    if (id.userType() == QMetaType::QString)
                        ids.append(id.toString());
                guard->getCallStates(ids);
            });
        });
}

// Sends one request per ID; the answers are merged independently, so one failure does not hold up
// the others. An empty list sends nothing.
void CallController::getCallStates(const QStringList &callIDs)
{
    for (const QString &callID : callIDs) {
        m_yxpModule->getCallState(callID, [guard = QPointer<CallController>(this),
                                           site = TVX_REQUEST_SITE](const QVariant &result, const Error &error) {
            // Tests the result's type rather than the error, so an answer without a record is
            // logged too, even when no error came with it.
            if (result.userType() != QMetaType::QVariantMap) {
                site.logError("Error getting call state: {}", error.isNull() ? QStringLiteral("nil") : error.toString());
                return;
            }
            // Merged in its turn among the call events, as the module read them.
            DispatchQueue::main()->runOrAsync([guard, record = result.toMap()] {
                if (guard)
                    guard->update(record);
            });
        });
    }
}

void CallController::receiveCallState(const QVariantMap &call)
{
    TVX_LOG_DEBUG("{} receiveCallState callState: {}", className(), RecordValues::describe(call));
    DispatchQueue::main()->runOrAsync([guard = QPointer<CallController>(this), call] {
        if (guard)
            guard->update(call);
    });
}

void CallController::callChangesIDEvent(const QVariantMap &change)
{
    TVX_LOG_DEBUG("{} callChangesIDEvent callIDChangesEvent: {}", className(), RecordValues::describe(change));
    DispatchQueue::main()->runOrAsync([guard = QPointer<CallController>(this), change] {
        if (guard)
            guard->handle(change);
    });
}

void CallController::xmppStreamDidDisconnect(QObject *sender, const QString &error)
{
    TVX_LOG_DEBUG("{} xmppStreamDidDisconnect(_:withError:) sender: {} error: {}", className(),
                  sender ? sender->metaObject()->className() : "nil", error);
    // Queued even when already on the main queue, so the list is not changed inside the stream's
    // signal.
    DispatchQueue::main()->async([guard = QPointer<CallController>(this)] {
        if (!guard)
            return;
        QList<CallRecord> calls = guard->m_calls;
        // Sets the state directly instead of going through update(), so a call that was ringing
        // when the stream dropped is not reported as missed.
        for (CallRecord &record : calls)
            record.insert(YXPCallKeyState, YXPCallStateHangup);
        guard->setCalls(calls);
    });
}

// Frees the softphone before a new call is placed. A phone ID that is absent or not a string stays
// nullopt, and the primary phone is then assumed.
void CallController::willPlaceCall(const QVariantMap &userInfo)
{
    std::optional<QString> phoneID;
    const auto found = userInfo.constFind(WillPlaceCallPhoneIDKey);
    if (found != userInfo.constEnd() && found->userType() == QMetaType::QString)
        phoneID = found->toString();
    holdOrHangupActiveSoftPhoneCalls(phoneID);
    // A mute left over from an earlier call would otherwise carry into the new one.
    if (m_sipController->isMute())
        m_sipController->setMute(false);
}
