/*
 * Decides which chat messages go into the local archive and stores them, and tells the server the
 * archive preferences. Messages come in three ways: live stanzas through handleStanza(), single
 * messages through archiveMessage() and batches through archiveMessagesInBackground().
 * passesDecision() filters all three, and shouldArchiveMessage() adds a duplicate test for the
 * first two. Whatever is stored goes under the account from streamBareJid(). sendPreferences()
 * remembers the id of its request, and handleStanza() matches the server's answer by that id.
 * Being inactive stops only the live stanzas.
 */
#include "TVXMessageArchiving.h"

#include "ChatConstants.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include "Log.h"

#include <QDomDocument>
#include <QDomElement>
#include <QUuid>
#include <QXmppClient.h>
#include <QXmppElement.h>
#include <QXmppIq.h>
#include <QXmppMessage.h>
#include <QXmppUtils.h>

TVXMessageArchiving::TVXMessageArchiving(TVXMessageArchivingCoreDataStorage *storage) : m_storage(storage)
{
}

QString TVXMessageArchiving::streamBareJid() const
{
    if (!m_streamBareJid.isEmpty())
        return m_streamBareJid;
    // Before the extension is added to a client there is no stream, and the result is empty.
    QXmppClient *stream = const_cast<TVXMessageArchiving *>(this)->client();
    return stream ? stream->configuration().jidBare().toLower() : QString();
}

bool TVXMessageArchiving::shouldArchiveMessage(const QXmppMessage &message, bool outgoing, bool carbonWrapper) const
{
    // The storage test must stay ahead of the return below, which uses the pointer. The archive is
    // searched only for room history that has passed the decision.
    if (!passesDecision(message, outgoing, carbonWrapper) || !m_storage)
        return false;
    // Every message that arrives live is one (the same text twice is two); only a room's history, which it sends
    // again at every join, may hold what the archive has.
    return !isRoomHistory(message) || !m_storage->messageExistsInStorage(message, outgoing, streamBareJid());
}

bool TVXMessageArchiving::isRoomHistory(const QXmppMessage &message)
{
    // The delay stamp makes the difference: a room message stamped 10:00 counts as history, the
    // same message without a stamp as live.
    return message.type() == QXmppMessage::GroupChat && message.stamp().isValid();
}

int TVXMessageArchiving::archiveMessagesInBackground(const QList<Archived> &messages)
{
    if (!m_storage)
        return 0;
    QList<TVXMessageArchivingCoreDataStorage::PendingMessage> pending;
    // The body test is needed on top of the decision, which lets an incoming typing state through.
    // Given a chat message with text, a bare typing state and an outgoing room message, only the
    // first is handed over and the result is 1.
    for (const Archived &archived : messages)
        if (passesDecision(archived.message, archived.outgoing, false) && !archived.message.body().isEmpty())
            pending.append(TVXMessageArchivingCoreDataStorage::PendingMessage{archived.message, archived.outgoing});
    m_storage->storeMessagesInBackground(pending, streamBareJid());
    // Counts the messages handed over, before the store's worker skips those it already holds.
    return pending.size();
}

bool TVXMessageArchiving::passesDecision(const QXmppMessage &message, bool outgoing, bool carbonWrapper) const
{
    if (carbonWrapper)
        return false;
    const bool hasBody = !message.body().isEmpty();
    // After this line an outgoing message is a chat message with a body, so a state alone can pass
    // below only when it is incoming.
    if (outgoing && (message.type() != QXmppMessage::Chat || !hasBody))
        return false;
    if (message.type() == QXmppMessage::Error && message.state() != QXmppMessage::None && !hasBody)
        return false;
    // Chat and room messages with a body, and a chat partner's typing states.
    switch (message.type()) {
    case QXmppMessage::Chat:
        return hasBody || message.state() != QXmppMessage::None;
    case QXmppMessage::GroupChat:
        // Room messages come from rooms only.
        return hasBody && QXmppUtils::jidToDomain(message.from())
                              .startsWith(QLatin1String(ChatConstants::RoomDomainPrefix), Qt::CaseInsensitive);
    case QXmppMessage::Normal:
        // A room invitation's body is the server's text for clients that know no invitations; the conversation
        // notes the invitation itself.
        return hasBody && !isRoomInvitation(message);
    default:
        return false;
    }
}

bool TVXMessageArchiving::isRoomInvitation(const QXmppMessage &message)
{
    // A direct invitation carries the room's JID itself; one sent through the room is found by its
    // child element below.
    if (!message.mucInvitationJid().isEmpty())
        return true;
    // The "invite" child is required because rooms use the same "x" element for other notices,
    // such as status codes.
    for (const QXmppElement &x : message.extensions())
        if (x.tagName() == QLatin1String("x") &&
            x.attribute(QStringLiteral("xmlns")) == QLatin1String("http://jabber.org/protocol/muc#user") &&
            !x.firstChildElement(QStringLiteral("invite")).isNull())
            return true;
    return false;
}

bool TVXMessageArchiving::archiveMessage(const QXmppMessage &message, bool outgoing)
{
    if (!m_storage || !shouldArchiveMessage(message, outgoing))
        return false;
    m_storage->storeMessage(message, outgoing, streamBareJid());
    return true;
}

QString TVXMessageArchiving::preferencesXml()
{
    return QStringLiteral("<pref xmlns=\"%1\"><auto save=\"true\"/><default save=\"body\" otr=\"approve\"/>"
                          "<method type=\"auto\" use=\"concede\"/><method type=\"local\" use=\"concede\"/>"
                          "<method type=\"manual\" use=\"concede\"/></pref>")
        .arg(QLatin1String(ChatConstants::ArchiveNamespace));
}

bool TVXMessageArchiving::sendPreferences()
{
    QXmppClient *stream = client();
    if (m_preferences.isEmpty() || !stream || !stream->isConnected())
        return false;
    QDomDocument document;
    // Text that is not well-formed XML ends here, before the pending id and the last answer are
    // touched.
    if (!document.setContent(m_preferences, true))
        return false;
    QXmppIq iq(QXmppIq::Set);
    iq.setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    iq.setExtensions({QXmppElement(document.documentElement())});
    // The id is kept before sending so the answer can be matched. A second call replaces it, and a
    // late answer to the first is then no longer recognised.
    m_preferencesId = iq.id();
    m_preferencesAccepted.reset();
    return stream->sendPacket(iq);
}

bool TVXMessageArchiving::handleStanza(const QDomElement &element)
{
    if (element.tagName() == QLatin1String("iq") && !m_preferencesId.isEmpty() &&
        element.attribute(QStringLiteral("id")) == m_preferencesId) {
        // Only the own server answers: no sender, the own bare JID or the own domain.
        const QString from = element.attribute(QStringLiteral("from")).toLower();
        const QString own = streamBareJid();
        if (!from.isEmpty() && from != own && from != QXmppUtils::jidToDomain(own))
            return false;
        const QString type = element.attribute(QStringLiteral("type"));
        if (type != QLatin1String("result") && type != QLatin1String("error"))
            return false;
        // Once cleared, a repeated answer with the same id no longer matches.
        m_preferencesId.clear();
        m_preferencesAccepted = type == QLatin1String("result");
        if (!*m_preferencesAccepted)
            TVX_LOG_WARNING("The server refused the chat archive's preferences.");
        return true;
    }
    // Tested after the preferences' answer, which is therefore taken even while archiving is
    // inactive.
    if (!m_active || element.tagName() != QLatin1String("message"))
        return false;
    const QString carbons = QString::fromLatin1(ChatConstants::CarbonsNamespace);
    // Looks at direct children only, and the namespace must match as well as the name.
    auto wraps = [&](const char *name) {
        const QDomElement child = element.firstChildElement(QString::fromLatin1(name));
        return !child.isNull() && child.namespaceURI() == carbons;
    };
    const bool wrapper = wraps("sent") || wraps("received");
    if (wrapper)
        return false;
    QXmppMessage message;
    message.parse(element);
    if (shouldArchiveMessage(message, false))
        m_storage->storeMessage(message, false, streamBareJid());
    // Returning false leaves the message to the client's other handlers, whether or not it was
    // stored.
    return false;
}
