/*
 * Replaces the telephony neighbours of the call controllers with objects a test can set and read.
 * Input goes in through public fields, which the overridden getters hand back unchanged; the
 * commands a controller gives are appended to lists in call order, so a test can check both what
 * was asked and when. Changing a field of the softphone double tells nobody: a test calls
 * changed() afterwards to make the registered handlers run.
 */
#pragma once

#include "CallServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

// Stand-ins for the softphone engine, the ringer, the connection manager and call placing, whose real
// classes belong to other subsystems.
class FakeSIPController : public SIPCallControlProtocol {
public:
    std::optional<QString> name;
    int status = 200;
    QList<SoftPhoneCallRecord> calls;
    // Independent of the calls list: SIPCallWithID() searches only calls, so a test that needs a
    // call to be both findable and active fills both lists.
    QList<SoftPhoneCallRecord> active;
    QStringList answered; // SIP call IDs
    bool mute = false;
    QList<QPair<QString, QString>> dtmf; // digits, SIP call ID
    QStringList video;                   // "add <SIP call ID>", "remove <SIP call ID>"

    std::optional<QString> userName() const override { return name; }
    int accountStatus() const override { return status; }
    QList<SoftPhoneCallRecord> SIPCalls() const override { return calls; }
    std::optional<SoftPhoneCallRecord> SIPCallWithID(const QString &ID) const override
    {
        // The first match wins; an ID that is not in the list gives an empty optional.
        for (const SoftPhoneCallRecord &c : calls)
            if (c.ID == ID)
                return c;
        return std::nullopt;
    }
    QList<SoftPhoneCallRecord> activeCalls() const override { return active; }
    void answerCall(const SoftPhoneCallRecord &call) override { answered.append(call.ID); }
    bool isMute() const override { return mute; }
    void setMute(bool value) override { mute = value; }
    void playDTMF(const QString &digits, const QString &callID) override { dtmf.append({digits, callID}); }
    void addVideoToCall(const SoftPhoneCallRecord &call) override { video.append(QStringLiteral("add ") + call.ID); }
    void removeVideoFromCall(const SoftPhoneCallRecord &call) override { video.append(QStringLiteral("remove ") + call.ID); }
    void observe(QObject *receiver, std::function<void()> handler) override { observers.append({receiver, std::move(handler)}); }
    // Tells the observers that the calls, the registration or the mute changed.
    void changed() const
    {
        // Walks a copy of the list, so a handler that registers another observer does not disturb
        // the loop. Receivers destroyed since they registered are skipped.
        for (const auto &[receiver, handler] : QList(observers))
            if (receiver)
                handler();
    }

    // The QPointer turns null when its receiver is destroyed; the entry itself stays in the list.
    QList<QPair<QPointer<QObject>, std::function<void()>>> observers;
};

class RecordingRinger : public RingerProtocol {
public:
    QList<uint> states;
    void setState(uint state) override { states.append(state); }
    // Gives 0 both before the first setState() and after a setState(0); the states list tells the
    // two apart.
    uint current() const { return states.isEmpty() ? 0 : states.last(); }
};

class FakePrimaryPhone : public PrimaryPhoneProtocol {
public:
    std::optional<QString> phone;
    std::optional<QString> primaryPhone() const override { return phone; }
};

class RecordingPlaceCall : public PlaceCallProtocol {
public:
    struct Placed {
        QString number;
        TVXPhoneNumberSource source;
        std::optional<QString> phoneID;
    };
    QList<Placed> placed;
    void PlaceCall(const QString &number, TVXPhoneNumberSource source, const std::optional<QString> &phoneID) override
    {
        placed.append({number, source, phoneID});
    }
    void PlaceCallbackCall(const QString &, const std::optional<QString> &) override {}
    void PlaceCallWithFunctionKey(const QString &) override {}
};
