/*
 * Keeps a list of conference participants and sends conference requests through the XMPP module.
 * Fetched records and pushed participant events take the same path: both move to the main queue
 * and end in update(), which merges the record and then posts the change notification. The list is
 * therefore touched on one thread and needs no lock. The other requests do not alter it; their
 * replies are only checked for failure. Nothing here removes an entry, so a participant who has
 * left stays with the last state received.
 */
#include "ConferenceCallController.h"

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

namespace {
const char *flag(bool value)
{
    return value ? "true" : "false";
}
} // namespace

QString ConferenceCallProtocol::jabberID() const
{
    return string(m_record, YXPConferenceCallKeyJabberID);
}
QString ConferenceCallProtocol::state() const
{
    // Falls back to the hangup state instead of an empty string, so a participant without a
    // readable state reads as hung up.
    return string(m_record, YXPConferenceCallKeyState, YXPCallStateHangup);
}
bool ConferenceCallProtocol::isMuted() const
{
    return boolean(m_record, YXPConferenceCallKeyMuted);
}
QString ConferenceCallProtocol::id() const
{
    return string(m_record, YXPConferenceCallKeyID);
}
QString ConferenceCallProtocol::avatarHash() const
{
    return string(m_record, YXPConferenceCallKeyAvatarHash);
}
bool ConferenceCallProtocol::isListening() const
{
    return boolean(m_record, YXPConferenceCallKeyListening);
}
QString ConferenceCallProtocol::name() const
{
    return string(m_record, YXPConferenceCallKeyName);
}
QString ConferenceCallProtocol::number() const
{
    return string(m_record, YXPConferenceCallKeyNumber);
}
QString ConferenceCallProtocol::roomID() const
{
    return string(m_record, YXPConferenceCallKeyRoomID);
}
bool ConferenceCallProtocol::isTalking() const
{
    return boolean(m_record, YXPConferenceCallKeyTalking);
}
bool ConferenceCallProtocol::wantsToSpeak() const
{
    return boolean(m_record, YXPConferenceCallKeyWantToSpeak);
}

ConferenceCallController::ConferenceCallController(XMPPYXPModule *yxpModule, QObject *parent)
    : QObject(parent), m_yxpModule(yxpModule)
{
    // Delegate calls arrive on the module's own queue, which is why receiveConferenceCallState()
    // has to move to the main queue before it touches the list.
    m_yxpModule->addDelegate(this, m_yxpModule->moduleQueue());
}

ConferenceCallController::~ConferenceCallController()
{
    // The module is not owned but is used here, so it must outlive this controller.
    m_yxpModule->removeDelegate(this);
}

QString ConferenceCallController::className() const
{
    // metaObject() is virtual, so a subclass with its own Q_OBJECT logs under its own name.
    return QString::fromLatin1(metaObject()->className());
}

QList<QVariantMap> ConferenceCallController::conferenceCalls(const CallRecord &call) const
{
    const QString roomID = CallProtocol(call).conferenceRoomID();
    QList<QVariantMap> out;
    // An unreadable room ID also reads as empty, so without this exit a call outside a conference
    // would match every participant that has no room ID.
    if (roomID.isEmpty())
        return out;
    for (const QVariantMap &record : m_conferenceCalls)
        if (ConferenceCallProtocol(record).roomID() == roomID)
            out.append(record);
    return out;
}

void ConferenceCallController::fetchConferenceCalls(const QString &roomID)
{
    TVX_LOG_DEBUG("{} fetchConferenceCalls(for:) roomID: {}", className(), roomID);
    // The reply can come after the controller is gone, so the callback holds a QPointer instead of
    // this.
    m_yxpModule->getAllConferenceCallsInRoom(roomID, [guard = QPointer<ConferenceCallController>(this),
                                                      site = TVX_REQUEST_SITE](const QVariant &result, const Error &error) {
        // Success is judged by the type of the result, not by the error, which may be null even
        // here. An empty list is a success that merges nothing and posts nothing.
        if (result.userType() != QMetaType::QVariantList) {
            site.logError("Error getting conference calls in room: {}",
                          error.isNull() ? QStringLiteral("nil") : error.toString());
            return;
        }
        // Merged in its turn among the participant events, as the module read them.
        DispatchQueue::main()->runOrAsync([guard, records = result.toList()] {
            // The guard is tested again for each record, since update() posts a notification and
            // code reacting to it could delete the controller. Elements that are not maps are
            // skipped and the rest still merged. Each merged record posts its own notification, so
            // five participants post five. Known participants absent from the reply are left in
            // the list.
            for (const QVariant &record : records)
                if (guard && record.userType() == QMetaType::QVariantMap)
                    guard->update(record.toMap());
        });
    });
}

void ConferenceCallController::hangup(const QString &conferenceCallID)
{
    TVX_LOG_DEBUG("{} hangup(conference:) conferenceCallID: {}", className(), conferenceCallID);
    // Takes the ID of one participant, whereas leave() and join() take the ID of the room.
    m_yxpModule->hangupConferenceCall(conferenceCallID, logFailure("Error hanging up conference call: ", TVX_REQUEST_SITE));
}

void ConferenceCallController::leave(const QString &roomID)
{
    TVX_LOG_DEBUG("{} leave(conference:) roomID: {}", className(), roomID);
    m_yxpModule->leaveConference(roomID, logFailure("Error leaving conference call: ", TVX_REQUEST_SITE));
}

void ConferenceCallController::join(const QString &roomID)
{
    TVX_LOG_DEBUG("{} join(conference:) roomID: {}", className(), roomID);
    m_yxpModule->joinToConference(roomID, QString(), logFailure("Error joining conference call: ", TVX_REQUEST_SITE));
}

void ConferenceCallController::wantToTalk(const QString &conferenceCallID)
{
    TVX_LOG_DEBUG("{} wantToTalk(to:) conferenceCallID: {}", className(), conferenceCallID);
    m_yxpModule->wantToTalkToConference(conferenceCallID,
                                        logFailure("Error setting want to talk to conference call: ", TVX_REQUEST_SITE));
}

void ConferenceCallController::set(bool isMute, const QString &conferenceCallID)
{
    TVX_LOG_DEBUG("{} set(isMute:for:) isMute: {} conferenceCallID: {}", className(), flag(isMute), conferenceCallID);
    m_yxpModule->muteToConference(conferenceCallID, isMute,
                                  logFailure("Error setting mute in conference call: ", TVX_REQUEST_SITE));
}

void ConferenceCallController::setCanListen(bool canListen, const QString &conferenceCallID)
{
    TVX_LOG_DEBUG("{} set(canListen:for:) canListen: {} conferenceCallID: {}", className(), flag(canListen), conferenceCallID);
    // The flag has the opposite sense to the one in set(): true grants listening here, while true
    // there mutes.
    m_yxpModule->listenToConference(conferenceCallID, canListen,
                                    logFailure("Error setting can listen in conference call: ", TVX_REQUEST_SITE));
}

void ConferenceCallController::setAllCanSpeak(const QString &roomID)
{
    TVX_LOG_DEBUG("{} setAllCanSpeak(in:) roomID: {}", className(), roomID);
    m_yxpModule->allCanSpeakInRoom(roomID, logFailure("Error setting all can speak in conference room: ", TVX_REQUEST_SITE));
}

void ConferenceCallController::setAllCanListen(const QString &roomID)
{
    TVX_LOG_DEBUG("{} setAllCanListen(in:) roomID: {}", className(), roomID);
    m_yxpModule->allHearInRoom(roomID, logFailure("Error setting all can listen in conference room: ", TVX_REQUEST_SITE));
}

void ConferenceCallController::update(const QVariantMap &record)
{
    // The new record replaces the old one whole; members it lacks are not carried over from the
    // earlier record.
    replaceOrAppend(m_conferenceCalls, record, YXPConferenceCallKeyID);
    // Posted after the merge so that observers reading conferenceCalls() see the new record, and
    // posted even when the record equals the one it replaced.
    NotificationCenter::defaultCenter()->post(ConferenceCallControllerConferenceCallsDidChangeNotification, this);
}

void ConferenceCallController::receiveConferenceCallState(const QVariantMap &participant)
{
    TVX_LOG_DEBUG("{} receiveConferenceCallState conferenceCallProperties: {}", className(), describe(participant));
    // The participant is captured by value because the block may run after this method has
    // returned. The guard is tested inside the block, as the controller may be destroyed while it
    // waits in the queue.
    DispatchQueue::main()->runOrAsync([guard = QPointer<ConferenceCallController>(this), participant] {
        if (guard)
            guard->update(participant);
    });
}
