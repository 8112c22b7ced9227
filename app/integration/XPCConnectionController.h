#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include "YXPDelegates.h"

class ConnectionManager;
class LocalMessageChannel;
class LocalMessageServer;
class XMPPYXPModule;

// The program's end of two local links (LocalMessageChannel: length-prefixed JSON records):
//  - the helper link: to the helper service's socket; asks its version at each connect ("Connected to Portreeve
//    version ..."), and after the link ends connects again 10 s later, for as long as the controller lives;
//  - the fax plug-in listener ("tolvanex-fax-plugins" in the user's runtime folder; peers of the user only); every
//    fax-state event of the server goes to every plug-in, in the order they connected.
// On both links the program serves the same requests: the version, the listener's path, whether the server is
// connected, and a PDF sent as a fax.
//
// Messages (field "op"): to the program "getVersion", "getEndpoint", "getIsConnected", "sendFax" {"requestID",
// "to", "faxID", "file"}; answers "version" {"version"}, "endpoint" {"path"}, "isConnected" {"connected"},
// "sendFaxReply" {"requestID", "response" or "error"}; to plug-ins "receiveFaxState" {"fax"}.
//
// Main thread; the RPC module's events arrive on the main queue.
class XPCConnectionController : public QObject, public YXPFaxEventsDelegate {
    Q_OBJECT
public:
    static constexpr const char *HelperServiceName = "com.tolvanex.Tolvanex-Client.Portreeve.BQCClient";
    static constexpr const char *FaxPluginListenerName = "tolvanex-fax-plugins";
    static constexpr int ReconnectDelayMs = 10000;
    static constexpr int MaxPlugins = 32;

    // helperPath and listenerName: where the links are (the runtime folder's defaults when empty).
    XPCConnectionController(ConnectionManager *manager, const QString &helperPath = {}, const QString &listenerName = {},
                            QObject *parent = nullptr);
    ~XPCConnectionController() override;

    void setReconnectDelay(int msec) { m_reconnectDelayMs = msec; }
    bool isHelperConnected() const;
    QString helperVersion() const { return m_helperVersion; }
    QString listenerPath() const;
    int pluginCount() const { return m_faxPrinterConnections.size(); }
    LocalMessageServer *listener() const { return m_listener; }

    void receiveFaxState(const QVariantMap &fax) override;
    // One request of the program's side of the links, from the helper or a plug-in, answered on its channel.
    void handleClientMessage(LocalMessageChannel *channel, const QVariantMap &message);

signals:
    void helperConnected(const QString &version);
    void helperInvalidated();
    void pluginConnected();
    void pluginGone();

private:
    void connectToPortreeve();
    void acceptPlugin(LocalMessageChannel *channel);

    QPointer<ConnectionManager> m_manager;
    QPointer<XMPPYXPModule> m_module;
    QString m_helperPath;
    QPointer<LocalMessageChannel> m_portreeveConnection;
    QList<QPointer<LocalMessageChannel>> m_faxPrinterConnections;
    LocalMessageServer *m_listener;
    QTimer m_reconnect;
    int m_reconnectDelayMs = ReconnectDelayMs;
    QString m_helperVersion;
    // A helper answered before and its link was lost since: the next answer is one after an interruption.
    bool m_helperInterrupted = false;
};
