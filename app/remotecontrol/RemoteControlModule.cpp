/*
 * Lets call partners control this desktop, and this client control theirs, over XMPP. Permission
 * is announced through a pubsub node on the own account: enableRemoteControl() creates the poster
 * and publishes this session's JID, while the announcements of peers followed through subscribe()
 * fill m_enabledJIDs, where send() looks up its address. Input arrives as messages, passes the
 * checks in handleInputMessage() and goes to the poster or becomes a notification. Requests wait
 * in m_pending by id until handleResult() matches their answer. xmppStreamDidAuthenticate() resets
 * the per-session state, and xmppStreamWillDisconnect() has to run while the stream is still up.
 */
#include "RemoteControlModule.h"

#include "CallControllerProtocol.h"
#include "CallProtocol.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "X11EventPosterBackend.h"

#include <QUuid>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppIq.h>
#include <QXmppUtils.h>

namespace {

const QString Node = QString::fromLatin1(RemoteControlModule::NodeName);

// A stanza written by a function: the requests and messages of this module, whose elements QXmpp 1.4 has no
// classes for.
class WrittenIq : public QXmppIq {
public:
    WrittenIq(QXmppIq::Type type, std::function<void(QXmlStreamWriter *)> child) : QXmppIq(type), m_child(std::move(child)) {}

protected:
    // QXmppIq writes the iq element with its type, id and addresses; the function supplies only
    // what goes inside it.
    void toXmlElementFromChild(QXmlStreamWriter *writer) const override { m_child(writer); }

private:
    std::function<void(QXmlStreamWriter *)> m_child;
};

class WrittenMessage : public QXmppStanza {
public:
    explicit WrittenMessage(std::function<void(QXmlStreamWriter *)> child) : m_child(std::move(child)) {}
    void toXml(QXmlStreamWriter *writer) const override
    {
        writer->writeStartElement(QStringLiteral("message"));
        writer->writeAttribute(QStringLiteral("type"), QString::fromLatin1(RemoteControlModule::MessageType));
        writer->writeAttribute(QStringLiteral("to"), to());
        writer->writeAttribute(QStringLiteral("id"), id());
        m_child(writer);
        writer->writeEndElement();
    }

private:
    std::function<void(QXmlStreamWriter *)> m_child;
};

// An element without namespaces of its own (the event), written as it is.
void writeElement(QXmlStreamWriter *writer, const QDomElement &element)
{
    writer->writeStartElement(element.tagName());
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        writer->writeAttribute(attribute.name(), attribute.value());
    }
    // Children are copied in document order, recursively; node kinds other than elements and text,
    // such as comments, are dropped.
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            writeElement(writer, child.toElement());
        else if (child.isText())
            writer->writeCharacters(child.toText().data());
    }
    writer->writeEndElement();
}

// The first child element with local name and namespace.
QDomElement firstChild(const QDomElement &parent, const QString &name, const QString &ns)
{
    // Matching on localName() makes the prefix irrelevant, but it needs a namespace-aware DOM:
    // nodes made by plain createElement() have no local name and would not match.
    for (QDomElement child = parent.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        if (child.localName() == name && child.namespaceURI() == ns)
            return child;
    return {};
}

QString requestName(int request)
{
    // Indexed by the numeric value of Request, so the order here must follow the enum's; publish
    // stands twice because enabling and disabling differ only in the item they carry.
    static const char *names[] = {"create", "publish", "publish", "delete", "subscribe", "unsubscribe"};
    return QString::fromLatin1(names[request]);
}

std::unique_ptr<EventPoster> makeX11Poster(quint32 display)
{
    return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display, std::make_unique<X11EventPosterBackend>());
}

} // namespace

RemoteControlModule::RemoteControlModule(EventPosterFactory makePoster, QObject *parent)
    : m_makePoster(makePoster ? std::move(makePoster) : EventPosterFactory(makeX11Poster))
{
    setParent(parent);
}

RemoteControlModule::~RemoteControlModule() = default;

void RemoteControlModule::setClient(QXmppClient *client)
{
    QXmppClientExtension::setClient(client);
    connect(client, &QXmppClient::connected, this, &RemoteControlModule::xmppStreamDidAuthenticate);
    // The connected signal covers later sessions; a client that is already connected emitted it
    // before the line above, so the start-up work is run directly.
    if (client->isConnected())
        xmppStreamDidAuthenticate();
}

bool RemoteControlModule::isAuthenticated()
{
    return client() && client()->isConnected() && client()->isAuthenticated();
}

QString RemoteControlModule::ownJID()
{
    return client() ? client()->configuration().jid() : QString();
}

QString RemoteControlModule::ownBareJID()
{
    return client() ? client()->configuration().jidBare() : QString();
}

// Peers' announcements and unanswered requests belong to the previous session, so both are dropped
// first. The node is requested before the item is published because publishing needs it. The
// own-pubsub flag does not wait for the answer: a refusal, for instance because the node already
// exists, is only logged by handleResult().
void RemoteControlModule::xmppStreamDidAuthenticate()
{
    TVX_LOG_DEBUG("xmppStreamDidAuthenticate sender: {}", ownJID());
    setEnabledJIDs({});
    m_pending.clear();
    m_hasOwnPubSub = true;
    sendRequest(Request::CreateNode, {});
    // An "enable" left on the node by a session that ended without withdrawing it is withdrawn now.
    if (!m_eventPoster)
        sendRequest(Request::PublishDisable, {});
    // The peers followed before (or across a lost connection) are followed from this session again.
    for (const QString &peer : std::as_const(m_subscriptions))
        sendRequest(Request::Subscribe, peer);
}

void RemoteControlModule::xmppStreamWillDisconnect()
{
    TVX_LOG_DEBUG("xmppStreamWillDisconnect sender: {}", ownJID());
    // The order matters: disabling publishes the withdrawal while the node still exists, and only
    // then is the node deleted. Once the stream has gone, sendRequest() returns at once and
    // followers would get no notice from here.
    disableRemoteControl();
    setEnabledJIDs({});
    if (m_hasOwnPubSub && isAuthenticated())
        sendRequest(Request::DeleteNode, {});
}

// Builds and sends one pubsub request. An empty service means the own account, and the payload is
// used only by PublishEnable. Calls made offline are dropped, not queued; subscriptions survive
// that because xmppStreamDidAuthenticate() sends them again from m_subscriptions.
void RemoteControlModule::sendRequest(Request request, const QString &service, const QString &payload)
{
    if (!client() || !client()->isConnected())
        return;
    const QString ownJid = ownJID();
    WrittenIq iq(QXmppIq::Set, [request, payload, ownJid](QXmlStreamWriter *writer) {
        writer->writeStartElement(QStringLiteral("pubsub"));
        writer->writeDefaultNamespace(
            QString::fromLatin1(request == Request::DeleteNode ? PubSubOwnerNamespace : PubSubNamespace));
        writer->writeStartElement(requestName(int(request)));
        writer->writeAttribute(QStringLiteral("node"), Node);
        if (request == Request::Subscribe || request == Request::Unsubscribe)
            writer->writeAttribute(QStringLiteral("jid"), ownJid);
        if (request == Request::PublishEnable || request == Request::PublishDisable) {
            writer->writeStartElement(QStringLiteral("item"));
            if (request == Request::PublishDisable)
                writer->writeEmptyElement(QString::fromLatin1(DisableElement));
            else
                writer->writeTextElement(QString::fromLatin1(EnableElement), payload);
            writer->writeEndElement();
        }
        writer->writeEndElement();
        writer->writeEndElement();
    });
    iq.setId(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!service.isEmpty())
        iq.setTo(service);
    // A full table is emptied as a whole, which bounds it when answers never come. Answers to the
    // forgotten requests are then left unhandled by handleResult().
    if (m_pending.size() >= MaxPendingRequests)
        m_pending.clear();
    m_pending.insert(iq.id(), {request, service});
    client()->sendPacket(iq);
}

void RemoteControlModule::subscribe(const QString &jid)
{
    TVX_LOG_DEBUG("subscribe(to:) jid: {}", jid);
    if (!client())
        return;
    // Subscriptions are kept per account, so two resources of one peer share an entry and the
    // second call sends nothing. The entry is made even while disconnected and is requested at the
    // next login; handleResult() takes it out again if the request is refused.
    const QString bare = QXmppUtils::jidToBareJid(jid);
    if (bare.isEmpty() || bare.size() > MaxJIDLength || m_subscriptions.contains(bare) ||
        m_subscriptions.size() >= MaxSubscriptions)
        return;
    m_subscriptions.insert(bare);
    sendRequest(Request::Subscribe, bare);
}

void RemoteControlModule::unsubscribe(const QString &jid)
{
    TVX_LOG_DEBUG("unsubscribe(from:) jid: {}", jid);
    const QString bare = QXmppUtils::jidToBareJid(jid);
    if (!m_subscriptions.remove(bare))
        return;
    sendRequest(Request::Unsubscribe, bare);
}

QString RemoteControlModule::enabledJID(const QString &jid) const
{
    const QString bare = QXmppUtils::jidToBareJid(jid);
    // The result is the full JID with its resource, because input must reach a session that
    // announced itself; an empty string means the account has not enabled control.
    for (const QString &enabled : m_enabledJIDs)
        if (QXmppUtils::jidToBareJid(enabled) == bare)
            return enabled;
    return {};
}

void RemoteControlModule::send(const RemoteControlEvent &event, const QString &jid)
{
    if (!isAuthenticated())
        return;
    const QString to = enabledJID(jid);
    if (to.isEmpty())
        return;
    QDomDocument document;
    const QDomElement element = event.xmlElement(document);
    // The function holds only a reference to the element, which in turn belongs to the document,
    // so both must stay in scope until sendPacket() has written the stanza.
    WrittenMessage message([&element](QXmlStreamWriter *writer) {
        writer->writeStartElement(QString::fromLatin1(PayloadElement));
        writer->writeDefaultNamespace(QString::fromLatin1(PayloadNamespace));
        writeElement(writer, element);
        writer->writeEndElement();
    });
    message.setTo(to);
    message.setId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    client()->sendPacket(message);
}

void RemoteControlModule::enableRemoteControl(quint32 display)
{
    if (m_eventPoster && m_eventPoster->display() == display)
        return;
    TVX_LOG_INFO("Remote control enabled on display {}.", display);
    // The poster is in place before peers learn of it, so their first input finds one. The payload
    // is the full JID, since handleEventMessage() on the receiving side rejects an announcement
    // without a resource.
    setEventPoster(m_makePoster(display));
    if (m_hasOwnPubSub)
        sendRequest(Request::PublishEnable, {}, ownJID());
}

void RemoteControlModule::disableRemoteControl()
{
    if (!m_eventPoster)
        return;
    TVX_LOG_INFO("Remote control disabled.");
    if (m_hasOwnPubSub)
        sendRequest(Request::PublishDisable, {});
    setEventPoster(nullptr);
}

void RemoteControlModule::setEventPoster(std::unique_ptr<EventPoster> poster)
{
    const bool was = m_eventPoster != nullptr;
    m_eventPoster = std::move(poster);
    // Observers are told whenever a poster is set, including a swap from one display to another
    // where the enabled state stays true; only clearing an already empty slot is silent.
    if (was != (m_eventPoster != nullptr) || m_eventPoster) {
        emit isRemoteControlEnabledChanged();
        NotificationCenter::defaultCenter()->post(
            QString::fromLatin1(RemoteControlModuleIsRemoteControlEnabledDidChangeNotification), this);
    }
}

void RemoteControlModule::setEnabledJIDs(const QSet<QString> &jids)
{
    m_enabledJIDs = jids;
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(RemoteControlModuleEnabledJIDsDidChangeNotification), this);
}

// Returning true tells QXmpp that the stanza is dealt with; false leaves it to other extensions.
// An event for another node is therefore passed on, while one for this node is consumed even if
// its content is ignored.
bool RemoteControlModule::handleStanza(const QDomElement &stanza)
{
    const QString tag = stanza.tagName();
    if (tag == QLatin1String("iq"))
        return handleResult(stanza);
    if (tag != QLatin1String("message"))
        return false;
    const QDomElement event = firstChild(stanza, QStringLiteral("event"), QString::fromLatin1(PubSubEventNamespace));
    if (!event.isNull())
        return handleEventMessage(stanza, event);
    const QDomElement payload = firstChild(stanza, QString::fromLatin1(PayloadElement), QString::fromLatin1(PayloadNamespace));
    if (payload.isNull())
        return false;
    handleInputMessage(stanza, payload);
    return true;
}

bool RemoteControlModule::handleResult(const QDomElement &iq)
{
    const QString type = iq.attribute(QStringLiteral("type"));
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    const auto found = m_pending.constFind(iq.attribute(QStringLiteral("id")));
    if (found == m_pending.cend())
        return false;
    // Only the service asked answers: the peer's account, or the own account (no address, or its own).
    const QString from = iq.attribute(QStringLiteral("from"));
    const QString expected = found->service;
    // With no service recorded the own account was asked, and its answer may come without a
    // sender, from the bare or a full own JID, or from the server's domain. A peer's answer must
    // come from exactly the bare JID asked. A mismatch leaves the entry pending, so the real
    // answer can still be matched.
    if (expected.isEmpty()
            ? !(from.isEmpty() || QXmppUtils::jidToBareJid(from) == ownBareJID() || from == QXmppUtils::jidToDomain(ownBareJID()))
            : from != expected)
        return false;
    const Pending pending = *found;
    m_pending.erase(found);
    const bool ok = type == QLatin1String("result");
    switch (pending.request) {
    case Request::CreateNode:
        if (ok)
            TVX_LOG_DEBUG("pubSubDidCreateNode sender: own node: {}", Node);
        else
            TVX_LOG_DEBUG("pubSubDidNotCreateNode sender: own node: {} iq: {}", Node,
                          iq.firstChildElement(QStringLiteral("error")).firstChildElement().tagName());
        break;
    case Request::Subscribe:
        if (ok) {
            TVX_LOG_DEBUG("pubSubDidSubscribeToNode sender: {} node: {}", pending.service, Node);
        } else {
            TVX_LOG_DEBUG("pubSubDidNotSubscribeToNode sender: {} node: {} iq: {}", pending.service, Node,
                          iq.firstChildElement(QStringLiteral("error")).firstChildElement().tagName());
            // Forgetting the peer lets a later subscribe() try again and keeps the refused request
            // from being repeated at each login.
            m_subscriptions.remove(pending.service);
        }
        break;
    case Request::PublishEnable:
    case Request::PublishDisable:
    case Request::DeleteNode:
    case Request::Unsubscribe:
        break;
    }
    return true;
}

bool RemoteControlModule::handleEventMessage(const QDomElement &message, const QDomElement &event)
{
    const QDomElement items = event.firstChildElement(QStringLiteral("items"));
    if (items.isNull() || items.attribute(QStringLiteral("node")) != Node)
        return false;
    const QString from = message.attribute(QStringLiteral("from"));
    const QString service = QXmppUtils::jidToBareJid(from);
    TVX_LOG_DEBUG("pubSubDidReceiveMessage sender: {}", service);
    // Only the nodes followed count, and never the own one; a notice from anywhere else is someone's forgery.
    if (service.isEmpty() || from != service || service == ownBareJID() || !m_subscriptions.contains(service))
        return true;
    const QDomElement item = items.firstChildElement(QStringLiteral("item"));
    if (item.isNull())
        return true;
    const QString ns = QString::fromLatin1(PubSubNamespace);
    // Disable is looked for first, so an item holding both elements counts as disable.
    if (!firstChild(item, QString::fromLatin1(DisableElement), ns).isNull()) {
        TVX_LOG_DEBUG("Received remote control disabled message from {}.", service);
        // A withdrawal names no resource, so it removes the account's sessions together. The loop
        // runs over a copy because setEnabledJIDs() replaces the set being walked.
        for (const QString &jid : QSet<QString>(m_enabledJIDs))
            if (QXmppUtils::jidToBareJid(jid) == service) {
                QSet<QString> jids = m_enabledJIDs;
                jids.remove(jid);
                setEnabledJIDs(jids);
            }
        return true;
    }
    const QDomElement enable = firstChild(item, QString::fromLatin1(EnableElement), ns);
    if (enable.isNull())
        return true;
    const QString jid = enable.text();
    // The JID announced must be one of the publishing account's own.
    if (jid.size() > MaxJIDLength || !QXmppUtils::jidToResource(jid).size() || QXmppUtils::jidToBareJid(jid) != service ||
        jid.contains(QLatin1Char(' '))) {
        TVX_LOG_WARNING("Remote control enable item from {} names another address; ignored.", service);
        return true;
    }
    TVX_LOG_DEBUG("Received remote control enabled message from {}.", jid);
    // The cap applies to new addresses only; one already listed passes even when the set is full.
    if (!m_enabledJIDs.contains(jid) && m_enabledJIDs.size() >= MaxEnabledJIDs)
        return true;
    QSet<QString> jids = m_enabledJIDs;
    jids.insert(jid);
    setEnabledJIDs(jids);
    return true;
}

// The comparison uses the bare JID, so the resource a partner sends from plays no part. Calls in a
// state other than CONNECTED do not count, and without a call controller nobody is a partner.
bool RemoteControlModule::isPartnerOfConnectedCall(const QString &bareJID)
{
    CallControllerProtocol *calls = callController();
    if (!calls)
        return false;
    for (const CallRecord &record : calls->calls()) {
        const CallProtocol call(record);
        if (call.state() == QLatin1String("CONNECTED") && call.jabberID() == bareJID)
            return true;
    }
    return false;
}

void RemoteControlModule::handleInputMessage(const QDomElement &message, const QDomElement &payload)
{
    const QString from = message.attribute(QStringLiteral("from"));
    TVX_LOG_DEBUG("xmppStreamDidReceiveMessage message: from {}", from.left(MaxJIDLength));
    if (!m_eventPoster)
        return;
    // A bounce of what this client sent carries the payload back: never posted.
    if (from.isEmpty() || message.attribute(QStringLiteral("type")) == QLatin1String("error"))
        return;
    // Asked anew for each message, so a partner's input stops being accepted when the call leaves
    // the connected state, even while the poster is still there.
    if (!isPartnerOfConnectedCall(QXmppUtils::jidToBareJid(from))) {
        TVX_LOG_ERROR("Remote control message received from {} without corresonding connected call.", from.left(MaxJIDLength));
        return;
    }
    const QDomElement element = payload.firstChildElement(QString::fromLatin1(RemoteControlEvent::ElementName));
    if (element.isNull())
        return;
    const std::optional<RemoteControlEvent> event = RemoteControlEvent::fromXmlElement(element);
    if (!event)
        return;
    if (event->kind != RemoteControlEvent::Kind::Command) {
        TVX_LOG_VERBOSE("Remote control event {} from {}.", event->loggedDescription(), from);
        m_eventPoster->post(*event);
        return;
    }
    TVX_LOG_INFO("Remote control command {} from {}.", RemoteControlEvent::wireName(event->command), from);
    switch (event->command) {
    case RemoteControlEvent::CommandName::DisableRemoteControl:
        // Control is already off when observers get the notification. The poster is gone after
        // this call, so nothing that follows may use it.
        disableRemoteControl();
        postCommandNotification(RemoteControlModuleDidReceiveDisableRemoteControlCommandNotification, from);
        break;
    case RemoteControlEvent::CommandName::StopScreenSharing:
        // The poster stays in place here; acting on the request is up to the observers, who find
        // the sender's JID under RemoteControlModuleJabberIDKey.
        postCommandNotification(RemoteControlModuleDidReceiveStopScreenSharingCommandNotification, from);
        break;
    case RemoteControlEvent::CommandName::SelectScreen:
        postCommandNotification(RemoteControlModuleDidReceiveSelectScreenCommandNotification, from);
        break;
    }
}

void RemoteControlModule::postCommandNotification(const char *name, const QString &jid)
{
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(name), this,
                                              {{QString::fromLatin1(RemoteControlModuleJabberIDKey), jid}});
}
