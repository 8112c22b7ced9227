// The chat message list over a conversation of 100,000 archived messages in an SQLite file, beside a bare QListView
// over the same rows of the same file (plain text, the default delegate), in the same run: the time from show() to
// the first painted rows, and scrolling from the end to the start a viewport at a time (each step painted).
// Then the server archive's download: 100,000 archived messages (500 collections of 200) into an empty archive
// through the store's writer thread beside raw SQLite inserts of the same rows (the stanza as the store writes it) in
// one transaction, medians of three rounds after a warm-up; the same download end to end from the loopback Prosody's
// archive module; and the history window over that archive (first paint and scrolling) beside a bare QTableView of
// the same entries.
// Offscreen platform; prints one line per figure. The argument "sync" runs only the download and the history window,
// "store" only the store path beside raw inserts.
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

namespace {

const char *metOrNot(bool met)
{
    return met ? "met" : "not met";
}

constexpr int Messages = 100000;
const QString Me = QStringLiteral("2001@localhost");
const QString Peer = QStringLiteral("2002@localhost");

// The same rows for the bare list: the bodies of the conversation, read in pages of the same size.
class BareModel : public QAbstractListModel {
public:
    explicit BareModel(TVXMessageArchivingCoreDataStorage *storage) : m_storage(storage), m_pages(64)
    {
        m_count = storage->messageCount(Me, Peer);
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_count; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const int page = index.row() / ChatMessagesModel::PageSize;
        QStringList *rows = m_pages.object(page);
        if (!rows) {
            rows = new QStringList;
            for (const auto &m : m_storage->messages(Me, Peer, page * ChatMessagesModel::PageSize, ChatMessagesModel::PageSize))
                rows->append(m.body);
            m_pages.insert(page, rows);
        }
        const int at = index.row() % ChatMessagesModel::PageSize;
        return at < rows->size() ? rows->at(at) : QString();
    }

private:
    TVXMessageArchivingCoreDataStorage *m_storage;
    int m_count = 0;
    mutable QCache<int, QStringList> m_pages;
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

struct Figures {
    double firstPaintMs = 0;
    double scrollMs = 0;
    double layoutMs = 0;
    int steps = 0;
};

Figures measure(QListView *view)
{
    Figures f;
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    view->resize(480, 640);
    QElapsedTimer timer;
    timer.start();
    view->show();
    while (counter.paints == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    f.firstPaintMs = timer.nsecsElapsed() / 1e6;
    // Every row laid out before scrolling, in one pass.
    timer.restart();
    view->setLayoutMode(QListView::SinglePass);
    view->doItemsLayout();
    QCoreApplication::processEvents();
    f.layoutMs = timer.nsecsElapsed() / 1e6;
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    const int step = view->viewport()->height();
    timer.restart();
    for (int value = bar->maximum(); value > 0; value -= step) {
        bar->setValue(value);
        view->viewport()->repaint();
        ++f.steps;
    }
    bar->setValue(0);
    view->viewport()->repaint();
    f.scrollMs = timer.nsecsElapsed() / 1e6;
    view->viewport()->removeEventFilter(&counter);
    return f;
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

    TVXMessageArchivingCoreDataStorage storage(home.filePath(QStringLiteral("archive.sqlite")));
    storage.setPersistent(true);
    QElapsedTimer fill;
    fill.start();
    storage.transaction([&] {
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
        for (int i = 0; i < Messages; ++i) {
            ArchivedChatMessage m;
            m.streamBareJidStr = Me;
            m.bareJidStr = Peer;
            m.body = i % 7 == 0 ? QStringLiteral("See https://example.org/item/%1 or call +49 30 %1").arg(1000000 + i)
                                : QStringLiteral("Message %1: a line of chat, sometimes long enough to wrap once or "
                                                 "twice in the bubble of the list")
                                      .arg(i);
            m.timestamp = start.addSecs(i * 25);
            m.outgoing = i % 3 == 0;
            m.type = QStringLiteral("chat");
            m.from = Peer;
            storage.insert(m);
        }
    });
    std::printf("archive: %d messages written in %.0f ms\n", Messages, fill.nsecsElapsed() / 1e6);

    ChatMessagesModel model(&storage, Me, Peer);
    ChatMessageBodyCache bodies;
    ChatMessagesViewController chatView(&model, &bodies);
    const Figures chat = measure(&chatView);
    chatView.hide();

    BareModel bareModel(&storage);
    QListView bare;
    bare.setModel(&bareModel);
    bare.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    bare.setWordWrap(true);
    bare.setUniformItemSizes(false);
    bare.setLayoutMode(QListView::Batched);
    bare.setBatchSize(200);
    const Figures plain = measure(&bare);

    std::printf("chat list:  first paint %.1f ms, full layout %.0f ms, scroll end to start %.0f ms (%d steps)\n",
                chat.firstPaintMs, chat.layoutMs, chat.scrollMs, chat.steps);
    std::printf("bare list:  first paint %.1f ms, full layout %.0f ms, scroll end to start %.0f ms (%d steps)\n",
                plain.firstPaintMs, plain.layoutMs, plain.scrollMs, plain.steps);
    const double firstRatio = chat.firstPaintMs / plain.firstPaintMs;
    const double scrollRatio = (chat.scrollMs / qMax(1, chat.steps)) / (plain.scrollMs / qMax(1, plain.steps));
    std::printf("ratios:     first paint %.2fx (target: under 300 ms and within 2x): %s; scrolling per step %.2fx "
                "(target: within 1.5x): %s\n",
                firstRatio, metOrNot(chat.firstPaintMs < 300 && firstRatio <= 2), scrollRatio, metOrNot(scrollRatio <= 1.5));

    storePathBesideRawInserts(home.path());
    downloadAndHistory(home.path());
    return 0;
}
