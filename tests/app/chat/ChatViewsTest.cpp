// Body rendering, the message list's rows over a real archive file, and the bubbles as painted.
#include "ChatBubbleDelegate.h"
#include "ChatColleaguesModel.h"
#include "ChatConstants.h"
#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "ChatMessagesViewController.h"
#include "ChatWindowDrops.h"
#include "ColleagueKey.h"
#include "NotificationCenter.h"
#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TVXChatFileTransfer.h"
#include "TVXChatFileTransferMessages.h"
#include "TVXChatStartView.h"
#include "TVXChatTextField.h"
#include "TVXChatView.h"
#include "TVXChatViewController.h"
#include "TVXChatWindow.h"
#include "TVXChatWindowController.h"
#include "TVXDesktopOpener.h"
#include "TVXFunctionKeyChatBubbleViewController.h"
#include "TVXFunctionKeyController.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXTabBarView.h"
#include "TVXTabStyle.h"
#include "TVXTheme.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QXmppClient.h>
#include <QXmppMessage.h>
#include <gtest/gtest.h>

namespace {

const QString Me = QStringLiteral("2001@localhost");
const QString Peer = QStringLiteral("2002@localhost");
const QString Room = QStringLiteral("r@chatrooms.localhost");

TEST(ChatBody, FindsLinksAndNumbers)
{
    struct Case {
        QString body;
        QStringList links; // text of each link, in order
        QStringList urls;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("see https://example.org/a?b=1."),
         {QStringLiteral("https://example.org/a?b=1")},
         {QStringLiteral("https://example.org/a?b=1")}},
        {QStringLiteral("www.example.org, then"),
         {QStringLiteral("www.example.org")},
         {QStringLiteral("http://www.example.org")}},
        // Numbers as written: what a URL host may not hold percent-encoded, nothing left out.
        {QStringLiteral("call +49 30 1234567 now"),
         {QStringLiteral("+49 30 1234567")},
         {QStringLiteral("tel:+49%2030%201234567")}},
        {QStringLiteral("call +49 (0)221 3456789"),
         {QStringLiteral("+49 (0)221 3456789")},
         {QStringLiteral("tel:+49%20(0)221%203456789")}},
        {QStringLiteral("ext 2002 is short"), {}, {}},
        {QStringLiteral("(030) 123-4567 or 0171/2345678"),
         {QStringLiteral("(030) 123-4567"), QStringLiteral("0171/2345678")},
         {QStringLiteral("tel:(030)%20123-4567"), QStringLiteral("tel:0171%2F2345678")}},
        {QStringLiteral("javascript:alert(1) file:///etc/passwd"), {}, {}},
        // Mail addresses as written, and a chat address (no top-level domain) left as it is.
        {QStringLiteral("write to anna.berg@example.com. Or 12345678@fax.example.org; 2002@localhost"),
         {QStringLiteral("anna.berg@example.com"), QStringLiteral("12345678@fax.example.org")},
         {QStringLiteral("mailto:anna.berg@example.com"), QStringLiteral("mailto:12345678@fax.example.org")}},
        {QStringLiteral("https://anna@example.org/x"),
         {QStringLiteral("https://anna@example.org/x")},
         {QStringLiteral("https://anna@example.org/x")}},
        {QStringLiteral("https://x.org/123456789"),
         {QStringLiteral("https://x.org/123456789")},
         {QStringLiteral("https://x.org/123456789")}},
    };
    for (const Case &c : cases) {
        const RenderedChatBody r = ChatBodyRendering::render(c.body, false);
        QStringList links, urls;
        for (const auto &link : r.links) {
            links.append(r.text.mid(link.start, link.length));
            urls.append(link.url.toString(QUrl::FullyEncoded));
        }
        EXPECT_EQ(links, c.links) << c.body.toStdString();
        EXPECT_EQ(urls, c.urls) << c.body.toStdString();
    }
}

TEST(ChatBody, ReplacesEmoticonsOutsideLinksAndEscapesMarkup)
{
    const RenderedChatBody r = ChatBodyRendering::render(QStringLiteral("hi :-) https://a.org/:-)/p <b>"), true);
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("hi \u263A https://a.org/:-)/p")));
    ASSERT_EQ(r.links.size(), 1);
    EXPECT_EQ(r.text.mid(r.links[0].start, r.links[0].length), QStringLiteral("https://a.org/:-)/p"));
    const QString html = r.toHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;b&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://a.org/:-)/p\"")));
    EXPECT_EQ(ChatBodyRendering::render(QStringLiteral(":-)"), false).text, QStringLiteral(":-)"));
}

// Bodies are rendered once per message; switching the emoticon setting renders every one again with it.
TEST(ChatBody, CacheRendersAgainWhenTheEmoticonSettingChanges)
{
    const QString key = QString::fromLatin1(ChatConstants::ReplaceEmoticonsKey);
    Settings::standard()->setValue(key, false);
    ChatMessageBodyCache cache;
    EXPECT_EQ(cache.body(1, QStringLiteral("hi :-)")).text, QStringLiteral("hi :-)"));
    EXPECT_EQ(cache.body(1, QStringLiteral("not read again")).text, QStringLiteral("hi :-)"));
    Settings::standard()->setValue(key, true);
    EXPECT_EQ(cache.size(), 0);
    EXPECT_EQ(cache.body(1, QStringLiteral("hi :-)")).text, QStringLiteral("hi \u263A"));
    Settings::standard()->setValue(key, false);
    EXPECT_EQ(cache.body(1, QStringLiteral("hi :-)")).text, QStringLiteral("hi :-)"));
    Settings::standard()->removeObject(key);
}

// The emoticon table is the program's "emoticons" property list: a dictionary of emoticon text to its replacement. A
// list that is no dictionary, or missing, gives no table; a replacement that holds its own key is left out.
TEST(ChatBody, EmoticonTableIsThePropertyList)
{
    const auto table = ChatBodyRendering::emoticons();
    EXPECT_TRUE(table.contains({QStringLiteral(":-)"), QStringLiteral("\u263A")}));
    EXPECT_TRUE(table.contains({QStringLiteral("<3"), QStringLiteral("\u2665")}));

    QTemporaryDir dir;
    const auto written = [&](const char *name, const QByteArray &content) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    };
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
    EXPECT_EQ(ChatBodyRendering::readEmoticons(
                  written("own.plist", head + "<dict><key>(y)</key><string>+1</string><key>:o</key><string>:o!</string>"
                                              "<key>n</key><integer>1</integer></dict></plist>")),
              (QList<QPair<QString, QString>>{{QStringLiteral("(y)"), QStringLiteral("+1")}}));
    EXPECT_TRUE(ChatBodyRendering::readEmoticons(written("array.plist", head + "<array/></plist>")).isEmpty());
    EXPECT_TRUE(ChatBodyRendering::readEmoticons(written("broken.plist", head + "<dict><key>")).isEmpty());
    EXPECT_TRUE(ChatBodyRendering::readEmoticons(dir.filePath(QStringLiteral("missing.plist"))).isEmpty());
}

// Shows a conversation's list at size; true once it is exposed.
bool shown(ChatMessagesViewController &view, QSize size)
{
    view.resize(size);
    view.show();
    return QTest::qWaitForWindowExposed(&view);
}

class ChatList : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TVXMessageArchivingCoreDataStorage storage{dir.filePath(QStringLiteral("a.sqlite"))};
    void SetUp() override { storage.setPersistent(true); }
    qint64 add(const QString &partner, const QString &body, const QDateTime &at, std::optional<bool> outgoing,
               const QString &type = QStringLiteral("chat"), const QString &from = {}, bool typing = false)
    {
        ArchivedChatMessage m;
        m.streamBareJidStr = Me;
        m.bareJidStr = partner;
        m.body = body;
        m.timestamp = at;
        m.outgoing = outgoing;
        m.type = type;
        m.from = from.isEmpty() ? partner : from;
        m.isComposing = typing;
        return storage.insert(m);
    }
};

// Kinds, day starts (local midnight), groups (a sender's messages of one day, the partner's typing with them) with
// their first and last rows, and room colours by first appearance among the other senders (the ninth takes the first
// colour again; the user's own messages take none).
TEST_F(ChatList, RowsHaveKindsDaysAndColours)
{
    const QDateTime beforeMidnight(QDate(2026, 12, 13), QTime(23, 59, 30), Qt::LocalTime);
    add(Peer, QStringLiteral("late"), beforeMidnight, false);
    add(Peer, QStringLiteral("later"), beforeMidnight.addSecs(10), false);
    add(Peer, QStringLiteral("after midnight"), beforeMidnight.addSecs(60), true);
    add(Peer, QString(), beforeMidnight.addSecs(70), std::nullopt, QStringLiteral("chat"), {}, true);
    ChatMessagesModel model(&storage, Me, Peer);
    ASSERT_EQ(model.rowCount(), 4);
    struct Row {
        ChatMessagesModel::Kind kind;
        bool startsDay;
        bool startsRun;
        bool endsRun;
    };
    const Row rows[] = {{ChatMessagesModel::Incoming, true, true, false},
                        {ChatMessagesModel::Incoming, false, false, true},
                        {ChatMessagesModel::Outgoing, true, true, true},
                        {ChatMessagesModel::Typing, false, true, true}};
    for (int i = 0; i < 4; ++i) {
        const QModelIndex index = model.index(i);
        EXPECT_EQ(index.data(ChatMessagesModel::KindRole).toInt(), rows[i].kind) << i;
        EXPECT_EQ(index.data(ChatMessagesModel::StartsDayRole).toBool(), rows[i].startsDay) << i;
        EXPECT_EQ(index.data(ChatMessagesModel::StartsRunRole).toBool(), rows[i].startsRun) << i;
        EXPECT_EQ(index.data(ChatMessagesModel::EndsRunRole).toBool(), rows[i].endsRun) << i;
    }
    // The partner typing after their message continues their group.
    add(Peer, QStringLiteral("next day"), beforeMidnight.addSecs(65), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.rowCount() == 5; }));
    EXPECT_FALSE(model.index(4).data(ChatMessagesModel::StartsRunRole).toBool());
    EXPECT_FALSE(model.index(3).data(ChatMessagesModel::EndsRunRole).toBool());

    const QDateTime t(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
    for (int i = 0; i < 9; ++i)
        add(Room, QStringLiteral("from %1").arg(i), t.addSecs(i), false, QStringLiteral("groupchat"),
            Room + QStringLiteral("/Person %1 <p%1@localhost>").arg(i));
    add(Room, QStringLiteral("Person 1 joined the chat room."), t.addSecs(20), false,
        QString::fromLatin1(ChatConstants::InfoLineType), Room);
    add(Room, QStringLiteral("mine"), t.addSecs(30), false, QStringLiteral("groupchat"),
        Room + QStringLiteral("/Me <2001@localhost>"));
    ChatMessagesModel room(&storage, Me, Room);
    ASSERT_EQ(room.rowCount(), 11);
    QList<int> colours;
    for (int i = 0; i < 9; ++i)
        colours.append(room.index(i).data(ChatMessagesModel::SenderColorRole).toInt());
    EXPECT_EQ(colours, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ChatBubbleDelegate::senderColor(8), ChatBubbleDelegate::senderColor(0));
    EXPECT_EQ(room.index(10).data(ChatMessagesModel::SenderColorRole).toInt(), -1);
    EXPECT_EQ(room.index(3).data(ChatMessagesModel::SenderNameRole).toString(), QStringLiteral("Person 3"));
    EXPECT_EQ(room.index(9).data(ChatMessagesModel::KindRole).toInt(), ChatMessagesModel::InfoLine);
    // An info line ends the group before it, and the next message starts one.
    EXPECT_TRUE(room.index(8).data(ChatMessagesModel::EndsRunRole).toBool());
    EXPECT_TRUE(room.index(10).data(ChatMessagesModel::StartsRunRole).toBool());
}

// New rows arrive 0.1 s after the archive's change, as inserted rows; the list stays at its bottom.
TEST_F(ChatList, FollowsTheArchivePinnedToTheBottom)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < 60; ++i)
        add(Peer, QStringLiteral("message %1 with some words to wrap across the bubble").arg(i), t.addSecs(i), i % 2 == 0);
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 300}));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    add(Peer, QStringLiteral("the newest"), t.addSecs(100), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.rowCount() == 61; }));
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return view.isPinnedToBottom() && view.indexAt(QPoint(10, view.viewport()->height() - 10)).row() == 60; }));
}

// A web link of a message goes to the desktop's opener, a file link nowhere; a link no browser took is told on the
// chat's window.
TEST_F(ChatList, AWebLinkNoBrowserTookIsTold)
{
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 300}));
    {
        TestSupport::XdgOpenStandIn opener(0);
        emit view.linkActivated(QStringLiteral("file:///etc/passwd"));
        emit view.linkActivated(QStringLiteral("https://example.com/a?b=c"));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !opener.opened().isEmpty(); }));
        EXPECT_EQ(opener.opened(), QStringLiteral("https://example.com/a?b=c"));
        EXPECT_FALSE(TestSupport::waitForSheet(nullptr, 300));
    }
    TestSupport::XdgOpenStandIn opener(3);
    emit view.linkActivated(QStringLiteral("https://example.com/"));
    TVXAlertWindow *alert = TestSupport::waitForSheet(nullptr);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), TVXDesktopOpener::pageNotOpenedError().description());
    alert->reject();
}

// A long conversation opens at its end with the newest page read and only the rows on screen measured; scrolled up it
// reads older pages by key down to the first message, holding at most MaxRows (and rendered bodies only of the rows
// it holds); back at the end it follows the archive again. A day that starts above the window still starts at its
// first message.
TEST_F(ChatList, LongConversationIsReadAndLaidOutAsItIsShown)
{
    constexpr int Messages = 3000;
    const QDateTime t(QDate(2026, 12, 10), QTime(9, 0), Qt::UTC);
    storage.transaction([&] {
        for (int i = 0; i < Messages; ++i)
            add(Peer, QStringLiteral("message %1").arg(i), t.addSecs(i * 60), i % 3 == 0);
    });
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 300}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.isPinnedToBottom() && view.measuredRows() > 0; }));
    EXPECT_EQ(model.rowCount(), ChatMessagesModel::PageSize);
    EXPECT_LE(view.measuredRows(), 40);
    const QModelIndex bottom = view.indexAt(QPoint(10, view.viewport()->height() - 10));
    EXPECT_EQ(bottom.data(ChatMessagesModel::BodyRole).toString(), QStringLiteral("message %1").arg(Messages - 1));
    // The window's first row continues a day that began earlier.
    EXPECT_FALSE(model.index(0).data(ChatMessagesModel::StartsDayRole).toBool());

    // Up to the first message, a stretch at a time; the rendered bodies are only those of rows the window holds.
    int most = 0;
    int bodiesBeyond = 0;
    for (int step = 0; step < 2000 && (model.canFetchOlder() || view.verticalScrollBar()->value() > 0); ++step) {
        view.scrollByPixels(-view.viewport()->height() * 4);
        TestSupport::drainMainQueue();
        most = std::max(most, model.rowCount());
        bodiesBeyond = std::max(bodiesBeyond, bodies.size() - model.rowCount());
    }
    EXPECT_FALSE(model.canFetchOlder());
    EXPECT_FALSE(view.isPinnedToBottom());
    EXPECT_LE(most, ChatMessagesModel::MaxRows);
    EXPECT_LE(bodiesBeyond, 0);
    // The rows of a conversation hold one copy of its account and partner.
    ASSERT_GE(model.rowCount(), 2);
    EXPECT_EQ(model.record(0)->streamBareJidStr.constData(), model.record(1)->streamBareJidStr.constData());
    EXPECT_EQ(model.record(0)->bareJidStr.constData(), model.record(1)->bareJidStr.constData());
    EXPECT_EQ(view.indexAt(QPoint(10, 10)).data(ChatMessagesModel::BodyRole).toString(), QStringLiteral("message 0"));
    EXPECT_TRUE(model.index(0).data(ChatMessagesModel::StartsDayRole).toBool());
    EXPECT_TRUE(model.canFetchNewer());

    // A message arriving meanwhile waits below; at the end it shows and the list follows again.
    add(Peer, QStringLiteral("the newest"), t.addSecs(Messages * 60), false);
    for (int step = 0; step < 2000 && !view.isPinnedToBottom(); ++step) {
        view.scrollByPixels(view.viewport()->height() * 4);
        TestSupport::drainMainQueue();
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return view.indexAt(QPoint(10, view.viewport()->height() - 10)).data(ChatMessagesModel::BodyRole).toString() ==
               QStringLiteral("the newest");
    }));
    add(Peer, QStringLiteral("and one more"), t.addSecs(Messages * 60 + 1), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return view.indexAt(QPoint(10, view.viewport()->height() - 10)).data(ChatMessagesModel::BodyRole).toString() ==
               QStringLiteral("and one more");
    }));
    EXPECT_TRUE(view.isPinnedToBottom());

    // Home and End jump to either end, each read as one page.
    const auto shownAt = [&](int y) { return view.indexAt(QPoint(10, y)).data(ChatMessagesModel::BodyRole).toString(); };
    QTest::keyClick(&view, Qt::Key_Home);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownAt(10) == QStringLiteral("message 0"); }));
    EXPECT_LE(model.rowCount(), ChatMessagesModel::PageSize);
    QTest::keyClick(&view, Qt::Key_End);
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return shownAt(view.viewport()->height() - 10) == QStringLiteral("and one more"); }));
    EXPECT_TRUE(view.isPinnedToBottom());
    EXPECT_LE(model.rowCount(), ChatMessagesModel::PageSize);
}

// Stepping up a page at a time through a long conversation, one pass of the event loop a step (as fast keys or a wheel
// do), shows every message: older pages read above the window never make a step pass rows over.
TEST_F(ChatList, PageStepsUpShowEveryMessage)
{
    constexpr int Messages = 3000;
    const QDateTime t(QDate(2026, 12, 10), QTime(9, 0), Qt::UTC);
    storage.transaction([&] {
        for (int i = 0; i < Messages; ++i)
            add(Peer,
                QStringLiteral("message %1%2")
                    .arg(i)
                    .arg(i % 5 == 0 ? QStringLiteral(" and a longer line that wraps") : QString()),
                t.addSecs(i * 60), i % 3 == 0);
    });
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 300}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.isPinnedToBottom() && view.measuredRows() > 0; }));
    QScrollBar *bar = view.verticalScrollBar();
    QSet<QString> seen;
    // The rows on screen: from the one at the top down.
    const auto look = [&] {
        const QRect viewport = view.viewport()->rect();
        for (int row = view.indexAt(QPoint(10, 0)).row(); row >= 0 && row < model.rowCount(); ++row) {
            if (!view.visualRect(model.index(row)).intersects(viewport))
                break;
            seen.insert(model.index(row).data(ChatMessagesModel::BodyRole).toString());
        }
    };
    look();
    int steps = 0;
    for (; steps < 5000 && (bar->value() > 0 || model.canFetchOlder()); ++steps) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCoreApplication::processEvents();
        look();
    }
    QStringList missed;
    for (int i = 0; i < Messages; ++i) {
        const QString body =
            QStringLiteral("message %1%2").arg(i).arg(i % 5 == 0 ? QStringLiteral(" and a longer line that wraps") : QString());
        if (!seen.contains(body))
            missed.append(QString::number(i));
    }
    EXPECT_TRUE(missed.isEmpty()) << missed.size() << " not shown: " << missed.mid(0, 40).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(view.indexAt(QPoint(10, 10)).data(ChatMessagesModel::BodyRole).toString(),
              QStringLiteral("message 0 and a longer line that wraps"));
}

// Rows older than the window's first that a sync adds inside it, and a typing record that comes and goes, keep the
// list in the archive's order; a closed window's list holds nothing and reads the newest page when it opens again.
TEST_F(ChatList, WindowFollowsChangesInsideItAndLetsGoWhenClosed)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < 10; ++i)
        add(Peer, QStringLiteral("live %1").arg(i), t.addSecs(i * 60), false);
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 300}));
    const auto bodiesShown = [&] {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row)
            out.append(model.index(row).data(ChatMessagesModel::KindRole).toInt() == ChatMessagesModel::Typing
                           ? QStringLiteral("<typing>")
                           : model.index(row).data(ChatMessagesModel::BodyRole).toString());
        return out;
    };
    add(Peer, QStringLiteral("synced"), t.addSecs(150), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.rowCount() == 11; }));
    EXPECT_EQ(bodiesShown().mid(2, 3), (QStringList{"live 2", "synced", "live 3"}));
    const qint64 typing = add(Peer, QString(), t.addSecs(900), std::nullopt, QStringLiteral("chat"), {}, true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.rowCount() == 12; }));
    EXPECT_EQ(bodiesShown().last(), QStringLiteral("<typing>"));
    storage.transaction([&] {
        QSqlQuery remove(storage.database());
        remove.prepare(QStringLiteral("DELETE FROM messages WHERE id = ?"));
        remove.addBindValue(typing);
        remove.exec();
    });
    add(Peer, QStringLiteral("after typing"), t.addSecs(960), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bodiesShown().last() == QStringLiteral("after typing"); }));
    EXPECT_EQ(model.rowCount(), 12);

    view.hide();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.isReleased(); }));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(bodies.size(), 0);
    add(Peer, QStringLiteral("while closed"), t.addSecs(1000), false);
    view.show();
    EXPECT_EQ(model.rowCount(), 13);
    EXPECT_EQ(bodiesShown().last(), QStringLiteral("while closed"));
    EXPECT_TRUE(view.isPinnedToBottom());
}

// A closed list hands back the pages its reads left in the archive connection's cache, besides its rows and the
// rendered bodies; shown again it reads the newest page.
TEST_F(ChatList, AClosedListLetsGoOfTheArchivePagesItRead)
{
    constexpr int Messages = 2000;
    const QDateTime t(QDate(2026, 12, 10), QTime(9, 0), Qt::UTC);
    storage.transaction([&] {
        for (int i = 0; i < Messages; ++i)
            add(Peer, QStringLiteral("message %1 ").arg(i).repeated(8), t.addSecs(i * 60), i % 3 == 0);
    });
    storage.releaseMemory(); // what the writes left
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 300}));
    for (int step = 0; step < 2000 && model.canFetchOlder(); ++step) {
        view.scrollByPixels(-view.viewport()->height() * 4);
        TestSupport::drainMainQueue();
    }
    ASSERT_FALSE(model.canFetchOlder());
    const qint64 read = storage.cacheUsed();
    ASSERT_GT(read, 0);
    EXPECT_GT(bodies.size(), 0);

    view.hide();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.isReleased(); }));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(bodies.size(), 0);
    EXPECT_LT(storage.cacheUsed(), read);
    EXPECT_TRUE(view.textEditor()->document()->isEmpty());

    view.show();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.isPinnedToBottom() && view.measuredRows() > 0; }));
    EXPECT_EQ(model.rowCount(), ChatMessagesModel::PageSize);
    EXPECT_EQ(view.indexAt(QPoint(10, view.viewport()->height() - 10)).data(ChatMessagesModel::BodyRole).toString(),
              QStringLiteral("message %1 ").arg(Messages - 1).repeated(8));
}

// A group of the partner and one of the user, both at the bubbles' left edge: each starts with a header band in its
// colour (the partner's the first occupant colour, the user's the palette's grey with a tail left of it) over its
// body (the partner's light, the user's darker); a day's date heads the first. A group of one measures its text as
// wide as the row less 93 points, a longer group less 137 (for the time beside the text).
TEST_F(ChatList, PaintsGroupsWithHeaderBands)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    add(Peer, QStringLiteral("incoming text"), t, false);
    add(Peer, QStringLiteral("outgoing text"), t.addSecs(5), true);
    add(Peer, QStringLiteral("outgoing again"), t.addSecs(9), true);
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 300}));
    const QImage image = view.viewport()->grab().toImage();
    const QRect first = view.visualRect(model.index(0));
    const QRect second = view.visualRect(model.index(1));
    const QRect third = view.visualRect(model.index(2));
    const int w = first.width();
    const auto count = [&](const QRect &band, const QColor &colour) {
        int n = 0;
        for (int y = std::max(0, band.top()); y <= std::min(image.height() - 1, band.bottom()); ++y)
            for (int x = std::max(0, band.left()); x <= std::min(image.width() - 1, band.right()); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    };
    const int top = first.top() + ChatBubbleDelegate::SeparatorHeight;
    EXPECT_EQ(first.height(), ChatBubbleDelegate::SeparatorHeight +
                                  view.bubbleDelegate()->textRect(view.optionFor(model.index(0)), model.index(0)).height() +
                                  ChatBubbleDelegate::FirstExtraHeight);
    // The header bands, from the bubbles' left edge.
    const QRect partnerBand(ChatBubbleDelegate::BubbleLeft + 30, top + ChatBubbleDelegate::HeaderTop + 2, w - 150, 10);
    EXPECT_GT(count(partnerBand, ChatBubbleDelegate::senderColor(0)), 200);
    const QRect ownBand(ChatBubbleDelegate::BubbleLeft + 30, second.top() + ChatBubbleDelegate::HeaderTop + 2, w - 150, 10);
    EXPECT_GT(count(ownBand, ChatBubbleDelegate::ownHeaderColor()), 200);
    // The bodies.
    EXPECT_GT(
        count(QRect(ChatBubbleDelegate::BubbleLeft, top + 28, 6, first.bottom() - top - 30), ChatBubbleDelegate::incomingColor()),
        20);
    EXPECT_GT(count(QRect(ChatBubbleDelegate::BubbleLeft, second.top() + 28, 6, second.bottom() - second.top() - 30),
                    ChatBubbleDelegate::outgoingColor()),
              20);
    EXPECT_GT(
        count(QRect(ChatBubbleDelegate::BubbleLeft, third.top() + 2, 6, third.height() - 4), ChatBubbleDelegate::outgoingColor()),
        20);
    // The tail left of the user's band only.
    EXPECT_EQ(image.pixelColor(ChatBubbleDelegate::BubbleLeft - 2, second.top() + ChatBubbleDelegate::HeaderTop + 10),
              ChatBubbleDelegate::ownHeaderColor());
    EXPECT_NE(image.pixelColor(ChatBubbleDelegate::BubbleLeft - 2, top + ChatBubbleDelegate::HeaderTop + 10),
              ChatBubbleDelegate::senderColor(0));
    // The further message of the user's group: a line in the header's colour above its body.
    EXPECT_GT(count(QRect(ChatBubbleDelegate::BubbleLeft, third.top(), w - 80, 1), ChatBubbleDelegate::ownHeaderColor()), 200);
    // Text widths.
    const auto textWidth = [&](int row) {
        return view.bubbleDelegate()->textRect(view.optionFor(model.index(row)), model.index(row)).width();
    };
    EXPECT_EQ(textWidth(0), w - ChatBubbleDelegate::SingleTextInset);
    EXPECT_EQ(textWidth(1), w - ChatBubbleDelegate::InlineTimeTextInset);
    EXPECT_EQ(textWidth(2), w - ChatBubbleDelegate::InlineTimeTextInset);
    EXPECT_EQ(third.height(), view.bubbleDelegate()->textRect(view.optionFor(model.index(2)), model.index(2)).height() +
                                  ChatBubbleDelegate::AdditionalExtraHeight);
}

// A message the server returned stands alone, between two of the partner's: a red band named "Error" over the words
// that it was not sent, in place of its text; the partner's messages around it start and end their own groups.
TEST_F(ChatList, AReturnedMessageStandsAloneAsAnError)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    add(Peer, QStringLiteral("before"), t, false);
    add(Peer, QStringLiteral("hello? ").repeated(60), t.addSecs(5), false, QStringLiteral("error"));
    add(Peer, QStringLiteral("after"), t.addSecs(9), false);
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 360}));
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(1).data(ChatMessagesModel::KindRole).toInt(), ChatMessagesModel::Error);
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(model.index(row).data(ChatMessagesModel::StartsRunRole).toBool()) << row;
        EXPECT_TRUE(model.index(row).data(ChatMessagesModel::EndsRunRole).toBool()) << row;
    }
    const QImage image = view.viewport()->grab().toImage();
    const QRect error = view.visualRect(model.index(1));
    int red = 0;
    for (int x = ChatBubbleDelegate::BubbleLeft + 30; x < ChatBubbleDelegate::BubbleLeft + 230; ++x)
        red += image.pixelColor(x, error.top() + ChatBubbleDelegate::HeaderTop + 2) == QColor(Qt::red);
    EXPECT_GT(red, 150);
    // One line of those words (a group of one measures its text as wide as the row less 93 points), not the body's many.
    const QFontMetrics fm(view.font());
    const QRect words =
        fm.boundingRect(QRect(0, 0, error.width() - ChatBubbleDelegate::SingleTextInset, 1 << 20),
                        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QStringLiteral("The message could not be sent."));
    EXPECT_EQ(error.height(), std::max(fm.height(), words.height()) + ChatBubbleDelegate::FirstExtraHeight);
}

// The transcript is a content area of the dark theme: its ground, the day's rule and the empty space below the last
// message in the theme's colours, the partners' names in the chat palette, the bubbles light as the theme has them.
TEST_F(ChatList, TranscriptFollowsTheTheme)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    add(Peer, QStringLiteral("incoming text"), t, false);
    add(Peer, QStringLiteral("outgoing text"), t.addSecs(5), true);
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 240}));
    const QImage image = view.viewport()->grab().toImage();
    const QRect first = view.visualRect(model.index(0));
    const QRect last = view.visualRect(model.index(1));
    // The day's rule 2 points above its row's bottom, and above it; below the last row.
    const int rule = first.top() + ChatBubbleDelegate::SeparatorHeight - 3;
    EXPECT_EQ(QColor(image.pixel(ChatBubbleDelegate::Margin + 4, rule)).name().toStdString(),
              tvx_windowBackgroundColor().name().toStdString());
    EXPECT_EQ(QColor(image.pixel(ChatBubbleDelegate::Margin + 4, first.top() + 2)).name().toStdString(),
              tvx_windowContentBackgroundColor().name().toStdString());
    EXPECT_EQ(QColor(image.pixel(view.viewport()->width() / 2, last.bottom() + 10)).name().toStdString(),
              tvx_windowContentBackgroundColor().name().toStdString());
    EXPECT_EQ(ChatBubbleDelegate::incomingColor().rgb(), tvx_grayColor(0.95).rgb());
    EXPECT_EQ(ChatBubbleDelegate::outgoingColor().rgb(), tvx_grayColor(0.6).rgb());
    EXPECT_EQ(ChatBubbleDelegate::senderColor(0), tvx_chatMessageColors().at(1));
    EXPECT_EQ(ChatBubbleDelegate::senderColor(7), tvx_chatMessageColors().at(8));
}

// In a room the user's own messages come back as the room's echo (archived as incoming, from the room under the
// user's nickname): they are the user's, with the grey header and its tail and the darker body; an occupant's are
// not, also one whose nickname only shares the user's name.
TEST_F(ChatList, OwnRoomMessagesAreDrawnAsTheUsers)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    const struct {
        QString resource;
        ChatMessagesModel::Kind kind;
    } cases[] = {
        {QStringLiteral("Robin <2001@localhost>"), ChatMessagesModel::Outgoing},
        {QStringLiteral("Kim <2002@localhost>"), ChatMessagesModel::Incoming},
        {QStringLiteral("<2001@LOCALHOST>"), ChatMessagesModel::Outgoing},
        {QStringLiteral("2001@localhost"), ChatMessagesModel::Outgoing},
        {QStringLiteral("2001"), ChatMessagesModel::Incoming},
        {QStringLiteral("Robin <2001@elsewhere>"), ChatMessagesModel::Incoming},
        {QString(), ChatMessagesModel::Incoming},
    };
    int minute = 0;
    for (const auto &c : cases) {
        add(Room, QStringLiteral("room text %1").arg(minute), t.addSecs(60 * minute), false, QStringLiteral("groupchat"),
            c.resource.isEmpty() ? Room : Room + QLatin1Char('/') + c.resource);
        ++minute;
    }
    ChatMessagesModel model(&storage, Me, Room);
    ASSERT_EQ(model.rowCount(), int(std::size(cases)));
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.index(row).data(ChatMessagesModel::KindRole).toInt(), cases[row].kind) << row;

    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 700}));
    const QImage image = view.viewport()->grab().toImage();
    auto count = [&](const QRect &band, const QColor &colour) {
        int n = 0;
        for (int y = std::max(0, band.top()); y <= std::min(image.height() - 1, band.bottom()); ++y)
            for (int x = std::max(0, band.left()); x <= std::min(image.width() - 1, band.right()); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    };
    for (int row = 0; row < 3; ++row) {
        QRect r = view.visualRect(model.index(row));
        if (row == 0)
            r.setTop(r.top() + ChatBubbleDelegate::SeparatorHeight);
        const bool own = cases[row].kind == ChatMessagesModel::Outgoing;
        const QPoint tail(ChatBubbleDelegate::BubbleLeft - 2, r.top() + ChatBubbleDelegate::HeaderTop + 10);
        EXPECT_EQ(image.pixelColor(tail) == ChatBubbleDelegate::ownHeaderColor(), own) << row;
        const QRect band(ChatBubbleDelegate::BubbleLeft + 30, r.top() + ChatBubbleDelegate::HeaderTop + 2, 200, 10);
        EXPECT_EQ(count(band, ChatBubbleDelegate::ownHeaderColor()) > 200, own) << row;
        const QRect body(ChatBubbleDelegate::BubbleLeft, r.top() + 28, 6, r.height() - 30);
        EXPECT_GT(count(body, own ? ChatBubbleDelegate::outgoingColor() : ChatBubbleDelegate::incomingColor()), 20) << row;
    }
}

// Return sends and clears, Shift+Return breaks the line; editing begins once and ends with the send.
TEST(ChatInput, ReturnSendsShiftReturnBreaks)
{
    TVXChatTextField field;
    field.show();
    QStringList sent;
    int began = 0, ended = 0;
    QObject::connect(&field, &TVXChatTextField::sendRequested, [&](const QString &t) { sent.append(t); });
    QObject::connect(&field, &TVXChatTextField::editingBegan, [&] { ++began; });
    QObject::connect(&field, &TVXChatTextField::editingEnded, [&] { ++ended; });
    QTest::keyClicks(&field, QStringLiteral("one"));
    QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&field, QStringLiteral("two"));
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClick(&field, Qt::Key_Return); // empty: nothing
    EXPECT_EQ(sent, QStringList{QStringLiteral("one\ntwo")});
    EXPECT_TRUE(field.toPlainText().isEmpty());
    EXPECT_EQ(began, 1);
    EXPECT_EQ(ended, 1);
}

// A paste of files never inserts text (even with text beside them) but offers the files; a paste of an image offers
// the image; where the conversation refuses both (a room, no stream) Paste is off for them and on for plain text.
TEST(ChatInput, PastedFilesAndImagesAreOfferedNotInserted)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile notes(path);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("minutes");
    }
    TVXChatTextField field;
    field.show();
    QList<QUrl> files;
    int images = 0;
    QObject::connect(&field, &TVXChatTextField::filesPasted, [&](const QList<QUrl> &f) { files = f; });
    QObject::connect(&field, &TVXChatTextField::imagesPasted, [&](const QList<QImage> &i) { images += int(i.size()); });
    const auto copy = [](const QList<QUrl> &urls, const QString &text, const QImage &image) {
        auto *data = new QMimeData;
        if (!urls.isEmpty())
            data->setUrls(urls);
        if (!text.isEmpty())
            data->setText(text);
        if (!image.isNull())
            data->setImageData(image);
        QApplication::clipboard()->setMimeData(data);
    };
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QList<QUrl> notes{QUrl::fromLocalFile(path)};

    for (const bool allowed : {false, true}) {
        field.setFilePasteAllowed(allowed);
        copy(notes, QStringLiteral("beside"), {});
        EXPECT_EQ(field.canPaste(), allowed);
        field.paste();
        copy({}, {}, picture);
        EXPECT_EQ(field.canPaste(), allowed);
        field.paste();
        copy({}, QStringLiteral("plain"), {});
        EXPECT_TRUE(field.canPaste());
    }
    EXPECT_EQ(files, notes);
    EXPECT_EQ(images, 1);
    EXPECT_TRUE(field.toPlainText().isEmpty());
    field.paste();
    EXPECT_EQ(field.toPlainText(), QStringLiteral("plain"));
}

// The field grows by a line as a second line is typed and shrinks again when it is deleted.
TEST(ChatInput, FieldGrowsAndShrinksLineByLine)
{
    TVXChatTextField field;
    field.resize(300, field.sizeHint().height());
    field.show();
    const int one = field.sizeHint().height();
    QTest::keyClicks(&field, QStringLiteral("one"));
    EXPECT_EQ(field.sizeHint().height(), one);
    QTest::keyClick(&field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&field, QStringLiteral("two"));
    EXPECT_EQ(field.sizeHint().height(), one + field.fontMetrics().lineSpacing());
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("one"));
    EXPECT_EQ(field.sizeHint().height(), one);
}

} // namespace

namespace {

// A key of a person starts a chat; one without chat address or of the user's own group is refused.
TEST(ChatDrops, FunctionKeysOfPeopleStartChats)
{
    const QVariantList groups{QVariantMap{{QStringLiteral("id"), QStringLiteral("g7")}}};
    struct Case {
        const char *keyID;
        const char *chatID;
        bool accepted;
    };
    const Case cases[] = {{"fk1", "robin@localhost", true},
                          {"fk2", "", false},
                          {"xg7", "sales@localhost", false},
                          {"fg70", "team@localhost", true},
                          {"", "x@localhost", false}};
    for (const Case &c : cases) {
        const auto target = ChatWindowDrops::targetForFunctionKey(QString::fromLatin1(c.keyID), QString::fromLatin1(c.chatID),
                                                                  QStringLiteral("Robin"), groups);
        EXPECT_EQ(target.has_value(), c.accepted) << c.keyID;
        if (target) {
            EXPECT_EQ(target->jabberID, QString::fromLatin1(c.chatID));
            EXPECT_EQ(target->title, QStringLiteral("Start Chat with Robin"));
        }
    }
}

} // namespace

namespace {

// One editor serves every row: it lies over the text of the message under the pointer, holds that text for
// selection, and goes away when the list scrolls.
TEST(ChatText, OneEditorFollowsThePointer)
{
    QTemporaryDir dir;
    TVXMessageArchivingCoreDataStorage storage(dir.filePath(QStringLiteral("a.sqlite")));
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    for (int i = 0; i < 40; ++i) {
        ArchivedChatMessage m;
        m.streamBareJidStr = Me;
        m.bareJidStr = Peer;
        m.body = QStringLiteral("line %1").arg(i);
        m.timestamp = t.addSecs(i);
        m.outgoing = i % 2 == 1;
        m.type = QStringLiteral("chat");
        storage.insert(m);
    }
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {400, 300}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return view.isPinnedToBottom(); }));
    for (int row : {39, 38}) {
        const QRect rect = view.visualRect(model.index(row));
        QStyleOptionViewItem option;
        option.rect = rect;
        option.font = view.font();
        QTest::mouseMove(view.viewport(), rect.center() + QPoint(0, rect.height() / 4));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return view.editorRow() == row; })) << row;
        EXPECT_TRUE(view.textEditor()->isVisible());
        EXPECT_EQ(view.textEditor()->toPlainText(), QStringLiteral("line %1").arg(row));
    }
    EXPECT_EQ(view.viewport()->findChildren<QTextBrowser *>().size(), 1);
    view.verticalScrollBar()->setValue(0);
    EXPECT_EQ(view.editorRow(), -1);
    EXPECT_FALSE(view.textEditor()->isVisible());
}

} // namespace

namespace {

// A call starts a chat with its other party when the call has a chat address; an unknown call or one without
// an address is refused.
TEST(ChatDrops, CallsWithAChatAddressStartChats)
{
    struct Case {
        std::optional<QVariantMap> call;
        QString jabberID; // empty: refused
        QString title;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}, {}},
        {QVariantMap{{YXPCallKeyCallerName, QStringLiteral("Robin")}}, {}, {}},
        {QVariantMap{{YXPCallKeyJabberID, QStringLiteral("  ")}, {YXPCallKeyCallerName, QStringLiteral("Robin")}}, {}, {}},
        {QVariantMap{{YXPCallKeyJabberID, QStringLiteral("robin@localhost")}, {YXPCallKeyCallerName, QStringLiteral("Robin")}},
         QStringLiteral("robin@localhost"), QStringLiteral("Start Chat with Robin")},
        {QVariantMap{{YXPCallKeyJabberID, QStringLiteral("kim@localhost")},
                     {YXPCallKeyCaller, true},
                     {YXPCallKeyCallerName, QStringLiteral("Me")},
                     {YXPCallKeyCalledName, QStringLiteral("Kim")}},
         QStringLiteral("kim@localhost"), QStringLiteral("Start Chat with Kim")},
    };
    for (const Case &c : cases) {
        const auto target = ChatWindowDrops::targetForCall(c.call);
        EXPECT_EQ(target.has_value(), !c.jabberID.isEmpty()) << c.jabberID.toStdString();
        if (target) {
            EXPECT_EQ(target->jabberID, c.jabberID);
            EXPECT_EQ(target->title, c.title);
        }
    }
}

// The partner's first row of a run shows their function key, stamped by the one chat-bubble tile; a partner
// without a key, and the user's own rows, show none.
TEST_F(ChatList, PartnersKeyIsStampedLeftOfTheBubble)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    add(Peer, QStringLiteral("incoming text"), t, false);
    add(Peer, QStringLiteral("more incoming"), t.addSecs(2), false);
    add(Peer, QStringLiteral("outgoing text"), t.addSecs(5), true);
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    const YXIFunctionKeyRef key = YXIFunctionKey::make();
    key->setName(QStringLiteral("Peer"));
    key->setChatID(Peer);
    key->setType(YXPFunctionKeyTypeBusyLampField);
    key->setState(YXPFunctionKeyStateUnavailable);
    bool withKey = true;
    QStringList asked;
    view.bubbleDelegate()->setFunctionKeyLookup([&](const QString &jid) {
        asked.append(jid);
        return withKey ? key : YXIFunctionKeyRef();
    });
    ASSERT_TRUE(shown(view, {400, 260}));
    EXPECT_EQ(model.index(0).data(ChatMessagesModel::SenderJidRole).toString(), Peer);

    const QRect first = view.visualRect(model.index(0));
    const QRect tile(first.left() + ChatBubbleDelegate::Margin,
                     first.top() + ChatBubbleDelegate::SeparatorHeight + ChatBubbleDelegate::HeaderTop,
                     ChatBubbleDelegate::AvatarWidth, ChatBubbleDelegate::AvatarHeight);
    QImage expected(tile.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(view.viewport()->palette().color(QPalette::Base));
    {
        TVXFunctionKeyChatBubbleViewController stamp;
        QPainter painter(&expected);
        stamp.paint(painter, QRect(QPoint(), tile.size()), key);
    }
    auto differing = [](const QImage &a, const QImage &b) {
        int count = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                count += a.pixelColor(x, y) != b.pixelColor(x, y);
        return count;
    };
    const QImage blank = [&] {
        QImage image(tile.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(view.viewport()->palette().color(QPalette::Base));
        return image;
    }();
    ASSERT_GT(differing(expected, blank), tile.width() * tile.height() / 10); // the tile draws something
    const QImage drawn = view.viewport()->grab(tile).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_LT(differing(drawn, expected), tile.width() * tile.height() / 50);
    EXPECT_EQ(view.viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 1); // the editor only
    EXPECT_TRUE(asked.contains(Peer));

    // The second row of the run has no key; the user's row never asks.
    const QRect second = view.visualRect(model.index(1));
    const QRect secondTile(second.left() + ChatBubbleDelegate::Margin, second.top(), ChatBubbleDelegate::AvatarWidth,
                           std::min(second.height(), ChatBubbleDelegate::AvatarHeight));
    const QImage secondDrawn = view.viewport()->grab(secondTile).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(differing(secondDrawn, blank.copy(QRect(QPoint(), secondTile.size()))), 0);

    // The row names the partner as the key does (as their tab); a key without a name, or none, leaves the user part.
    EXPECT_EQ(view.bubbleDelegate()->senderName(model.index(0)), QStringLiteral("Peer"));
    key->setName(QString());
    EXPECT_EQ(view.bubbleDelegate()->senderName(model.index(0)), QStringLiteral("2002"));
    key->setName(QStringLiteral("Peer"));

    withKey = false;
    const QImage none = view.viewport()->grab(tile).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(differing(none, blank), 0);
    EXPECT_EQ(view.bubbleDelegate()->senderName(model.index(0)), QStringLiteral("2002"));
}

} // namespace

namespace {

class ChatWindowTabs : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.conf"))};
    TVXMessageArchivingCoreDataStorage storage{dir.filePath(QStringLiteral("archive.sqlite"))};
    ChatMessageBodyCache bodies;
    TVXChatWindowController controller{&settings, &storage};
    TVXChatWindow window{&controller, &bodies};

    void SetUp() override
    {
        window.resize(600, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget *closeButton(int index) const { return window.tabBar()->tabBar()->tabButton(index, QTabBar::LeftSide); }
};

// The tabs share the bar (at least 80 points each), carry the conversation's icon and its unread badge, offer
// their close button only under the pointer, and the bar has no add button; more tabs than fit go to the
// overflow list.
TEST_F(ChatWindowTabs, TabsShareTheBarWithBadgesAndHoverCloseButtons)
{
    TVXTabBarView *bar = window.tabBar();
    EXPECT_EQ(bar->styleName(), TVXTabStyle::name());
    EXPECT_FALSE(bar->sizesButtonsToFit());
    EXPECT_EQ(bar->buttonMinWidth(), 80);
    EXPECT_EQ(bar->buttonOptimumWidth(), 10000);
    EXPECT_EQ(bar->buttonMaxWidth(), 10000);
    controller.openChatForJID(QStringLiteral("ann@localhost"), false, true);
    TVXChatViewController *bob = controller.openChatForJID(QStringLiteral("bob@localhost"), true, false);
    controller.openChatForJID(QStringLiteral("cy@localhost"), false, false);
    ASSERT_EQ(bar->count(), 3);
    ASSERT_NE(bob, nullptr);
    const int bobTab = bar->indexOfTabWithIdentifier(QVariant::fromValue(bob));
    ASSERT_GE(bobTab, 0);

    QTabBar *tabs = bar->tabBar();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return tabs->tabRect(2).right() >= tabs->width() - 3; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(tabs->tabRect(i).width(), 80) << i;
        EXPECT_LE(std::abs(tabs->tabRect(i).width() - tabs->tabRect(0).width()), 1) << i;
        EXPECT_FALSE(tabs->tabIcon(i).isNull()) << i;
        EXPECT_FALSE(closeButton(i) && closeButton(i)->isVisible()) << i;
    }
    EXPECT_TRUE(bar->addButton()->isHidden());
    EXPECT_FALSE(bar->overflowButton()->isVisible());

    // The badge: bob's unread message, on red.
    EXPECT_TRUE(bar->showsObjectCount(bobTab));
    EXPECT_EQ(bar->objectCount(bobTab), 1u);
    EXPECT_EQ(bar->objectCountColor(bobTab), QColor::fromRgbF(1, 0, 0, 0.8));
    const QImage image = tabs->grab().toImage();
    auto reddish = [&](const QRect &rect) {
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.red() > 150 && c.green() < 90 && c.blue() < 90;
            }
        return count;
    };
    EXPECT_GT(reddish(tabs->tabRect(bobTab)), 20);
    for (int i = 0; i < 3; ++i)
        if (i != bobTab) {
            EXPECT_EQ(reddish(tabs->tabRect(i)), 0) << i;
        }

    // Hovering a tab shows its close button alone; leaving hides it.
    QTest::mouseMove(tabs, tabs->tabRect(1).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closeButton(1) && closeButton(1)->isVisible(); }));
    EXPECT_FALSE(closeButton(0)->isVisible());
    EXPECT_FALSE(closeButton(2)->isVisible());
    QTest::mouseMove(tabs, tabs->tabRect(2).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closeButton(2)->isVisible() && !closeButton(1)->isVisible(); }));

    // A hovered room's tab shows its close button beside its status icon, not over it.
    TVXChatViewController *room = controller.openChatForJID(QStringLiteral("r7@chatrooms.localhost"), false, false);
    const int roomTab = bar->indexOfTabWithIdentifier(QVariant::fromValue(room));
    ASSERT_GE(roomTab, 0);
    QTest::mouseMove(tabs, tabs->tabRect(roomTab).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closeButton(roomTab) && closeButton(roomTab)->isVisible(); }));
    const QRect tab = tabs->tabRect(roomTab);
    const QRect icon(tab.left() + TVXTabStyle::IconLeft, tab.center().y() - TVXTabStyle::IconSize / 2 + 1, TVXTabStyle::IconSize,
                     TVXTabStyle::IconSize);
    const QRect close = closeButton(roomTab)->geometry();
    EXPECT_TRUE(tab.contains(close)) << close.x() << "," << close.y();
    EXPECT_FALSE(close.intersects(icon)) << close.x() << "+" << close.width() << " against " << icon.x();
    EXPECT_FALSE(tabs->tabIcon(roomTab).isNull());

    // Ten tabs do not fit 600 points at 80 each: the overflow button lists them.
    for (int i = 0; i < 6; ++i)
        controller.openChatForJID(QStringLiteral("p%1@localhost").arg(i), false, false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return bar->overflowButton()->isVisible(); }));
}

// The chat's display name of an address is the roster's nickname, else the user part: a function key does not name
// it (notifications, the file question and the history use it). The tab alone shows the partner's key name.
TEST(ChatNames, AddressesAreNamedByTheRosterOrTheUserPartAndTabsByTheKey)
{
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.conf"))};
    TVXMessageArchivingCoreDataStorage storage{dir.filePath(QStringLiteral("archive.sqlite"))};
    TVXFunctionKeyController keys{static_cast<XMPPYXPModule *>(nullptr)};
    TVXChatWindowController controller{&settings, &storage};
    controller.setFunctionKeyController(&keys);
    keys.functionKeysChanged({colleagueKey("fk1", "Robin Miller", "robin@localhost"), colleagueKey("fk2", "", "sam@localhost")});
    const QList<QPair<QString, QString>> cases{{"robin@localhost", "robin"},  {"robin@localhost/desk", "robin"},
                                               {"Robin@LOCALHOST", "robin"},  {"sam@localhost", "sam"},
                                               {"kim@localhost/desk", "kim"}, {"localhost", "localhost"}};
    for (const auto &[jid, name] : cases)
        EXPECT_EQ(controller.nameForJID(jid), name) << jid.toStdString();
    TVXChatViewController *robin = controller.openChatForJID(QStringLiteral("robin@localhost"), false, true);
    ASSERT_TRUE(robin);
    EXPECT_EQ(robin->title(), QStringLiteral("Robin Miller"));
    TVXChatViewController *sam = controller.openChatForJID(QStringLiteral("sam@localhost"), false, true);
    ASSERT_TRUE(sam);
    EXPECT_EQ(sam->title(), QStringLiteral("sam"));
}

// With no conversation the window says how to start one and lists the colleagues on the function keys (by name,
// with their presence; not a key without a chat address): a click starts the chat with them; closing the last tab
// brings the hint back.
TEST(ChatWindowStart, NoConversationOffersTheColleagues)
{
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.conf"))};
    TVXMessageArchivingCoreDataStorage storage{dir.filePath(QStringLiteral("archive.sqlite"))};
    ChatMessageBodyCache bodies;
    TVXFunctionKeyController keys{static_cast<XMPPYXPModule *>(nullptr)};
    TVXChatWindowController controller{&settings, &storage};
    controller.setFunctionKeyController(&keys);
    keys.functionKeysChanged({colleagueKey("fk1", "Robin Miller", "robin@localhost", "AWAY"),
                              colleagueKey("fk2", "Night switch", "", ""),
                              colleagueKey("fk3", "Kim Novak", "kim@localhost", "AVAILABLE")});
    TVXChatWindow window{&controller, &bodies};
    window.resize(520, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    TVXChatStartView *start = window.startView();
    ASSERT_TRUE(start);
    EXPECT_TRUE(start->isVisible());
    EXPECT_FALSE(window.tabBar()->isVisible());
    EXPECT_TRUE(start->hintText().contains(QStringLiteral("click a colleague"))) << start->hintText().toStdString();
    EXPECT_TRUE(start->hintText().contains(QStringLiteral("drag a function key or a call")));
    QListView *list = start->colleaguesView();
    ASSERT_EQ(list->model()->rowCount(), 2);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("Kim Novak"));
    EXPECT_EQ(list->model()->index(1, 0).data().toString(), QStringLiteral("Robin Miller"));
    EXPECT_EQ(list->model()->index(1, 0).data(ChatColleaguesModel::JIDRole).toString(), QStringLiteral("robin@localhost"));
    EXPECT_FALSE(list->model()->index(1, 0).data(Qt::DecorationRole).value<QIcon>().isNull());

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    ASSERT_EQ(controller.chats().size(), 1);
    EXPECT_EQ(controller.selectedChat(), controller.chatForJID(QStringLiteral("robin@localhost")));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return window.tabBar()->isVisible() && !start->isVisible(); }));
    EXPECT_EQ(window.currentView(), window.viewOf(controller.selectedChat()));

    controller.closeChat(controller.selectedChat());
    EXPECT_TRUE(TestSupport::waitUntil([&] { return start->isVisible() && !window.tabBar()->isVisible(); }));
}

// A received message asks for attention on the chat window while it shows, else on another window of the program
// that shows, else nowhere.
TEST(ChatWindowStart, AttentionGoesToAWindowThatShows)
{
    QWidget chatWindow, bar, hidden;
    EXPECT_EQ(TVXChatWindow::attentionWindow(&chatWindow), nullptr);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(TVXChatWindow::attentionWindow(&chatWindow), &bar);
    EXPECT_EQ(TVXChatWindow::attentionWindow(nullptr), &bar);
    chatWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chatWindow));
    EXPECT_EQ(TVXChatWindow::attentionWindow(&chatWindow), &chatWindow);
}

// A question about a file put up while the window shows stands over it, below its tabs, no wider than the window,
// its text wrapped within.
TEST_F(ChatWindowTabs, AFileQuestionStandsOverTheWindowNoWiderThanIt)
{
    window.resize(400, 500);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return window.width() == 400; }));
    auto *question =
        new TVXAlertWindow({QStringLiteral("Kim Novak is sending file \u201CQuarterly figures of the northern region.xlsx\u201D"),
                            QStringLiteral("Do you want to accept this file?"),
                            {QStringLiteral("Accept File"), QStringLiteral("Reject File")}});
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
    emit controller.fileTransfer()->questionShown(question);
    const QRect chat(window.mapToGlobal(QPoint(0, 0)), window.size());
    const int belowTabs = window.tabBar()->mapToGlobal(QPoint(0, window.tabBar()->height())).y();
    const auto inside = [&] {
        const QRect frame = question->frameGeometry();
        return frame.left() >= chat.left() && frame.right() <= chat.right() && frame.top() >= belowTabs &&
               frame.bottom() <= chat.bottom();
    };
    EXPECT_TRUE(TestSupport::waitUntil(inside))
        << question->frameGeometry().x() << "," << question->frameGeometry().y() << " " << question->frameGeometry().width()
        << "x" << question->frameGeometry().height() << " in " << chat.x() << "," << chat.y() << " " << chat.width() << "x"
        << chat.height();
    question->reject();
}

// The only tab can be closed; closing it removes the conversation.
// A question or sheet over the key chat window keeps it key: a message shown in the selected tab behind it is not
// unread, and once the question is answered the window has the keyboard again. A window of something else does not.
TEST_F(ChatWindowTabs, AQuestionOverTheKeyWindowKeepsTheOpenTabRead)
{
    TVXChatViewController *peer = controller.openChatForJID(QStringLiteral("peer@localhost"), false, true);
    ASSERT_TRUE(peer);
    const auto message = [&](const QString &body) {
        QXmppMessage m(QStringLiteral("peer@localhost/desk"), QStringLiteral("2001@localhost"), body);
        m.setType(QXmppMessage::Chat);
        controller.messageReceived(m);
    };
    const auto keyIs = [&](QWidget *active) {
        return TestSupport::waitUntil([&] { return QApplication::activeWindow() == active; });
    };
    window.activateWindow();
    ASSERT_TRUE(keyIs(&window));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return controller.isWindowActive(); }));

    // A sheet of the window.
    auto *sheet = new TVXAlertWindow({QStringLiteral("Send file?"), QString(), {QStringLiteral("Send")}});
    TVXAlertWindow::beginSheet(sheet, &window);
    sheet->activateWindow();
    ASSERT_TRUE(keyIs(sheet));
    EXPECT_TRUE(controller.isWindowActive());
    message(QStringLiteral("behind the sheet"));
    EXPECT_EQ(peer->objectCount(), 0);
    sheet->buttons().first()->click();
    ASSERT_TRUE(keyIs(&window));
    EXPECT_TRUE(controller.isWindowActive());

    // A question of the chat's, a window of its own, put up while the window is key.
    auto *question = new TVXAlertWindow({QStringLiteral("Kim is sending file"), QString(), {QStringLiteral("Accept")}});
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->show();
    emit controller.fileTransfer()->questionShown(question);
    question->activateWindow();
    ASSERT_TRUE(keyIs(question));
    EXPECT_TRUE(controller.isWindowActive());
    message(QStringLiteral("behind the question"));
    EXPECT_EQ(peer->objectCount(), 0);
    question->buttons().first()->click();
    ASSERT_TRUE(keyIs(&window));

    // Another window: the chat is not key, and a message is unread.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(keyIs(&other));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !controller.isWindowActive(); }));
    message(QStringLiteral("elsewhere"));
    EXPECT_EQ(peer->objectCount(), 1);
}

TEST_F(ChatWindowTabs, TheOnlyTabCanBeClosed)
{
    TVXChatViewController *ann = controller.openChatForJID(QStringLiteral("ann@localhost"), false, true);
    TVXTabBarView *bar = window.tabBar();
    ASSERT_EQ(bar->count(), 1);
    QTabBar *tabs = bar->tabBar();
    QTest::mouseMove(tabs, tabs->tabRect(0).center());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return closeButton(0) && closeButton(0)->isVisible(); }));
    QTest::mouseClick(closeButton(0), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return bar->count() == 0 && controller.chats().isEmpty(); }));
    EXPECT_EQ(controller.chatForJID(QStringLiteral("ann@localhost")), nullptr);
    Q_UNUSED(ann);
}

// A closed window's conversations hold no rows, the tabs that were not shown too; shown again, each list reads its
// newest page as it shows.
TEST_F(ChatWindowTabs, AClosedWindowsTabsHoldNoRows)
{
    controller.stream()->configuration().setJid(QStringLiteral("me@localhost/desk"));
    const QDateTime t = controller.now().addSecs(-600);
    const QStringList partners{QStringLiteral("ann@localhost"), QStringLiteral("bob@localhost")};
    for (int i = 0; i < 6; ++i) {
        ArchivedChatMessage m;
        m.streamBareJidStr = controller.archiveBareJid();
        m.bareJidStr = partners[i % 2];
        m.from = m.bareJidStr;
        m.body = QStringLiteral("to %1: %2").arg(m.bareJidStr).arg(i);
        m.timestamp = t.addSecs(i);
        m.outgoing = false;
        m.type = QStringLiteral("chat");
        ASSERT_GT(storage.insert(m), 0);
    }
    TVXChatViewController *ann = controller.openChatForJID(partners[0], false, true);
    TVXChatViewController *bob = controller.openChatForJID(partners[1], false, true);
    controller.selectChat(ann);
    ChatMessagesModel *annRows = window.viewOf(ann)->messagesModel();
    ChatMessagesModel *bobRows = window.viewOf(bob)->messagesModel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return annRows->rowCount() == 3 && bobRows->rowCount() == 3; }));

    // Bob's tab went out of sight while the window showed: its list keeps its rows.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_FALSE(bobRows->isReleased());
    window.hide();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return annRows->isReleased() && bobRows->isReleased(); }));
    EXPECT_EQ(annRows->rowCount(), 0);
    EXPECT_EQ(bobRows->rowCount(), 0);
    EXPECT_EQ(bodies.size(), 0);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return annRows->rowCount() == 3; }));
    EXPECT_EQ(annRows->index(2).data(ChatMessagesModel::BodyRole).toString(), QStringLiteral("to ann@localhost: 4"));
    controller.selectChat(bob);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return bobRows->rowCount() == 3; }));
    EXPECT_EQ(bobRows->index(2).data(ChatMessagesModel::BodyRole).toString(), QStringLiteral("to bob@localhost: 5"));
}

// Reading a tab with unread messages posts the did-read notification for its conversation once; a tab with
// nothing unread posts nothing.
TEST_F(ChatWindowTabs, ReadingATabPostsDidReadOnce)
{
    QList<QObject *> read;
    QObject owner;
    NotificationCenter::defaultCenter()->addObserver(&owner, QString::fromLatin1(ChatConstants::DidReadChatMessagesNotification),
                                                     [&](const Notification &n) { read.append(n.object); });
    TVXChatViewController *ann = controller.openChatForJID(QStringLiteral("ann@localhost"), false, true);
    TVXChatViewController *bob = controller.openChatForJID(QStringLiteral("bob@localhost"), true, false);
    ASSERT_EQ(controller.newMessagesCount(), 1);
    controller.selectChat(ann);
    EXPECT_TRUE(read.isEmpty());
    controller.selectChat(bob); // one of several tabs: read at once
    EXPECT_EQ(read, QList<QObject *>{bob});
    EXPECT_EQ(controller.newMessagesCount(), 0);
    EXPECT_FALSE(window.tabBar()->showsObjectCount(window.tabBar()->indexOfTabWithIdentifier(QVariant::fromValue(bob))));
    controller.selectChat(ann);
    controller.selectChat(bob);
    EXPECT_EQ(read.size(), 1);
}

} // namespace

// A room occupant's key: by the JID in the nickname, else by the nickname as the JID's local part; a sender nothing
// can be worked out for gets the empty placeholder key, never the lookup.
TEST_F(ChatList, RoomOccupantsKeysFollowTheirNicknames)
{
    const QString room = QStringLiteral("r1@chatrooms.localhost");
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    const struct {
        QString resource;
        QString keyJID; // empty: the placeholder
    } cases[] = {
        {QStringLiteral("Kim Novak <kim@localhost>"), QStringLiteral("kim@localhost")},
        {QStringLiteral("<kim@localhost/desk>"), QStringLiteral("kim@localhost")},
        {QStringLiteral("kim@localhost"), QStringLiteral("kim@localhost")},
        {QStringLiteral("2002"), QStringLiteral("2002@")},
        {QStringLiteral("Kim <localhost>"), QStringLiteral("Kim@")},
        {QString(), QString()},
    };
    int minute = 0;
    for (const auto &c : cases)
        add(room, QStringLiteral("hello"), t.addSecs(60 * minute++), false, QStringLiteral("groupchat"),
            room + QLatin1Char('/') + c.resource);
    ChatMessagesModel model(&storage, Me, room);
    ChatMessageBodyCache bodies;
    ChatBubbleDelegate delegate(&bodies);
    QStringList asked;
    const YXIFunctionKeyRef found = YXIFunctionKey::make();
    delegate.setFunctionKeyLookup([&](const QString &jid) {
        asked.append(jid);
        return found;
    });
    ASSERT_EQ(model.rowCount(), int(std::size(cases)));
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto &c = cases[row];
        EXPECT_EQ(model.index(row).data(ChatMessagesModel::SenderJidRole).toString(), c.keyJID) << c.resource.toStdString();
        asked.clear();
        const YXIFunctionKeyRef key = delegate.functionKeyFor(model.index(row));
        ASSERT_TRUE(key) << c.resource.toStdString();
        if (c.keyJID.isEmpty()) {
            EXPECT_TRUE(asked.isEmpty());
            EXPECT_NE(key, found);
            EXPECT_EQ(key->type(), YXPFunctionKeyTypeBusyLampField);
            EXPECT_TRUE(key->name().isEmpty());
        } else {
            EXPECT_EQ(asked, QStringList{c.keyJID});
            EXPECT_EQ(key, found);
        }
    }
}

// File-transfer records in the list: the title, a thumbnail of at most 128 pixels (an icon for other files, none
// after an error), the name with the reveal button; no text editor over them; a double-click on the picture
// previews the file in the program, a second request closes the preview.
TEST_F(ChatList, FileTransferRecordsShowTheirFile)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    QImage plan(300, 200, QImage::Format_RGB32);
    plan.fill(Qt::darkCyan);
    const QString planPath = dir.filePath(QStringLiteral("plan.png"));
    ASSERT_TRUE(plan.save(planPath));
    QImage badge(20, 10, QImage::Format_RGB32);
    badge.fill(Qt::darkRed);
    const QString badgePath = dir.filePath(QStringLiteral("badge.png"));
    ASSERT_TRUE(badge.save(badgePath));
    const QString notesPath = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile notes(notesPath);
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("minutes");
    }
    const struct {
        ChatFileTransferRecord record;
        bool outgoing;
        QSize picture; // invalid: none
    } rows[] = {
        {{QStringLiteral("File received"), QStringLiteral("plan.png"), QUrl::fromLocalFile(planPath), std::nullopt},
         false,
         QSize(128, 85)},
        {{QStringLiteral("File sent"), QStringLiteral("notes.txt"), QUrl::fromLocalFile(notesPath), std::nullopt},
         true,
         QSize(ChatBubbleDelegate::IconSize, ChatBubbleDelegate::IconSize)},
        {{QStringLiteral("File transfer rejected"), QStringLiteral("notes.txt"), QUrl::fromLocalFile(notesPath), 403},
         true,
         QSize()},
        {{QStringLiteral("File transfer failed"), QStringLiteral("big.iso"), std::nullopt, 410}, false, QSize()},
        // A picture smaller than a thumbnail keeps its size.
        {{QStringLiteral("File received"), QStringLiteral("badge.png"), QUrl::fromLocalFile(badgePath), std::nullopt},
         false,
         QSize(20, 10)},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        ArchivedChatMessage m;
        m.streamBareJidStr = Me;
        m.bareJidStr = Peer;
        m.body = rows[i].record.event;
        m.timestamp = t.addSecs(i * 60);
        m.outgoing = rows[i].outgoing;
        m.type = QStringLiteral("x-tolvanex-filetransfer");
        m.from = rows[i].outgoing ? QString() : Peer + QStringLiteral("/desk");
        m.stanza = rows[i].record.toXml(m.from, rows[i].outgoing ? Peer : QString());
        ASSERT_GT(storage.insert(m), 0);
    }
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    ASSERT_TRUE(shown(view, {420, 600}));
    ChatBubbleDelegate *delegate = view.bubbleDelegate();
    ASSERT_EQ(model.rowCount(), int(std::size(rows)));
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i);
        const auto record = ChatBubbleDelegate::fileTransferRecord(index);
        ASSERT_TRUE(record) << i;
        EXPECT_EQ(record->fileName, rows[i].record.fileName);
        QStyleOptionViewItem option;
        option.initFrom(view.viewport());
        option.rect = view.visualRect(index);
        EXPECT_TRUE(delegate->textRect(option, index).isNull()) << i;
        const QRect picture = delegate->fileTransferPartRect(option, index, ChatBubbleDelegate::FileTransferPart::picture);
        EXPECT_EQ(picture.isNull() ? QSize() : picture.size(), rows[i].picture) << i;
        const QRect reveal = delegate->fileTransferPartRect(option, index, ChatBubbleDelegate::FileTransferPart::reveal);
        EXPECT_EQ(reveal.isNull(), !rows[i].record.fileURL) << i;
        if (!reveal.isNull()) {
            EXPECT_EQ(delegate->fileTransferPartAt(option, index, reveal.center()), ChatBubbleDelegate::FileTransferPart::reveal);
        }
        EXPECT_TRUE(option.rect.contains(picture.isNull() ? option.rect : picture)) << i;
    }
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.rect = view.visualRect(model.index(0));
    const QRect picture = delegate->fileTransferPartRect(option, model.index(0), ChatBubbleDelegate::FileTransferPart::picture);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, picture.center());
    // The double-click ends with the button up, as a person's does (later tests hover).
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, picture.center());
    ASSERT_TRUE(view.previewWindow());
    EXPECT_EQ(view.previewWindow()->objectName(), QStringLiteral("chatFilePreview"));
    EXPECT_EQ(view.previewWindow()->windowTitle(), QStringLiteral("plan.png"));
    view.previewFile(QUrl::fromLocalFile(planPath));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_FALSE(view.previewWindow());

    // The reveal button is drawn stronger while it is held down, and as before once the button is let go elsewhere.
    option.rect = view.visualRect(model.index(1));
    const QRect reveal = delegate->fileTransferPartRect(option, model.index(1), ChatBubbleDelegate::FileTransferPart::reveal);
    const QImage idle = view.viewport()->grab(reveal).toImage();
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, reveal.center());
    const QImage pressed = view.viewport()->grab(reveal).toImage();
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, option.rect.topLeft() + QPoint(2, 2));
    const QImage released = view.viewport()->grab(reveal).toImage();
    // Darker strokes on the light bubble: the pressed button's darkest pixel is darker than the idle one's.
    auto darkest = [](const QImage &image) {
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    EXPECT_LT(darkest(pressed), darkest(idle));
    EXPECT_EQ(released, idle);
}
