// 1920 x 1080 frames from the display filter's hand-over to the painted render view (conversion to 32-bit pixels on
// delivery, the main thread's copy into the view and its paint), beside the bare path in the same run: the same
// conversion and a QImage painted into a plain widget. Items per second are frames per second.
#include "RenderView.h"
#include "VideoDisplay.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr QSize FrameSize(1920, 1080);
constexpr QSize ViewSize(640, 360);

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

const std::vector<Frame> &frames()
{
    static const std::vector<Frame> all{Frame(0), Frame(1), Frame(2), Frame(3)};
    return all;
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
    const auto sink = TVXVideoFrameSink::create();
    QWidget *view = sink->renderView()->view();
    view->resize(ViewSize);
    view->show();
    const int strides[3] = {FrameSize.width(), FrameSize.width() / 2, FrameSize.width() / 2};
    size_t n = 0;
    for (auto _ : state) {
        const Frame &frame = frames()[n++ % frames().size()];
        const uint8_t *planes[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
        sink->deliver(planes, strides, FrameSize);
        QCoreApplication::processEvents();
        view->repaint();
    }
    state.SetItemsProcessed(int64_t(sink->presentedFrames()));
    view->hide();
}
BENCHMARK(DisplayFilterToPaintedView)->Unit(benchmark::kMillisecond);

void BareConvertAndPaint(benchmark::State &state)
{
    BarePaint widget;
    widget.resize(ViewSize);
    widget.show();
    std::vector<uint8_t> pixels(size_t(FrameSize.width()) * FrameSize.height() * 4);
    const int strides[3] = {FrameSize.width(), FrameSize.width() / 2, FrameSize.width() / 2};
    size_t n = 0;
    for (auto _ : state) {
        const Frame &frame = frames()[n++ % frames().size()];
        const uint8_t *planes[3] = {frame.y.data(), frame.u.data(), frame.v.data()};
        VideoDisplay::convertI420ToBGRA(planes, strides, FrameSize, pixels.data());
        widget.image = QImage(pixels.data(), FrameSize.width(), FrameSize.height(), FrameSize.width() * 4, QImage::Format_RGB32);
        widget.repaint();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BareConvertAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
