// Which tiles a window shows for each kind of call, with participant models reused by position; which calls get a
// window under the settings; where a new window goes.
#include "CallEggViewModel.h"
#include "CallEggsViewModel.h"
#include "CallManagerWindowsController.h"
#include "CallTabsViewModel.h"
#include "CallWindowTestSupport.h"
#include "ConferenceCallEggViewModel.h"
#include "ConferenceParticipantEggViewModel.h"
#include "TVXCallManagerWindowController.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The list as letters: E the call egg, C the consultation egg, K the conference egg, T the tab area, P a participant.
QString shape(CallEggsViewModel &model)
{
    QString letters;
    for (QObject *element : model.viewModels()) {
        if (element == model.defaultCallEggViewModel())
            letters += 'E';
        else if (element == model.consultationCallEggViewModel())
            letters += 'C';
        else if (qobject_cast<ConferenceCallEggViewModel *>(element))
            letters += 'K';
        else if (qobject_cast<CallTabsViewModel *>(element))
            letters += 'T';
        else if (qobject_cast<ConferenceParticipantEggViewModel *>(element))
            letters += 'P';
        else
            letters += '?';
    }
    return letters;
}

QString tabsCallID(CallEggsViewModel &model)
{
    return CallProtocol(model.callTabsViewModel()->call()).id();
}

QStringList participantIDs(CallEggsViewModel &model)
{
    QStringList ids;
    for (QObject *element : model.viewModels())
        if (auto *participant = qobject_cast<ConferenceParticipantEggViewModel *>(element))
            ids.append(ConferenceCallProtocol(participant->conferenceCall()).id());
    return ids;
}

const QString Room = QStringLiteral("room9");

} // namespace

TEST(CallEggsViewModel, ConsultationOrderFollowsTheCallsOwnState)
{
    StandInCallServices services;
    const CallRecord consultation =
        callRecord(QStringLiteral("c2"), YXPCallStateConsult, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("c1")}});
    services.calls.list = {callRecord(QStringLiteral("c1"), YXPCallStateRingback), consultation};

    CallEggsViewModel plain(callRecord(QStringLiteral("c9"), YXPCallStateRinging));
    EXPECT_EQ(shape(plain), "ET");
    EXPECT_EQ(tabsCallID(plain), "c9");

    // The consulted call rings back: the consultation egg before the tab area, which works on it.
    CallEggsViewModel model(consultation);
    EXPECT_EQ(shape(model), "ECT");
    EXPECT_EQ(tabsCallID(model), "c1");
    EXPECT_EQ(CallProtocol(model.consultationCallEggViewModel()->call()).id(), "c1");

    // Connected: the tab area moves up and works on the window's own call.
    model.setCall(
        callRecord(QStringLiteral("c2"), YXPCallStateConnected, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("c1")}}));
    EXPECT_EQ(shape(model), "ETC");
    EXPECT_EQ(tabsCallID(model), "c2");

    // The consulted call ends: a normal window again.
    services.calls.list[0] = callRecord(QStringLiteral("c1"), YXPCallStateHangup);
    CallEggViewModel *egg = model.defaultCallEggViewModel();
    model.setCall(
        callRecord(QStringLiteral("c2"), YXPCallStateConnected, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("c1")}}));
    EXPECT_EQ(shape(model), "ET");
    EXPECT_EQ(model.defaultCallEggViewModel(), egg);
}

TEST(CallEggsViewModel, ConferenceShowsTheOtherParticipantsReusingTheirModelsByPosition)
{
    StandInCallServices services;
    const CallRecord leg = callRecord(QStringLiteral("leg"), YXPCallStateConferenceActive,
                                      {{YXPCallKeyConferenceRoomID, Room}, {YXPCallKeyConferenceAdmin, true}});
    services.conferences.records = {
        participantRecord(QStringLiteral("A"), Room),
        participantRecord(QStringLiteral("leg"), Room),
        participantRecord(QStringLiteral("B"), Room),
        participantRecord(QStringLiteral("gone"), Room, {{YXPConferenceCallKeyState, YXPCallStateHangup}}),
        participantRecord(QStringLiteral("C"), Room),
        participantRecord(QStringLiteral("other"), QStringLiteral("room2"))};
    CallEggsViewModel model(leg);
    EXPECT_EQ(shape(model), "KPPPT");
    EXPECT_EQ(participantIDs(model), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(services.conferences.requests, QStringList{QStringLiteral("fetch room9")});
    EXPECT_TRUE(model.isObservingConferenceCalls());
    // The conference egg stands for the user's own leg of the room.
    ASSERT_TRUE(model.conferenceCallEggViewModel()->conferenceCall());
    EXPECT_EQ(ConferenceCallProtocol(*model.conferenceCallEggViewModel()->conferenceCall()).id(), "leg");
    const QList<ConferenceParticipantEggViewModel *> cache = model.conferenceParticipantViewModelsCache();
    EXPECT_TRUE(cache.at(0)->isAdmin());

    // B leaves: the model that showed B shows C, the third stays cached and unshown.
    QSignalSpy rebuilt(&model, &CallEggsViewModel::viewModelsChanged);
    services.conferences.post({participantRecord(QStringLiteral("A"), Room), participantRecord(QStringLiteral("leg"), Room),
                               participantRecord(QStringLiteral("C"), Room)});
    EXPECT_EQ(rebuilt.size(), 1);
    EXPECT_EQ(shape(model), "KPPT");
    EXPECT_EQ(participantIDs(model), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(model.viewModels().at(2), cache.at(1));
    EXPECT_EQ(model.conferenceParticipantViewModelsCache().size(), 3);
    EXPECT_EQ(services.conferences.fetches(), 1);

    // The same record again still rebuilds the list, with the same objects.
    const QList<QObject *> before = model.viewModels();
    model.setCall(leg);
    EXPECT_EQ(rebuilt.size(), 2);
    EXPECT_EQ(model.viewModels(), before);

    // Back to a plain call: no more room observation.
    model.setCall(callRecord(QStringLiteral("leg"), YXPCallStateConnected));
    EXPECT_EQ(shape(model), "ET");
    EXPECT_FALSE(model.isObservingConferenceCalls());
}

TEST(CallEggsViewModel, ConferenceConsultationKeepsTheRoomWithoutFetchingItAgain)
{
    StandInCallServices services;
    services.conferences.records = {participantRecord(QStringLiteral("leg"), Room), participantRecord(QStringLiteral("A"), Room)};
    const QVariantMap inRoom{{YXPCallKeyConferenceRoomID, Room}};
    services.calls.list = {callRecord(QStringLiteral("leg"), YXPCallStateConferenceConsult, inRoom)};
    CallEggsViewModel model(callRecord(QStringLiteral("leg"), YXPCallStateConferenceActive, inRoom));
    EXPECT_EQ(shape(model), "KPT");

    // The leg consults somebody: the consultation refers to the leg from its own record, the leg's window keeps the room.
    const CallRecord consultation =
        callRecord(QStringLiteral("c2"), YXPCallStateConsult, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("leg")}});
    services.calls.list.append(consultation);
    model.setCall(callRecord(QStringLiteral("leg"), YXPCallStateConferenceConsult,
                             {{YXPCallKeyConferenceRoomID, Room}, {YXPCallKeyReferenceOfConsultation, QStringLiteral("c2")}}));
    EXPECT_EQ(shape(model), "KCTP");
    EXPECT_EQ(tabsCallID(model), "c2");
    EXPECT_EQ(services.conferences.fetches(), 1);
}

TEST(CallEggsViewModel, AConsultationOfAConferenceLegShowsThatLegsRoomFirst)
{
    StandInCallServices services;
    services.conferences.records = {participantRecord(QStringLiteral("leg"), Room), participantRecord(QStringLiteral("A"), Room),
                                    participantRecord(QStringLiteral("B"), Room)};
    services.calls.list = {callRecord(QStringLiteral("leg"), YXPCallStateConferenceConsult,
                                      {{YXPCallKeyConferenceRoomID, Room}, {YXPCallKeyConferenceAdmin, true}})};
    // The window of the consultation call: its own record has no room, the leg in the call position has.
    CallEggsViewModel model(
        callRecord(QStringLiteral("c2"), YXPCallStateConsult, {{YXPCallKeyReferenceOfConsultation, QStringLiteral("leg")}}));
    EXPECT_EQ(shape(model), "KCTPP");
    EXPECT_EQ(CallProtocol(model.conferenceCallEggViewModel()->call()).id(), "leg");
    EXPECT_EQ(CallProtocol(model.consultationCallEggViewModel()->call()).id(), "c2");
    EXPECT_EQ(tabsCallID(model), "c2");
    EXPECT_EQ(services.conferences.requests, QStringList{QStringLiteral("fetch room9")});
    EXPECT_TRUE(model.conferenceParticipantViewModelsCache().at(0)->isAdmin());
    services.conferences.post(services.conferences.records.mid(0, 2));
    EXPECT_EQ(participantIDs(model), QStringList{QStringLiteral("A")});
}

TEST(CallEggsViewModel, AConferenceWithoutParticipantsHasNoOwnLeg)
{
    StandInCallServices services;
    CallEggsViewModel model(
        callRecord(QStringLiteral("leg"), YXPCallStateConferenceInactive, {{YXPCallKeyConferenceRoomID, Room}}));
    EXPECT_EQ(shape(model), "KT");
    EXPECT_FALSE(model.conferenceCallEggViewModel()->conferenceCall());
}

TEST(CallManagerWindowRules, SettingsStatesMissedCallsAndCCBS)
{
    const QVariantMap placed{{YXPCallKeyCaller, true}};
    const QList<CallRecord> calls{
        callRecord(QStringLiteral("in"), YXPCallStateRinging),
        callRecord(QStringLiteral("out"), YXPCallStateRingback, placed),
        callRecord(QStringLiteral("ended"), YXPCallStateHangup),
        callRecord(QStringLiteral("missed"), YXPCallStateHangup),
        callRecord(QStringLiteral("busy"), YXPCallStateHangup, placed),
        callRecord(QStringLiteral("closed"), YXPCallStateHangup),
    };
    const QSet<QString> closed{QStringLiteral("closed")};
    const QSet<QString> missed{QStringLiteral("missed")};
    const auto ccbs = [](const CallRecord &call) { return CallProtocol(call).id() == QLatin1String("busy"); };
    using Rules = CallManagerWindowsController::Rules;
    const struct {
        Rules rules;
        QString shown;
    } cases[] = {
        {{true, true, false, false}, QStringLiteral("in out ended missed busy")},
        {{true, true, true, false}, QStringLiteral("in out missed busy")},
        {{true, true, true, true}, QStringLiteral("in out busy")},
        {{true, true, false, true}, QStringLiteral("in out ended busy")},
        {{false, true, false, false}, QStringLiteral("out busy")},
        {{true, false, false, false}, QStringLiteral("in ended missed")},
        {{false, false, false, false}, QString()},
    };
    for (const auto &c : cases) {
        QStringList ids;
        for (const CallRecord &call : CallManagerWindowsController::callsToShow(calls, c.rules, closed, missed, ccbs))
            ids.append(CallProtocol(call).id());
        EXPECT_EQ(ids.join(' '), c.shown) << c.rules.openForIncomingCalls << c.rules.openForOutgoingCalls << c.rules.closeOnHangup
                                          << c.rules.closeOnMissedCall;
    }
}

TEST(CallManagerWindowRules, AConsultationSharesTheWindowOfACallListedBeforeIt)
{
    const QVariantMap consults{{YXPCallKeyReferenceOfConsultation, QStringLiteral("main")}};
    const auto shown = [](const QList<CallRecord> &calls) {
        QStringList ids;
        for (const CallRecord &call :
             CallManagerWindowsController::callsToShow(calls, {}, {}, {}, [](const CallRecord &) { return false; }))
            ids.append(CallProtocol(call).id());
        return ids.join(' ');
    };
    EXPECT_EQ(shown({callRecord(QStringLiteral("main"), YXPCallStateParked),
                     callRecord(QStringLiteral("c"), YXPCallStateConsult, consults)}),
              "main");
    EXPECT_EQ(shown({callRecord(QStringLiteral("c"), YXPCallStateConsult, consults),
                     callRecord(QStringLiteral("main"), YXPCallStateParked)}),
              "c main");
    // A consultation of a call that has no window of its own (closed, filtered) keeps its own.
    EXPECT_EQ(shown({callRecord(QStringLiteral("c"), YXPCallStateConsult, consults)}), "c");
}

TEST(CallManagerWindowPlacement, TopRightThenDownTheColumnThenLeft)
{
    const QRect screen(0, 0, 1000, 700);
    const QSize size(360, 150);
    const QPoint first(1000 - 360 - 20, 20);
    EXPECT_EQ(TVXCallManagerWindowController::placement(screen, size, {}), first);
    const QRect one(first, size);
    EXPECT_EQ(TVXCallManagerWindowController::placement(screen, size, {one}), QPoint(first.x(), 20 + 150 + 5));
    const QRect two(QPoint(first.x(), 175), size);
    const QRect three(QPoint(first.x(), 330), size);
    // The column holds four (20 + 4 × 155 − 5 = 635 ≤ 700): the fourth still fits, a fifth goes left at the top.
    EXPECT_EQ(TVXCallManagerWindowController::placement(screen, size, {one, two}), QPoint(first.x(), 330));
    const QRect four(QPoint(first.x(), 485), size);
    EXPECT_EQ(TVXCallManagerWindowController::placement(screen, size, {one, two, three, four}), QPoint(first.x() - 360 - 5, 20));
    // A gap in the column (the second window was closed) is filled first.
    EXPECT_EQ(TVXCallManagerWindowController::placement(screen, size, {one, three}), QPoint(first.x(), 175));
    // The usable area can start anywhere (a panel on the left and at the top).
    EXPECT_EQ(TVXCallManagerWindowController::placement(QRect(50, 30, 1000, 700), size, {}), QPoint(50 + 1000 - 360 - 20, 50));
    // A screen too small for even one window: the top right corner all the same, and no endless search.
    EXPECT_EQ(TVXCallManagerWindowController::placement(QRect(0, 0, 300, 100), size, {QRect(QPoint(-80, 20), size)}),
              QPoint(-80 - 360 - 5, 20));
}

// What the program's windows keep clear (the quick access bar's title bar and buttons) no call window covers: the
// column starts below it, beside it where it leaves room, and a window of the column that would reach it goes below.
TEST(CallManagerWindowPlacement, NeverOverWhatIsKeptClear)
{
    const QRect screen(0, 0, 1000, 700);
    const QSize size(360, 150);
    const int right = 1000 - 360 - 20;
    const struct {
        const char *what;
        QList<QRect> windows;
        QList<QRect> keepClear;
        QPoint placed;
    } cases[] = {
        {"a bar across the top", {}, {QRect(0, 0, 1000, 95)}, {right, 95 + 5}},
        {"below the window under the bar", {QRect(right, 100, 360, 150)}, {QRect(0, 0, 1000, 95)}, {right, 255}},
        {"a bar on the left leaves the corner free", {}, {QRect(0, 0, 500, 95)}, {right, 20}},
        {"a bar lower down, in the column", {QRect(right, 20, 360, 150)}, {QRect(100, 200, 900, 95)}, {right, 300}},
        {"a bar on the right, next to the top", {}, {QRect(600, 0, 400, 95)}, {right, 100}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint placed = TVXCallManagerWindowController::placement(screen, size, c.windows, c.keepClear);
        EXPECT_EQ(placed, c.placed);
        for (const QRect &clear : c.keepClear)
            EXPECT_FALSE(clear.intersects(QRect(placed, size)));
    }
}
