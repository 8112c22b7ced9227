#pragma once

#include "CallProtocol.h"
#include "CallServices.h"
#include "YXPConstants.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <ostream>

// Readable strings in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

// The softphone as the call model sees it, without a SIP stack: registered (or not) under a user name, with the
// calls the server rang on it, recording DTMF, answers and the mute switch.
class StandInSoftphone : public SIPCallControlProtocol {
public:
    std::optional<QString> name = QStringLiteral("2001-soft");
    int status = 200;
    QList<SoftPhoneCallRecord> calls;
    QStringList answered;
    bool mute = false;
    QList<QPair<QString, QString>> dtmf; // digits, SIP call ID

    std::optional<QString> userName() const override { return name; }
    int accountStatus() const override { return status; }
    QList<SoftPhoneCallRecord> SIPCalls() const override { return calls; }
    std::optional<SoftPhoneCallRecord> SIPCallWithID(const QString &ID) const override
    {
        for (const SoftPhoneCallRecord &call : calls)
            if (call.ID == ID)
                return call;
        return std::nullopt;
    }
    QList<SoftPhoneCallRecord> activeCalls() const override { return {}; }
    void answerCall(const SoftPhoneCallRecord &call) override { answered.append(call.ID); }
    bool isMute() const override { return mute; }
    void setMute(bool value) override { mute = value; }
    void playDTMF(const QString &digits, const QString &callID) override { dtmf.append({digits, callID}); }
    // The server's call ID rings on the softphone (its INVITE carried it).
    void ring(const QString &serverCallID)
    {
        calls.append({QStringLiteral("sip-%1").arg(calls.size() + 1), serverCallID, std::nullopt});
    }
};

// A call record with id and state, plus extra members.
inline CallRecord callRecord(const QString &id, const QString &state, const QVariantMap &extra = {})
{
    CallRecord record = extra;
    record.insert(YXPCallKeyID, id);
    record.insert(YXPCallKeyState, state);
    return record;
}
