// The call requests of CallController: sent and forgotten; failures reach the log only.
#include "CallConstants.h"
#include "CallController.h"
#include "Log.h"
#include "RecordValues.h"
#include "RequestFailureLog.h"
#include "Settings.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

using RecordValues::describe;

namespace {

// What freeing the softphone does with one of its calls.
enum class SoftPhoneAction { None, Hold, LeaveConference, Hangup };

// Chooses how to free the softphone from a call by its state. Calls that can be taken up again are
// held, while those still being set up or only reaching a service are hung up.
SoftPhoneAction softPhoneAction(const CallProtocol &call)
{
    const QString state = call.state();
    if (state == YXPCallStateConnected || state == YXPCallStateConsult)
        return SoftPhoneAction::Hold;
    // Only an administrator leaves an active conference; for other participants nothing is sent.
    if (state == YXPCallStateConferenceActive)
        return call.isConferenceAdmin() ? SoftPhoneAction::LeaveConference : SoftPhoneAction::None;
    if (state == YXPCallStateOutgoing || state == YXPCallStateRingback || state == YXPCallStateLoginLogout ||
        state == YXPCallStateVoicemailMain || state == YXPCallStateConferenceConsult)
        return SoftPhoneAction::Hangup;
    // Hung up only when the user is the caller; on the other side of a linked voicemail call it is
    // left running.
    if (state == YXPCallStateVoicemailLinked)
        return call.isCaller() ? SoftPhoneAction::Hangup : SoftPhoneAction::None;
    // Ringing, inactive-conference and hung-up calls, and states not named above, end here and are
    // not touched.
    return SoftPhoneAction::None;
}

} // namespace

// Frees the softphone for another call, and does so only if that call will use it. Nothing is sent
// while SIP is switched off, the softphone has no user name, or the target is another phone. The
// requests are not waited for; the new states arrive later as call events.
void CallController::holdOrHangupActiveSoftPhoneCalls(const std::optional<QString> &phoneID)
{
    if (!userDefaults()->boolForKey(SIPEnabledKey))
        return;
    const std::optional<QString> userName = m_sipController->userName();
    if (!userName)
        return;
    std::optional<QString> target = phoneID;
    // Without an explicit phone the user's primary phone is assumed. If there is none either, the
    // next test ends the method.
    if (!target && m_currentUser)
        target = m_currentUser->primaryPhone();
    // With user name "42" only the target "SIP/42" goes on; "SIP/7" returns here, because a call
    // on another phone does not compete with the softphone.
    if (!target || *target != SoftPhoneIDPrefix + *userName)
        return;
    // Loops over a copy, so a change to m_calls while requests are being sent cannot disturb the
    // iteration.
    const QList<CallRecord> calls = m_calls;
    for (const CallRecord &record : calls) {
        const CallProtocol call(record);
        // The list covers the user's calls on every phone; those that do not name the softphone
        // among their peers are left alone.
        if (!call.peerNames().contains(*target))
            continue;
        switch (softPhoneAction(call)) {
        case SoftPhoneAction::None:
            break;
        case SoftPhoneAction::Hold:
            m_yxpModule->hold(call.id(), logFailure("Error holding call: ", TVX_REQUEST_SITE));
            break;
        case SoftPhoneAction::LeaveConference:
            // The request names the conference room.
            m_yxpModule->leaveConference(call.conferenceRoomID(), logFailure("Error leaving conference: ", TVX_REQUEST_SITE));
            break;
        case SoftPhoneAction::Hangup:
            m_yxpModule->hangupCall(call.id(), logFlagFailure("Error hanging up call: ", TVX_REQUEST_SITE));
            break;
        }
    }
}

// Hands the number to the object given to setPlaceCall() and sends nothing to the module itself.
// Until that object is set, the request is only traced. Freeing the softphone is not done here but
// in willPlaceCall(), when TVXWillPlaceCallNotification is posted.
void CallController::placeCall(const QString &phoneNumber)
{
    TVX_LOG_DEBUG("{} placeCall(phoneNumber:) phoneNumber: {}", className(), phoneNumber);
    if (m_placeCall)
        m_placeCall->PlaceCall(phoneNumber, TVXPhoneNumberSourceServer, std::nullopt);
}

void CallController::forward(const CallRecord &call, const QString &destination)
{
    TVX_LOG_DEBUG("{} forward(call:to:) call: {} destination: {}", className(), describe(call), destination);
    m_yxpModule->forward(CallProtocol(call).id(), destination, logFailure("Error forwarding call: ", TVX_REQUEST_SITE));
}

// The ID of the existing call goes along with the destination, so the server can tie the
// consultation to it. Unlike resume(), this sends no separate hold request beforehand.
void CallController::placeConsultationCall(const QString &destination, const CallRecord &call)
{
    TVX_LOG_DEBUG("{} placeConsultationCall(to:with:) destination: {} call: {}", className(), destination, describe(call));
    m_yxpModule->placeConsultationCall(destination, QString(), QString(), CallProtocol(call).id(),
                                       [site = TVX_REQUEST_SITE](const QVariant &, const Error &error) {
                                           if (!error.isNull())
                                               site.logError("Error placing consultation call: {}", error);
                                       });
}

void CallController::hold(const CallRecord &call)
{
    TVX_LOG_DEBUG("{} hold(call:) call: {}", className(), describe(call));
    m_yxpModule->hold(CallProtocol(call).id(), logFailure("Error holding call: ", TVX_REQUEST_SITE));
}

// The softphone's active calls are dealt with first, so that the resumed call does not join
// another one there. This has an effect only when the primary phone is the softphone, since no
// phone ID is given.
void CallController::resume(const CallRecord &call)
{
    TVX_LOG_DEBUG("{} resume(call:) call: {}", className(), describe(call));
    holdOrHangupActiveSoftPhoneCalls(std::nullopt);
    m_yxpModule->resume(CallProtocol(call).id(), QString(), logFailure("Error resuming call: ", TVX_REQUEST_SITE));
}

// The local record is not changed here; it becomes a hangup when the server reports it and
// update() merges that state.
void CallController::hangup(const CallRecord &call)
{
    TVX_LOG_DEBUG("{} hangup(call:) call: {}", className(), describe(call));
    m_yxpModule->hangupCall(CallProtocol(call).id(), logFlagFailure("Error hanging up call: ", TVX_REQUEST_SITE));
}

void CallController::transfer(const CallRecord &call, const QString &mailboxID)
{
    TVX_LOG_DEBUG("{} transfer(call:to:) call: {} mailboxID: {}", className(), describe(call), mailboxID);
    m_yxpModule->transferCall(CallProtocol(call).id(), mailboxID,
                              logFailure("Error transfering call to mailbox: ", TVX_REQUEST_SITE));
}

// Takes the consultation call itself, not the call it refers to; only its ID is sent. The other
// overload needs a mailbox ID and works on an ordinary call.
void CallController::transfer(const CallRecord &consultationCall)
{
    TVX_LOG_DEBUG("{} transfer(consultationCall:) consultationCall: {}", className(), describe(consultationCall));
    m_yxpModule->transferConsultationCall(CallProtocol(consultationCall).id(),
                                          logFailure("Error transfering consultation call: ", TVX_REQUEST_SITE));
}

void CallController::transferToConference(const CallRecord &consultationCall)
{
    TVX_LOG_DEBUG("{} transferToConference(consultationCall:) consultationCall: {}", className(), describe(consultationCall));
    m_yxpModule->transferToConferenceConsultationCall(
        CallProtocol(consultationCall).id(), logFailure("Error transfering consultation call to conference: ", TVX_REQUEST_SITE));
}

void CallController::switchPhone(const CallRecord &call)
{
    TVX_LOG_DEBUG("{} switchPhone(for:) call: {}", className(), describe(call));
    m_yxpModule->switchPhone(CallProtocol(call).id(), logFailure("Error switching phone: ", TVX_REQUEST_SITE));
}

void CallController::monitor(const CallRecord &call)
{
    TVX_LOG_DEBUG("{} monitor(call:) call: {}", className(), describe(call));
    m_yxpModule->monitor(CallProtocol(call).id(), logFailure("Error toggling monitor: ", TVX_REQUEST_SITE));
}

// Grabbing brings a live call to the user, so the softphone is freed first, as in resume() and
// under the same conditions.
void CallController::grabCallFromVoicemailBox(const CallRecord &call)
{
    TVX_LOG_DEBUG("{} grabCallFromVoicemailBox call: {}", className(), describe(call));
    holdOrHangupActiveSoftPhoneCalls(std::nullopt);
    m_yxpModule->grabVoicemailBoxCaller(CallProtocol(call).id(), QString(),
                                        logFailure("Error grabbing call from voicemail box: ", TVX_REQUEST_SITE));
}

void CallController::play(const QString &dtmf, const CallRecord &call)
{
    TVX_LOG_DEBUG("{} play(dtmf:in:) dtmf: {} call: {}", className(), dtmf, describe(call));
    // For a call matched to the softphone the tones go out there, addressed by the softphone's own
    // call ID. Otherwise the server is asked to play them, addressed by the server's call ID.
    if (const std::optional<SoftPhoneCallRecord> softPhoneCall = sipCall(call)) {
        m_sipController->playDTMF(dtmf, softPhoneCall->ID);
        return;
    }
    m_yxpModule->playDTMFInCall(CallProtocol(call).id(), dtmf, logFailure("", TVX_REQUEST_SITE));
}

// Video exists only on the softphone, so unlike play() there is no request to the server: an
// unmatched call is traced and otherwise ignored.
void CallController::addVideo(const CallRecord &call)
{
    TVX_LOG_DEBUG("{} addVideo(to:) {}", className(), describe(call));
    if (const std::optional<SoftPhoneCallRecord> softPhoneCall = sipCall(call))
        m_sipController->addVideoToCall(*softPhoneCall);
}

void CallController::removeVideo(const CallRecord &call)
{
    TVX_LOG_DEBUG("{} removeVideo(from:) {}", className(), describe(call));
    // The softphone call is looked up afresh instead of being remembered from addVideo(), so a
    // call that has been renamed or matched again in between is still found.
    if (const std::optional<SoftPhoneCallRecord> softPhoneCall = sipCall(call))
        m_sipController->removeVideoFromCall(*softPhoneCall);
}
