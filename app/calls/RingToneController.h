#pragma once

#include "CallServices.h"

#include <QObject>
#include <memory>

class CallControllerProtocol;

// Plays the softphone's ring tone while a call the server reports RINGING is matched to a softphone call; the
// internal tone when every such call is internal; silent while the softphone has an active call. Re-applied on
// every CallControllerCallsDidChangeNotification, synchronously in the posting.
//
// Main thread.
class RingToneController : public QObject {
    Q_OBJECT
public:
    // ringer may be null: the rule still runs, nothing plays.
    RingToneController(CallControllerProtocol *callController, SIPCallControlProtocol *sipController,
                       std::unique_ptr<RingerProtocol> ringer);
    ~RingToneController() override;

    RingerProtocol *ringer() const { return m_ringer.get(); }
    // 0 silent, 1 external tone, 2 internal tone.
    uint ringerState() const;
    void updateRinger();

private:
    CallControllerProtocol *m_callController;
    SIPCallControlProtocol *m_sipController;
    std::unique_ptr<RingerProtocol> m_ringer;
    quint64 m_callsObserver = 0;
};
