// One captured screen picture fitted to the 1920 x 1080 canvas and converted to I420, by screen size: the work the
// screen capture does 15 times a second.
#include "X11ScreenSource.h"

#include <benchmark/benchmark.h>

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
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
