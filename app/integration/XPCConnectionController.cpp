/*
 * Joins two kinds of local channel to the same request handler: one that it opens itself towards a
 * helper and tries again after each loss, and those that a listener accepts from fax plug-ins.
 * Messages of both end in handleClientMessage, which answers on the channel they came by, except a
 * helper's version answer, which the lambda in connectToPortreeve takes itself. Fax events travel
 * the other way, from the module through receiveFaxState to the plug-ins but not to the helper.
 * The constructor starts both links, and the destructor cuts the signals before the members go.
 */
#include "XPCConnectionController.h"

#include <utility>

#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "LocalMessageChannel.h"
#include "Log.h"
#include "LogSite.h"
#include "TVXNumberNormaliser.h"
#include "TVXScriptCommands.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

namespace {

const QString Op = QStringLiteral("op");

// A field counts only when it holds a string: a number such as 5, or a missing field, gives an
// empty string and not "5", so a malformed op matches no branch and is left unanswered.
QString text(const QVariantMap &message, const char *key)
{
    const QVariant value = message.value(QString::fromLatin1(key));
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

XPCConnectionController::XPCConnectionController(ConnectionManager *manager, const QString &helperPath,
                                                 const QString &listenerName, QObject *parent)
    : QObject(parent), m_manager(manager), m_module(manager ? manager->YXPModule() : nullptr), m_helperPath(helperPath),
      m_listener(new LocalMessageServer(this))
{
    connect(m_listener, &LocalMessageServer::newChannel, this, &XPCConnectionController::acceptPlugin);
    connect(m_listener, &LocalMessageServer::peerRefused, this,
            [site = TVX_LOG_SITE](uint uid) { site.logError("A fax plug-in of user {} was refused.", uid); });
    const QString listenAt = listenerName.isEmpty() ? QString::fromLatin1(FaxPluginListenerName) : listenerName;
    if (!m_listener->listen(listenAt)) {
        // A session without a private runtime folder is one the program runs in; only a failure there is an error.
        if (!QDir::isAbsolutePath(listenAt) && LocalMessageServer::runtimeDirectory().isEmpty())
            TVX_LOG_INFO("The fax plug-ins cannot connect: no private runtime folder to listen in.");
        else
            TVX_LOG_ERROR("The fax plug-ins cannot connect: no listening at {}.", listenAt);
    }
    if (m_module)
        m_module->addDelegate(this, DispatchQueue::main());
    m_reconnect.setSingleShot(true);
    connect(&m_reconnect, &QTimer::timeout, this, &XPCConnectionController::connectToPortreeve);
    // Without a runtime folder the path stays empty, and connectToPortreeve then returns before it
    // makes a channel, so the timer is not started and no later attempt follows.
    if (m_helperPath.isEmpty()) {
        const QString runtime = LocalMessageServer::runtimeDirectory();
        if (!runtime.isEmpty())
            m_helperPath = runtime + QLatin1Char('/') + QString::fromLatin1(HelperServiceName);
    }
    connectToPortreeve();
}

XPCConnectionController::~XPCConnectionController()
{
    if (m_module)
        m_module->removeDelegate(this);
    m_reconnect.stop();
    // Once cut off, a channel that closes during teardown can no longer run a lambda that uses
    // this object's members.
    for (const auto &channel : std::as_const(m_faxPrinterConnections))
        if (channel)
            channel->disconnect(this);
    if (m_portreeveConnection)
        m_portreeveConnection->disconnect(this);
}

bool XPCConnectionController::isHelperConnected() const
{
    return m_portreeveConnection && m_portreeveConnection->isConnected();
}

QString XPCConnectionController::listenerPath() const
{
    return m_listener->path();
}

void XPCConnectionController::connectToPortreeve()
{
    TVX_LOG_DEBUG("connectToPortreeve()");
    if (m_helperPath.isEmpty()) {
        TVX_LOG_DEBUG("Connection to Portreeve invalidated.");
        return; // no runtime folder: nowhere to reach a helper
    }
    auto *channel = LocalMessageChannel::connectTo(m_helperPath, this);
    m_portreeveConnection = channel;
    // The version is asked for only once the channel is up; helperConnected waits for the answer,
    // not for the connection, so isHelperConnected can be true before helperVersion is known.
    connect(channel, &LocalMessageChannel::connected, this, [channel] { channel->send({{Op, QStringLiteral("getVersion")}}); });
    connect(channel, &LocalMessageChannel::messageReceived, this,
            [this, channel, site = TVX_LOG_SITE](const QVariantMap &message) {
                if (text(message, "op") != QLatin1String("version")) {
                    handleClientMessage(channel, message); // the helper is served as the plug-ins are
                    return;
                }
                m_helperVersion = text(message, "version");
                site.logDebug("Connected to Portreeve version {}{}", m_helperVersion,
                              std::exchange(m_helperInterrupted, false) ? " after interruption." : "");
                emit helperConnected(m_helperVersion);
            });
    connect(channel, &LocalMessageChannel::disconnected, this, [this, channel, site = TVX_LOG_SITE] {
        site.logDebug("Connection to Portreeve invalidated.");
        // A late signal from an older channel must not clear the pointer to a newer one.
        if (m_portreeveConnection == channel)
            m_portreeveConnection = nullptr;
        // The version is kept after a loss, so helperVersion still gives the last one known. It
        // also tells a lost helper from one that never answered: failed attempts before the first
        // answer leave the flag false, while those after it keep it true until the next version
        // arrives.
        if (!m_helperVersion.isEmpty())
            m_helperInterrupted = true;
        // The channel is still emitting this signal, so it may not be deleted on the spot.
        channel->deleteLater();
        emit helperInvalidated();
        m_reconnect.start(m_reconnectDelayMs);
    });
}

void XPCConnectionController::acceptPlugin(LocalMessageChannel *channel)
{
    // Entries whose channel was deleted would otherwise count towards the limit: with 32 entries
    // held, the next plug-in is closed with neither pluginConnected nor pluginGone emitted.
    m_faxPrinterConnections.removeAll(nullptr);
    if (m_faxPrinterConnections.size() >= MaxPlugins) {
        TVX_LOG_ERROR("More than {} fax plug-ins: one more is refused.", MaxPlugins);
        channel->close();
        channel->deleteLater();
        return;
    }
    channel->setParent(this);
    m_faxPrinterConnections.append(channel);
    connect(channel, &LocalMessageChannel::messageReceived, this,
            [this, channel](const QVariantMap &message) { handleClientMessage(channel, message); });
    connect(channel, &LocalMessageChannel::disconnected, this, [this, channel] {
        m_faxPrinterConnections.removeOne(channel);
        channel->deleteLater();
        emit pluginGone();
    });
    emit pluginConnected();
}

void XPCConnectionController::handleClientMessage(LocalMessageChannel *channel, const QVariantMap &message)
{
    const QString op = text(message, "op");
    if (op == QLatin1String("getVersion")) {
        channel->send({{Op, QStringLiteral("version")}, {QStringLiteral("version"), QCoreApplication::applicationVersion()}});
    } else if (op == QLatin1String("getEndpoint")) {
        channel->send({{Op, QStringLiteral("endpoint")}, {QStringLiteral("path"), listenerPath()}});
    } else if (op == QLatin1String("getIsConnected")) {
        channel->send({{Op, QStringLiteral("isConnected")},
                       {QStringLiteral("connected"), m_manager && m_manager->connectionState() == TVXConnectionStateConnected}});
    } else if (op == QLatin1String("sendFax")) {
        const QVariant requestID = message.value(QStringLiteral("requestID"));
        const QString to = text(message, "to");
        const QString path = TVXSendFaxCommand::localPath(text(message, "file"));
        // The fax may finish long after the request, when the plug-in is gone, so the channel is
        // held weakly and the answer is then dropped. The requestID goes back just as it came,
        // whatever its type, which lets the sender match answers to several faxes under way.
        const auto reply = [channel = QPointer<LocalMessageChannel>(channel), requestID](const QVariantMap &answer) {
            if (!channel)
                return;
            QVariantMap out = answer;
            out.insert(Op, QStringLiteral("sendFaxReply"));
            out.insert(QStringLiteral("requestID"), requestID);
            channel->send(out);
        };
        if (to.isEmpty() || path.isEmpty() || !m_module) {
            reply({{QStringLiteral("error"), QStringLiteral("The fax needs a number and a local file.")}});
            return;
        }
        // The number as given is the fallback when there is no normaliser or it yields an empty
        // dial string.
        QString number = to;
        if (const auto normaliser = m_manager ? m_manager->numberNormaliser() : nullptr) {
            const QString dial = normaliser->dialStringForPhoneNumber(to, TVXPhoneNumberSourceDialField);
            if (!dial.isEmpty())
                number = dial;
        }
        // The module's answer or error goes to the plug-in as it is.
        XMPPYXPModulePromises(m_module)
            .sendFax(number, text(message, "faxID"), QUrl::fromLocalFile(path))
            .then([reply](const QVariant &response) {
                reply({{QStringLiteral("response"), response.toString()}});
            })
            .catchError([reply](const Error &error) {
                reply({{QStringLiteral("error"), error.description()}});
            });
    }
}

void XPCConnectionController::receiveFaxState(const QVariantMap &fax)
{
    if (m_faxPrinterConnections.isEmpty())
        return;
    // One frame for every plug-in.
    const QByteArray frame = LocalMessageFraming::frame({{Op, QStringLiteral("receiveFaxState")}, {QStringLiteral("fax"), fax}});
    // A channel deleted elsewhere leaves a null entry, which stays here until acceptPlugin clears
    // it.
    for (const auto &channel : std::as_const(m_faxPrinterConnections))
        if (channel)
            channel->sendFrame(frame);
}
