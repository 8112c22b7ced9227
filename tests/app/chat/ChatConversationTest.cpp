// A conversation with the telephone server behind it: its tab follows the partner's function key, and a key or a
// call dropped on it adds the person (a new room from a chat, an invitation in a room). The loopback server, the
// simulator, the chat stream as the test account, real views offscreen.
#include "CallController.h"
#include "CallServices.h"
#include "ChatConstants.h"
#include "ConnectionTestFixture.h"
#include "ProsodyEnvironment.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXCallInfo.h"
#include "TVXChatView.h"
#include "TVXChatViewController.h"
#include "TVXChatWindowController.h"
#include "TVXDragAndDrop.h"
#include "TVXFunctionKeyController.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppLogger.h>
#include <QXmppUtils.h>

namespace {

const QString StateEvent = QStringLiteral("yxp.v30.events.functionKey.receiveFunctionKeyState");

QMimeData *dragOf(const char *type, const QString &value)
{
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(type), value.toUtf8());
    return data;
}

class ChatConversation : public ConnectionTest {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TVXMessageArchivingCoreDataStorage> storage;
    std::unique_ptr<TVXFunctionKeyController> keys;
    NoSoftphone softphone;
    std::unique_ptr<CallController> calls;
    std::unique_ptr<TVXChatWindowController> chat;
    QStringList sent;

    void SetUp() override
    {
        ConnectionTest::SetUp();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        settings->setValue(QString::fromLatin1(ChatConstants::UserNameKey), QString::fromLatin1(User));
        settings->setValue(QString::fromLatin1(ChatConstants::ServerNameKey), QString::fromLatin1(ProsodyServer::Domain));
        settings->setValue(QString::fromLatin1(ChatConstants::ServerPortKey), ProsodyEnvironment::server().ports().c2s);
        storage = std::make_unique<TVXMessageArchivingCoreDataStorage>(dir.filePath(QStringLiteral("archive.sqlite")));
        keys = std::make_unique<TVXFunctionKeyController>(manager.get());
        calls = std::make_unique<CallController>(manager->YXPModule(), &softphone);
        ServiceRegistry::setCallController(calls.get());
        chat = std::make_unique<TVXChatWindowController>(settings.get(), storage.get());
        chat->setFunctionKeyController(keys.get());
        // What the chat stream writes to the server, as written.
        chat->stream()->logger()->setLoggingType(QXmppLogger::SignalLogging);
        QObject::connect(chat->stream()->logger(), &QXmppLogger::message, chat.get(),
                         [this](QXmppLogger::MessageType type, const QString &text) {
                             if (type == QXmppLogger::SentMessage)
                                 sent.append(text);
                         });
    }
    void TearDown() override
    {
        chat.reset();
        ServiceRegistry::setCallController(nullptr);
        calls.reset();
        keys.reset();
        ConnectionTest::TearDown();
    }
    bool connectedWithKeys()
    {
        return loginAndWait().isFulfilled() && TestSupport::waitUntil([&] {
                   return keys->functionKeys().size() == PbxModel::sampleFunctionKeys().size() && !keys->isLoading();
               });
    }
    bool chatLoggedIn()
    {
        chat->connect();
        return TestSupport::waitUntil([&] { return chat->isAuthenticated(); }, 20000);
    }
    bool wrote(const QString &part)
    {
        return TestSupport::waitUntil(
            [&] { return std::any_of(sent.begin(), sent.end(), [&](const QString &s) { return s.contains(part); }); }, 20000);
    }
};

} // namespace

// The tab shows the partner's key name and chat presence from the server's search, follows the key's changes, and
// turns grey when the server connection ends; a partner without a key keeps the user part.
TEST_F(ChatConversation, TitleAndIconFollowThePartnersFunctionKey)
{
    TVXChatViewController *kim = chat->openChatForJID(QStringLiteral("kim@localhost"), false, true);
    TVXChatViewController *nobody = chat->openChatForJID(QStringLiteral("nobody@localhost"), false, false);
    EXPECT_EQ(kim->title(), "kim");
    EXPECT_EQ(kim->icon(), "icon_bubble_grey");

    ASSERT_TRUE(connectedWithKeys());
    ASSERT_TRUE(chatLoggedIn());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return kim->title() == QStringLiteral("Kim Novak"); }));
    EXPECT_EQ(kim->icon(), "icon_bubble_dnd");
    EXPECT_EQ(kim->functionKeyForJID(kim->JID())->ID(), "fk6");

    QVariantMap record;
    for (const QVariant &k : PbxModel::sampleFunctionKeys())
        if (k.toMap().value(YXPFunctionKeyKeyID) == QStringLiteral("fk6"))
            record = k.toMap();
    record.insert(YXPFunctionKeyKeyName, QStringLiteral("Kim N."));
    record.insert(YXPFunctionKeyKeyUserState, PbxModel::userStateRecord(YXPTelephonyStateAvailable, YXPChatPresenceAway));
    // The server's state changes (later searches find it so) and it tells the clients.
    for (QVariant &k : sim->model().functionKeys)
        if (k.toMap().value(YXPFunctionKeyKeyID) == QStringLiteral("fk6"))
            k = record;
    sim->broadcastEvent(StateEvent, record);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return kim->icon() == QStringLiteral("icon_bubble_away"); }));
    EXPECT_EQ(kim->title(), "Kim N.");
    EXPECT_EQ(nobody->title(), "nobody");
    EXPECT_EQ(nobody->icon(), "icon_bubble_grey");

    manager->logout();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return kim->icon() == QStringLiteral("icon_bubble_grey"); }));
}

TEST(ChatConversationImages, ChatPresenceChoosesTheTabIcon)
{
    const QList<QPair<QString, QString>> cases{{YXPChatPresenceAvailable, "icon_bubble_available"},
                                               {YXPChatPresenceFreeForChat, "icon_bubble_available"},
                                               {YXPChatPresenceAway, "icon_bubble_away"},
                                               {YXPChatPresenceExtendedAway, "icon_bubble_away"},
                                               {YXPChatPresenceDoNotDisturb, "icon_bubble_dnd"},
                                               {YXPChatPresenceUnavailable, "icon_bubble_grey"},
                                               {QString(), "icon_bubble_grey"},
                                               {QStringLiteral("SOMETHING"), "icon_bubble_grey"}};
    for (const auto &[presence, image] : cases)
        EXPECT_EQ(TVXChatViewController::chatStatusImageName(presence), image) << presence.toStdString();
}

// Keys of people and calls with a chat address are taken; the rest is refused before anything shows. A key dropped
// on a chat opens a new room that invites the partner and the person; a call dropped on that room invites its caller.
TEST_F(ChatConversation, DroppedKeyOrCallAddsThePerson)
{
    ASSERT_TRUE(connectedWithKeys());
    TVXChatViewController *kim = chat->openChatForJID(QStringLiteral("kim@localhost"), false, true);
    TVXChatView view(chat.get(), kim, nullptr);
    view.resize(400, 300);
    std::unique_ptr<QMimeData> robinKey(dragOf(TVXFunctionKeyIDPasteboardType, QStringLiteral("fk1")));
    // Not yet authenticated on the chat stream: refused.
    EXPECT_EQ(kim->draggingEntered(robinKey.get(), Qt::CopyAction), Qt::IgnoreAction);
    ASSERT_TRUE(chatLoggedIn());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return kim->title() == QStringLiteral("Kim Novak"); }));

    const QString ringing = sim->scriptIncomingCall(QStringLiteral("2003"), {QStringLiteral("SIP/2001")}, true);
    sim->scriptCall(ringing, [](PbxCall &call) { call.jabberID = QStringLiteral("sam@localhost"); });
    const QString anonymous = sim->scriptIncomingCall(QStringLiteral("0301234567"), {QStringLiteral("SIP/2001")});
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return calls->call(ringing) && !TVXCallInfoJabberID(*calls->call(ringing)).isEmpty() && calls->call(anonymous); }));
    const QString samName = TVXCallInfoRemoteName(*calls->call(ringing));

    struct Case {
        const char *type;
        QString value;
        std::optional<QString> jid;
    };
    const QList<Case> cases{
        {TVXFunctionKeyIDPasteboardType, QStringLiteral("fk1"), QStringLiteral("robin@localhost")},
        {TVXFunctionKeyIDPasteboardType, QStringLiteral("fk2"), std::nullopt},  // no person
        {TVXFunctionKeyIDPasteboardType, QStringLiteral("fk7"), std::nullopt},  // no chat address
        {TVXFunctionKeyIDPasteboardType, QStringLiteral("fk99"), std::nullopt}, // unknown
        {TVXCallIDPasteboardType, ringing, QStringLiteral("sam@localhost")},
        {TVXCallIDPasteboardType, anonymous, std::nullopt},
        {TVXCallIDPasteboardType, QStringLiteral("no-such-call"), std::nullopt},
        {"text/plain", QStringLiteral("fk1"), std::nullopt},
    };
    for (const Case &c : cases) {
        std::unique_ptr<QMimeData> data(dragOf(c.type, c.value));
        const auto person = kim->droppedPerson(data.get());
        EXPECT_EQ(person ? std::optional<QString>(person->jabberID) : std::nullopt, c.jid) << c.value.toStdString();
        EXPECT_EQ(kim->draggingEntered(data.get(), Qt::CopyAction), c.jid ? Qt::CopyAction : Qt::IgnoreAction);
    }

    // The view shows the highlight with the conversation's words while a key hovers.
    EXPECT_EQ(TVXDropTarget::of(&view)->draggingEntered(robinKey.get(), Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(view.highlightView()->title(), "Start Group Chat with Kim Novak and Robin Miller");
    EXPECT_FALSE(view.highlightView()->isHidden());
    TVXDropTarget::of(&view)->draggingExited();
    EXPECT_TRUE(view.highlightView()->isHidden());

    ASSERT_TRUE(TVXDropTarget::of(&view)->performDragOperation(robinKey.get()));
    TVXChatViewController *room = chat->selectedChat();
    ASSERT_TRUE(room && room->isMUC());
    EXPECT_NE(room, kim);
    EXPECT_TRUE(room->isSelectedTab());
    EXPECT_FALSE(kim->isSelectedTab());
    EXPECT_TRUE(room->JID().endsWith(QStringLiteral("@chatrooms.localhost")));

    // A call dropped on the room before it is joined is invited with the others once it is.
    std::unique_ptr<QMimeData> samCall(dragOf(TVXCallIDPasteboardType, ringing));
    EXPECT_EQ(room->draggingEntered(samCall.get(), Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(room->highlightTitle(), QStringLiteral("Add %1 to Group Chat").arg(samName));
    ASSERT_FALSE(room->room() && room->room()->isJoined());
    ASSERT_TRUE(room->performDragOperation(samCall.get()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return room->room() && room->room()->isJoined(); }, 20000));
    for (const char *person : {"kim", "robin", "sam"})
        EXPECT_TRUE(wrote(QStringLiteral("<invite to=\"%1@localhost\"><reason>Please join my chat room</reason>").arg(person)))
            << person;

    // In the joined room a dropped key invites its person at once; no new tab opens.
    sent.clear();
    const int tabs = chat->chats().size();
    ASSERT_TRUE(room->performDragOperation(robinKey.get()));
    EXPECT_TRUE(wrote(QStringLiteral("<invite to=\"robin@localhost\"><reason>Please join my chat room</reason>")));
    EXPECT_EQ(chat->chats().size(), tabs);
}
