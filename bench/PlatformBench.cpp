// Throughput of the platform primitives everything else leans on. Its issue set no target: the rates are reported
// for comparison between builds. Each case makes what it needs before its timed loop and runs for a minimum time.
#include "Log.h"
#include "NotificationCenter.h"
#include "Promise.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

static void BM_PromiseChain(benchmark::State &state)
{
    for (auto _ : state) {
        Promise<int> p;
        auto last = p.then([](int v) { return v + 1; }).then([](int v) { return v * 2; });
        p.fulfill(1);
        while (last.isPending())
            QCoreApplication::processEvents();
        benchmark::DoNotOptimize(last.value());
    }
}
BENCHMARK(BM_PromiseChain)->MinTime(0.5);

static void BM_NotificationPost(benchmark::State &state)
{
    NotificationCenter center;
    QObject owner;
    int sum = 0;
    for (int i = 0; i < state.range(0); ++i)
        center.addObserver(&owner, QStringLiteral("N%1").arg(i % 4), [&](const Notification &) { ++sum; });
    for (auto _ : state)
        center.post(QStringLiteral("N1"));
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_NotificationPost)->Arg(4)->Arg(64)->MinTime(0.5);

static void BM_LogDebugLine(benchmark::State &state)
{
    const int id = Log::addHandler(Log::Level::Debug, [](Log::Level, const QString &, const char *, const char *, int) {});
    for (auto _ : state)
        TVX_LOG_DEBUG("call: {} state: {}", 42, QStringLiteral("connected"));
    Log::flush();
    Log::removeHandler(id);
}
BENCHMARK(BM_LogDebugLine)->MinTime(0.5);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("promise chains, notification posts and log lines per second above; target: none set by its issue "
                "(reported for comparison)\n");
    benchmark::Shutdown();
    return 0;
}
