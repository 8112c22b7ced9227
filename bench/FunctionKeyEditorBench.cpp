// A 2,000-key set through the editor model: decoding the server's answer, placing the keys in their slots, asking
// every kind's limit and validating one edited key against the whole set, beside decoding alone in the same run.
// Target: the editor's whole path within 2x decoding alone. Also 500 undo and redo steps of the editor's moves.
// The key grid with 1,000 keys, first paint and scrolling through every column, beside a bare icon-mode list of the
// same 1,000 names (target: within 1.5x); and filtering 10,000 accounts per keystroke in the item selection list
// beside a bare substring filter proxy (target: within 2x).
// The input is made before any timing; each side runs for a minimum time.
#include "FunctionKeyEditorSelectItemsViewController.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeysEditorFunctionKeysViewController.h"
#include "FunctionKeysEditorGridRules.h"
#include "FunctionKeysEditorSlotModel.h"
#include "FunctionKeysEditorViewModel.h"
#include "RatioReporter.h"
#include "UndoManager.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr int KeyCount = 2000;

std::string keySetBody()
{
    const char *kinds[] = {"BUSYLAMPFIELD", "QUICKDIAL", "PARKANDORBIT", "SEPARATOR", "ADDRESSBOOK", "GROUPLOGIN"};
    json keys = json::array();
    for (int i = 0; i < KeyCount; ++i) {
        const std::string n = std::to_string(i);
        json key{
            {"accountId", "4711"}, {"functionKeyType", kinds[i % 6]}, {"id", "k-" + n}, {"name", "Key " + n}, {"position", i}};
        switch (i % 6) {
        case 0:
            key["blfAccountId"] = 1000 + i;
            break;
        case 1:
            key["directCallTargetnumber"] = "+49 40 555" + n;
            break;
        case 2:
            key["poNumber"] = "P" + n;
            break;
        case 4:
            key["addressbookRequest"] = "CONTACTSEARCH";
            key["addressBookFolderName"] = "Folder " + n;
            break;
        case 5:
            key["groupIds"] = {i, i + 1};
            break;
        default:
            break;
        }
        keys.push_back(key);
    }
    return keys.dump();
}

const std::string &body()
{
    static const std::string text = keySetBody();
    return text;
}

FunctionKey::List decode()
{
    json j;
    parseJson(body(), j);
    return FunctionKey::decodeList(j).value_or(FunctionKey::List{});
}

void BM_DecodeOnly(benchmark::State &state)
{
    for (auto _ : state) {
        FunctionKey::List keys = decode();
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_EditorPath(benchmark::State &state)
{
    FunctionKeysEditorViewModel model;
    for (auto _ : state) {
        const FunctionKey::List keys = decode();
        model.setFunctionKeys(keys);
        int addable = 0;
        for (const auto &kind : FunctionKeyKinds::allCases())
            addable += model.canAddFunctionKey(kind);
        const FunctionKey::Ptr edited = keys[KeyCount / 2]->copy();
        edited->setName(QStringLiteral("Edited"));
        const auto error = model.validate({edited}, edited->position());
        if (error) {
            state.SkipWithError("the edited key did not validate");
            break;
        }
        benchmark::DoNotOptimize(addable);
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EditorPath)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// 500 moves, each its own undo step, undone and redone.
void BM_UndoRedo500(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        UndoManager undo;
        FunctionKeysEditorViewModel model;
        model.setUndoManager(&undo);
        model.setFunctionKeys(decode());
        undo.removeAllActions();
        for (int i = 0; i < 500; ++i) {
            model.moveFunctionKeys({i}, i + 1 + KeyCount / 2);
            undo.closeGroup();
        }
        state.ResumeTiming();
        for (int i = 0; i < 500; ++i)
            undo.undo();
        for (int i = 0; i < 500; ++i)
            undo.redo();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoRedo500)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// --- The grid: 1,000 keys, first paint, then every column scrolled into view and painted.
constexpr int GridKeys = 1000;
const QSize GridSize(900, 420);

FunctionKey::List gridKeys()
{
    json keys = json::array();
    for (int i = 0; i < GridKeys; ++i)
        keys.push_back({{"accountId", "4711"},
                        {"functionKeyType", i % 3 ? "SEPARATOR" : "QUICKDIAL"},
                        {"directCallTargetnumber", "100"},
                        {"id", "g-" + std::to_string(i)},
                        {"name", "Colleague " + std::to_string(i)},
                        {"position", i}});
    return FunctionKey::decodeList(keys).value_or(FunctionKey::List{});
}

QStringList gridNames()
{
    QStringList names;
    for (int i = 0; i < GridKeys; ++i)
        names.append(QStringLiteral("Colleague %1").arg(i));
    return names;
}

// Paints the list, then scrolls a column at a time to the end, painting each step.
void paintAndScroll(QListView *view)
{
    view->resize(GridSize);
    view->show();
    QApplication::sendPostedEvents();
    QPixmap frame = view->viewport()->grab();
    QScrollBar *bar = view->horizontalScrollBar();
    for (int x = bar->minimum(); x <= bar->maximum(); x += FunctionKeysEditorGridRules::ColumnPitch) {
        bar->setValue(x);
        frame = view->viewport()->grab();
    }
    benchmark::DoNotOptimize(frame.cacheKey());
    view->hide();
}

void BM_BareIconList1000(benchmark::State &state)
{
    QStringListModel names(gridNames());
    for (auto _ : state) {
        QListView view;
        view.setViewMode(QListView::IconMode);
        view.setFlow(QListView::TopToBottom);
        view.setWrapping(true);
        view.setMovement(QListView::Static);
        view.setUniformItemSizes(true);
        view.setGridSize(QSize(FunctionKeysEditorGridRules::ColumnPitch, FunctionKeysEditorGridRules::RowPitch));
        view.setModel(&names);
        paintAndScroll(&view);
    }
}
BENCHMARK(BM_BareIconList1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_KeyGrid1000(benchmark::State &state)
{
    FunctionKeysEditorViewModel model;
    model.setFunctionKeys(gridKeys());
    QCoreApplication::sendPostedEvents();
    for (auto _ : state) {
        FunctionKeysEditorFunctionKeysViewController grid;
        grid.setViewModel(&model);
        grid.resize(GridSize);
        grid.show();
        QApplication::sendPostedEvents();
        grid.slotModel()->setRows(FunctionKeysEditorGridRules::rows(grid.collectionView()->viewport()->height() + 12));
        paintAndScroll(grid.collectionView());
        grid.hide();
    }
}
BENCHMARK(BM_KeyGrid1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// --- The item selection list: 10,000 accounts, the keystrokes of "jose".
constexpr int Accounts = 10000;
const QStringList Keystrokes{QStringLiteral("j"), QStringLiteral("jo"), QStringLiteral("jos"), QStringLiteral("jose")};

QStringList accountNames()
{
    const char *first[] = {"José", "Anna", "Jonas", "Søren", "Renée", "Björn", "Joséphine", "Mark"};
    QStringList names;
    for (int i = 0; i < Accounts; ++i)
        names.append(QStringLiteral("%1 Person%2 (%3)").arg(QString::fromUtf8(first[i % 8])).arg(i).arg(2000 + i));
    return names;
}

void BM_BareSubstringFilter10000(benchmark::State &state)
{
    QStringListModel names(accountNames());
    QSortFilterProxyModel filter;
    filter.setSourceModel(&names);
    filter.setFilterCaseSensitivity(Qt::CaseInsensitive);
    for (auto _ : state) {
        for (const QString &typed : Keystrokes) {
            filter.setFilterFixedString(typed);
            benchmark::DoNotOptimize(filter.rowCount());
        }
        filter.setFilterFixedString(QString());
    }
}
BENCHMARK(BM_BareSubstringFilter10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SelectItemsFilter10000(benchmark::State &state)
{
    FunctionKeyEditorSelectItemsModel items;
    QList<FunctionKeyEditorSelectItemsModel::Item> list;
    int id = 0;
    for (const QString &name : accountNames())
        list.append({id++, name});
    items.setItems(list);
    FunctionKeyEditorSelectItemsFilterModel filter;
    filter.setSourceModel(&items);
    for (auto _ : state) {
        for (const QString &typed : Keystrokes) {
            filter.setSearchText(typed);
            benchmark::DoNotOptimize(filter.rowCount());
        }
        filter.setSearchText(QString());
    }
}
BENCHMARK(BM_SelectItemsFilter10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    body();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.seconds["BM_DecodeOnly"];
    const double path = reporter.seconds["BM_EditorPath"];
    if (bare > 0 && path > 0)
        std::printf("2,000-key set: decode+slots+limits+validate %.2f ms, decode alone %.2f ms, ratio %.2fx (target: within "
                    "2x): %s\n",
                    path, bare, path / bare, path <= 2 * bare ? "met" : "not met");
    if (const double steps = reporter.seconds["BM_UndoRedo500"]; steps > 0)
        std::printf("500 undo + 500 redo steps of moves in a 2,000-key set: %.2f ms\n", steps);
    const double bareList = reporter.seconds["BM_BareIconList1000"];
    const double keyGrid = reporter.seconds["BM_KeyGrid1000"];
    if (bareList > 0 && keyGrid > 0)
        std::printf("1,000-key grid, first paint and scrolling: %.2f ms, bare icon list %.2f ms, ratio %.2fx (target: within "
                    "1.5x): %s\n",
                    keyGrid, bareList, keyGrid / bareList, keyGrid <= 1.5 * bareList ? "met" : "not met");
    const double bareFilter = reporter.seconds["BM_BareSubstringFilter10000"];
    const double selectFilter = reporter.seconds["BM_SelectItemsFilter10000"];
    if (bareFilter > 0 && selectFilter > 0)
        std::printf("10,000 accounts, 4 keystrokes: %.2f ms per keystroke, bare filter %.2f ms, ratio %.2fx (target: within "
                    "2x): %s\n",
                    selectFilter / 4, bareFilter / 4, selectFilter / bareFilter,
                    selectFilter <= 2 * bareFilter ? "met" : "not met");
    benchmark::Shutdown();
    return 0;
}
