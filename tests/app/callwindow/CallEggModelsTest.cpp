// The tiles' models: the call egg's buttons, names, colours, announcements, actions and drag data; the conference
// egg's actions by role; the participant egg's overlay and updates.
#include "CallEggViewModel.h"
#include "CallWindowTestSupport.h"
#include "ConferenceCallEggViewModel.h"
#include "ConferenceParticipantEggViewModel.h"
#include "ConnectionManager.h"
#include "TVXDragAndDrop.h"
#include "TVXTheme.h"
#include "TestSupport.h"

#include <QMimeData>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The same extension on two phones. The softphone's name starts with the desk phone's whole name,
// so the two differ only when the full names are compared.
const QString Desk = QStringLiteral("SIP/2001");
const QString Soft = QStringLiteral("SIP/2001-soft");

// The visibility of accept, big hang-up, small hang-up and open door, as one string ("A-H-" style: a letter shown).
QString buttons(const CallEggViewModel &model)
{
    // The QString around the first letter makes each plus join text; two bare characters would be
    // added as numbers. The positions are fixed, so "A-h-" reads as accept and small hang-up
    // shown, big hang-up and open door hidden.
    return QString(model.isAcceptButtonHidden() ? '-' : 'A') + (model.isBigHangupButtonHidden() ? '-' : 'H') +
           (model.isSmallHangupButtonHidden() ? '-' : 'h') + (model.isOpenDoorButtonHidden() ? '-' : 'D');
}

// Counts every change announcement of a model, by property name.
class Announcements : public QObject {
public:
    explicit Announcements(QObject *model)
    {
        const QMetaObject *meta = model->metaObject();
        // Starts at the properties the model's own class declares, so those inherited from
        // QObject, such as objectName, stay out of the lists.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            // A property without a notify signal has nothing to watch.
            if (!property.hasNotifySignal())
                continue;
            const QString name = QString::fromLatin1(property.name());
            // QSignalSpy expects the text that the SIGNAL macro makes, which is the signature with
            // a "2" in front.
            auto *spy = new QSignalSpy(model, QByteArray("2") + property.notifySignal().methodSignature());
            // Keyed by property and not by signal: properties that share one notify signal have a
            // spy each, and all their names are reported when it fires.
            m_spies.insert(name, spy);
        }
    }
    // The spies have no parent object, so the map owns them.
    ~Announcements() override { qDeleteAll(m_spies); }
    QStringList names() const
    {
        QStringList announced;
        for (auto it = m_spies.cbegin(); it != m_spies.cend(); ++it)
            if (!it.value()->isEmpty())
                announced.append(it.key());
        // The result is in alphabetical order, and the lists a test compares it with must be
        // written in that order too. A property announced several times appears once.
        announced.sort();
        return announced;
    }
    void clear()
    {
        // Empties the spies but keeps them connected, so the next step counts from zero.
        for (QSignalSpy *spy : std::as_const(m_spies))
            spy->clear();
    }

private:
    QMap<QString, QSignalSpy *> m_spies;
};

} // namespace

TEST(CallEggViewModel, ButtonsByStateAndWhereTheCallRings)
{
    // The model is given nothing but its record and finds the services by itself. They are
    // therefore created before any model and, declared first, outlive it.
    StandInCallServices services;
    const QVariantMap door{{YXPCallKeyRurerureDTMFCode, QStringLiteral("#9")}};
    const QVariantMap caller{{YXPCallKeyCallerNumber, QStringLiteral("0301234567")}};
    const struct {
        CallRecord call;
        bool onSoftphone;
        QString shown;
    } cases[] = {
        // Ringing on a desk phone only: the user cannot take it here, only reject it.
        {callRecord(QStringLiteral("c1"), YXPCallStateRinging, {{YXPCallKeyPeerNames, QStringList{Desk}}}), false,
         QStringLiteral("-H--")},
        // Ringing on the registered softphone: accept beside a small hang-up.
        {callRecord(QStringLiteral("c1"), YXPCallStateRinging, {{YXPCallKeyPeerNames, QStringList{Soft}}}), true,
         QStringLiteral("A-h-")},
        {callRecord(QStringLiteral("c1"), YXPCallStateIncoming), true, QStringLiteral("A-h-")},
        {callRecord(QStringLiteral("c1"), YXPCallStateParked), false, QStringLiteral("A-h-")},
        {callRecord(QStringLiteral("c1"), YXPCallStateVoicemailLinked), false, QStringLiteral("A---")},
        // Ended with a number to call back; ended without one: only the (big) hang-up, which closes nothing.
        {callRecord(QStringLiteral("c1"), YXPCallStateHangup, caller), false, QStringLiteral("A---")},
        {callRecord(QStringLiteral("c1"), YXPCallStateHangup), false, QStringLiteral("-H--")},
        {callRecord(QStringLiteral("c1"), YXPCallStateConnected, door), false, QStringLiteral("--hD")},
        {callRecord(QStringLiteral("c1"), YXPCallStateConnected), false, QStringLiteral("-H--")},
        {callRecord(QStringLiteral("c1"), YXPCallStateRingback, door), false, QStringLiteral("-H--")},
        {callRecord(QStringLiteral("c1"), YXPCallStateConsult), false, QStringLiteral("-H--")},
        {callRecord(QStringLiteral("c1"), YXPCallStateCCBS), false, QStringLiteral("-H--")},
    };
    for (const auto &c : cases) {
        // All cases use the ID c1, so a softphone call left over from one case would make the next
        // one answerable.
        services.calls.softphone.calls.clear();
        if (c.onSoftphone)
            services.calls.softphone.ring(QStringLiteral("c1"));
        // Built after the softphone's list is set, so the buttons already reflect it without any
        // change being announced.
        CallEggViewModel model(c.call);
        EXPECT_EQ(buttons(model), c.shown) << CallProtocol(c.call).state().toStdString() << " soft " << c.onSoftphone;
    }
}

TEST(CallEggViewModel, ARingingCallIsAnswerableWhileThePrimaryPhoneTalks)
{
    StandInCallServices services;
    // The other call talks on the desk phone, but while no phone is known as the primary one, that
    // call does not make the ringing one answerable. The case with a primary phone set is in the
    // test on values read beyond the record.
    services.calls.list = {callRecord(QStringLiteral("other"), YXPCallStateConnected,
                                      {{YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001")}}})};
    // No primary phone known yet (not logged in): not answerable.
    CallEggViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateRinging));
    EXPECT_TRUE(model.isAcceptButtonHidden());
    // Where accept is missing, the hang-up takes the big form.
    EXPECT_FALSE(model.isBigHangupButtonHidden());
}

TEST(CallEggViewModel, StyleOverlayAndColoursByState)
{
    StandInCallServices services;
    // Paused and dark artwork are separate: an active conference has the dark artwork without the
    // pause overlay, so its label colours cannot be derived from the overlay.
    const struct {
        QString state;
        CallEggStyle style;
        bool paused;
        bool darkArtwork;
    } cases[] = {
        {YXPCallStateConnected, CallEggStyleActive, false, false},
        {YXPCallStateConsult, CallEggStyleActive, false, false},
        {YXPCallStateConferenceConsult, CallEggStyleActive, false, false},
        {YXPCallStateParked, CallEggStylePassive, true, true},
        {YXPCallStateConferenceInactive, CallEggStyleInc, true, true},
        {YXPCallStateConferenceActive, CallEggStyleInc, false, true},
        {YXPCallStateRinging, CallEggStyleInc, false, false},
        {YXPCallStateHangup, CallEggStyleInc, false, false},
    };
    for (const auto &c : cases) {
        CallEggViewModel model(callRecord(QStringLiteral("c1"), c.state));
        EXPECT_EQ(model.eggStyleValue(), c.style) << c.state.toStdString();
        EXPECT_EQ(model.overlayImageName(), c.paused ? QStringLiteral("callm_paused_overlay") : QString())
            << c.state.toStdString();
        // Dark artwork takes the normal label colour, the other tiles the one meant for light
        // backgrounds.
        EXPECT_EQ(model.labelColor(), c.darkArtwork ? tvx_labelColor() : tvx_lightBackgroundLabelColor())
            << c.state.toStdString();
        EXPECT_EQ(model.secondaryLabelColor(), c.darkArtwork ? tvx_labelColor() : tvx_lightBackgroundSecondaryLabelColor());
    }
}

TEST(CallEggViewModel, NameFallsBackToTheNumberAndTheLocalisedTexts)
{
    StandInCallServices services;
    // For an incoming call the caller is the remote party, so the caller fields feed the remote
    // name and number.
    const auto incoming = [](const QString &name, const QString &number) {
        return callRecord(QStringLiteral("c1"), YXPCallStateRinging,
                          {{YXPCallKeyCallerName, name}, {YXPCallKeyCallerNumber, number}});
    };
    // The name is compared exactly: the server's "unknown" becomes the anonymous text, while
    // "Unknown" with a capital passes as an ordinary name. An empty name gives way to the number,
    // and only when that is empty too does the unknown text appear.
    const struct {
        CallRecord call;
        QString name;
        QString number;
    } cases[] = {
        {incoming(QStringLiteral("Robin Miller"), QStringLiteral("2002")), QStringLiteral("Robin Miller"),
         QStringLiteral("2002")},
        {incoming(QString(), QStringLiteral("2002")), QStringLiteral("2002"), QStringLiteral("2002")},
        {incoming(QStringLiteral("unknown"), QStringLiteral("2002")), CallEggViewModel::anonymousText(), QStringLiteral("2002")},
        {incoming(QStringLiteral("Unknown"), QStringLiteral("2002")), QStringLiteral("Unknown"), QStringLiteral("2002")},
        {incoming(QString(), QString()), CallEggViewModel::unknownText(), CallEggViewModel::unknownText()},
    };
    for (const auto &c : cases) {
        CallEggViewModel model(c.call);
        EXPECT_EQ(model.remoteName(), c.name);
        EXPECT_EQ(model.remoteNumber(), c.number);
        // These records have no called number. The local side then stays empty and does not fall
        // back to the unknown text as the remote side does.
        EXPECT_EQ(model.localNumber(), QString());
    }
    // Fixes the English wording, so these two checks hold only while no translation to another
    // language is loaded.
    EXPECT_EQ(CallEggViewModel::anonymousText(), "Anonymous");
    EXPECT_EQ(CallEggViewModel::unknownText(), "Unknown");
}

TEST(CallEggViewModel, ANewRecordAnnouncesOnlyWhatItsChangedInputsDerive)
{
    StandInCallServices services;
    const QVariantMap base{{YXPCallKeyCallerName, QStringLiteral("Robin")},
                           {YXPCallKeyCallerNumber, QStringLiteral("2002")},
                           {YXPCallKeyCalledName, QStringLiteral("Alex")},
                           {YXPCallKeyCalledNumber, QStringLiteral("2001")}};
    CallEggViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateConnected, base));
    Announcements announced(&model);
    // Each step changes the record of the step before.
    QVariantMap current = base;
    // Changes the shared record and returns a copy with the given state. The calls in the steps
    // table run from top to bottom, because a braced list is evaluated in order, so each row
    // builds on the rows above it. Moving a row changes the records of those after it.
    const auto with = [&](const QString &state, const QVariantMap &changes) {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            current.insert(it.key(), it.value());
        return callRecord(QStringLiteral("c1"), state, current);
    };
    // A change of state announces everything that may depend on it, even where the value stays the
    // same: going from connected to parked leaves the local name "Sam", yet localName is in the
    // list.
    const QStringList stateDerived{QStringLiteral("eggStyle"),
                                   QStringLiteral("isAcceptButtonHidden"),
                                   QStringLiteral("isBigHangupButtonHidden"),
                                   QStringLiteral("isOpenDoorButtonHidden"),
                                   QStringLiteral("isSmallHangupButtonHidden"),
                                   QStringLiteral("labelColor"),
                                   QStringLiteral("localName"),
                                   QStringLiteral("localNumber"),
                                   QStringLiteral("overlayImageName"),
                                   QStringLiteral("remoteName"),
                                   QStringLiteral("remoteNumber"),
                                   QStringLiteral("secondaryLabelColor")};
    // The first row hands over an equal record, which must announce nothing. While the caller has
    // a name, a new number announces only remoteNumber; once the name is emptied, the same kind of
    // change also announces remoteName, as the tile then shows the number as the name.
    const struct {
        CallRecord next;
        QStringList names;
    } steps[] = {
        {with(YXPCallStateConnected, {}), {}},
        // Door digits show the open-door button beside a small hang-up; a phone that changes nothing shown is not
        // announced.
        {with(YXPCallStateConnected, {{YXPCallKeyRurerureDTMFCode, QStringLiteral("#9")},
                                      {YXPCallKeyPeerNames, QStringList{QStringLiteral("SIP/2001")}}}),
         {QStringLiteral("isBigHangupButtonHidden"), QStringLiteral("isOpenDoorButtonHidden"),
          QStringLiteral("isSmallHangupButtonHidden")}},
        {with(YXPCallStateConnected, {{YXPCallKeyCallerName, QStringLiteral("Robin Miller")}}), {QStringLiteral("remoteName")}},
        {with(YXPCallStateConnected, {{YXPCallKeyCalledNumber, QStringLiteral("2009")}}), {QStringLiteral("localNumber")}},
        {with(YXPCallStateConnected, {{YXPCallKeyCalledName, QStringLiteral("Sam")}}), {QStringLiteral("localName")}},
        {with(YXPCallStateConnected, {{YXPCallKeyCallerNumber, QStringLiteral("2003")}}), {QStringLiteral("remoteNumber")}},
        // Without a name the number names the caller, so a new number renames the tile.
        {with(YXPCallStateConnected, {{YXPCallKeyCallerName, QString()}}), {QStringLiteral("remoteName")}},
        {with(YXPCallStateConnected, {{YXPCallKeyCallerNumber, QStringLiteral("2004")}}),
         {QStringLiteral("remoteName"), QStringLiteral("remoteNumber")}},
        {with(YXPCallStateParked, {}), stateDerived},
    };
    for (const auto &step : steps) {
        // Cleared before each record, so the names belong to this step alone. They are read
        // straight after setCall(), without running the event loop, so these announcements have to
        // be made within the call.
        announced.clear();
        model.setCall(step.next);
        EXPECT_EQ(announced.names(), step.names);
    }
}

// What the tile shows beyond its record follows the record's other sources: a softphone call that arrives after the
// server's event (with the record handed down again, or only the call model's notification), a call on the primary
// phone, the primary phone itself, the softphone's registration and its mute switch.
TEST(CallEggViewModel, ValuesReadBeyondTheRecordAreAnnouncedWhenTheirSourcesChange)
{
    StandInCallServices services;
    // Taken from the registry and not created here, so what is set on it has to be undone at the
    // end of the test.
    ConnectionManager *manager = ServiceRegistry::connectionManager();
    const CallRecord ringing = callRecord(QStringLiteral("c1"), YXPCallStateRinging, {{YXPCallKeyPeerNames, QStringList{Soft}}});
    const CallRecord talking =
        callRecord(QStringLiteral("c1"), YXPCallStateConnected, {{YXPCallKeyPeerNames, QStringList{Soft}}});
    const CallRecord deskCall =
        callRecord(QStringLiteral("d1"), YXPCallStateConnected, {{YXPCallKeyPeerNames, QStringList{Desk}}});
    // Each row changes one source outside the record and names the property that must be
    // announced; now() tells whether the new value shows. The change may act on the model itself
    // or only on the services.
    const struct {
        const char *what;
        CallRecord call;
        std::function<void(CallEggViewModel &)> change;
        QString property;
        std::function<bool(const CallEggViewModel &)> now;
    } cases[] = {
        {"softphone call, record handed down again", ringing,
         [&](CallEggViewModel &model) {
             // The record handed over next is equal to the one the model already holds, so
             // comparing records finds no difference. The announcement has to come from looking at
             // the softphone again.
             services.calls.softphone.ring(QStringLiteral("c1"));
             model.setCall(ringing);
         },
         QStringLiteral("isAcceptButtonHidden"), [](const CallEggViewModel &m) { return buttons(m) == QLatin1String("A-h-"); }},
        {"softphone call, the call model's notification", ringing,
         [&](CallEggViewModel &) {
             // Here the model is not touched: after the softphone rings, only the call model's
             // notification gives it a reason to look again.
             services.calls.softphone.ring(QStringLiteral("c1"));
             services.calls.post({ringing});
         },
         QStringLiteral("isAcceptButtonHidden"), [](const CallEggViewModel &m) { return buttons(m) == QLatin1String("A-h-"); }},
        {"a call on the primary phone", ringing,
         [&](CallEggViewModel &) {
             // The phone is set first and the call on it arrives afterwards; the next row takes
             // the opposite order. Accept must appear whichever of the two comes last.
             manager->primaryPhoneChangedEvent(Desk);
             services.calls.post({ringing, deskCall});
         },
         QStringLiteral("isAcceptButtonHidden"), [](const CallEggViewModel &m) { return buttons(m) == QLatin1String("A-h-"); }},
        {"the primary phone", ringing,
         [&](CallEggViewModel &) {
             // The list is set without a notification, so only the change of the primary phone can
             // lead the model to the desk call.
             services.calls.list = {ringing, deskCall};
             manager->primaryPhoneChangedEvent(Desk);
         },
         QStringLiteral("isAcceptButtonHidden"), [](const CallEggViewModel &m) { return buttons(m) == QLatin1String("A-h-"); }},
        {"the softphone registers", talking,
         [&](CallEggViewModel &) {
             // This case starts with status 403, set in the loop, so the model cannot offer mute
             // until the registration succeeds.
             services.calls.softphone.status = 200;
             services.calls.softphone.changed();
         },
         QStringLiteral("canMute"), [](const CallEggViewModel &m) { return m.canMute(); }},
        {"the softphone's mute", talking,
         [&](CallEggViewModel &) {
             services.calls.softphone.mute = true;
             services.calls.softphone.changed();
         },
         QStringLiteral("mute"), [](const CallEggViewModel &m) { return m.mute(); }},
    };
    for (const auto &c : cases) {
        // Puts the shared services back to a common start before the model is built, as the cases
        // before have left calls, a mute or a primary phone behind.
        services.calls.softphone.calls.clear();
        services.calls.softphone.mute = false;
        // Only the registration case starts unregistered. The others need status 200 from the
        // start, or a second source would be in play.
        services.calls.softphone.status = c.property == QLatin1String("canMute") ? 403 : 200;
        services.calls.list.clear();
        manager->primaryPhoneChangedEvent(QString());
        CallEggViewModel model(c.call);
        // The value must not show before the change; otherwise the checks below would pass without
        // it.
        ASSERT_FALSE(c.now(model)) << c.what;
        // Delivers what the setup has left in the event queue before the spies are attached, so
        // that they do not take it for the effect of the change.
        QCoreApplication::processEvents();
        Announcements announced(&model);
        c.change(model);
        // The getter must give the new value at once, while the announcement may come later
        // through the event loop and is waited for.
        EXPECT_TRUE(c.now(model)) << c.what;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return announced.names().contains(c.property); })) << c.what;
    }
    // Leaves no primary phone behind for later tests; the one on ringing while another call talks
    // relies on none being known.
    manager->primaryPhoneChangedEvent(QString());
}

TEST(CallEggViewModel, ActionsByState)
{
    StandInCallServices services;
    // An empty string means that no request may reach the call controller, which is compared with
    // an empty list below.
    const struct {
        CallRecord call;
        QString accept; // the request accepting makes, none for "no request"
        QString hangup;
    } cases[] = {
        {callRecord(QStringLiteral("c1"), YXPCallStateRinging), QStringLiteral("answer c1"), QStringLiteral("hangup c1")},
        {callRecord(QStringLiteral("c1"), YXPCallStateIncoming), QStringLiteral("answer c1"), QStringLiteral("hangup c1")},
        {callRecord(QStringLiteral("c1"), YXPCallStateParked), QStringLiteral("resume c1"), QStringLiteral("hangup c1")},
        {callRecord(QStringLiteral("c1"), YXPCallStateVoicemailLinked), QStringLiteral("grab c1"), QStringLiteral("hangup c1")},
        // A call back dials the far party's own number; the "Unknown" shown for a missing one is never dialled.
        {callRecord(QStringLiteral("c1"), YXPCallStateHangup, {{YXPCallKeyCallerNumber, QStringLiteral(" 0301234567 ")}}),
         QStringLiteral("placeCall  0301234567 "), QStringLiteral("hangup c1")},
        {callRecord(QStringLiteral("c1"), YXPCallStateHangup), QString(), QStringLiteral("hangup c1")},
        // Accepting an outgoing call only logs; a CCBS entry is withdrawn instead of hung up.
        {callRecord(QStringLiteral("c1"), YXPCallStateOutgoing), QString(), QStringLiteral("hangup c1")},
        {callRecord(QStringLiteral("c1"), YXPCallStateCCBS), QString(), QString()},
    };
    for (const auto &c : cases) {
        CallEggViewModel model(c.call);
        // Cleared before each action, so accepting and hanging up are checked separately. The
        // number of the ended call is passed on untrimmed, which is why its expected request has
        // two spaces after placeCall.
        services.calls.requests.clear();
        model.accept();
        EXPECT_EQ(services.calls.requests, c.accept.isEmpty() ? QStringList() : QStringList{c.accept})
            << CallProtocol(c.call).state().toStdString();
        services.calls.requests.clear();
        model.hangup();
        EXPECT_EQ(services.calls.requests, c.hangup.isEmpty() ? QStringList() : QStringList{c.hangup});
    }
    // This list is not cleared between the cases, so it also proves that none of the other states
    // withdrew a booking.
    EXPECT_EQ(services.bookings.requests, QStringList{QStringLiteral("removeCCBS c1")});

    services.calls.requests.clear();
    CallEggViewModel door(
        callRecord(QStringLiteral("c2"), YXPCallStateConnected, {{YXPCallKeyRurerureDTMFCode, QStringLiteral("#9")}}));
    // The digits come from the record and are played into this call, here "#9" into c2.
    door.openDoor();
    EXPECT_EQ(services.calls.requests, QStringList{QStringLiteral("play c2 #9")});
}

TEST(CallEggViewModel, MuteIsTheSoftphonesAndOfferedOnlyForItsTalkingCalls)
{
    StandInCallServices services;
    const QVariantMap onSoftphone{{YXPCallKeyPeerNames, QStringList{Soft}}};
    CallEggViewModel model(callRecord(QStringLiteral("c1"), YXPCallStateConnected, onSoftphone));
    EXPECT_TRUE(model.canMute());
    QSignalSpy announced(&model, &CallEggViewModel::muteChanged);
    // The switch is kept in the softphone and not in the model: setting it writes there, mute()
    // gives the value back, and one announcement follows.
    model.setMute(true);
    EXPECT_TRUE(services.calls.softphone.mute);
    EXPECT_TRUE(model.mute());
    EXPECT_EQ(announced.size(), 1);
    // Mute is offered while the call is connected, ringing at the far end or a consultation,
    // provided that it runs on the softphone. Being parked or being on the desk phone is each
    // enough to withdraw it.
    EXPECT_TRUE(CallEggViewModel(callRecord(QStringLiteral("c1"), YXPCallStateRingback, onSoftphone)).canMute());
    EXPECT_TRUE(CallEggViewModel(callRecord(QStringLiteral("c1"), YXPCallStateConsult, onSoftphone)).canMute());
    EXPECT_FALSE(CallEggViewModel(callRecord(QStringLiteral("c1"), YXPCallStateParked, onSoftphone)).canMute());
    EXPECT_FALSE(
        CallEggViewModel(callRecord(QStringLiteral("c1"), YXPCallStateConnected, {{YXPCallKeyPeerNames, QStringList{Desk}}}))
            .canMute());
    // No changed() follows, so the model can give the right answer only by reading the status each
    // time it is asked.
    services.calls.softphone.status = 403; // not registered
    EXPECT_FALSE(model.canMute());
}

TEST(CallEggViewModel, DraggedCallIsItsNumberAndUnlessEndedItsCallID)
{
    StandInCallServices services;
    const QVariantMap number{{YXPCallKeyCallerNumber, QStringLiteral("2002")}};
    CallEggViewModel talking(callRecord(QStringLiteral("c1"), YXPCallStateConnected, number));
    // The order counts, as the lists are compared whole: the plain text comes first, the call ID
    // second.
    EXPECT_EQ(talking.writableTypesForPasteboard(),
              (QStringList{QStringLiteral("text/plain"), QString::fromLatin1(TVXCallIDPasteboardType)}));
    // The caller owns the returned object; a real drag would take it over, here the unique_ptr
    // deletes it.
    std::unique_ptr<QMimeData> data(talking.mimeData());
    EXPECT_EQ(data->text(), "2002");
    EXPECT_EQ(data->data(QString::fromLatin1(TVXCallIDPasteboardType)), "c1");
    // A type the tile does not offer gives an invalid value rather than an empty text.
    EXPECT_EQ(talking.pasteboardPropertyListForType(QStringLiteral("image/png")), QVariant());

    CallEggViewModel ended(callRecord(QStringLiteral("c1"), YXPCallStateHangup, number));
    // The ended call can still be dropped as a number to dial, but its ID is missing from both the
    // type list and the data.
    EXPECT_EQ(ended.writableTypesForPasteboard(), QStringList{QStringLiteral("text/plain")});
    std::unique_ptr<QMimeData> endedData(ended.mimeData());
    EXPECT_FALSE(endedData->hasFormat(QString::fromLatin1(TVXCallIDPasteboardType)));
}

TEST(ConferenceCallEggViewModel, AdministratorHangsUpByCallIDMembersActOnTheRoom)
{
    StandInCallServices services;
    // The call ID and the room ID differ on purpose, so the requests below show which of the two
    // an action used.
    const auto leg = [](const QString &state, bool admin) {
        return callRecord(QStringLiteral("leg1"), state,
                          {{YXPCallKeyConferenceRoomID, QStringLiteral("room9")}, {YXPCallKeyConferenceAdmin, admin}});
    };
    // The role decides only while the conference is active: the administrator gets hang-up, a
    // member gets leave. When it is inactive both get resume, and in a consultation none of the
    // three is shown.
    const struct {
        CallRecord call;
        QString shown; // hang-up, leave, resume
        QString overlay;
    } cases[] = {
        {leg(YXPCallStateConferenceActive, true), QStringLiteral("H--"), QString()},
        {leg(YXPCallStateConferenceActive, false), QStringLiteral("-L-"), QString()},
        {leg(YXPCallStateConferenceInactive, true), QStringLiteral("--R"), QStringLiteral("callm_paused_overlay")},
        {leg(YXPCallStateConferenceInactive, false), QStringLiteral("--R"), QStringLiteral("callm_paused_overlay")},
        {leg(YXPCallStateConferenceConsult, true), QStringLiteral("---"), QString()},
    };
    for (const auto &c : cases) {
        ConferenceCallEggViewModel model(c.call);
        const QString shown = QString(model.isHangupButtonHidden() ? '-' : 'H') + (model.isLeaveButtonHidden() ? '-' : 'L') +
                              (model.isResumeButtonHidden() ? '-' : 'R');
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(model.overlayImageName(), c.overlay);
    }
    // Leave and resume are called although their buttons are hidden for an active administrator:
    // the actions do not check the role or the state. Hanging up and asking to talk name the call,
    // the others name the room.
    ConferenceCallEggViewModel model(leg(YXPCallStateConferenceActive, true));
    model.hangup();
    model.leave();
    model.resume();
    model.wantToTalk();
    model.allCanSpeak();
    model.allCanListen();
    EXPECT_EQ(services.conferences.requests,
              (QStringList{QStringLiteral("hangup leg1"), QStringLiteral("leave room9"), QStringLiteral("join room9"),
                           QStringLiteral("wantToTalk leg1"), QStringLiteral("allCanSpeak room9"),
                           QStringLiteral("allCanListen room9")}));
}

// The room's leader changing with no change of state swaps hang-up and leave, announced with the record.
TEST(ConferenceCallEggViewModel, ALeaderChangeInTheSameStateIsAnnounced)
{
    StandInCallServices services;
    const auto leg = [](bool admin) {
        return callRecord(QStringLiteral("leg1"), YXPCallStateConferenceActive, {{YXPCallKeyConferenceAdmin, admin}});
    };
    ConferenceCallEggViewModel model(leg(false));
    // Attached after the model is built, so only the change of leader is recorded.
    Announcements announced(&model);
    model.setCall(leg(true));
    EXPECT_FALSE(model.isHangupButtonHidden());
    EXPECT_TRUE(model.isLeaveButtonHidden());
    // The resume button depends on the state alone, so it is missing from the list, as are the
    // overlay and the colours.
    EXPECT_EQ(announced.names(), (QStringList{QStringLiteral("admin"), QStringLiteral("isHangupButtonHidden"),
                                              QStringLiteral("isLeaveButtonHidden")}));
}

TEST(ConferenceCallEggViewModel, MutedFollowsTheRoomsRecordNotTheSwitch)
{
    StandInCallServices services;
    ConferenceCallEggViewModel model(callRecord(QStringLiteral("leg1"), YXPCallStateConferenceActive));
    QSignalSpy muted(&model, &ConferenceCallEggViewModel::mutedChanged);
    EXPECT_FALSE(model.isMuted());
    model.setMuted(true);
    // Setting the flag only sends a request. The model reads as unmuted until a record from the
    // server says otherwise, so a refused request leaves nothing to undo.
    EXPECT_FALSE(model.isMuted());
    EXPECT_EQ(services.conferences.requests, QStringList{QStringLiteral("mute leg1 1")});
    // A first record is announced even when it is not muted; then only changes of the flag.
    model.setConferenceCall(participantRecord(QStringLiteral("leg1"), QStringLiteral("room9")));
    EXPECT_EQ(muted.size(), 1);
    model.setConferenceCall(
        participantRecord(QStringLiteral("leg1"), QStringLiteral("room9"), {{YXPConferenceCallKeyTalking, true}}));
    // The talking flag changed but the muted flag did not, so the count stays at one.
    EXPECT_EQ(muted.size(), 1);
    model.setConferenceCall(
        participantRecord(QStringLiteral("leg1"), QStringLiteral("room9"), {{YXPConferenceCallKeyMuted, true}}));
    EXPECT_EQ(muted.size(), 2);
    EXPECT_TRUE(model.isMuted());
    // Without a record the model counts as unmuted. Since it was muted before, that is a change
    // and is announced.
    model.setConferenceCall(std::nullopt);
    EXPECT_EQ(muted.size(), 3);
    EXPECT_FALSE(model.isMuted());
}

TEST(ConferenceParticipantEggViewModel, ASpeechRequestOutranksTalking)
{
    StandInCallServices services;
    // There is room for one overlay. With both flags set the request to speak wins, so it is not
    // hidden while the participant talks.
    const struct {
        bool wants;
        bool talks;
        QString overlay;
    } cases[] = {
        {true, true, QStringLiteral("overlay_redewunsch")},
        {true, false, QStringLiteral("overlay_redewunsch")},
        {false, true, QStringLiteral("overlay_lautsprecher")},
        {false, false, QString()},
    };
    for (const auto &c : cases) {
        ConferenceParticipantEggViewModel model(
            participantRecord(QStringLiteral("p1"), QStringLiteral("room9"),
                              {{YXPConferenceCallKeyWantToSpeak, c.wants}, {YXPConferenceCallKeyTalking, c.talks}}));
        EXPECT_EQ(model.overlayImageName(), c.overlay);
    }
}

TEST(ConferenceParticipantEggViewModel, ALaterRecordMovesOnlyWhatChangedAndTheSwitchesAskTheServer)
{
    StandInCallServices services;
    ConferenceParticipantEggViewModel model(participantRecord(QStringLiteral("p1"), QStringLiteral("room9"),
                                                              {{YXPConferenceCallKeyName, QStringLiteral("Jordan")},
                                                               {YXPConferenceCallKeyNumber, QStringLiteral("2003")},
                                                               {YXPConferenceCallKeyListening, true}}));
    // No avatar hash: the placeholder goes at once.
    EXPECT_TRUE(model.avatarImage().isNull());
    Announcements announced(&model);
    // A record with the same content, built anew: the comparison is by value, so nothing is
    // announced.
    model.setConferenceCall(participantRecord(QStringLiteral("p1"), QStringLiteral("room9"),
                                              {{YXPConferenceCallKeyName, QStringLiteral("Jordan")},
                                               {YXPConferenceCallKeyNumber, QStringLiteral("2003")},
                                               {YXPConferenceCallKeyListening, true}}));
    EXPECT_EQ(announced.names(), QStringList());
    // The name, the number and the talking flag differ; the last shows as a new overlay. Listening
    // is unchanged and stays out of the list. The ID changes too, without an announcement of its
    // own, and the requests below must go to p2.
    model.setConferenceCall(participantRecord(QStringLiteral("p2"), QStringLiteral("room9"),
                                              {{YXPConferenceCallKeyName, QStringLiteral("Kim")},
                                               {YXPConferenceCallKeyNumber, QStringLiteral("2004")},
                                               {YXPConferenceCallKeyListening, true},
                                               {YXPConferenceCallKeyTalking, true}}));
    EXPECT_EQ(announced.names(),
              (QStringList{QStringLiteral("name"), QStringLiteral("number"), QStringLiteral("overlayImageName")}));
    EXPECT_EQ(model.name(), "Kim");

    model.setListening(false);
    model.setMuted(true);
    model.hangup();
    // Both values are still those of the last record: the switches ask the server and do not
    // change the model themselves.
    EXPECT_TRUE(model.isListening());
    EXPECT_FALSE(model.isMuted());
    // The last figure is the wanted value of the flag, so "listen p2 0" turns listening off and
    // "mute p2 1" turns muting on.
    EXPECT_EQ(services.conferences.requests,
              (QStringList{QStringLiteral("listen p2 0"), QStringLiteral("mute p2 1"), QStringLiteral("hangup p2")}));
}
