// A 2,000-key set through the editor model: decoding the server's answer, placing the keys in their slots, asking
// every kind's limit, validating one edited key against the whole set and what that posted, beside decoding alone
// in the same run; each side frees the set it made inside its clock. Target: the editor's whole path within 2x
// decoding alone. Also 500 undo and redo steps of the editor's moves.
// The key grid with 1,000 keys, first paint and scrolling through every column, beside a bare icon-mode list of the
// same 1,000 names (target: within 1.5x); and filtering 10,000 accounts per keystroke in the item selection list
// beside a bare substring filter proxy over the same names folded once (accents, case) as they arrive, as the list
// folds them, so that both keep the same rows (target: within 2x).
// The input is made before any timing; in each round each side runs for a minimum time, the sides in turn (the order
// reversed every other round) after one untimed round; each figure is the median of the rounds.
#include "BareFolding.h"
#include "BenchRounds.h"
#include "FunctionKeyEditorSelectItemsViewController.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeysEditorFunctionKeysViewController.h"
#include "FunctionKeysEditorGridRules.h"
#include "FunctionKeysEditorSlotModel.h"
#include "FunctionKeysEditorViewModel.h"
#include "UndoManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStringListModel>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr int KeyCount = 2000;
constexpr int Rounds = 7;
constexpr double RoundMs = 300; // each side's minimum time in a round

// Keeps a value from being optimised away.
template <typename T>
void keep(const T &value)
{
    asm volatile("" : : "r,m"(value) : "memory");
}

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

// Decodes the set and frees it.
void decodeOnce()
{
    FunctionKey::List keys = decode();
    keep(keys.data());
}

// Decodes the set into the model (which frees the set before), asks every kind's limit, validates an edited key and
// delivers what that posted; false when the edited key did not validate.
bool editorPathOnce(FunctionKeysEditorViewModel &model)
{
    const FunctionKey::List keys = decode();
    model.setFunctionKeys(keys);
    int addable = 0;
    for (const auto &kind : FunctionKeyKinds::allCases())
        addable += model.canAddFunctionKey(kind);
    const FunctionKey::Ptr edited = keys[KeyCount / 2]->copy();
    edited->setName(QStringLiteral("Edited"));
    const auto error = model.validate({edited}, edited->position());
    keep(addable);
    QCoreApplication::sendPostedEvents();
    return !error;
}

// 500 moves, each its own undo step, undone and redone; ms of the steps alone.
double undoRedo500()
{
    UndoManager undo;
    FunctionKeysEditorViewModel model;
    model.setUndoManager(&undo);
    model.setFunctionKeys(decode());
    undo.removeAllActions();
    for (int i = 0; i < 500; ++i) {
        model.moveFunctionKeys({i}, i + 1 + KeyCount / 2);
        undo.closeGroup();
    }
    QCoreApplication::sendPostedEvents();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 500; ++i)
        undo.undo();
    for (int i = 0; i < 500; ++i)
        undo.redo();
    QCoreApplication::sendPostedEvents();
    return BenchRounds::msSince(timer);
}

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
    keep(frame.cacheKey());
    view->hide();
}

void bareIconListOnce(QStringListModel &names)
{
    {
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
    QCoreApplication::sendPostedEvents();
}

void keyGridOnce(FunctionKeysEditorViewModel &model)
{
    {
        FunctionKeysEditorFunctionKeysViewController grid;
        grid.setViewModel(&model);
        grid.resize(GridSize);
        grid.show();
        QApplication::sendPostedEvents();
        grid.slotModel()->setRows(FunctionKeysEditorGridRules::rows(grid.collectionView()->viewport()->height() + 12));
        paintAndScroll(grid.collectionView());
        grid.hide();
    }
    QCoreApplication::sendPostedEvents();
}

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

// The keystrokes typed, then the field cleared; the rows kept for the last keystroke.
int bareFilterOnce(QSortFilterProxyModel &filter)
{
    int rows = 0;
    for (const QString &typed : Keystrokes) {
        filter.setFilterFixedString(bareFolded(typed));
        rows = filter.rowCount();
    }
    filter.setFilterFixedString(QString());
    return rows;
}

int selectItemsFilterOnce(FunctionKeyEditorSelectItemsFilterModel &filter)
{
    int rows = 0;
    for (const QString &typed : Keystrokes) {
        filter.setSearchText(typed);
        rows = filter.rowCount();
    }
    filter.setSearchText(QString());
    return rows;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    body();
    using BenchRounds::Side;
    BenchRounds::printLoad("at the start");
    std::printf("functionkeyeditor_bench: %d rounds, each side at least %.0f ms a round:\n", Rounds, RoundMs);

    // The 2,000-key set.
    FunctionKeysEditorViewModel pathModel;
    bool validated = true;
    Side decodeSide("decode alone", [](Side &side) { side.add("ms", BenchRounds::msPerCall(decodeOnce, RoundMs)); });
    Side pathSide("decode+slots+limits+validate", [&](Side &side) {
        side.add("ms", BenchRounds::msPerCall([&] { validated = editorPathOnce(pathModel) && validated; }, RoundMs));
    });
    BenchRounds::alternate({&pathSide, &decodeSide}, Rounds);
    if (!validated)
        std::printf("  the edited key did not validate\n");
    BenchRounds::printRatio("2,000-key set", pathSide, decodeSide, "ms", 2);

    std::vector<double> steps;
    for (int i = 0; i < Rounds; ++i)
        steps.push_back(undoRedo500());
    std::printf("  500 undo + 500 redo steps of moves in a 2,000-key set: %.2f ms (median of %d)\n", BenchRounds::median(steps),
                Rounds);

    // The grid.
    QStringListModel names(gridNames());
    FunctionKeysEditorViewModel gridModel;
    gridModel.setFunctionKeys(gridKeys());
    QCoreApplication::sendPostedEvents();
    Side bareList("bare icon list",
                  [&](Side &side) { side.add("ms", BenchRounds::msPerCall([&] { bareIconListOnce(names); }, RoundMs)); });
    Side keyGrid("key grid",
                 [&](Side &side) { side.add("ms", BenchRounds::msPerCall([&] { keyGridOnce(gridModel); }, RoundMs)); });
    BenchRounds::alternate({&keyGrid, &bareList}, Rounds);
    BenchRounds::printRatio("1,000-key grid, first paint and scrolling", keyGrid, bareList, "ms", 1.5);

    // The item selection list.
    const QStringList accounts = accountNames();
    QStringList folded;
    for (const QString &name : accounts)
        folded.append(bareFolded(name));
    QStringListModel foldedNames(folded);
    QSortFilterProxyModel bareFilter;
    bareFilter.setSourceModel(&foldedNames);
    FunctionKeyEditorSelectItemsModel items;
    QList<FunctionKeyEditorSelectItemsModel::Item> list;
    int id = 0;
    for (const QString &name : accounts)
        list.append({id++, name});
    items.setItems(list);
    FunctionKeyEditorSelectItemsFilterModel selectFilter;
    selectFilter.setSourceModel(&items);
    int bareRows = 0, selectRows = 0;
    Side bareSide("bare filter", [&](Side &side) {
        side.add("ms", BenchRounds::msPerCall([&] { bareRows = bareFilterOnce(bareFilter); }, RoundMs) / Keystrokes.size());
    });
    Side selectSide("item selection list", [&](Side &side) {
        side.add("ms",
                 BenchRounds::msPerCall([&] { selectRows = selectItemsFilterOnce(selectFilter); }, RoundMs) / Keystrokes.size());
    });
    BenchRounds::alternate({&selectSide, &bareSide}, Rounds);
    std::printf("  10,000 accounts, \"jose\" typed: the item selection list keeps %d rows, the bare filter %d\n", selectRows,
                bareRows);
    BenchRounds::printRatio("10,000 accounts, a keystroke", selectSide, bareSide, "ms", 2);
    BenchRounds::printLoad("at the end");
    return 0;
}
