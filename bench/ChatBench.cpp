// The chat message list over one long conversation in an SQLite file (10,000, 100,000 and 1,000,000 archived
// messages), beside a bare QListView over the same rows of the same file (plain text, the default delegate), in the
// same run: the time from building the model and the view to the first painted rows (medians of three alternating
// rounds), the heap the list holds and what its closing gives back, and at 100,000 scrolling from the end to the
// start a viewport at a time (each step painted). The history window over the 1,000,000 messages, shown: its fetch and
// searches, each with the longest the main thread was held meanwhile (and how much of that it ran), and scrolling its
// list.
// Then the server archive's download: 100,000 archived messages (500 collections of 200) into an empty archive
// through the store's writer thread beside raw SQLite inserts of the same rows (the stanza as the store writes it) in
// one transaction, medians of three rounds after a warm-up; the same download end to end from the loopback Prosody's
// archive module; and the history window over that archive (first paint and scrolling) beside a bare QTableView of
// the same entries.
// Offscreen platform; prints one line per figure, each beside its target. The argument "sync" runs only the download
// and the history window, "store" only the store path beside raw inserts, "list" only the message lists, "history" only
// the history window over 1,000,000 messages with one partner and with a thousand.
#include "ChatConstants.h"
#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "ChatMessagesViewController.h"
#include "ChatStreamAccount.h"
#include "Paths.h"
#include "TVXChatHistoryWindow.h"
#include "TVXChatHistoryWindowController.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchiving.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXMessageArchivingSync.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppUtils.h>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <optional>
#include <sqlite3.h>

namespace {

const char *metOrNot(bool met)
{
    return met ? "met" : "not met";
}

const QString Me = QStringLiteral("2001@localhost");
const QString Peer = QStringLiteral("2002@localhost");

// The same rows for the bare list: the conversation's bodies from its start, read by key a page at a time as the
// list asks for them.
class BareModel : public QAbstractListModel {
public:
    explicit BareModel(TVXMessageArchivingCoreDataStorage *storage) : m_storage(storage)
    {
        m_count = storage->messageCount(Me, Peer);
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        while (index.row() >= m_bodies.size()) {
            const auto rows = m_storage->messagesAfter(Me, Peer, m_last, ChatMessagesModel::PageSize);
            if (rows.isEmpty())
                return QString();
            for (const auto &m : rows)
                m_bodies.append(m.body);
            m_last = TVXMessageArchivingCoreDataStorage::keyOf(rows.last());
        }
        return m_bodies.at(index.row());
    }

private:
    TVXMessageArchivingCoreDataStorage *m_storage;
    int m_count = 0;
    mutable QStringList m_bodies;
    mutable std::optional<TVXMessageArchivingCoreDataStorage::MessageKey> m_last;
};

// Counts the paints of a viewport.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// A plain list of the conversation's bodies: pixel scrolling, wrapped text, rows of their own heights.
void setUpBareList(QListView *view, BareModel *model, QListView::LayoutMode layout)
{
    view->setModel(model);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setWordWrap(true);
    view->setUniformItemSizes(false);
    view->setLayoutMode(layout);
    view->setBatchSize(200);
}

// Shows a view built a moment ago and runs the event loop until its viewport has painted.
void showUntilPainted(QAbstractItemView *view)
{
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    view->resize(480, 640);
    view->show();
    while (counter.paints == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    view->viewport()->removeEventFilter(&counter);
}

// Scrolls from the end to the start a page at a time, each step painted; the time and the steps. canScrollUp says
// whether there is more above (the chat list reads older pages on its way up).
double scrollToStart(QAbstractItemView *view, const std::function<bool()> &canScrollUp, int *steps)
{
    QScrollBar *bar = view->verticalScrollBar();
    *steps = 0;
    QElapsedTimer timer;
    timer.start();
    while (canScrollUp()) {
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        ++*steps;
    }
    return msSince(timer);
}

// The heap in use, in bytes.
qint64 heapInUse()
{
    return qint64(mallinfo2().uordblks);
}

double median(QList<double> values);

// Fills the archive's file with one conversation of count messages, 25 s apart, in one statement.
void fillConversation(TVXMessageArchivingCoreDataStorage &storage, int count)
{
    QSqlQuery fill(storage.database());
    fill.prepare(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "INSERT INTO messages (streamBareJidStr, bareJidStr, body, timestamp, outgoing, type, fromJid, stanza, isComposing) "
        "SELECT ?, ?, body, ? + i * 25000, i % 3 = 0, 'chat', ?, '<message type=\"chat\" from=\"' || ? || "
        "'/desk\" to=\"' || ? || '/desk\"><body>' || body || '</body></message>', 0 FROM (SELECT i, CASE WHEN i % 7 = "
        "0 THEN 'See https://example.org/item/' || (1000000 + i) || ' or call +49 30 ' || (1000000 + i) ELSE 'Message ' "
        "|| i || ': a line of chat, sometimes long enough to wrap once or twice in the bubble of the list' END AS body "
        "FROM n)"));
    // In the order the statement names them.
    const qint64 first = QDateTime::currentDateTimeUtc().addSecs(-qint64(count) * 25).toMSecsSinceEpoch();
    for (const QVariant &value :
         {QVariant(count), QVariant(Me), QVariant(Peer), QVariant(first), QVariant(Peer), QVariant(Peer), QVariant(Me)})
        fill.addBindValue(value);
    storage.transaction([&] {
        if (!fill.exec())
            std::printf("archive: cannot fill: %s\n", qPrintable(fill.lastError().text()));
    });
}

struct Figures {
    double scrollMs = 0;
    double layoutMs = 0;
    int steps = 0;
};

struct ListFigures {
    double bareMs = 0;
    double chatMs = 0;
};

// The chat list beside the bare list at one size: construction to first paint (medians of three alternating rounds);
// at 100,000 also scrolling end to start; the heap the chat list holds open and after its window closed.
ListFigures messageLists(TVXMessageArchivingCoreDataStorage &storage, int count)
{
    ChatMessageBodyCache bodies;
    QList<double> bare, chat;
    for (int round = 0; round < 3; ++round) {
        {
            QElapsedTimer timer;
            timer.start();
            BareModel model(&storage);
            QListView view;
            setUpBareList(&view, &model, QListView::Batched);
            // Rows of one size: the bare list asks only for the rows it shows, as the chat list measures only those.
            view.setUniformItemSizes(true);
            showUntilPainted(&view);
            bare.append(msSince(timer));
        }
        {
            QElapsedTimer timer;
            timer.start();
            ChatMessagesModel model(&storage, Me, Peer);
            ChatMessagesViewController view(&model, &bodies);
            showUntilPainted(&view);
            chat.append(msSince(timer));
        }
    }
    ListFigures f{median(bare), median(chat)};
    const double ratio = f.chatMs / f.bareMs;
    std::printf("%7d messages: chat list built and first painted in %.1f ms, bare list %.1f ms: %.2fx (target: within "
                "2x): %s\n",
                count, f.chatMs, f.bareMs, ratio, metOrNot(ratio <= 2));

    // The heap: open, then scrolled up a stretch, then its window closed; apart from it what SQLite holds (the
    // archive connection's page cache, shared by every reader of the archive and bounded by its cache size).
    const qint64 before = heapInUse();
    const qint64 sqliteBefore = sqlite3_memory_used();
    {
        ChatMessagesModel model(&storage, Me, Peer);
        ChatMessagesViewController view(&model, &bodies);
        showUntilPainted(&view);
        const qint64 open = heapInUse();
        int steps = 0;
        int pages = 0;
        scrollToStart(
            &view, [&] { return ++pages <= 200; }, &steps);
        const qint64 scrolled = heapInUse();
        view.hide();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const qint64 closed = heapInUse();
        const qint64 sqlite = sqlite3_memory_used() - sqliteBefore;
        std::printf("%7d messages: chat list holds %+.2f MiB open, %+.2f MiB after 200 pages up (%d rows, %d rows "
                    "measured on the way), %+.2f MiB once closed, of which SQLite's page cache %+.2f MiB; the list's own "
                    "%+.2f MiB (target: at most 1 MiB): %s\n",
                    count, (open - before) / 1048576.0, (scrolled - before) / 1048576.0, int(ChatMessagesModel::MaxRows),
                    view.measuredRows(), (closed - before) / 1048576.0, sqlite / 1048576.0,
                    (closed - before - sqlite) / 1048576.0, metOrNot(closed - before - sqlite <= 1048576));
    }

    if (count != 100000)
        return f;
    // Scrolling the whole conversation, end to start.
    Figures chatScroll, bareScroll;
    {
        ChatMessagesModel model(&storage, Me, Peer);
        ChatMessagesViewController view(&model, &bodies);
        showUntilPainted(&view);
        chatScroll.scrollMs = scrollToStart(
            &view, [&] { return view.verticalScrollBar()->value() > 0 || model.canFetchOlder(); }, &chatScroll.steps);
    }
    {
        BareModel model(&storage);
        QListView view;
        setUpBareList(&view, &model, QListView::SinglePass);
        showUntilPainted(&view);
        QElapsedTimer layout;
        layout.start();
        view.doItemsLayout();
        bareScroll.layoutMs = msSince(layout);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        bareScroll.scrollMs = scrollToStart(
            &view, [&] { return view.verticalScrollBar()->value() > 0; }, &bareScroll.steps);
    }
    const double perStep =
        (chatScroll.scrollMs / std::max(1, chatScroll.steps)) / (bareScroll.scrollMs / std::max(1, bareScroll.steps));
    std::printf("%7d messages: scrolled end to start, chat list %.0f ms (%d steps), bare list %.0f ms (%d steps, after "
                "its full layout of %.0f ms); per step %.2fx (target: within 1.5x): %s\n",
                count, chatScroll.scrollMs, chatScroll.steps, bareScroll.scrollMs, bareScroll.steps, bareScroll.layoutMs, perStep,
                metOrNot(perStep <= 1.5));
    return f;
}

// The main thread's processor time, in ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Stall {
    double wallMs = 0; // the longest the main thread went without running a 1 ms timer
    double cpuMs = 0;  // the longest it ran between two runs of that timer (the rest it waited for a processor)
    double elapsedMs = 0;
};

// The longest the main thread went without running a 1 ms timer while done() was false.
Stall longestStall(const std::function<bool()> &done)
{
    Stall stall;
    QElapsedTimer timer, tick;
    timer.start();
    tick.start();
    double cpuAtTick = threadCpuMs();
    const auto beat = [&] {
        const double wall = msSince(tick);
        const double cpu = threadCpuMs();
        stall.wallMs = std::max(stall.wallMs, wall);
        stall.cpuMs = std::max(stall.cpuMs, cpu - cpuAtTick);
        tick.restart();
        cpuAtTick = cpu;
    };
    QTimer beats;
    beats.setTimerType(Qt::PreciseTimer);
    beats.setInterval(1);
    QObject::connect(&beats, &QTimer::timeout, beat);
    beats.start();
    while (!done() && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    beat();
    stall.elapsedMs = msSince(timer);
    return stall;
}

// Fills the archive with count messages, 25 s apart, each with the next of partners partners in turn.
void fillPartners(TVXMessageArchivingCoreDataStorage &storage, int count, int partners)
{
    QSqlQuery fill(storage.database());
    fill.prepare(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
        "INSERT INTO messages (streamBareJidStr, bareJidStr, body, timestamp, outgoing, type, fromJid, stanza, isComposing) "
        "SELECT ?, 'p' || (i % ?) || '@localhost', 'Message ' || i || ': a line of chat', ? + i * 25000, i % 3 = 0, "
        "'chat', 'p' || (i % ?) || '@localhost', '', 0 FROM n"));
    const qint64 first = QDateTime::currentDateTimeUtc().addSecs(-qint64(count) * 25).toMSecsSinceEpoch();
    for (const QVariant &value : {QVariant(count), QVariant(Me), QVariant(partners), QVariant(first), QVariant(partners)})
        fill.addBindValue(value);
    storage.transaction([&] {
        if (!fill.exec())
            std::printf("archive: cannot fill: %s\n", qPrintable(fill.lastError().text()));
    });
}

// The history window over the archive, shown: a fetch, then searches, each read in the background; for each the
// longest the main thread was held while it ran and the longest it ran, against a frame (on a loaded machine the
// thread also waits for a processor: the first figure then exceeds the second).
void historyReads(TVXMessageArchivingCoreDataStorage &storage, const QString &archive)
{
    constexpr double FrameMs = 16;
    const auto report = [&](const QString &what, const TVXChatHistoryWindowController &history, const Stall &stall) {
        std::printf("%s: history %s (%d entries) %.0f ms on the reader thread; main thread held at most %.1f ms, its "
                    "longest run %.1f ms (target: under %.0f ms): %s\n",
                    qPrintable(archive), qPrintable(what), int(history.listModel()->rows().size()), stall.elapsedMs, stall.wallMs,
                    stall.cpuMs, FrameMs, metOrNot(stall.cpuMs < FrameMs));
        std::fflush(stdout);
    };
    ChatMessageBodyCache bodies;
    TVXChatHistoryWindowController history(&storage, nullptr);
    TVXChatHistoryWindow window(&history, &bodies);
    window.resize(640, 620);
    window.show();
    // Shown and painted, before the clock starts.
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    history.setStreamBareJID(Me);
    report(QStringLiteral("fetch"), history, longestStall([&] { return !history.isFetching(); }));
    for (const QString &text : {QStringLiteral("M"), QStringLiteral("MESSAGE 99"), QStringLiteral("message 999999")}) {
        history.setSearchText(text);
        report(QStringLiteral("search \"%1\"").arg(text), history, longestStall([&] { return !history.isFetching(); }));
    }
    // A search typed a letter at a time: each replaces the read before it.
    history.setSearchText({});
    longestStall([&] { return !history.isFetching(); });
    QElapsedTimer typing;
    typing.start();
    const QString word = QStringLiteral("line of");
    for (int i = 1; i <= word.size(); ++i) {
        history.setSearchText(word.left(i));
        QCoreApplication::processEvents();
    }
    const Stall stall = longestStall([&] { return !history.isFetching(); });
    std::printf("%s: history search typed a letter at a time, %d entries %.0f ms after the first letter; main thread "
                "held at most %.1f ms, its longest run %.1f ms (target: under %.0f ms): %s\n",
                qPrintable(archive), int(history.listModel()->rows().size()), msSince(typing), stall.wallMs, stall.cpuMs, FrameMs,
                metOrNot(stall.cpuMs < FrameMs));
    // Scrolling the whole list, start to end, each step painted.
    QTableView *list = window.listView();
    QScrollBar *bar = list->verticalScrollBar();
    bar->setValue(0);
    int steps = 0;
    QElapsedTimer scroll;
    scroll.start();
    while (bar->value() < bar->maximum() || list->model()->canFetchMore({})) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        ++steps;
    }
    std::printf("%s: history list of %d entries scrolled start to end in %.0f ms (%d steps, %.2f ms a step)\n",
                qPrintable(archive), int(history.listModel()->rows().size()), msSince(scroll), steps,
                msSince(scroll) / std::max(1, steps));
    std::fflush(stdout);
}

constexpr int Collections = 500;
constexpr int PerCollection = 200;

// The download's rows as the sync builds them: collection c with peer c, its messages alternating in and out.
QList<TVXMessageArchiving::Archived> archivedCollection(int c, const QDateTime &start)
{
    QList<TVXMessageArchiving::Archived> rows;
    const QString with = QStringLiteral("peer%1@localhost").arg(c);
    for (int m = 1; m <= PerCollection; ++m) {
        const bool outgoing = m % 2 == 0;
        QXmppMessage message;
        message.setType(QXmppMessage::Chat);
        message.setBody(QStringLiteral("archived message %1 of collection %2").arg(m).arg(c));
        if (outgoing)
            message.setTo(with);
        else
            message.setFrom(with);
        message.setStamp(start.addSecs(c * 60 + m));
        rows.append({message, outgoing});
    }
    return rows;
}

// Runs the event loop, asleep between events (a spinning loop would take a core from the writer thread), until done()
// holds; false after timeoutMs.
bool spinUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer deadline;
    deadline.start(std::min(timeoutMs, 100));
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// A row of the archive as the store writes it, for the raw inserts.
struct RawRow {
    QString partner;
    QString body;
    qint64 timestamp;
    int outgoing;
    QString from;
    QString stanza;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// Stores the pages through the store's writer thread into a new file; the time until every message is stored.
double storePath(const QString &path, const QList<QList<TVXMessageArchiving::Archived>> &pages, int *stored)
{
    TVXMessageArchivingCoreDataStorage storage(path);
    storage.setPersistent(true);
    TVXMessageArchiving archiving(&storage);
    archiving.setStreamBareJid(Me);
    int expected = 0;
    for (const auto &page : pages)
        expected += page.size();
    *stored = 0;
    QObject::connect(&storage, &TVXMessageArchivingCoreDataStorage::backgroundMessagesStored, [&](int n) { *stored += n; });
    QElapsedTimer timer;
    timer.start();
    for (const auto &page : pages)
        archiving.archiveMessagesInBackground(page);
    spinUntil([&] { return *stored >= expected; }, 600000);
    return timer.nsecsElapsed() / 1e6;
}

// Inserts the rows with one prepared statement in one transaction into a new file of the same schema.
double rawInserts(const QString &path, const QList<RawRow> &rows)
{
    TVXMessageArchivingCoreDataStorage rawStorage(path);
    rawStorage.setPersistent(true);
    QSqlDatabase db = rawStorage.database();
    QElapsedTimer timer;
    timer.start();
    db.transaction();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO messages (streamBareJidStr, bareJidStr, body, timestamp, outgoing, type, "
                                  "fromJid, stanza, isComposing) VALUES (?, ?, ?, ?, ?, 'chat', ?, ?, 0)"));
    for (const RawRow &row : rows) {
        insert.addBindValue(Me);
        insert.addBindValue(row.partner);
        insert.addBindValue(row.body);
        insert.addBindValue(row.timestamp);
        insert.addBindValue(row.outgoing);
        insert.addBindValue(row.from);
        insert.addBindValue(row.stanza);
        insert.exec();
    }
    db.commit();
    return timer.nsecsElapsed() / 1e6;
}

// The store path (pages of 20 to the writer thread) beside raw prepared inserts of the same rows (the same values in
// the same columns, the stanza as the store writes it) in one transaction. The messages and rows are made before
// the clocks start, both sides run once on a small archive first, then three rounds alternate, each into new files;
// the medians are compared.
void storePathBesideRawInserts(const QString &folder)
{
    const QDateTime start(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    QList<QList<TVXMessageArchiving::Archived>> pages;
    QList<RawRow> rows;
    rows.reserve(Collections * PerCollection);
    for (int c = 1; c <= Collections; ++c) {
        const auto collection = archivedCollection(c, start);
        for (int page = 0; page < collection.size(); page += 20)
            pages.append(collection.mid(page, 20));
        for (const auto &row : collection) {
            QString stanza;
            QXmlStreamWriter writer(&stanza);
            row.message.toXml(&writer);
            rows.append({QXmppUtils::jidToBareJid(row.outgoing ? row.message.to() : row.message.from()), row.message.body(),
                         row.message.stamp().toMSecsSinceEpoch(), int(row.outgoing), row.message.from(), stanza});
        }
    }
    const QDir dir(folder);
    int stored = 0;
    storePath(dir.filePath(QStringLiteral("warm-store.sqlite")), pages.mid(0, PerCollection / 20), &stored);
    rawInserts(dir.filePath(QStringLiteral("warm-raw.sqlite")), rows.mid(0, PerCollection));

    QList<double> storeMs, rawMs;
    for (int round = 0; round < 3; ++round) {
        const QString storeFile = dir.filePath(QStringLiteral("store-%1.sqlite").arg(round));
        const QString rawFile = dir.filePath(QStringLiteral("raw-%1.sqlite").arg(round));
        storeMs.append(storePath(storeFile, pages, &stored));
        rawMs.append(rawInserts(rawFile, rows));
        std::printf("sync store round %d: %d messages through the writer thread in %.0f ms (%d stored); raw inserts "
                    "in one transaction %.0f ms\n",
                    round + 1, int(rows.size()), storeMs.last(), stored, rawMs.last());
        for (const QString &file : {storeFile, rawFile})
            for (const QString &suffix : {QString(), QStringLiteral("-shm"), QStringLiteral("-wal")})
                QFile::remove(file + suffix);
    }
    const double ratio = median(storeMs) / median(rawMs);
    std::printf("sync store: %d messages through the writer thread in %.0f ms; raw inserts in one transaction %.0f ms "
                "(medians of 3); ratio %.2fx (target: within 2x): %s\n",
                int(rows.size()), median(storeMs), median(rawMs), ratio, metOrNot(ratio <= 2));
}

// Counts the paints of a widget's viewport.
double firstPaintAndScroll(QTableView *view, double *scrollMs, int *steps)
{
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    view->resize(640, 600);
    QElapsedTimer timer;
    timer.start();
    view->show();
    while (counter.paints == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double first = timer.nsecsElapsed() / 1e6;
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    timer.restart();
    *steps = 0;
    for (int value = bar->maximum(); value > 0; value -= std::max(1, bar->pageStep())) {
        bar->setValue(value);
        view->viewport()->repaint();
        ++*steps;
    }
    *scrollMs = timer.nsecsElapsed() / 1e6;
    view->viewport()->removeEventFilter(&counter);
    return first;
}

// The download end to end from the loopback server, then the history window over what it stored.
void downloadAndHistory(const QString &folder)
{
    ProsodyServer server(QDir(folder).filePath(QStringLiteral("prosody")));
    QString error;
    if (!server.start({{QStringLiteral("alice"), QStringLiteral("secret-alice")}}, &error)) {
        std::printf("sync over prosody: not measured: %s\n", qPrintable(error));
        return;
    }
    server.setArchiveControl(QStringLiteral(R"({"mam": false, "generate": {"owner": "alice", "collections": %1, )"
                                            R"("messages": %2, "start": "2026-03-01T08:00:00Z"}})")
                                 .arg(Collections)
                                 .arg(PerCollection)
                                 .toUtf8());
    Settings settings(QDir(folder).filePath(QStringLiteral("settings.conf")));
    ChatStreamAccount account(server, settings);
    TVXMessageArchivingCoreDataStorage storage(QDir(folder).filePath(QStringLiteral("download.sqlite")));
    storage.setPersistent(true);
    int stored = 0;
    QObject::connect(&storage, &TVXMessageArchivingCoreDataStorage::backgroundMessagesStored, [&](int n) { stored += n; });
    TVXChatWindowController chat(&settings, &storage);
    QElapsedTimer timer;
    timer.start();
    chat.connect();
    if (!spinUntil([&] { return chat.isAuthenticated(); }, 30000)) {
        std::printf("sync over prosody: no login\n");
        return;
    }
    const double loginMs = timer.nsecsElapsed() / 1e6;
    spinUntil([&] { return stored >= Collections * PerCollection; }, 900000);
    const double totalMs = timer.nsecsElapsed() / 1e6;
    std::printf("sync over prosody: %d of %d messages stored %.0f ms after the login (%.0f messages/s)\n", stored,
                Collections * PerCollection, totalMs - loginMs, stored / ((totalMs - loginMs) / 1000));

    ChatMessageBodyCache bodies;
    TVXChatHistoryWindowController history(&storage, &chat);
    QElapsedTimer fetch;
    fetch.start();
    history.fetch();
    spinUntil([&] { return !history.isFetching(); }, 600000);
    const double fetchMs = fetch.nsecsElapsed() / 1e6;
    TVXChatHistoryWindow window(&history, &bodies);
    double historyScroll = 0;
    int historySteps = 0;
    timer.restart();
    window.resize(640, 600);
    PaintCounter counter;
    window.listView()->viewport()->installEventFilter(&counter);
    window.show();
    while (counter.paints == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double historyFirst = timer.nsecsElapsed() / 1e6;
    window.listView()->viewport()->removeEventFilter(&counter);
    window.hide();
    QTableView *list = window.listView();
    list->setParent(nullptr);
    firstPaintAndScroll(list, &historyScroll, &historySteps);

    QStandardItemModel bareModel(history.listModel()->rowCount(), 2);
    for (int row = 0; row < history.listModel()->rowCount(); ++row) {
        const auto &entry = history.listModel()->entries()[row];
        bareModel.setItem(row, 0, new QStandardItem(QLocale().toString(entry.date.toLocalTime().date(), QLocale::ShortFormat)));
        bareModel.setItem(row, 1, new QStandardItem(entry.participants));
    }
    QTableView bare;
    bare.setModel(&bareModel);
    bare.verticalHeader()->setDefaultSectionSize(ChatHistoryListDelegate::RowHeight);
    double bareScroll = 0;
    int bareSteps = 0;
    const double bareFirst = firstPaintAndScroll(&bare, &bareScroll, &bareSteps);
    std::printf("history window: %d entries read in %.1f ms; first paint %.1f ms, scroll %.1f ms (%d steps)\n",
                history.listModel()->rowCount(), fetchMs, historyFirst, historyScroll, historySteps);
    std::printf("bare table:     first paint %.1f ms, scroll %.1f ms (%d steps)\n", bareFirst, bareScroll, bareSteps);
    const double firstRatio = historyFirst / bareFirst;
    const double scrollRatio = (historyScroll / std::max(1, historySteps)) / (bareScroll / std::max(1, bareSteps));
    std::printf("ratios:         first paint %.2fx (target: within 2x): %s; scrolling per step %.2fx (target: within 2x): "
                "%s\n",
                firstRatio, metOrNot(firstRatio <= 2), scrollRatio, metOrNot(scrollRatio <= 2));
    list->deleteLater();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv(Paths::HomeOverrideVariable, home.path().toUtf8());
    QApplication app(argc, argv);
    // "store": only the store path beside raw inserts (for profiling it).
    if (argc > 1 && qstrcmp(argv[1], "store") == 0) {
        storePathBesideRawInserts(home.path());
        return 0;
    }
    // "sync": only the archive download and the history window.
    if (argc > 1 && qstrcmp(argv[1], "sync") == 0) {
        storePathBesideRawInserts(home.path());
        downloadAndHistory(home.path());
        return 0;
    }

    // "history": only the history window, over 1,000,000 messages with one partner and with a thousand.
    if (argc > 1 && qstrcmp(argv[1], "history") == 0) {
        for (const int partners : {1, 1000}) {
            const QString file = home.filePath(QStringLiteral("history-%1.sqlite").arg(partners));
            TVXMessageArchivingCoreDataStorage storage(file);
            storage.setPersistent(true);
            if (partners == 1)
                fillConversation(storage, 1000000);
            else
                fillPartners(storage, 1000000, partners);
            historyReads(storage, QStringLiteral("1000000 messages, %1 partner%2").arg(partners).arg(partners > 1 ? "s" : ""));
        }
        return 0;
    }

    for (const int count : {10000, 100000, 1000000}) {
        const QString file = home.filePath(QStringLiteral("archive-%1.sqlite").arg(count));
        {
            TVXMessageArchivingCoreDataStorage storage(file);
            storage.setPersistent(true);
            QElapsedTimer fill;
            fill.start();
            fillConversation(storage, count);
            std::printf("%7d messages: archive written in %.0f ms\n", count, msSince(fill));
            messageLists(storage, count);
            if (count == 1000000)
                historyReads(storage, QStringLiteral("1000000 messages, one partner"));
        }
        for (const QString &suffix : {QString(), QStringLiteral("-shm"), QStringLiteral("-wal")})
            QFile::remove(file + suffix);
    }
    if (argc > 1 && qstrcmp(argv[1], "list") == 0)
        return 0;

    storePathBesideRawInserts(home.path());
    downloadAndHistory(home.path());
    return 0;
}
