#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// A server call record: the map the RPC module decodes from the server's call struct, keyed by YXPCallKey.
using CallRecord = QVariantMap;

// The typed, never-failing reading of a call record. A missing member, or one of another type, reads as the
// neutral value: empty, false, 0, none, or the state HANGUP. A thin view: cheap to make, any thread.
class CallProtocol {
public:
    explicit CallProtocol(const CallRecord &record) : m_record(record) {}

    QString state() const;
    QStringList peerNames() const;
    QString id() const;
    bool isConferenceAdmin() const;
    bool isCaller() const;
    QString jabberID() const;
    QString conferenceRoomID() const;
    QString rurerureCamURL() const;
    bool isInternalCall() const;
    QString callerNumber() const;
    bool isRecorder() const;
    QString callerName() const;
    QString calledName() const;
    QString calledNumber() const;
    QString avatarHash() const;
    bool isRecorded() const;
    QString rurerureDTMFCode() const;
    // Seconds; the member is a string of milliseconds.
    double duration() const;
    QString forwarderCallerIDNumber() const;
    QString referenceOfConsultation() const;
    std::optional<QDateTime> timestamp() const;

    // The far and the own side: the user is the calling side when the call is not parked and isCaller holds.
    QString remotePartyNumber() const;
    QString remotePartyName() const;
    QString localPartyName() const;
    QString localPartyNumber() const;

    // The whole-string millisecond parse of the duration member, in seconds; 0 when it is not a number.
    static double parseDuration(const QString &milliseconds);

private:
    bool userIsCaller() const;

    CallRecord m_record;
};

// The record of the call-ID change event, keyed by YXPCallChangesIDKey.
class CallChangesIDEventProtocol {
public:
    explicit CallChangesIDEventProtocol(const QVariantMap &record) : m_record(record) {}
    QString oldID() const;
    QString newID() const;

private:
    QVariantMap m_record;
};

// An image record of the image requests, keyed by YXPImagePropertiesKey.
class ImagePropertiesProtocol {
public:
    explicit ImagePropertiesProtocol(const QVariantMap &record) : m_record(record) {}
    std::optional<QByteArray> data() const;

private:
    QVariantMap m_record;
};
