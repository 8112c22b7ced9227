/*
 * Keeps the list of CCBS records in step with the states the module reports, and passes CCBS
 * requests on to it. An incoming state is moved to the main queue, merged by update() and then
 * announced to observers. The two request methods leave the list alone, so their effect shows up
 * only once a new state is reported.
 */
#include "CCBSCallController.h"

#include "CallConstants.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "RecordValues.h"
#include "RequestFailureLog.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QPointer>

using namespace RecordValues;

QString CCBSCallProtocol::ccbsCallState() const
{
    return string(m_record, YXPCCBSCallKeyCCBSCallState, YXPCCBSCallStateInactive);
}

QString CCBSCallProtocol::id() const
{
    return string(m_record, YXPCCBSCallKeyID);
}

CCBSCallController::CCBSCallController(XMPPYXPModule *yxpModule, QObject *parent) : QObject(parent), m_yxpModule(yxpModule)
{
    // Registered with the module's own queue, so callbacks arrive there and must be moved before
    // they touch m_ccbsCalls.
    m_yxpModule->addDelegate(this, m_yxpModule->moduleQueue());
}

CCBSCallController::~CCBSCallController()
{
    m_yxpModule->removeDelegate(this);
}

QString CCBSCallController::className() const
{
    return QString::fromLatin1(metaObject()->className());
}

// Matches on the ID alone; a call without a record gives nullopt, which differs from a record
// whose state is INACTIVE.
std::optional<QVariantMap> CCBSCallController::ccbsCall(const CallRecord &call) const
{
    TVX_LOG_DEBUG("{} ccbsCall(for:) call: {}", className(), describe(call));
    const QString callID = CallProtocol(call).id();
    for (const QVariantMap &record : m_ccbsCalls)
        if (CCBSCallProtocol(record).id() == callID)
            return record;
    return std::nullopt;
}

void CCBSCallController::update(const QVariantMap &record)
{
    replaceOrAppend(m_ccbsCalls, record, YXPCCBSCallKeyID);
    NotificationCenter::defaultCenter()->post(CCBSCallControllerCCBSCallsDidChangeNotification, this);
}

void CCBSCallController::ccbs(const QString &callID)
{
    TVX_LOG_DEBUG("{} ccbs(callID:) callID: {}", className(), callID);
    m_yxpModule->CCBS(callID, logFlagFailure("Error starting or stopping CCBS: ", TVX_REQUEST_SITE));
}

void CCBSCallController::removeCCBS(const QString &callID)
{
    TVX_LOG_DEBUG("{} removeCCBS(callID:) callID: {}", className(), callID);
    m_yxpModule->removeAvailableCCBS(callID, logFailure("Error removing CCBS: ", TVX_REQUEST_SITE));
}

void CCBSCallController::receiveCCBSCallState(const QVariantMap &call)
{
    TVX_LOG_DEBUG("{} receiveCCBSCallState ccbsCallProperties: {}", className(), describe(call));
    // The guard drops the state if the controller is destroyed before the block runs.
    DispatchQueue::main()->runOrAsync([guard = QPointer<CCBSCallController>(this), call] {
        if (guard)
            guard->update(call);
    });
}
