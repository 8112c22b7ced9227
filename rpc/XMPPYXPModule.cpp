#include "XMPPYXPModule.h"

#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"

#include <QDomElement>
#include <QIODevice>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppIq.h>
#include <QXmppUtils.h>
#include <algorithm>
#include <utility>

namespace {

const QString YXIUser = QStringLiteral("tolvanex.xmpp.yxi");
const QString YXIResource = QStringLiteral("TOLVANEX");
const QString NotConnectedException =
    QStringLiteral("com.tolvanex.integration.yxi.java.v30.yxp.exceptions.YxpNotConnectedException");
const QString NoProcessorFound = QStringLiteral("No processor found for the identifier ");
const QString LoginMethod = QStringLiteral("yxp.v30.requests.connection.login");
const QString LogoutMethod = QStringLiteral("yxp.v30.requests.connection.logout");
const QString KeepAliveMethod = QStringLiteral("yxp.v30.requests.connection.keepAlive");
const QString ServerVersionMethod = QStringLiteral("yxp.v30.requests.system.getServerVersion");
const QString TimeZoneMethod = QStringLiteral("yxp.v30.requests.system.getTimeZoneId");

// Appends value as the text of an XML attribute in double quotes.
void appendAttribute(QByteArray &out, const QString &value)
{
    // Addresses and ids are mostly ASCII without markup: those are copied as they are, without a conversion.
    const QChar *chars = value.constData();
    const int length = value.size();
    if (std::none_of(chars, chars + length, [](QChar c) {
            const ushort u = c.unicode();
            return u >= 0x80 || u == '&' || u == '<' || u == '>' || u == '"';
        })) {
        const int at = out.size();
        out.resize(at + length);
        std::transform(chars, chars + length, out.data() + at, [](QChar c) { return char(c.unicode()); });
        return;
    }
    const QByteArray utf8 = value.toUtf8();
    if (std::none_of(utf8.begin(), utf8.end(), [](char c) { return c == '&' || c == '<' || c == '>' || c == '"'; })) {
        out += utf8;
        return;
    }
    for (const char c : utf8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

QString faultString(const Error &error)
{
    return error.userInfo().value(XMPPJabberRPCModule::FaultStringKey).toString();
}

Error serverNotSupported()
{
    return Error(YXPErrorDomain, YXPErrorCodeServerNotSupported);
}

// Leading decimal digits of a version component; 0 when there are none.
qint64 leadingNumber(const QString &component)
{
    qint64 value = 0;
    for (const QChar c : component) {
        if (!c.isDigit())
            break;
        value = value * 10 + c.digitValue();
        if (value > (qint64(1) << 40))
            break;
    }
    return value;
}

} // namespace

// The fixed positive answer to a server event. It is the same text every time but for three attributes, so it is
// written as that text to the writer's device (the stream serialises one stanza per writer) rather than element by
// element, which cost as much as reading the event. The module keeps one and sets its id and addresses per event.
class YXPEventAnswerIq : public QXmppIq {
public:
    YXPEventAnswerIq() : QXmppIq(QXmppIq::Result) {}

    void toXml(QXmlStreamWriter *writer) const override
    {
        // The text is made in a buffer kept from one answer to the next (its capacity stays reserved).
        QByteArray &text = m_text;
        if (text.capacity() < 320)
            text.reserve(320);
        text.resize(0);
        text += "<iq id=\"";
        appendAttribute(text, id());
        text += "\" to=\"";
        appendAttribute(text, to());
        text += "\" from=\"";
        appendAttribute(text, from());
        text += "\" type=\"result\"><query xmlns=\"jabber:iq:rpc\"><methodResponse><params><param><value><boolean>1"
                "</boolean></value></param></params></methodResponse></query></iq>";
        if (QIODevice *device = writer->device())
            device->write(text);
        else
            writer->writeDTD(QString::fromUtf8(text)); // a writer into a string: the one call that writes text as it is
    }

private:
    mutable QByteArray m_text;
};

XMPPYXPModule::XMPPYXPModule(DispatchQueue *queue)
    : m_queue(queue ? queue : DispatchQueue::main()), m_jabberRPCModule(new XMPPJabberRPCModule(this, this)),
      m_eventAnswer(std::make_unique<YXPEventAnswerIq>())
{
    m_delegates.add(this, m_queue);
}

XMPPYXPModule::~XMPPYXPModule()
{
    m_delegates.removeAll();
    // Requests still waiting for an answer fail now, so no caller waits for ever on a module that is gone. They were
    // sent: the server may have carried them out.
    const auto pending = std::exchange(m_completionBlocks, {});
    const Error unanswered(YXPErrorDomain, YXPErrorCodeModuleGone,
                           QStringLiteral("The RPC module was destroyed before the server answered the request."));
    for (const YXPResultCompletion &completion : pending)
        completion({}, unanswered);
}

void XMPPYXPModule::activate(QXmppClient *client)
{
    client->addExtension(this);
}

void XMPPYXPModule::setClient(QXmppClient *client)
{
    QXmppClientExtension::setClient(client);
    for (const auto &c : std::as_const(m_streamConnections))
        disconnect(c);
    m_streamConnections.clear();
    m_jabberRPCModule->activate(client);
    if (!client)
        return;
    m_streamConnections.append(connect(client, &QXmppClient::connected, this, &XMPPYXPModule::streamDidAuthenticate));
    m_streamConnections.append(connect(client, &QXmppClient::disconnected, this, &XMPPYXPModule::streamDidDisconnect));
    if (client->isAuthenticated())
        streamDidAuthenticate();
}

void XMPPYXPModule::deactivate()
{
    if (isAuthenticated()) {
        logout([site = TVX_LOG_SITE](const Error &error) {
            if (!error.isNull())
                site.logError("Error logging out: {}", error);
        });
    }
    stopKeepAliveTimer();
    for (const auto &c : std::as_const(m_streamConnections))
        disconnect(c);
    m_streamConnections.clear();
    // The logout above is written on the next turn of the queue; keep the layer active for it.
    QPointer<XMPPYXPModule> self(this);
    m_queue->async([self] {
        if (self)
            self->m_jabberRPCModule->deactivate();
    });
}

Error XMPPYXPModule::moduleGone()
{
    return Error(YXPErrorDomain, YXPErrorCodeModuleGone,
                 QStringLiteral("The RPC module was destroyed before the request was sent."));
}

bool XMPPYXPModule::isAuthenticated() const
{
    auto *c = const_cast<XMPPYXPModule *>(this)->client();
    return c && c->isAuthenticated();
}

bool XMPPYXPModule::isKeepAliveRunning() const
{
    return m_keepAliveTimerSource && m_keepAliveTimerSource->isActive();
}

int XMPPYXPModule::requestTimeout() const
{
    return m_jabberRPCModule->defaultTimeout();
}

void XMPPYXPModule::setRequestTimeout(int msec)
{
    m_jabberRPCModule->setDefaultTimeout(msec);
}

void XMPPYXPModule::addDelegate(YXPDelegate *delegate, DispatchQueue *queue)
{
    m_delegates.add(delegate, queue);
}

void XMPPYXPModule::removeDelegate(YXPDelegate *delegate)
{
    m_delegates.remove(delegate);
}

QStringList XMPPYXPModule::discoveryFeatures() const
{
    return {QStringLiteral("jabber:iq:rpc")};
}

bool XMPPYXPModule::handleStanza(const QDomElement &stanza)
{
    // Server events are the module's own; answers to requests are matched by the jabber-RPC layer.
    const QDomElement methodCall = XMPPJabberRPCModule::methodCallOf(stanza);
    if (!methodCall.isNull()) {
        handleEvent(stanza, methodCall);
        return true;
    }
    return m_jabberRPCModule->handleStanza(stanza);
}

// --- Request writer and answers ---

void XMPPYXPModule::RPCWithMethodName(const QString &methodName, const QVariantList &parameters, YXPResultCompletion completion)
{
    sendRequest(methodName, parameters, std::move(completion), -1);
}

void XMPPYXPModule::sendRequest(const QString &methodName, const QVariantList &parameters, YXPResultCompletion completion,
                                int timeoutMs)
{
    QPointer<XMPPYXPModule> self(this);
    m_queue->async([self, methodName, parameters, completion = std::move(completion), timeoutMs]() mutable {
        if (!self) {
            if (completion)
                completion({}, moduleGone());
            return;
        }
        const auto iq = XMPPJabberRPCModule::methodCall(self->m_YXIJID, methodName, parameters);
        if (completion)
            self->m_completionBlocks.insert(iq.id(), std::move(completion));
        self->m_sentInSession.insert(iq.id(), self->m_session);
        self->m_jabberRPCModule->sendRpcIQ(iq, timeoutMs);
    });
}

void XMPPYXPModule::jabberRPCDidReceiveMethodResponse(const QString &stanzaID, const QVariant &result)
{
    m_sentInSession.remove(stanzaID);
    YXPResultCompletion completion = m_completionBlocks.take(stanzaID);
    if (completion)
        m_delegates.runInTurn(m_queue, [completion = std::move(completion), result] { completion(result, {}); });
}

void XMPPYXPModule::jabberRPCDidReceiveError(const QString &stanzaID, const Error &error)
{
    // Only a request of the current login that no login since has answered for makes a login again: not one sent
    // before the current login or stream (its answer may arrive on a new stream of the same address), not one
    // answered while a login runs, not the logout that comes before a login again.
    const auto sent = m_sentInSession.constFind(stanzaID);
    const bool current = sent != m_sentInSession.cend() && *sent == m_session;
    if (sent != m_sentInSession.cend())
        m_sentInSession.erase(sent);
    if (faultString(error).startsWith(NotConnectedException)) {
        if (current && !m_loginRunning) {
            TVX_LOG_INFO("The server says this client is not connected; logging in again");
            relogin();
        } else {
            TVX_LOG_DEBUG("Not connected, for request {} of an earlier login", stanzaID);
        }
    }
    YXPResultCompletion completion = m_completionBlocks.take(stanzaID);
    if (completion)
        m_delegates.runInTurn(m_queue, [completion = std::move(completion), error] { completion({}, error); });
}

void XMPPYXPModule::handleEvent(const QDomElement &iq, const QDomElement &call)
{
    const QString from = iq.attribute(QStringLiteral("from"));
    const QString id = iq.attribute(QStringLiteral("id"));
    // The endpoint writes its address as it is known here: the exact comparison first, the one without case after.
    if (m_YXIJID.isEmpty() || (from != m_YXIJID && !XMPPJabberRPCModule::isSameAddress(from, m_YXIJID))) {
        TVX_LOG_WARNING("Ignoring a server event from {}: not the server's RPC endpoint", from);
        QXmppIq refusal(QXmppIq::Error);
        refusal.setId(id);
        refusal.setTo(from);
        refusal.setError(QXmppStanza::Error(QXmppStanza::Error::Cancel, QXmppStanza::Error::Forbidden));
        if (client())
            client()->sendPacket(refusal);
        return;
    }

    // Answer first, without waiting for any delegate.
    if (client()) {
        if (m_ownJID.isEmpty())
            m_ownJID = client()->configuration().jid();
        m_eventAnswer->setId(id);
        m_eventAnswer->setTo(from);
        m_eventAnswer->setFrom(m_ownJID);
        client()->sendPacket(*m_eventAnswer);
    }

    // The name first: an event without an operation is not read any further.
    const QDomElement name = call.firstChildElement(QStringLiteral("methodName"));
    const YXPEventSelector selector = selectorForMethodName(XMPPJabberRPCModule::leafText(name));
    if (!selector) {
        TVX_LOG_DEBUG("Server event {} has no delegate operation", name.text());
        return;
    }
    m_delegates.deliver(*selector,
                        XMPPJabberRPCModule::readParams(call.firstChildElement(QStringLiteral("params")), &m_eventRecords));
}

// --- Stream ---

void XMPPYXPModule::streamDidAuthenticate()
{
    const QString domain = client()->configuration().domain();
    m_ownJID = client()->configuration().jid();
    m_YXIJID = YXIUser + QLatin1Char('@') + domain + QLatin1Char('/') + YXIResource;
    ++m_session;
    // A fresh stream supersedes a run still waiting on the old one.
    m_loginRunning = false;
    m_loginAgain = false;
    login();
}

void XMPPYXPModule::streamDidDisconnect()
{
    ++m_session;
    m_eventRecords.clear();
    stopKeepAliveTimer();
    // A login run belongs to its stream: its late outcome reports nothing.
    m_loginRunning = false;
    m_loginAgain = false;
    ++m_loginRun;
}

// --- Login ---

void XMPPYXPModule::reset()
{
    TVX_LOG_INFO("The server reset the connection; logging in again");
    login();
}

void XMPPYXPModule::relogin()
{
    QPointer<XMPPYXPModule> self(this);
    m_queue->async([self] {
        if (!self)
            return;
        const auto iq = XMPPJabberRPCModule::methodCall(self->m_YXIJID, LogoutMethod, {});
        self->m_jabberRPCModule->sendRpcIQ(iq);
    });
    login();
}

void XMPPYXPModule::login()
{
    if (!isAuthenticated()) {
        TVX_LOG_ERROR("XMPP stream must be authenticated.");
        return;
    }
    if (m_loginRunning) {
        m_loginAgain = true;
        return;
    }
    m_loginRunning = true;
    runLogin();
}

void XMPPYXPModule::runLogin()
{
    m_loginAgain = false;
    const quint64 run = ++m_loginRun;
    QPointer<XMPPYXPModule> self(this);
    login([self, run, site = TVX_LOG_SITE](bool flag, const Error &error) {
        if (!self || run != self->m_loginRun)
            return;
        if (!flag) {
            const bool unknown = faultString(error).contains(NoProcessorFound + LoginMethod);
            self->finishLogin(run, false, unknown ? serverNotSupported() : error);
            return;
        }
        self->getServerVersion([self, run, site](const QVariant &result, const Error &error) {
            if (!self || run != self->m_loginRun)
                return;
            if (!error.isNull()) {
                site.logError("Error getting server version: {}", error);
                const bool unknown = faultString(error).contains(NoProcessorFound + ServerVersionMethod);
                self->finishLogin(run, false, unknown ? serverNotSupported() : error);
                return;
            }
            if (!self->serverVersionIsValid(result.toString())) {
                site.logError("Server version {} is below {}", result.toString(), self->m_minServerVersion);
                self->finishLogin(run, false, serverNotSupported());
                return;
            }
            self->finishLogin(run, true, {});
        });
    });
}

void XMPPYXPModule::finishLogin(quint64 run, bool success, const Error &error)
{
    if (m_loginAgain && isAuthenticated()) {
        runLogin(); // another trigger came in meanwhile: this run's outcome is stale
        return;
    }
    m_loginRunning = false;
    if (success) {
        ++m_session;
        startKeepAliveTimer();
        getTimeZone();
        m_delegates.invoke([this](YXPDelegate *d) {
            if (auto *delegate = dynamic_cast<XMPPYXPModuleDelegate *>(d))
                delegate->xmppYXPModuleDidLogIn(this);
        });
    } else {
        m_delegates.invoke([this, error](YXPDelegate *d) {
            if (auto *delegate = dynamic_cast<XMPPYXPModuleDelegate *>(d))
                delegate->xmppYXPModuleLoginDidFailWithError(this, error);
        });
    }
}

bool XMPPYXPModule::serverVersionIsValid(const QString &version) const
{
    const QStringList minimum = m_minServerVersion.split(QLatin1Char('.'));
    const QStringList given = version.split(QLatin1Char('.'));
    const int n = std::min(minimum.size(), given.size());
    for (int i = 0; i < n; ++i) {
        const qint64 g = leadingNumber(given.at(i));
        const qint64 m = leadingNumber(minimum.at(i));
        if (g > m)
            return true;
        if (g < m)
            return false;
    }
    return true;
}

void XMPPYXPModule::getTimeZone()
{
    getTimeZoneID([site = TVX_LOG_SITE](const QVariant &result, const Error &error) {
        if (!error.isNull() || result.userType() != QMetaType::QString)
            return;
        const QTimeZone zone(result.toString().toUtf8());
        if (!zone.isValid()) {
            site.logWarning("Unknown server time zone {}", result.toString());
            return;
        }
        XMPPJabberRPCModule::setTimeZone(zone);
    });
}

// --- Keep-alive ---

void XMPPYXPModule::startKeepAliveTimer()
{
    stopKeepAliveTimer();
    m_keepAliveTimerSource = new QTimer(this);
    m_keepAliveTimerSource->setTimerType(Qt::CoarseTimer);
    connect(m_keepAliveTimerSource, &QTimer::timeout, this, &XMPPYXPModule::keepAliveTimerFired);
    m_keepAliveTimerSource->start(m_keepAliveInterval);
}

void XMPPYXPModule::stopKeepAliveTimer()
{
    if (!m_keepAliveTimerSource)
        return;
    m_keepAliveTimerSource->stop();
    m_keepAliveTimerSource->deleteLater();
    m_keepAliveTimerSource = nullptr;
}

void XMPPYXPModule::keepAliveTimerFired()
{
    QPointer<XMPPYXPModule> self(this);
    // A keep-alive of an earlier stream or login says nothing of the current one.
    const auto answered = [self, session = m_session, site = TVX_LOG_SITE](const QVariant &result, const Error &error) {
        if (!self || (error.isNull() && result.toBool()) || !self->isAuthenticated() || self->m_session != session)
            return;
        site.logWarning("Keep-alive failed ({}); logging in again", error);
        // The login that follows starts the keep-alive again.
        self->stopKeepAliveTimer();
        self->m_delegates.invoke([self, error](YXPDelegate *d) {
            if (auto *delegate = dynamic_cast<XMPPYXPModuleDelegate *>(d); delegate && self)
                delegate->xmppYXPModuleKeepAliveDidFail(self, error);
        });
        self->relogin();
    };
    // Unanswered when the next one is due, it has failed.
    sendRequest(KeepAliveMethod, {}, answered, std::min(requestTimeout(), m_keepAliveInterval));
}
