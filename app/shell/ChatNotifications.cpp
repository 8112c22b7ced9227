/*
 * Shows a desktop notification for chat messages that arrive on the stream and withdraws it when
 * the chat is read. A small QXmpp extension at the head of the stream's list passes message
 * stanzas to handleMessage(), which unwraps carbons, filters out what should stay silent, works
 * out the author and delivers the text through the notification controller. The chat controller
 * can come with the constructor or later by setChat(); until then no stanza arrives here. Both
 * links, the extension and the observer, are undone in the destructor.
 */
#include "ChatNotifications.h"

#include "CallNotifications.h"
#include "ChatConstants.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXAvatarImageValueTransformer.h"
#include "TVXChatViewController.h"
#include "TVXChatWindowController.h"
#include "TVXFunctionKeyController.h"

#include <QCoreApplication>
#include <QDomElement>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppMessage.h>
#include <QXmppUtils.h>

namespace {

const QString CarbonsNamespace = QString::fromLatin1(ChatConstants::CarbonsNamespace);
const QString ForwardNamespace = QStringLiteral("urn:xmpp:forward:0");

// Sees every stanza of the chat stream first and consumes none.
class ChatNotificationTap : public QXmppClientExtension {
public:
    explicit ChatNotificationTap(ChatMessageNotifications *owner) : m_owner(owner) {}
    bool handleStanza(const QDomElement &element) override
    {
        if (m_owner && element.tagName() == QLatin1String("message"))
            m_owner->handleMessage(element);
        // False tells QXmpp that the stanza is still unhandled. With true, the managers after this
        // one would not get the message and the chat itself would miss it.
        return false;
    }

private:
    QPointer<ChatMessageNotifications> m_owner;
};

// The namespace has to match as well as the name: a delivery receipt also has a child called
// "received", but in a namespace of its own.
bool isCarbon(const QDomElement &message)
{
    for (const char *name : {"received", "sent"}) {
        const QDomElement carbon = message.firstChildElement(QString::fromLatin1(name));
        if (!carbon.isNull() && carbon.namespaceURI() == CarbonsNamespace)
            return true;
    }
    return false;
}

// The message a carbon of the own account forwards; null for a carbon from anyone else.
QDomElement carbonForwarded(const QDomElement &message, const QString &ownBareJid)
{
    // Carbons come from the own account only; any other sender could put words in anyone's mouth.
    const QString from = QXmppUtils::jidToBareJid(message.attribute(QStringLiteral("from"))).toLower();
    // A missing sender passes, since XMPP takes a stanza without one as coming from the user's own
    // account. The sender is lowercased above, so ownBareJid has to be in lower case to match.
    if (!from.isEmpty() && from != ownBareJid)
        return {};
    for (const char *name : {"received", "sent"}) {
        const QDomElement carbon = message.firstChildElement(QString::fromLatin1(name));
        if (carbon.isNull() || carbon.namespaceURI() != CarbonsNamespace)
            continue;
        const QDomElement forwarded = carbon.firstChildElement(QStringLiteral("forwarded"));
        if (forwarded.isNull() || forwarded.namespaceURI() != ForwardNamespace)
            return {};
        // Gives a null element when the wrapper holds no message, which the caller drops like a
        // refused carbon.
        return forwarded.firstChildElement(QStringLiteral("message"));
    }
    return {};
}

} // namespace

ChatMessageNotifications::ChatMessageNotifications(TVXChatWindowController *chat)
{
    setChat(chat);
    const QPointer<ChatMessageNotifications> self(this);
    NotificationCenter::defaultCenter()->addObserver(
        this, QString::fromLatin1(ChatConstants::DidReadChatMessagesNotification), [self](const Notification &notification) {
            const auto *read = qobject_cast<const TVXChatViewController *>(notification.object);
            if (!read || !self)
                return;
            if (UserNotificationControllerProtocol *controller = self->userNotificationController())
                controller->removeChatMessageNotifications(QXmppUtils::jidToBareJid(read->JID()));
        });
}

void ChatMessageNotifications::setChat(TVXChatWindowController *chat)
{
    // m_chat becomes null by itself when its controller is destroyed; testing m_tap too prevents a
    // second tap while the first one still exists.
    if (!chat || m_chat || m_tap)
        return;
    m_chat = chat;
    auto *tap = new ChatNotificationTap(this);
    // Position 0 puts the tap before the extensions already registered, one of which could consume
    // the message and end its way down the list.
    chat->stream()->insertExtension(0, tap);
    m_tap = tap;
}

ChatMessageNotifications::~ChatMessageNotifications()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
    if (m_chat && m_tap) {
        auto *tap = static_cast<QXmppClientExtension *>(m_tap.data());
        m_chat->stream()->removeExtension(tap);
        // Reads the QPointer again after removeExtension(): if that call has deleted the tap, the
        // pointer is null and this delete does nothing.
        delete m_tap.data();
    }
}

// In a room the sender is the room's address with the nickname as resource, so the bare address
// names the room and not the author. The author's JID has to come out of the nickname; if it
// carries none the result is empty, and handleMessage() drops the message.
QString ChatMessageNotifications::senderJabberID(const QXmppMessage &message)
{
    if (message.type() == QXmppMessage::GroupChat) {
        const QString resource = QXmppUtils::jidToResource(message.from());
        if (resource.isEmpty())
            return {};
        const auto [name, jid] = TVXChatWindowController::nameAndJabberID(resource);
        Q_UNUSED(name);
        if (!jid || jid->isEmpty())
            return {};
        return QXmppUtils::jidToBareJid(*jid).toLower();
    }
    return QXmppUtils::jidToBareJid(message.from()).toLower();
}

QString ChatMessageNotifications::senderName(const QXmppMessage &message, const QString &author) const
{
    // As the chat names them: a room occupant by the name their nickname carries, anyone else as their chat's title
    // or key does.
    if (message.type() == QXmppMessage::GroupChat) {
        const QString name = TVXChatWindowController::nameAndJabberID(QXmppUtils::jidToResource(message.from())).first;
        if (!name.isEmpty())
            return name;
    }
    // Needs a chat to be set; handleMessage() has checked that before it calls.
    return m_chat->displayNameForJID(author);
}

QImage ChatMessageNotifications::avatarImage(const QString &jabberID) const
{
    TVXFunctionKeyController *keys = m_chat ? m_chat->functionKeyController() : nullptr;
    if (!keys)
        keys = TVXFunctionKeyController::shared();
    const YXIFunctionKeyRef key = keys ? keys->functionKeyWithJabberID(jabberID) : YXIFunctionKeyRef();
    return TVXAvatarImageValueTransformer().transformedValue(key ? key->image() : QImage());
}

void ChatMessageNotifications::handleMessage(const QDomElement &element)
{
    if (!m_chat)
        return;
    Settings *settings = m_chat->settings();
    if (!settings || !settings->boolForKey(QString::fromLatin1(ChatConstants::ShowNewChatMessageNotificationKey)))
        return;
    const QString own = m_chat->archiveBareJid();
    QDomElement stanza = element;
    // From here on the checks apply to the forwarded message, not to its wrapper, whose sender is
    // the own account.
    if (isCarbon(element)) {
        stanza = carbonForwarded(element, own);
        if (stanza.isNull())
            return;
    }
    QXmppMessage message;
    message.parse(stanza);
    // Typing states and receipts travel as messages without a body, so they end here.
    if (message.body().isEmpty() || (message.type() != QXmppMessage::Chat && message.type() != QXmppMessage::GroupChat))
        return;
    const QString chatJid = QXmppUtils::jidToBareJid(message.from()).toLower();
    if (chatJid.isEmpty() || chatJid.size() > ChatConstants::MaxJidCharacters)
        return;
    // Room messages come from rooms of the own server only.
    if (message.type() == QXmppMessage::GroupChat && QXmppUtils::jidToDomain(chatJid) != m_chat->roomDomain())
        return;
    const QString author = senderJabberID(message);
    // Catches the user's own words both ways: a sent carbon has the own account as sender, and a
    // room's echo has it in the nickname.
    if (author.isEmpty() || author == own)
        return;
    UserNotificationControllerProtocol *controller = userNotificationController();
    if (!controller)
        return;
    const QString title = QCoreApplication::translate("Chat", "Message from %1").arg(senderName(message, author));
    TVX_LOG_DEBUG("Chat message notification for {}.", chatJid);
    controller->deliverChatMessageNotification(chatJid, title, message.body().left(ChatConstants::MaxBodyCharacters),
                                               avatarImage(author));
}
