/*
 * Drives one conversation, a chat with one partner or a room, on top of the window controller,
 * which supplies the stream, the archive and the room manager. The constructor settles the kind
 * once from the address, and many methods branch on it. In a room, joinRoom wires the room object,
 * and the people to add wait until roomJoined or, when the room is new, configurationAnswered
 * invites them. In a chat, bindPartnerKey feeds title and icon, and a small state machine with a
 * timer sends the typing states.
 */
#include "TVXChatViewController.h"

#include "CallControllerProtocol.h"
#include "ChatConstants.h"
#include "ChatWindowDrops.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceRegistry.h"
#include "TVXCallInfo.h"
#include "TVXChatPresenceValueTransformers.h"
#include "TVXChatWindowController.h"
#include "TVXFunctionKeyController.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppDataForm.h>
#include <QXmppElement.h>
#include <QXmppMessage.h>
#include <QXmppMucIq.h>
#include <QXmppMucManager.h>
#include <QXmppUtils.h>

namespace {

// How long a composing chat waits after editing ends before it reports active; editing resumed
// within this time sends nothing.
constexpr int ActiveStateDelayMs = 500;
// Drag data is an identifier; anything longer is not one of ours.
constexpr int MaxDraggedIdentifierBytes = 256;

} // namespace

// The address loses its resource and is lowered before anything stores or compares it. A given
// address alone decides between chat and room, so jidsToAdd is dropped when it names a partner.
// Only an empty address together with people to add makes a new room, and that needs the
// controller for the room domain.
TVXChatViewController::TVXChatViewController(TVXChatWindowController *controller, const QString &jid,
                                             const QStringList &jidsToAdd, QObject *parent)
    : TVXFunctionKeySearchViewController(controller ? controller->functionKeyController() : nullptr, parent),
      m_controller(controller), m_jid(QXmppUtils::jidToBareJid(jid).toLower()), m_icon(QStringLiteral("icon_bubble_grey"))
{
    m_activeTimer.setSingleShot(true);
    m_activeTimer.setInterval(ActiveStateDelayMs);
    // The state is checked when the timer fires, not when it starts: a message sent in the
    // meantime has already carried the active state, and a second report would tell the partner
    // nothing new.
    connect(&m_activeTimer, &QTimer::timeout, this, [this] {
        if (m_chatState == StateComposing)
            sendChatStateMessage(StateActive);
    });
    // A fresh UUID; the server folds a JID's node to lower case, so the room is known by that form.
    if (m_jid.isEmpty() && !jidsToAdd.isEmpty() && m_controller)
        m_jid = (QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + m_controller->roomDomain()).toLower();
    // This must follow the naming above, because a new room is recognised by the domain it has
    // just been given.
    m_muc = isRoomJid(m_jid);
    if (m_muc) {
        m_jidsToAdd = jidsToAdd;
        m_title = tr("Group Chat");
    } else {
        m_title = m_controller ? m_controller->nameForJID(m_jid) : QXmppUtils::jidToUser(m_jid);
        TVX_LOG_INFO("Chat {} titled {}.", m_jid, m_title);
        startFunctionKeySearchForJID(m_jid);
        bindPartnerKey();
    }
    // Without an authenticated stream the room stays unjoined here and streamDidAuthenticate joins
    // it later.
    m_inputEnabled = m_controller && m_controller->isAuthenticated();
    if (m_muc && m_inputEnabled)
        joinRoom();
}

// Covers a conversation deleted without being left first; after an earlier leaveRoom there is no
// room any more and the call does nothing.
TVXChatViewController::~TVXChatViewController()
{
    leaveRoom();
}

QString TVXChatViewController::chatStatusImageName(const QString &chatPresence)
{
    return TVXChatStatusImageValueTransformer::imageNameForPresence(chatPresence);
}

bool TVXChatViewController::isRoomJid(const QString &jid)
{
    return QXmppUtils::jidToDomain(jid).startsWith(QLatin1String(ChatConstants::RoomDomainPrefix), Qt::CaseInsensitive);
}

// Signals only a real change, so partnerKeyChanged can pass the same title at every update of the
// key without the tab being set again.
void TVXChatViewController::setTitle(const QString &title)
{
    if (title != m_title) {
        TVX_LOG_INFO("Chat {} titled {}.", m_jid, title);
        m_title = title;
        emit titleChanged();
    }
}

void TVXChatViewController::setIcon(const QString &icon)
{
    if (icon != m_icon) {
        m_icon = icon;
        emit iconChanged();
    }
}

void TVXChatViewController::setInputEnabled(bool enabled)
{
    if (enabled != m_inputEnabled) {
        m_inputEnabled = enabled;
        emit inputEnabledChanged();
    }
}

bool TVXChatViewController::isSelectedTab() const
{
    return m_controller && m_controller->selectedChat() == this;
}

// While the user is looking at this tab a new message counts as read, so neither the count nor the
// badge moves.
void TVXChatViewController::updateObjectCount()
{
    if (m_selectedInKeyWindow)
        return;
    m_showObjectCount = true;
    ++m_objectCount;
    emit objectCountChanged();
}

// With nothing unread the call stays silent, so didReadChatMessages marks a real step from unread
// to read. Both members are cleared before the first signal, and a listener sees the final state.
void TVXChatViewController::resetObjectCount()
{
    if (m_objectCount == 0)
        return;
    m_showObjectCount = false;
    m_objectCount = 0;
    emit objectCountChanged();
    emit didReadChatMessages();
}

// --- Sending

void TVXChatViewController::sendMessage(const QString &text)
{
    if (text.isEmpty() || !m_controller)
        return;
    QXmppMessage message;
    message.setId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    message.setTo(m_jid);
    message.setBody(text);
    if (m_muc) {
        message.setType(QXmppMessage::GroupChat);
    } else {
        message.setType(QXmppMessage::Chat);
        // The message itself reports active when the partner has heard no state yet or last heard
        // composing; a pending timer then finds nothing to do. In the active state the element is
        // left out because the partner already knows.
        if (m_chatState == StateNone || m_chatState == StateComposing) {
            message.setState(QXmppMessage::Active);
            m_chatState = StateActive;
        }
    }
    m_controller->sendMessageStanza(message);
}

void TVXChatViewController::sendChatStateMessage(int state)
{
    // Typing states belong to chats only. StateNone means that nothing has been reported yet, so
    // it cannot be sent itself.
    if (m_muc || state == StateNone || !m_controller)
        return;
    QXmppMessage message;
    message.setId(QString());
    message.setTo(m_jid);
    message.setType(QXmppMessage::Chat);
    message.setState(state == StateComposing ? QXmppMessage::Composing : QXmppMessage::Active);
    // Holds the last state reported to the partner, which is what the editing methods compare
    // against to avoid repeating it.
    m_chatState = state;
    m_controller->sendMessageStanza(message);
}

// Only the first showing reports active: once a state has been sent, no path leads back to
// StateNone.
void TVXChatViewController::viewDidAppear()
{
    if (m_chatState == StateNone)
        sendChatStateMessage(StateActive);
}

// Stopping the timer first keeps a short pause silent. Traced: the view appears and active goes
// out, typing sends composing, a pause of 200 ms sends nothing, a pause of 500 ms sends active,
// and the next typing sends composing again.
void TVXChatViewController::editingBegan()
{
    m_activeTimer.stop();
    if (m_chatState == StateActive)
        sendChatStateMessage(StateComposing);
}

// Starting a running timer begins the interval anew, so the delay counts from the last end of
// editing.
void TVXChatViewController::editingEnded()
{
    m_activeTimer.start();
}

// Nothing goes over the stream: the line is written to the archive only, as an incoming record
// from the conversation's own address, and its type sets it apart from what people wrote. Without
// a storage it is dropped silently.
void TVXChatViewController::addInfoLine(const QString &text)
{
    if (!m_controller || !m_controller->storage())
        return;
    ArchivedChatMessage record;
    record.streamBareJidStr = m_controller->archiveBareJid();
    record.bareJidStr = m_jid;
    record.body = text;
    record.timestamp = m_controller->storage()->now();
    record.outgoing = false;
    record.type = QString::fromLatin1(ChatConstants::InfoLineType);
    record.from = m_jid;
    m_controller->storage()->insert(record);
}

// --- Stream and room

void TVXChatViewController::streamDidAuthenticate()
{
    // The searches were stopped when the stream went, so a chat starts its search again and binds
    // whatever key the base class now holds.
    setInputEnabled(true);
    if (m_muc) {
        joinRoom();
    } else {
        startFunctionKeySearchForJID(m_jid);
        bindPartnerKey();
    }
}

void TVXChatViewController::streamDidDisconnect()
{
    stopFunctionKeySearches();
    setInputEnabled(false);
    if (m_muc) {
        setIcon(QStringLiteral("icon_bubble_grey"));
        // The pending configuration belongs to the lost stream. Left set, the flag would make the
        // next roomJoined hold back the invitations for an answer that can no longer come. People
        // not yet invited stay in m_jidsToAdd for the next join.
        m_awaitingConfiguration = false;
        m_configurationId.clear();
        // The server forgot the occupant with the stream; the next authentication joins a fresh room object.
        delete m_room.data();
    }
}

void TVXChatViewController::joinRoom()
{
    if (!m_controller || !m_controller->muc())
        return;
    // The signals are connected once, when the room object is taken. Connecting them at each call
    // would write every join and leave into the archive more than once.
    if (!m_room) {
        m_room = m_controller->muc()->addRoom(m_jid);
        connect(m_room, &QXmppMucRoom::joined, this, &TVXChatViewController::roomJoined);
        connect(m_room, &QXmppMucRoom::configurationReceived, this, [this](const QXmppDataForm &form) {
            // The server's defaults: an instant room. The answer unlocks it for the people invited.
            QXmppDataForm submit(form);
            submit.setType(QXmppDataForm::Submit);
            QXmppMucOwnerIq iq;
            iq.setType(QXmppIq::Set);
            iq.setTo(m_jid);
            iq.setForm(submit);
            // QXmpp gives an IQ its id when it is constructed. It is kept before the packet goes
            // out, so configurationAnswered can tell this answer from the others on the stream.
            m_configurationId = iq.id();
            if (m_controller)
                m_controller->stream()->sendPacket(iq);
        });
        connect(m_room, &QXmppMucRoom::participantAdded, this, [this, site = TVX_LOG_SITE](const QString &jid) {
            site.logDebug("participantAdded sender: {} occupantJID: {}", m_jid, jid);
            // An occupant's address carries the nickname as its resource. The account's own
            // occupant is skipped, or the conversation would announce the user to himself.
            if (QXmppUtils::jidToResource(jid) == m_room->nickName())
                return;
            setIcon(QStringLiteral("icon_bubble_available"));
            addInfoLine(tr("%1 joined the chat room.")
                            .arg(TVXChatWindowController::nameAndJabberID(QXmppUtils::jidToResource(jid)).first));
        });
        connect(m_room, &QXmppMucRoom::participantRemoved, this, [this, site = TVX_LOG_SITE](const QString &jid) {
            site.logDebug("participantRemoved sender: {} occupantJID: {}", m_jid, jid);
            if (QXmppUtils::jidToResource(jid) == m_room->nickName())
                return;
            addInfoLine(
                tr("%1 left the chat room.").arg(TVXChatWindowController::nameAndJabberID(QXmppUtils::jidToResource(jid)).first));
        });
    }
    // The nickname has to be there before join, which QXmpp refuses without one.
    m_room->setNickName(m_controller->roomNickname());
    if (!m_room->isJoined())
        m_room->join();
}

// Has to come before roomJoined, which would otherwise invite people into a room that is still
// locked. The request leads to configurationReceived, connected in joinRoom, which submits the
// defaults; the server's answer reaches configurationAnswered, and that releases the invitations.
void TVXChatViewController::roomCreated()
{
    TVX_LOG_DEBUG("Room {} created.", m_jid);
    // A new room stays locked until it is configured: the invitations wait for that.
    m_awaitingConfiguration = true;
    if (m_room)
        m_room->requestConfiguration();
    setIcon(QStringLiteral("icon_bubble_available"));
}

void TVXChatViewController::roomJoined()
{
    TVX_LOG_DEBUG("Room {} joined.", m_jid);
    setIcon(QStringLiteral("icon_bubble_available"));
    // The exchange empties the list while handing it over, so joining again after a lost stream
    // invites nobody twice. While a configuration is pending the list is left as it is.
    if (!m_awaitingConfiguration)
        inviteToRoom(std::exchange(m_jidsToAdd, {}));
}

bool TVXChatViewController::configurationAnswered(const QString &iqId, bool accepted)
{
    // The check for an empty id is needed because m_configurationId is empty whenever no answer is
    // awaited, and a stanza without an id would then match it.
    if (iqId.isEmpty() || iqId != m_configurationId)
        return false;
    m_configurationId.clear();
    m_awaitingConfiguration = false;
    if (!accepted)
        TVX_LOG_WARNING("Room {} refused its configuration.", m_jid);
    // A refusal is only logged and the invitations go out all the same. If the room is not joined
    // yet, the people stay in the list and roomJoined invites them, now that the flag is clear.
    if (m_room && m_room->isJoined())
        inviteToRoom(std::exchange(m_jidsToAdd, {}));
    return true;
}

// The stanza is addressed to the room, and the invited person appears only in the "to" attribute
// of the invite element. The nesting is message, x, invite, reason; the namespace on x is what
// makes the room read it as an invitation to pass on.
QXmppMessage TVXChatViewController::invitationMessage(const QString &roomJid, const QString &jid, const QString &reason)
{
    QXmppElement reasonElement;
    reasonElement.setTagName(QStringLiteral("reason"));
    reasonElement.setValue(reason);
    QXmppElement invite;
    invite.setTagName(QStringLiteral("invite"));
    invite.setAttribute(QStringLiteral("to"), jid);
    invite.appendChild(reasonElement);
    QXmppElement x;
    x.setTagName(QStringLiteral("x"));
    x.setAttribute(QStringLiteral("xmlns"), QStringLiteral("http://jabber.org/protocol/muc#user"));
    x.appendChild(invite);
    QXmppMessage message;
    message.setTo(roomJid);
    message.setType(QXmppMessage::Normal);
    message.setExtensions({x});
    return message;
}

void TVXChatViewController::inviteToRoom(const QStringList &jids)
{
    if (!m_muc || !m_controller)
        return;
    for (const QString &jid : jids)
        m_controller->stream()->sendPacket(invitationMessage(m_jid, jid, tr("Please join my chat room")));
}

void TVXChatViewController::roomDestroyed()
{
    setIcon(QStringLiteral("icon_bubble_grey"));
    setInputEnabled(false);
    addInfoLine(tr("The chat room has been closed."));
}

void TVXChatViewController::leaveRoom()
{
    if (m_room) {
        if (m_room->isJoined())
            m_room->leave();
        // The handlers are cut so that a room object still waiting for its deletion cannot call
        // into this conversation. Clearing the pointer at once makes a second call harmless.
        m_room->disconnect(this);
        m_room->deleteLater();
        m_room = nullptr;
    }
}

// --- The partner's key

void TVXChatViewController::didFindFunctionKey(const YXIFunctionKeyRef &)
{
    // The key passed in is not looked at. bindPartnerKey asks for the one filed under the
    // partner's address, so a find for somebody else changes nothing.
    if (!m_muc)
        bindPartnerKey();
}

void TVXChatViewController::bindPartnerKey()
{
    const YXIFunctionKeyRef key = functionKeyForJID(m_jid);
    if (key != m_partnerKey) {
        // The old key may live on elsewhere, and its changes would otherwise keep calling
        // partnerKeyChanged for a key no longer followed.
        if (m_partnerKey)
            QObject::disconnect(m_partnerKey.data(), nullptr, this, nullptr);
        m_partnerKey = key;
        if (m_partnerKey)
            connect(m_partnerKey.data(), &YXIFunctionKey::changed, this, &TVXChatViewController::partnerKeyChanged);
    }
    // Runs for an unchanged key too, so title and icon are brought up to date after each new
    // authentication.
    partnerKeyChanged();
}

void TVXChatViewController::partnerKeyChanged()
{
    // Trimming makes a name of blanks count as no name, and the fallback below applies.
    const QString name = m_partnerKey ? m_partnerKey->name().trimmed() : QString();
    // A key without a name (the placeholder until the server answers) leaves the roster's name or the user part.
    if (!name.isEmpty())
        setTitle(name);
    else if (m_controller)
        setTitle(m_controller->nameForJID(m_jid));
    const QString presence = m_partnerKey ? m_partnerKey->userState().value(YXPUserStateKeyChatPresence).toString() : QString();
    setIcon(chatStatusImageName(presence));
}

// --- Files

bool TVXChatViewController::canSendFiles() const
{
    return !m_muc && !m_jid.isEmpty() && m_controller && m_controller->isAuthenticated();
}

QString TVXChatViewController::fullJIDForContact() const
{
    if (!m_controller)
        return m_jid;
    const QString last = m_controller->lastFullJIDOf(m_jid);
    return last.isEmpty() ? m_jid : last;
}

void TVXChatViewController::sendFile(const QUrl &fileURL)
{
    // The address is resolved for each file, so a partner who has since written from another
    // device gets the file there.
    if (m_controller)
        m_controller->sendFile(fileURL, fullJIDForContact());
}

void TVXChatViewController::sendImage(const QImage &image)
{
    if (m_controller)
        m_controller->sendImage(image, fullJIDForContact());
}

namespace {

// A sentence that ends with a name: a name that ends with a period ("Robin M.") ends the sentence too.
QString endingWithName(QString sentence, const QString &name)
{
    // For the name "Robin M." the sentence "The image will be sent to Robin M.." loses its last
    // period. The second test leaves a translation alone that does not end with the name and a
    // period.
    if (name.endsWith(QLatin1Char('.')) && sentence.endsWith(name + QLatin1Char('.')))
        sentence.chop(1);
    return sentence;
}

} // namespace

TVXChatViewController::PasteQuestion TVXChatViewController::pasteFilesQuestion(const QList<QUrl> &files) const
{
    if (files.isEmpty())
        return {};
    if (files.size() == 1)
        return {
            tr("Do you want to send the pasted file?"),
            endingWithName(tr("The file \u201C%1\u201D will be sent to %2.").arg(files.first().fileName(), m_title), m_title)};
    QStringList names;
    // At most five names are listed. Seven files give five lines and an ellipsis line, five files
    // give five lines without one, and the count in the text is the full number either way.
    for (int i = 0; i < files.size() && i < 5; ++i)
        names.append(files.at(i).fileName());
    QString list = names.join(QLatin1Char('\n'));
    if (files.size() > 5)
        list += QStringLiteral("\n\u2026");
    // The title and the list go in through one arg call, so a "%3" inside a title is kept as text
    // and not taken for the place of the list.
    return {tr("Do you want to send the pasted files?"),
            tr("The following %1 files will be sent to %2:\n\n%3").arg(files.size()).arg(m_title, list)};
}

TVXChatViewController::PasteQuestion TVXChatViewController::pasteImagesQuestion(int count) const
{
    if (count <= 0)
        return {};
    if (count == 1)
        return {tr("Do you want to send the pasted image?"),
                endingWithName(tr("The image will be sent to %1.").arg(m_title), m_title)};
    return {tr("Do you want to send the pasted images?"),
            endingWithName(tr("The images will be sent to %1.").arg(m_title), m_title)};
}

// --- Drops

std::optional<TVXChatViewController::DroppedPerson> TVXChatViewController::droppedPerson(const QMimeData *data) const
{
    if (!data || !m_controller || !m_controller->isAuthenticated())
        return std::nullopt;
    const QString keyType = QString::fromLatin1(TVXFunctionKeyIDPasteboardType);
    const QString callType = QString::fromLatin1(TVXCallIDPasteboardType);
    // A drag that carries a function key is settled by it: when the key leads to no address, the
    // call type is not tried.
    if (data->hasFormat(keyType)) {
        const QString keyID = QString::fromUtf8(data->data(keyType).left(MaxDraggedIdentifierBytes));
        TVXFunctionKeyController *keys = m_controller->functionKeyController();
        if (!keys)
            keys = TVXFunctionKeyController::shared();
        // A null controller yields a null key, and the return below then protects the use of keys
        // that follows.
        const YXIFunctionKeyRef key = keys ? keys->functionKeyWithID(keyID) : YXIFunctionKeyRef();
        if (!key)
            return std::nullopt;
        const ConnectionManager *manager =
            keys->connectionManager() ? keys->connectionManager() : ServiceRegistry::connectionManager();
        const auto target = ChatWindowDrops::targetForFunctionKey(key->ID(), key->chatID(), key->name(),
                                                                  manager ? manager->groupSettings() : QVariantList());
        if (!target)
            return std::nullopt;
        return DroppedPerson{target->jabberID, key->name()};
    }
    if (data->hasFormat(callType)) {
        const QString callID = QString::fromUtf8(data->data(callType).left(MaxDraggedIdentifierBytes));
        CallControllerProtocol *calls = ServiceRegistry::callController();
        const std::optional<CallRecord> call = calls ? calls->call(callID) : std::nullopt;
        if (!call)
            return std::nullopt;
        const QString jid = TVXCallInfoJabberID(*call).trimmed();
        if (jid.isEmpty())
            return std::nullopt;
        return DroppedPerson{jid, TVXCallInfoRemoteName(*call)};
    }
    return std::nullopt;
}

Qt::DropAction TVXChatViewController::draggingEntered(const QMimeData *data, Qt::DropActions)
{
    // Links are looked at first, so a drag with URLs is never read as a person. In a room
    // canSendFiles is false and such a drag is refused.
    if (data && data->hasUrls()) {
        const QList<QUrl> files = canSendFiles() ? readFileURLs(data) : QList<QUrl>();
        if (files.isEmpty())
            return Qt::IgnoreAction;
        m_highlightTitle = files.size() == 1 ? tr("Send File") : tr("Send Files");
        emit highlightTitleChanged(m_highlightTitle);
        return Qt::CopyAction;
    }
    const auto person = droppedPerson(data);
    if (!person)
        return Qt::IgnoreAction;
    m_highlightTitle =
        m_muc ? tr("Add %1 to Group Chat").arg(person->name) : tr("Start Group Chat with %1 and %2").arg(m_title, person->name);
    emit highlightTitleChanged(m_highlightTitle);
    return Qt::CopyAction;
}

bool TVXChatViewController::performDragOperation(const QMimeData *data)
{
    if (data && data->hasUrls()) {
        const QList<QUrl> files = canSendFiles() ? readFileURLs(data) : QList<QUrl>();
        // The files are worked out again from the data, since the stream may have gone since the
        // drag entered.
        for (const QUrl &file : files)
            sendFile(file);
        return !files.isEmpty();
    }
    const auto person = droppedPerson(data);
    if (!person || !m_controller)
        return false;
    // A joined room invites the person now. In a chat this conversation stays as it is, and the
    // controller starts a group chat with the partner and the person.
    if (m_muc && m_room && m_room->isJoined())
        inviteToRoom({QXmppUtils::jidToBareJid(person->jabberID)});
    else if (m_muc) // invited once the room is joined
        m_jidsToAdd.append(QXmppUtils::jidToBareJid(person->jabberID));
    else if (!m_jid.isEmpty())
        m_controller->startGroupChatWithJabberIDs({m_jid, person->jabberID});
    else
        return false;
    emit orderFrontRequested();
    return true;
}
