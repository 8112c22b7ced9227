/*
 * Holds the latest conference record of one participant and answers the tile's questions from it.
 * The muted, listening and overlay values are read from the record on demand, while name, number
 * and picture are kept in fields of their own with setters that announce real changes only.
 * setConferenceCall() is where a new record enters and where the differences become signals.
 * Requests go out to the conference call controller with the id from the current record, and are
 * dropped when no controller is registered.
 */
#include "ConferenceParticipantEggViewModel.h"

#include "CallWindowImages.h"
#include "ConferenceCallController.h"
#include "ServiceRegistry.h"

namespace {

ConferenceCallControllerProtocol *conferences()
{
    return ServiceRegistry::conferenceCallController();
}

} // namespace

ConferenceParticipantEggViewModel::ConferenceParticipantEggViewModel(const QVariantMap &conferenceCall, QObject *parent)
    : QObject(parent), m_conferenceCall(conferenceCall), m_avatarImage(callWindowImage(QStringLiteral("call_egg_dummy_avatar"))),
      m_name(ConferenceCallProtocol(conferenceCall).name()), m_number(ConferenceCallProtocol(conferenceCall).number())
{
    // Runs after the placeholder picture is in its field, so the tile has something to show
    // whatever becomes of the hash.
    updateAvatarImage(ConferenceCallProtocol(conferenceCall).avatarHash());
}

void ConferenceParticipantEggViewModel::setConferenceCall(const QVariantMap &conferenceCall)
{
    const ConferenceCallProtocol old(m_conferenceCall), now(conferenceCall);
    // Compares the two flags, not the resulting name. If the participant wishes to speak and
    // starts talking too, the signal is emitted although the name stays overlay_redewunsch.
    const bool overlay = old.wantsToSpeak() != now.wantsToSpeak() || old.isTalking() != now.isTalking();
    const bool muted = old.isMuted() != now.isMuted();
    const bool listening = old.isListening() != now.isListening();
    // Stored before the first signal, since isMuted(), isListening() and overlayImageName() read
    // the record: a slot that calls them must find the new values.
    m_conferenceCall = conferenceCall;
    if (overlay)
        emit overlayImageNameChanged();
    if (muted)
        emit mutedChanged();
    if (listening)
        emit listeningChanged();
    if (old.name() != now.name())
        setName(now.name());
    if (old.number() != now.number())
        setNumber(now.number());
    // Only another hash asks for a picture, so records that change just a switch do not load it
    // again.
    if (old.avatarHash() != now.avatarHash())
        updateAvatarImage(now.avatarHash());
}

void ConferenceParticipantEggViewModel::setAvatarImage(const QImage &image)
{
    if (image == m_avatarImage)
        return;
    m_avatarImage = image;
    emit avatarImageChanged();
}

void ConferenceParticipantEggViewModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
}

void ConferenceParticipantEggViewModel::setNumber(const QString &number)
{
    if (number == m_number)
        return;
    m_number = number;
    emit numberChanged();
}

void ConferenceParticipantEggViewModel::setAdmin(bool admin)
{
    if (admin == m_admin)
        return;
    m_admin = admin;
    emit adminChanged();
}

QString ConferenceParticipantEggViewModel::overlayImageName() const
{
    const ConferenceCallProtocol participant(m_conferenceCall);
    // The order decides: a participant who both wishes to speak and talks gets the wish overlay.
    if (participant.wantsToSpeak())
        return QStringLiteral("overlay_redewunsch");
    if (participant.isTalking())
        return QStringLiteral("overlay_lautsprecher");
    return {};
}

bool ConferenceParticipantEggViewModel::isMuted() const
{
    return ConferenceCallProtocol(m_conferenceCall).isMuted();
}

void ConferenceParticipantEggViewModel::setMuted(bool muted)
{
    // The id is taken at the time of the call, so a tile reused for another participant addresses
    // the one it shows now.
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->set(muted, ConferenceCallProtocol(m_conferenceCall).id());
}

bool ConferenceParticipantEggViewModel::isListening() const
{
    return ConferenceCallProtocol(m_conferenceCall).isListening();
}

void ConferenceParticipantEggViewModel::setListening(bool listening)
{
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->setCanListen(listening, ConferenceCallProtocol(m_conferenceCall).id());
}

void ConferenceParticipantEggViewModel::hangup()
{
    if (ConferenceCallControllerProtocol *controller = conferences())
        controller->hangup(ConferenceCallProtocol(m_conferenceCall).id());
}
