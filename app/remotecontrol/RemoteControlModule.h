#pragma once

#include "EventPoster.h"
#include "RemoteControlEvent.h"
#include "ServiceRegistry.h"

#include <QHash>
#include <QSet>
#include <QXmppClientExtension.h>
#include <functional>
#include <memory>

class QXmppStanza;

// The protocol side of remote control, on the RPC stream.
//
// Permission: this client owns the publish-subscribe node "remotecontrol" of its account (made at every login) and
// publishes "enable" (its full JID) while it lets the call partner control a display, "disable" when it stops. It
// follows the nodes of the partners it subscribed to: an "enable" from a subscribed peer naming one of that peer's
// own JIDs adds the JID to enabledJIDs, a "disable" removes the peer's JIDs.
// Input: every RemoteControlEvent goes as one message to the full JID a peer announced; received events count only
// while this desktop accepts control, from the partner (bare JID = a CONNECTED call's "jabberId") of one of the
// user's calls. Input events go to the event poster, commands are acted on or posted as notifications with the
// module as sender.
//
// Main thread (the stream's). Notifications are posted synchronously.
class RemoteControlModule : public QXmppClientExtension, public RemoteControlModuleProtocol, public CallControllerInjectable {
    Q_OBJECT
public:
    static constexpr const char *NodeName = "remotecontrol";
    static constexpr const char *PayloadElement = "x-tolvanex-remotecontrol";
    static constexpr const char *PayloadNamespace = "urn:xmpp:x-tolvanex-remotecontrol";
    static constexpr const char *MessageType = "normal";
    static constexpr const char *EnableElement = "enable";
    static constexpr const char *DisableElement = "disable";
    static constexpr const char *PubSubNamespace = "http://jabber.org/protocol/pubsub";
    static constexpr const char *PubSubEventNamespace = "http://jabber.org/protocol/pubsub#event";
    static constexpr const char *PubSubOwnerNamespace = "http://jabber.org/protocol/pubsub#owner";
    // Bounds on what peers can make this module keep.
    static constexpr int MaxEnabledJIDs = 64;
    static constexpr int MaxSubscriptions = 256;
    static constexpr int MaxPendingRequests = 512;
    static constexpr int MaxJIDLength = 3071;

    // Makes the poster for a display (none: the X11 poster on the display that screen capture reads).
    using EventPosterFactory = std::function<std::unique_ptr<EventPoster>(quint32 display)>;

    explicit RemoteControlModule(EventPosterFactory makePoster = {}, QObject *parent = nullptr);
    ~RemoteControlModule() override;

    // RemoteControlModuleProtocol
    QSet<QString> enabledJIDs() const override { return m_enabledJIDs; }
    void subscribe(const QString &jid) override;
    void unsubscribe(const QString &jid) override;
    void send(const RemoteControlEvent &event, const QString &jid) override;
    bool isRemoteControlEnabled() const override { return m_eventPoster != nullptr; }
    void enableRemoteControl(quint32 display) override;
    void disableRemoteControl() override;

    EventPoster *eventPoster() const { return m_eventPoster.get(); }
    // The first enabled full JID of jid's account, or empty.
    QString enabledJID(const QString &jid) const;
    // The peers whose nodes this module follows (bare JIDs).
    QSet<QString> subscriptions() const { return m_subscriptions; }

    // The stream is told to disconnect (before it closes): "disable" if this desktop accepted control, no enabled
    // peers, and the own node deleted.
    void xmppStreamWillDisconnect();
    // The stream logged in: no enabled peers, the own node requested anew.
    void xmppStreamDidAuthenticate();

    bool handleStanza(const QDomElement &stanza) override;

signals:
    void isRemoteControlEnabledChanged();

protected:
    void setClient(QXmppClient *client) override;

private:
    enum class Request { CreateNode, PublishEnable, PublishDisable, DeleteNode, Subscribe, Unsubscribe };
    struct Pending {
        Request request;
        QString service; // the peer's bare JID; empty for the own account
    };
    bool isAuthenticated();
    QString ownJID();
    QString ownBareJID();
    // Sends one publish-subscribe request to service (empty: the own account).
    void sendRequest(Request request, const QString &service, const QString &payload = {});
    bool handleResult(const QDomElement &iq);
    bool handleEventMessage(const QDomElement &message, const QDomElement &event);
    void handleInputMessage(const QDomElement &message, const QDomElement &payload);
    bool isPartnerOfConnectedCall(const QString &bareJID);
    void setEnabledJIDs(const QSet<QString> &jids);
    void setEventPoster(std::unique_ptr<EventPoster> poster);
    void postCommandNotification(const char *name, const QString &jid);

    EventPosterFactory m_makePoster;
    std::unique_ptr<EventPoster> m_eventPoster;
    QSet<QString> m_enabledJIDs;
    bool m_hasOwnPubSub = false;
    QSet<QString> m_subscriptions;
    QHash<QString, Pending> m_pending;
};
