// The module's reading of permission items and input messages, as stanzas handed to it by a stream that never
// connects: it follows partner@localhost and is 2001@localhost/desk. And the module in a composition root.
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "NotificationCenter.h"
#include "RecordingPosterBackend.h"
#include "RemoteControlModule.h"
#include "RemoteControlServices.h"

#include <QDomDocument>
#include <QXmppClient.h>
#include <gtest/gtest.h>

namespace {

// The three placeholders are the sender, the node and the payload. item() fills them in one arg()
// call, which replaces them in a single pass, so text in the payload that looks like a placeholder
// would not be filled again.
const QString Item = QStringLiteral("<message from='%1'><event xmlns='http://jabber.org/protocol/pubsub#event'><items "
                                    "node='%2'><item>%3</item></items></event></message>");
const QString Enable = QStringLiteral("<enable xmlns='http://jabber.org/protocol/pubsub'>%1</enable>");
const QString Disable = QStringLiteral("<disable xmlns='http://jabber.org/protocol/pubsub'/>");

// A module attached to a stream that is given an address but no connection. The member
// initialisers create the stream and the module before the constructor body runs, so the body can
// set the address, add the module and subscribe, in that order. The stream takes ownership of the
// module with addExtension(), so nothing here deletes it.
struct Following {
    Following()
    {
        stream.configuration().setJid(QStringLiteral("2001@localhost/desk"));
        stream.addExtension(module);
        module->subscribe(QStringLiteral("partner@localhost/desk"));
    }
    // Parses with namespace processing on (the true), because the stanzas are told apart by their
    // xmlns. The result is the module's own verdict: true when it has taken the stanza, false when
    // the stanza is left to other readers.
    bool feed(const QString &xml)
    {
        QDomDocument document;
        EXPECT_TRUE(document.setContent(xml, true)) << xml.toStdString();
        return module->handleStanza(document.documentElement());
    }
    // Wraps a payload as a permission item. The sender and the node are free to choose, so a row
    // can vary one of them while the rest stays valid.
    bool item(const QString &from, const QString &payload, const QString &node = QStringLiteral("remotecontrol"))
    {
        return feed(Item.arg(from, node, payload));
    }
    QXmppClient stream;
    RemoteControlModule *module = new RemoteControlModule(
        [](quint32 display) { return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display, nullptr); });
};

} // namespace

// The rows share one module and run in order, so each expected set is the state left by all rows
// up to it. "both elements" starts from the JID enabled just before and ends empty, which shows
// that disable wins over enable in one item. "again" then puts the JID back, so that the disable
// from another peer has something it must leave alone. Moving or removing a row changes what the
// later ones prove.
TEST(RemoteControlItems, OnlyTheFollowedPeersOwnJIDsBecomeEnabled)
{
    Following f;
    const QString partner = QStringLiteral("partner@localhost");
    const QString desk = QStringLiteral("partner@localhost/desk");
    const struct {
        const char *what;
        QString from;
        QString payload;
        QString node;
        QSet<QString> after;
    } rows[] = {
        {"a third JID", partner, Enable.arg(QStringLiteral("mallory@localhost/evil")), QStringLiteral("remotecontrol"), {}},
        {"a bare JID", partner, Enable.arg(partner), QStringLiteral("remotecontrol"), {}},
        {"no JID", partner, Enable.arg(QString()), QStringLiteral("remotecontrol"), {}},
        {"another node", partner, Enable.arg(desk), QStringLiteral("avatar"), {}},
        {"a peer not followed",
         QStringLiteral("mallory@localhost"),
         Enable.arg(QStringLiteral("mallory@localhost/evil")),
         QStringLiteral("remotecontrol"),
         {}},
        {"a full sender address", desk, Enable.arg(desk), QStringLiteral("remotecontrol"), {}},
        {"the own node",
         QStringLiteral("2001@localhost"),
         Enable.arg(QStringLiteral("2001@localhost/desk")),
         QStringLiteral("remotecontrol"),
         {}},
        {"without namespace", partner, QStringLiteral("<enable>%1</enable>").arg(desk), QStringLiteral("remotecontrol"), {}},
        {"the partner's own", partner, Enable.arg(desk), QStringLiteral("remotecontrol"), {desk}},
        {"both elements: disable", partner, Enable.arg(desk) + Disable, QStringLiteral("remotecontrol"), {}},
        {"again", partner, Enable.arg(desk), QStringLiteral("remotecontrol"), {desk}},
        {"a disable of another peer", QStringLiteral("mallory@localhost"), Disable, QStringLiteral("remotecontrol"), {desk}},
        {"disable", partner, Disable, QStringLiteral("remotecontrol"), {}},
    };
    for (const auto &row : rows) {
        f.item(row.from, row.payload, row.node);
        EXPECT_EQ(f.module->enabledJIDs(), row.after) << row.what;
    }
}

// Of 200 different JIDs, those beyond the limit are dropped without a notification and do not push
// out earlier ones. The count shows it: MaxEnabledJIDs changes from the loop plus one for the
// repeated r0. Had later JIDs replaced earlier ones, each replacement would have been counted too.
TEST(RemoteControlItems, EnabledJIDsStayBounded)
{
    Following f;
    int changes = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(&observer,
                                                     QString::fromLatin1(RemoteControlModuleEnabledJIDsDidChangeNotification),
                                                     f.module, [&](const Notification &) { ++changes; });
    for (int i = 0; i < 200; ++i)
        f.item(QStringLiteral("partner@localhost"), Enable.arg(QStringLiteral("partner@localhost/r%1").arg(i)));
    EXPECT_EQ(f.module->enabledJIDs().size(), RemoteControlModule::MaxEnabledJIDs);
    // The same JID again is announced again.
    f.item(QStringLiteral("partner@localhost"), Enable.arg(QStringLiteral("partner@localhost/r0")));
    EXPECT_EQ(changes, RemoteControlModule::MaxEnabledJIDs + 1);
    // A single disable without a JID clears all the resources of the peer at once.
    f.item(QStringLiteral("partner@localhost"), Disable);
    EXPECT_TRUE(f.module->enabledJIDs().isEmpty());
}

// Nothing here calls enableRemoteControl(), so the command comes from a followed peer but finds
// this desktop not under control.
TEST(RemoteControlItems, InputIsIgnoredWhileThisDesktopIsNotControlled)
{
    Following f;
    int notifications = 0;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QString::fromLatin1(RemoteControlModuleDidReceiveStopScreenSharingCommandNotification), f.module,
        [&](const Notification &) { ++notifications; });
    const QString command = QStringLiteral("<message from='partner@localhost/desk'><x-tolvanex-remotecontrol "
                                           "xmlns='urn:xmpp:x-tolvanex-remotecontrol'><event type='command'><name>"
                                           "cancelscreensharing</name></event></x-tolvanex-remotecontrol></message>");
    // Ignored is not the same as unread: the module still claims its own kind of message, and just
    // posts nothing for it.
    EXPECT_TRUE(f.feed(command));
    EXPECT_EQ(notifications, 0);
    // Other messages are left to the stream's other readers.
    EXPECT_FALSE(f.feed(QStringLiteral("<message from='partner@localhost/desk'><body>hi</body></message>")));
}

// The subsystem's module in a context: the one module is the context's remote-control service and an extension of
// every login's stream, and the manager's ending of a connection withdraws this desktop's permission.
TEST(RemoteControlServices, InstallsOneModuleThatFollowsTheConnection)
{
    ClientContext context;
    ConnectionManager manager;
    context.setConnectionManager(&manager);
    RemoteControlServices().install(context);
    auto *module = context.findStreamExtension<RemoteControlModule>();
    ASSERT_NE(module, nullptr);
    // The cast turns the module's pointer into the protocol's base pointer, the type under which
    // the context hands out the service, so both sides name the same part of one object.
    EXPECT_EQ(context.service<RemoteControlModuleProtocol>(), static_cast<RemoteControlModuleProtocol *>(module));
    // The states are set by hand and no login takes place. In the connecting state the manager's
    // stream must already carry the module.
    manager.setConnectionState(TVXConnectionStateConnecting);
    EXPECT_EQ(manager.stream()->findExtension<RemoteControlModule>(), module);
    module->enableRemoteControl(0);
    EXPECT_TRUE(module->isRemoteControlEnabled());
    // The check comes before the state reaches None: the permission has to be gone while the
    // connection is still ending.
    manager.setConnectionState(TVXConnectionStateDisconnecting);
    EXPECT_FALSE(module->isRemoteControlEnabled());
    manager.setConnectionState(TVXConnectionStateNone);
}
