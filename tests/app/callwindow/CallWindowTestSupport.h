/*
 * Replaces the services that the call windows talk to with objects a test fills by hand. Data goes
 * in through public fields such as list, records and bookings and reaches the windows through the
 * overridden getters. What the windows ask for comes out as lines of text in the requests lists,
 * which tests compare word for word. A recorded request changes none of the answers: after a
 * hangup the call stays in list until the test replaces it. The services have to be registered
 * through StandInCallServices before a window looks them up, and post() is what tells listeners to
 * read again.
 */
#pragma once

#include "CCBSCallController.h"
#include "CallConstants.h"
#include "CallControllerProtocol.h"
#include "CallTestDoubles.h"
#include "CallTestSupport.h"
#include "CallVideoServices.h"
#include "ConferenceCallController.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "YXPConstants.h"

#include <QList>
#include <QObject>
#include <QStringList>

// The softphone as the call model sees it, without a SIP stack: registered as "2001-soft", with the calls the
// server rang on it, recording DTMF, answers and the mute switch.
class StandInSoftphone : public FakeSIPController {
public:
    StandInSoftphone() { name = QStringLiteral("2001-soft"); }
    // The server's call ID rings on the softphone (its INVITE carried it).
    void ring(const QString &serverCallID)
    {
        // Numbers the SIP ID from the current count: the first ring gives "sip-1", the second
        // "sip-2". IDs stay distinct as long as a test only appends to calls.
        calls.append({QStringLiteral("sip-%1").arg(calls.size() + 1), serverCallID, std::nullopt});
    }
};

// The call model as the windows read it, set by the test, recording the requests the windows make.
class StandInCallController : public CallControllerProtocol {
public:
    QList<CallRecord> list;
    QSet<QString> missed;
    QHash<QString, QDateTime> connected;
    // Held by value, so the pointer from sipController() is good for as long as this controller
    // lives.
    StandInSoftphone softphone;
    QStringList requests; // "operation callID [argument]"

    QList<CallRecord> calls() const override { return list; }
    QSet<QString> missedCalls() const override { return missed; }
    std::optional<QString> softPhoneID() const override
    {
        // Both conditions count: a test takes the softphone away by changing the status from 200
        // or by clearing the name.
        if (softphone.status != 200 || !softphone.name)
            return std::nullopt;
        return SoftPhoneIDPrefix + *softphone.name;
    }
    // The method is const, which makes the member const too, while the interface wants a pointer
    // that can be written through; hence the cast.
    SIPCallControlProtocol *sipController() const override { return const_cast<StandInSoftphone *>(&softphone); }
    std::optional<CallRecord> call(const QString &callID) const override
    {
        // The first record with the ID wins and is returned as a copy, so later changes to list do
        // not reach a caller that kept it.
        for (const CallRecord &record : list)
            if (CallProtocol(record).id() == callID)
                return record;
        return std::nullopt;
    }
    std::optional<CallRecord> referencedCall(const CallRecord &record) const override
    {
        const QString reference = CallProtocol(record).referenceOfConsultation();
        // An empty reference is sorted out before the search, so it cannot match a record with an
        // empty ID. A reference to a call that is not in list gives nullopt as well.
        return reference.isEmpty() ? std::nullopt : call(reference);
    }
    std::optional<SoftPhoneCallRecord> sipCall(const CallRecord &record) const override
    {
        // Compares the server's call ID, not the "sip-1" kind: after ring("c1") the record c1
        // finds its softphone call, and a call that did not ring there gets nullopt.
        for (const SoftPhoneCallRecord &sip : softphone.calls)
            if (sip.YXICallID == CallProtocol(record).id())
                return sip;
        return std::nullopt;
    }
    std::optional<QDateTime> connectedDate(const CallRecord &record) const override
    {
        const auto found = connected.constFind(CallProtocol(record).id());
        return found == connected.constEnd() ? std::nullopt : std::optional<QDateTime>(*found);
    }
    void answer(const CallRecord &c) override { log(QStringLiteral("answer"), c); }
    // Leaves no entry in requests, so tests comparing the whole list do not see this call.
    void holdOrHangupActiveSoftPhoneCalls(const std::optional<QString> &) override {}
    // There is no call record yet, so this bypasses log(): the entry is "placeCall 2002", with the
    // number where other entries have the call ID.
    void placeCall(const QString &number) override { requests.append(QStringLiteral("placeCall ") + number); }
    void forward(const CallRecord &c, const QString &to) override { log(QStringLiteral("forward"), c, to); }
    // The call ID still comes first in the entry although the parameters are the other way round;
    // play() does the same, giving "play c1 5".
    void placeConsultationCall(const QString &to, const CallRecord &c) override { log(QStringLiteral("consult"), c, to); }
    void hold(const CallRecord &c) override { log(QStringLiteral("hold"), c); }
    void resume(const CallRecord &c) override { log(QStringLiteral("resume"), c); }
    void hangup(const CallRecord &c) override { log(QStringLiteral("hangup"), c); }
    void transfer(const CallRecord &c, const QString &mailbox) override { log(QStringLiteral("transfer"), c, mailbox); }
    // Logged under its own word, so a test can tell the two transfer overloads apart.
    void transfer(const CallRecord &c) override { log(QStringLiteral("transferConsultation"), c); }
    void transferToConference(const CallRecord &c) override { log(QStringLiteral("transferToConference"), c); }
    void switchPhone(const CallRecord &c) override { log(QStringLiteral("switchPhone"), c); }
    void monitor(const CallRecord &c) override { log(QStringLiteral("monitor"), c); }
    void grabCallFromVoicemailBox(const CallRecord &c) override { log(QStringLiteral("grab"), c); }
    void play(const QString &dtmf, const CallRecord &c) override { log(QStringLiteral("play"), c, dtmf); }
    void addVideo(const CallRecord &c) override { log(QStringLiteral("addVideo"), c); }
    void removeVideo(const CallRecord &c) override { log(QStringLiteral("removeVideo"), c); }

    // Replaces the list and posts the call model's notification.
    void post(const QList<CallRecord> &calls)
    {
        // Set before posting, because listeners read calls() in answer to the notification. Tests
        // also pass list itself to repeat the notification with nothing changed.
        list = calls;
        NotificationCenter::defaultCenter()->post(CallControllerCallsDidChangeNotification);
    }

private:
    void log(const QString &operation, const CallRecord &c, const QString &argument = {})
    {
        // Without an argument the join leaves a space at the end, "hangup c1 ", which trimmed()
        // removes.
        requests.append(QStringList{operation, CallProtocol(c).id(), argument}.join(QLatin1Char(' ')).trimmed());
    }
};

// The conference rooms as the windows read them, recording requests (by participant or room ID).
class StandInConferenceController : public ConferenceCallControllerProtocol {
public:
    QList<QVariantMap> records;
    QStringList requests;

    QList<QVariantMap> conferenceCalls() const override { return records; }
    QList<QVariantMap> conferenceCalls(const CallRecord &call) const override
    {
        const QString room = CallProtocol(call).conferenceRoomID();
        QList<QVariantMap> found;
        // Without this return, a call outside a conference would match records whose room ID is
        // empty.
        if (room.isEmpty())
            return found;
        for (const QVariantMap &record : records)
            if (ConferenceCallProtocol(record).roomID() == room)
                found.append(record);
        return found;
    }
    void fetchConferenceCalls(const QString &roomID) override { requests.append(QStringLiteral("fetch ") + roomID); }
    void hangup(const QString &id) override { requests.append(QStringLiteral("hangup ") + id); }
    void leave(const QString &roomID) override { requests.append(QStringLiteral("leave ") + roomID); }
    void join(const QString &roomID) override { requests.append(QStringLiteral("join ") + roomID); }
    void wantToTalk(const QString &id) override { requests.append(QStringLiteral("wantToTalk ") + id); }
    // The flag is written as a number: muting p1 gives "mute p1 1", unmuting "mute p1 0". In the
    // listen entries 1 means the opposite, that the participant may hear.
    void set(bool isMute, const QString &id) override { requests.append(QStringLiteral("mute %1 %2").arg(id).arg(isMute)); }
    void setCanListen(bool canListen, const QString &id) override
    {
        requests.append(QStringLiteral("listen %1 %2").arg(id).arg(canListen));
    }
    void setAllCanSpeak(const QString &roomID) override { requests.append(QStringLiteral("allCanSpeak ") + roomID); }
    void setAllCanListen(const QString &roomID) override { requests.append(QStringLiteral("allCanListen ") + roomID); }

    // Replaces the records and posts the controller's notification.
    void post(const QList<QVariantMap> &list)
    {
        records = list;
        NotificationCenter::defaultCenter()->post(ConferenceCallControllerConferenceCallsDidChangeNotification);
    }
    // Counts the entries containing "fetch "; none of the other operation words contains it.
    int fetches() const { return int(requests.filter(QStringLiteral("fetch ")).size()); }
};

// Answers from bookings, matched to a call by equal IDs. Requests to book or remove leave bookings
// alone and notify nobody, so a test edits the list itself.
class StandInCCBSController : public CCBSCallControllerProtocol {
public:
    QList<QVariantMap> bookings;
    QStringList requests;
    QList<QVariantMap> ccbsCalls() const override { return bookings; }
    std::optional<QVariantMap> ccbsCall(const CallRecord &call) const override
    {
        for (const QVariantMap &booking : bookings)
            if (CCBSCallProtocol(booking).id() == CallProtocol(call).id())
                return booking;
        return std::nullopt;
    }
    void ccbs(const QString &id) override { requests.append(QStringLiteral("ccbs ") + id); }
    void removeCCBS(const QString &id) override { requests.append(QStringLiteral("removeCCBS ") + id); }
};

// The softphone's video as the test sets it: send() starts sending from a device, or stops, and tells the listeners;
// a call's video goes out while the softphone sends. Records the devices the windows chose.
class StandInVideo : public SoftphoneVideo {
public:
    bool sending = false;
    QList<TVXVideoCaptureDevice> devices;
    std::optional<TVXVideoCaptureDevice> device;
    QList<std::optional<TVXVideoCaptureDevice>> chosen;

    bool isSendingVideo() const override { return sending; }
    QList<TVXVideoCaptureDevice> videoCaptureDevices() const override { return devices; }
    std::optional<TVXVideoCaptureDevice> videoCaptureDevice() const override { return device; }
    // Only notes the choice, nullopt included; videoCaptureDevice() keeps its answer until send()
    // is called.
    void setVideoCaptureDevice(const std::optional<TVXVideoCaptureDevice> &d) override { chosen.append(d); }
    bool isSendingVideo(const QString &) const override { return sending; }
    std::shared_ptr<TVXVideoFrameSink> receivedVideoSink(const QString &) const override { return nullptr; }

    void send(const std::optional<TVXVideoCaptureDevice> &d)
    {
        // Both fields are set before either signal goes out, so a listener to the first one
        // already reads a matching pair. The signals are emitted even when nothing changed.
        sending = d.has_value();
        device = d;
        emit videoCaptureDeviceChanged();
        emit sendingVideoChanged();
    }
};

// The three stand-ins in the service registry for one test.
struct StandInCallServices {
    StandInCallController calls;
    StandInConferenceController conferences;
    StandInCCBSController bookings;
    StandInCallServices()
    {
        // The registry gets the addresses of the members. Declare this object before the windows
        // and models that use it, so that they are built after the registration and destroyed
        // before it ends.
        ServiceRegistry::setCallController(&calls);
        ServiceRegistry::setConferenceCallController(&conferences);
        ServiceRegistry::setCCBSCallController(&bookings);
    }
    ~StandInCallServices()
    {
        // Runs before the members are destroyed, so the registry is not left pointing at them. It
        // clears the entries and does not restore earlier ones: after a second, nested instance
        // goes, the first is no longer registered.
        ServiceRegistry::setCallController(nullptr);
        ServiceRegistry::setConferenceCallController(nullptr);
        ServiceRegistry::setCCBSCallController(nullptr);
    }
};

// A conference-call record of room roomID.
inline QVariantMap participantRecord(const QString &id, const QString &roomID, const QVariantMap &extra = {})
{
    // Works on a copy of extra. The id and roomID parameters overwrite such keys in extra, whereas
    // the state falls back to connected only if extra has none.
    QVariantMap record = extra;
    record.insert(YXPConferenceCallKeyID, id);
    record.insert(YXPConferenceCallKeyRoomID, roomID);
    if (!record.contains(YXPConferenceCallKeyState))
        record.insert(YXPConferenceCallKeyState, YXPCallStateConnected);
    return record;
}
