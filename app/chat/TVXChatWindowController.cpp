/*
 * Runs the chat's XMPP stream and keeps the open conversations, the selected one and the unread
 * total for a window that follows its signals. connect() configures and opens the stream, and once
 * the server has accepted the account streamDidAuthenticate builds what lives as long as the
 * session: carbons, archive sync, presence and automatic away. streamDisconnected takes that down
 * again but leaves the conversations open. Incoming stanzas arrive by two paths: rawStanza sees
 * the XML first, for rooms and invitations, while messageReceived takes parsed chat messages and
 * opens or recounts a tab. Archive syncs are asked for from many places and held apart by one
 * shared time stamp.
 */
#include "TVXChatWindowController.h"

#include "ChatConstants.h"
#include "ClientContext.h"
#include "CredentialsProtocol.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "StreamLoginRules.h"
#include "TVXAlertSound.h"
#include "TVXChatAutomaticAway.h"
#include "TVXChatFileTransfer.h"
#include "TVXChatFileTransferMessages.h"
#include "TVXChatViewController.h"
#include "TVXMessageArchiving.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXMessageArchivingSync.h"
#include "XmppStreamClosing.h"
#include "XmppStreamGuard.h"
#include "XmppStreamTrust.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QDomElement>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QXmppCarbonManager.h>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppDiscoveryManager.h>
#include <QXmppElement.h>
#include <QXmppIq.h>
#include <QXmppMessage.h>
#include <QXmppMucManager.h>
#include <QXmppPresence.h>
#include <QXmppRosterManager.h>
#include <QXmppUtils.h>
#include <algorithm>
#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires: the default message sound ("Glass") is compiled into this
// static library, in the program's sound folder ":/tolvanex/sounds".
static void initChatSounds()
{
    // Resources in a static library are not registered by themselves, because the linker can drop
    // the object that would do it; this call makes their paths usable.
    Q_INIT_RESOURCE(chat_sounds);
}

namespace {

// Sees every stanza first and consumes none: room presences (creation, destruction) and mediated invitations are
// read from the stanza as it came. Advertises chat states.
class ChatStanzaTap : public QXmppClientExtension {
    Q_OBJECT
public:
    // Joins the client's feature list, so it is also covered by the capabilities hash that
    // sendPresence puts into an available presence.
    QStringList discoveryFeatures() const override { return {QString::fromLatin1(ChatConstants::ChatStatesNamespace)}; }
    bool handleStanza(const QDomElement &element) override
    {
        // The slot runs within this call, so rawStanza has finished before later extensions are
        // offered the stanza. Returning true instead would end the handling here and no message
        // would reach the client's own signals.
        emit stanza(element);
        return false;
    }
signals:
    void stanza(const QDomElement &element);
};

const QString MucUserNamespace = QStringLiteral("http://jabber.org/protocol/muc#user");
const QString DirectInvitationNamespace = QStringLiteral("jabber:x:conference");

} // namespace

TVXChatWindowController::TVXChatWindowController(Settings *settings, TVXMessageArchivingCoreDataStorage *storage, QObject *parent)
    : QObject(parent), m_settings(settings ? settings : Settings::standard()), m_storage(storage)
{
    // Once per process, however many controllers are made.
    static std::once_flag sounds;
    std::call_once(sounds, initChatSounds);
    m_stream = new QXmppClient(this);
    // Any user of the server can send on this stream: the same bounds as the RPC stream.
    XmppStreamGuard::attach(m_stream);
    // When the user accepts the certificate, connect() runs again from the start, so settings and
    // password are read afresh for the second attempt.
    m_trust = new XmppStreamTrust(m_stream, this);
    QObject::connect(m_trust, &XmppStreamTrust::userAcceptedCertificate, this, &TVXChatWindowController::connect);

    // The client takes ownership of the extensions added to it. Index 0 keeps the tap ahead of the
    // ones the client already has.
    auto *tap = new ChatStanzaTap;
    m_stream->insertExtension(0, tap);
    QObject::connect(tap, &ChatStanzaTap::stanza, this, &TVXChatWindowController::rawStanza);

    // Placed directly behind the tap at index 1, ahead of the remaining extensions. The
    // preferences are loaded here, while there is no stream, and are sent by
    // streamDidAuthenticate.
    m_archiving = new TVXMessageArchiving(storage);
    m_archiving->setPreferences(TVXMessageArchiving::preferencesXml());
    m_stream->insertExtension(1, m_archiving);

    m_muc = new QXmppMucManager;
    m_stream->addExtension(m_muc);

    m_fileTransfer = new TVXChatFileTransfer(this, this);
    m_fileTransferMessages = new TVXChatFileTransferMessages(m_stream, storage, this);

    // Carbons are copies of messages that went to or came from the user's other devices. The flag
    // passed on says which side wrote the message: true for one the user sent elsewhere.
    m_carbons = new QXmppCarbonManager;
    m_stream->addExtension(m_carbons);
    QObject::connect(m_carbons, &QXmppCarbonManager::messageReceived, this,
                     [this](const QXmppMessage &message) { carbonReceived(message, false); });
    QObject::connect(m_carbons, &QXmppCarbonManager::messageSent, this,
                     [this](const QXmppMessage &message) { carbonReceived(message, true); });

    // The identity other clients get when they ask what this one is. It is part of the
    // capabilities hash too, so it is set before a presence goes out.
    if (auto *discovery = m_stream->findExtension<QXmppDiscoveryManager>()) {
        discovery->setClientName(QString::fromLatin1(ChatConstants::ResourcePrefix));
        discovery->setClientCategory(QStringLiteral("client"));
        discovery->setClientType(QStringLiteral("pc"));
    }

    QObject::connect(m_stream, &QXmppClient::connected, this, &TVXChatWindowController::streamDidAuthenticate);
    QObject::connect(m_stream, &QXmppClient::disconnected, this, &TVXChatWindowController::streamDisconnected);
    QObject::connect(m_stream, &QXmppClient::messageReceived, this, &TVXChatWindowController::messageReceived);

    // The constant is in seconds, the timer in milliseconds. The timer is only set up here; it
    // runs from authentication until the stream goes down.
    m_syncTimer.setInterval(ChatConstants::SyncIntervalSeconds * 1000);
    QObject::connect(&m_syncTimer, &QTimer::timeout, this, &TVXChatWindowController::syncMessageArchive);
    QObject::connect(m_settings, &Settings::valueChanged, this, &TVXChatWindowController::settingChanged);
}

// The signals are cut first: closing the stream can report the disconnection at once, and
// streamDisconnected must not run on an object being destroyed. The stream itself is a child
// object and is deleted after this body.
TVXChatWindowController::~TVXChatWindowController()
{
    QObject::disconnect(m_stream, nullptr, this, nullptr);
    m_stream->disconnectFromServer();
}

// The stream's own address exists only between authentication and disconnection. Falling back to
// the configured account lets the archive be read while offline, under the same lower-case key.
QString TVXChatWindowController::archiveBareJid() const
{
    return m_myBareJabberID.isEmpty() ? m_stream->configuration().jidBare().toLower() : m_myBareJabberID;
}

bool TVXChatWindowController::isConnected() const
{
    return m_stream->isConnected();
}

// Brings the configuration in line with the settings, then opens the stream unless it is already
// open or opening. A missing password or account ends the attempt with a log line. The outcome
// arrives later through the stream's signals, so returning from here does not mean being
// connected.
void TVXChatWindowController::connect()
{
    const QString user =
        StreamLoginRules::filteredUserNameForUserName(m_settings->stringForKey(QString::fromLatin1(ChatConstants::UserNameKey)));
    const QString host = m_settings->stringForKey(QString::fromLatin1(ChatConstants::ServerNameKey));
    const qint64 settingPort = m_settings->integerForKey(QString::fromLatin1(ChatConstants::ServerPortKey));
    // The range is checked before the cast, which would otherwise wrap: 70000 would become port
    // 4464. Values of 0 and below, and those above 65535, give the default port.
    const quint16 port = settingPort <= 0 || settingPort > 65535 ? quint16(ChatConstants::DefaultPort) : quint16(settingPort);

    QXmppConfiguration &config = m_stream->configuration();
    // Compared with what the stream was last configured with, so connecting again to the same
    // account keeps the tabs. The first connection finds no user configured and has nothing to
    // close.
    if (config.user() != user || config.host() != host || config.port() != port) {
        if (!config.user().isEmpty())
            closeAllTabs();
        // Changed only after the tabs are closed, so they leave their rooms while the
        // configuration still holds the old account.
        config.setUser(user);
        config.setDomain(host);
        config.setHost(host);
        config.setPort(port);
        // The host name in the resource tells the user's computers apart on the server, so they
        // can be signed in side by side.
        config.setResource(QString::fromLatin1(ChatConstants::ResourcePrefix) + QLatin1Char(' ') + QSysInfo::machineHostName());
    }
    // With this mode a server that offers no TLS is not connected to, rather than being sent the
    // password in the clear.
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setKeepAliveInterval(ChatConstants::KeepAliveSeconds);
    // The client does not reconnect on its own after a loss; a new stream takes another call of
    // connect().
    config.setAutoReconnectionEnabled(false);
    m_archiving->setActive(true);
    if (m_stream->state() != QXmppClient::DisconnectedState) {
        TVX_LOG_ERROR("Error connecting XMPP stream: {}", "already connected or connecting");
        return;
    }
    const CredentialsProtocol *credentials = ServiceRegistry::credentials();
    const std::optional<QString> password = credentials ? credentials->password() : std::nullopt;
    // No credentials service, no stored password and an empty password end the same way.
    if (!password || password->isEmpty()) {
        TVX_LOG_ERROR("Error authenticating: {}", "no password");
        return;
    }
    if (user.isEmpty() || host.isEmpty()) {
        TVX_LOG_ERROR("Error connecting XMPP stream: {}", "no account");
        return;
    }
    // The rules get both forms of the name: the filtered one used as the stream's user and the one
    // that stands in the settings.
    config.setPassword(StreamLoginRules::passwordForAuthentication(
        user, *password, m_settings->stringForKey(QString::fromLatin1(ChatConstants::UserNameKey))));
    TVX_LOG_INFO("Chat stream connecting to {}:{} as {}.", host, port, user);
    m_stream->connectToServer(config);
}

// Only starts the closing. The session's objects are cleared by streamDisconnected once the stream
// reports that it is down.
void TVXChatWindowController::disconnect()
{
    disconnectXmppStream(m_stream);
    m_archiving->setActive(false);
}

// Sets up a session in an order that matters: the own address first, since the archive is filed
// under it, then the sync object, then the presence, whose sending already asks for a sync. The
// conversations and outside listeners are told last, when everything is in place.
void TVXChatWindowController::streamDidAuthenticate()
{
    m_myBareJabberID = m_stream->configuration().jidBare().toLower();
    m_archiving->setStreamBareJid(m_myBareJabberID);
    TVX_LOG_INFO("Chat stream authenticated as {}.", m_myBareJabberID);
    QXmppPresence presence;
    presence.setPriority(ChatConstants::InitialPriority);
    // A presence chosen while offline is used for this session's start and then forgotten. Without
    // one, or with an empty value, the user comes online.
    const QString show = m_presenceToSetAfterAuthentication.value_or(QString());
    m_presenceToSetAfterAuthentication.reset();
    if (show == QLatin1String("away"))
        presence.setAvailableStatusType(QXmppPresence::Away);
    else if (show == QLatin1String("xa"))
        presence.setAvailableStatusType(QXmppPresence::XA);
    else if (show == QLatin1String("dnd"))
        presence.setAvailableStatusType(QXmppPresence::DND);
    else
        presence.setAvailableStatusType(QXmppPresence::Online);
    // Carbons after each authentication: the manager asks only when its switch changes.
    if (!m_carbons->carbonsEnabled()) {
        // On the first authentication the switch goes from off to on, and that change sends the
        // request.
        m_carbons->setCarbonsEnabled(true);
    } else {
        // On later ones the switch is already on, so the request is sent by hand. Carbons are
        // enabled per session on the server; without this, messages on the user's other devices
        // would be missed after a reconnection.
        QXmppElement enable;
        enable.setTagName(QStringLiteral("enable"));
        enable.setAttribute(QStringLiteral("xmlns"), QString::fromLatin1(ChatConstants::CarbonsNamespace));
        QXmppIq iq(QXmppIq::Set);
        iq.setExtensions({enable});
        m_stream->sendPacket(iq);
    }
    // One archive sync per authenticated stream.
    if (m_archiveSync) {
        m_stream->removeExtension(m_archiveSync);
        delete m_archiveSync;
    }
    // Must exist before sendPresence below, which reaches syncMessageArchive and uses it.
    m_archiveSync = new TVXMessageArchivingSync(m_archiving, m_settings);
    m_stream->addExtension(m_archiveSync);
    m_archiving->sendPreferences();
    sendPresence(presence);
    // sendPresence has just asked for a sync as well; the time guard in syncMessageArchive keeps
    // the two from becoming two runs.
    syncMessageArchive();
    // Lives as long as the session. The lock and screen saver states were recorded while there was
    // no such object, so they are handed over now; a session that starts on a locked screen is
    // treated like one locked later.
    m_automaticAway = new TVXChatAutomaticAway(this, this);
    if (m_screenLocked)
        m_automaticAway->setScreenLocked(true);
    if (m_screensaverRunning)
        m_automaticAway->setScreensaverEnabled(true);
    m_syncTimer.start();
    for (TVXChatViewController *chat : m_chatOrder)
        chat->streamDidAuthenticate();
    emit authenticated();
}

// Ends what streamDidAuthenticate began. The conversations stay in the list and are only told, so
// their tabs survive a lost connection.
void TVXChatWindowController::streamDisconnected()
{
    TVX_LOG_DEBUG("Chat stream disconnected.");
    m_myBareJabberID.clear();
    // A presence counts for one session: the next stream begins without one.
    m_lastSentPresence.reset();
    if (m_archiveSync) {
        m_stream->removeExtension(m_archiveSync);
        delete m_archiveSync;
    }
    delete m_automaticAway;
    m_syncTimer.stop();
    for (TVXChatViewController *chat : m_chatOrder)
        chat->streamDidDisconnect();
    emit disconnected();
}

// Translates the program's presence names into the values of XMPP's show element. Everything else,
// being available included, gives an empty string, which both callers read as online.
QString TVXChatWindowController::showForChatPresence(const QString &chatPresence)
{
    if (chatPresence == YXPChatPresenceAway)
        return QStringLiteral("away");
    if (chatPresence == YXPChatPresenceExtendedAway)
        return QStringLiteral("xa");
    if (chatPresence == YXPChatPresenceDoNotDisturb)
        return QStringLiteral("dnd");
    return {};
}

// While offline the wish is only noted, a later one replacing an earlier one, and
// streamDidAuthenticate sends it. While online it is sent at once.
void TVXChatWindowController::setPresence(const QString &chatPresence)
{
    const QString show = showForChatPresence(chatPresence);
    if (!isAuthenticated()) {
        m_presenceToSetAfterAuthentication = show;
        return;
    }
    // A new presence is already available and online, so an empty show value needs no branch
    // below.
    QXmppPresence presence;
    if (show == QLatin1String("away"))
        presence.setAvailableStatusType(QXmppPresence::Away);
    else if (show == QLatin1String("xa"))
        presence.setAvailableStatusType(QXmppPresence::XA);
    else if (show == QLatin1String("dnd"))
        presence.setAvailableStatusType(QXmppPresence::DND);
    sendPresence(presence);
    // Told of the choice made here, after the presence has been handed to the stream, so that
    // automatic away goes by what the user last picked.
    if (m_automaticAway)
        m_automaticAway->presenceDidChange(chatPresence);
}

void TVXChatWindowController::sendPresence(const QXmppPresence &presence)
{
    // The client's presence setter connects a stream that is down: nothing while it is.
    if (!m_stream->isConnected())
        return;
    // The capabilities go into this copy only. The remembered presence and the one given to
    // listeners stay as the caller built them.
    QXmppPresence sent = presence;
    // Entity capabilities (XEP-0115): the features (chat states, file transfer) travel with every presence.
    if (auto *discovery = m_stream->findExtension<QXmppDiscoveryManager>();
        discovery && sent.type() == QXmppPresence::Available) {
        // The hash lets others look up the feature list once and recognise it again, instead of
        // asking this client after each presence. A presence that is not available carries none.
        sent.setCapabilityHash(QStringLiteral("sha-1"));
        sent.setCapabilityNode(discovery->clientCapabilitiesNode());
        sent.setCapabilityVer(discovery->capabilities().verificationString());
    }
    // Set as the client's presence (which sends it): QXmppClient sends its presence again once the connected() slots
    // have run, and a default one there would replace the first presence and an automatic away sent from them.
    m_stream->setClientPresence(sent);
    m_lastSentPresence = presence;
    emit presenceSent(presence);
    syncMessageArchive();
}

// Sends and then archives as outgoing. With the stream down it does neither, so the archive gets
// no message from here that was not handed to the stream.
void TVXChatWindowController::sendMessageStanza(const QXmppMessage &message)
{
    if (!m_stream->isConnected())
        return;
    m_stream->sendPacket(message);
    m_archiving->archiveMessage(message, true);
}

// Called by the timer, after a presence, on selecting a chat, when the window becomes active and
// when archiving is switched on. Callers need not space their calls: those too soon after the last
// start are ignored here.
void TVXChatWindowController::syncMessageArchive()
{
    if (!isAuthenticated() || !m_settings->boolForKey(QString::fromLatin1(ChatConstants::MessageArchivingKey)))
        return;
    // A clock set back since the last start does not hold the next one off.
    const QDateTime time = now();
    // -1 stands for no earlier sync and passes the guard. With a guard of 30 s, a call 12 s after
    // the last gives 12000, which is below 30000, and is refused; a clock set back by 5 s gives
    // -5000 and starts one.
    const qint64 since = m_lastSyncDate.isValid() ? m_lastSyncDate.msecsTo(time) : -1;
    if (since >= 0 && since < qint64(ChatConstants::SyncGuardSeconds) * 1000) {
        TVX_LOG_DEBUG("Chat archive sync asked {} s after the last; not started.", since / 1000);
        return;
    }
    // Noted before the signal goes out, so a listener that asks for a sync in its turn is stopped
    // by the guard.
    m_lastSyncDate = time;
    ++m_syncCount;
    TVX_LOG_DEBUG("Chat archive sync started.");
    emit syncStarted();
    if (m_archiveSync)
        m_archiveSync->syncMessageArchive();
}

// Switching archiving off changes how the storage keeps messages but leaves the stream alone.
// Switching it on also fetches what the server holds, subject to the same time guard.
void TVXChatWindowController::settingChanged(const QString &key)
{
    if (key == QLatin1String(ChatConstants::MessageArchivingKey)) {
        const bool on = m_settings->boolForKey(key);
        if (m_storage)
            m_storage->setPersistent(on);
        if (on && isConnected())
            syncMessageArchive();
    }
}

// --- Receipt

void TVXChatWindowController::messageReceived(const QXmppMessage &message)
{
    // Typing notices and receipts come without a body, and room messages have another type, so
    // none of them opens a tab or plays the sound here.
    if (message.type() != QXmppMessage::Chat || message.body().isEmpty())
        return;
    // Without the resource and in lower case, messages from a partner's several devices meet in
    // one tab: User@Host/pc and user@host/phone both give user@host.
    const QString bare = QXmppUtils::jidToBareJid(message.from()).toLower();
    if (bare.isEmpty() || bare.size() > ChatConstants::MaxJidCharacters)
        return;
    // An address that reads as a room opens a room tab: only rooms of the own server, as for invitations.
    if (TVXChatViewController::isRoomJid(bare) && QXmppUtils::jidToDomain(bare) != roomDomain()) {
        TVX_LOG_WARNING("Chat message from a room elsewhere dropped: {}", bare.left(256));
        return;
    }
    // The text is not handed to the chat; it is only asked to count again. A new tab opens behind
    // the current one, so a message does not take the user away from what is being read.
    if (TVXChatViewController *chat = chatForJID(bare))
        chat->updateObjectCount();
    else
        openChatForJID(bare, true, false);
    TVX_LOG_DEBUG("Chat message from {}.", bare);
    // Sent out for a message in the selected chat as well: nothing here checks what the user is
    // looking at.
    emit attentionRequested();
    emit chatMessageArrived(bare, message.body());
    playMessageReceivedSound();
}

// Handles a message copied from another of the user's devices. One the user wrote there is
// archived and nothing more: no new tab, no sound, no call for attention.
void TVXChatWindowController::carbonReceived(const QXmppMessage &message, bool outgoing)
{
    TVX_LOG_DEBUG("Carbon received (outgoing {}).", outgoing);
    // Comes before messageReceived, so a tab that it opens or recounts finds the message already
    // handed to the archive.
    m_archiving->archiveMessage(message, outgoing);
    if (!outgoing)
        messageReceived(message);
}

// Picks out what the parsed signals are not used for: answers to room requests, rooms created or
// destroyed, and invitations. It changes conversations only and leaves the stanza to the
// extensions behind it.
void TVXChatWindowController::rawStanza(const QDomElement &element)
{
    const QString name = element.tagName();
    const QString from = element.attribute(QStringLiteral("from"));
    if (name == QLatin1String("iq")) {
        const QString type = element.attribute(QStringLiteral("type"));
        const QString roomJid = QXmppUtils::jidToBareJid(from).toLower();
        // The chat gets the stanza's id and can tell by it which of its requests was answered; the
        // flag is true for a result and false for an error.
        if ((type == QLatin1String("result") || type == QLatin1String("error")) && TVXChatViewController::isRoomJid(roomJid))
            if (TVXChatViewController *chat = chatForJID(roomJid))
                chat->configurationAnswered(element.attribute(QStringLiteral("id")), type == QLatin1String("result"));
        return;
    }
    if (name == QLatin1String("presence")) {
        const QString roomJid = QXmppUtils::jidToBareJid(from).toLower();
        // Null for people and for rooms without a tab, so their presences end here.
        TVXChatViewController *chat = TVXChatViewController::isRoomJid(roomJid) ? chatForJID(roomJid) : nullptr;
        if (!chat)
            return;
        // A presence can hold several x elements of different namespaces, so each is looked at
        // until a destroyed room ends the search.
        for (QDomElement x = element.firstChildElement(QStringLiteral("x")); !x.isNull();
             x = x.nextSiblingElement(QStringLiteral("x"))) {
            if (x.namespaceURI() != MucUserNamespace)
                continue;
            if (!x.firstChildElement(QStringLiteral("destroy")).isNull()) {
                chat->roomDestroyed();
                return;
            }
            // One presence can carry several codes, such as 110 for the user's own entry beside
            // 201 for a newly created room, hence a loop instead of a look at the first.
            for (QDomElement status = x.firstChildElement(QStringLiteral("status")); !status.isNull();
                 status = status.nextSiblingElement(QStringLiteral("status")))
                if (status.attribute(QStringLiteral("code")) == QLatin1String("201"))
                    chat->roomCreated();
        }
        return;
    }
    if (name == QLatin1String("message")) {
        // A mediated invitation (XEP-0045) comes from the room and names the inviter; a direct one (XEP-0249) comes
        // from the inviter and names the room. A server may put both into one message: it is one invitation.
        QString room, inviter;
        // The mediated form wins whatever the order: it overwrites a direct one found earlier and
        // ends the loop. A direct one is taken only while no room is known, so the first of
        // several counts.
        for (QDomElement x = element.firstChildElement(QStringLiteral("x")); !x.isNull();
             x = x.nextSiblingElement(QStringLiteral("x"))) {
            const QDomElement invite = x.firstChildElement(QStringLiteral("invite"));
            if (x.namespaceURI() == MucUserNamespace && !invite.isNull()) {
                room = QXmppUtils::jidToBareJid(from);
                inviter = invite.attribute(QStringLiteral("from"));
                break;
            }
            if (x.namespaceURI() == DirectInvitationNamespace && x.hasAttribute(QStringLiteral("jid")) && room.isEmpty()) {
                room = QXmppUtils::jidToBareJid(x.attribute(QStringLiteral("jid")));
                inviter = from;
            }
        }
        if (!room.isEmpty())
            invitationReceived(room, inviter);
    }
}

// Opens the room's tab in the background, or uses the open one, and adds a line naming the
// inviter. A repeated invitation makes no second tab but does add another line.
void TVXChatWindowController::invitationReceived(const QString &roomJid, const QString &inviter)
{
    const QString room = roomJid.toLower();
    // Only rooms of the own server: joining publishes the user's name and JID to the room.
    if (QXmppUtils::jidToDomain(room) != roomDomain() || QXmppUtils::jidToUser(room).isEmpty() ||
        room.size() > ChatConstants::MaxJidCharacters) {
        TVX_LOG_WARNING("Invitation to a room elsewhere dropped: {}", room.left(256));
        return;
    }
    TVX_LOG_DEBUG("Invitation to {}.", room);
    TVXChatViewController *chat = chatForJID(room);
    if (!chat)
        chat = openChatForJID(room, false, false);
    // Who invited, by name: the server's own text of an invitation names addresses only, and is not archived. A
    // room names an inviter who is in it by their place in the room ("room/Name <jid>").
    if (!chat || inviter.isEmpty() || inviter.size() > ChatConstants::MaxJidCharacters)
        return;
    QString name;
    // The inviter is in the room when the address without its resource is the room's own; the
    // resource is then the nickname. Its name part is preferred, and the address inside it is
    // looked up only when that part is empty.
    if (QXmppUtils::jidToBareJid(inviter).toLower() == room) {
        const auto [nickname, jid] = nameAndJabberID(QXmppUtils::jidToResource(inviter));
        name = !nickname.isEmpty() ? nickname : jid && !jid->isEmpty() ? nameForJID(*jid) : QString();
    } else if (!QXmppUtils::jidToUser(inviter).isEmpty()) {
        // An inviter outside the room is looked up by address. A bare server name has no user part
        // and leaves the name empty, so no line is added.
        name = nameForJID(QXmppUtils::jidToBareJid(inviter));
    }
    if (!name.isEmpty())
        chat->addInfoLine(tr("%1 invited you to the chat room.").arg(name));
}

// Remembered even without a session, because the automatic away object exists only during one and
// is given the state when it is made.
void TVXChatWindowController::setScreenLocked(bool locked)
{
    m_screenLocked = locked;
    if (m_automaticAway)
        m_automaticAway->setScreenLocked(locked);
}

void TVXChatWindowController::setScreensaverRunning(bool running)
{
    m_screensaverRunning = running;
    if (m_automaticAway)
        m_automaticAway->setScreensaverEnabled(running);
}

// Returns true only if the sound was started. An empty setting means silence and is no error; a
// sound that cannot be played is logged.
bool TVXChatWindowController::playMessageReceivedSound()
{
    const QString sound = m_settings->stringForKey(QString::fromLatin1(ChatConstants::MessageReceivedSoundKey));
    if (sound.isEmpty())
        return false;
    if (!TVXAlertSound(sound, m_alertSounds).tvx_playAsAlert()) {
        TVX_LOG_ERROR("Error playing sound as alert: {}.", sound);
        return false;
    }
    TVX_LOG_DEBUG("Chat message sound \"{}\" played.", sound);
    return true;
}

// --- Names

QString TVXChatWindowController::ownName() const
{
    // The name comes from a function that may not be set. The user part of the configured address
    // stands in for a missing or empty result, so this also works offline.
    const QString name = m_ownName ? m_ownName() : QString();
    return name.isEmpty() ? QXmppUtils::jidToUser(m_stream->configuration().jidBare()) : name;
}

// Tries the user's own name, then the roster, then the part before the @. An address without a
// user part, such as a server, comes back unchanged.
QString TVXChatWindowController::nameForJID(const QString &jid) const
{
    const QString bare = QXmppUtils::jidToBareJid(jid).toLower();
    if (QXmppUtils::jidToUser(bare).isEmpty())
        return jid;
    if (!m_myBareJabberID.isEmpty() && bare == m_myBareJabberID)
        return ownName();
    // The roster gives an empty entry for someone it does not know, so a stranger falls through to
    // the user part.
    if (auto *roster = m_stream->findExtension<QXmppRosterManager>())
        if (const QString name = roster->getRosterEntry(bare).name(); !name.isEmpty())
            return name;
    return QXmppUtils::jidToUser(bare);
}

// Prefers the names the user already sees: the open tab's title, then the function key's label,
// and only then the roster. Blank names are skipped. The user's own address and rooms go straight
// to nameForJID.
QString TVXChatWindowController::displayNameForJID(const QString &jid) const
{
    const QString bare = QXmppUtils::jidToBareJid(jid).toLower();
    if (QXmppUtils::jidToUser(bare).isEmpty() || bare == m_myBareJabberID || TVXChatViewController::isRoomJid(bare))
        return nameForJID(jid);
    if (const TVXChatViewController *chat = chatForJID(bare); chat && !chat->title().trimmed().isEmpty())
        return chat->title().trimmed();
    // Function keys given to this controller come before the program's shared ones; with neither,
    // the step is passed over.
    const TVXFunctionKeyController *keys =
        m_functionKeys ? m_functionKeys.data() : ClientContext::program().existingService<TVXFunctionKeyController>();
    if (const YXIFunctionKeyRef key = keys ? keys->functionKeyWithJabberID(bare) : YXIFunctionKeyRef())
        if (const QString name = key->name().trimmed(); !name.isEmpty())
            return name;
    return nameForJID(jid);
}

// Splits a room nickname of the form "Name <jid>". Without a complete pair of brackets the whole
// text is the name and there is no address, which is different from an empty address between
// brackets.
std::pair<QString, std::optional<QString>> TVXChatWindowController::nameAndJabberID(const QString &resource)
{
    const int lt = resource.indexOf(QLatin1Char('<'));
    const int gt = lt >= 0 ? resource.indexOf(QLatin1Char('>'), lt) : -1;
    if (lt < 0 || gt < 0)
        return {resource, std::nullopt};
    // For "Name <u@h>" the bracket is at 5: the first 4 characters give "Name", leaving out the
    // space, and the 3 between the brackets give "u@h". A bracket at 0 is handled apart because
    // left(-1) would return the whole text.
    const QString name = lt == 0 ? QString() : resource.left(lt - 1).trimmed();
    return {name, resource.mid(lt + 1, gt - lt - 1)};
}

// Lists the devices a partner is available on, highest priority first. Equal priorities keep the
// roster's order: a with 0, b with 10 and c with 0 give b, a, c. An entry without a resource is
// left out, as it names no device.
QStringList TVXChatWindowController::availableResources(const QString &bareJid) const
{
    auto *roster = m_stream->findExtension<QXmppRosterManager>();
    if (!roster)
        return {};
    QList<std::pair<int, QString>> available;
    const auto presences = roster->getAllPresencesForBareJid(QXmppUtils::jidToBareJid(bareJid));
    for (auto it = presences.begin(); it != presences.end(); ++it)
        if (it.value().type() == QXmppPresence::Available && !it.key().isEmpty())
            available.append({it.value().priority(), it.key()});
    std::stable_sort(available.begin(), available.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList resources;
    for (const auto &[priority, resource] : available)
        resources.append(resource);
    return resources;
}

// An address that already has a resource is returned without checking that it is online;
// fullJIDForSending does that check. Empty when the partner has no available device.
QString TVXChatWindowController::fullJIDForJID(const QString &jid) const
{
    if (!QXmppUtils::jidToResource(jid).isEmpty())
        return jid;
    const QStringList resources = availableResources(jid);
    if (resources.isEmpty())
        return {};
    return QXmppUtils::jidToBareJid(jid) + QLatin1Char('/') + resources.first();
}

// The address in the nickname is that of the running session, so this needs an authenticated
// stream; before that the address is empty.
QString TVXChatWindowController::roomNickname() const
{
    return QString::fromLatin1(ChatConstants::RoomNicknameFormat).arg(ownName(), m_myBareJabberID);
}

// In lower case, because callers compare it with addresses already made lower case. It decides
// which rooms may open a tab from outside.
QString TVXChatWindowController::roomDomain() const
{
    return QString::fromLatin1(ChatConstants::RoomDomainPrefix) + m_stream->configuration().domain().toLower();
}

// --- Conversations

TVXChatViewController *TVXChatWindowController::chatForJID(const QString &jid) const
{
    // The comparison is with a chat's bare lower-case address, so callers may pass a full one in
    // either case.
    const QString bare = QXmppUtils::jidToBareJid(jid).toLower();
    for (TVXChatViewController *chat : m_chatOrder)
        if (chat->JID() == bare)
            return chat;
    return nullptr;
}

// Returns the open conversation or makes one. An open one is found by the part before the @ alone,
// where chatForJID compares the whole bare address.
TVXChatViewController *TVXChatWindowController::openChatForJID(const QString &jid, bool withMessage, bool moveToFront)
{
    const QString bare = QXmppUtils::jidToBareJid(jid).toLower();
    const QString user = QXmppUtils::jidToUser(bare);
    for (TVXChatViewController *chat : m_chatOrder) {
        if (QXmppUtils::jidToUser(chat->JID()) == user) {
            if (moveToFront)
                selectChat(chat);
            return chat;
        }
    }
    // The chat joins the list and is connected before it is announced: selectChat ignores a chat
    // that is not in the list, and the window needs its tab before the selection signal. Counting
    // comes last, when changes already reach the total.
    auto *chat = new TVXChatViewController(this, bare, {}, this);
    m_chatOrder.append(chat);
    QObject::connect(chat, &TVXChatViewController::objectCountChanged, this, &TVXChatWindowController::updateNewMessagesCount);
    emit chatOpened(chat);
    // The tab view selects a first tab by itself.
    if (moveToFront || !m_selected)
        selectChat(chat);
    if (withMessage)
        chat->updateObjectCount();
    return chat;
}

// Needs both a user and a server part; without either it does nothing. The conversation comes to
// the front, and an empty message just opens it.
void TVXChatWindowController::startChatWithJabberID(const QString &jid, const QString &message)
{
    const QString bare = QXmppUtils::jidToBareJid(jid.trimmed()).toLower();
    if (QXmppUtils::jidToUser(bare).isEmpty() || QXmppUtils::jidToDomain(bare).isEmpty())
        return;
    openChatForJID(bare, false, true);
    if (!message.isEmpty())
        if (TVXChatViewController *chat = chatForJID(bare))
            chat->sendMessage(message);
}

// The chat is selected before the window is shown, so the window comes up with it. Showing goes
// through a function that may not be set, in which case the chat opens without it.
void TVXChatWindowController::startChatWith(const QString &jid, const QString &message, bool orderFront)
{
    startChatWithJabberID(jid, message);
    if (orderFront && m_showWindow)
        m_showWindow();
}

// Makes a new conversation on each call, even for the same people, and selects it. It starts with
// an empty address and the list of those to invite; entries without a user part are dropped.
TVXChatViewController *TVXChatWindowController::startGroupChatWithJabberIDs(const QStringList &jids)
{
    QStringList people;
    for (const QString &jid : jids)
        if (!QXmppUtils::jidToUser(jid).isEmpty())
            people.append(QXmppUtils::jidToBareJid(jid).toLower());
    auto *chat = new TVXChatViewController(this, QString(), people, this);
    m_chatOrder.append(chat);
    QObject::connect(chat, &TVXChatViewController::objectCountChanged, this, &TVXChatWindowController::updateNewMessagesCount);
    emit chatOpened(chat);
    selectChat(chat);
    return chat;
}

// Finds the device the partner last wrote from, for use when no resource is known otherwise. Rows
// for typing are left out, and of two rows with the same time the later id wins. No storage, no
// row or a failed query give an empty result.
QString TVXChatWindowController::lastFullJIDOf(const QString &jid) const
{
    const QString bare = QXmppUtils::jidToBareJid(jid).toLower();
    if (!m_storage || bare.isEmpty())
        return {};
    QSqlQuery query(m_storage->database());
    query.prepare(QStringLiteral("SELECT fromJid FROM messages WHERE streamBareJidStr = ? AND bareJidStr = ? AND outgoing = 0 "
                                 "AND isComposing = 0 ORDER BY timestamp DESC, id DESC LIMIT 1"));
    query.addBindValue(archiveBareJid());
    query.addBindValue(bare);
    if (!query.exec()) {
        TVX_LOG_ERROR("Error fetching newest incoming message: {}", query.lastError().text());
        return {};
    }
    if (!query.next())
        return {};
    const QString from = query.value(0).toString();
    // Only the partner's own address with a resource.
    if (QXmppUtils::jidToBareJid(from).toLower() != bare || QXmppUtils::jidToResource(from).isEmpty())
        return {};
    return from;
}

// Chooses the device that gets a file, or nothing when offline. Asked for user@host/desk with only
// phone available, it gives user@host/phone; without a resource it takes the one with the highest
// priority.
QString TVXChatWindowController::fullJIDForSending(const QString &jid) const
{
    if (!isAuthenticated())
        return {};
    const QString bare = QXmppUtils::jidToBareJid(jid).toLower();
    const QString resource = QXmppUtils::jidToResource(jid);
    if (resource.isEmpty())
        return fullJIDForJID(bare);
    // A resource the roster shows the partner has left takes no files (the server answers 503): the one they are
    // at now does.
    const QStringList available = availableResources(bare);
    // An empty list may only mean that the partner's presence is not visible, as for someone not
    // in the roster, so the resource asked for is kept.
    if (available.isEmpty() || available.contains(resource))
        return jid;
    return bare + QLatin1Char('/') + available.first();
}

// With no device to send to, the user hears a beep and nothing is queued for later.
void TVXChatWindowController::sendFile(const QUrl &file, const QString &jabberID)
{
    const QString fullJID = fullJIDForSending(jabberID);
    if (fullJID.isEmpty()) {
        TVX_LOG_INFO("File {} not sent: {} is not reachable on the chat.", file.fileName(), jabberID);
        QApplication::beep();
        return;
    }
    m_fileTransfer->sendFile(file, fullJID);
}

void TVXChatWindowController::sendImage(const QImage &image, const QString &jabberID)
{
    const QString fullJID = fullJIDForSending(jabberID);
    if (fullJID.isEmpty()) {
        TVX_LOG_INFO("Image not sent: {} is not reachable on the chat.", jabberID);
        QApplication::beep();
        return;
    }
    m_fileTransfer->sendImage(image, fullJID);
}

// A chat that has been closed is ignored. Selecting the current one again sends no signal, so a
// listener that answers the signal by selecting the same chat causes no loop.
void TVXChatWindowController::selectChat(TVXChatViewController *chat)
{
    if (!chat || !m_chatOrder.contains(chat))
        return;
    const bool changed = m_selected != chat;
    for (TVXChatViewController *other : m_chatOrder)
        other->setSelectedInKeyWindow(other == chat && m_windowActive);
    // Set before the signal, so listeners asking for the selection get the new one; whether it
    // changed had to be worked out before this.
    m_selected = chat;
    if (changed)
        emit selectedChatChanged(chat);
    // With one tab, only a key window reads it.
    if (m_chatOrder.size() >= 2 || m_windowActive)
        resetNewMessagesCount(chat);
    syncMessageArchive();
}

// The selected chat counts as read only in an active window, so activation marks it read and
// deactivation merely clears the flags. Having no selection is fine: the reset below accepts null.
void TVXChatWindowController::setWindowActive(bool active)
{
    m_windowActive = active;
    for (TVXChatViewController *chat : m_chatOrder)
        chat->setSelectedInKeyWindow(active && chat == m_selected);
    if (active) {
        resetNewMessagesCount(m_selected);
        syncMessageArchive();
    }
}

// Does nothing for a count of zero, so the notification is posted for a chat with unread messages
// and not on each click on its tab.
void TVXChatWindowController::resetNewMessagesCount(TVXChatViewController *chat)
{
    if (!chat || chat->objectCount() == 0)
        return;
    chat->resetObjectCount();
    // The desktop notifications of this chat's messages go with it.
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(ChatConstants::DidReadChatMessagesNotification), chat);
}

// Adds up the open chats each time instead of adjusting the old total, so it cannot drift. Counts
// of 2, 0 and 3 give 5; an unchanged total sends no signal.
void TVXChatWindowController::updateNewMessagesCount()
{
    int count = 0;
    for (TVXChatViewController *chat : m_chatOrder)
        count += chat->objectCount();
    if (count == m_newMessagesCount)
        return;
    m_newMessagesCount = count;
    emit newMessagesCountChanged(count);
}

// A chat no longer in the list is ignored, so a second close does no harm. Its count signal is cut
// first, so leaving the room cannot change the total on its behalf.
void TVXChatWindowController::closeChat(TVXChatViewController *chat)
{
    if (!chat || !m_chatOrder.removeOne(chat))
        return;
    QObject::disconnect(chat, &TVXChatViewController::objectCountChanged, this, &TVXChatWindowController::updateNewMessagesCount);
    chat->leaveRoom();
    if (m_selected == chat) {
        // The last remaining tab takes over before the closing is announced, so listeners do not
        // find the closed chat still selected.
        m_selected = m_chatOrder.isEmpty() ? nullptr : m_chatOrder.last();
        emit selectedChatChanged(m_selected);
    }
    emit chatClosed(chat);
    // Deleted once control is back in the event loop, since the call may come from the chat's own
    // code and listeners may still be using it.
    chat->deleteLater();
}

void TVXChatWindowController::closeAllTabs()
{
    // A copy, because closeChat removes from the list that would otherwise be looped over.
    const auto chats = m_chatOrder;
    for (TVXChatViewController *chat : chats)
        closeChat(chat);
    updateNewMessagesCount();
}

#include "TVXChatWindowController.moc"
