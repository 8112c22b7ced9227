// The chat message list over one long conversation in an SQLite file (10,000, 100,000 and 1,000,000 archived
// messages), in the same run: opening the conversation (model and view built to the first painted rows, at its newest
// message) beside a bare QListView over the same newest page read by the same index (plain text, the default
// delegate), medians of alternating rounds; the heap the list holds in a window that was open before it, and what
// closing the window gives back, beside a bare QListView the same way; and at 100,000 scrolling from the end to the
// start a viewport at a time (each step painted), checking that each side showed every message, the time to pass
// them all compared. The history window over the 1,000,000 messages beside a bare table over the same reads: opening it, its
// fetch and searches, each with the longest the main thread was held meanwhile and how much of that it ran, and scrolling its
// list. Then the server archive's download: 100,000 archived messages (500 collections of 200) into an empty archive through the
// store's writer thread beside raw SQLite inserts of the same rows (the stanza as the store writes it) in one transaction,
// medians of three rounds after a warm-up; the same download end to end from the loopback Prosody's archive module; and the
// history window opened over that archive with its entries on screen, then the entries arriving to their paint and scrolling,
// beside a bare QTableView of the same entries and size in alternating rounds. Offscreen platform; prints one line per figure,
// each beside its target. The argument "sync" runs only the download and the history window, "store" only the store path beside
// raw inserts, "list" only the message lists, "history" only the history window over 1,000,000 messages with one partner and with
// a thousand.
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

#include "BenchRounds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppUtils.h>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <unistd.h>

namespace {

const char *metOrNot(bool met)
{
    return met ? "met" : "not met";
}

const QString Me = QStringLiteral("2001@localhost");
const QString Peer = QStringLiteral("2002@localhost");

// The bare list's rows for opening: the conversation's newest page, read by key through the archive's index as the
// chat list reads it (the page and the message before it), bodies only.
class NewestPageModel : public QAbstractListModel {
public:
    explicit NewestPageModel(TVXMessageArchivingCoreDataStorage *storage)
    {
        const auto rows = storage->messagesBefore(Me, Peer, std::nullopt, ChatMessagesModel::PageSize + 1);
        for (int i = rows.size() > ChatMessagesModel::PageSize ? 1 : 0; i < rows.size(); ++i)
            m_bodies.append(rows[i].body);
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_bodies.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(m_bodies.value(index.row())) : QVariant();
    }

private:
    QStringList m_bodies;
};

// The bare list's rows for scrolling the whole conversation: its bodies from its start, read by key a page at a time
// as the list asks for them.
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
void setUpBareList(QListView *view, QAbstractItemModel *model, QListView::LayoutMode layout)
{
    view->setModel(model);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setWordWrap(true);
    view->setUniformItemSizes(false);
    view->setLayoutMode(layout);
    view->setBatchSize(200);
}

// Shows a view built a moment ago and runs the event loop until its viewport has painted; shown (and sized), before
// it paints, runs atShow.
void showUntilPainted(QAbstractItemView *view, const std::function<void()> &atShow = {})
{
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    view->resize(480, 640);
    view->show();
    if (atShow)
        atShow();
    while (counter.paints == 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    view->viewport()->removeEventFilter(&counter);
}

// The message a body of the conversation stands for (its number from the start), or -1 for a row that is none.
int messageNumber(const QString &body)
{
    static const QString item = QStringLiteral("item/");
    if (body.startsWith(QLatin1String("Message ")))
        return body.mid(8, body.indexOf(QLatin1Char(':')) - 8).toInt();
    const int at = body.indexOf(item);
    return at < 0 ? -1 : body.mid(at + item.size(), 7).toInt() - 1000000;
}

// Which of a conversation's messages a view has had on screen, in any part.
class ShownMessages {
public:
    explicit ShownMessages(int count = 0) : m_shown(count, false) {}
    // Records the rows on screen; role holds a row's body.
    void look(const QAbstractItemView &view, int role)
    {
        const int height = view.viewport()->height();
        QModelIndex last;
        for (int y = 0; y < height; ++y) {
            const QModelIndex index = view.indexAt(QPoint(2, y));
            if (!index.isValid() || index == last)
                continue;
            last = index;
            const int n = messageNumber(index.data(role).toString());
            if (n >= 0 && n < m_shown.size() && !m_shown[n]) {
                m_shown[n] = true;
                ++m_count;
            }
        }
    }
    int count() const { return m_count; }
    // The messages never shown, as runs "first-last", at most max of them.
    QString gaps(int max = 5) const
    {
        QStringList runs;
        int total = 0;
        for (int i = 0; i < m_shown.size(); ++i) {
            if (m_shown[i])
                continue;
            int end = i;
            while (end + 1 < m_shown.size() && !m_shown[end + 1])
                ++end;
            if (total++ < max)
                runs.append(QStringLiteral("%1-%2").arg(i).arg(end));
            i = end;
        }
        return total == 0 ? QStringLiteral("none")
                          : QStringLiteral("%1 gaps, first %2").arg(total).arg(runs.join(QLatin1Char(' ')));
    }

private:
    QVector<bool> m_shown;
    int m_count = 0;
};

// Scrolls from the end to the start a page at a time, each step painted; the time and the steps. canScrollUp says
// whether there is more above (the chat list reads older pages on its way up). look, untimed, sees what is on screen
// at the start and after each step.
double scrollToStart(QAbstractItemView *view, const std::function<bool()> &canScrollUp, int *steps,
                     const std::function<void()> &look = {})
{
    QScrollBar *bar = view->verticalScrollBar();
    *steps = 0;
    qint64 ns = 0;
    if (look)
        look();
    while (canScrollUp()) {
        QElapsedTimer timer;
        timer.start();
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        ns += timer.nsecsElapsed();
        ++*steps;
        if (look)
            look();
    }
    return ns / 1e6;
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

constexpr int OpeningRounds = 5;
constexpr int ScrollRounds = 3;

// The chat list beside a bare QListView at one size, opening the conversation: model and view built to the first
// painted rows, both at the newest message. The bare list's model reads the same newest page by the same index; the
// view lays out that page's wrapped rows and scrolls to its end. One untimed round of each, then rounds that
// alternate which side goes first; the medians. At 100,000 also scrolling end to start; the heap the chat list holds
// open and after its window closed.
ListFigures messageLists(TVXMessageArchivingCoreDataStorage &storage, int count)
{
    ChatMessageBodyCache bodies;
    const auto openBare = [&] {
        QElapsedTimer timer;
        timer.start();
        NewestPageModel model(&storage);
        QListView view;
        setUpBareList(&view, &model, QListView::SinglePass);
        showUntilPainted(&view, [&] { view.scrollToBottom(); });
        return msSince(timer);
    };
    const auto openChat = [&] {
        QElapsedTimer timer;
        timer.start();
        ChatMessagesModel model(&storage, Me, Peer);
        ChatMessagesViewController view(&model, &bodies);
        showUntilPainted(&view);
        return msSince(timer);
    };
    openBare();
    openChat();
    QList<double> bare, chat;
    for (int round = 0; round < OpeningRounds; ++round) {
        if (round % 2 == 0) {
            bare.append(openBare());
            chat.append(openChat());
        } else {
            chat.append(openChat());
            bare.append(openBare());
        }
    }
    ListFigures f{median(bare), median(chat)};
    const double ratio = f.chatMs / f.bareMs;
    std::printf("%7d messages: opened, chat list built and first painted in %.1f ms; bare QListView over the same "
                "newest page (read by the same index) %.1f ms (medians of %d alternating rounds): %.2fx (target: within "
                "2x): %s\n",
                count, f.chatMs, f.bareMs, OpeningRounds, ratio, metOrNot(ratio <= 2));

    // The heap: the list built into a window that was open before it (the window's own pixels, which every window
    // holds, are not the list's), shown, then scrolled up a stretch, then the window closed; apart from it what SQLite
    // holds (the archive connection's page cache, shared by every reader of the archive and bounded by its cache
    // size). Beside it a bare QListView of the newest page, the same way.
    QWidget host;
    host.resize(480, 640);
    auto *hostLayout = new QVBoxLayout(&host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    const auto showHost = [&] {
        PaintCounter counter;
        host.installEventFilter(&counter);
        host.show();
        while (counter.paints == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        host.removeEventFilter(&counter);
    };
    const auto closeHost = [&] {
        host.hide();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    const auto showIn = [&](QAbstractItemView *view) {
        PaintCounter counter;
        view->viewport()->installEventFilter(&counter);
        hostLayout->addWidget(view);
        while (counter.paints == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        view->viewport()->removeEventFilter(&counter);
    };
    showHost();
    {
        const qint64 before = heapInUse();
        const qint64 sqliteBefore = sqlite3_memory_used();
        ChatMessagesModel model(&storage, Me, Peer);
        auto view = std::make_unique<ChatMessagesViewController>(&model, &bodies);
        showIn(view.get());
        const qint64 open = heapInUse();
        int steps = 0;
        int pages = 0;
        scrollToStart(
            view.get(), [&] { return ++pages <= 200; }, &steps);
        const qint64 scrolled = heapInUse();
        const qint64 sqliteScrolled = sqlite3_memory_used() - sqliteBefore;
        closeHost();
        const qint64 closed = heapInUse();
        const qint64 sqlite = sqlite3_memory_used() - sqliteBefore;
        const qint64 own = std::max(scrolled - before - sqliteScrolled, closed - before - sqlite);
        std::printf("%7d messages: chat list holds %+.2f MiB open, %+.2f MiB after 200 pages up (%d rows, %d rows "
                    "measured on the way; SQLite's page cache %+.2f MiB of it), %+.2f MiB once its window closed (SQLite's "
                    "%+.2f MiB); the list's own at most %+.2f MiB (target: at most 1 MiB): %s\n",
                    count, (open - before) / 1048576.0, (scrolled - before) / 1048576.0, int(ChatMessagesModel::MaxRows),
                    view->measuredRows(), sqliteScrolled / 1048576.0, (closed - before) / 1048576.0, sqlite / 1048576.0,
                    own / 1048576.0, metOrNot(own <= 1048576));
    }
    showHost();
    {
        const qint64 before = heapInUse();
        const qint64 sqliteBefore = sqlite3_memory_used();
        NewestPageModel model(&storage);
        auto view = std::make_unique<QListView>();
        setUpBareList(view.get(), &model, QListView::SinglePass);
        showIn(view.get());
        view->scrollToBottom();
        const qint64 open = heapInUse();
        int steps = 0;
        scrollToStart(
            view.get(), [&] { return view->verticalScrollBar()->value() > 0; }, &steps);
        const qint64 scrolled = heapInUse();
        const qint64 sqliteScrolled = sqlite3_memory_used() - sqliteBefore;
        closeHost();
        const qint64 closed = heapInUse();
        const qint64 sqlite = sqlite3_memory_used() - sqliteBefore;
        const qint64 own = std::max(scrolled - before - sqliteScrolled, closed - before - sqlite);
        std::printf("%7d messages: bare QListView of the newest page, the same way: %+.2f MiB open, %+.2f MiB scrolled "
                    "to its start, %+.2f MiB once its window closed (SQLite's %+.2f MiB); its own at most %+.2f MiB\n",
                    count, (open - before) / 1048576.0, (scrolled - before) / 1048576.0, (closed - before) / 1048576.0,
                    sqlite / 1048576.0, own / 1048576.0);
    }

    if (count != 100000)
        return f;
    // Scrolling the whole conversation, end to start: the chat list's rows are taller than the bare list's, so it
    // takes more steps of a page; the same work on both sides is passing every message, checked by recording what
    // each showed. Rounds alternate which side goes first; the medians.
    const auto scrollChat = [&](ShownMessages *shown) {
        ChatMessagesModel model(&storage, Me, Peer);
        ChatMessagesViewController view(&model, &bodies);
        showUntilPainted(&view);
        Figures figures;
        figures.scrollMs = scrollToStart(
            &view, [&] { return view.verticalScrollBar()->value() > 0 || model.canFetchOlder(); }, &figures.steps,
            [&] { shown->look(view, ChatMessagesModel::BodyRole); });
        return figures;
    };
    const auto scrollBare = [&](ShownMessages *shown) {
        BareModel model(&storage);
        QListView view;
        setUpBareList(&view, &model, QListView::SinglePass);
        showUntilPainted(&view);
        Figures figures;
        QElapsedTimer layout;
        layout.start();
        view.doItemsLayout();
        figures.layoutMs = msSince(layout);
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        figures.scrollMs = scrollToStart(
            &view, [&] { return view.verticalScrollBar()->value() > 0; }, &figures.steps,
            [&] { shown->look(view, Qt::DisplayRole); });
        return figures;
    };
    QList<double> chatMs, bareMs, chatStepMs, bareStepMs;
    Figures chatScroll, bareScroll;
    bool allShown = true;
    for (int round = 0; round < ScrollRounds; ++round) {
        ShownMessages chatShown(count), bareShown(count);
        if (round % 2 == 0) {
            chatScroll = scrollChat(&chatShown);
            bareScroll = scrollBare(&bareShown);
        } else {
            bareScroll = scrollBare(&bareShown);
            chatScroll = scrollChat(&chatShown);
        }
        std::printf("%7d messages: scrolled end to start (round %d), chat list showed %d of them in %d steps (missed: %s), "
                    "bare list %d in %d steps (missed: %s)\n",
                    count, round + 1, chatShown.count(), chatScroll.steps, qPrintable(chatShown.gaps()), bareShown.count(),
                    bareScroll.steps, qPrintable(bareShown.gaps()));
        allShown = allShown && chatShown.count() == count && bareShown.count() == count;
        chatMs.append(chatScroll.scrollMs);
        bareMs.append(bareScroll.scrollMs);
        chatStepMs.append(chatScroll.scrollMs / std::max(1, chatScroll.steps));
        bareStepMs.append(bareScroll.scrollMs / std::max(1, bareScroll.steps));
    }
    std::printf("%7d messages: scrolled end to start, every message on screen on both sides: %s\n", count, metOrNot(allShown));
    // A step moves each list by a page of its own content; bubbles are taller than the bare rows, so the chat list
    // takes more steps for the same messages. The verdict is per page of content; per message is shown beside it.
    const double perMessage = median(chatMs) / median(bareMs);
    const double perPage = median(chatStepMs) / median(bareStepMs);
    std::printf("%7d messages: scrolled end to start, chat list %.0f ms (%d steps of %.2f ms), bare list %.0f ms (%d steps "
                "of %.2f ms, after its full layout of %.0f ms), medians of %d alternating rounds; per message %.2fx; per "
                "page of content (a step) %.2fx (target: within 1.5x): %s\n",
                count, median(chatMs), chatScroll.steps, median(chatStepMs), median(bareMs), bareScroll.steps, median(bareStepMs),
                bareScroll.layoutMs, ScrollRounds, perMessage, perPage, metOrNot(allShown && perPage <= 1.5));
    return f;
}

// The main thread's processor time, in ms.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The time the main thread has spent runnable but waiting for a processor, in ms (the kernel's scheduler statistics);
// 0 where they cannot be read.
class RunQueueWait {
public:
    RunQueueWait() : m_fd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~RunQueueWait()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RunQueueWait(const RunQueueWait &) = delete;
    RunQueueWait &operator=(const RunQueueWait &) = delete;
    double ms() const
    {
        char text[128];
        const ssize_t n = m_fd >= 0 ? ::pread(m_fd, text, sizeof text - 1, 0) : -1;
        if (n <= 0)
            return 0;
        text[n] = 0;
        unsigned long long running = 0, waiting = 0;
        return std::sscanf(text, "%llu %llu", &running, &waiting) == 2 ? waiting / 1e6 : 0;
    }

private:
    int m_fd;
};

struct Stall {
    double wallMs = 0; // the longest the main thread went without running a 1 ms timer
    double ownMs = 0;  // the same less what it waited for a processor: its own work, and any wait for another thread
    double cpuMs = 0;  // the longest it ran between two runs of that timer
    double elapsedMs = 0;
};

// Gives the allocator back what the main thread freed before (a side's entries, the earlier figures' lists), merged:
// the first allocation after a mass of frees walks them all, which would be timed in whichever side came next.
void settleHeap()
{
    malloc_trim(0);
}

// The longest the main thread went without running a 1 ms timer while done() was false.
Stall longestStall(const std::function<bool()> &done)
{
    Stall stall;
    const RunQueueWait runQueue;
    QElapsedTimer timer, tick;
    timer.start();
    tick.start();
    double cpuAtTick = threadCpuMs();
    double waitAtTick = runQueue.ms();
    const auto beat = [&] {
        const double wall = msSince(tick);
        const double cpu = threadCpuMs();
        const double wait = runQueue.ms();
        stall.wallMs = std::max(stall.wallMs, wall);
        stall.ownMs = std::max(stall.ownMs, wall - (wait - waitAtTick));
        stall.cpuMs = std::max(stall.cpuMs, cpu - cpuAtTick);
        tick.restart();
        cpuAtTick = cpu;
        waitAtTick = wait;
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

// Scrolls a list from its start to its end a page a step (reading on as the model offers more), each step painted;
// the time a step, in ms.
double scrollStartToEnd(QAbstractItemView *view, int *steps)
{
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    *steps = 0;
    QElapsedTimer timer;
    timer.start();
    while (bar->value() < bar->maximum() || view->model()->canFetchMore({})) {
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        ++*steps;
    }
    return msSince(timer) / std::max(1, *steps);
}

// The bare table's rows: the history's entries as read (day and participants), the day shown by the default delegate.
class BareEntriesModel : public QAbstractTableModel {
public:
    void setEntries(const QList<TVXChatHistoryListEntry> &entries)
    {
        beginResetModel();
        m_entries = entries;
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || index.row() >= m_entries.size())
            return {};
        const TVXChatHistoryListEntry &entry = m_entries.at(index.row());
        return index.column() == 0 ? QVariant(entry.date.toLocalTime().date()) : QVariant(entry.participants);
    }

private:
    QList<TVXChatHistoryListEntry> m_entries;
};

// The bare side of the history: the same rows read plainly on the store's reader thread (partners per local day,
// dated by their first message; the local day worked out once per quarter hour, as every zone's offset is a multiple
// of it), a new read cancelling the one before, the entries shown by a bare table.
class BareHistory {
public:
    BareHistory(TVXMessageArchivingCoreDataStorage *storage, BareEntriesModel *model) : m_storage(storage), m_model(model) {}
    ~BareHistory()
    {
        if (m_read)
            *m_read = true;
    }
    void read(const QString &search)
    {
        if (m_read)
            *m_read = true;
        auto entries = std::make_shared<QList<TVXChatHistoryListEntry>>();
        m_read = m_storage->readInBackground(
            [entries, search](sqlite3 *db) {
                QByteArray sql = "SELECT bareJidStr, timestamp FROM messages NOT INDEXED WHERE streamBareJidStr = ? AND "
                                 "isComposing = 0";
                if (!search.isEmpty())
                    sql += " AND instr(fold(body), fold(?)) > 0";
                sqlite3_stmt *statement = nullptr;
                if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
                    return;
                sqlite3_bind_text16(statement, 1, Me.utf16(), int(Me.size() * 2), SQLITE_TRANSIENT);
                if (!search.isEmpty())
                    sqlite3_bind_text16(statement, 2, search.utf16(), int(search.size() * 2), SQLITE_TRANSIENT);
                constexpr qint64 Quarter = 15 * 60 * 1000;
                QHash<qint64, QDate> days;
                QHash<QPair<QString, QDate>, int> at;
                while (sqlite3_step(statement) == SQLITE_ROW) {
                    const QString jid = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
                    const qint64 time = sqlite3_column_int64(statement, 1);
                    auto day = days.constFind(time / Quarter);
                    if (day == days.constEnd())
                        day = days.insert(time / Quarter, QDateTime::fromMSecsSinceEpoch(time / Quarter * Quarter).date());
                    const auto key = qMakePair(jid, *day);
                    const auto found = at.constFind(key);
                    const QDateTime when = QDateTime::fromMSecsSinceEpoch(time, Qt::UTC);
                    if (found == at.constEnd()) {
                        at.insert(key, int(entries->size()));
                        entries->append({when, jid, QXmppUtils::jidToUser(jid)});
                    } else if (when < (*entries)[*found].date) {
                        (*entries)[*found].date = when;
                    }
                }
                sqlite3_finalize(statement);
                std::stable_sort(entries->begin(), entries->end(), [](const auto &a, const auto &b) { return a.date < b.date; });
            },
            [this, entries] {
                m_read.reset();
                m_model->setEntries(*entries);
            });
    }
    bool isReading() const { return bool(m_read); }

private:
    TVXMessageArchivingCoreDataStorage *m_storage;
    BareEntriesModel *m_model;
    TVXMessageArchivingCoreDataStorage::ReadCancel m_read;
};

// The history window over the archive beside a bare table over the same reads, each in a window of the same size:
// opened (the read as it opens), a fetch, searches, and a search typed a letter at a time, each read in the
// background, the sides in turn (which goes first alternates). For each the longest the main thread was held
// while it ran, that less its wait for a processor (on a loaded machine every thread waits, the bare table's as
// ours) against a frame, and the longest it ran.
void historyReads(TVXMessageArchivingCoreDataStorage &storage, const QString &archive)
{
    constexpr double FrameMs = 16;
    ChatMessageBodyCache bodies;
    const auto report = [&](const QString &what, int entries, const Stall &ours, int bareEntries, const Stall &bare) {
        std::printf("%s: history %s (%d entries) %.0f ms; main thread held at most %.1f ms, %.1f ms of it not waiting "
                    "for a processor (target: under %.0f ms): %s, its longest run %.1f ms; bare table (%d entries) %.0f "
                    "ms, held at most %.1f ms, %.1f ms not waiting, longest run %.1f ms\n",
                    qPrintable(archive), qPrintable(what), entries, ours.elapsedMs, ours.wallMs, ours.ownMs, FrameMs,
                    metOrNot(ours.ownMs < FrameMs), ours.cpuMs, bareEntries, bare.elapsedMs, bare.wallMs, bare.ownMs, bare.cpuMs);
        std::fflush(stdout);
    };
    // Opening: the window (the bare table) built, its account set and shown, until its entries are painted.
    struct Ours {
        TVXChatHistoryWindowController history;
        TVXChatHistoryWindow window;
        PaintCounter paints;
        Ours(TVXMessageArchivingCoreDataStorage *storage, ChatMessageBodyCache *bodies)
            : history(storage, nullptr), window(&history, bodies)
        {
            window.resize(640, 620);
            window.listView()->viewport()->installEventFilter(&paints);
        }
    };
    struct Bare {
        BareEntriesModel model;
        QTableView table;
        BareHistory reads;
        PaintCounter paints;
        explicit Bare(TVXMessageArchivingCoreDataStorage *storage) : reads(storage, &model)
        {
            table.setModel(&model);
            table.horizontalHeader()->hide();
            table.horizontalHeader()->setStretchLastSection(true);
            table.verticalHeader()->hide();
            table.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            table.verticalHeader()->setDefaultSectionSize(ChatHistoryListDelegate::RowHeight);
            table.setFrameShape(QFrame::NoFrame);
            table.viewport()->installEventFilter(&paints);
        }
    };
    // Read, delivered and painted.
    const auto oursShown = [](Ours &o, int paintsBefore) {
        return !o.history.isFetching() && !o.history.listModel()->rows().isEmpty() && o.paints.paints > paintsBefore;
    };
    const auto bareShown = [](Bare &b, int paintsBefore) {
        return !b.reads.isReading() && b.model.rowCount() > 0 && b.paints.paints > paintsBefore;
    };
    const auto openOurs = [&](Stall *stall) {
        settleHeap();
        auto o = std::make_unique<Ours>(&storage, &bodies);
        o->history.setStreamBareJID(Me);
        // Shown from the event loop, so that its first paint falls within the watch.
        QTimer::singleShot(0, &o->window, [&] { o->window.show(); });
        const Stall s = longestStall([&] { return oursShown(*o, 0); });
        if (stall)
            *stall = s;
        return o;
    };
    // As large as our list's viewport.
    QSize listSize(626, 278);
    const auto openBare = [&](Stall *stall) {
        settleHeap();
        auto b = std::make_unique<Bare>(&storage);
        b->table.resize(listSize);
        b->reads.read({});
        QTimer::singleShot(0, &b->table, [&] { b->table.show(); });
        const Stall s = longestStall([&] { return bareShown(*b, 0); });
        if (stall)
            *stall = s;
        return b;
    };
    // Once each untimed: what the first window of a kind costs the process.
    listSize = openOurs(nullptr)->window.listView()->viewport()->size();
    openBare(nullptr);
    Stall oursOpen, bareOpen;
    std::unique_ptr<Ours> ours = openOurs(&oursOpen);
    std::unique_ptr<Bare> bare = openBare(&bareOpen);
    report(QStringLiteral("opened"), int(ours->history.listModel()->rows().size()), oursOpen, bare->model.rowCount(), bareOpen);

    int turn = 0;
    const auto both = [&](const QString &what, const std::function<void()> &startOurs, const std::function<void()> &startBare) {
        const auto runOurs = [&] {
            settleHeap();
            const int paints = ours->paints.paints;
            startOurs();
            return longestStall([&] {
                return oursShown(*ours, paints) || (!ours->history.isFetching() && ours->history.listModel()->rows().isEmpty());
            });
        };
        const auto runBare = [&] {
            settleHeap();
            const int paints = bare->paints.paints;
            startBare();
            return longestStall(
                [&] { return bareShown(*bare, paints) || (!bare->reads.isReading() && bare->model.rowCount() == 0); });
        };
        Stall o, b;
        if (turn++ % 2 == 0) {
            o = runOurs();
            b = runBare();
        } else {
            b = runBare();
            o = runOurs();
        }
        report(what, int(ours->history.listModel()->rows().size()), o, bare->model.rowCount(), b);
    };
    both(
        QStringLiteral("fetch"), [&] { ours->history.fetch(); }, [&] { bare->reads.read({}); });
    for (const QString &text : {QStringLiteral("M"), QStringLiteral("MESSAGE 99"), QStringLiteral("message 999999")})
        both(
            QStringLiteral("search \"%1\"").arg(text), [&] { ours->history.setSearchText(text); },
            [&] { bare->reads.read(text); });
    // A search typed a letter at a time: each replaces the read before it.
    ours->history.setSearchText({});
    longestStall([&] { return !ours->history.isFetching(); });
    const QString word = QStringLiteral("line of");
    both(
        QStringLiteral("search typed a letter at a time"),
        [&] {
            for (int i = 1; i <= word.size(); ++i) {
                ours->history.setSearchText(word.left(i));
                QCoreApplication::processEvents();
            }
        },
        [&] {
            for (int i = 1; i <= word.size(); ++i) {
                bare->reads.read(word.left(i));
                QCoreApplication::processEvents();
            }
        });
    // Scrolling the whole list, start to end, each step painted.
    int steps = 0, bareSteps = 0;
    const double step = scrollStartToEnd(ours->window.listView(), &steps);
    const double bareStep = scrollStartToEnd(&bare->table, &bareSteps);
    std::printf("%s: history list of %d entries scrolled start to end, %.2f ms a step (%d steps); bare table %.2f ms a "
                "step (%d steps)\n",
                qPrintable(archive), int(ours->history.listModel()->rows().size()), step, steps, bareStep, bareSteps);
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

// A connection's SQLite handle, or null.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3 *const *>(handle.data())
                                                                           : nullptr;
}

// Inserts the rows into a new file of the same schema through SQLite's own interface, as the store's writer does: one
// statement prepared once, the strings bound as UTF-16 without a copy, in one transaction.
double rawInserts(const QString &path, const QList<RawRow> &rows)
{
    TVXMessageArchivingCoreDataStorage rawStorage(path);
    rawStorage.setPersistent(true);
    sqlite3 *db = handleOf(rawStorage.database());
    const auto text = [](sqlite3_stmt *statement, int index, const QString &value) {
        sqlite3_bind_text16(statement, index, value.utf16(), int(value.size() * sizeof(QChar)), SQLITE_STATIC);
    };
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v3(db,
                       "INSERT INTO messages (streamBareJidStr, bareJidStr, body, timestamp, outgoing, type, fromJid, stanza, "
                       "isComposing, serverTimestamp) VALUES (?, ?, ?, ?, ?, 'chat', ?, ?, 0, ?)",
                       -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
    for (const RawRow &row : rows) {
        text(insert, 1, Me);
        text(insert, 2, row.partner);
        text(insert, 3, row.body);
        sqlite3_bind_int64(insert, 4, row.timestamp);
        sqlite3_bind_int64(insert, 5, row.outgoing);
        text(insert, 6, row.from);
        text(insert, 7, row.stanza);
        sqlite3_bind_int64(insert, 8, row.timestamp);
        if (sqlite3_step(insert) != SQLITE_DONE)
            std::printf("raw insert failed: %s\n", sqlite3_errmsg(db));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return timer.nsecsElapsed() / 1e6;
}

// The store path (pages of 20 to the writer thread) beside raw inserts of the same rows (the same values in the same
// columns, the stanza as the store writes it) in one transaction, both through SQLite's own prepared statements. The
// messages and rows are made before the clocks start, both sides run once on a small archive first, then five rounds
// alternate (the order reversed every other round), each into new files; the medians are compared.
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
    int stored = 0, round = 0;
    const auto removeFile = [](const QString &file) {
        for (const QString &suffix : {QString(), QStringLiteral("-shm"), QStringLiteral("-wal")})
            QFile::remove(file + suffix);
    };
    BenchRounds::Side store("the store's writer thread", [&](BenchRounds::Side &side) {
        const QString file = dir.filePath(QStringLiteral("store-%1.sqlite").arg(++round));
        side.add("ms", storePath(file, pages, &stored));
        if (stored != rows.size())
            std::printf("sync store: %d of %d messages stored\n", stored, int(rows.size()));
        removeFile(file);
    });
    BenchRounds::Side raw("raw inserts in one transaction", [&](BenchRounds::Side &side) {
        const QString file = dir.filePath(QStringLiteral("raw-%1.sqlite").arg(++round));
        side.add("ms", rawInserts(file, rows));
        removeFile(file);
    });
    storePath(dir.filePath(QStringLiteral("warm-store.sqlite")), pages.mid(0, PerCollection / 20), &stored);
    rawInserts(dir.filePath(QStringLiteral("warm-raw.sqlite")), rows.mid(0, PerCollection));
    std::printf("sync store: %d messages, the store's path beside raw inserts, both through SQLite's prepared statements "
                "(%s):\n",
                int(rows.size()), qPrintable(BenchRounds::load()));
    BenchRounds::alternate({&store, &raw}, 5, 0);
    BenchRounds::printPairedRatio("sync store", store, raw, "ms", 2);
}

// From the rows' arrival in a view's model to the view's next paint, in ms: arrive() starts what delivers them, the
// event loop runs until the model has told of them (reset, or its rows' data changed: a read that finds the rows
// listed already leaves them and names them afresh) and the view has painted. -1 when that did not come.
double arrivalToPaint(QAbstractItemView *view, const std::function<void()> &arrive)
{
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    QElapsedTimer timer;
    int paintsAtArrival = -1;
    const auto arrived = [&] {
        if (paintsAtArrival >= 0)
            return;
        timer.start();
        paintsAtArrival = counter.paints;
    };
    const auto reset = QObject::connect(view->model(), &QAbstractItemModel::modelAboutToBeReset, arrived);
    const auto changed = QObject::connect(view->model(), &QAbstractItemModel::dataChanged, arrived);
    arrive();
    const bool painted = spinUntil([&] { return paintsAtArrival >= 0 && counter.paints > paintsAtArrival; }, 60000);
    const double ms = painted ? msSince(timer) : -1;
    QObject::disconnect(reset);
    QObject::disconnect(changed);
    view->viewport()->removeEventFilter(&counter);
    return ms;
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

    // The history window opened over what was stored: from show() to its list painted with the entries, the read
    // on the reader thread included.
    ChatMessageBodyCache bodies;
    TVXChatHistoryWindowController history(&storage, &chat);
    TVXChatHistoryWindow window(&history, &bodies);
    window.resize(640, 600);
    QTableView *list = window.listView();
    PaintCounter listPaints;
    list->viewport()->installEventFilter(&listPaints);
    double readMs = -1;
    int paintsAtEntries = -1;
    timer.restart();
    const auto delivered = QObject::connect(history.listModel(), &QAbstractItemModel::modelReset, [&] {
        if (paintsAtEntries < 0 && !history.listModel()->rows().isEmpty()) {
            readMs = msSince(timer);
            paintsAtEntries = listPaints.paints;
        }
    });
    window.show();
    spinUntil([&] { return paintsAtEntries >= 0 && listPaints.paints > paintsAtEntries; }, 600000);
    const double openedMs = msSince(timer);
    QObject::disconnect(delivered);
    list->viewport()->removeEventFilter(&listPaints);
    const int entries = int(history.listModel()->rows().size());
    std::printf("history window: opened with its %d entries on screen in %.0f ms (the entries read in the background in "
                "%.0f ms of it)\n",
                entries, openedMs, readMs);

    // Beside it a bare QTableView of the same size, given the same entries (named, with their days). Alternating
    // rounds: the entries arriving in the shown list to its paint (ours from the archive read again: its reset to
    // the paint), and scrolling each list start to end, a page a step.
    BareEntriesModel bareModel;
    QTableView bare;
    bare.setModel(&bareModel);
    bare.horizontalHeader()->hide();
    bare.horizontalHeader()->setStretchLastSection(true);
    bare.verticalHeader()->hide();
    bare.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    bare.verticalHeader()->setDefaultSectionSize(ChatHistoryListDelegate::RowHeight);
    bare.setFrameShape(QFrame::NoFrame);
    bare.resize(list->viewport()->size());
    bare.show();
    const QList<TVXChatHistoryListEntry> named = history.listModel()->entries();
    QList<double> oursPaint, barePaint, oursStep, bareStep;
    int oursSteps = 0, bareSteps = 0;
    bool arrived = true;
    const auto roundOfOurs = [&] {
        // The archive read again on the reader thread; it finds the entries listed, so the list keeps its rows and
        // names them afresh: from the read's completion to the paint.
        const double ms = arrivalToPaint(list, [&] { history.fetch(); });
        arrived = arrived && ms >= 0 && spinUntil([&] { return !history.isFetching(); }, 60000);
        oursPaint.append(ms);
        oursStep.append(scrollStartToEnd(list, &oursSteps));
    };
    const auto roundOfBare = [&] {
        const double ms = arrivalToPaint(&bare, [&] { bareModel.setEntries(named); });
        arrived = arrived && ms >= 0;
        barePaint.append(ms);
        bareStep.append(scrollStartToEnd(&bare, &bareSteps));
    };
    for (int round = 0; round < OpeningRounds && arrived; ++round) {
        if (round % 2 == 0) {
            roundOfOurs();
            roundOfBare();
        } else {
            roundOfBare();
            roundOfOurs();
        }
    }
    if (!arrived) {
        std::printf("history list: the entries did not reach the screen within 60 s\n");
        return;
    }
    std::printf("history list:   %d entries, from their arrival to painted %.2f ms, scrolled start to end %.3f ms a step "
                "(%d steps); viewport %dx%d\n",
                int(history.listModel()->rows().size()), median(oursPaint), median(oursStep), oursSteps,
                list->viewport()->width(), list->viewport()->height());
    std::printf("bare table:     %d entries, from their arrival to painted %.2f ms, scrolled start to end %.3f ms a step "
                "(%d steps); viewport %dx%d\n",
                bareModel.rowCount(), median(barePaint), median(bareStep), bareSteps, bare.viewport()->width(),
                bare.viewport()->height());
    const double paintRatio = median(oursPaint) / median(barePaint);
    const double scrollRatio = median(oursStep) / median(bareStep);
    std::printf("ratios (medians of %d alternating rounds): entries to painted %.2fx (target: within 2x): %s; scrolling "
                "per step %.2fx (target: within 2x): %s\n",
                OpeningRounds, paintRatio, metOrNot(paintRatio <= 2), scrollRatio, metOrNot(scrollRatio <= 2));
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
