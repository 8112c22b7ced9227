#include "CallEggViewModel.h"

#include "CCBSCallController.h"
#include "CallControllerProtocol.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceRegistry.h"
#include "TVXDragAndDrop.h"
#include "TVXNumberNormaliser.h"
#include "TVXTheme.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QMimeData>
#include <QPointer>

namespace {

const QString TextType = QStringLiteral("text/plain");

// Looked up at each use and not kept, so callers have to handle a null result each time.
CallControllerProtocol *callController()
{
    return ServiceRegistry::callController();
}

// The parked and conference tiles are dark; the others are light.
bool hasDarkArtwork(const QString &state)
{
    return state == YXPCallStateParked || state == YXPCallStateConferenceActive || state == YXPCallStateConferenceInactive;
}

// What a new state announces, in this order.
const QList<QByteArray> StateDerivedProperties{"eggStyle",
                                               "overlayImageName",
                                               "labelColor",
                                               "secondaryLabelColor",
                                               "isAcceptButtonHidden",
                                               "isBigHangupButtonHidden",
                                               "isSmallHangupButtonHidden",
                                               "isOpenDoorButtonHidden",
                                               "remoteName",
                                               "remoteNumber",
                                               "localName",
                                               "localNumber"};

} // namespace

CallEggViewModel::CallEggViewModel(const CallRecord &call, QObject *parent) : QObject(parent), m_call(call)
{
    // Created before updateContact(), whose setContact() announces through it. canMute and mute
    // are added to the state's own list because they also read the softphone.
    m_derived = new DerivedProperties(this, StateDerivedProperties + QList<QByteArray>{"canMute", "mute"});
    updateAvatarImage(CallProtocol(m_call).avatarHash());
    updateContact();
    noteShownName();
}

void CallEggViewModel::noteShownName()
{
    const QString name = remoteName();
    // Called after each change that may affect the name; only a different name is logged.
    if (name == m_shownName)
        return;
    m_shownName = name;
    TVX_LOG_DEBUG("Call {} is shown as {}.", CallProtocol(m_call).id(), name);
}

QString CallEggViewModel::unknownText()
{
    return QCoreApplication::translate("CallEggViewModel", "Unknown");
}

QString CallEggViewModel::anonymousText()
{
    return QCoreApplication::translate("CallEggViewModel", "Anonymous");
}

// Whatever the new record changes is announced, also a value that reads more than the record (an unchanged record
// still brings a new softphone call or other calls with it).
void CallEggViewModel::setCall(const CallRecord &call)
{
    const CallProtocol old(m_call), now(call);
    QSet<QByteArray> changed;
    // A new state announces the whole list, as the style, the colours and the buttons are all
    // worked out from it. The checks below add single names for changes within the same state.
    if (old.state() != now.state())
        changed = QSet<QByteArray>(StateDerivedProperties.cbegin(), StateDerivedProperties.cend());
    if (old.remotePartyName() != now.remotePartyName())
        changed.insert("remoteName");
    const bool remoteNumber = old.remotePartyNumber() != now.remotePartyNumber();
    if (remoteNumber)
        changed.insert("remoteNumber");
    if (old.localPartyName() != now.localPartyName())
        changed.insert("localName");
    if (old.localPartyNumber() != now.localPartyNumber())
        changed.insert("localNumber");
    // Taken before m_call is overwritten, like remoteNumber above, because both are acted on only
    // after the new record is in place.
    const bool avatarHash = old.avatarHash() != now.avatarHash();
    m_call = call;
    // Announced after the assignment, so that whoever reads a property in response gets the new
    // record's value.
    m_derived->announce(changed);
    noteShownName();
    if (remoteNumber)
        updateContact();
    if (avatarHash)
        updateAvatarImage(now.avatarHash());
}

void CallEggViewModel::setContact(const std::optional<AddressBookContact> &contact)
{
    // Setting an equal contact, or none where there was none, stops here, without an announcement
    // or another picture request.
    if (contact == m_contact)
        return;
    m_contact = contact;
    // Of the announced values only remoteName reads the contact.
    m_derived->announce({"remoteName"});
    noteShownName();
    updateContactImage();
}

void CallEggViewModel::setAvatarImage(const QImage &image)
{
    // QImage compares by content, so an equal picture loaded a second time is not announced.
    if (image == m_avatarImage && image.isNull() == m_avatarImage.isNull())
        return;
    m_avatarImage = image;
    emit avatarImageChanged();
}

CallEggStyle CallEggViewModel::eggStyleValue() const
{
    const QString state = CallProtocol(m_call).state();
    if (state == YXPCallStateConnected || state == YXPCallStateConsult || state == YXPCallStateConferenceConsult)
        return CallEggStyleActive;
    if (state == YXPCallStateParked)
        return CallEggStylePassive;
    // Every other state gets this style, ringing and ended calls included.
    return CallEggStyleInc;
}

QString CallEggViewModel::overlayImageName() const
{
    const QString state = CallProtocol(m_call).state();
    if (state == YXPCallStateParked || state == YXPCallStateConferenceInactive)
        return QStringLiteral("callm_paused_overlay");
    return {};
}

QColor CallEggViewModel::labelColor() const
{
    return hasDarkArtwork(CallProtocol(m_call).state()) ? tvx_labelColor() : tvx_lightBackgroundLabelColor();
}

QColor CallEggViewModel::secondaryLabelColor() const
{
    return hasDarkArtwork(CallProtocol(m_call).state()) ? tvx_labelColor() : tvx_lightBackgroundSecondaryLabelColor();
}

// The contact's full name comes first, then the record's name, then the number. A record without a
// name but with the number "200" shows "200"; without either it shows "Unknown". The name
// "unknown", in exactly this spelling, becomes the anonymous text.
QString CallEggViewModel::remoteName() const
{
    if (m_contact) {
        const QString name = m_contact->fullName();
        if (!name.isEmpty())
            return name;
    }
    const QString name = CallProtocol(m_call).remotePartyName();
    if (name.isEmpty())
        return remoteNumber();
    if (name == QLatin1String("unknown"))
        return anonymousText();
    return name;
}

QString CallEggViewModel::remoteNumber() const
{
    const QString number = CallProtocol(m_call).remotePartyNumber();
    return number.isEmpty() ? unknownText() : number;
}

QString CallEggViewModel::localName() const
{
    return CallProtocol(m_call).localPartyName();
}

QString CallEggViewModel::localNumber() const
{
    return CallProtocol(m_call).localPartyNumber();
}

// A call can be answered in two cases: a softphone call is matched to it, or some call in the list
// is connected and has the primary phone among its peers. Without a primary phone only the first
// case counts.
bool CallEggViewModel::isAnswerable() const
{
    CallControllerProtocol *calls = callController();
    if (!calls)
        return false;
    if (calls->sipCall(m_call))
        return true;
    const QString primaryPhone = ServiceRegistry::connectionManager()->primaryPhone();
    if (primaryPhone.isEmpty())
        return false;
    const QList<CallRecord> all = calls->calls();
    return std::any_of(all.cbegin(), all.cend(), [&](const CallRecord &record) {
        const CallProtocol call(record);
        return call.state() == YXPCallStateConnected && call.peerNames().contains(primaryPhone);
    });
}

// The states that can show the button here are the ones accept() handles; a state added to one has
// to be added to the other.
bool CallEggViewModel::isAcceptButtonHidden() const
{
    const QString state = CallProtocol(m_call).state();
    if (state == YXPCallStateIncoming || state == YXPCallStateRinging)
        return !isAnswerable();
    if (state == YXPCallStateParked || state == YXPCallStateVoicemailLinked)
        return false;
    // A call back needs a number to dial; the "Unknown" shown in its place is never dialled.
    if (state == YXPCallStateHangup)
        return CallProtocol(m_call).remotePartyNumber().isEmpty();
    return true;
}

// The big button shows exactly when neither accept nor open door does. A connected call without a
// door code has both hidden, so it gets the big button; with a code, open door appears and the
// small hang-up button takes over.
bool CallEggViewModel::isBigHangupButtonHidden() const
{
    return !(isAcceptButtonHidden() && isOpenDoorButtonHidden());
}

// The small button appears only beside a second one: accept for incoming, ringing and parked
// calls, open door for connected ones. Where accept stands alone, as for an ended call, it stays
// hidden.
bool CallEggViewModel::isSmallHangupButtonHidden() const
{
    const QString state = CallProtocol(m_call).state();
    if (state == YXPCallStateIncoming || state == YXPCallStateRinging)
        return isAcceptButtonHidden();
    if (state == YXPCallStateParked)
        return false;
    if (state == YXPCallStateConnected)
        return isOpenDoorButtonHidden();
    return true;
}

bool CallEggViewModel::isOpenDoorButtonHidden() const
{
    const CallProtocol call(m_call);
    return !(call.state() == YXPCallStateConnected && !call.rurerureDTMFCode().isEmpty());
}

// Only a call that has the softphone among its peers can be muted here; without a softphone ID the
// answer is false.
bool CallEggViewModel::canMute() const
{
    const QString state = CallProtocol(m_call).state();
    if (state != YXPCallStateConnected && state != YXPCallStateRingback && state != YXPCallStateConsult)
        return false;
    CallControllerProtocol *calls = callController();
    const std::optional<QString> softPhone = calls ? calls->softPhoneID() : std::nullopt;
    return softPhone && CallProtocol(m_call).peerNames().contains(*softPhone);
}

// The setting belongs to the softphone controller, not to this call, so all models read the same
// value. Without a controller it reads as not muted.
bool CallEggViewModel::mute() const
{
    CallControllerProtocol *calls = callController();
    return calls && calls->sipController() && calls->sipController()->isMute();
}

void CallEggViewModel::setMute(bool mute)
{
    CallControllerProtocol *calls = callController();
    if (!calls || !calls->sipController())
        return;
    calls->sipController()->setMute(mute);
    m_derived->announce({"mute"});
}

void CallEggViewModel::accept()
{
    // The state decides which request is sent. It is read before the request, so a record replaced
    // meanwhile does not affect the choice.
    CallControllerProtocol *calls = callController();
    const QString state = CallProtocol(m_call).state();
    if (!calls)
        return;
    if (state == YXPCallStateIncoming || state == YXPCallStateRinging)
        calls->answer(m_call);
    else if (state == YXPCallStateParked)
        calls->resume(m_call);
    else if (state == YXPCallStateVoicemailLinked)
        calls->grabCallFromVoicemailBox(m_call);
    else if (state == YXPCallStateHangup)
        callBack();
    else
        TVX_LOG_ERROR("Cannot accept call in state {}.", state);
}

// Dials the far party's own number, never the "Unknown" shown in place of a missing one.
void CallEggViewModel::callBack()
{
    QString number = CallProtocol(m_call).remotePartyNumber();
    // Without a normaliser the number is dialled as the record has it.
    if (const auto normaliser = ServiceRegistry::connectionManager()->numberNormaliser())
        number = normaliser->dialStringForPhoneNumber(number, TVXPhoneNumberSourceServer);
    // Tested after the normalising, so that it catches a missing number as well as an empty result
    // from the normaliser.
    if (number.isEmpty())
        return;
    // accept() has already made sure that there is a call controller; a new caller of callBack()
    // would have to do the same.
    callController()->placeCall(number);
}

void CallEggViewModel::hangup()
{
    const CallProtocol call(m_call);
    // A call in this state is a booking, removed by its id through a controller of its own. It
    // returns even when that controller is missing, so a booking never reaches the ordinary
    // hangup.
    if (call.state() == YXPCallStateCCBS) {
        if (CCBSCallControllerProtocol *bookings = ServiceRegistry::ccbsCallController())
            bookings->removeCCBS(call.id());
        return;
    }
    if (CallControllerProtocol *calls = callController())
        calls->hangup(m_call);
}

// The state and the code are not checked here; the button that leads here shows only for a
// connected call with a code.
void CallEggViewModel::openDoor()
{
    if (CallControllerProtocol *calls = callController())
        calls->play(CallProtocol(m_call).rurerureDTMFCode(), m_call);
}

// The contact of the far number; an answer that comes after the number changed is dropped. The "Unknown" shown in
// place of a missing number is not looked up.
void CallEggViewModel::updateContact()
{
    // The old contact goes at once, so its name is not shown for the new number while the lookup
    // runs, nor when there is no lookup at all.
    setContact(std::nullopt);
    const QString expected = CallProtocol(m_call).remotePartyNumber();
    const std::shared_ptr<ContactLookupProtocol> lookup = ContactLookupInjectable().contactLookup();
    if (!lookup || expected.isEmpty())
        return;
    // The answer can come after the model is gone, so the callback holds it weakly and tests it
    // first.
    QPointer<CallEggViewModel> self(this);
    lookup->contact(expected, TVXPhoneNumberSourceServer)
        .then([self, expected](const std::optional<AddressBookContact> &contact) {
            if (self && CallProtocol(self->m_call).remotePartyNumber() == expected)
                self->setContact(contact);
        })
        .catchError(
            [site = TVX_LOG_SITE](const Error &error) { site.logError("Error getting contat: {}", error.description()); });
}

// The contact's picture, only when the server has none for the call; dropped when the contact changed meanwhile.
void CallEggViewModel::updateContactImage()
{
    const std::shared_ptr<ContactLookupProtocol> lookup = ContactLookupInjectable().contactLookup();
    // With a server avatar the contact's picture is not even requested, so the two sources do not
    // compete for the same image.
    if (!CallProtocol(m_call).avatarHash().isEmpty() || !m_contact || !lookup)
        return;
    QPointer<CallEggViewModel> self(this);
    // A copy, because m_contact may be replaced or cleared before the picture arrives.
    const AddressBookContact asked = *m_contact;
    lookup->image(asked)
        .then([self, asked](const QImage &image) {
            // An optional without a value never equals a contact, so a cleared contact drops the
            // picture too.
            if (self && !image.isNull() && self->m_contact == asked)
                self->setAvatarImage(image);
        })
        .catchError([site = TVX_LOG_SITE](const Error &error) { site.logError("Error getting image: {}", error.description()); });
}

// An ended call offers its number alone; the call ID is added only for other states.
QStringList CallEggViewModel::writableTypesForPasteboard() const
{
    if (CallProtocol(m_call).state() == YXPCallStateHangup)
        return {TextType};
    return {TextType, QString::fromLatin1(TVXCallIDPasteboardType)};
}

QVariant CallEggViewModel::pasteboardPropertyListForType(const QString &type) const
{
    // The number as shown, so a call without one gives the "Unknown" text.
    if (type == TextType)
        return remoteNumber();
    if (type == QLatin1String(TVXCallIDPasteboardType))
        return CallProtocol(m_call).id();
    return {};
}

// Builds the drag data from the two functions above, so a new type needs an entry in both. The
// object has no parent and belongs to the caller. Types other than text are stored as UTF-8 bytes.
QMimeData *CallEggViewModel::mimeData() const
{
    auto *data = new QMimeData;
    for (const QString &type : writableTypesForPasteboard()) {
        const QString value = pasteboardPropertyListForType(type).toString();
        if (type == TextType)
            data->setText(value);
        else
            data->setData(type, value.toUtf8());
    }
    return data;
}
