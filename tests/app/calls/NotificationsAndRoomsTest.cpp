/*
 * Checks the missed-call notification delegate and the merge rules of the conference and booking
 * controllers without a server. The delegate is driven through its callbacks, with a real settings
 * file in a temporary folder and a recording double for placing calls. The controllers get records
 * straight through update(), as if events had arrived, and the tests compare the resulting lists
 * with the number of change notifications.
 */
#include "CCBSCallController.h"
#include "CallConstants.h"
#include "CallTestDoubles.h"
#include "CallTestSupport.h"
#include "ConferenceCallController.h"
#include "MissedCallNotificationDelegate.h"
#include "Settings.h"
#include "XMPPYXPModule.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(MissedCallNotificationDelegate, PresentationFollowsTheSettingOnlyInFront)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("defaults.conf")));
    MissedCallNotificationDelegate delegate;
    delegate.setUserDefaults(&settings);
    // In the background the notification is presented whatever the setting says, even when it is
    // false. In front it takes an explicit true; an unset value counts as false.
    const struct {
        bool active;
        QVariant setting; // invalid: neither set nor registered
        bool presented;
    } cases[] = {{false, {}, true}, {false, false, true}, {true, {}, false}, {true, false, false}, {true, true, true}};
    for (const auto &c : cases) {
        // The lambda refers to the current case, so it is installed anew in each round.
        delegate.setApplicationIsActive([&] { return c.active; });
        // The settings object is shared by the cases, so an unset case has to remove the key.
        // Otherwise the third case would still read the false stored by the second.
        if (c.setting.isValid())
            settings.setValue(CloseCallManagerOnMissedCallKey, c.setting);
        else
            settings.removeObject(CloseCallManagerOnMissedCallKey);
        EXPECT_EQ(delegate.userNotificationCenterShouldPresentNotification(nullptr, {}), c.presented)
            << c.active << " " << c.setting.toString().toStdString();
    }
}

TEST(MissedCallNotificationDelegate, ActivationCallsTheCallerBack)
{
    RecordingPlaceCall placer;
    MissedCallNotificationDelegate delegate;
    delegate.setPlaceCall(&placer);
    const QVariantMap withNumber{{YXPCallKeyCallerNumber, "+4930123"}};
    const QVariantMap anonymous{{YXPCallKeyCallerNumber, ""}};
    // Four activations, one call: no user info, a "call" entry that is not a record and an empty
    // number are all ignored, and only the last entry can be dialled.
    for (const QVariantMap &userInfo : {QVariantMap{}, QVariantMap{{"call", "not a record"}}, QVariantMap{{"call", anonymous}},
                                        QVariantMap{{"type", "missedCall"}, {"call", withNumber}}})
        delegate.userNotificationCenterDidActivateNotification(nullptr, {{}, {}, userInfo});
    ASSERT_EQ(placer.placed.size(), 1);
    EXPECT_EQ(placer.placed.first().number, "+4930123");
    EXPECT_EQ(placer.placed.first().source, TVXPhoneNumberSourceServer);
    // No phone is named, which leaves the choice of phone to the code that places the call.
    EXPECT_FALSE(placer.placed.first().phoneID);
}

TEST(ConferenceCallController, MergeKeepsOneRecordPerIDInFirstArrivalOrder)
{
    XMPPYXPModule module;
    ConferenceCallController controller(&module);
    NotificationLog log({ConferenceCallControllerConferenceCallsDidChangeNotification});
    auto participant = [](const QVariant &id, const QString &room, const QString &state) {
        QVariantMap p{{YXPConferenceCallKeyRoomID, room}, {YXPConferenceCallKeyState, state}};
        // An invalid QVariant leaves the key out altogether, which makes a record without an ID.
        if (id.isValid())
            p.insert(YXPConferenceCallKeyID, id);
        return p;
    };
    // Six updates leave four records. The second "a" replaces the first in place, and the two
    // records without an ID share one entry, so the order is a, b, c, no ID. Each update posts a
    // notification, also when it only replaces a record.
    controller.update(participant("a", "r1", YXPCallStateConnected));
    controller.update(participant("b", "r2", YXPCallStateConnected));
    controller.update(participant("c", "", YXPCallStateConnected));
    controller.update(participant("a", "r1", YXPCallStateHangup));
    controller.update(participant({}, "r1", YXPCallStateConnected));
    controller.update(participant({}, "r1", YXPCallStateHangup));
    EXPECT_EQ(log.count(ConferenceCallControllerConferenceCallsDidChangeNotification), 6);
    ASSERT_EQ(controller.conferenceCalls().size(), 4);
    EXPECT_EQ(ConferenceCallProtocol(controller.conferenceCalls().at(0)).state(), YXPCallStateHangup);
    const QList<QVariantMap> room =
        controller.conferenceCalls(callRecord("x", YXPCallStateConferenceActive, {{YXPCallKeyConferenceRoomID, "r1"}}));
    // Room r1 holds "a" and the record without an ID; "b" is in r2 and "c" has an empty room.
    ASSERT_EQ(room.size(), 2);
    EXPECT_EQ(ConferenceCallProtocol(room.at(0)).id(), "a");
    EXPECT_EQ(ConferenceCallProtocol(room.at(1)).state(), YXPCallStateHangup);
    // A call without a room has no participants, even beside stored records without a room.
    EXPECT_TRUE(controller.conferenceCalls(callRecord("x", YXPCallStateConferenceActive)).isEmpty());
}

TEST(CCBSCallController, MergeKeepsOneRecordPerID)
{
    XMPPYXPModule module;
    CCBSCallController controller(&module);
    NotificationLog log({CCBSCallControllerCCBSCallsDidChangeNotification});
    // Five updates, three records: c1 is replaced in place, c2 stands alone, and the two without
    // an ID merge into one that keeps the later called number, 2.
    controller.update({{YXPCCBSCallKeyID, "c1"}, {YXPCCBSCallKeyCCBSCallState, YXPCCBSCallStateAvailable}});
    controller.update({{YXPCCBSCallKeyID, "c2"}});
    controller.update({{YXPCCBSCallKeyID, "c1"}, {YXPCCBSCallKeyCCBSCallState, YXPCCBSCallStateInactive}});
    controller.update({{YXPCCBSCallKeyCalledNumber, "1"}});
    controller.update({{YXPCCBSCallKeyCalledNumber, "2"}});
    EXPECT_EQ(log.count(CCBSCallControllerCCBSCallsDidChangeNotification), 5);
    ASSERT_EQ(controller.ccbsCalls().size(), 3);
    EXPECT_EQ(CCBSCallProtocol(controller.ccbsCalls().at(0)).id(), "c1");
    EXPECT_EQ(CCBSCallProtocol(*controller.ccbsCall(callRecord("c1", YXPCallStateHangup))).ccbsCallState(),
              YXPCCBSCallStateInactive);
    // c2 came without a booking state, which reads as inactive.
    EXPECT_EQ(CCBSCallProtocol(*controller.ccbsCall(callRecord("c2", {}))).ccbsCallState(), YXPCCBSCallStateInactive);
    // A call record without an ID finds the booking without an ID: two missing IDs count as equal.
    EXPECT_EQ(controller.ccbsCall(CallRecord{})->value(YXPCCBSCallKeyCalledNumber), "2");
    EXPECT_FALSE(controller.ccbsCall(callRecord("c9", {})));
}
