// The simulator as one telephone server seen from a logged-in client: dates in the zone it states, sample lists of
// this week, the parties of a held call as the server names them, and the order of a consultation's events.
#include "RpcTestFixture.h"
#include "TestSupport.h"
#include "XMPPJabberRPCModule.h"
#include "YXPConstants.h"

#include <QDomElement>
#include <QTextStream>
#include <QXmppClientExtension.h>

using TestSupport::waitUntil;

namespace {

// Keeps the text of every jabber-RPC stanza the client receives, consuming none.
class StanzaRecorder : public QXmppClientExtension {
public:
    bool handleStanza(const QDomElement &stanza) override
    {
        QString text;
        QTextStream stream(&text);
        stanza.save(stream, 0);
        texts.append(text);
        return false;
    }
    QStringList texts;
};

class PbxServerTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            logInAndSubscribe(QStringList{QStringLiteral("yxp.v30.events.call"), QStringLiteral("yxp.v30.events.callList")}));
    }
    void TearDown() override
    {
        XMPPJabberRPCModule::setTimeZone(QTimeZone::systemTimeZone());
        RpcTest::TearDown();
    }

    // The records of callID the client was told, in order.
    QList<QVariantMap> recordsOf(const QString &callID) const
    {
        return delegate.recordsOf(QStringLiteral("receiveCallState"), YXPCallKeyID, callID);
    }

    QVariant answer(const std::function<void(YXPResultCompletion)> &request)
    {
        QVariant result;
        bool done = false;
        request([&](const QVariant &value, const Error &error) {
            EXPECT_TRUE(error.isNull()) << error.description().toStdString();
            result = value;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return result;
    }
};

} // namespace

// The server writes and reads dates as wall-clock times of the zone it states, whatever zone its process has: here
// the client's side of the process keeps UTC while the server states a zone fourteen hours ahead.
TEST_F(PbxServerTest, DatesAreWallClockTimesOfTheStatedZone)
{
    sim->timeZoneID = QStringLiteral("Pacific/Kiritimati");
    ASSERT_TRUE(roundTrip());
    XMPPJabberRPCModule::setTimeZone(QTimeZone::utc());
    auto *recorder = new StanzaRecorder;
    client->insertExtension(0, recorder);

    const QDateTime when(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    sim->sendEvent(clientJid(), QStringLiteral("yxp.v30.events.callList.newCallListEntry"),
                   QVariantMap{{YXPCallListEntryKeyID, QStringLiteral("tz")}, {YXPCallListEntryKeyStartTime, when}});
    ASSERT_TRUE(waitUntil([&] { return recorder->texts.join(QString()).contains(QLatin1String("newCallListEntry")); }));
    EXPECT_TRUE(recorder->texts.join(QString()).contains(QLatin1String("2026-03-02T00:00:00")))
        << recorder->texts.join(QLatin1Char('\n')).toStdString();

    // A zone-less date the client sends is read in the stated zone: the client here writes UTC wall-clock times,
    // so the instant of the text 2026-03-02T00:00:00 there is the same as above.
    answer([&](YXPResultCompletion done) {
        module->getCallListStartBefore(QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC), {}, {}, {}, {}, {}, {}, 0, 10, done);
    });
    const auto requests = sim->requests(QStringLiteral("yxp.v30.requests.callList.getCallList"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().parameters.value(0).toDateTime().toUTC(), when);
}

// The sample's lists are of this week: the last seven days hold its calls, its fax and its voicemail.
TEST_F(PbxServerTest, TheSampleListsAreOfThisWeek)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime weekAgo = now.addDays(-7);
    const auto entries = [](const QVariant &page) { return page.toMap().value(YXPCallListKeyEntries).toList().size(); };
    EXPECT_EQ(entries(answer([&](YXPResultCompletion done) {
                  module->getCallListStartBefore(now, weekAgo, {}, {}, {}, {}, {}, 0, 50, done);
              })),
              sim->model().callList.size());
    EXPECT_EQ(entries(answer([&](YXPResultCompletion done) {
                  module->getFaxListReceivedBefore(now, weekAgo, {}, {}, {}, {}, 0, 50, done);
              })),
              1);
    EXPECT_EQ(entries(answer([&](YXPResultCompletion done) {
                  module->getVoicemailListStartBefore(now, weekAgo, {}, {}, {}, {}, 0, 50, done);
              })),
              1);
    EXPECT_GE(sim->model().callList.size(), 2);
}

// The user's phones, softphone, group logon, Mobrix phone and redirected lines are those of the user's number in the
// server's store, whatever number that is.
TEST_F(PbxServerTest, TheUsersPhonesAndLinesAreOfItsNumberInTheStore)
{
    PbxUsers users = PbxUsers::sample();
    users.find(PbxModel::OwnUserID)->internalNumber = QStringLiteral("3001");
    sim->model() = PbxModel::sample(users);

    EXPECT_EQ(answer([&](YXPResultCompletion done) { module->getPhoneIDs(done); }).toStringList(),
              (QStringList{QStringLiteral("SIP/3001"), QStringLiteral("SIP/3001-soft")}));
    const QVariantMap registered =
        answer([&](YXPResultCompletion done) {
            module->registerSIPPhone({{YXPSoftPhoneSettingKeySoftPhoneID, QStringLiteral("Soft")}}, done);
        }).toMap();
    EXPECT_EQ(registered.value(YXPSoftPhoneConfigKeySIPUserID).toString(), QStringLiteral("3001-soft"));
    EXPECT_EQ(answer([&](YXPResultCompletion done) { module->getGroupSettings(done); })
                  .toList()
                  .value(0)
                  .toMap()
                  .value(YXPGroupSettingKeyLogonID)
                  .toString(),
              QStringLiteral("3001"));
    EXPECT_EQ(answer([&](YXPResultCompletion done) { module->getFMCPhones(done); })
                  .toList()
                  .value(0)
                  .toMap()
                  .value(YXPFMCPhoneKeyTelephoneID)
                  .toString(),
              QStringLiteral("SIP/3001"));
    QStringList lines;
    for (const QVariant &setting :
         answer([&](YXPResultCompletion done) { module->getRedirectSettings({}, {}, {}, {}, done); }).toList())
        lines.append(setting.toMap().value(YXPRedirectSettingKeyCalledNumber).toString());
    EXPECT_TRUE(lines.contains(QStringLiteral("3001")) && !lines.contains(QStringLiteral("2001")))
        << lines.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(sim->sampleEvent(QStringLiteral("yxp.v30.events.phone.newSoftPhoneRegisteredEvent"))
                  .toMap()
                  .value(YXPSoftPhoneRegistrationInfoKeySIPUserID)
                  .toString(),
              QStringLiteral("3001-soft"));
}

// A held call names the other party as its caller, as on every parked call, whoever placed it; resumed, it names
// the user as caller again. A call held for a consultation is no different.
TEST_F(PbxServerTest, AHeldCallNamesTheOtherPartyAsCaller)
{
    const QString callID = answer([&](YXPResultCompletion done) {
                               module->placeCallWithPhone(QStringLiteral("2002"), QStringLiteral("SIP/2001"), {}, done);
                           }).toString();
    ASSERT_FALSE(callID.isEmpty());
    sim->scriptRemoteAnswer(callID);
    const auto parties = [](const QVariantMap &record) {
        return QStringList{record.value(YXPCallKeyState).toString(),      record.value(YXPCallKeyCallerNumber).toString(),
                           record.value(YXPCallKeyCallerName).toString(), record.value(YXPCallKeyCalledNumber).toString(),
                           record.value(YXPCallKeyCalledName).toString(), record.value(YXPCallKeyCaller).toString()};
    };
    const QStringList placed{"CONNECTED", "2001", "Alex Sample", "2002", "Robin Miller", "true"};
    const QStringList held{"PARKED", "2002", "Robin Miller", "2001", "Alex Sample", "true"};
    ASSERT_TRUE(waitUntil([&] { return recordsOf(callID).size() == 2; }));
    EXPECT_EQ(parties(recordsOf(callID).last()), placed);

    bool done = false;
    module->hold(callID, [&](const Error &) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done && recordsOf(callID).size() == 3; }));
    EXPECT_EQ(parties(recordsOf(callID).last()), held);
    done = false;
    module->resume(callID, QStringLiteral("SIP/2001"), [&](const Error &) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done && recordsOf(callID).size() == 4; }));
    EXPECT_EQ(parties(recordsOf(callID).last()), placed);

    done = false;
    module->placeConsultationCall(QStringLiteral("2003"), QStringLiteral("SIP/2001"), {}, callID,
                                  [&](const QVariant &, const Error &) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done && recordsOf(callID).size() == 5; }));
    EXPECT_EQ(parties(recordsOf(callID).last()), held);
}

// A consultation and its end as a transfer or a conference, told event by event: the consultation call is announced
// before the held call refers to it, and the held call leaves its waiting state (it is in the room, or it is handed
// over) before the consultation call ends. So at no event does the client hold a call that waits for a
// consultation it does not have (which it would show as a parked call).
TEST_F(PbxServerTest, AHeldCallNeverWaitsForAConsultationTheClientDoesNotHave)
{
    for (const bool conference : {true, false}) {
        const QString held = answer([&](YXPResultCompletion done) {
                                 module->placeCallWithPhone(QStringLiteral("2002"), QStringLiteral("SIP/2001"), {}, done);
                             }).toString();
        ASSERT_FALSE(held.isEmpty());
        sim->scriptRemoteAnswer(held);
        const QString consultation = answer([&](YXPResultCompletion done) {
                                         module->placeConsultationCall(QStringLiteral("2003"), {}, {}, held, done);
                                     }).toString();
        ASSERT_FALSE(consultation.isEmpty());
        bool done = false;
        const auto finished = [&](const Error &error) {
            EXPECT_TRUE(error.isNull()) << error.description().toStdString();
            done = true;
        };
        if (conference)
            module->transferToConferenceConsultationCall(consultation, finished);
        else
            module->transferConsultationCall(consultation, finished);
        ASSERT_TRUE(waitUntil([&] {
            return done && !recordsOf(consultation).isEmpty() &&
                   recordsOf(consultation).last().value(YXPCallKeyState) == YXPCallStateHangup &&
                   recordsOf(held).last().value(YXPCallKeyState) ==
                       (conference ? YXPCallStateConferenceActive : YXPCallStateHangup);
        }));

        // The client's view after each event.
        QMap<QString, QVariantMap> known;
        for (const RecordingDelegate::Call &event : delegate.named(QStringLiteral("receiveCallState"))) {
            const QVariantMap record = event.argument.toMap();
            known.insert(record.value(YXPCallKeyID).toString(), record);
            for (const QVariantMap &call : std::as_const(known)) {
                const QString state = call.value(YXPCallKeyState).toString();
                if (state != YXPCallStateParked && state != YXPCallStateConferenceConsult)
                    continue;
                const QString reference = call.value(YXPCallKeyReferenceOfConsultation).toString();
                if (reference.isEmpty())
                    continue;
                EXPECT_TRUE(known.contains(reference) &&
                            known.value(reference).value(YXPCallKeyState).toString() != YXPCallStateHangup)
                    << (conference ? "conference: " : "transfer: ") << call.value(YXPCallKeyID).toString().toStdString()
                    << " waits for " << reference.toStdString();
            }
        }
    }
}
