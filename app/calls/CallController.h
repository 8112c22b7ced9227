#pragma once

#include "CallControllerProtocol.h"
#include "YXPDelegates.h"

#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <memory>

class QXmppClient;
class RingToneController;
class Settings;
class XMPPYXPModule;

// The call model: the latest server record of each of the user's calls, on every phone, in the order in which
// each call was first reported, with the softphone match, connected dates and missed calls kept beside it.
// Every change of the list posts CallControllerCallsDidChangeNotification synchronously. The request
// operations (CallControllerRequests.cpp) send and forget; results come back as call events.
//
// Lives on the main thread. The module calls it on its queue; each callback moves to the main queue, at once when
// that is the module queue.
class CallController : public QObject, public CallControllerProtocol, public XMPPYXPModuleDelegate, public YXPCallEventsDelegate {
    Q_OBJECT
public:
    // ringer may be null (no ring tone is played).
    CallController(XMPPYXPModule *yxpModule, SIPCallControlProtocol *sipController, std::unique_ptr<RingerProtocol> ringer = {},
                   QObject *parent = nullptr);
    ~CallController() override;

    // The services reached through the registry; settings default to the standard store.
    void setCurrentUser(PrimaryPhoneProtocol *currentUser) { m_currentUser = currentUser; }
    void setPlaceCall(PlaceCallProtocol *placeCall) { m_placeCall = placeCall; }
    void setUserDefaults(Settings *settings) { m_userDefaults = settings; }

    std::optional<QString> softPhoneID() const override;
    QList<CallRecord> calls() const override { return m_calls; }
    XMPPYXPModule *yxpModule() const { return m_yxpModule; }
    SIPCallControlProtocol *sipController() const override { return m_sipController; }
    RingToneController *ringToneController() const { return m_ringToneController.get(); }

    std::optional<CallRecord> call(const QString &callID) const override;
    std::optional<CallRecord> referencedCall(const CallRecord &call) const override;
    QHash<QString, QString> ringingSipCallIDs() const { return m_ringingSipCallIDs; }
    std::optional<SoftPhoneCallRecord> sipCall(const CallRecord &call) const override;
    void answer(const CallRecord &call) override;
    QHash<QString, QDateTime> connectedDates() const { return m_connectedDates; }
    std::optional<QDateTime> connectedDate(const CallRecord &call) const override;
    QSet<QString> missedCalls() const override { return m_missedCalls; }

    // The merge and its bookkeeping (main thread).
    void update(const CallRecord &record);
    void matchSIPCall(const CallRecord &record);
    void updateConnectedDate(const CallRecord &record);
    void checkMissedCall(const CallRecord &record);
    void handle(const QVariantMap &callChangesIDEvent);
    // The softphone's calls changed: a softphone call that came after its server call's last event is matched now,
    // and the calls are posted as changed when a match is new.
    void sipCallsDidChange();

    // Call requests.
    void holdOrHangupActiveSoftPhoneCalls(const std::optional<QString> &phoneID) override;
    void placeCall(const QString &phoneNumber) override;
    void forward(const CallRecord &call, const QString &destination) override;
    void placeConsultationCall(const QString &destination, const CallRecord &call) override;
    void hold(const CallRecord &call) override;
    void resume(const CallRecord &call) override;
    void hangup(const CallRecord &call) override;
    void transfer(const CallRecord &call, const QString &mailboxID) override;
    void transfer(const CallRecord &consultationCall) override;
    void transferToConference(const CallRecord &consultationCall) override;
    void switchPhone(const CallRecord &call) override;
    void monitor(const CallRecord &call) override;
    void grabCallFromVoicemailBox(const CallRecord &call) override;
    void play(const QString &dtmf, const CallRecord &call) override;
    void addVideo(const CallRecord &call) override;
    void removeVideo(const CallRecord &call) override;

    // Module callbacks.
    void xmppYXPModuleDidLogIn(XMPPYXPModule *module) override;
    void receiveCallState(const QVariantMap &call) override;
    void callChangesIDEvent(const QVariantMap &change) override;
    void xmppStreamDidDisconnect(QObject *sender, const QString &error);

private:
    void setCalls(const QList<CallRecord> &calls);
    // Every known call ends when this stream is lost.
    void watchStream(QXmppClient *client);
    void getCallStates(const QStringList &callIDs);
    void willPlaceCall(const QVariantMap &userInfo);
    QString className() const;
    Settings *userDefaults() const;

    QList<CallRecord> m_calls;
    XMPPYXPModule *m_yxpModule;
    SIPCallControlProtocol *m_sipController;
    std::unique_ptr<RingToneController> m_ringToneController;
    quint64 m_willPlaceCallObserver = 0;
    QHash<QString, QString> m_ringingSipCallIDs;
    QHash<QString, QDateTime> m_connectedDates;
    QSet<QString> m_missedCalls;

    PrimaryPhoneProtocol *m_currentUser = nullptr;
    PlaceCallProtocol *m_placeCall = nullptr;
    Settings *m_userDefaults = nullptr;
    QPointer<QXmppClient> m_watchedStream;
    QList<QMetaObject::Connection> m_streamConnections;
    QString m_streamError = QStringLiteral("nil"); // the stream's last failure, for the trace of its disconnect
};
