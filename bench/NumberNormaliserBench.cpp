// Numbers normalised per second over a mixed corpus: internal, national, international, service and
// garbage input from the sources the application uses. Its issue set no target: the rates are reported for
// comparison between builds. The normaliser and the corpus are made before the timing; each case runs for a
// minimum time.
#include "TVXNumberNormaliser.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// One conversion's arguments: the text as typed or received, and the source that both conversion
// methods take along with it.
struct Input {
    QString number;
    TVXPhoneNumberSource source;
};

// Returns a reference to one vector built on the first call, so the cases that use it measure the
// same inputs and copy nothing.
const std::vector<Input> &corpus()
{
    // Five groups of four, so one pass converts 20 numbers. Adding or removing an entry changes
    // the mix, and the rates then no longer compare with those of earlier builds.
    static const std::vector<Input> inputs = {
        // internal
        {"150", TVXPhoneNumberSourceDialField},
        {"8 150", TVXPhoneNumberSourceServer},
        {"123", TVXPhoneNumberSourceContact},
        {"**1*150", TVXPhoneNumberSourceDialField},
        // national and local
        {"0 0221 345678", TVXPhoneNumberSourceDialField},
        {"(0221) 34-5678", TVXPhoneNumberSourceExternalText},
        {"0 345 678", TVXPhoneNumberSourceServer},
        {"030 1234567", TVXPhoneNumberSourceContact},
        // international
        {"+49 (0)221 345678", TVXPhoneNumberSourceContact},
        {"+1 212 555 0100", TVXPhoneNumberSourceExternalText},
        {"0 0044 20 7946 0958", TVXPhoneNumberSourceDialField},
        {"**2*+33 1 23 45 67 89", TVXPhoneNumberSourceScript},
        // service and special codes
        {"112", TVXPhoneNumberSourceDialField},
        {"0 110", TVXPhoneNumberSourceDialField},
        {"*31#", TVXPhoneNumberSourceDialField},
        {"a12 34", TVXPhoneNumberSourceDialField},
        // garbage
        {"", TVXPhoneNumberSourceServer},
        {"call me maybe", TVXPhoneNumberSourceExternalText},
        {"#*#*()++--", TVXPhoneNumberSourceDrop},
        {QString::fromUtf8("\xD9\xA1\xD9\xA2\xD9\xA3 \xE2\x80\xAF 45"), TVXPhoneNumberSourceContact},
    };
    return inputs;
}

std::shared_ptr<const TVXNumberNormaliser> normaliser()
{
    // Both ranges run from 100 to 199, one with an empty prefix and one with "8": the corpus
    // entries "150" and "8 150" are there to match them.
    static const auto n = TVXNumberNormaliser::converterWithPublicAccessPrefix(
        "0", "221", "DE", {TVXNumberRange(QString(), 100, 199), TVXNumberRange("8", 100, 199)}, std::nullopt);
    return n;
}

// One iteration is a pass over the whole corpus, so the library's time column is per 20 numbers,
// not per number.
void BM_DialString(benchmark::State &state)
{
    // Fetched ahead of the loop, because the library times only what runs inside it.
    const auto n = normaliser();
    const auto &inputs = corpus();
    for (auto _ : state) {
        for (const Input &input : inputs)
            benchmark::DoNotOptimize(n->dialStringForPhoneNumber(input.number, input.source));
    }
    // Set after the loop, when the iteration count is final: 1,000 iterations count as 20,000
    // numbers. kIsRate has the library divide such a total by the measured time.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(inputs.size()));
    state.counters["numbers_per_second"] =
        benchmark::Counter(double(state.iterations()) * double(inputs.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DialString)->MinTime(0.5);

void BM_CanonicalForm(benchmark::State &state)
{
    const auto n = normaliser();
    const auto &inputs = corpus();
    for (auto _ : state) {
        for (const Input &input : inputs)
            benchmark::DoNotOptimize(n->canonicalPhoneNumberForPhoneNumber(input.number, input.source));
    }
    // The rate of this case appears as the library's items_per_second; it sets no counter of its
    // own.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(inputs.size()));
}
BENCHMARK(BM_CanonicalForm)->MinTime(0.5);

// Calls the factory directly, since normaliser() would hand back its one static object. Dropping
// the returned pointer falls within the timing too, and the single range makes this a smaller
// setup than the shared one.
void BM_Creation(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TVXNumberNormaliser::converterWithPublicAccessPrefix(
            "0", "221", "DE", {TVXNumberRange(QString(), 100, 199)}, std::nullopt));
}
BENCHMARK(BM_Creation)->MinTime(0.5);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Builds both statics now, so that the first case to run doesn't do it during its own setup.
    normaliser();
    corpus();
    benchmark::RunSpecifiedBenchmarks();
    std::printf("numbers normalised per second (numbers_per_second above); target: none set by its issue (reported for "
                "comparison)\n");
    benchmark::Shutdown();
    return 0;
}
