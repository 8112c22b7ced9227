#pragma once

#include "CallProtocol.h"
#include "CallServices.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <optional>

// The call model as the views reach it. Main thread.
class CallControllerProtocol {
public:
    virtual ~CallControllerProtocol() = default;

    virtual QList<CallRecord> calls() const = 0;
    virtual QSet<QString> missedCalls() const = 0;
    virtual std::optional<QString> softPhoneID() const = 0;
    // The softphone the call model drives (its mute is the call windows' mute switch).
    virtual SIPCallControlProtocol *sipController() const = 0;

    virtual std::optional<CallRecord> call(const QString &callID) const = 0;
    virtual std::optional<CallRecord> referencedCall(const CallRecord &call) const = 0;
    virtual std::optional<SoftPhoneCallRecord> sipCall(const CallRecord &call) const = 0;
    virtual std::optional<QDateTime> connectedDate(const CallRecord &call) const = 0;
    virtual void answer(const CallRecord &call) = 0;

    virtual void holdOrHangupActiveSoftPhoneCalls(const std::optional<QString> &phoneID) = 0;
    virtual void placeCall(const QString &phoneNumber) = 0;
    virtual void forward(const CallRecord &call, const QString &destination) = 0;
    virtual void placeConsultationCall(const QString &destination, const CallRecord &call) = 0;
    virtual void hold(const CallRecord &call) = 0;
    virtual void resume(const CallRecord &call) = 0;
    virtual void hangup(const CallRecord &call) = 0;
    virtual void transfer(const CallRecord &call, const QString &mailboxID) = 0;
    virtual void transfer(const CallRecord &consultationCall) = 0;
    virtual void transferToConference(const CallRecord &consultationCall) = 0;
    virtual void switchPhone(const CallRecord &call) = 0;
    virtual void monitor(const CallRecord &call) = 0;
    virtual void grabCallFromVoicemailBox(const CallRecord &call) = 0;
    virtual void play(const QString &dtmf, const CallRecord &call) = 0;
    // Starts or stops sending the softphone's video in the call; nothing for a call on another phone.
    virtual void addVideo(const CallRecord &call) = 0;
    virtual void removeVideo(const CallRecord &call) = 0;
};
