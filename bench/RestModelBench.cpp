// Decoding and encoding a 10,000-contact list answer through the REST models, beside nlohmann::json's bare
// parse + dump of the same bytes. The model layer's figure includes the parse it needs as well, and it writes its
// text as the client writes a request body: straight from the fields.
// Target: the model layer within 2x the bare parse + dump. The input is made before any timing; the two sides run in
// turn, round after round, and the verdict is the median of the rounds' own ratios.
//   restmodel_bench [--benchmark_filter=...]   (with arguments: the benchmark library's runs, for profiling)
#include "ContactList.h"

#include "BenchRounds.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

std::string contactListBody(int count)
{
    json contacts = json::array();
    const char *companies[] = {"Example GmbH", "Hafenlogistik AG", "", "Nordlicht Software KG"};
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        contacts.push_back({{"id", "c-" + n},
                            {"summaryValues", {"Vorname" + n, "Nachname" + n, companies[i % 4], "person" + n + "@example.com"}},
                            {"phoneNumbersValues", json::array()},
                            {"phoneNumberValues", {"+49 40 123456-" + n, i % 3 ? "" : "+49 171 555" + n, "0" + n}},
                            {"additionalValues", {{"INTERNAL_NUMBER", n}}}});
        contacts.back().erase("phoneNumbersValues");
    }
    auto column = [](const char *key, const char *name) {
        return json{{"displayKey", key}, {"name", name}, {"i18nDisplayName", name}};
    };
    json body = {
        {"contacts", contacts},
        {"metadata", {{"page", 0}, {"pagesize", count}, {"sort", "familyname"}, {"sortdirection", "ASC"}, {"totalPages", 1}}},
        {"summaryBlockSchema",
         {{"attributes",
           {column("NAME", "firstname"), column("SURNAME", "lastname"), column("COMPANY", "company"),
            column("EMAIL", "email")}}}},
        {"phoneNumbersBlockSchema",
         {{"attributes",
           {column("OFFICE_PHONE_NUMBER", "office"), column("MOBILE_PHONE_NUMBER", "mobile"),
            column("PHONE_NUMBER", "other")}}}}};
    return body.dump();
}

const std::string &body()
{
    static const std::string text = contactListBody(10000);
    return text;
}

// One pass of each side.
void bareParseDump()
{
    json j = json::parse(body());
    std::string out = j.dump();
    benchmark::DoNotOptimize(out.data());
}

bool modelDecodeEncode()
{
    json j;
    parseJson(body(), j);
    auto list = ContactList::decode(j);
    if (!list)
        return false;
    std::string out = list->encodeText();
    benchmark::DoNotOptimize(out.data());
    return true;
}

void BM_BareParseDump(benchmark::State &state)
{
    for (auto _ : state)
        bareParseDump();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body().size()));
}
BENCHMARK(BM_BareParseDump)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ModelDecodeEncode(benchmark::State &state)
{
    for (auto _ : state)
        if (!modelDecodeEncode()) {
            state.SkipWithError("decoding failed");
            break;
        }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body().size()));
}
BENCHMARK(BM_ModelDecodeEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    body(); // made here, outside every timed iteration
    // With arguments, the benchmark library's own runs (--benchmark_filter=... for a profiler).
    if (argc > 1) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    // Rounds of the two sides in turn, the order reversed every other round, each side's round as many passes as fit
    // in 0.5 s (at least one), after one untimed round of each; medians of the time a pass takes.
    bool decoded = true;
    BenchRounds::Side model("model parse+decode+encode+dump", [&](BenchRounds::Side &side) {
        side.add("ms", BenchRounds::msPerCall([&] { decoded = modelDecodeEncode() && decoded; }, 500));
    });
    BenchRounds::Side bare("bare parse+dump",
                           [](BenchRounds::Side &side) { side.add("ms", BenchRounds::msPerCall(bareParseDump, 500)); });
    BenchRounds::printLoad("at the start");
    BenchRounds::alternate({&model, &bare}, 9);
    if (!decoded) {
        std::fprintf(stderr, "decoding failed\n");
        return 1;
    }
    std::printf("10,000-contact list (%zu bytes), 9 rounds:\n", body().size());
    BenchRounds::printPairedRatio("a pass", model, bare, "ms", 2);
    BenchRounds::printLoad("at the end");
    return 0;
}
