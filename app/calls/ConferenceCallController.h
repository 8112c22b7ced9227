#pragma once

#include "CallProtocol.h"
#include "YXPDelegates.h"

#include <QObject>

class XMPPYXPModule;

// One participant of a conference room, keyed by YXPConferenceCallKey; missing or mistyped members read neutral.
class ConferenceCallProtocol {
public:
    explicit ConferenceCallProtocol(const QVariantMap &record) : m_record(record) {}
    QString jabberID() const;
    QString state() const;
    bool isMuted() const;
    QString id() const;
    QString avatarHash() const;
    bool isListening() const;
    QString name() const;
    QString number() const;
    QString roomID() const;
    bool isTalking() const;
    bool wantsToSpeak() const;

private:
    QVariantMap m_record;
};

class ConferenceCallControllerProtocol {
public:
    virtual ~ConferenceCallControllerProtocol() = default;
    virtual QList<QVariantMap> conferenceCalls() const = 0;
    virtual QList<QVariantMap> conferenceCalls(const CallRecord &call) const = 0;
    virtual void fetchConferenceCalls(const QString &roomID) = 0;
    virtual void hangup(const QString &conferenceCallID) = 0;
    virtual void leave(const QString &roomID) = 0;
    virtual void join(const QString &roomID) = 0;
    virtual void wantToTalk(const QString &conferenceCallID) = 0;
    virtual void set(bool isMute, const QString &conferenceCallID) = 0;
    virtual void setCanListen(bool canListen, const QString &conferenceCallID) = 0;
    virtual void setAllCanSpeak(const QString &roomID) = 0;
    virtual void setAllCanListen(const QString &roomID) = 0;
};

// The participants of the server's conference rooms, every one received since start, one record per
// participant ID; each merge posts ConferenceCallControllerConferenceCallsDidChangeNotification. Requests
// are sent and forgotten; what they change arrives as conference-call events.
//
// Main thread; the module calls it on its queue and it moves to the main queue (at once when it is already there).
class ConferenceCallController : public QObject, public ConferenceCallControllerProtocol, public YXPConferenceCallEventsDelegate {
    Q_OBJECT
public:
    explicit ConferenceCallController(XMPPYXPModule *yxpModule, QObject *parent = nullptr);
    ~ConferenceCallController() override;

    QList<QVariantMap> conferenceCalls() const override { return m_conferenceCalls; }
    XMPPYXPModule *yxpModule() const { return m_yxpModule; }

    QList<QVariantMap> conferenceCalls(const CallRecord &call) const override;
    void fetchConferenceCalls(const QString &roomID) override;
    void hangup(const QString &conferenceCallID) override;
    void leave(const QString &roomID) override;
    void join(const QString &roomID) override;
    void wantToTalk(const QString &conferenceCallID) override;
    // set(isMute:for:)
    void set(bool isMute, const QString &conferenceCallID) override;
    // set(canListen:for:)
    void setCanListen(bool canListen, const QString &conferenceCallID) override;
    void setAllCanSpeak(const QString &roomID) override;
    void setAllCanListen(const QString &roomID) override;
    void update(const QVariantMap &record);

    void receiveConferenceCallState(const QVariantMap &participant) override;

private:
    QString className() const;

    QList<QVariantMap> m_conferenceCalls;
    XMPPYXPModule *m_yxpModule;
};
