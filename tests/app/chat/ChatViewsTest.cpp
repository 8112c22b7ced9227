// Body rendering, the message list's rows over a real archive file, and the bubbles as painted.
#include "ChatBubbleDelegate.h"
#include "ChatConstants.h"
#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "ChatMessagesViewController.h"
#include "ChatWindowDrops.h"
#include "TVXChatTextField.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TestSupport.h"

#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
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
        {QStringLiteral("call +49 30 1234567 now"), {QStringLiteral("+49 30 1234567")}, {QStringLiteral("tel:+49301234567")}},
        {QStringLiteral("ext 2002 is short"), {}, {}},
        {QStringLiteral("(030) 123-4567 or 0171/2345678"),
         {QStringLiteral("(030) 123-4567"), QStringLiteral("0171/2345678")},
         {QStringLiteral("tel:0301234567"), QStringLiteral("tel:01712345678")}},
        {QStringLiteral("javascript:alert(1) file:///etc/passwd"), {}, {}},
        {QStringLiteral("https://x.org/123456789"),
         {QStringLiteral("https://x.org/123456789")},
         {QStringLiteral("https://x.org/123456789")}},
    };
    for (const Case &c : cases) {
        const RenderedChatBody r = ChatBodyRendering::render(c.body, false);
        QStringList links, urls;
        for (const auto &link : r.links) {
            links.append(r.text.mid(link.start, link.length));
            urls.append(link.url.toString());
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

// Kinds, day starts (local midnight), runs and room colours by first appearance (the ninth sender takes the
// first colour again).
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
    };
    const Row rows[] = {{ChatMessagesModel::Incoming, true, true},
                        {ChatMessagesModel::Incoming, false, false},
                        {ChatMessagesModel::Outgoing, true, true},
                        {ChatMessagesModel::Typing, false, true}};
    for (int i = 0; i < 4; ++i) {
        const QModelIndex index = model.index(i);
        EXPECT_EQ(index.data(ChatMessagesModel::KindRole).toInt(), rows[i].kind) << i;
        EXPECT_EQ(index.data(ChatMessagesModel::StartsDayRole).toBool(), rows[i].startsDay) << i;
        EXPECT_EQ(index.data(ChatMessagesModel::StartsRunRole).toBool(), rows[i].startsRun) << i;
    }

    const QDateTime t(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
    for (int i = 0; i < 9; ++i)
        add(Room, QStringLiteral("from %1").arg(i), t.addSecs(i), false, QStringLiteral("groupchat"),
            Room + QStringLiteral("/Person %1 <p%1@localhost>").arg(i));
    add(Room, QStringLiteral("Person 1 joined the chat room."), t.addSecs(20), false,
        QString::fromLatin1(ChatConstants::InfoLineType), Room);
    ChatMessagesModel room(&storage, Me, Room);
    ASSERT_EQ(room.rowCount(), 10);
    QList<int> colours;
    for (int i = 0; i < 9; ++i)
        colours.append(room.index(i).data(ChatMessagesModel::SenderColorRole).toInt());
    EXPECT_EQ(colours, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
    EXPECT_EQ(room.index(3).data(ChatMessagesModel::SenderNameRole).toString(), QStringLiteral("Person 3"));
    EXPECT_EQ(room.index(9).data(ChatMessagesModel::KindRole).toInt(), ChatMessagesModel::InfoLine);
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
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    add(Peer, QStringLiteral("the newest"), t.addSecs(100), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return model.rowCount() == 61; }));
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return view.isPinnedToBottom() && view.indexAt(QPoint(10, view.viewport()->height() - 10)).row() == 60; }));
}

// The partner's bubble is grey on the left, the user's blue on the right; a day separator heads the first row.
TEST_F(ChatList, PaintsBubblesOnTheirSides)
{
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    add(Peer, QStringLiteral("incoming text"), t, false);
    add(Peer, QStringLiteral("outgoing text"), t.addSecs(5), true);
    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController view(&model, &bodies);
    view.resize(400, 240);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.viewport()->grab().toImage();
    const QRect first = view.visualRect(model.index(0));
    const QRect second = view.visualRect(model.index(1));
    EXPECT_GE(first.height(), ChatBubbleDelegate::SeparatorHeight + 20);
    auto hasColour = [&](const QRect &band, const QColor &colour) {
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    const int mid = view.viewport()->width() / 2;
    const QRect firstBubbles(first.left(), first.top() + ChatBubbleDelegate::SeparatorHeight, first.width(),
                             first.height() - ChatBubbleDelegate::SeparatorHeight);
    EXPECT_TRUE(hasColour(firstBubbles.adjusted(0, 0, -(first.width() - mid), 0), ChatBubbleDelegate::incomingColor()));
    EXPECT_FALSE(hasColour(firstBubbles, ChatBubbleDelegate::outgoingColor()));
    EXPECT_TRUE(hasColour(second.adjusted(mid, 0, 0, 0), ChatBubbleDelegate::outgoingColor()));
    EXPECT_FALSE(hasColour(second.adjusted(0, 0, -(second.width() - mid) - 40, 0), ChatBubbleDelegate::outgoingColor()));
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
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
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
