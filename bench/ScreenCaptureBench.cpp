// One captured screen picture fitted to the 1920 x 1080 canvas and converted to I420, by screen size: the work the
// screen capture does 15 times a second, so one picture has to take less than a frame's 66.7 ms (the target). The
// picture and the frame are made before the timed loop; each size runs for a minimum time.
#include "X11ScreenSource.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

void FitScreenIntoCanvas(benchmark::State &state)
{
    const QSize screen(int(state.range(0)), int(state.range(1)));
    const QSize canvas(X11ScreenSource::Width, X11ScreenSource::Height);
    std::vector<uint32_t> pixels(size_t(screen.width()) * screen.height());
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(i * 2654435761u);
    std::vector<uint8_t> frame(size_t(canvas.width()) * canvas.height() * 3 / 2);
    for (auto _ : state) {
        VideoFrameSource::fitIntoI420(reinterpret_cast<const uint8_t *>(pixels.data()), screen, screen.width() * 4, canvas,
                                      frame.data());
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FitScreenIntoCanvas)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({2560, 1440})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

// Prints each size's time per picture beside the frame period.
class FrameBudgetReporter : public benchmark::ConsoleReporter {
public:
    std::vector<std::pair<std::string, double>> perPicture;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            perPicture.emplace_back(run.run_name.function_name + "/" + run.run_name.args, run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    FrameBudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    constexpr double FrameMs = 1000.0 / 15;
    for (const auto &[name, ms] : reporter.perPicture)
        std::printf("%s: %.1f ms a picture (target: under %.1f ms, 15 pictures a second): %s\n", name.c_str(), ms, FrameMs,
                    ms < FrameMs ? "met" : "not met");
    benchmark::Shutdown();
    return 0;
}
