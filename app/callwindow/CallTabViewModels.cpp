/*
 * Supplies the values and actions behind the tabs under a call window's tiles. Each model keeps a
 * copy of the call record and works out its answers from it on demand, so a new record from
 * setCall changes the results without further bookkeeping. Actions go the other way, to services
 * fetched from the registry or an injectable at the moment of use, with the stored record as the
 * argument. Two things are held as state of their own: the address-book contact, which arrives
 * asynchronously, and the video state, which follows the softphone's signals. The actions don't
 * edit the record, so their effect on the call shows once a new one is set.
 */
#include "CallTabViewModels.h"

#include "CallConstants.h"
#include "CallControllerProtocol.h"
#include "CallResponseURLMenu.h"
#include "CallVideoServices.h"
#include "CallWindowSettingsKeys.h"
#include "CallerContact.h"
#include "ConferenceCallController.h"
#include "ConnectionManager.h"
#include "CurrentUserProtocol.h"
#include "Log.h"
#include "LogSite.h"
#include "NumberNormaliserProtocol.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "YXPConstants.h"

#include <QPointer>

namespace {

// True when the record's state equals one of the given ones; an empty list gives false.
bool stateIs(const CallRecord &call, std::initializer_list<QString> states)
{
    const QString state = CallProtocol(call).state();
    return std::find(states.begin(), states.end(), state) != states.end();
}

} // namespace

// Mailbox tab

QVariantList CallMailboxTabViewModel::mailboxes() const
{
    ConnectionManager *manager = ServiceRegistry::connectionManager();
    return manager ? manager->mailboxes() : QVariantList();
}

// Uses transfer with the mailbox ID as target, unlike the function keys, which go through forward.
void CallMailboxTabViewModel::forwardTo(const QString &mailboxID)
{
    ServiceRegistry::callController()->transfer(m_call, mailboxID);
}

// Conference and consultation tab

void CallConferenceConsultTabViewModel::setState(State state)
{
    if (state == m_state)
        return;
    // Both flags follow from the state alone, and both signals go out on every change of mode.
    // From Redirect to Conference, for example, the hold button stays hidden and the
    // blind-transfer buttons stay off, yet both are announced.
    m_state = state;
    m_holdButtonHidden = state != State::Consult;
    emit isHoldButtonHiddenChanged();
    m_showBlindTransferButtons = state == State::Consult;
    emit showBlindTransferButtonsChanged();
}

void CallConferenceConsultTabViewModel::setCall(const CallRecord &call)
{
    m_call = call;
    m_derived->announce();
}

QStringList CallConferenceConsultTabViewModel::excludedChatIDs() const
{
    // A set has no dependable order, so the list is sorted: the same addresses then give equal
    // lists and can be compared.
    QStringList ids = functionKeysFilterPredicate().excludedChatIDs.values();
    ids.sort();
    return ids;
}

FunctionKeysFilter CallConferenceConsultTabViewModel::functionKeysFilterPredicate() const
{
    // Starts with the two permitted key types and no exclusions. Empty addresses are kept out of
    // the set below, since matches() would otherwise reject each key that has no chat address.
    FunctionKeysFilter filter{{YXPFunctionKeyTypeBusyLampField, YXPFunctionKeyTypeQuickDial}, {}};
    if (CurrentUserProtocol *user = CurrentUserInjectable().currentUser(); user && !user->jabberID().isEmpty())
        filter.excludedChatIDs.insert(user->jabberID());
    const CallProtocol call(m_call);
    if (!call.jabberID().isEmpty())
        filter.excludedChatIDs.insert(call.jabberID());
    if (ConferenceCallControllerProtocol *conferences = ServiceRegistry::conferenceCallController()) {
        for (const QVariantMap &record : conferences->conferenceCalls(m_call)) {
            const ConferenceCallProtocol participant(record);
            // Someone who has hung up is left out of the exclusions, so their key is offered again
            // and they can be called back into the conference.
            if (!participant.jabberID().isEmpty() && participant.state() != YXPCallStateHangup)
                filter.excludedChatIDs.insert(participant.jabberID());
        }
    }
    return filter;
}

void CallConferenceConsultTabViewModel::hold()
{
    const CallProtocol call(m_call);
    // In a conference the call is left by its room ID through the conference controller; in any
    // other state the record itself is put on hold.
    if (call.state() == YXPCallStateConferenceActive)
        ServiceRegistry::conferenceCallController()->leave(call.conferenceRoomID());
    else
        ServiceRegistry::callController()->hold(m_call);
}

void CallConferenceConsultTabViewModel::forwardOrConsultWithNumber(const QString &number)
{
    // Without a normaliser the number is used just as typed. An empty target ends here and never
    // reaches the call controller.
    QString target = number;
    if (const auto normaliser = NumberNormaliserInjectable().numberNormaliser())
        target = normaliser->dialStringForPhoneNumber(number, TVXPhoneNumberSourceDialField);
    if (!target.isEmpty())
        forwardOrConsultWithFunctionKey(target);
}

void CallConferenceConsultTabViewModel::forwardOrConsultWithFunctionKey(const QString &target)
{
    // The state decides what happens to the same target: incoming or ringing forwards the call,
    // connected or in an active conference starts a consultation call beside it. In other states,
    // such as after hang-up, the request is dropped.
    if (stateIs(m_call, {YXPCallStateIncoming, YXPCallStateRinging}))
        ServiceRegistry::callController()->forward(m_call, target);
    else if (stateIs(m_call, {YXPCallStateConnected, YXPCallStateConferenceActive}))
        ServiceRegistry::callController()->placeConsultationCall(target, m_call);
}

void CallConferenceConsultTabViewModel::forwardWithFunctionKey(const QString &target)
{
    ServiceRegistry::callController()->forward(m_call, target);
}

// Extras tab

void CallExtrasTabViewModel::setCall(const CallRecord &call)
{
    // The record must be stored first, because both the announced values and the lookup read the
    // number from it.
    m_call = call;
    m_derived->announce({"isContactsButtonEnabled"});
    lookupContact();
}

bool CallExtrasTabViewModel::isContactsButtonEnabled() const
{
    // Needs a number to look up or save and an address book to do it in; an active conference has
    // the button disabled.
    return !CallProtocol(m_call).remotePartyNumber().isEmpty() && ContactLookupInjectable().contactLookup() &&
           !stateIs(m_call, {YXPCallStateConferenceActive});
}

QString CallExtrasTabViewModel::contactsButtonTitle() const
{
    return m_contact ? tr("Open in Address Book") : tr("Add to Address Book");
}

bool CallExtrasTabViewModel::isRecordingButtonEnabled() const
{
    return stateIs(m_call, {YXPCallStateConnected});
}

bool CallExtrasTabViewModel::isRecording() const
{
    return CallProtocol(m_call).isRecorder();
}

// The value is ignored because the request is the same for on and off. isRecording reads the
// record, so it changes only when a new record says so.
void CallExtrasTabViewModel::setRecording(bool)
{
    ServiceRegistry::callController()->monitor(m_call);
}

bool CallExtrasTabViewModel::isSwitchPhoneButtonEnabled() const
{
    return stateIs(m_call, {YXPCallStateConnected});
}

QList<QVariantMap> CallExtrasTabViewModel::browserConfigs() const
{
    return TVXCallResponseURLsShownInMenu(ServiceRegistry::userDefaults());
}

void CallExtrasTabViewModel::contactsButtonAction()
{
    const std::shared_ptr<ContactLookupProtocol> lookup = ContactLookupInjectable().contactLookup();
    if (!lookup)
        return;
    // A known contact is opened by its identifier; otherwise a new entry is made from the
    // partner's name and number in the call record.
    if (m_contact) {
        lookup->openContactsApp(m_contact->identifier, false);
        return;
    }
    const CallProtocol call(m_call);
    lookup->saveContactAndOpenInContactsApp(callerContact(call.remotePartyName(), call.remotePartyNumber()), true);
}

void CallExtrasTabViewModel::switchPhone()
{
    ServiceRegistry::callController()->switchPhone(m_call);
}

void CallExtrasTabViewModel::openBrowserWith(const QVariantMap &config)
{
    if (BrowserControllerProtocol *browser = ServiceRegistry::browserController())
        browser->openBrowserForConfig(config, CallProtocol(m_call).remotePartyNumber());
}

void CallExtrasTabViewModel::lookupContact()
{
    const QString number = CallProtocol(m_call).remotePartyNumber();
    if (number.isEmpty())
        return;
    const std::shared_ptr<ContactLookupProtocol> lookup = ContactLookupInjectable().contactLookup();
    if (!lookup) {
        setContact(std::nullopt);
        return;
    }
    // Numbers each lookup so that a late answer can't overwrite a newer one. If lookup 1 is still
    // running when lookup 2 starts, m_lookup is 2 and the answer carrying ticket 1 is dropped.
    const quint64 ticket = ++m_lookup;
    // The answer may come after the model is gone; the guarded pointer is then null and both
    // handlers leave the contact alone.
    QPointer<CallExtrasTabViewModel> self(this);
    lookup->contact(number, TVXPhoneNumberSourceServer)
        .then([self, ticket](const std::optional<AddressBookContact> &contact) {
            if (self && self->m_lookup == ticket)
                self->setContact(contact);
        })
        .catchError([self, ticket, site = TVX_LOG_SITE](const Error &error) {
            // The error is logged even for an outdated lookup, but only the latest one clears the
            // contact.
            site.logError("Error getting contact: {}", error.description());
            if (self && self->m_lookup == ticket)
                self->setContact(std::nullopt);
        });
}

void CallExtrasTabViewModel::setContact(const std::optional<AddressBookContact> &contact)
{
    if (contact == m_contact)
        return;
    m_contact = contact;
    emit contactChanged();
}

// Interaction tab

CallInteractionTabViewModel::CallInteractionTabViewModel(const CallRecord &call, QObject *parent) : QObject(parent), m_call(call)
{
    if (SoftphoneVideo *video = SoftphoneVideo::shared()) {
        connect(video, &SoftphoneVideo::sendingVideoChanged, this, &CallInteractionTabViewModel::refreshVideoState);
        connect(video, &SoftphoneVideo::videoCaptureDeviceChanged, this, &CallInteractionTabViewModel::refreshVideoState);
    }
    // The signals report later changes only, so video already running when the model is created is
    // picked up here.
    refreshVideoState();
    m_derived = new DerivedProperties(this, {"videoButtonsHidden", "chatTextFieldHidden"});
}

void CallInteractionTabViewModel::setCall(const CallRecord &call)
{
    m_call = call;
    m_derived->announce({"videoButtonsHidden"});
}

void CallInteractionTabViewModel::setSendingVideo(bool sending)
{
    if (sending == m_sendingVideo)
        return;
    m_sendingVideo = sending;
    emit sendingVideoChanged();
}

void CallInteractionTabViewModel::setSharingScreen(bool sharing)
{
    if (sharing == m_sharingScreen)
        return;
    m_sharingScreen = sharing;
    emit sharingScreenChanged();
}

bool CallInteractionTabViewModel::videoButtonsHidden() const
{
    CallControllerProtocol *calls = ServiceRegistry::callController();
    // The buttons show only for a connected call for which the call controller has a softphone
    // call; without a controller they stay hidden.
    return !(stateIs(m_call, {YXPCallStateConnected}) && calls && calls->sipCall(m_call));
}

bool CallInteractionTabViewModel::chatTextFieldHidden() const
{
    return CallProtocol(m_call).jabberID().isEmpty();
}

void CallInteractionTabViewModel::sendWithMessage(const QString &message)
{
    if (ChatControllerProtocol *chat = ServiceRegistry::chatController())
        chat->startChatWith(CallProtocol(m_call).jabberID(), message, true);
}

void CallInteractionTabViewModel::startVideoWith(const TVXVideoCaptureDevice &device)
{
    // The source is chosen before video is added to the call. Screen sharing takes the same path
    // with a screen as the device, and the button states follow from the softphone's signals, not
    // from here.
    if (SoftphoneVideo *video = SoftphoneVideo::shared())
        video->setVideoCaptureDevice(device);
    ServiceRegistry::callController()->addVideo(m_call);
}

void CallInteractionTabViewModel::stopVideo()
{
    ServiceRegistry::callController()->removeVideo(m_call);
}

void CallInteractionTabViewModel::refreshVideoState()
{
    VideoState state = VideoState::Off;
    const SoftphoneVideo *video = SoftphoneVideo::shared();
    // The device counts only while video is being sent; a merely selected camera leaves the state
    // Off, as does a device that is neither screen nor camera.
    if (const auto device = video && video->isSendingVideo() ? video->videoCaptureDevice() : std::nullopt) {
        if (device->type == TVXVideoCaptureDevice::Screen)
            state = VideoState::ScreenSharing;
        else if (device->type == TVXVideoCaptureDevice::Camera)
            state = VideoState::Video;
    }
    if (state == m_videoState)
        return;
    // Stored before the setters emit, so a listener reading videoState() already gets the new
    // value. The two flags change one after the other: from camera to screen, sendingVideoChanged
    // goes out while sharingScreen is still false.
    m_videoState = state;
    setSendingVideo(state == VideoState::Video);
    setSharingScreen(state == VideoState::ScreenSharing);
}

std::optional<QString> CallInteractionTabViewModel::defaultDeviceKey(quint64 type)
{
    if (type == TVXVideoCaptureDevice::Camera)
        return QString::fromLatin1(CallWindowSettingsKeys::SelectedCameraDevice);
    if (type == TVXVideoCaptureDevice::Screen)
        return QString::fromLatin1(CallWindowSettingsKeys::SelectedScreenCaptureDevice);
    return std::nullopt;
}

std::optional<TVXVideoCaptureDevice> CallInteractionTabViewModel::defaultDeviceOf(quint64 type) const
{
    QList<TVXVideoCaptureDevice> kept;
    if (const SoftphoneVideo *video = SoftphoneVideo::shared())
        for (const TVXVideoCaptureDevice &device : video->videoCaptureDevices())
            if (device.type == type)
                kept.append(device);
    // A sole source wins over the remembered name. With two cameras the stored name decides, and
    // if that camera is no longer connected the result is empty.
    if (kept.size() == 1)
        return kept.first();
    const auto key = defaultDeviceKey(type);
    if (!key || !ServiceRegistry::userDefaults()->contains(*key))
        return std::nullopt;
    const QString name = ServiceRegistry::userDefaults()->stringForKey(*key);
    for (const TVXVideoCaptureDevice &device : kept)
        if (device.name == name)
            return device;
    return std::nullopt;
}

void CallInteractionTabViewModel::setDefaultDevice(const std::optional<TVXVideoCaptureDevice> &device, quint64 type)
{
    const auto key = defaultDeviceKey(type);
    if (!key)
        return;
    // Only the name is kept, which is what defaultDeviceOf compares. Camera and screen have
    // separate keys, so setting or forgetting one leaves the other as it was.
    if (device)
        ServiceRegistry::userDefaults()->setValue(*key, device->name);
    else
        ServiceRegistry::userDefaults()->removeObject(*key);
}
