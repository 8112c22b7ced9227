/*
 * Plays a telephone server over Jabber-RPC for clients that talk to it through a real XMPP server.
 * An incoming call stanza reaches handleStanza(), which records it, applies an injection set for
 * its method or lets dispatch() run the handler, and passes the reply to answer(). Events go the
 * other way through sendEvent(), and their answers are matched by stanza ID. Handlers, events and
 * transfers share the model, and m_subscriptions holds the sessions by full address with their
 * event domains. The handlers are set up in the constructor, but nothing can be sent before
 * start() has made the client.
 */
#include "PbxSimulator.h"

#include "Log.h"
#include "XMPPJabberRPCModule.h"
#include "YXPConstants.h"

#include <QCryptographicHash>
#include <QDomElement>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSslSocket>
#include <QTimer>
#include <QXmppClient.h>
#include <QXmppClientExtension.h>
#include <QXmppConfiguration.h>
#include <QXmppPresence.h>
#include <QXmppRpcIq.h>
#include <QXmppUtils.h>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Put in front of the short names given to handle(), so the handler table is keyed by the full
// method name that a request carries.
const QString RequestPrefix = QStringLiteral("yxp.v30.requests.");
const QString NotConnectedFault =
    QStringLiteral("com.tolvanex.integration.yxi.java.v30.yxp.exceptions.YxpNotConnectedException: not logged in");

// Wraps a handler's result as a successful reply, with no fault text and fault code 0.
PbxSimulator::Reply value(const QVariant &v)
{
    return {PbxSimulator::Reply::Value, v, {}, 0};
}

// A missing parameter reads as an empty string, since value() returns an invalid variant past the
// end of the list; handlers need no count check for it.
QString arg(const PbxSimulator::Request &r, int i)
{
    return r.parameters.value(i).toString();
}

// Keeps the first four parts of the name: "yxp.v30.events.call.receiveCallState" gives
// "yxp.v30.events.call", the form in which a session's subscriptions are compared.
QString eventDomain(const QString &method)
{
    return method.section(QLatin1Char('.'), 0, 3);
}

} // namespace

// Hooks the simulator into its XMPP client: every stanza offered to the extension goes to
// PbxSimulator::handleStanza(), whose true result tells the client that the stanza is dealt with.
// The simulator is not owned here and has to outlive the client that owns this extension.
class PbxSimulator::Endpoint : public QXmppClientExtension {
public:
    explicit Endpoint(PbxSimulator *sim) : m_sim(sim) {}
    bool handleStanza(const QDomElement &stanza) override { return m_sim->handleStanza(stanza); }
    QStringList discoveryFeatures() const override { return {QStringLiteral("jabber:iq:rpc")}; }

private:
    PbxSimulator *m_sim;
};

PbxSimulator::PbxSimulator(QObject *parent) : QObject(parent)
{
    addHandlers();
    addListHandlers();
    // The socket is bound but not set listening, so the system refuses connections to its port.
    // Keeping it open for the simulator's lifetime reserves the port, and close-on-exec keeps
    // child processes from inheriting it.
    m_refusingSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address asks for port 0, so the system picks a free one and getsockname() has to read
    // back which. The port is in network byte order until ntohs().
    if (m_refusingSocket >= 0 && ::bind(m_refusingSocket, reinterpret_cast<const sockaddr *>(&address), length) == 0 &&
        ::getsockname(m_refusingSocket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        m_refusingPort = ntohs(address.sin_port);
    else
        TVX_LOG_WARNING("No refusing registrar port: {}", QString::fromLocal8Bit(std::strerror(errno)));
}

PbxSimulator::~PbxSimulator()
{
    // The clients have to go while the members their callbacks use still exist. As child objects
    // they would otherwise be deleted by the QObject base, after those members.
    stop();
    if (m_refusingSocket >= 0)
        ::close(m_refusingSocket);
}

quint16 PbxSimulator::sipPort() const
{
    // A positive port in the model wins; 0 or a negative value falls back to the bound port that
    // refuses connections.
    return m_model.sipPort > 0 ? quint16(m_model.sipPort) : m_refusingPort;
}

// Turns the asynchronous login into a blocking call: a local event loop runs until the client is
// connected, reports an error or timeoutMs has passed. Other events of this thread are handled
// meanwhile, so slots can run before it returns.
bool PbxSimulator::connectClient(QXmppClient *client, const Options &options, const QString &resource, int timeoutMs)
{
    QXmppConfiguration config;
    config.setHost(options.host);
    config.setPort(options.port);
    config.setDomain(options.domain);
    config.setUser(options.user);
    config.setPassword(options.password);
    config.setResource(resource);
    config.setStreamSecurityMode(QXmppConfiguration::TLSRequired);
    config.setCaCertificates(options.caCertificates);
    config.setKeepAliveInterval(45);
    QEventLoop loop;
    bool failed = false;
    auto c1 = connect(client, &QXmppClient::connected, &loop, &QEventLoop::quit);
    // The lambda refers to local variables, so this connection must be cut before the function
    // returns; a later error of the client would otherwise write to a dead stack frame.
    auto c2 = connect(client, &QXmppClient::error, &loop, [&](QXmppClient::Error e) {
        failed = true;
        TVX_LOG_ERROR("PBX simulator: XMPP error {} as {}", int(e), resource);
        loop.quit();
    });
    // The loop is the timer's context object, so a timeout still pending after a quick login is
    // dropped together with the loop.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    client->connectToServer(config);
    // If the login were already complete here, the connected signal would have passed and the loop
    // would wait for the whole timeout.
    if (!client->isAuthenticated())
        loop.exec();
    disconnect(c1);
    disconnect(c2);
    // Answer at once rather than batching small stanzas behind unacknowledged ones.
    if (auto *socket = client->findChild<QSslSocket *>())
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A timeout sets no flag; it shows as a client that is not authenticated.
    return !failed && client->isAuthenticated();
}

// Ends any earlier connection first, so it can be called again to reconnect. When a login fails,
// the clients made so far stay until the next stop() or start().
bool PbxSimulator::start(const Options &options, int timeoutMs)
{
    stop();
    m_client = new QXmppClient(this);
    // Added before connecting, so that no request can arrive while nobody handles it.
    m_client->addExtension(new Endpoint(this));
    connect(m_client, &QXmppClient::presenceReceived, this, &PbxSimulator::presenceReceived);
    if (!connectClient(m_client, options, QString::fromLatin1(Resource), timeoutMs))
        return false;
    // The second client logs in to the same account under another resource. It gets no Endpoint,
    // so stanzas sent to it do not enter handleStanza().
    if (options.foreignSender) {
        m_foreign = new QXmppClient(this);
        if (!connectClient(m_foreign, options, QString::fromLatin1(ForeignResource), timeoutMs))
            return false;
    }
    TVX_LOG_INFO("PBX simulator online as {}", jid());
    return true;
}

// Can be called repeatedly, since the pointers are null afterwards. Only the connections and the
// chat list go: the model, sessions, recorded requests and injections are left as they are.
void PbxSimulator::stop()
{
    for (QXmppClient *c : {m_client, m_foreign}) {
        if (c) {
            c->disconnectFromServer();
            delete c;
        }
    }
    m_client = nullptr;
    m_foreign = nullptr;
    m_chatResources.clear();
}

// Derives the user's chat presence from the chat clients of that account. m_chatResources is
// ordered by who spoke last: with a desk client Away and then a mobile client Online the user is
// available, and when the mobile client leaves, the desk client's Away counts again.
void PbxSimulator::presenceReceived(const QXmppPresence &presence)
{
    // Only the chat of the user the RPC sessions are of; a session's own stream is no chat.
    const QString from = presence.from();
    const QString bare = QXmppUtils::jidToBareJid(from);
    const QStringList sessions = m_subscriptions.keys();
    // Skips a presence without a resource, one from a session's own address, and one whose account
    // has no session.
    if (from == bare || sessions.contains(from) ||
        std::none_of(sessions.begin(), sessions.end(),
                     [&bare](const QString &session) { return QXmppUtils::jidToBareJid(session) == bare; }))
        return;
    // Removing the old entry before appending keeps at most one per address and moves the sender
    // to the end, which the choice of the last entry below relies on.
    m_chatResources.erase(std::remove_if(m_chatResources.begin(), m_chatResources.end(),
                                         [&from](const QPair<QString, QString> &chat) { return chat.first == from; }),
                          m_chatResources.end());
    if (presence.type() == QXmppPresence::Available) {
        static const QMap<QXmppPresence::AvailableStatusType, QString> Shown{
            {QXmppPresence::Online, YXPChatPresenceAvailable}, {QXmppPresence::Chat, YXPChatPresenceFreeForChat},
            {QXmppPresence::Away, YXPChatPresenceAway},        {QXmppPresence::XA, YXPChatPresenceExtendedAway},
            {QXmppPresence::DND, YXPChatPresenceDoNotDisturb}, {QXmppPresence::Invisible, YXPChatPresenceUnavailable}};
        // A status missing from the table counts as available.
        m_chatResources.append({from, Shown.value(presence.availableStatusType(), YXPChatPresenceAvailable)});
    } else if (presence.type() != QXmppPresence::Unavailable) {
        return; // subscriptions, probes, errors
    }
    // The chat that spoke last, else none.
    const QString chatPresence = m_chatResources.isEmpty() ? QString(YXPChatPresenceUnavailable) : m_chatResources.last().second;
    // Repeated presences are common, so sessions hear only of a real change.
    if (m_model.userState.value(YXPUserStateKeyChatPresence).toString() == chatPresence)
        return;
    TVX_LOG_INFO("PBX simulator: the user's chat presence is {}", chatPresence);
    // The model is updated first because the event carries the whole user-state record, not just
    // the changed entry.
    m_model.userState.insert(YXPUserStateKeyChatPresence, chatPresence);
    broadcastEvent(QStringLiteral("yxp.v30.events.userState.userStateChanged"), m_model.userState);
}

bool PbxSimulator::isOnline() const
{
    return m_client && m_client->isAuthenticated();
}

QString PbxSimulator::jid() const
{
    // Read from the client's configuration, so it does not show that the client is connected;
    // empty when there is no client.
    return m_client ? m_client->configuration().jid() : QString();
}

// Returns copies in order of arrival, including requests that were answered with a fault or not at
// all, because recording comes before answering.
QList<PbxSimulator::Request> PbxSimulator::requests(const QString &method) const
{
    QList<Request> out;
    for (const Request &r : m_requests)
        if (r.method == method)
            out.append(r);
    return out;
}

// There is one injection for a method, so a new one of any kind replaces the last. A positive
// times counts the requests it applies to: with 2, two requests get the fault and the third
// reaches the handler. With 0 or less it stays until it is replaced or cleared.
void PbxSimulator::injectFault(const QString &method, const QString &faultString, int times)
{
    Injection i;
    i.kind = Reply::Fault;
    i.faultString = faultString;
    i.times = times;
    m_injections.insert(method, i);
}

// Differs from injectFault() in the layer that fails: the client gets an XMPP error stanza instead
// of an RPC response with a fault in it.
void PbxSimulator::injectIqError(const QString &method, int times)
{
    Injection i;
    i.kind = Reply::IqError;
    i.times = times;
    m_injections.insert(method, i);
}

// The request is still recorded and announced by requestReceived(), but the handler does not run
// and the client is left to its own timeout.
void PbxSimulator::injectNoAnswer(const QString &method, int times)
{
    Injection i;
    i.kind = Reply::NoAnswer;
    i.times = times;
    m_injections.insert(method, i);
}

// Leaves the value invalid, which handleStanza() takes as the order to run the real handler. That
// happens at once and only the answer waits, so changes to the model can be seen before the client
// has its reply.
void PbxSimulator::injectDelay(const QString &method, int msec, int times)
{
    Injection i;
    i.kind = Reply::Value;
    i.delayMs = msec;
    i.times = times;
    m_injections.insert(method, i);
}

void PbxSimulator::injectAnswer(const QString &method, const QVariant &answer, int times)
{
    Injection i;
    i.kind = Reply::Value;
    // An invalid value would mean "run the handler" as it does for injectDelay(), so an empty
    // answer is stored as an empty string.
    i.value = answer.isValid() ? answer : QVariant(QString());
    i.times = times;
    m_injections.insert(method, i);
}

// Answers already being held back are still sent, since their timers carry their own copies.
void PbxSimulator::clearInjections()
{
    m_injections.clear();
}

QTimeZone PbxSimulator::zone() const
{
    // The zone is looked up again only after timeZoneID has changed. The ID is remembered even
    // when it is unknown and UTC stands in, so a bad ID costs one lookup, not one for each date.
    if (m_zoneID != timeZoneID) {
        const QTimeZone stated(timeZoneID.toUtf8());
        m_zone = stated.isValid() ? stated : QTimeZone::utc();
        m_zoneID = timeZoneID;
    }
    return m_zone;
}

// --- Stanzas ---

bool PbxSimulator::handleStanza(const QDomElement &stanza)
{
    // Returning false leaves a stanza to the client's other handlers; true ends its handling here.
    if (stanza.tagName() != QLatin1String("iq"))
        return false;
    const QString type = stanza.attribute(QStringLiteral("type"));
    const QString id = stanza.attribute(QStringLiteral("id"));
    // A result or error can only answer something sent earlier. It is ours when its ID is among
    // the pushed events; the entry is then removed, so a second answer with the same ID is not
    // taken.
    if (type == QLatin1String("result") || type == QLatin1String("error")) {
        const auto found = m_pushedEvents.find(id);
        if (found == m_pushedEvents.end())
            return false;
        const QDomElement params = stanza.firstChildElement(QStringLiteral("query"))
                                       .firstChildElement(QStringLiteral("methodResponse"))
                                       .firstChildElement(QStringLiteral("params"));
        // Both kinds of answer are logged with their type, so a client's refusal of an event can
        // be told from its acceptance.
        m_eventAnswers.append({found.value(), type, XMPPJabberRPCModule::readParams(params)});
        m_pushedEvents.erase(found);
        emit eventAnswered();
        return true;
    }
    if (type != QLatin1String("set") || !QXmppRpcInvokeIq::isRpcInvokeIq(stanza))
        return false;
    const QDomElement call = stanza.firstChildElement(QStringLiteral("query")).firstChildElement(QStringLiteral("methodCall"));
    Request request;
    request.from = stanza.attribute(QStringLiteral("from"));
    request.id = id;
    request.method = call.firstChildElement(QStringLiteral("methodName")).text();
    const QDomElement params = call.firstChildElement(QStringLiteral("params"));
    // Tells a call without a params element from one whose params element is empty; both give an
    // empty parameter list.
    request.hasParamsElement = !params.isNull();
    const QTimeZone stated = zone();
    for (QDomElement p = params.firstChildElement(QStringLiteral("param")); !p.isNull();
         p = p.nextSiblingElement(QStringLiteral("param"))) {
        const QDomElement value = p.firstChildElement(QStringLiteral("value"));
        // Types and parameters are appended together, so the same index belongs to the same
        // parameter. The type is the element's name on the wire, such as "string"; text placed
        // directly in the value element gives an empty type.
        request.parameterTypes.append(value.firstChildElement().tagName());
        request.parameters.append(XMPPJabberRPCModule::readValue(value, stated));
    }
    // Recorded before any reply is chosen. The signal follows before the injections are looked up,
    // so a directly connected slot can still set an injection for this very request.
    m_requests.append(request);
    emit requestReceived(request.method);

    Reply reply;
    int delay = 0;
    auto injected = m_injections.find(request.method);
    if (injected != m_injections.end()) {
        // A copy, because the map entry may be erased before its contents are used.
        Injection inj = injected.value();
        // The count is lowered in the map itself. From 1 it drops to 0 and the entry goes; a count
        // of 0 fails the first test and so does not run out.
        if (inj.times > 0 && --injected->times == 0)
            m_injections.erase(injected);
        delay = inj.delayMs;
        // A valid value replaces the handler's result, an invalid one lets the handler run, and
        // the other kinds skip the handler and keep their kind for answer().
        if (inj.kind == Reply::Value && inj.value.isValid())
            reply = value(inj.value);
        else if (inj.kind == Reply::Value)
            reply = dispatch(request);
        else
            reply = {inj.kind, {}, inj.faultString, 1};
    } else {
        reply = dispatch(request);
    }
    // The lambda holds copies, as the local request and reply are gone when the timer fires. With
    // the simulator as context, a pending answer is dropped when the simulator is destroyed.
    if (delay > 0)
        QTimer::singleShot(delay, this, [this, request, reply] { answer(request, reply); });
    else
        answer(request, reply);
    return true;
}

void PbxSimulator::answer(const Request &request, const Reply &reply)
{
    // A delayed answer can come due after stop(), when there is no client to send it.
    if (!m_client || reply.kind == Reply::NoAnswer)
        return;
    if (reply.kind == Reply::IqError) {
        QXmppIq error(QXmppIq::Error);
        error.setId(request.id);
        error.setTo(request.from);
        error.setError(QXmppStanza::Error(QXmppStanza::Error::Wait, QXmppStanza::Error::InternalServerError));
        m_client->sendPacket(error);
        return;
    }
    QXmppRpcResponseIq response;
    response.setType(QXmppIq::Result);
    response.setId(request.id);
    response.setTo(request.from);
    // A fault is still a stanza of type result: the stanza was delivered and the call inside it
    // failed. The request's ID and sender are copied so that the client can match the answer.
    if (reply.kind == Reply::Fault) {
        response.setFaultCode(reply.faultCode);
        response.setFaultString(reply.faultString);
    } else {
        // Dates are written in the server's zone at the time of answering, the same zone() that
        // incoming parameters are read with.
        response.setValues({XMPPJabberRPCModule::toWire(reply.value, zone())});
    }
    m_client->sendPacket(response);
}

PbxSimulator::Reply PbxSimulator::dispatch(const Request &request)
{
    // File transfers are recognised by a part of their name, ahead of the handler table, and
    // transferRequest() sorts out the step. They need a session like other requests.
    if (request.method.contains(QLatin1String(".rpcFileDownload.")) || request.method.contains(QLatin1String(".rpcFileUpload.")))
        return m_subscriptions.contains(request.from) ? transferRequest(request) : Reply::fault(NotConnectedFault);
    // Looked up before the session check, so an unknown method gets the "No processor" fault even
    // from a client that is not logged in.
    const auto handler = m_handlers.constFind(request.method);
    if (handler == m_handlers.cend())
        return Reply::fault(QStringLiteral("No processor found for the identifier ") + request.method);
    // Login is the one method in the table that is let through without a session. A session is an
    // entry in m_subscriptions under the sender's full address, so another resource of the same
    // account needs its own.
    if (request.method != RequestPrefix + QStringLiteral("connection.login") && !m_subscriptions.contains(request.from))
        return Reply::fault(NotConnectedFault);
    return (*handler)(request);
}

// --- Events ---

QString PbxSimulator::sendEvent(const QString &to, const QString &method, const QVariant &argument, const QString &id)
{
    // Returns the stanza's ID, by which the answer can be found, or an empty string when there is
    // no client.
    if (!m_client)
        return {};
    auto iq = XMPPJabberRPCModule::methodCall(to, method, {argument}, zone());
    if (!id.isEmpty())
        iq.setId(id);
    // Noted before sending, so that the answer finds its entry. A caller that reuses an ID still
    // waiting for its answer replaces the method noted for it.
    m_pushedEvents.insert(iq.id(), method);
    m_client->sendPacket(iq);
    return iq.id();
}

void PbxSimulator::broadcastEvent(const QString &method, const QVariant &argument, bool subscribedOnly)
{
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
        // A session is sent the event when its subscriptions hold the event's domain; with
        // subscribedOnly false every session gets it.
        if (!subscribedOnly || it.value().contains(eventDomain(method)))
            sendEvent(it.key(), method, argument);
    }
}

// Sends an event from the second resource, an address other than the one the sessions talk to. It
// is not noted in m_pushedEvents, so no answer to it is logged; empty when that client was not
// started.
QString PbxSimulator::sendForeignEvent(const QString &to, const QString &method, const QVariant &argument)
{
    if (!m_foreign)
        return {};
    auto iq = XMPPJabberRPCModule::methodCall(to, method, {argument}, zone());
    m_foreign->sendPacket(iq);
    return iq.id();
}

// Answers under a stanza ID chosen by the caller, so a response can carry the ID of a client's
// open request and yet come from another address. The value is sent as given, without the toWire()
// step of answer().
void PbxSimulator::sendForeignResponse(const QString &to, const QString &stanzaID, const QVariant &value)
{
    if (!m_foreign)
        return;
    QXmppRpcResponseIq response;
    response.setType(QXmppIq::Result);
    response.setId(stanzaID);
    response.setTo(to);
    response.setValues({value});
    m_foreign->sendPacket(response);
}

void PbxSimulator::announceSoftPhoneRegistration(const QString &registeringClient, const QString &sipUser)
{
    const QString method = QStringLiteral("yxp.v30.events.phone.newSoftPhoneRegisteredEvent");
    const QVariantMap registration{{YXPSoftPhoneRegistrationInfoKeySIPUserID, sipUser}};
    const QString user = QXmppUtils::jidToBareJid(registeringClient);
    for (auto it = m_subscriptions.cbegin(); it != m_subscriptions.cend(); ++it) {
        // Goes to the user's other sessions that subscribed to phone events: the bare addresses
        // must be equal and the full ones different.
        if (it.key() != registeringClient && QXmppUtils::jidToBareJid(it.key()) == user &&
            it.value().contains(eventDomain(method)))
            sendEvent(it.key(), method, registration);
    }
    // A server that also tells the registering client, before or after its answer.
    if (softPhoneRegistrationEcho == Echo::BeforeAnswer)
        sendEvent(registeringClient, method, registration);
    else if (softPhoneRegistrationEcho == Echo::AfterAnswer)
        QTimer::singleShot(
            0, this, [this, registeringClient, method, registration] { sendEvent(registeringClient, method, registration); });
}

void PbxSimulator::resetConnections()
{
    const QString method = QStringLiteral("yxp.v30.events.connection.reset");
    // Sent to every session whatever it subscribed to. The sample for this domain is an invalid
    // variant, as the event has no contents.
    broadcastEvent(method, sampleEvent(method), false);
}

QStringList PbxSimulator::eventMethodNames()
{
    // The names have to keep the form with five parts, since eventDomain() and sampleEvent() cut
    // them at the dots. A name added here needs a case in sampleEvent(), or its sample is an
    // invalid variant.
    return {
        QStringLiteral("yxp.v30.events.call.receiveCallState"),
        QStringLiteral("yxp.v30.events.call.newMessageWaitingIndicationEvent"),
        QStringLiteral("yxp.v30.events.call.callChangesIdEvent"),
        QStringLiteral("yxp.v30.events.callcdr.callCdrEvent"),
        QStringLiteral("yxp.v30.events.callList.newCallListEntry"),
        QStringLiteral("yxp.v30.events.callList.deletedCallListEntries"),
        QStringLiteral("yxp.v30.events.ccbscall.receiveCcbsAccountState"),
        QStringLiteral("yxp.v30.events.ccbscall.receiveCcbsCallState"),
        QStringLiteral("yxp.v30.events.conferencecall.receiveConferenceCallState"),
        QStringLiteral("yxp.v30.events.connection.reset"),
        QStringLiteral("yxp.v30.events.fax.receiveFaxState"),
        QStringLiteral("yxp.v30.events.faxList.newFaxListEntry"),
        QStringLiteral("yxp.v30.events.faxList.deletedFaxListEntries"),
        QStringLiteral("yxp.v30.events.faxList.movedFaxListEntries"),
        QStringLiteral("yxp.v30.events.fmcphone.fmcPhonesChangedEvent"),
        QStringLiteral("yxp.v30.events.functionKey.receiveFunctionKeyState"),
        QStringLiteral("yxp.v30.events.functionKey.functionKeysChanged"),
        QStringLiteral("yxp.v30.events.functionKey.functionKeySearchTerminates"),
        QStringLiteral("yxp.v30.events.group.groupSettingsChanged"),
        QStringLiteral("yxp.v30.events.monitorList.newMonitorListEntry"),
        QStringLiteral("yxp.v30.events.monitorList.deletedMonitorListEntries"),
        QStringLiteral("yxp.v30.events.phone.newSoftPhoneRegisteredEvent"),
        QStringLiteral("yxp.v30.events.phone.phonesChangedEvent"),
        QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent"),
        QStringLiteral("yxp.v30.events.redirect.redirectSettingsChanged"),
        QStringLiteral("yxp.v30.events.system.receiveGlobalLineConfigChange"),
        QStringLiteral("yxp.v30.events.userState.userStateChanged"),
        QStringLiteral("yxp.v30.events.voicemailList.newVoicemailListEntry"),
        QStringLiteral("yxp.v30.events.voicemailList.deletedVoicemailListEntries"),
        QStringLiteral("yxp.v30.events.voicemailList.movedVoicemailListEntries"),
    };
}

// Builds an argument of the right shape for an event, from the model where it holds such a record
// and from fixed values elsewhere. Nothing in the model is changed.
QVariant PbxSimulator::sampleEvent(const QString &method) const
{
    // "yxp.v30.events.fax.receiveFaxState" gives the event "receiveFaxState" here and the domain
    // "fax" below.
    const QString event = method.section(QLatin1Char('.'), 4);
    const QString domain = method.section(QLatin1Char('.'), 3, 3);
    // XML-RPC dates have whole seconds.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    if (event == QLatin1String("receiveCallState")) {
        // The values are matched to PbxCall's fields by position, from id to timestamp, so a
        // reordering of that struct has to be followed here.
        PbxCall call{QStringLiteral("call-sample"), YXPCallStateRinging, m_model.primaryPhoneID, QStringLiteral("+4930987654"),
                     QStringLiteral("Jordan Lee"),  m_model.ownNumber(), m_model.userName(),     now};
        return call.toRecord();
    }
    if (event == QLatin1String("newMessageWaitingIndicationEvent"))
        return QVariantMap{{YXPMessageWaitingIndicationInfoKeyMessageWaitingIndication, true},
                           {YXPMessageWaitingIndicationInfoKeyNewMessagesCount, 2},
                           {YXPMessageWaitingIndicationInfoKeyVoicemailboxID, QStringLiteral("mb1")},
                           {YXPMessageWaitingIndicationInfoKeyVoicemailboxName, QStringLiteral("Alex")}};
    if (event == QLatin1String("callChangesIdEvent"))
        return QVariantMap{{YXPCallChangesIDKeyOldID, QStringLiteral("call-1")},
                           {YXPCallChangesIDKeyNewID, QStringLiteral("call-2")}};
    if (event == QLatin1String("callCdrEvent"))
        return QVariantMap{{YXPCDRDataKeyID, QStringLiteral("cdr1")},
                           {YXPCDRDataKeyAnswered, true},
                           {YXPCDRDataKeyIncoming, true},
                           {YXPCDRDataKeyStartTime, now}};
    // On an empty list value(0) gives an empty record where at(0) would be out of range; the other
    // list samples rely on this too.
    if (event == QLatin1String("newCallListEntry"))
        return m_model.callList.value(0);
    if (event == QLatin1String("newFaxListEntry"))
        return m_model.faxList.value(0);
    if (event == QLatin1String("newVoicemailListEntry"))
        return m_model.voicemailList.value(0);
    if (event == QLatin1String("newMonitorListEntry"))
        return m_model.monitorList.value(0);
    // One case serves the deletions of all four lists, whose argument is a plain list of entry
    // IDs. The IDs are made up and need not exist in the model.
    if (event.startsWith(QLatin1String("deleted")))
        return QVariantList{QStringLiteral("entry-1"), QStringLiteral("entry-2")};
    if (event == QLatin1String("movedFaxListEntries"))
        return QVariantList{QVariantMap{{YXPFaxListEntryMovedDataKeyFaxListEntry, m_model.faxList.value(0)}}};
    // Besides the entry, the record names the ID it had before the move, so a client can find the
    // one to replace.
    if (event == QLatin1String("movedVoicemailListEntries"))
        return QVariantList{QVariantMap{{YXPVoicemailListEntryMovedDataKeyVoicemailListEntry, m_model.voicemailList.value(0)},
                                        {YXPVoicemailListEntryMovedDataKeyOldVoicemailID, QStringLiteral("vm0")}}};
    if (event == QLatin1String("receiveCcbsAccountState"))
        return QVariantMap{{YXPCCBSAccountKeyCCBSAccountState, YXPCCBSAccountStateActive}};
    if (event == QLatin1String("receiveCcbsCallState"))
        return QVariantMap{{YXPCCBSCallKeyID, QStringLiteral("ccbs1")},
                           {YXPCCBSCallKeyCalledNumber, QStringLiteral("2002")},
                           {YXPCCBSCallKeyCCBSCallState, YXPCCBSCallStateAvailable},
                           {YXPCCBSCallKeyTimestamp, now}};
    if (event == QLatin1String("receiveConferenceCallState"))
        return QVariantMap{{YXPConferenceCallKeyID, QStringLiteral("cc1")},
                           {YXPConferenceCallKeyRoomID, QStringLiteral("room1")},
                           {YXPConferenceCallKeyName, QStringLiteral("Jordan Lee")},
                           {YXPConferenceCallKeyNumber, QStringLiteral("2003")},
                           {YXPConferenceCallKeyState, YXPCallStateConferenceActive},
                           {YXPConferenceCallKeyMuted, false},
                           {YXPConferenceCallKeyTalking, true},
                           {YXPConferenceCallKeyAdmin, false}};
    if (domain == QLatin1String("connection"))
        return {};
    if (event == QLatin1String("receiveFaxState"))
        return QVariantMap{{YXPFaxKeyID, QStringLiteral("fax-out-1")},
                           {YXPFaxKeyState, YXPFaxStateSending},
                           {YXPFaxKeyCalledNumber, QStringLiteral("+4930111222")},
                           {YXPFaxKeySentPages, 1},
                           {YXPFaxKeyTotalPages, 3},
                           {YXPFaxKeyTimestamp, now}};
    if (event == QLatin1String("fmcPhonesChangedEvent"))
        return m_model.fmcPhones;
    if (event == QLatin1String("receiveFunctionKeyState"))
        return m_model.functionKeys.value(0);
    if (event == QLatin1String("functionKeysChanged"))
        return m_model.functionKeys;
    if (event == QLatin1String("functionKeySearchTerminates"))
        return QStringLiteral("search-1");
    if (event == QLatin1String("groupSettingsChanged"))
        return m_model.groupSettings;
    if (event == QLatin1String("newSoftPhoneRegisteredEvent"))
        return QVariantMap{{YXPSoftPhoneRegistrationInfoKeySIPUserID, m_model.softphoneUser()}};
    // Carries the phones' IDs alone, not their names or kinds.
    if (event == QLatin1String("phonesChangedEvent")) {
        QVariantList ids;
        for (const PbxPhone &p : m_model.phones)
            ids.append(p.id);
        return ids;
    }
    if (event == QLatin1String("primaryPhoneChangedEvent"))
        return m_model.primaryPhoneID;
    if (event == QLatin1String("redirectSettingsChanged"))
        return m_model.redirectSettings;
    if (event == QLatin1String("receiveGlobalLineConfigChange"))
        return m_model.lineConfiguration;
    if (event == QLatin1String("userStateChanged"))
        return m_model.userState;
    // A name that no case knows gives an invalid variant.
    return {};
}

// --- The model's calls ---

QString PbxSimulator::newCall(const QString &number, const QString &phoneID, const QString &state)
{
    PbxCall call;
    // The counter is part of the model, so the first call of a fresh model is "call-1", the next
    // "call-2", and replacing the model restarts the numbering.
    call.id = QStringLiteral("call-%1").arg(m_model.nextCallNumber++);
    call.state = state;
    call.phoneID = phoneID.isEmpty() ? m_model.primaryPhoneID : phoneID;
    call.callerNumber = m_model.ownNumber();
    call.callerName = m_model.userName();
    call.calledNumber = number;
    // Stays empty for a party the server does not know.
    call.calledName = m_model.nameOfParty(number);
    call.timestamp = QDateTime::currentDateTimeUtc();
    // Stored before it is announced, so that whatever looks the call up by its ID from here on
    // finds it.
    m_model.calls.insert(call.id, call);
    pushCall(call);
    // The server first calls the user's own phone; a softphone answers that leg by itself.
    if (state == YXPCallStateOutgoing)
        inviteSoftphone(call.id, call.phoneID, true);
    return call.id;
}

QString PbxSimulator::placeCall(const QString &number, const QString &phoneID)
{
    // The outgoing state is what makes newCall() invite the softphone as well; a call made in
    // another state is only stored and announced.
    return newCall(number, phoneID, YXPCallStateOutgoing);
}

void PbxSimulator::setCallState(const QString &callID, const QString &state)
{
    auto found = m_model.calls.find(callID);
    // An unknown ID is ignored without an event. The state is not checked against the one before,
    // and the call stays in the model whatever the new state is.
    if (found == m_model.calls.end())
        return;
    found->state = state;
    pushCall(*found);
}

QVariantMap PbxSimulator::listPage(const QVector<QVariantMap> &entries, const QVariantList &params, int offsetIndex) const
{
    // The limit is the parameter right after the offset. Negative or missing values become 0, and
    // a limit of 0 gives an empty page that still states the total.
    const int offset = std::max(0, params.value(offsetIndex).toInt());
    const int limit = std::max(0, params.value(offsetIndex + 1).toInt());
    QVariantList page;
    // With 5 entries, offset 3 and limit 10 the page holds the entries at 3 and 4, and the total
    // stays 5. An offset past the end gives an empty page.
    for (int i = offset; i < entries.size() && page.size() < limit; ++i)
        page.append(entries.at(i));
    return {{YXPCallListKeyCountOffset, offset},
            {YXPCallListKeyCountLimit, limit},
            {YXPCallListKeyEntries, page},
            {YXPCallListKeyTotalCount, int(entries.size())}};
}

// --- Chunked transfers ---

PbxSimulator::Reply PbxSimulator::transferRequest(const Request &request)
{
    // The last part of the method name picks the step. A client starts with initialize, repeats
    // continue under the transfer ID it was given, and ends with complete. A refused step is an
    // ordinary value with the failed state, not an RPC fault.
    const QString step = request.method.section(QLatin1Char('.'), -1);
    const QVariantMap failed{{TVXFileTransferStateKey, TVXFileTransferStateFailed}};
    if (step == QLatin1String("initializeDownload")) {
        const auto file = m_model.files.constFind(arg(request, 0));
        if (file == m_model.files.cend())
            return value(failed);
        // Downloads and uploads draw on one counter, so their numbers do not repeat within a
        // simulator.
        const QString id = QStringLiteral("dl-%1").arg(m_nextTransfer++);
        // Keeps the file's ID and a read offset, not its data; each block is read from the model
        // when it is asked for.
        m_downloads.insert(id, {file.key(), 0});
        QVariantMap response{{TVXFileTransferStateKey, TVXFileTransferStateNew},
                             {TVXFileTransferIDKey, id},
                             {TVXFileTransferFileInfoKey, QVariantMap{{TVXFileInfoFileNameKey, file->name},
                                                                      {TVXFileInfoMimeTypeKey, file->mimeType},
                                                                      {TVXFileInfoDescriptionKey, QString()},
                                                                      {TVXFileInfoFileSizeKey, int(file->data.size())}}}};
        // These settings touch the name at the top level of the response; the file info record
        // keeps the file's own name.
        if (!transfer.omitFileName)
            response.insert(TVXFileTransferFileInfoFileNameKey,
                            transfer.fileNameOverride.isEmpty() ? file->name : transfer.fileNameOverride);
        return value(response);
    }
    if (step == QLatin1String("continueDownload")) {
        auto found = m_downloads.find(arg(request, 0));
        if (found == m_downloads.end())
            return value(failed);
        // value() returns a temporary copy, and binding a reference to its member keeps that copy
        // alive to the end of the block.
        const QByteArray &data = m_model.files.value(found->fileID).data;
        // With 10 bytes and a block size of 4 the blocks have 4, 4 and 2 bytes, then come empty
        // ones, as mid() past the end returns nothing. The state stays "in progress" even then, so
        // the client has to notice the end from the size or an empty block.
        const QByteArray block = transfer.emptyBlocks ? QByteArray() : data.mid(int(found->offset), transfer.blockSize);
        found->offset += block.size();
        QByteArray digest = QCryptographicHash::hash(block, QCryptographicHash::Sha1);
        // Flipping some bits of the first byte makes sure that the digest differs from the right
        // one, while the data stays intact.
        if (transfer.corruptBlockDigest)
            digest[0] = char(digest[0] ^ 0x5a);
        return value(QVariantMap{
            {TVXFileTransferStateKey, TVXFileTransferStateInProgress},
            {TVXFileTransferFileBlockKey, QVariantMap{{TVXFileBlockDataKey, block}, {TVXFileBlockBlockDigestKey, digest}}}});
    }
    if (step == QLatin1String("completeDownload")) {
        // Forgets the download without asking whether all of it was read. A second completion
        // finds nothing to remove and fails.
        if (!m_downloads.remove(arg(request, 0)))
            return value(failed);
        return value(QVariantMap{{TVXFileTransferStateKey, TVXFileTransferStateCompleted}});
    }
    if (step == QLatin1String("initializeUpload")) {
        const QVariantMap info = request.parameters.value(0).toMap();
        // An upload needs a file name and the SHA method, the one that the block and file digests
        // are checked with. The stated size is not looked at before completion.
        if (info.value(TVXFileTransferFileInfoFileNameKey).toString().isEmpty() ||
            request.parameters.value(1).toString() != TVXFileTransferHashMethodSHA)
            return value(failed);
        const QString id = QStringLiteral("ul-%1").arg(m_nextTransfer++);
        m_pendingUploads.insert(id, {info, {}});
        return value(QVariantMap{{TVXFileTransferStateKey, TVXFileTransferStateNew}, {TVXFileTransferIDKey, id}});
    }
    if (step == QLatin1String("continueUpload")) {
        auto found = m_pendingUploads.find(arg(request, 0));
        const QVariantMap block = request.parameters.value(1).toMap();
        const QByteArray data = block.value(TVXFileBlockDataKey).toByteArray();
        // A block whose digest does not match is not appended, but the upload stays open, so the
        // client can send that block again. Blocks carry no position here: they are joined in
        // order of arrival.
        if (found == m_pendingUploads.end() ||
            QCryptographicHash::hash(data, QCryptographicHash::Sha1) != block.value(TVXFileBlockBlockDigestKey).toByteArray())
            return value(failed);
        found->data.append(data);
        return value(QVariantMap{{TVXFileTransferStateKey, TVXFileTransferStateInProgress}});
    }
    if (step == QLatin1String("completeUpload")) {
        // Taken out of the pending uploads whatever the outcome, so after a failed completion the
        // client has to start again with a new ID.
        const Upload upload = m_pendingUploads.take(arg(request, 0));
        const QByteArray digest = request.parameters.value(1).toMap().value(TVXFileTransferFileDigestKey).toByteArray();
        // An unknown ID gives an empty upload, which the file info test rejects; otherwise a
        // digest of no data would match it with size 0. Digest and size must both fit the joined
        // blocks.
        const bool good = !upload.fileInfo.isEmpty() &&
                          QCryptographicHash::hash(upload.data, QCryptographicHash::Sha1) == digest &&
                          upload.data.size() == upload.fileInfo.value(TVXFileTransferFileInfoFileSizeKey).toLongLong();
        if (good)
            m_uploads.insert(arg(request, 0),
                             {upload.fileInfo.value(TVXFileTransferFileInfoFileNameKey).toString(),
                              upload.fileInfo.value(TVXFileTransferFileInfoMIMETypeKey).toString(), upload.data});
        QString state = good ? TVXFileTransferStateCompleted : TVXFileTransferStateFailed;
        // Changes only the state that is reported; by now a good upload is stored and a bad one
        // dropped.
        if (!transfer.completeUploadState.isEmpty())
            state = transfer.completeUploadState;
        return value(QVariantMap{{TVXFileTransferStateKey, state}});
    }
    // Reached by a transfer method with an unknown last part, since dispatch() looks only at the
    // middle of the name; the wording is that of its own fault.
    return Reply::fault(QStringLiteral("No processor found for the identifier ") + request.method);
}

// --- Requests ---

void PbxSimulator::handle(const QString &method, Handler handler)
{
    // Takes the name without the common prefix: "connection.login" is stored as
    // "yxp.v30.requests.connection.login". Registering a name again replaces its handler.
    m_handlers.insert(RequestPrefix + method, std::move(handler));
}
