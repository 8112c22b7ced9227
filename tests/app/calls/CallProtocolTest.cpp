/*
 * Checks how the record wrappers for calls, ID changes, images, conference participants and CCBS
 * turn loosely typed maps into typed values. Each test fills a map, wraps it and compares what the
 * getters return. The shared rule is that a value of the expected type passes through, while a
 * missing or mistyped one reads as a neutral value (hangup or inactive state, empty text or list,
 * false, 0, no timestamp) and is not converted. Duration differs in that it is sent as text in
 * milliseconds and read in seconds. The remote and local party getters combine several members, so
 * they get a table of their own.
 */
#include "CallProtocol.h"
#include "CCBSCallController.h"
#include "ConferenceCallController.h"
#include "YXPConstants.h"

#include <QDateTime>
#include <gtest/gtest.h>

TEST(CallProtocol, EmptyRecordReadsNeutralValues)
{
    // With no members at all, the state still has to be a usable one, and hangup is the value
    // callers get, so an unknown call is treated as over.
    const CallRecord empty;
    const CallProtocol call(empty);
    EXPECT_EQ(call.state(), YXPCallStateHangup);
    EXPECT_TRUE(call.peerNames().isEmpty());
    for (const QString &value :
         {call.id(), call.jabberID(), call.conferenceRoomID(), call.rurerureCamURL(), call.callerNumber(), call.callerName(),
          call.calledName(), call.calledNumber(), call.avatarHash(), call.rurerureDTMFCode(), call.forwarderCallerIDNumber(),
          call.referenceOfConsultation(), call.remotePartyNumber(), call.remotePartyName(), call.localPartyName(),
          call.localPartyNumber()})
        EXPECT_TRUE(value.isEmpty());
    for (bool value : {call.isConferenceAdmin(), call.isCaller(), call.isInternalCall(), call.isRecorder(), call.isRecorded()})
        EXPECT_FALSE(value);
    EXPECT_EQ(call.duration(), 0);
    // The timestamp is tested for presence, unlike the duration, where a missing value and a real
    // 0 read the same.
    EXPECT_FALSE(call.timestamp());
}

TEST(CallProtocol, MistypedMembersReadNeutral)
{
    // Every value here could be converted by QVariant but has the wrong type: the text "true" is
    // not a bool, 1 is not a bool, 17 is not an ID and the ISO text is not parsed as a date. The
    // number 1500 gives duration 0 because only text is accepted there. One element that is not a
    // string, the 3, empties the whole list of peer names.
    const CallRecord record{{YXPCallKeyState, 5},
                            {YXPCallKeyCaller, QStringLiteral("true")},
                            {YXPCallKeyID, 17},
                            {YXPCallKeyPeerNames, QVariantList{QStringLiteral("SIP/alice"), 3}},
                            {YXPCallKeyDuration, 1500},
                            {YXPCallKeyTimestamp, QStringLiteral("2026-01-01T00:00:00Z")},
                            {QStringLiteral("internalCall"), 1},
                            {YXPCallKeyRecorded, QVariantList{}}};
    const CallProtocol call(record);
    EXPECT_EQ(call.state(), YXPCallStateHangup);
    EXPECT_FALSE(call.isCaller());
    EXPECT_TRUE(call.id().isEmpty());
    EXPECT_TRUE(call.peerNames().isEmpty());
    EXPECT_EQ(call.duration(), 0);
    EXPECT_FALSE(call.timestamp());
    EXPECT_FALSE(call.isInternalCall());
    EXPECT_FALSE(call.isRecorded());
}

TEST(CallProtocol, TypedMembersReadAsSent)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // A state that is text but matches no known constant is handed on as it is. Only a value that
    // is not text falls back to hangup, so the code using the state has to cope with names it does
    // not know.
    const CallRecord record{{YXPCallKeyState, QStringLiteral("SOMETHING_NEW")},
                            {YXPCallKeyPeerNames, QVariantList{QStringLiteral("SIP/alice"), QStringLiteral("SIP/2001")}},
                            {YXPCallKeyID, QStringLiteral("c1")},
                            {QStringLiteral("internalCall"), true},
                            {YXPCallKeyRecorder, true},
                            {YXPCallKeyTimestamp, when}};
    const CallProtocol call(record);
    EXPECT_EQ(call.state(), QStringLiteral("SOMETHING_NEW"));
    EXPECT_NE(call.state(), YXPCallStateHangup);
    EXPECT_EQ(call.peerNames(), (QStringList{QStringLiteral("SIP/alice"), QStringLiteral("SIP/2001")}));
    EXPECT_EQ(call.id(), QStringLiteral("c1"));
    EXPECT_TRUE(call.isInternalCall());
    EXPECT_TRUE(call.isRecorder());
    EXPECT_EQ(call.timestamp(), when);
}

TEST(CallProtocol, DurationParsesWholeMillisecondStrings)
{
    // The whole text must be a number: "2.5e3" is 2500 ms and gives 2.5, and "0x10" is 16 ms and
    // gives 0.016. A blank at either end, a unit such as "ms", or a foreign character in the
    // middle makes the result 0, with no partial reading of the leading digits. Negative values
    // keep their sign.
    const struct {
        const char *text;
        double seconds;
    } cases[] = {{"1500", 1.5}, {"0", 0}, {"-250", -0.25},   {"2.5e3", 2.5}, {"0x10", 0.016}, {" 1500", 0}, {"1500 ", 0},
                 {"1500ms", 0}, {"", 0},  {"15\u00e900", 0}, {"1\t5", 0},    {"abc", 0},      {"65000", 65}};
    for (const auto &c : cases) {
        const CallRecord record{{YXPCallKeyDuration, QString::fromUtf8(c.text)}};
        EXPECT_DOUBLE_EQ(CallProtocol(record).duration(), c.seconds) << c.text;
    }
}

TEST(CallProtocol, PartyRule)
{
    const CallRecord base{{YXPCallKeyCallerNumber, QStringLiteral("100")},
                          {YXPCallKeyCallerName, QStringLiteral("Caller")},
                          {YXPCallKeyCalledNumber, QStringLiteral("200")},
                          {YXPCallKeyCalledName, QStringLiteral("Called")}};
    // The user counts as the calling side only if the caller member is a real true and the call is
    // not parked. Then the remote party is the called one, 200; in the other rows it is the
    // caller, 100. The parked row swaps the sides although caller is true, and the text "true"
    // counts as false.
    const struct {
        QString state;
        QVariant caller;
        bool userCalls;
    } cases[] = {{YXPCallStateConnected, true, true},
                 {YXPCallStateParked, true, false},
                 {YXPCallStateConnected, false, false},
                 {YXPCallStateConnected, QStringLiteral("true"), false}};
    for (const auto &c : cases) {
        CallRecord record = base;
        record.insert(YXPCallKeyState, c.state);
        record.insert(YXPCallKeyCaller, c.caller);
        const CallProtocol call(record);
        EXPECT_EQ(call.remotePartyNumber(), c.userCalls ? "200" : "100") << c.state.toStdString();
        EXPECT_EQ(call.remotePartyName(), c.userCalls ? "Called" : "Caller");
        EXPECT_EQ(call.localPartyNumber(), c.userCalls ? "100" : "200");
        EXPECT_EQ(call.localPartyName(), c.userCalls ? "Caller" : "Called");
    }
}

TEST(CallProtocol, ChangeAndImageRecords)
{
    const QVariantMap change{{YXPCallChangesIDKeyOldID, QStringLiteral("7")}};
    EXPECT_EQ(CallChangesIDEventProtocol(change).oldID(), QStringLiteral("7"));
    EXPECT_TRUE(CallChangesIDEventProtocol(change).newID().isEmpty());
    // Image data must arrive as a byte array; text under the same key reads as no data and is not
    // encoded into bytes.
    EXPECT_FALSE(ImagePropertiesProtocol({{YXPImagePropertiesKeyData, QStringLiteral("bytes")}}).data());
    EXPECT_EQ(ImagePropertiesProtocol({{YXPImagePropertiesKeyData, QByteArray("png")}}).data(), QByteArray("png"));
}

TEST(ConferenceAndCCBSRecords, MistypedMembersReadNeutral)
{
    const QVariantMap participant{{YXPConferenceCallKeyMuted, QStringLiteral("true")}, {YXPConferenceCallKeyListening, true}};
    EXPECT_FALSE(ConferenceCallProtocol(participant).isMuted());
    EXPECT_TRUE(ConferenceCallProtocol(participant).isListening());
    EXPECT_EQ(ConferenceCallProtocol(participant).state(), YXPCallStateHangup);
    EXPECT_TRUE(ConferenceCallProtocol(participant).roomID().isEmpty());
    EXPECT_EQ(CCBSCallProtocol({}).ccbsCallState(), YXPCCBSCallStateInactive);
    EXPECT_EQ(CCBSCallProtocol({{YXPCCBSCallKeyCCBSCallState, 3}}).ccbsCallState(), YXPCCBSCallStateInactive);
    // The state is spelled out here where other rows use constants, so that the constant is
    // checked against the text itself.
    EXPECT_EQ(CCBSCallProtocol({{YXPCCBSCallKeyCCBSCallState, QStringLiteral("AVAILABLE")}}).ccbsCallState(),
              YXPCCBSCallStateAvailable);
}
