// The chat history window over a real SQLite archive (its list of partners and days, the filters, the selection,
// live updates) and the Chat preferences pane (sounds, the delete-archive question), as widgets under the offscreen
// platform.
#include "ChatConstants.h"
#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "ChatPreferences.h"
#include "ConnectionManager.h"
#include "Settings.h"
#include "TVXAlertSound.h"
#include "TVXAlertWindow.h"
#include "TVXChatHistoryWindow.h"
#include "TVXChatHistoryWindowController.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXPlayPauseButton.h"
#include "TVXUIEnvironment.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QXmppClient.h>
#include <QXmppRosterManager.h>
#include <ctime>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <utility>

namespace {

const QString Me = QStringLiteral("2001@localhost");
const QString Anna = QStringLiteral("anna@localhost");
const QString Tom = QStringLiteral("tom@localhost");
const QString Room = QStringLiteral("team@chatrooms.localhost");

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

class ChatHistory : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.conf"))};
    TVXMessageArchivingCoreDataStorage storage{dir.filePath(QStringLiteral("archive.sqlite"))};
    std::unique_ptr<TVXChatWindowController> chat;
    std::unique_ptr<TVXChatHistoryWindowController> history;

    void SetUp() override
    {
        storage.setPersistent(true);
        chat = std::make_unique<TVXChatWindowController>(&settings, &storage);
        chat->stream()->configuration().setUser(QStringLiteral("2001"));
        chat->stream()->configuration().setDomain(QStringLiteral("localhost"));
        history = std::make_unique<TVXChatHistoryWindowController>(&storage, chat.get());
    }
    void add(const QString &partner, const QString &body, const QDateTime &when, bool outgoing = false, const QString &from = {},
             const QString &account = Me)
    {
        ArchivedChatMessage m;
        m.streamBareJidStr = account;
        m.bareJidStr = partner;
        m.body = body;
        m.timestamp = when.toUTC();
        m.outgoing = outgoing;
        const bool room = partner == Room;
        m.type = room ? QStringLiteral("groupchat") : QStringLiteral("chat");
        m.from = from.isEmpty() ? partner : Room + QStringLiteral("/") + from;
        storage.insert(m);
    }
    // The history reads in the background: its entries once the last read is done.
    static bool settled(const TVXChatHistoryWindowController &controller)
    {
        return TestSupport::waitUntil([&] { return !controller.isFetching(); });
    }
    bool fetched()
    {
        history->fetch();
        return settled(*history);
    }
    QStringList entries() const
    {
        QStringList out;
        for (const auto &e : history->listModel()->entries())
            out.append(e.date.toLocalTime().toString(QStringLiteral("d hh:mm ")) + e.JID + QStringLiteral(" ") + e.participants);
        return out;
    }
};

// The days are the local days of the zone the program runs in, across its summer time: messages on either side of
// local midnight are two days, and a day of 23 or 25 hours is one.
TEST_F(ChatHistory, DaysAreLocalDaysAcrossSummerTime)
{
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    struct Restore {
        QByteArray zone;
        ~Restore()
        {
            if (zone.isNull())
                qunsetenv("TZ");
            else
                qputenv("TZ", zone);
            tzset();
        }
    } restore{zone};
    // UTC times: 22:59 and 23:01 on 28 March are 23:59 (winter) and 00:01 (the 29th, summer starts at 02:00 that day)
    // in Berlin; the 29th lasts 23 hours, to 21:59 UTC.
    const auto utc = [](int day, int hour, int minute) { return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC); };
    add(Anna, QStringLiteral("before midnight"), utc(28, 22, 59));
    add(Anna, QStringLiteral("after midnight"), utc(28, 23, 1));
    add(Anna, QStringLiteral("late on the short day"), utc(29, 21, 59));
    add(Anna, QStringLiteral("the next day"), utc(29, 22, 1));
    ASSERT_TRUE(fetched());
    QStringList days;
    for (const auto &e : history->listModel()->entries())
        days.append(e.date.toLocalTime().toString(QStringLiteral("d.M. hh:mm")));
    EXPECT_EQ(days, (QStringList{QStringLiteral("28.3. 23:59"), QStringLiteral("29.3. 00:01"), QStringLiteral("30.3. 00:01")}));
}

// One entry per partner and day, dated by its first message, in the order of the first messages; a room's entry
// lists the other senders of the day once each (a name inside a listed one is not added), never the user.
TEST_F(ChatHistory, EntriesArePartnersOrRoomsPerDay)
{
    add(Anna, QStringLiteral("a"), at(10, 9));
    add(Anna, QStringLiteral("b"), at(10, 15), true);
    add(Anna, QStringLiteral("c"), at(11, 8));
    add(Room, QStringLiteral("mine"), at(11, 7), true, QStringLiteral("Me <2001@localhost>"));
    add(Room, QStringLiteral("hi"), at(11, 9), false, QStringLiteral("Anna Berg <annaberg@localhost>"));
    add(Room, QStringLiteral("yo"), at(11, 10), false, QStringLiteral("Tom <tom@localhost>"));
    add(Room, QStringLiteral("again"), at(11, 11), false, QStringLiteral("Anna Berg <annaberg@localhost>"));
    add(Room, QStringLiteral("short"), at(11, 12), false, QStringLiteral("Ann <ann@localhost>"));
    add(Room, QStringLiteral("only mine"), at(12, 7), true, QStringLiteral("Me <2001@localhost>"));
    ASSERT_TRUE(fetched());
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("10 09:00 anna@localhost anna"), QStringLiteral("11 08:00 anna@localhost anna"),
                           QStringLiteral("11 09:00 team@chatrooms.localhost annaberg, tom")}));
    // As listed: a room reads as a group chat, not as a chat with its first writer.
    const auto listed = [&](int row) { return history->listModel()->index(row, 0).data().toString(); };
    EXPECT_EQ(listed(1), QStringLiteral("anna"));
    EXPECT_EQ(listed(2), QStringLiteral("Group Chat: annaberg, tom"));
}

// The filters, alone and together: partner (with the rooms they wrote in), text ignoring case and diacritics with
// "%" and "_" taken literally, the from day from its midnight, the to day whole; the selection shows that day.
TEST_F(ChatHistory, FiltersNarrowTheEntries)
{
    add(Anna, QStringLiteral("Grüße von Müller"), at(10, 9));
    add(Anna, QStringLiteral("50% off"), at(12, 23, 59));
    add(Tom, QStringLiteral("5000 off"), at(13, 0, 0));
    add(Tom, QStringLiteral("a_b"), at(13, 1));
    add(Tom, QStringLiteral("axb"), at(14, 1));
    add(Room, QStringLiteral("tom here"), at(11, 9), false, QStringLiteral("Tom <tom@localhost>"));
    ASSERT_TRUE(fetched());
    ASSERT_EQ(history->listModel()->entries().size(), 5);

    const struct {
        QString partner;
        QString search;
        QDate from;
        QDate to;
        QStringList jidsAndDays;
    } cases[] = {
        {Tom, {}, {}, {}, {"11 team@chatrooms.localhost", "13 tom@localhost", "14 tom@localhost"}},
        {{}, QStringLiteral("MULLER"), {}, {}, {"10 anna@localhost"}},
        {{}, QStringLiteral("50%"), {}, {}, {"12 anna@localhost"}},
        {{}, QStringLiteral("a_b"), {}, {}, {"13 tom@localhost"}},
        {{}, {}, QDate(2026, 3, 12), QDate(2026, 3, 12), {"12 anna@localhost"}},
        {{}, {}, QDate(2026, 3, 13), {}, {"13 tom@localhost", "14 tom@localhost"}},
        {{}, {}, {}, QDate(2026, 3, 10), {"10 anna@localhost"}},
        {Tom, QStringLiteral("OFF"), QDate(2026, 3, 12), {}, {"13 tom@localhost"}},
    };
    for (const auto &c : cases) {
        history->setPartnerJID(c.partner);
        history->setSearchText(c.search);
        history->setFromDate(c.from);
        history->setToDate(c.to);
        ASSERT_TRUE(settled(*history));
        QStringList got;
        for (const auto &e : history->listModel()->entries())
            got.append(QString::number(e.date.toLocalTime().date().day()) + QStringLiteral(" ") + e.JID);
        EXPECT_EQ(got, c.jidsAndDays) << c.partner.toStdString() << " " << c.search.toStdString();
    }

    // The selected entry's partner and day in the message list.
    history->setPartnerJID({});
    history->setSearchText({});
    history->setFromDate({});
    history->setToDate({});
    ASSERT_TRUE(settled(*history));
    history->selectEntry(0);
    EXPECT_EQ(history->messagesModel()->bareJid(), Anna);
    EXPECT_EQ(history->messagesModel()->rowCount(), 1);
    EXPECT_EQ(history->messagesModel()->data(history->messagesModel()->index(0), ChatMessagesModel::BodyRole).toString(),
              QStringLiteral("Grüße von Müller"));
    history->selectEntry(-1);
    EXPECT_EQ(history->messagesModel()->rowCount(), 0);
}

// The partner pop-up: "All", then the partners and the senders of rooms by name; a burst of archive writes is one
// fetch; the window's fields drive the filters.
TEST_F(ChatHistory, WindowFollowsTheArchiveAndItsFields)
{
    add(Anna, QStringLiteral("x"), at(10, 9));
    add(Room, QStringLiteral("y"), at(10, 9, 30), false, QStringLiteral("Tom <tom@localhost>"));
    ASSERT_TRUE(fetched());
    QStringList titles;
    for (const auto &p : history->partners())
        titles.append(p.title);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("All"), QStringLiteral("anna"), QStringLiteral("tom")}));

    ChatMessageBodyCache bodies;
    TVXChatHistoryWindow window(history.get(), &bodies);
    window.show();
    const int fetches = history->fetchCount();
    for (int i = 0; i < 50; ++i)
        add(Tom, QStringLiteral("burst %1").arg(i), at(15, 9, i));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return history->fetchCount() > fetches; }));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(history->fetchCount(), fetches + 1);
    ASSERT_TRUE(settled(*history));
    EXPECT_EQ(window.listView()->model()->rowCount(), 3);

    window.searchField()->setText(QStringLiteral("BURST 4"));
    ASSERT_TRUE(settled(*history));
    EXPECT_EQ(window.listView()->model()->rowCount(), 1);
    window.searchField()->clear();
    window.pickDate(true);
    ASSERT_TRUE(window.datePickerPopover()->isVisible());
    window.datePickerPopover()->datePicker()->setSelectedDate(QDate(2026, 3, 15));
    emit window.datePickerPopover()->datePicker()->clicked(QDate(2026, 3, 15));
    EXPECT_FALSE(window.datePickerPopover()->isVisible());
    EXPECT_EQ(history->fromDate(), QDate(2026, 3, 15));
    EXPECT_FALSE(window.fromDateField()->text().isEmpty());
    ASSERT_TRUE(settled(*history));
    EXPECT_EQ(window.listView()->model()->rowCount(), 1);
    window.pickDate(true);
    window.datePickerPopover()->findChild<QPushButton *>(QStringLiteral("clearDate"))->click();
    EXPECT_FALSE(history->fromDate().isValid());
    EXPECT_TRUE(window.fromDateField()->text().isEmpty());
    ASSERT_TRUE(settled(*history));
    EXPECT_EQ(window.listView()->model()->rowCount(), 3);

    // A click on a row shows its day.
    window.listView()->selectRow(2);
    EXPECT_EQ(history->messagesModel()->bareJid(), Tom);
    EXPECT_EQ(history->messagesModel()->rowCount(), 50);
}

// A read of the archive that fails leaves the list as it was.
TEST_F(ChatHistory, AFailedReadKeepsTheList)
{
    add(Anna, QStringLiteral("x"), at(10, 9));
    ASSERT_TRUE(fetched());
    ASSERT_EQ(history->listModel()->rowCount(), 1);
    QSqlQuery query(storage.database());
    ASSERT_TRUE(query.exec(QStringLiteral("ALTER TABLE messages RENAME TO gone")));
    ASSERT_TRUE(fetched());
    EXPECT_EQ(history->listModel()->rowCount(), 1);
    ASSERT_TRUE(query.exec(QStringLiteral("ALTER TABLE gone RENAME TO messages")));
    add(Tom, QStringLiteral("y"), at(11, 9));
    ASSERT_TRUE(fetched());
    EXPECT_EQ(history->listModel()->rowCount(), 2);
}

// The partner pop-up, rebuilt as it opens, keeps its partner by title; one that the account shown no longer has falls
// back to "All", and the list with it.
TEST_F(ChatHistory, PartnerPopUpThatLostItsPartnerShowsAll)
{
    add(Anna, QStringLiteral("mine"), at(10, 9));
    add(Tom, QStringLiteral("bob's"), at(11, 9), false, {}, QStringLiteral("bob@localhost"));
    ChatMessageBodyCache bodies;
    TVXChatHistoryWindow window(history.get(), &bodies);
    window.show();
    ASSERT_TRUE(settled(*history));
    ChatHistoryPartnerPopUp *popUp = window.partnerPopUp();
    popUp->rebuild();
    const int anna = popUp->findData(Anna);
    ASSERT_GE(anna, 0);
    popUp->setCurrentIndex(anna);
    emit popUp->activated(anna);
    EXPECT_EQ(history->partnerJID(), Anna);
    popUp->rebuild();
    EXPECT_EQ(history->partnerJID(), Anna);

    history->setStreamBareJID(QStringLiteral("bob@localhost"));
    popUp->rebuild();
    EXPECT_EQ(popUp->currentText(), QStringLiteral("All"));
    EXPECT_TRUE(history->partnerJID().isEmpty());
    ASSERT_TRUE(settled(*history));
    QStringList partners;
    for (const auto &entry : history->listModel()->entries())
        partners.append(entry.JID);
    EXPECT_EQ(partners, QStringList{Tom});
}

// A window made again over the same controller (a closed one is freed) shows the search, partner and days the
// controller kept, and keeps them.
TEST_F(ChatHistory, WindowMadeAgainShowsTheKeptFilters)
{
    add(Anna, QStringLiteral("hello anna"), at(10, 9));
    add(Tom, QStringLiteral("hello tom"), at(11, 9));
    ASSERT_TRUE(fetched());
    ChatMessageBodyCache bodies;
    {
        TVXChatHistoryWindow window(history.get(), &bodies);
        window.show();
        window.searchField()->setText(QStringLiteral("hello"));
        ChatHistoryPartnerPopUp *popUp = window.partnerPopUp();
        const int anna = popUp->findData(Anna);
        ASSERT_GE(anna, 0);
        popUp->setCurrentIndex(anna);
        emit popUp->activated(anna);
        window.pickDate(true);
        emit window.datePickerPopover()->datePicker()->clicked(QDate(2026, 3, 10));
        ASSERT_TRUE(settled(*history));
        ASSERT_EQ(history->listModel()->rowCount(), 1);
    }
    TVXChatHistoryWindow again(history.get(), &bodies);
    again.show();
    EXPECT_EQ(again.searchField()->text(), QStringLiteral("hello"));
    EXPECT_EQ(again.partnerPopUp()->currentData().toString(), Anna);
    EXPECT_EQ(again.fromDateField()->text(), QLocale().toString(QDate(2026, 3, 10), QLocale::ShortFormat));
    EXPECT_TRUE(again.toDateField()->text().isEmpty());
    EXPECT_EQ(history->searchText(), QStringLiteral("hello"));
    EXPECT_EQ(history->partnerJID(), Anna);
    EXPECT_EQ(history->fromDate(), QDate(2026, 3, 10));
    ASSERT_TRUE(settled(*history));
    EXPECT_EQ(history->listModel()->rowCount(), 1);
}

// The divider starts at half the window's height; where the user drags it is kept, and the next window of the
// history (a restart) puts it there again, in proportion to its height. A saved value that is no pair of heights is
// not used.
TEST_F(ChatHistory, DividerIsKeptWhereTheUserPutsIt)
{
    TVXUIEnvironment::shared()->setSettings(&settings);
    ChatMessageBodyCache bodies;
    int dragged = 0;
    {
        TVXChatHistoryWindow window(history.get(), &bodies);
        window.resize(640, 620);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QSplitter *split = window.splitView();
        const int half = (split->height() - split->handleWidth()) / 2;
        EXPECT_NEAR(window.dividerPosition(), half, 1);
        QSplitterHandle *handle = split->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QMouseEvent move(QEvent::MouseMove, grip + QPoint(0, 90), handle->mapToGlobal(grip + QPoint(0, 90)), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, 90));
        dragged = window.dividerPosition();
        EXPECT_NEAR(dragged, half + 90, 1);
    }
    {
        TVXChatHistoryWindow window(history.get(), &bodies);
        window.resize(640, 620);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_NEAR(window.dividerPosition(), dragged, 1);
    }
    for (const char *saved : {"", "300", "a b", "-5 200", "0 0", "300 200 100"}) {
        settings.setValue(TVXChatHistoryWindow::splitViewSettingsKey(), QString::fromLatin1(saved));
        TVXChatHistoryWindow window(history.get(), &bodies);
        window.resize(640, 620);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QSplitter *split = window.splitView();
        EXPECT_NEAR(window.dividerPosition(), (split->height() - split->handleWidth()) / 2, 1) << saved;
    }
    TVXUIEnvironment::shared()->setSettings(nullptr);
}

// A long list costs what shows: its entries come unnamed from the reader, reach the list a page at a time as it
// scrolls on, and only the rows on screen are named (a thousand partners, an entry each); the selection keeps its
// partner and day through a new read.
TEST_F(ChatHistory, EntriesAreNamedAsTheyShow)
{
    storage.transaction([&] {
        for (int i = 0; i < 1000; ++i)
            add(QStringLiteral("p%1@localhost").arg(i), QStringLiteral("hello"), at(10, 9).addSecs(i));
    });
    QSet<QString> named;
    history->listModel()->setNameOf([&](const QString &jid) {
        named.insert(jid);
        return QStringLiteral("Name of ") + jid;
    });
    ASSERT_TRUE(fetched());
    ASSERT_EQ(history->listModel()->rows().size(), 1000);
    EXPECT_EQ(history->listModel()->rowCount(), ChatHistoryListModel::PageSize);
    EXPECT_TRUE(named.isEmpty());

    ChatMessageBodyCache bodies;
    TVXChatHistoryWindow window(history.get(), &bodies);
    window.show();
    ASSERT_TRUE(settled(*history));
    QTableView *list = window.listView();
    list->viewport()->repaint();
    const int onScreen = list->viewport()->height() / ChatHistoryListDelegate::RowHeight + 1;
    EXPECT_TRUE(named.contains(QStringLiteral("p0@localhost")));
    EXPECT_LE(named.size(), onScreen) << named.size();
    for (int pages = 1; list->model()->canFetchMore({}); ++pages) {
        ASSERT_LT(pages, 1000 / ChatHistoryListModel::PageSize);
        list->scrollToBottom();
    }
    list->scrollToBottom();
    list->viewport()->repaint();
    EXPECT_EQ(list->model()->rowCount(), 1000);
    EXPECT_TRUE(named.contains(QStringLiteral("p999@localhost")));
    EXPECT_LE(named.size(), 2 * onScreen) << named.size();
    EXPECT_EQ(list->model()->index(999, 0).data().toString(), QStringLiteral("Name of p999@localhost"));

    list->selectRow(998);
    ASSERT_EQ(history->messagesModel()->bareJid(), QStringLiteral("p998@localhost"));
    add(Anna, QStringLiteral("new"), at(9, 9));
    history->fetch();
    ASSERT_TRUE(settled(*history));
    ASSERT_EQ(history->listModel()->rows().size(), 1001);
    EXPECT_EQ(history->selectedRow(), 999);
    EXPECT_EQ(list->selectionModel()->currentIndex().row(), 999);
    EXPECT_EQ(history->messagesModel()->bareJid(), QStringLiteral("p998@localhost"));
}

// The search text changes while the archive is read for the old one: the old read's entries never show, whether it
// still waits for the reader or is done and its entries are on their way; the new text's entries do.
TEST_F(ChatHistory, AReadForAnOldSearchTextIsDropped)
{
    add(Anna, QStringLiteral("apple pie"), at(10, 9));
    add(Tom, QStringLiteral("pear tart"), at(11, 9));
    ASSERT_TRUE(fetched());
    ASSERT_EQ(history->listModel()->entries().size(), 2);
    QList<QStringList> shown;
    QObject::connect(history.get(), &TVXChatHistoryWindowController::entriesChanged, [&] {
        QStringList jids;
        for (const auto &e : history->listModel()->entries())
            jids.append(e.JID);
        shown.append(jids);
    });

    // Behind a read that holds the reader.
    QSemaphore gate;
    storage.readInBackground([&](sqlite3 *) { gate.acquire(); }, [] {});
    history->setSearchText(QStringLiteral("apple"));
    history->setSearchText(QStringLiteral("pear"));
    gate.release();
    ASSERT_TRUE(settled(*history));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(shown, QList<QStringList>{QStringList{Tom}});

    // Done on the reader, its entries not yet delivered: this thread waits for the reader without taking them.
    shown.clear();
    history->setSearchText(QStringLiteral("apple"));
    QSemaphore passed;
    storage.readInBackground([&](sqlite3 *) { passed.release(); }, [] {});
    passed.acquire();
    history->setSearchText(QStringLiteral("tart"));
    ASSERT_TRUE(settled(*history));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(shown, QList<QStringList>{QStringList{Tom}});
}

// A search every entry matches finds the entries on screen: the list stays as the user left it, scrolled and with its
// selection, and is not rebuilt; a search that finds others shows them.
TEST_F(ChatHistory, ASearchFindingTheListedEntriesLeavesTheListAsItIs)
{
    for (int day = 1; day <= 28; ++day)
        add(Anna, QStringLiteral("Message of day %1").arg(day), at(day, 9));
    ChatMessageBodyCache bodies;
    TVXChatHistoryWindow window(history.get(), &bodies);
    window.show();
    ASSERT_TRUE(settled(*history));
    QTableView *list = window.listView();
    ASSERT_EQ(list->model()->rowCount(), 28);
    list->selectRow(20);
    list->scrollToBottom();
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    QSignalSpy resets(history->listModel(), &QAbstractItemModel::modelReset);
    auto *search = window.findChild<QLineEdit *>(QStringLiteral("searchField"));
    ASSERT_NE(search, nullptr);

    QTest::keyClicks(search, QStringLiteral("m"));
    ASSERT_TRUE(settled(*history));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(history->listModel()->rows().size(), 28);
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    EXPECT_EQ(list->selectionModel()->currentIndex().row(), 20);
    EXPECT_EQ(history->selectedRow(), 20);

    QTest::keyClicks(search, QStringLiteral("essage of day 2"));
    ASSERT_TRUE(settled(*history));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(resets.count(), 1);
    // Days 2 and 20 to 28.
    EXPECT_EQ(history->listModel()->rows().size(), 10);
}

// The chat tab's list starts at the start of the day 16 hours back.
// The roster's arrival (display names may have changed) rebuilds the entries.
TEST_F(ChatHistory, RosterArrivalRebuildsTheEntries)
{
    add(Anna, QStringLiteral("hello"), at(10, 9));
    ASSERT_TRUE(fetched());
    int changes = 0;
    QObject::connect(history.get(), &TVXChatHistoryWindowController::entriesChanged, [&] { ++changes; });
    auto *roster = chat->stream()->findExtension<QXmppRosterManager>();
    ASSERT_NE(roster, nullptr);
    emit roster->rosterReceived();
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(history->listModel()->entries().size(), 1);
    EXPECT_EQ(history->listModel()->entries().first().participants, QStringLiteral("anna"));
}

// The account shown follows the connection manager's "CMConnectionStateChanged": connected shows its archive,
// reconnecting as the same account keeps the list, connecting as another clears it until that one is connected.
TEST_F(ChatHistory, AccountFollowsTheConnectionState)
{
    add(Anna, QStringLiteral("mine"), at(10, 9));
    add(Tom, QStringLiteral("bob's"), at(10, 9), false, {}, QStringLiteral("bob@localhost"));

    ConnectionManager manager;
    const auto account = [&](const char *user) {
        manager.stream()->configuration().setUser(QString::fromLatin1(user));
        manager.stream()->configuration().setDomain(QStringLiteral("localhost"));
    };
    account("nobody");
    TVXChatHistoryWindowController followed(&storage, chat.get(), &manager);
    const struct {
        const char *user;
        TVXConnectionState state;
        QString shown;
        QStringList partners;
    } steps[] = {
        {"2001", TVXConnectionStateConnected, Me, {Anna}},
        {"2001", TVXConnectionStateNone, Me, {Anna}},
        {"2001", TVXConnectionStateConnecting, Me, {Anna}},
        {"bob", TVXConnectionStateConnecting, QString(), {}},
        {"bob", TVXConnectionStateInitializing, QString(), {}},
        {"bob", TVXConnectionStateConnected, QStringLiteral("bob@localhost"), {Tom}},
    };
    for (const auto &step : steps) {
        account(step.user);
        manager.setConnectionState(step.state);
        ASSERT_TRUE(settled(followed));
        EXPECT_EQ(followed.streamBareJID(), step.shown) << step.user << " " << int(step.state);
        QStringList partners;
        for (const auto &entry : followed.listModel()->entries())
            partners.append(entry.JID);
        EXPECT_EQ(partners, step.partners) << step.user << " " << int(step.state);
    }
}

TEST(ChatMessagesRange, ConversationStartsAtTheDayOfSixteenHoursAgo)
{
    const struct {
        QDateTime now;
        QDate day;
    } cases[] = {{QDateTime(QDate(2026, 3, 10), QTime(9, 0)), QDate(2026, 3, 9)},
                 {QDateTime(QDate(2026, 3, 10), QTime(16, 0)), QDate(2026, 3, 10)},
                 {QDateTime(QDate(2026, 3, 10), QTime(15, 59)), QDate(2026, 3, 9)}};
    for (const auto &c : cases)
        EXPECT_EQ(ChatMessagesModel::conversationStart(c.now.toUTC()).toLocalTime(), QDateTime(c.day, QTime(0, 0)));
}

// Sounds from the library's folders: a name in two folders listed once; a stored name gone selects "Default", an
// empty one "No Sound"; choosing stores the name or an empty string and shows or hides the preview.
class Sounds : public TVXAlertSoundLibrary {
public:
    // A preview that plays until stopped or ended.
    class Playback : public TVXAlertSoundPlayback {
    public:
        explicit Playback(int *stops) : m_stops(stops) {}
        void stop() override
        {
            ++*m_stops;
            end();
        }
        bool isPlaying() const override { return m_playing; }
        void end()
        {
            if (std::exchange(m_playing, false))
                emit finished();
        }

    private:
        int *m_stops;
        bool m_playing = true;
    };
    QStringList folders;
    mutable QStringList played;
    mutable int stops = 0;
    mutable QPointer<Playback> playing;
    QStringList soundFolders() const override { return folders; }
    bool play(const QString &path) const override
    {
        played.append(path);
        return true;
    }
    std::unique_ptr<TVXAlertSoundPlayback> playStoppable(const QString &path) const override
    {
        played.append(path);
        auto playback = std::make_unique<Playback>(&stops);
        playing = playback.get();
        return playback;
    }
};

TEST(ChatPreferencesPane, SoundMenuAndPreview)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    Sounds sounds;
    for (const char *folder : {"user", "system"}) {
        QDir().mkpath(dir.filePath(QString::fromLatin1(folder) + QStringLiteral("/bells")));
        sounds.folders.append(dir.filePath(QString::fromLatin1(folder)));
    }
    const auto touch = [&](const QString &path) {
        QFile file(dir.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A mono 8 kHz 16-bit WAV of 0.1 s.
        QByteArray wav("RIFF\0\0\0\0WAVEfmt ", 16);
        const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
        const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
        wav += le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
        wav += QByteArray("data", 4) + le32(1600) + QByteArray(1600, '\0');
        wav.replace(4, 4, le32(quint32(wav.size() - 8)));
        file.write(wav);
    };
    touch(QStringLiteral("user/Ping.wav"));
    touch(QStringLiteral("system/Ping.wav"));
    touch(QStringLiteral("system/bells/Chime.wav"));
    touch(QStringLiteral("system/notes.txt"));
    // A file named as a sound that is none is not offered, and a stored name of it shows as the default.
    for (const char *broken : {"system/Broken.wav", "user/bells/Chime.wav"}) {
        QFile file(dir.filePath(QString::fromLatin1(broken)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a sound");
    }

    const struct {
        QVariant stored;
        QString selected;
    } cases[] = {{QVariant(), QStringLiteral("No Sound")},
                 {QString(), QStringLiteral("No Sound")},
                 {QStringLiteral("Gone"), QStringLiteral("Default")},
                 {QStringLiteral("Glass"), QStringLiteral("Default")},
                 {QStringLiteral("Broken"), QStringLiteral("Default")},
                 {QStringLiteral("bells/Chime"), QStringLiteral("bells/Chime")}};
    for (const auto &c : cases) {
        if (c.stored.isValid())
            settings.setValue(QString::fromLatin1(ChatConstants::MessageReceivedSoundKey), c.stored);
        else
            settings.removeObject(QString::fromLatin1(ChatConstants::MessageReceivedSoundKey));
        ChatPreferences pane(&settings, nullptr, &sounds);
        EXPECT_EQ(pane.messageReceivedSoundPopUpButton()->currentText(), c.selected) << c.stored.toString().toStdString();
        EXPECT_EQ(pane.playPauseButton()->isVisibleTo(&pane), c.selected != QLatin1String("No Sound"));
    }
    ChatPreferences pane(&settings, nullptr, &sounds);
    QStringList titles;
    for (int i = 0; i < pane.messageReceivedSoundPopUpButton()->count(); ++i)
        if (!pane.messageReceivedSoundPopUpButton()->itemText(i).isEmpty())
            titles.append(pane.messageReceivedSoundPopUpButton()->itemText(i));
    EXPECT_EQ(titles, (QStringList{"No Sound", "Default", "Ping", "bells/Chime"}));
    // The user's broken Chime gives way to the system's.
    EXPECT_EQ(TVXAlertSound(QStringLiteral("bells/Chime"), &sounds).tvx_filePath(),
              dir.filePath(QStringLiteral("system/bells/Chime.wav")));

    QComboBox *menu = pane.messageReceivedSoundPopUpButton();
    menu->setCurrentIndex(menu->findText(QStringLiteral("No Sound")));
    pane.updateMessageReceivedSound();
    EXPECT_EQ(settings.value(QString::fromLatin1(ChatConstants::MessageReceivedSoundKey)).toString(), QString());
    EXPECT_FALSE(pane.playPauseButton()->isVisibleTo(&pane));
    menu->setCurrentIndex(menu->findText(QStringLiteral("Default")));
    pane.updateMessageReceivedSound();
    EXPECT_EQ(settings.stringForKey(QString::fromLatin1(ChatConstants::MessageReceivedSoundKey)), QStringLiteral("Glass"));
    menu->setCurrentIndex(menu->findText(QStringLiteral("Ping")));
    pane.updateMessageReceivedSound();
    EXPECT_TRUE(pane.playPauseButton()->isVisibleTo(&pane));

    // The preview plays the user's file (the first folder wins); a second press stops the sound and resets the
    // ring; a sound that ends by itself resets it too.
    double elapsed = 0;
    pane.setPreviewClock([&] { return elapsed; });
    pane.play();
    EXPECT_TRUE(pane.isPlaying());
    EXPECT_EQ(sounds.played, QStringList{dir.filePath(QStringLiteral("user/Ping.wav"))});
    ASSERT_TRUE(sounds.playing);
    EXPECT_TRUE(sounds.playing->isPlaying());
    elapsed = 0.05;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pane.playPauseButton()->progress() > 0; }));
    pane.play();
    EXPECT_FALSE(pane.isPlaying());
    EXPECT_EQ(sounds.stops, 1);
    EXPECT_EQ(pane.playPauseButton()->progress(), 0);
    EXPECT_FALSE(sounds.playing && sounds.playing->isPlaying());

    elapsed = 0;
    pane.play();
    ASSERT_TRUE(pane.isPlaying());
    ASSERT_TRUE(sounds.playing);
    sounds.playing->end();
    EXPECT_FALSE(pane.isPlaying());
    EXPECT_EQ(sounds.stops, 1);
    EXPECT_EQ(pane.playPauseButton()->progress(), 0);

    // Choosing another sound while the preview plays stops it.
    pane.play();
    ASSERT_TRUE(pane.isPlaying());
    menu->setCurrentIndex(menu->findText(QStringLiteral("bells/Chime")));
    EXPECT_FALSE(pane.isPlaying());
    EXPECT_EQ(sounds.stops, 2);
    EXPECT_EQ(settings.stringForKey(QString::fromLatin1(ChatConstants::MessageReceivedSoundKey)), QStringLiteral("bells/Chime"));
}

// Switching archiving off asks to delete the archive only when it holds messages; "Don't delete" keeps the file
// and the last sync date, "Delete" removes both.
TEST(ChatPreferencesPane, DeleteArchiveQuestionOnlyWithMessages)
{
    for (const bool withMessages : {false, true}) {
        for (const int button : {0, 1}) {
            QTemporaryDir dir;
            Settings settings(dir.filePath(QStringLiteral("settings.conf")));
            const QString file = dir.filePath(QStringLiteral("archive.sqlite"));
            TVXMessageArchivingCoreDataStorage storage(file);
            storage.setPersistent(true);
            if (withMessages) {
                ArchivedChatMessage m;
                m.streamBareJidStr = Me;
                m.bareJidStr = Anna;
                m.body = QStringLiteral("keep me?");
                m.timestamp = QDateTime::currentDateTimeUtc();
                m.outgoing = false;
                m.type = QStringLiteral("chat");
                storage.insert(m);
            }
            settings.setValue(QString::fromLatin1(ChatConstants::MessageArchivingKey), true);
            settings.setValue(QString::fromLatin1(ChatConstants::MessageArchivingLastSyncDateKey),
                              QDateTime::currentDateTimeUtc());
            QWidget window;
            auto *pane = new ChatPreferences(&settings, &storage, nullptr, &window);
            window.show();
            pane->messageArchivingCheckbox()->click();
            EXPECT_FALSE(settings.boolForKey(QString::fromLatin1(ChatConstants::MessageArchivingKey)));
            ASSERT_TRUE(TestSupport::drainMainQueue());
            const auto alerts = window.findChildren<TVXAlertWindow *>();
            if (!withMessages) {
                EXPECT_TRUE(alerts.isEmpty());
                break;
            }
            ASSERT_EQ(alerts.size(), 1);
            TVXAlertWindow *alert = alerts.first();
            EXPECT_EQ(alert->text(), QStringLiteral("Delete Message Archive?"));
            EXPECT_EQ(alert->informativeText(), QStringLiteral("All archived messages will be deleted from this computer."));
            alert->buttons().at(button)->click();
            ASSERT_TRUE(TestSupport::drainMainQueue());
            const bool deleted = button == 0;
            EXPECT_EQ(QFile::exists(file), !deleted) << button;
            EXPECT_EQ(settings.value(QString::fromLatin1(ChatConstants::MessageArchivingLastSyncDateKey)).isValid(), !deleted);
        }
    }
}

} // namespace
