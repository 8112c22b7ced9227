// Files dropped on a conversation in the chat window with the X server's own pointer (XTest), against the loopback
// chat server: a file for a partner the roster shows at no resource (a contact who is offline, someone outside the
// roster who is online) rings the X server's bell and goes nowhere; a file for a contact who is online is offered to
// them. A file pasted into the conversation's field with the X server's keyboard is asked about first. A test program
// of its own, run on a virtual X server by ChatDropX11Test.
#include "ChatMessageBodyCache.h"
#include "ChatPeer.h"
#include "ChatStreamFixture.h"
#include "ColleagueKey.h"
#include "NotificationCenter.h"
#include "ProbeInput.h"
#include "TVXAlertWindow.h"
#include "TVXChatTextField.h"
#include "TVXChatView.h"
#include "TVXChatViewController.h"
#include "TVXChatWindow.h"
#include "TVXFunctionKeyController.h"
#include "XBellWatch.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryFile>
#include <QXmppRosterManager.h>
#include <QtTest/QTest>

#include <X11/keysym.h>

namespace {

auto *const prosody = ProsodyEnvironment::install({{"alice", "secret-alice"}, {"bob", "secret-bob"}, {"carol", "secret-carol"}});

class ChatDrop : public ChatStreamTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ProsodyEnvironment::server().addContacts(QStringLiteral("alice"), QStringLiteral("bob")));
        ChatStreamTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(input.openOrReport());
        ASSERT_TRUE(file.open());
        file.write("the plan");
        file.flush();
        NotificationCenter::defaultCenter()->addObserver(&observer, QString(), [this](const Notification &n) {
            if (n.name.startsWith(QLatin1String("TVXChatFileTransfer")))
                posted.append(n.name);
        });
        window = std::make_unique<TVXChatWindow>(chat.get(), &bodies);
        window->setGeometry(0, 0, 520, 420);
        source.setGeometry(600, 40, 160, 60);
        source.show();
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        window.reset();
        ChatStreamTest::TearDown();
    }
    // The conversation with bare in front in the chat window; its view, once shown.
    TVXChatView *showConversation(const QString &bare)
    {
        TVXChatViewController *conversation = chat->openChatForJID(bare, false, true);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()) || !TestSupport::waitUntil([&] {
                return window->currentView() && window->currentView() == window->viewOf(conversation);
            }))
            return nullptr;
        return window->currentView();
    }
    static QPoint centre(QWidget *widget) { return widget->mapToGlobal(widget->rect().center()); }

    ProbeInput input;
    QTemporaryFile file;
    ProbeDragSource source{QStringLiteral("plan.txt"), [this] {
                               auto *data = new QMimeData;
                               data->setUrls({QUrl::fromLocalFile(file.fileName())});
                               return data;
                           }};
    ChatMessageBodyCache bodies;
    std::unique_ptr<TVXChatWindow> window;
    QObject observer;
    QStringList posted;
};

} // namespace

TEST_F(ChatDrop, AFileForAPartnerAtNoResourceRingsTheBellAndGoesNowhere)
{
    ASSERT_TRUE(logIn());
    auto *roster = chat->stream()->findExtension<QXmppRosterManager>();
    ASSERT_TRUE(roster);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return roster->isRosterReceived(); }, 20000));
    XBellWatch bell;
    ASSERT_TRUE(bell.isOpen());

    const struct {
        const char *user;
        bool online;
        bool reachable; // the roster shows the partner at a resource
    } cases[] = {{"bob", false, false}, {"carol", true, false}, {"bob", true, true}};
    for (const auto &c : cases) {
        const QString bare = QString::fromLatin1(c.user) + QStringLiteral("@localhost");
        std::unique_ptr<Peer> partner;
        if (c.online) {
            partner = std::make_unique<Peer>(QStringLiteral("laptop"), QString::fromLatin1(c.user));
            ASSERT_TRUE(partner->connected()) << c.user;
        }
        ASSERT_TRUE(TestSupport::waitUntil([&] { return chat->availableResources(bare).isEmpty() != c.reachable; }, 20000))
            << c.user;
        TVXChatView *view = showConversation(bare);
        ASSERT_TRUE(view) << c.user;
        posted.clear();
        const int rings = bell.rings();
        input.drag(centre(&source), centre(view));
        if (c.reachable) {
            EXPECT_TRUE(TestSupport::waitUntil([&] { return !partner->incoming.isEmpty(); }, 20000)) << c.user;
            EXPECT_EQ(bell.rings(), rings) << c.user;
            continue;
        }
        EXPECT_TRUE(TestSupport::waitUntil([&] { return bell.rings() == rings + 1; })) << c.user;
        ASSERT_TRUE(TestSupport::drainMainQueue());
        EXPECT_TRUE(posted.isEmpty()) << c.user << ": " << posted.join(QLatin1Char(' ')).toStdString();
        if (partner) {
            EXPECT_TRUE(partner->incoming.isEmpty()) << c.user;
        }
    }
}

// A file on the clipboard pasted into the field of a conversation (Ctrl+V on the X server's keyboard) is asked about,
// naming the partner as the tab does: a key named "Robin M." ends the sentence with its own period.
TEST_F(ChatDrop, APastedFileIsAskedAboutNamingThePartnerAsTheTabDoes)
{
    TVXFunctionKeyController keys{static_cast<XMPPYXPModule *>(nullptr)};
    keys.functionKeysChanged({colleagueKey("fk1", "Robin M.", "bob@localhost")});
    chat->setFunctionKeyController(&keys);
    ASSERT_TRUE(logIn());
    TVXChatView *view = showConversation(QStringLiteral("bob@localhost"));
    ASSERT_TRUE(view);
    TVXChatViewController *conversation = chat->chatForJID(QStringLiteral("bob@localhost"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return conversation->title() == QLatin1String("Robin M."); }));
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(file.fileName())});
    QGuiApplication::clipboard()->setMimeData(data);

    TVXChatTextField *field = view->textField();
    ASSERT_TRUE(field);
    input.click(field);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return field->hasFocus(); }));
    input.tap(XK_Control_L, XK_v);
    TVXAlertWindow *ask = TestSupport::waitForSheet(nullptr);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text(), QStringLiteral("Do you want to send the pasted file?"));
    EXPECT_EQ(ask->informativeText().toStdString(), QStringLiteral("The file \u201C%1\u201D will be sent to Robin M.")
                                                        .arg(QFileInfo(file.fileName()).fileName())
                                                        .toStdString());
    ask->reject();
}
