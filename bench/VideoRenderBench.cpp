// 1920 x 1080 frames from the display filter's hand-over to the painted render view (conversion to 32-bit pixels on
// delivery, the main thread's copy into the view and its paint), beside the bare path in the same run: the same
// conversion and a QImage painted into a plain widget. Items per second are frames per second.
//
// The frames, the views and a first shown frame are made before the timing starts; the two paths take turns, five
// runs of at least a second each, so that a busy machine weighs on both alike, and the ratio is that of the medians
// of the main thread's processor time per frame, which load changes far less than the wall-clock time (the median
// of the turns' own ratios beside it). Target: the painted view keeps up with the video the softphone sends (15
// frames a second at 1920 x 1080) and costs within 1.5x of the bare path.
#include "RenderView.h"
#include "VideoDisplay.h"
#include "VideoFrameSource.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr QSize FrameSize(1920, 1080);
constexpr QSize ViewSize(640, 360);
constexpr double MinSeconds = 1.0;
constexpr int Repetitions = 5;
constexpr double TargetRatio = 1.5;

// One I420 frame with some variation per frame number.
struct Frame {
    std::vector<uint8_t> y, u, v;
    explicit Frame(int seed) : y(size_t(FrameSize.width()) * FrameSize.height()), u(y.size() / 4), v(y.size() / 4)
    {
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = uint8_t(16 + (i * 7 + size_t(seed)) % 220);
        for (size_t i = 0; i < u.size(); ++i) {
            u[i] = uint8_t(64 + (i + size_t(seed)) % 128);
            v[i] = uint8_t(64 + (i * 3) % 128);
        }
    }
};

// Made in main, before any benchmark runs.
const std::vector<Frame> *g_frames = nullptr;
const int Strides[3] = {FrameSize.width(), FrameSize.width() / 2, FrameSize.width() / 2};

void planesOf(const Frame &frame, const uint8_t *planes[3])
{
    planes[0] = frame.y.data();
    planes[1] = frame.u.data();
    planes[2] = frame.v.data();
}

class BarePaint : public QWidget {
public:
    QImage image;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), image);
    }
};

void DisplayFilterToPaintedView(benchmark::State &state)
{
    const std::vector<Frame> &frames = *g_frames;
    const auto sink = TVXVideoFrameSink::create();
    const std::unique_ptr<RenderView> render(TVXCreateVideoRenderView({}));
    TVXShowVideoFrames(render.get(), sink);
    QWidget *view = render->view();
    view->resize(ViewSize);
    view->show();
    // The view's first frame and paint (its texture or image of the frame's size) come before the timing.
    const uint8_t *planes[3];
    planesOf(frames[0], planes);
    sink->deliver(planes, Strides, FrameSize);
    QCoreApplication::processEvents();
    view->repaint();
    const quint64 before = sink->presentedFrames();
    size_t n = 1;
    for (auto _ : state) {
        planesOf(frames[n++ % frames.size()], planes);
        sink->deliver(planes, Strides, FrameSize);
        QCoreApplication::processEvents();
        view->repaint();
    }
    const auto presented = int64_t(sink->presentedFrames() - before);
    state.SetItemsProcessed(presented);
    if (presented != state.iterations())
        state.SkipWithError("a frame was not shown");
    view->hide();
}

void BareConvertAndPaint(benchmark::State &state)
{
    const std::vector<Frame> &frames = *g_frames;
    BarePaint widget;
    widget.resize(ViewSize);
    widget.show();
    std::vector<uint8_t> pixels(size_t(FrameSize.width()) * FrameSize.height() * 4);
    const uint8_t *planes[3];
    planesOf(frames[0], planes);
    VideoDisplay::convertI420ToBGRA(planes, Strides, FrameSize, pixels.data());
    widget.image = QImage(pixels.data(), FrameSize.width(), FrameSize.height(), FrameSize.width() * 4, QImage::Format_RGB32);
    widget.repaint();
    size_t n = 1;
    for (auto _ : state) {
        planesOf(frames[n++ % frames.size()], planes);
        VideoDisplay::convertI420ToBGRA(planes, Strides, FrameSize, pixels.data());
        widget.image = QImage(pixels.data(), FrameSize.width(), FrameSize.height(), FrameSize.width() * 4, QImage::Format_RGB32);
        widget.repaint();
    }
    state.SetItemsProcessed(state.iterations());
}

// The console's report, keeping each path's times per frame (milliseconds) of every run.
class TimesReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    std::map<std::string, std::vector<double>> cpu, real;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const std::string path = run.run_name.function_name.substr(0, run.run_name.function_name.find('/'));
            cpu[path].push_back(run.GetAdjustedCPUTime());
            real[path].push_back(run.GetAdjustedRealTime());
        }
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::vector<Frame> frames{Frame(0), Frame(1), Frame(2), Frame(3)};
    g_frames = &frames;
    // The paths in turns: painted, bare, painted, bare...
    for (int run = 0; run < Repetitions; ++run) {
        for (const auto &[name, path] : {std::pair{"DisplayFilterToPaintedView", &DisplayFilterToPaintedView},
                                         std::pair{"BareConvertAndPaint", &BareConvertAndPaint}}) {
            benchmark::RegisterBenchmark((std::string(name) + "/run:" + std::to_string(run + 1)).c_str(), path)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(MinSeconds);
        }
    }
    TimesReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                  : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double videoFrameMs = 1000.0 / double(VideoFrameSource::FramesPerSecond);
    std::printf("target: the painted view keeps up with %.0f frames a second (%.1f ms a frame) and costs within %.1fx of the "
                "bare path\n",
                double(VideoFrameSource::FramesPerSecond), videoFrameMs, TargetRatio);
    const double painted = median(reporter.cpu["DisplayFilterToPaintedView"]);
    const double bare = median(reporter.cpu["BareConvertAndPaint"]);
    if (painted <= 0 || bare <= 0) {
        std::printf("no ratio: both paths must run (a filter leaving one out, or an error)\n");
        return 0;
    }
    const double ratio = painted / bare;
    std::vector<double> turns;
    const auto &paintedRuns = reporter.cpu["DisplayFilterToPaintedView"];
    const auto &bareRuns = reporter.cpu["BareConvertAndPaint"];
    for (size_t i = 0; i < std::min(paintedRuns.size(), bareRuns.size()); ++i)
        turns.push_back(paintedRuns[i] / bareRuns[i]);
    std::printf("painted view: median %.2f ms a frame (%.2f ms wall); bare path: %.2f ms (%.2f ms wall); %zu runs each\n",
                painted, median(reporter.real["DisplayFilterToPaintedView"]), bare, median(reporter.real["BareConvertAndPaint"]),
                reporter.cpu["BareConvertAndPaint"].size());
    std::printf("ratio %.2f, median of the turns' ratios %.2f (target: within %.1fx): %s; %.0f frames a second (target: at "
                "least %.0f): %s\n",
                ratio, median(turns), TargetRatio, ratio <= TargetRatio ? "met" : "not met", 1000.0 / painted,
                double(VideoFrameSource::FramesPerSecond), painted <= videoFrameMs ? "met" : "not met");
    return 0;
}
