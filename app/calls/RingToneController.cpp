/*
 * Picks the ring tone from two sources: the softphone's active calls, and the call list with its
 * matched softphone calls. Each change notification leads to updateRinger(), which works the state
 * out afresh through ringerState() and hands it to the ringer, so no ringing state is carried from
 * one notification to the next.
 */
#include "RingToneController.h"

#include "CallConstants.h"
#include "CallControllerProtocol.h"
#include "NotificationCenter.h"
#include "YXPConstants.h"

#include <QPointer>

RingToneController::RingToneController(CallControllerProtocol *callController, SIPCallControlProtocol *sipController,
                                       std::unique_ptr<RingerProtocol> ringer)
    : m_callController(callController), m_sipController(sipController), m_ringer(std::move(ringer))
{
    m_callsObserver = NotificationCenter::defaultCenter()->addObserver(
        this, CallControllerCallsDidChangeNotification, [guard = QPointer<RingToneController>(this)](const Notification &) {
            if (guard)
                guard->updateRinger();
        });
}

RingToneController::~RingToneController()
{
    NotificationCenter::defaultCenter()->removeObserver(m_callsObserver);
}

uint RingToneController::ringerState() const
{
    if (!m_sipController->activeCalls().isEmpty())
        return 0;
    bool ringing = false;
    bool external = false;
    for (const CallRecord &record : m_callController->calls()) {
        const CallProtocol call(record);
        if (call.state() != YXPCallStateRinging || !m_callController->sipCall(record))
            continue;
        ringing = true;
        // One external call decides the tone: an internal and an external call ringing together
        // give 1, two internal ones give 2.
        external = external || !call.isInternalCall();
    }
    if (!ringing)
        return 0;
    return external ? 1 : 2;
}

void RingToneController::updateRinger()
{
    const uint state = ringerState();
    if (m_ringer)
        m_ringer->setState(state);
}
