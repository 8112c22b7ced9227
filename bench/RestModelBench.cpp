// Decoding and encoding a 10,000-contact list answer through the REST models, beside nlohmann::json's bare
// parse + dump of the same bytes. The model layer's figure includes the parse it needs as well, and it writes its
// text as the client writes a request body: straight from the fields.
// Target: the model layer within 2x the bare parse + dump. The input is made before any timing, and each side runs
// for a minimum time, so a busy machine gives a ratio of many iterations, not of one.
#include "ContactList.h"

#include "RatioReporter.h"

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

void BM_BareParseDump(benchmark::State &state)
{
    for (auto _ : state) {
        json j = json::parse(body());
        std::string out = j.dump();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body().size()));
}
BENCHMARK(BM_BareParseDump)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ModelDecodeEncode(benchmark::State &state)
{
    for (auto _ : state) {
        json j;
        parseJson(body(), j);
        auto list = ContactList::decode(j);
        if (!list) {
            state.SkipWithError("decoding failed");
            break;
        }
        std::string out = list->encodeText();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body().size()));
}
BENCHMARK(BM_ModelDecodeEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    body(); // made here, outside every timed iteration
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double bare = reporter.seconds["BM_BareParseDump"];
    const double model = reporter.seconds["BM_ModelDecodeEncode"];
    if (bare > 0 && model > 0)
        std::printf("10,000-contact list (%zu bytes): model parse+decode+encode+dump %.1f ms, bare parse+dump %.1f ms, ratio "
                    "%.2fx (target: within 2x): %s\n",
                    body().size(), model, bare, model / bare, model <= 2 * bare ? "met" : "not met");
    benchmark::Shutdown();
    return 0;
}
