// The requests: method names and positional parameters on the wire, completion forms, time-out, faults,
// error stanzas and the not-connected re-login.
#include "RpcTestFixture.h"
#include "TestSupport.h"

#include <QTimeZone>

using TestSupport::waitUntil;

namespace {

const QString P = QStringLiteral("yxp.v30.requests.");

class RequestTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        connectClient();
        ASSERT_EQ(delegate.didLogIn, 1);
        ASSERT_TRUE(waitForRequests(P + QStringLiteral("system.getTimeZoneId")));
        sim->clearRequests();
    }
};

struct Row {
    const char *method;
    std::function<void(XMPPYXPModule *)> call;
    QVariantList parameters;
};

QVariant list(std::initializer_list<const char *> items)
{
    QVariantList out;
    for (const char *i : items)
        out.append(QString::fromLatin1(i));
    return out;
}

} // namespace

TEST_F(RequestTest, EveryRequestSendsItsMethodAndPositionalParameters)
{
    const QDateTime before(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC);
    const QDateTime after(QDate(2026, 11, 10), QTime(8, 30), Qt::UTC);
    const QVariantMap settings{{YXPSoftPhoneSettingKeySoftPhoneID, QStringLiteral("soft")},
                               {YXPSoftPhoneSettingKeyCodecs, QVariantList{QStringLiteral("opus")}},
                               {YXPSoftPhoneSettingKeyNATType, YXPSoftPhoneNATTypeDefault}};
    const QVariantMap push{{YXPPushNotificationSettingKeyPushService, QStringLiteral("svc")},
                           {YXPPushNotificationSettingKeyPushToken, QStringLiteral("tok")}};
    const QVariantMap group{{YXPGroupSettingKeyID, QStringLiteral("g1")}, {YXPGroupSettingKeyLoggedOn, false}};
    const QVariantMap redirect{{YXPRedirectSettingKeyType, YXPRedirectSettingTypeAlways}, {YXPRedirectSettingKeyEnabled, true}};
    const QVariantMap fmc{{YXPFMCPhoneKeyFMCID, QStringLiteral("fmc9")}, {YXPFMCPhoneKeyNumber, QStringLiteral("+4917")}};
    const QString e;

    const Row rows[] = {
        // Call
        {"call.getCallIds", [](auto *m) { m->getCallIDs(); }, {}},
        {"call.getCallState", [](auto *m) { m->getCallState("c1"); }, {"c1"}},
        {"call.placeCallWithPhone", [](auto *m) { m->placeCallWithPhone("030123"); }, {"030123", e, e}},
        {"call.placeCallWithPhone",
         [](auto *m) { m->placeCallWithPhone("030123", "SIP/2001", "x1"); },
         {"030123", "SIP/2001", "x1"}},
        {"call.placeCallWithNumber", [](auto *m) { m->placeCallWithNumber("030123", "2001"); }, {"030123", "2001", e}},
        {"call.hangupCall", [](auto *m) { m->hangupCall("c1"); }, {"c1"}},
        {"call.hold", [](auto *m) { m->hold("c1", [](const Error &) {}); }, {"c1"}},
        {"call.resume", [](auto *m) { m->resume("c1", {}, [](const Error &) {}); }, {"c1", e}},
        {"call.accept", [](auto *m) { m->accept("c1", "SIP/2001", [](const Error &) {}); }, {"c1", "SIP/2001"}},
        {"call.conference", [](auto *m) { m->conference("c1", "SIP/2001", [](const Error &) {}); }, {"c1", "SIP/2001"}},
        {"call.forward", [](auto *m) { m->forward("c1", "2002", [](const Error &) {}); }, {"c1", "2002"}},
        {"call.transfer", [](auto *m) { m->transfer("c1", "p7", [](const Error &) {}); }, {"c1", "p7"}},
        {"call.switchPhone", [](auto *m) { m->switchPhone("c1", [](const Error &) {}); }, {"c1"}},
        {"call.monitor", [](auto *m) { m->monitor("c1", [](const Error &) {}); }, {"c1"}},
        {"call.parkAndOrbit",
         [](auto *m) { m->parkAndOrbitCall("c1", "800", "SIP/2001", [](const Error &) {}); },
         {"c1", "800", "SIP/2001"}},
        {"call.callVoicemailBox", [](auto *m) { m->callVoicemailBox("mb1", [](const Error &) {}); }, {"mb1"}},
        {"call.grabVoicemailBoxCallerWithPhone",
         [](auto *m) { m->grabVoicemailBoxCaller("c1", {}, [](const Error &) {}); },
         {"c1", e}},
        {"call.transferToVoicemailBox", [](auto *m) { m->transferCall("c1", "mb1", [](const Error &) {}); }, {"c1", "mb1"}},
        {"call.getCurrentMessageWaitingState", [](auto *m) { m->getCurrentMessageWaitingState([](const Error &) {}); }, {}},
        {"call.playDtmf", [](auto *m) { m->playDTMFInCall("c1", "12#", [](const Error &) {}); }, {"c1", "12#"}},
        {"call.getImageOfHash", [](auto *m) { m->getImageOfHash("h1"); }, {"h1"}},
        {"call.placeConsultationCallWithPhone",
         [](auto *m) { m->placeConsultationCall("2003", {}, {}, "c1"); },
         {"2003", e, e, "c1"}},
        {"call.transferConsultationCall", [](auto *m) { m->transferConsultationCall("c2", [](const Error &) {}); }, {"c2"}},
        {"call.transferToConferenceConsultationCall",
         [](auto *m) { m->transferToConferenceConsultationCall("c2", [](const Error &) {}); },
         {"c2"}},
        // CCBSCall
        {"ccbscall.ccbs", [](auto *m) { m->CCBS("c1"); }, {"c1"}},
        {"ccbscall.getAllCcbsCalls", [](auto *m) { m->getAllCCBSCalls(); }, {}},
        {"ccbscall.getCcbsAccountState", [](auto *m) { m->getCCBSAccountState(); }, {}},
        {"ccbscall.removeAvailableCcbs", [](auto *m) { m->removeAvailableCCBS("b1"); }, {"b1"}},
        // ConferenceCall
        {"conferencecall.allCanSpeakInRoom", [](auto *m) { m->allCanSpeakInRoom("r1"); }, {"r1"}},
        {"conferencecall.allHearInRoom", [](auto *m) { m->allHearInRoom("r1"); }, {"r1"}},
        {"conferencecall.callNumberToConference", [](auto *m) { m->callNumberToConference("r1", "2004"); }, {"r1", "2004"}},
        {"conferencecall.getAllConferenceCallsInRoom", [](auto *m) { m->getAllConferenceCallsInRoom("r1"); }, {"r1"}},
        {"conferencecall.getAllConferences", [](auto *m) { m->getAllConferences(); }, {}},
        {"conferencecall.hangupCall", [](auto *m) { m->hangupConferenceCall("cc1"); }, {"cc1"}},
        {"conferencecall.joinToConference", [](auto *m) { m->joinToConference("r1"); }, {"r1", e}},
        {"conferencecall.leaveConference", [](auto *m) { m->leaveConference("r1"); }, {"r1"}},
        {"conferencecall.listenToConference", [](auto *m) { m->listenToConference("cc1", true); }, {"cc1", true}},
        {"conferencecall.muteToConference", [](auto *m) { m->muteToConference("cc1", false); }, {"cc1", false}},
        {"conferencecall.onlyOneCanSpeakInRoom", [](auto *m) { m->onlyOneCanSpeakInRoom("r1"); }, {"r1"}},
        {"conferencecall.quitConference", [](auto *m) { m->quitConference("r1"); }, {"r1"}},
        {"conferencecall.startManagedConferenceById", [](auto *m) { m->startManagedConference("mc1"); }, {"mc1", e}},
        {"conferencecall.transferToConference", [](auto *m) { m->transferToConference("r1", "c1"); }, {"r1", "c1"}},
        {"conferencecall.wantToTalkToConference", [](auto *m) { m->wantToTalkToConference("c1"); }, {"c1"}},
        // Lists
        {"callList.getCallList",
         [&](auto *m) { m->getCallListStartBefore(before, after, {}, {}, {}, {}, {}, 0, 30); },
         {before, after, e, e, e, e, e, 0, 30}},
        {"faxList.getFaxList",
         [&](auto *m) {
             m->getFaxListReceivedBefore(before, after, YXPFaxListFolderNew, {}, {}, YXPOrderDirectionDescending, 30, 30);
         },
         {before, after, "NEW", e, e, "DESCENDING", 30, 30}},
        {"monitorList.getMonitorList",
         [&](auto *m) { m->getMonitorListStartBefore(before, after, {}, {}, 0, 30); },
         {before, after, e, e, 0, 30}},
        {"voicemailList.getVoicemailList",
         [&](auto *m) { m->getVoicemailListStartBefore(before, after, "mb1", {}, {}, {}, 0, 30); },
         {before, after, "mb1", e, e, e, 0, 30}},
        {"callList.deleteCallListEntry", [](auto *m) { m->deleteCallListEntry("cl9"); }, {"cl9"}},
        {"callList.deleteCallListEntries",
         [](auto *m) {
             m->deleteCallListEntries({"cl8", "cl9"});
         },
         {list({"cl8", "cl9"})}},
        {"callList.placeCallbackCallWithPhone", [](auto *m) { m->placeCallbackCall("cl1"); }, {"cl1", e, e}},
        {"fax.getFaxIds", [](auto *m) { m->getFaxIDs(); }, {}},
        {"fax.getFaxState", [](auto *m) { m->getFaxState("f1"); }, {"f1"}},
        {"fax.sendFax", [](auto *m) { m->sendFax("0301", {}, {}, "pdf1"); }, {"0301", e, e, "pdf1"}},
        {"faxList.deleteFaxListEntry", [](auto *m) { m->deleteFaxListEntry("fx9"); }, {"fx9"}},
        {"faxList.deleteFaxListEntries", [](auto *m) { m->deleteFaxListEntries({"fx9"}); }, {list({"fx9"})}},
        {"faxList.moveFaxListEntry", [](auto *m) { m->moveFaxListEntry("fax1", YXPFaxListFolderOld); }, {"fax1", "OLD"}},
        {"faxList.moveFaxListEntries",
         [](auto *m) { m->moveFaxListEntries({"fax1"}, YXPFaxListFolderPrivate); },
         {list({"fax1"}), "PRIVATE"}},
        {"faxList.getFaxFileUrl", [](auto *m) { m->getFaxFileURL("fax1", [](const QUrl &, const Error &) {}); }, {"fax1"}},
        {"faxList.getFaxFile", [](auto *m) { m->getFaxFileID("fax1"); }, {"fax1"}},
        {"monitorList.deleteMonitorListEntry", [](auto *m) { m->deleteMonitorListEntry("mon9"); }, {"mon9"}},
        {"monitorList.deleteMonitorListEntries", [](auto *m) { m->deleteMonitorListEntries({"mon9"}); }, {list({"mon9"})}},
        {"monitorList.getMonitorFileUrl", [](auto *m) { m->getMonitorFileURL("mon1"); }, {"mon1"}},
        {"monitorList.getMonitorFile", [](auto *m) { m->getMonitorFileID("mon1"); }, {"mon1"}},
        {"voicemailList.deleteVoicemailListEntry", [](auto *m) { m->deleteVoicemailListEntry("vm9"); }, {"vm9"}},
        {"voicemailList.deleteVoicemailListEntries", [](auto *m) { m->deleteVoicemailListEntries({"vm9"}); }, {list({"vm9"})}},
        {"voicemailList.moveVoicemailListEntry",
         [](auto *m) { m->moveVoicemailListEntry("vm1", YXPVoicemailListFolderPrivate); },
         {"vm1", "Private"}},
        {"voicemailList.moveVoicemailListEntries",
         [](auto *m) { m->moveVoicemailListEntries({"vm1"}, YXPVoicemailListFolderOld); },
         {list({"vm1"}), "Old"}},
        {"voicemailList.getVoicemailFileUrl",
         [](auto *m) { m->getVoicemailFileURL("vm1", [](const QUrl &, const Error &) {}); },
         {"vm1"}},
        {"voicemailList.getVoicemailFile", [](auto *m) { m->getVoicemailFileID("vm1"); }, {"vm1"}},
        {"voicemailList.callVoicemailWithNumber", [](auto *m) { m->callVoicemailWithNumber("vm1", "2001"); }, {"vm1", "2001"}},
        {"voicemailList.callVoicemailWithPhone", [](auto *m) { m->callVoicemailWithPhone("vm1"); }, {"vm1", e}},
        {"voicemailList.getMailboxes", [](auto *m) { m->getMailboxes(); }, {}},
        {"voicemailList.callMailboxWithNumber", [](auto *m) { m->callMailboxWithNumber("mb1", "2001"); }, {"mb1", "2001"}},
        {"voicemailList.callMailboxWithPhone", [](auto *m) { m->callMailboxWithPhone("mb1", "SIP/2001"); }, {"mb1", "SIP/2001"}},
        // Connection and service
        {"connection.logout", [](auto *m) { m->logout(); }, {}},
        {"connection.keepAlive", [](auto *m) { m->keepAlive([](bool, const Error &) {}); }, {}},
        {"service.getProvidedEvents", [](auto *m) { m->getProvidedEvents(); }, {}},
        {"service.getProvidedRequests", [](auto *m) { m->getProvidedRequests(); }, {}},
        {"service.providesEvents",
         [](auto *m) { m->providesEvents({YXPCallEvents}, [](bool, const Error &) {}); },
         {list({"yxp.v30.events.call"})}},
        {"service.providesRequests",
         [](auto *m) { m->providesRequests({"yxp.v30.requests.call.hold"}, [](bool, const Error &) {}); },
         {list({"yxp.v30.requests.call.hold"})}},
        {"service.subscribeEvents",
         [](auto *m) { m->subscribeEvents(YXPCallEvents, [](bool, const Error &) {}); },
         {"yxp.v30.events.call"}},
        {"service.unsubscribeEvents", [](auto *m) { m->unsubscribeEvents(YXPFaxEvents); }, {"yxp.v30.events.fax"}},
        // System
        {"system.getPermissions", [](auto *m) { m->getPermissions(); }, {e}},
        {"system.requestPermission",
         [](auto *m) { m->requestPermission(YXPPermissionInstantMessaging, [](bool, const Error &) {}); },
         {"instant_messaging"}},
        {"system.getGlobalLineConfiguration", [](auto *m) { m->getGlobalLineConfiguration(); }, {}},
        {"system.getServerVersion", [](auto *m) { m->getServerVersion(); }, {}},
        {"system.getWebServerConfiguration", [](auto *m) { m->getWebServerConfiguration(); }, {}},
        {"system.getTimeZoneId", [](auto *m) { m->getTimeZoneID(); }, {}},
        // UserState
        {"userState.getAvatarImage", [](auto *m) { m->getAvatarImage(); }, {}},
        {"userState.getUserName", [](auto *m) { m->getUserName(); }, {}},
        {"userState.getUserState", [](auto *m) { m->getUserState(); }, {}},
        {"userState.setAvatarImage", [](auto *m) { m->setAvatarImage(QByteArray("img")); }, {QByteArray("img")}},
        {"userState.getAvatarImageFile", [](auto *m) { m->setAvatarImageFile(QStringLiteral("file1")); }, {"file1"}},
        {"userState.setChatPresenceMessage", [](auto *m) { m->setChatPresenceMessage("Lunch"); }, {"Lunch"}},
        {"userState.setDoNotDisturbSetting", [](auto *m) { m->setDoNotDisturbSetting(true); }, {true}},
        // Phone
        {"phone.getAvailableDisplayNumbers", [](auto *m) { m->getAvailableDisplayNumbers(); }, {}},
        {"phone.getAvailableServerAddresses", [](auto *m) { m->getAvailableServerAddresses(); }, {}},
        {"phone.getCallWaitingIndication", [](auto *m) { m->getCallWaitingIndication([](bool, const Error &) {}); }, {}},
        {"phone.getDisplayNumberId", [](auto *m) { m->getDisplayNumberID(); }, {}},
        {"phone.getPhoneIds", [](auto *m) { m->getPhoneIDs(); }, {}},
        {"phone.getPrimaryPhoneId", [](auto *m) { m->getPrimaryPhoneID(); }, {}},
        {"phone.registerSipPhone", [&](auto *m) { m->registerSIPPhone(settings); }, {settings}},
        {"phone.registerSipPhoneWithPushNotifications", [&](auto *m) { m->registerSIPPhone(settings, push); }, {settings, push}},
        {"phone.setCallWaitingIndication", [](auto *m) { m->setCallWaitingIndication(false); }, {false}},
        {"phone.setDisplayNumberId", [](auto *m) { m->setDisplayNumberID("n0"); }, {"n0"}},
        {"phone.setPrimaryPhoneId", [](auto *m) { m->setPrimaryPhoneID("SIP/2001"); }, {"SIP/2001"}},
        // Group, redirect, mobile phones
        {"group.getGroupSettings", [](auto *m) { m->getGroupSettings(); }, {}},
        {"group.setGroupSetting", [&](auto *m) { m->setGroupSetting(group); }, {group}},
        {"group.setGroupSettings", [&](auto *m) { m->setGroupSettings({group}); }, {QVariantList{group}}},
        {"redirect.getRedirectSettings", [](auto *m) { m->getRedirectSettings(); }, {e, e, e, e}},
        {"redirect.setRedirectSettings", [&](auto *m) { m->setRedirectSettings({redirect}); }, {QVariantList{redirect}}},
        {"redirect.setRedirectSetting", [&](auto *m) { m->setRedirectSetting(redirect); }, {redirect}},
        {"fmcPhone.deleteFmcPhone", [](auto *m) { m->deleteFMCPhone("fmc1"); }, {"fmc1"}},
        {"fmcPhone.getFmcPhones", [](auto *m) { m->getFMCPhones(); }, {}},
        {"fmcPhone.saveFmcPhone", [&](auto *m) { m->saveFMCPhone(fmc); }, {fmc}},
        // FunctionKey
        {"functionKey.getAllFunctionKeys", [](auto *m) { m->getAllFunctionKeys(); }, {}},
        {"functionKey.getCallInfoForKey", [](auto *m) { m->getCallInfoForKey("fk1"); }, {"fk1"}},
        {"functionKey.getContactInfoForKey", [](auto *m) { m->getContactInfoForKey("fk1"); }, {"fk1"}},
        {"functionKey.getFunctionKeys", [](auto *m) { m->getFunctionKeys(); }, {}},
        {"functionKey.getImageForKey", [](auto *m) { m->getImageForKey("fk1"); }, {"fk1"}},
        {"functionKey.getRedirectSettingsForKey", [](auto *m) { m->getRedirectSettingsForKey("fk1"); }, {"fk1"}},
        {"functionKey.pressKey", [](auto *m) { m->pressKey("fk1"); }, {"fk1", QVariantList{}}},
        {"functionKey.searchFunctionKeys", [](auto *m) { m->searchFuncitonKeys("Rob", "s1"); }, {"Rob", "s1"}},
        {"functionKey.searchFunctionKeysByEmail", [](auto *m) { m->searchFuncitonKeysByEmail("r@x", "s2"); }, {"r@x", "s2"}},
        {"functionKey.searchFunctionKeysByJabberId",
         [](auto *m) { m->searchFuncitonKeysByJabberID("robin@localhost", "s3"); },
         {"robin@localhost", "s3"}},
        {"functionKey.terminateSearchRequest", [](auto *m) { m->terminateSearchRequest("s1"); }, {"s1"}},
    };
    for (const Row &row : rows) {
        sim->clearRequests();
        row.call(module);
        const QString method = P + QString::fromLatin1(row.method);
        ASSERT_TRUE(waitForRequests(method)) << row.method;
        const auto request = sim->requests(method).first();
        EXPECT_TRUE(request.hasParamsElement) << row.method << ": a parameter list, empty or not";
        ASSERT_EQ(request.parameters.size(), row.parameters.size()) << row.method;
        for (int i = 0; i < row.parameters.size(); ++i) {
            const QVariant &want = row.parameters.at(i);
            const QVariant &got = request.parameters.at(i);
            EXPECT_EQ(got.userType(), want.userType()) << row.method << " #" << i << ": " << dump(got);
            EXPECT_EQ(got, want) << row.method << " #" << i << ": " << dump(got) << " want " << dump(want);
        }
    }
}

TEST_F(RequestTest, CompletionFormsDeliverResultsErrorsFlagsAndUrls)
{
    QVariant result;
    Error error(QStringLiteral("unset"), -1);
    int calls = 0;
    module->getUserName([&](const QVariant &r, const Error &e) {
        result = r;
        error = e;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_EQ(result, QVariant(sim->model().userName));
    EXPECT_TRUE(error.isNull());

    QUrl faxURL;
    module->getFaxFileURL(QStringLiteral("fax1"), [&](const QUrl &url, const Error &) {
        faxURL = url;
        ++calls;
    });
    QVariant monitorURL;
    module->getMonitorFileURL(QStringLiteral("mon1"), [&](const QVariant &r, const Error &) {
        monitorURL = r;
        ++calls;
    });
    Error mwError(QStringLiteral("unset"), -1);
    module->getCurrentMessageWaitingState([&](const Error &e) {
        mwError = e;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 4; }));
    EXPECT_EQ(faxURL, QUrl(QStringLiteral("https://pbx.localhost/files/fax/fax1")));
    EXPECT_EQ(monitorURL.userType(), QMetaType::QString) << "the answer string as it is";
    EXPECT_TRUE(mwError.isNull());

    // Flag form: true from the server, false with the error of a fault.
    bool flag = false;
    module->getCallWaitingIndication([&](bool f, const Error &) {
        flag = f;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 5; }));
    EXPECT_TRUE(flag);
    sim->injectFault(P + QStringLiteral("service.subscribeEvents"), QStringLiteral("nope"));
    flag = true;
    module->subscribeEvents(YXPCallEvents, [&](bool f, const Error &e) {
        flag = f;
        error = e;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 6; }));
    EXPECT_FALSE(flag);
    EXPECT_EQ(error.userInfo().value(XMPPJabberRPCModule::FaultStringKey).toString(), QStringLiteral("nope"));

    // Dates in answers come back as the same instants.
    QVariant page;
    module->getCallListStartBefore(QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc().addDays(-30), {}, {}, {}, {},
                                   {}, 0, 30, [&](const QVariant &r, const Error &) {
                                       page = r;
                                       ++calls;
                                   });
    ASSERT_TRUE(waitUntil([&] { return calls == 7; }));
    const QVariantList entries = page.toMap().value(YXPCallListKeyEntries).toList();
    ASSERT_EQ(entries.size(), sim->model().callList.size());
    EXPECT_EQ(entries.first().toMap().value(YXPCallListEntryKeyStartTime).toDateTime(),
              sim->model().callList.first().value(YXPCallListEntryKeyStartTime).toDateTime());
}

// Short enough for a quick test; only requests that are meant to time out use it.
constexpr int ShortTimeoutMs = 1000;

TEST_F(RequestTest, FaultsErrorStanzasAndTimeoutsReachTheCompletionOnce)
{
    module->setRequestTimeout(ShortTimeoutMs);
    const QString method = P + QStringLiteral("userState.getUserName");
    const struct {
        const char *name;
        std::function<void()> inject;
        int code;
    } cases[] = {
        {"fault", [&] { sim->injectFault(method, QStringLiteral("java.lang.IllegalStateException: broken"), 1); },
         XMPPJabberRPCModule::ErrorCodeFault},
        {"iq error", [&] { sim->injectIqError(method, 1); }, XMPPJabberRPCModule::ErrorCodeStanzaError},
        {"no answer", [&] { sim->injectNoAnswer(method, 1); }, XMPPJabberRPCModule::ErrorCodeTimeout},
    };
    for (const auto &c : cases) {
        c.inject();
        QList<std::pair<QVariant, Error>> outcomes;
        module->getUserName([&](const QVariant &r, const Error &e) { outcomes.append({r, e}); });
        ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); })) << c.name;
        TestSupport::spin(100);
        ASSERT_EQ(outcomes.size(), 1) << c.name;
        EXPECT_FALSE(outcomes.first().first.isValid()) << c.name;
        EXPECT_EQ(outcomes.first().second.domain(), XMPPJabberRPCModule::ErrorDomain) << c.name;
        EXPECT_EQ(outcomes.first().second.code(), c.code) << c.name;
        EXPECT_EQ(module->pendingCompletionCount(), 0) << c.name;
    }
}

TEST_F(RequestTest, AnswersFromAnotherAddressDoNotCompleteARequest)
{
    module->setRequestTimeout(ShortTimeoutMs);
    const QString method = P + QStringLiteral("userState.getUserName");
    sim->injectNoAnswer(method, 1);
    QList<Error> outcomes;
    QVariant result;
    module->getUserName([&](const QVariant &r, const Error &e) {
        result = r;
        outcomes.append(e);
    });
    ASSERT_TRUE(waitForRequests(method));
    sim->sendForeignResponse(clientJid(), sim->requests(method).first().id, QStringLiteral("forged"));
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes.first().code(), XMPPJabberRPCModule::ErrorCodeTimeout) << "only the time-out ended it";
    EXPECT_FALSE(result.isValid());
}

TEST_F(RequestTest, NotConnectedFaultLogsInAgainBeforeTheCompletion)
{
    sim->dropSessions(); // the server forgot this client
    Error error;
    int loginsWhenCompleted = -1;
    module->getUserName([&](const QVariant &, const Error &e) {
        error = e;
        loginsWhenCompleted = sim->requests(P + QStringLiteral("connection.login")).size();
    });
    ASSERT_TRUE(waitUntil([&] { return !error.isNull(); }));
    EXPECT_TRUE(error.userInfo()
                    .value(XMPPJabberRPCModule::FaultStringKey)
                    .toString()
                    .startsWith(QStringLiteral("com.tolvanex.integration.yxi.java.v30.yxp.exceptions.YxpNotConnectedException")));
    ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn == 2; }));
    ASSERT_GE(sim->requests().size(), 3);
    EXPECT_EQ(sim->requests().at(1).method, P + QStringLiteral("connection.logout"));
    EXPECT_EQ(sim->requests().at(2).method, P + QStringLiteral("connection.login"));
    EXPECT_EQ(loginsWhenCompleted, 0) << "the completion ran before the server saw the new login";
}

TEST_F(RequestTest, RequestsWhileTheStreamIsDownTimeOut)
{
    module->setRequestTimeout(ShortTimeoutMs);
    client->disconnectFromServer();
    ASSERT_TRUE(waitUntil([&] { return !client->isAuthenticated(); }));
    Error error;
    module->getUserName([&](const QVariant &, const Error &e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return !error.isNull(); }));
    EXPECT_EQ(error.code(), XMPPJabberRPCModule::ErrorCodeTimeout);
}

TEST_F(RequestTest, SearchByEmptyChatAddressCompletesWithAnErrorAndSendsNothing)
{
    Error error;
    int calls = 0;
    module->searchFuncitonKeysByJabberID(QString(), QStringLiteral("s1"), [&](const QVariant &, const Error &e) {
        error = e;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(error.is(YXPErrorDomain, YXPErrorCodeInvalidArgument));
    TestSupport::spin(100);
    EXPECT_TRUE(sim->requests(P + QStringLiteral("functionKey.searchFunctionKeysByJabberId")).isEmpty());
}
