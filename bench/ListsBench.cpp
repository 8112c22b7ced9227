// The call list's table, offscreen, in one run: (a) 10,000 call-list rows: a table made over the rows, sorted by time,
// shown and painted for the first time, then 200 scroll steps, beside a bare QTableView over a QSortFilterProxyModel,
// sorted by the same times, of the same texts (a QStandardItemModel) painted by a bare delegate, rows of the same
// height on both sides; each side's rows are in memory before its clock,
// and its sort, view and layout are made afresh in every round; (b) 3,000 entries in 100 pages of 30 from the PBX
// simulator over the loopback XMPP server into the list's model and table, beside the bare promise round trips of the
// same 100 queries, with the client's own processor time per page (the simulator runs on a thread of its own). Target:
// at most 1.5x each. The two sides take turns, the order reversed every other round, after
// one untimed round; each figure is the median of the rounds.
#include "BareRowDelegate.h"
#include "BenchLoopback.h"
#include "BenchRounds.h"
#include "PbxSimulator.h"
#include "TVXGetListOperation.h"
#include "TVXListModel.h"
#include "TVXTableView.h"
#include "TVXTheme.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <algorithm>
#include <cstdio>

using namespace BenchLoopback;

namespace {

constexpr int Rows = 10000;
constexpr int Steps = 200;
constexpr int PagedEntries = 3000;
constexpr int Rounds = 7;
constexpr double Target = 1.5;
constexpr int TimeColumn = 4;
constexpr int RowHeight = 24;
const QVector<TVXListModel::Column> Columns{TVXListModel::Column::Icon,   TVXListModel::Column::Name,
                                            TVXListModel::Column::Number, TVXListModel::Column::Group,
                                            TVXListModel::Column::Time,   TVXListModel::Column::Duration};

QVariantMap record(int i)
{
    const bool inbound = i % 3 != 0;
    return {{YXPCallListEntryKeyID, QStringLiteral("c%1").arg(i)},
            {YXPCallListEntryKeyCallerNumber, QStringLiteral("+4930%1").arg(100000 + i)},
            {YXPCallListEntryKeyCalledNumber, QStringLiteral("2001")},
            {YXPCallListEntryKeyCallDescription, QStringLiteral("Caller %1").arg(i)},
            {YXPCallListEntryKeyStartTime, QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC).addSecs(-37 * i)},
            {YXPCallListEntryKeyDuration, i % 400},
            {YXPCallListEntryKeyDirection, inbound ? YXPCallListEntryDirectionInbound : YXPCallListEntryDirectionOutbound},
            {YXPCallListEntryKeyResult, i % 5 == 0 ? YXPCallListEntryResultMissed : YXPCallListEntryResultAnswered}};
}

// The table shown and painted for the first time, then 200 scroll steps each painted; in ms.
void paintAndScroll(BenchRounds::Side &side, QTableView &view, const QElapsedTimer &made)
{
    view.resize(720, 460);
    view.show();
    view.repaint();
    QCoreApplication::processEvents();
    side.add("first paint", BenchRounds::msSince(made));
    QElapsedTimer timer;
    timer.start();
    QScrollBar *bar = view.verticalScrollBar();
    for (int step = 1; step <= Steps; ++step) {
        bar->setValue(bar->maximum() * step / Steps);
        view.viewport()->repaint();
    }
    QCoreApplication::processEvents();
    side.add("scroll", BenchRounds::msSince(timer));
    side.add("row height", view.rowHeight(0));
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("TOLVANEX_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    TVXApplyTheme();

    // (a) 10,000 rows.
    QVector<TVXListEntryPtr> entries;
    entries.reserve(Rows);
    for (int i = 0; i < Rows; ++i)
        entries.append(TVXCallListEntry::callListEntryWithDictionary(record(i)));
    TVXListModel model(Columns);
    model.setEntries(entries);
    QStandardItemModel texts(Rows, int(Columns.size()));
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns.size(); ++column) {
            auto *item = new QStandardItem(TVXListModel::text(*entries.at(row), Columns.at(column)));
            if (column == TimeColumn)
                item->setData(entries.at(row)->time(), Qt::UserRole);
            texts.setItem(row, column, item);
        }

    BenchRounds::Side list("list", [&](BenchRounds::Side &side) {
        QElapsedTimer made;
        made.start();
        TVXListSortModel arranged;
        arranged.setSourceModel(&model);
        TVXTableView view;
        view.setModel(&arranged);
        view.setItemDelegate(new TVXListItemDelegate(&view));
        view.verticalHeader()->setDefaultSectionSize(RowHeight);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.setSortingEnabled(true);
        view.sortByColumn(TimeColumn, Qt::DescendingOrder);
        paintAndScroll(side, view, made);
    });
    BenchRounds::Side bare("bare QTableView", [&](BenchRounds::Side &side) {
        QElapsedTimer made;
        made.start();
        QSortFilterProxyModel arranged;
        arranged.setSourceModel(&texts);
        arranged.setSortRole(Qt::UserRole);
        QTableView view;
        view.setModel(&arranged);
        view.setItemDelegate(new BareRowDelegate(RowHeight, &view));
        view.verticalHeader()->setDefaultSectionSize(RowHeight);
        view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view.setSortingEnabled(true);
        view.sortByColumn(TimeColumn, Qt::DescendingOrder);
        paintAndScroll(side, view, made);
    });
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&list, &bare}, Rounds);
    std::printf("lists_bench (offscreen, %d call-list rows, %d rounds):\n", Rows, Rounds);
    std::printf("  rows %.0f px high in the list, %.0f px in the bare table, each painted by a delegate\n",
                list.median("row height"), bare.median("row height"));
    BenchRounds::printRatio("table made, sorted and first painted", list, bare, "first paint", Target);
    BenchRounds::printRatio("200 scroll steps", list, bare, "scroll", Target);

    // (b) 3,000 entries in pages of 30 from the simulator, which runs on a thread of its own: this thread's processor
    // time is the client's own.
    ProsodyServer server;
    if (!startServerForSimulator(server)) {
        return 1;
    }
    SimulatorThread sim;
    QXmppClient client;
    XMPPYXPModule *module = nullptr;
    if (!sim.start(server,
                   [](PbxSimulator &s) {
                       s.model().callList.clear();
                       for (int i = 0; i < PagedEntries; ++i)
                           s.model().callList.append(record(i));
                   }) ||
        !(module = startModule(server, client)))
        return 1;
    const QDateTime before(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC), after(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    const XMPPYXPModulePromises promises(module);

    class Receiver : public TVXGetListOperationDelegate {
    public:
        TVXListModel *model = nullptr;
        void getListOperationDidReceiveListEntries(TVXGetListOperation *, const QVector<TVXListEntryPtr> &page) override
        {
            model->appendEntries(page);
        }
    };
    TVXListModel paged(Columns);
    TVXListSortModel pagedArranged;
    pagedArranged.setSourceModel(&paged);
    TVXTableView pagedView;
    pagedView.setModel(&pagedArranged);
    pagedView.setItemDelegate(new TVXListItemDelegate(&pagedView));
    pagedView.setSortingEnabled(true);
    pagedView.sortByColumn(4, Qt::DescendingOrder);
    pagedView.resize(720, 460);
    pagedView.show();
    Receiver receiver;
    receiver.model = &paged;

    constexpr int Pages = PagedEntries / 30;
    // A run's time (negative when not every entry came), and this thread's processor time per page.
    const auto timed = [](BenchRounds::Side &side, const std::function<bool()> &run) {
        QElapsedTimer timer;
        timer.start();
        const qint64 cpu = threadCpuNs();
        const bool complete = run();
        side.add("paged", complete ? timer.nsecsElapsed() / 1e6 : -1.0);
        side.add("cpu", (threadCpuNs() - cpu) / 1e3 / Pages);
        return complete;
    };
    auto intoView = [&]() {
        paged.setEntries({});
        auto operation = std::make_unique<TVXGetListOperation>([&](qint64 offset) {
            return promises.getCallListStartBefore(before, after, {}, {}, {}, {}, {}, int(offset), 30)
                .then([](const QVariant &r) {
                    return TVXGetListOperation::entriesFromResult(
                        r, YXPCallListKeyEntries,
                        [](const QVariantMap &m) -> TVXListEntryPtr { return TVXCallListEntry::callListEntryWithDictionary(m); });
                });
        });
        operation->setConnectionCheck([] { return true; });
        operation->setDelegate(&receiver);
        operation->start();
        waitUntil([&] { return operation->isFinished(); });
        pagedView.viewport()->repaint();
        return paged.rowCount() == PagedEntries;
    };
    auto bareTrips = [&]() {
        int received = 0;
        bool done = false;
        std::function<void(int)> next = [&](int offset) {
            promises.getCallListStartBefore(before, after, {}, {}, {}, {}, {}, offset, 30).then([&, offset](const QVariant &r) {
                const int n = int(r.toMap().value(YXPCallListKeyEntries).toList().size());
                received += n;
                if (n >= 30)
                    next(offset + 30);
                else
                    done = true;
            });
        };
        next(0);
        waitUntil([&] { return done; });
        return received == PagedEntries;
    };
    bool complete = true;
    BenchRounds::Side pagedList("list", [&](BenchRounds::Side &side) { complete = timed(side, intoView) && complete; });
    BenchRounds::Side pagedBare("bare round trips",
                                [&](BenchRounds::Side &side) { complete = timed(side, bareTrips) && complete; });
    BenchRounds::alternate({&pagedList, &pagedBare}, Rounds);
    if (!complete) {
        std::fprintf(stderr, "Not every entry arrived: %d in the list.\n", paged.rowCount());
        return 1;
    }
    BenchRounds::printRatio("3,000 entries in 100 pages", pagedList, pagedBare, "paged", Target);
    // The server and the simulator bound both sides alike; the client's own cost shows in its processor time.
    BenchRounds::printComparison("the client's own processor time per page", pagedList, pagedBare, "cpu", "us");
    BenchRounds::printLoad("at the end");
    return 0;
}
