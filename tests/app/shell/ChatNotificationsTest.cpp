// Chat-message notifications against a notification server of our own on the test's private session bus: which
// stanzas of the chat stream notify (carbons, rooms, the user's own echoes), one notification per chat updated in
// place, and its removal once the chat is read.
#include "ChatNotifications.h"
#include "ChatConstants.h"
#include "NotificationCenter.h"
#include "NotificationServer.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXChatViewController.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXUserNotificationController.h"
#include "TestSupport.h"

#include <QDomDocument>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <gtest/gtest.h>

namespace {

// Each test gets a fresh server, settings file and message archive, the last two in a temporary
// folder. Stanzas go straight into the provider's handler, without a connection to a chat server,
// and results are read back from the notification server at the far end of the bus.
class ChatNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start()) << "no session bus, or another notification server";
        settings.setValue(QString::fromLatin1(ChatConstants::ShowNewChatMessageNotificationKey), true);
        // The account is 2001@localhost. The table's echo and carbon cases rest on this address,
        // so a change here needs the same change there.
        chat.stream()->configuration().setUser(QStringLiteral("2001"));
        chat.stream()->configuration().setDomain(QStringLiteral("localhost"));
        controller = std::make_unique<TVXUserNotificationController>(&center, std::vector<std::shared_ptr<void>>(), &settings);
        // The registry gets a plain pointer; the fixture keeps ownership.
        ServiceRegistry::setUserNotificationController(controller.get());
        provider = std::make_unique<ChatMessageNotifications>(&chat);
    }
    void TearDown() override
    {
        // The provider goes while the controller is still registered. The registry is then
        // cleared, so that it holds no dangling pointer once the fixture's members are destroyed.
        provider.reset();
        ServiceRegistry::setUserNotificationController(nullptr);
    }
    void receive(const QString &xml)
    {
        QDomDocument document;
        // Namespace processing is on because the carbon and forward elements are told apart by
        // their xmlns. A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_TRUE(document.setContent(xml, true)) << xml.toStdString();
        provider->handleMessage(document.documentElement());
    }
    // The notifications delivered since the last call: a marker delivered after them arrives last.
    QList<NotificationServer::Notification> delivered()
    {
        // Deliveries cross the bus asynchronously, so an empty list alone could mean "not there
        // yet". Once the marker is the last one received, whatever was sent before it has arrived
        // too.
        controller->deliverNotificationWithTitle(QStringLiteral("Marker"), {});
        EXPECT_TRUE(
            TestSupport::waitUntil([&] { return !server.received().isEmpty() && server.received().last().summary == "Marker"; }));
        QList<NotificationServer::Notification> out = server.received();
        out.removeLast();
        server.clear();
        return out;
    }

    // Members are built in this order and destroyed in reverse: the folder exists before the files
    // in it, and the chat controller, which is given the addresses of settings and storage, goes
    // before them.
    NotificationServer server;
    UserNotificationCenter center;
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.conf"))};
    TVXMessageArchivingCoreDataStorage storage{dir.filePath(QStringLiteral("archive.sqlite"))};
    TVXChatWindowController chat{&settings, &storage};
    std::unique_ptr<TVXUserNotificationController> controller;
    std::unique_ptr<ChatMessageNotifications> provider;
};

// %1 is the sender of the outer stanza, %2 the direction ("received" or "sent", filling both the
// opening and the closing tag), %3 and %4 the inner sender and recipient, %5 the text.
const char *const Carbon = "<message xmlns=\"jabber:client\" from=\"%1\" to=\"2001@localhost/desk\" type=\"chat\">"
                           "<%2 xmlns=\"urn:xmpp:carbons:2\"><forwarded xmlns=\"urn:xmpp:forward:0\">"
                           "<message xmlns=\"jabber:client\" from=\"%3\" to=\"%4\" type=\"chat\"><body>%5</body></message>"
                           "</forwarded></%2></message>";

// The sender is escaped because room occupants such as "Anna Berg <anna@localhost>" hold angle
// brackets, which would break the attribute. Type and body go in as they are, so they must already
// be valid XML. An empty body leaves out the whole body element.
QString message(const QString &from, const QString &type, const QString &body)
{
    return QStringLiteral("<message xmlns=\"jabber:client\" from=\"%1\" to=\"2001@localhost/desk\" type=\"%2\">%3</message>")
        .arg(from.toHtmlEscaped(), type, body.isEmpty() ? QString() : QStringLiteral("<body>%1</body>").arg(body));
}

// Each stanza: whether it notifies, with which title, for which chat.
TEST_F(ChatNotificationsTest, StanzasThatNotify)
{
    const QString room = QStringLiteral("team@chatrooms.localhost");
    const struct {
        QString stanza;
        QString title; // empty: no notification
        // The bare address, or the room's own for a room message; read only when a title is
        // expected.
        QString jid;
    } cases[] = {
        {message("bob@localhost/desk", "chat", "hi"), "Message from bob", "bob@localhost"},
        {message(room + "/Anna Berg <anna@localhost>", "groupchat", "hi all"), "Message from Anna Berg", room},
        {message(room + "/Me <2001@localhost>", "groupchat", "my echo"), {}, {}},
        {message(room + "/nobody", "groupchat", "no address"), {}, {}},
        {message("team@chatrooms.elsewhere/Eve <eve@localhost>", "groupchat", "elsewhere"), {}, {}},
        {message("bob@localhost/desk", "chat", {}), {}, {}},
        {message("bob@localhost/desk", "headline", "news"), {}, {}},
        {QString::fromLatin1(Carbon).arg("2001@localhost", "received", "carol@localhost/x", "2001@localhost/phone", "via carbon"),
         "Message from carol", "carol@localhost"},
        {QString::fromLatin1(Carbon).arg("2001@localhost", "sent", "2001@localhost/phone", "carol@localhost", "sent elsewhere"),
         {},
         {}},
        {QString::fromLatin1(Carbon).arg("mallory@localhost/x", "received", "carol@localhost/x", "2001@localhost", "forged"),
         {},
         {}},
    };
    for (const auto &c : cases) {
        receive(c.stanza);
        const auto got = delivered();
        if (c.title.isEmpty()) {
            EXPECT_TRUE(got.isEmpty()) << c.stanza.toStdString();
            continue;
        }
        // Fatal, since the checks below index the first entry.
        ASSERT_EQ(got.size(), 1) << c.stanza.toStdString();
        EXPECT_EQ(got[0].summary, c.title);
        EXPECT_TRUE(got[0].hasImage());
        EXPECT_EQ(got[0].actionKeys(), (QStringList{"default", "show", "inline-reply"})) << c.stanza.toStdString();
        // The cases share one fixture, so each removes its notification before the next begins.
        controller->removeChatMessageNotifications(c.jid);
    }
}

// Three messages in a row leave one notification with the third body; reading the chat removes it; with the switch
// off nothing is delivered.
TEST_F(ChatNotificationsTest, OneNotificationPerChatUntilRead)
{
    for (const char *body : {"one", "two", "three"})
        receive(message("bob@localhost/desk", "chat", QString::fromLatin1(body)));
    // This call mainly waits: after its marker all three messages have been handled, and the
    // server's shown list can be examined.
    EXPECT_FALSE(delivered().isEmpty());
    QList<NotificationServer::Notification> bobs;
    // The marker is a notification as well, so Bob's are picked out by title.
    for (const auto &n : server.shown())
        if (n.summary == QLatin1String("Message from bob"))
            bobs.append(n);
    ASSERT_EQ(bobs.size(), 1);
    EXPECT_EQ(bobs[0].body, QStringLiteral("three"));

    TVXChatViewController bob(&chat, QStringLiteral("bob@localhost"));
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(ChatConstants::DidReadChatMessagesNotification), &bob);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return server.closedByClient().contains(bobs[0].id); }));

    // The switch is turned off under a provider that is already running. The marker must still get
    // through, or the empty result below would prove nothing.
    settings.setValue(QString::fromLatin1(ChatConstants::ShowNewChatMessageNotificationKey), false);
    receive(message("bob@localhost/desk", "chat", "quiet"));
    EXPECT_TRUE(delivered().isEmpty());
}

} // namespace
