// A 2,000-key set through the editor model: decoding the server's answer, placing the keys in their slots, asking
// every kind's limit and validating one edited key against the whole set, beside decoding alone in the same run.
// Target: the editor's whole path within 2x decoding alone. Also 500 undo and redo steps of the editor's moves.
// The input is made before any timing; each side runs for a minimum time.
#include "FunctionKeyKinds.h"
#include "FunctionKeysEditorViewModel.h"
#include "RatioReporter.h"
#include "UndoManager.h"

#include <QCoreApplication>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    benchmark::Shutdown();
    return 0;
}
