// The call list's table, offscreen, in one run: (a) 10,000 call-list rows: the first paint and 200 scroll steps,
// beside a bare QTableView over the same texts (a QStandardItemModel); (b) 3,000 entries in 100 pages of 30 from
// the PBX simulator over the loopback XMPP server into the list's model and table, beside the bare promise round
// trips of the same 100 queries. Target: at most 1.5x each. The two sides alternate and the best run of each
// counts, so a loaded machine slows both sides rather than the ratio.
#include "BenchLoopback.h"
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
constexpr int Runs = 5;
constexpr double Target = 1.5;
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

double best(const std::vector<double> &v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void report(const char *what, const char *bare, const std::vector<double> &list, const std::vector<double> &plain)
{
    const double l = best(list), p = best(plain);
    const double ratio = p > 0 ? l / p : 0.0;
    std::printf("    %s: list %.1f ms; %s %.1f ms -> %.2fx (target: %.1fx) %s\n", what, l, bare, p, ratio, Target,
                ratio <= Target ? "met" : "not met");
}

// The first paint, then 200 scroll steps each painted; in ms.
std::pair<double, double> paintAndScroll(QTableView &view)
{
    QElapsedTimer timer;
    timer.start();
    view.show();
    view.repaint();
    QCoreApplication::processEvents();
    const double first = timer.nsecsElapsed() / 1e6;
    QScrollBar *bar = view.verticalScrollBar();
    timer.restart();
    for (int step = 1; step <= Steps; ++step) {
        bar->setValue(bar->maximum() * step / Steps);
        view.viewport()->repaint();
    }
    QCoreApplication::processEvents();
    const double scroll = timer.nsecsElapsed() / 1e6;
    view.hide();
    bar->setValue(0);
    return {first, scroll};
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
    TVXListSortModel arranged;
    arranged.setSourceModel(&model);
    TVXTableView list;
    list.setModel(&arranged);
    list.setItemDelegate(new TVXListItemDelegate(&list));
    list.verticalHeader()->setDefaultSectionSize(24);
    list.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list.setSortingEnabled(true);
    list.sortByColumn(4, Qt::DescendingOrder);
    list.resize(720, 460);

    QStandardItemModel texts(Rows, int(Columns.size()));
    for (int row = 0; row < Rows; ++row)
        for (int column = 0; column < Columns.size(); ++column)
            texts.setItem(row, column, new QStandardItem(TVXListModel::text(*entries.at(row), Columns.at(column))));
    QTableView bare;
    bare.setModel(&texts);
    bare.verticalHeader()->setDefaultSectionSize(24);
    bare.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    bare.resize(720, 460);

    paintAndScroll(list); // warm-up: fonts, images
    paintAndScroll(bare);
    std::vector<double> listFirst, listScroll, bareFirst, bareScroll;
    for (int run = 0; run < Runs; ++run) {
        auto [f1, s1] = paintAndScroll(list);
        listFirst.push_back(f1);
        listScroll.push_back(s1);
        auto [f2, s2] = paintAndScroll(bare);
        bareFirst.push_back(f2);
        bareScroll.push_back(s2);
    }
    std::printf("lists_bench (offscreen, %d call-list rows):\n", Rows);
    report("first paint", "bare QTableView", listFirst, bareFirst);
    report("200 scroll steps", "bare QTableView", listScroll, bareScroll);

    // (b) 3,000 entries in pages of 30 from the simulator.
    ProsodyServer server;
    if (!startServerForSimulator(server)) {
        return 1;
    }
    PbxSimulator sim;
    sim.model().callList.clear();
    for (int i = 0; i < PagedEntries; ++i)
        sim.model().callList.append(record(i));
    QXmppClient client;
    XMPPYXPModule *module = startSimulatorAndModule(server, sim, client);
    if (!module)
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

    auto intoView = [&]() {
        paged.setEntries({});
        QElapsedTimer timer;
        timer.start();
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
        spinUntil([&] { return operation->isFinished(); });
        pagedView.viewport()->repaint();
        return paged.rowCount() == PagedEntries ? timer.nsecsElapsed() / 1e6 : -1.0;
    };
    auto bareTrips = [&]() {
        QElapsedTimer timer;
        timer.start();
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
        spinUntil([&] { return done; });
        return received == PagedEntries ? timer.nsecsElapsed() / 1e6 : -1.0;
    };
    intoView();
    bareTrips();
    std::vector<double> viewTimes, bareTimes;
    for (int run = 0; run < Runs; ++run) {
        viewTimes.push_back(intoView());
        bareTimes.push_back(bareTrips());
    }
    if (best(viewTimes) < 0 || best(bareTimes) < 0) {
        std::fprintf(stderr, "Not every entry arrived: %d in the list.\n", paged.rowCount());
        return 1;
    }
    report("3,000 entries in 100 pages", "bare round trips", viewTimes, bareTimes);
    return 0;
}
