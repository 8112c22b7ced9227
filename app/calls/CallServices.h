#pragma once

#include "TVXPhoneNumberTypes.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QObject;

// What call control uses of subsystems built elsewhere (the softphone engine, the ringer, the connection
// manager, call placing), cut to the operations it calls. The real classes adopt these and are handed over by
// the service registry; tests plug in their own.

// The softphone's record of one SIP call.
struct SoftPhoneCallRecord {
    QString ID;                                  // the SIP stack's identifier
    std::optional<QString> YXICallID;            // header X-YXI_CALLID of the incoming INVITE
    std::optional<QString> switchphoneYXICallID; // header X-YXI_SWITCHPHONE_YXI_CALLID
};

// The SIP controller as call control reads and drives it. Main thread.
class SIPCallControlProtocol {
public:
    virtual ~SIPCallControlProtocol() = default;
    virtual std::optional<QString> userName() const = 0;
    // The last registration status code; 200 means registered.
    virtual int accountStatus() const = 0;
    virtual QList<SoftPhoneCallRecord> SIPCalls() const = 0;
    virtual std::optional<SoftPhoneCallRecord> SIPCallWithID(const QString &ID) const = 0;
    // The calls in the invite states connecting or confirmed.
    virtual QList<SoftPhoneCallRecord> activeCalls() const = 0;
    virtual void answerCall(const SoftPhoneCallRecord &call) = 0;
    virtual bool isMute() const = 0;
    virtual void setMute(bool mute) = 0;
    virtual void playDTMF(const QString &digits, const QString &callID) = 0;
    // Starts or stops sending video in the call, later, on the engine's queue.
    virtual void addVideoToCall(const SoftPhoneCallRecord &call) = 0;
    virtual void removeVideoFromCall(const SoftPhoneCallRecord &call) = 0;
    // Runs changed on receiver's thread whenever the softphone's calls, registration or mute may have changed, for
    // as long as receiver lives. A softphone that never changes tells nothing.
    virtual void observe(QObject * /*receiver*/, std::function<void()> /*changed*/) {}
};

// The softphone as call control sees it while no SIP engine is plugged in: not registered, no calls. Also the base
// of stand-ins that override what they need.
class NoSoftphone : public SIPCallControlProtocol {
public:
    std::optional<QString> userName() const override { return std::nullopt; }
    int accountStatus() const override { return 0; }
    QList<SoftPhoneCallRecord> SIPCalls() const override { return {}; }
    std::optional<SoftPhoneCallRecord> SIPCallWithID(const QString &) const override { return std::nullopt; }
    QList<SoftPhoneCallRecord> activeCalls() const override { return {}; }
    void answerCall(const SoftPhoneCallRecord &) override {}
    bool isMute() const override { return false; }
    void setMute(bool) override {}
    void playDTMF(const QString &, const QString &) override {}
    void addVideoToCall(const SoftPhoneCallRecord &) override {}
    void removeVideoFromCall(const SoftPhoneCallRecord &) override {}
};

// The ring-tone player: 0 silent, 1 the external tone, 2 the internal tone; a state equal to the current one
// does nothing.
class RingerProtocol {
public:
    virtual ~RingerProtocol() = default;
    virtual void setState(uint state) = 0;
};

// The logged-in user's primary phone, as the connection manager knows it.
class PrimaryPhoneProtocol {
public:
    virtual ~PrimaryPhoneProtocol() = default;
    virtual std::optional<QString> primaryPhone() const = 0;
};

// The application's only ways to start a call, owned by the call manager window (app/callwindow): dial a number,
// call back the party of a call-list entry, press a function key that dials. Each returns at once. Main thread.
class PlaceCallProtocol {
public:
    virtual ~PlaceCallProtocol() = default;
    virtual void PlaceCall(const QString &number, TVXPhoneNumberSource source, const std::optional<QString> &phoneID) = 0;
    virtual void PlaceCallbackCall(const QString &callListEntryID, const std::optional<QString> &phoneID) = 0;
    virtual void PlaceCallWithFunctionKey(const QString &functionKeyID) = 0;
};

// Posted before every place-call request; user info "phoneID" when a phone was chosen.
inline const QString TVXWillPlaceCallNotification = QStringLiteral("TVXWillPlaceCallNotification");

// A desktop notification as the user-notification centre hands it to its delegates.
struct UserNotification {
    QString title;
    QString informativeText;
    QVariantMap userInfo;
};
