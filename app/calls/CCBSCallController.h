#pragma once

#include "CallProtocol.h"
#include "YXPDelegates.h"

#include <QObject>
#include <optional>

class XMPPYXPModule;

// One CCBS booking, keyed by YXPCCBSCallKey; its ID is the server ID of the call it belongs to.
class CCBSCallProtocol {
public:
    explicit CCBSCallProtocol(const QVariantMap &record) : m_record(record) {}
    // ACTIVE, AVAILABLE or INACTIVE; INACTIVE when missing or not a string.
    QString ccbsCallState() const;
    QString id() const;

private:
    QVariantMap m_record;
};

class CCBSCallControllerProtocol {
public:
    virtual ~CCBSCallControllerProtocol() = default;
    virtual QList<QVariantMap> ccbsCalls() const = 0;
    virtual std::optional<QVariantMap> ccbsCall(const CallRecord &call) const = 0;
    virtual void ccbs(const QString &callID) = 0;
    virtual void removeCCBS(const QString &callID) = 0;
};

// The user's CCBS bookings, every one reported since creation, one record per ID; each merge posts
// CCBSCallControllerCCBSCallsDidChangeNotification. Requests are sent and forgotten.
//
// Main thread; the module calls it on its queue and it moves to the main queue (at once when it is already there).
class CCBSCallController : public QObject, public CCBSCallControllerProtocol, public YXPCCBSCallEventsDelegate {
    Q_OBJECT
public:
    explicit CCBSCallController(XMPPYXPModule *yxpModule, QObject *parent = nullptr);
    ~CCBSCallController() override;

    QList<QVariantMap> ccbsCalls() const override { return m_ccbsCalls; }
    XMPPYXPModule *yxpModule() const { return m_yxpModule; }

    std::optional<QVariantMap> ccbsCall(const CallRecord &call) const override;
    void update(const QVariantMap &record);
    void ccbs(const QString &callID) override;
    void removeCCBS(const QString &callID) override;

    void receiveCCBSCallState(const QVariantMap &call) override;

private:
    QString className() const;

    QList<QVariantMap> m_ccbsCalls;
    XMPPYXPModule *m_yxpModule;
};
