// The chat message list over a conversation of 100,000 archived messages in an SQLite file, beside a bare QListView
// over the same rows of the same file (plain text, the default delegate), in the same run: the time from show() to
// the first painted rows, and scrolling from the end to the start a viewport at a time (each step painted).
// Offscreen platform; prints one line per figure.
#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "ChatMessagesViewController.h"
#include "Paths.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv(Paths::HomeOverrideVariable, home.path().toUtf8());
    QApplication app(argc, argv);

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
    std::printf("ratios:     first paint %.2fx, scrolling per step %.2fx\n", chat.firstPaintMs / plain.firstPaintMs,
                (chat.scrollMs / qMax(1, chat.steps)) / (plain.scrollMs / qMax(1, plain.steps)));
    return 0;
}
